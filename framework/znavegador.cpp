/*
 * Sets the defaults of the suite's navigator when it is built, with the button set in a function
 * of its own for others to reuse.
 */
#include "framework/znavegador.h"

TButtonSet ZNavegadorBotonesEdicion() {
    return {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior,  TNavigateBtn::nbNext,
            TNavigateBtn::nbLast,  TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
            TNavigateBtn::nbEdit,  TNavigateBtn::nbPost,   TNavigateBtn::nbCancel};
}

TZNavegador::TZNavegador(TComponent* owner, QWidget* parent) : TDBNavigator(owner, parent) {
    SetFlat(true);
    SetConfirmDelete(true);
    SetVisibleButtons(ZNavegadorBotonesEdicion());
}
