#pragma once
// TZDatasetLog: the suite's dataset log component. Screens place it with their frame; it keeps a
// dataset setting and records nothing by itself.
#include "platform/core/component.h"

class TDataSet;

class TZDatasetLog : public TComponent {
public:
    explicit TZDatasetLog(TComponent* owner) : TComponent(owner) {}

    // Not owned.
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* ds) { dataSet_ = ds; }

private:
    TDataSet* dataSet_ = nullptr;
};
