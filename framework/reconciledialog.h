#pragma once
// The reconcile dialog service: how a row that the application server refused is shown to the
// user and what the user decides to do with it. RClientDataSet::RumboReconcileError asks the
// installed service; the Qt dialog (qtreconciledialog.h) is the one on screen, tests install one
// that answers for the user. Until a service is installed, the Qt dialog is used while the
// application shows its messages on screen (QtDialogService); otherwise the console one answers:
// it shows the message through the application's dialog service and skips the row, so nothing is
// decided on the user's behalf and the row stays in the change log.
#include "platform/core/variant.h"
#include "platform/data/clientdataset.h"
#include <vector>

// One field of the refused row, in the dataset's field order (calculated fields left out).
struct ReconcileField {
    UnicodeString FieldName;
    UnicodeString DisplayLabel;
    Variant Original;     // as read from the server (Null for an inserted row)
    Variant Server;       // as the server holds it now; Empty when the row no longer exists there
    Variant Yours;        // what the client sent (Empty for a deleted row)
    bool Changed = false; // the client changed it since reading the row
};

struct ReconcileRequest {
    UnicodeString DataSetName;
    UnicodeString Message; // the server's reason
    TUpdateKind UpdateKind = TUpdateKind::ukModify;
    bool ServerRowExists = false;
    std::vector<ReconcileField> Fields;
};

struct ReconcileCorrection {
    int Field = 0;      // index into ReconcileRequest::Fields
    UnicodeString Text; // the value as typed; empty text makes a non-text field null
};

struct ReconcileAnswer {
    TReconcileAction Action = TReconcileAction::raSkip;
    // With raCorrect: the values the user typed, sent with the next apply. Ignored otherwise.
    std::vector<ReconcileCorrection> Corrections;
};

class IReconcileDialog {
public:
    virtual ~IReconcileDialog() = default;
    // Shows the refused row and returns the user's decision. `error` is a message about the
    // previous answer (a correction that the field does not take), empty the first time.
    virtual ReconcileAnswer Ask(const ReconcileRequest& request, const UnicodeString& error) = 0;
};

// Shows the message through Application().Dialogs() and answers skip.
class ConsoleReconcileDialog : public IReconcileDialog {
public:
    ReconcileAnswer Ask(const ReconcileRequest& request, const UnicodeString& error) override;
};

// The service in use. Not owned: an installed service must outlive its installation; null puts
// the console one back. Returns the one installed before (null for the console one).
IReconcileDialog& ReconcileDialog();
IReconcileDialog* SetReconcileDialog(IReconcileDialog* dialog);

// Spanish name of an update kind, as the dialog shows it ("Modificación", ...).
UnicodeString UpdateKindName(TUpdateKind kind);
