#include "platform/core/datamodule.h"
#include "platform/core/application.h"

TDataModule::~TDataModule() {
    // A destructor lets no error out: one raised by the handler is shown and goes no further.
    if (OnDestroy)
        Application().Guard([&] { OnDestroy(this); });
    DestroyComponents();
}

void TDataModule::AfterConstruction() {
    if (OnCreate)
        OnCreate(this);
}
