/*
 * Keeps an ordered list of strings in a vector and converts it to and from line text and comma
 * text. Indexed access goes through CheckIndex, which throws before the vector is touched. The two
 * comma-text methods share IsWhite, so what the writer quotes is what the reader would otherwise
 * split on.
 */
#include "platform/core/stringlist.h"

namespace {

bool IsWhite(char16_t c) {
    return c <= u' ';
}

bool NeedsQuotes(const UnicodeString& s) {
    for (char16_t c : s)
        if (IsWhite(c) || c == u'"' || c == u',')
            return true;
    return false;
}

UnicodeString Quoted(const UnicodeString& s) {
    UnicodeString out = u"\"";
    for (char16_t c : s) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(u"Índice de lista fuera de límites (" + ustr::IntToStr(index) + u")");
}

const UnicodeString& TStringList::operator[](int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

UnicodeString& TStringList::operator[](int index) {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

int TStringList::Add(UnicodeString s) {
    items_.push_back(std::move(s));
    return Count() - 1;
}

void TStringList::Insert(int index, UnicodeString s) {
    // Count() is a valid place to insert but not a valid entry, so CheckIndex would refuse it.
    if (index != Count())
        CheckIndex(index);
    items_.insert(items_.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(std::u16string_view s) const {
    for (int i = 0; i < Count(); ++i)
        if (ustr::SameTextAZ(items_[static_cast<std::size_t>(i)], s))
            return i;
    return -1;
}

UnicodeString TStringList::Text() const {
    UnicodeString out;
    for (const auto& s : items_) {
        out += s;
        out += u"\r\n";
    }
    return out;
}

void TStringList::SetText(std::u16string_view text) {
    items_.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && text[i] != u'\r' && text[i] != u'\n')
            ++i;
        items_.emplace_back(text.substr(start, i - start));
        // CR and then LF are consumed as one break, while a second LF starts an empty entry:
        // "a\r\n\nb" gives "a", "" and "b".
        if (i < text.size() && text[i] == u'\r')
            ++i;
        if (i < text.size() && text[i] == u'\n')
            ++i;
    }
}

UnicodeString TStringList::CommaText() const {
    // A single empty entry would otherwise give empty text, which SetCommaText reads as no items.
    // Two empty entries need no quotes: they give ",", which reads back as two.
    if (items_.size() == 1 && items_[0].empty())
        return u"\"\"";
    UnicodeString out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0)
            out += u',';
        out += NeedsQuotes(items_[i]) ? Quoted(items_[i]) : items_[i];
    }
    return out;
}

void TStringList::SetCommaText(std::u16string_view text) {
    items_.clear();
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto skipWhite = [&] {
        while (i < n && IsWhite(text[i]))
            ++i;
    };
    skipWhite();
    // Each pass starts on a non-blank character, so an unquoted item is empty only in front of a
    // comma. That comma is consumed below, so the loop always advances.
    while (i < n) {
        UnicodeString item;
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    // A doubled quote stands for one quote and does not close the item, undoing
                    // what Quoted does: a"b is written as "a""b".
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i; // the closing quote
                    break;
                }
                item += text[i++];
            }
        } else {
            std::size_t start = i;
            while (i < n && !IsWhite(text[i]) && text[i] != u',')
                ++i;
            item.assign(text.substr(start, i - start));
        }
        items_.push_back(std::move(item));
        skipWhite();
        // The comma is optional: after a blank or a closing quote the next item simply begins, so
        // "a b" gives two items.
        if (i < n && text[i] == u',') {
            ++i;
            skipWhite();
            // The loop would stop here without adding the item after the comma: "a," must give "a"
            // and "".
            if (i >= n)
                items_.emplace_back(); // a comma ends the text
        }
    }
}
