#pragma once
// TDataModule: a non-visual container of components (datasets, data sources) with create and
// destroy events. OnCreate runs as its start-up (see TApplication::CreateForm); OnDestroy runs
// when it is freed, before its components go.
#include "platform/core/component.h"
#include <functional>

class TDataModule : public TComponent {
public:
    explicit TDataModule(TComponent* owner) : TComponent(owner) {}
    ~TDataModule() override;

    std::function<void(TObject* sender)> OnCreate;
    std::function<void(TObject* sender)> OnDestroy;

    void AfterConstruction() override;
};
