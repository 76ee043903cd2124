#pragma once
// The reconcile dialog on screen: a modal window with the server's message and a table of the
// refused row (field, original value, the server's value, your value) whose last column may be
// edited, and the buttons "Omitir", "Cancelar cambios", "Corregir", "Refrescar" and "Combinar".
// Closing the window otherwise skips the row. Install it with SetReconcileDialog next to the
// Qt dialog service.
#include "framework/reconciledialog.h"

class QtReconcileDialog : public IReconcileDialog {
public:
    ReconcileAnswer Ask(const ReconcileRequest& request, const UnicodeString& error) override;
};

// The text a value is shown with in the dialog (empty for null, the short date form for dates).
UnicodeString ReconcileValueText(const Variant& v);
