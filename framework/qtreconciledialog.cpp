/*
 * Shows one refused row in a Qt dialog and turns the user's choice into a ReconcileAnswer. Ask
 * builds the labels, the table and the buttons, then waits in exec; the clicked button stores its
 * action and accepts the dialog. Only then, and only for a correction, are the editable cells
 * compared with the texts first shown. Table rows and request fields share one index throughout,
 * and the corrections returned rely on it.
 */
#include "framework/qtreconciledialog.h"
#include "platform/ui/qtstring.h"
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Blobs and lists are shown as fixed markers, so their text cannot be turned back into the value.
// An empty blob looks the same as a null.
UnicodeString ReconcileValueText(const Variant& v) {
    switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
        return {};
    case VarType::Date:
        return dt::DateTimeToStr(v.AsDateTime());
    case VarType::Blob:
        return v.AsBlob().empty() ? UnicodeString() : u"(BLOB)";
    case VarType::Array:
        return u"(lista)";
    default:
        return v.AsString();
    }
}

namespace {

// The header labels in Ask follow this order; colCount must stay last, as it gives the number of
// columns.
enum Column { colField, colOriginal, colServer, colYours, colCount };

QTableWidgetItem* Cell(const UnicodeString& text, bool editable) {
    // Created without an owner: the table takes the item over in setItem.
    auto* item = new QTableWidgetItem(ToQString(text));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

QString Title(const ReconcileRequest& r) {
    return QStringLiteral("Registro rechazado por el servidor - ") +
           ToQString(UpdateKindName(r.UpdateKind));
}

} // namespace

// A non-empty error comes from a correction that could not be applied. Each call builds a new
// dialog from the request, so the cells start again from the request's values.
ReconcileAnswer QtReconcileDialog::Ask(const ReconcileRequest& request,
                                       const UnicodeString& error) {
    QDialog dlg(QApplication::activeWindow());
    dlg.setObjectName(QStringLiteral("ReconcileDlg"));
    dlg.setWindowTitle(Title(request));
    dlg.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dlg);

    auto* message = new QLabel(ToQString(request.Message), &dlg);
    message->setObjectName(QStringLiteral("lblMensaje"));
    message->setWordWrap(true);
    layout->addWidget(message);
    // A refused insert has no earlier server row to miss, so the notice is kept for edits and
    // deletes.
    if (!request.ServerRowExists && request.UpdateKind != TUpdateKind::ukInsert) {
        auto* gone = new QLabel(QStringLiteral("El registro ya no existe en el servidor."), &dlg);
        gone->setObjectName(QStringLiteral("lblEliminado"));
        layout->addWidget(gone);
    }
    if (!error.empty()) {
        auto* problem = new QLabel(ToQString(error), &dlg);
        problem->setObjectName(QStringLiteral("lblError"));
        problem->setStyleSheet(QStringLiteral("color: #b00000;"));
        problem->setWordWrap(true);
        layout->addWidget(problem);
    }

    // A delete carries no new values, so its cells are read-only and "Corregir" is disabled.
    const bool canCorrect = request.UpdateKind != TUpdateKind::ukDelete;
    auto* grid = new QTableWidget(static_cast<int>(request.Fields.size()), colCount, &dlg);
    grid->setObjectName(QStringLiteral("grdCampos"));
    grid->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Valor original"),
                                     QStringLiteral("Valor en el servidor"),
                                     QStringLiteral("Su valor")});
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    std::vector<QString> shown;
    for (std::size_t i = 0; i < request.Fields.size(); ++i) {
        const ReconcileField& f = request.Fields[i];
        const int row = static_cast<int>(i);
        // A blob cell holds only a marker, and editing it would send that text as the value. The
        // original is checked too, because the user's value may be null while the column is still
        // a blob.
        const bool blob = f.Yours.Type() == VarType::Blob || f.Original.Type() == VarType::Blob;
        grid->setItem(row, colField, Cell(f.DisplayLabel, false));
        grid->setItem(row, colOriginal, Cell(ReconcileValueText(f.Original), false));
        grid->setItem(row, colServer, Cell(ReconcileValueText(f.Server), false));
        QTableWidgetItem* yours = Cell(ReconcileValueText(f.Yours), canCorrect && !blob);
        grid->setItem(row, colYours, yours);
        // Read back from the cell, so that the comparison after exec is between two texts that
        // went through the same conversion.
        shown.push_back(yours->text());
        // What the user changed, and where the server's row differs from what was read.
        if (f.Changed) {
            QFont bold = yours->font();
            bold.setBold(true);
            yours->setFont(bold);
        }
        // For an edit with original 10, server 12 and yours 15, the 15 is bold and the 12 is
        // shaded, which shows that both sides changed the field.
        if (request.ServerRowExists && !(f.Server == f.Original) &&
            request.UpdateKind != TUpdateKind::ukInsert)
            grid->item(row, colServer)->setBackground(QColor(255, 236, 179));
    }
    grid->resizeColumnsToContents();
    layout->addWidget(grid);

    struct ButtonDef {
        const char* name;
        const char* text;
        const char* tip;
        TReconcileAction action;
        bool enabled;
    };
    // "Combinar" needs a server row to take the unchanged fields from.
    const ButtonDef buttons[] = {
        {"btnOmitir", "Omitir", "Deja el cambio pendiente, sin enviarlo.", TReconcileAction::raSkip,
         true},
        {"btnCancelarCambios", "Cancelar cambios", "Devuelve el registro a sus valores originales.",
         TReconcileAction::raCancel, true},
        {"btnCorregir", "Corregir", "Envía los valores de la columna «Su valor» la próxima vez.",
         TReconcileAction::raCorrect, canCorrect},
        {"btnRefrescar", "Refrescar", "Toma el registro como lo tiene el servidor.",
         TReconcileAction::raRefresh, true},
        {"btnCombinar", "Combinar",
         "Toma del servidor los campos que usted no cambió y conserva sus cambios.",
         TReconcileAction::raMerge, request.ServerRowExists},
    };
    ReconcileAnswer answer;
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const ButtonDef& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), &dlg);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setToolTip(QString::fromUtf8(b.tip));
        button->setEnabled(b.enabled);
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
        // one while the user is busy in the table.
        button->setAutoDefault(false);
        const TReconcileAction action = b.action;
        QObject::connect(button, &QPushButton::clicked, &dlg, [&dlg, &answer, action] {
            answer.Action = action;
            dlg.accept();
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    dlg.resize(640, 360);

    // Escape or the window's close button ends here with a default answer, whatever was typed in
    // the cells.
    if (dlg.exec() != QDialog::Accepted)
        return {};
    if (answer.Action == TReconcileAction::raCorrect) {
        // Untouched cells are left out, so a null shown as blank stays null instead of becoming
        // text. With three fields and only the last changed from "5" to "7", the single correction
        // is index 2 with "7".
        for (std::size_t i = 0; i < request.Fields.size(); ++i) {
            QString now = grid->item(static_cast<int>(i), colYours)->text();
            if (now != shown[i])
                answer.Corrections.push_back({static_cast<int>(i), FromQString(now)});
        }
    }
    return answer;
}
