#pragma once
// TStringList: an ordered list of strings that keeps duplicates and the order of insertion. Its two
// text forms are the platform's: Text (each line followed by CR LF) and CommaText (the comma-text
// rule, below). Index errors raise EListError.
#include "platform/core/exceptions.h"
#include <string_view>
#include <vector>

class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<UnicodeString> items) : items_(items) {}

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // Raise EListError when index is not 0 .. Count() - 1.
    const UnicodeString& operator[](int index) const;
    UnicodeString& operator[](int index);
    const UnicodeString& Strings(int index) const { return (*this)[index]; }
    void SetStrings(int index, UnicodeString s) { (*this)[index] = std::move(s); }

    // Appends and returns the new entry's index.
    int Add(UnicodeString s);
    // index may be Count() (append); anything else out of range raises EListError.
    void Insert(int index, UnicodeString s);
    void Delete(int index);
    void Clear() { items_.clear(); }
    // First entry equal to s, letters a to z compared without case (the platform's default), or -1.
    int IndexOf(std::u16string_view s) const;
    void Assign(const TStringList& other) { items_ = other.items_; }

    // Every entry followed by CR LF. Setting splits at CR LF, LF or CR; a line break at the very
    // end does not add an empty entry.
    UnicodeString Text() const;
    void SetText(std::u16string_view text);

    // The comma-text rule. Setting: items are separated by commas; outside double quotes, blanks
    // and control characters (up to U+0020) also end an item and are skipped before and after
    // items; an item that starts with a double quote runs to the matching closing quote (or to the
    // end of the text), may hold commas and blanks, loses its enclosing quotes and keeps one quote
    // where two follow each other; a comma at the start, two commas with only blanks between them
    // and a comma with nothing but blanks after it each give one empty item; an empty or all-blank
    // text gives no item. Getting quotes the entries that need it, so that setting the result gives
    // the same list back.
    UnicodeString CommaText() const;
    void SetCommaText(std::u16string_view text);

    const std::vector<UnicodeString>& Items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    bool operator==(const TStringList& o) const = default;

private:
    void CheckIndex(int index) const;
    std::vector<UnicodeString> items_;
};
