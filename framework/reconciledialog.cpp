#include "framework/reconciledialog.h"
#include "platform/core/application.h"

namespace {

ConsoleReconcileDialog& Console() {
    static ConsoleReconcileDialog console;
    return console;
}

IReconcileDialog* installed = nullptr;

} // namespace

ReconcileAnswer ConsoleReconcileDialog::Ask(const ReconcileRequest& request,
                                            const UnicodeString& error) {
    UnicodeString text = u"El servidor rechazó un registro (" + UpdateKindName(request.UpdateKind);
    if (!request.DataSetName.empty())
        text += u", " + request.DataSetName;
    text += u"): " + request.Message + u" El cambio queda pendiente.";
    Application().Dialogs().ShowMessage(text);
    return {};
}

IReconcileDialog& ReconcileDialog() {
    return installed ? *installed : Console();
}

IReconcileDialog* SetReconcileDialog(IReconcileDialog* dialog) {
    IReconcileDialog* previous = installed;
    installed = dialog;
    return previous;
}

UnicodeString UpdateKindName(TUpdateKind kind) {
    switch (kind) {
    case TUpdateKind::ukModify:
        return u"Modificación";
    case TUpdateKind::ukInsert:
        return u"Inserción";
    case TUpdateKind::ukDelete:
        return u"Eliminación";
    }
    return {};
}
