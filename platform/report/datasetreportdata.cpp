/*
 * Adapts a dataset to the report engine's cursor interface, answering moves and reads on an
 * inactive or missing dataset as if it had no rows.
 */
#include "platform/report/datasetreportdata.h"
#include "platform/data/dataset.h"
#include "platform/report/report.h"

namespace zrep {

bool DataSetReportData::Active() const {
    return ds_ && ds_->Active();
}

void DataSetReportData::First() {
    if (Active())
        ds_->First();
}

void DataSetReportData::Next() {
    if (Active())
        ds_->Next();
}

// An inactive or empty dataset counts as finished, so a loop testing this first runs zero times.
bool DataSetReportData::Eof() const {
    return !Active() || ds_->IsEmpty() || ds_->Eof();
}

// Returns -1 both without a dataset and for an unknown name; unlike Value, it never throws for
// these.
int DataSetReportData::FieldIndex(std::u16string_view name) const {
    if (!ds_)
        return -1;
    TField* f = ds_->FindField(UnicodeString(name));
    return f ? f->Index() : -1;
}

TField* DataSetReportData::Require(std::u16string_view name) const {
    TField* f = ds_ ? ds_->FindField(UnicodeString(name)) : nullptr;
    if (!f) {
        const UnicodeString who =
            ds_ && !ds_->Name().empty() ? ds_->Name() : u"El conjunto de datos";
        throw EReportError(who + u" no tiene el campo " + UnicodeString(name));
    }
    return f;
}

Variant DataSetReportData::Value(std::u16string_view name) const {
    // Looked up before the Eof test, so a wrong field name raises an error even when there are no
    // rows.
    TField* f = Require(name);
    return Eof() ? Variant::Null() : f->Value();
}

UnicodeString DataSetReportData::DisplayText(std::u16string_view name) const {
    TField* f = Require(name);
    return Eof() ? UnicodeString() : f->DisplayText();
}

std::vector<UnicodeString> DataSetReportData::FieldNames() const {
    std::vector<UnicodeString> out;
    if (!ds_)
        return out;
    out.reserve(static_cast<std::size_t>(ds_->FieldCount()));
    for (int i = 0; i < ds_->FieldCount(); ++i)
        out.push_back(ds_->Fields(i)->FieldName());
    return out;
}

} // namespace zrep
