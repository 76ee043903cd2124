#pragma once
// TZNavegador: the suite's navigator. Flat, with the nine editing buttons (first, prior, next,
// last, insert, delete, edit, post, cancel) and deletes confirmed; a screen narrows or widens
// VisibleButtons as it needs. Hints left empty show the platform's Spanish texts.
#include "platform/ui/dbnavigator.h"

class TZNavegador : public TDBNavigator {
public:
    TZNavegador(TComponent* owner, QWidget* parent);
};

// The nine buttons the suite's screens show.
TButtonSet ZNavegadorBotonesEdicion();
