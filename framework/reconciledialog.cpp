/*
 * Chooses which dialog answers for a refused row: the installed one, else the Qt dialog when the
 * application's dialog service is a QtDialogService, else a console one that only shows a message.
 * ReconcileDialog chooses anew at each call, so the answer follows a change of either service.
 */
#include "framework/reconciledialog.h"
#include "framework/qtreconciledialog.h"
#include "platform/core/application.h"
#include "platform/ui/qtdialogservice.h"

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
    // A default answer is raSkip without corrections.
    return {};
}

IReconcileDialog& ReconcileDialog() {
    if (installed)
        return *installed;
    // With the on-screen message boxes in place the user is at the screen: show the real
    // dialog. Otherwise (headless runs, tests) the console answer keeps the row pending.
    if (dynamic_cast<QtDialogService*>(&Application().Dialogs())) {
        // Built on first use, so a headless run never constructs the Qt dialog.
        static QtReconcileDialog onScreen;
        return onScreen;
    }
    return Console();
}

IReconcileDialog* SetReconcileDialog(IReconcileDialog* dialog) {
    // Handing back the earlier pointer lets a caller restore it afterwards.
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
