#include "platform/report/reportdata.h"
#include "platform/report/report.h"

namespace zrep {

MemoryReportData::MemoryReportData(std::vector<UnicodeString> fieldNames)
    : fields_(std::move(fieldNames)) {}

void MemoryReportData::AddRow(std::vector<Variant> values) {
    if (values.size() != fields_.size())
        throw EReportError("La fila no tiene un valor por campo"_us);
    rows_.push_back(std::move(values));
}

void MemoryReportData::Clear() {
    rows_.clear();
    cur_ = 0;
}

void MemoryReportData::LinkTo(const IReportData* master, UnicodeString masterField,
                              UnicodeString detailField) {
    master_ = master;
    masterField_ = std::move(masterField);
    detailField_ = std::move(detailField);
    Require(detailField_);
}

void MemoryReportData::SetDisplayFormatter(std::function<UnicodeString(int, const Variant&)> f) {
    formatter_ = std::move(f);
}

bool MemoryReportData::Visible(std::size_t row) const {
    if (!master_) return true;
    return rows_[row][static_cast<std::size_t>(Require(detailField_))] == masterKey_;
}

void MemoryReportData::SkipHidden() {
    while (cur_ < rows_.size() && !Visible(cur_)) ++cur_;
}

void MemoryReportData::First() {
    ++firstCalls_;
    if (master_) masterKey_ = master_->Eof() ? Variant::Null() : master_->Value(masterField_);
    cur_ = 0;
    SkipHidden();
}

void MemoryReportData::Next() {
    if (cur_ < rows_.size()) ++cur_;
    SkipHidden();
}

bool MemoryReportData::Eof() const { return cur_ >= rows_.size(); }

int MemoryReportData::FieldIndex(std::u16string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (ustr::SameTextAZ(fields_[i], name)) return static_cast<int>(i);
    return -1;
}

int MemoryReportData::Require(std::u16string_view name) const {
    int i = FieldIndex(name);
    if (i < 0) throw EReportError("El conjunto de datos no tiene el campo "_us + UnicodeString(name));
    return i;
}

Variant MemoryReportData::Value(std::u16string_view name) const {
    int i = Require(name);
    if (Eof()) return Variant::Null();
    return rows_[cur_][static_cast<std::size_t>(i)];
}

UnicodeString MemoryReportData::DisplayText(std::u16string_view name) const {
    int i = Require(name);
    if (Eof()) return {};
    const Variant& v = rows_[cur_][static_cast<std::size_t>(i)];
    if (v.IsNullOrEmpty()) return {};
    return formatter_ ? formatter_(i, v) : v.AsString();
}

} // namespace zrep
