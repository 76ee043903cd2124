#pragma once
// The data a report walks. A report dataset is an adapter over a real dataset: the engine only
// moves it from its first row to its last and reads values by field name. Moving a master adapter
// may reopen its detail datasets (the real datasets do that through their scroll events); the
// engine simply calls First() on a detail each time its parent row changes.
#include "platform/core/variant.h"
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace zrep {

class IReportData {
public:
    virtual ~IReportData() = default;

    virtual void First() = 0;
    virtual void Next() = 0;
    // True when the dataset has no current row (empty, or moved past the last row).
    virtual bool Eof() const = 0;

    // Index of the field, or -1 when the dataset has no field of that name (letters a to z
    // compare without case).
    virtual int FieldIndex(std::u16string_view name) const = 0;
    // The current row's value and display text of a field. Both raise EReportError for a field
    // the dataset does not have; the display text of a null value is empty. Without a current
    // row (Eof) the value is null and the display text empty.
    virtual Variant Value(std::u16string_view name) const = 0;
    virtual UnicodeString DisplayText(std::u16string_view name) const = 0;
    // Field names in their order, for the designer's lists.
    virtual std::vector<UnicodeString> FieldNames() const = 0;
};

// Rows held in memory. Display texts are the values' text forms unless a formatter is set.
// LinkTo makes it a detail: First() keeps only the rows whose key equals the master's current
// key (compared by their text forms), as a detail dataset reopened for its master row would.
class MemoryReportData : public IReportData {
public:
    explicit MemoryReportData(std::vector<UnicodeString> fieldNames);

    void AddRow(std::vector<Variant> values); // one value per field, in field order
    void Clear();
    void LinkTo(const IReportData* master, UnicodeString masterField, UnicodeString detailField);
    // Display text of a value of field `field`; the default is Variant::AsString.
    void SetDisplayFormatter(std::function<UnicodeString(int field, const Variant&)> f);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // How often First() ran: a detail reopened once per parent row.
    int FirstCalls() const { return firstCalls_; }

    void First() override;
    void Next() override;
    bool Eof() const override;
    int FieldIndex(std::u16string_view name) const override;
    Variant Value(std::u16string_view name) const override;
    UnicodeString DisplayText(std::u16string_view name) const override;
    std::vector<UnicodeString> FieldNames() const override { return fields_; }

private:
    int Require(std::u16string_view name) const;
    const std::vector<Variant>* Current() const;

    std::vector<UnicodeString> fields_;
    std::vector<std::vector<Variant>> rows_;
    // Rows of the current walk (all rows, or a detail's rows for its master's key) and the
    // position in them. Keys compare by their text form.
    std::vector<std::size_t> walk_;
    std::size_t cur_ = 0;
    int firstCalls_ = 0;
    const IReportData* master_ = nullptr;
    UnicodeString masterField_, detailField_;
    std::map<UnicodeString, std::vector<std::size_t>> index_;
    std::size_t indexed_ = 0; // rows in index_
    std::function<UnicodeString(int, const Variant&)> formatter_;
};

} // namespace zrep
