#pragma once
// A report dataset over a platform dataset. The engine walks it with First and Next; those are the
// dataset's own moves, so its scroll events fire and the rules bound to them (a master reopening
// its detail, a detail its subdetail) run as they do when a user moves the cursor. Values and
// display texts are the fields' own.
//
// The dataset is not owned and must outlive the adapter (or be detached with SetDataSet). An
// inactive dataset, or none, reads as empty: nothing is opened here.
#include "platform/report/reportdata.h"

class TDataSet;
class TField;

namespace zrep {

class DataSetReportData : public IReportData {
public:
    explicit DataSetReportData(TDataSet* dataSet = nullptr) : ds_(dataSet) {}

    TDataSet* DataSet() const { return ds_; }
    void SetDataSet(TDataSet* dataSet) { ds_ = dataSet; }

    // The dataset's First and Next, with their events (a pending edit is posted or cancelled
    // first, as any move does). Errors of the dataset and of its handlers propagate.
    void First() override;
    void Next() override;
    bool Eof() const override;

    int FieldIndex(std::u16string_view name) const override;
    Variant Value(std::u16string_view name) const override;
    UnicodeString DisplayText(std::u16string_view name) const override;
    std::vector<UnicodeString> FieldNames() const override;

private:
    bool Active() const;
    // The field of that name; EReportError when the dataset has none.
    TField* Require(std::u16string_view name) const;

    TDataSet* ds_;
};

} // namespace zrep
