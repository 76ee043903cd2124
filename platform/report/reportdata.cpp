/*
 * A dataset held in memory that can be walked alone or as the detail of another. Rows stay in the
 * order they were added; walk_ lists the row numbers of the current walk and cur_ is the position
 * in it. First() chooses those rows, so a linked set must have First() called again after its
 * master moves.
 */
#include "platform/report/reportdata.h"
#include "platform/report/report.h"

namespace zrep {

MemoryReportData::MemoryReportData(std::vector<UnicodeString> fieldNames)
    : fields_(std::move(fieldNames)) {}

// Value and DisplayText index a row by field number without a check, which this test makes
// possible.
void MemoryReportData::AddRow(std::vector<Variant> values) {
    if (values.size() != fields_.size())
        throw EReportError("La fila no tiene un valor por campo"_us);
    rows_.push_back(std::move(values));
    // Like an open dataset, an unlinked one stands on its first row before any walk.
    if (!master_)
        walk_.push_back(rows_.size() - 1);
}

// The index holds row numbers, so it must be emptied with the rows. Fields, link and formatter
// remain.
void MemoryReportData::Clear() {
    rows_.clear();
    walk_.clear();
    index_.clear();
    indexed_ = 0;
    cur_ = 0;
}

void MemoryReportData::LinkTo(const IReportData* master, UnicodeString masterField,
                              UnicodeString detailField) {
    // Checked before anything is changed, so an unknown field raises and leaves the earlier link
    // intact.
    Require(detailField);
    master_ = master;
    masterField_ = std::move(masterField);
    detailField_ = std::move(detailField);
    walk_.clear();
    cur_ = 0;
    index_.clear();
    indexed_ = 0;
}

void MemoryReportData::SetDisplayFormatter(std::function<UnicodeString(int, const Variant&)> f) {
    formatter_ = std::move(f);
}

void MemoryReportData::First() {
    ++firstCalls_;
    cur_ = 0;
    walk_.clear();
    if (!master_) {
        walk_.resize(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i)
            walk_[i] = i;
        return;
    }
    const auto key = static_cast<std::size_t>(Require(detailField_));
    // Indexes only the rows added since the last walk: after 1000 rows and then 5 more, this
    // visits 5. Keys are compared as text, so values of different types match when their text is
    // equal.
    for (; indexed_ < rows_.size(); ++indexed_)
        index_[rows_[indexed_][key].AsString()].push_back(indexed_);
    // With the master at its end, or its field null or empty, the walk stays empty and Eof() is
    // true at once.
    if (master_->Eof())
        return;
    const Variant k = master_->Value(masterField_);
    if (k.IsNullOrEmpty())
        return;
    auto it = index_.find(k.AsString());
    if (it != index_.end())
        walk_ = it->second;
}

void MemoryReportData::Next() {
    if (cur_ < walk_.size())
        ++cur_;
}

bool MemoryReportData::Eof() const {
    return cur_ >= walk_.size();
}

// Points into rows_, so it must not be kept across AddRow or Clear.
const std::vector<Variant>* MemoryReportData::Current() const {
    return Eof() ? nullptr : &rows_[walk_[cur_]];
}

int MemoryReportData::FieldIndex(std::u16string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (ustr::SameTextAZ(fields_[i], name))
            return static_cast<int>(i);
    return -1;
}

int MemoryReportData::Require(std::u16string_view name) const {
    int i = FieldIndex(name);
    if (i < 0)
        throw EReportError("El conjunto de datos no tiene el campo "_us + UnicodeString(name));
    return i;
}

Variant MemoryReportData::Value(std::u16string_view name) const {
    // The name is checked first, so an unknown field raises even when there is no current row.
    int i = Require(name);
    const auto* row = Current();
    return row ? (*row)[static_cast<std::size_t>(i)] : Variant::Null();
}

UnicodeString MemoryReportData::DisplayText(std::u16string_view name) const {
    int i = Require(name);
    const auto* row = Current();
    if (!row)
        return {};
    const Variant& v = (*row)[static_cast<std::size_t>(i)];
    if (v.IsNullOrEmpty())
        return {};
    // The formatter is not called for null or empty values, which have already returned as empty
    // text.
    return formatter_ ? formatter_(i, v) : v.AsString();
}

} // namespace zrep
