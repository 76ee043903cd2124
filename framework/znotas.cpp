/*
 * Reads and writes the notes that users leave on a record, and lets each user edit their own in a
 * dialog. A click loads the notes, shows them and, if the dialog is accepted, saves the text.
 * Reading and saving both start with Abrir, which checks user, record and server and queries the
 * notes afresh; they share one dataset and close it when done. A change is made in that dataset
 * first and reaches the server through ApplyUpdates.
 */
#include "framework/znotas.h"
#include "platform/core/application.h"
#include "platform/data/dataset.h"
#include "platform/ui/qtstring.h"
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Selects the notes of all users on one record. Abrir sets the four parameters by name.
const char16_t kTexto[] =
    u"SELECT * FROM GN_NOTAS WHERE COD_EMPR = :COD_EMPR AND NOM_FORM = :NOM_FORM"
    u" AND NOM_CAMP = :NOM_CAMP AND LLA_REGI = :LLA_REGI";

// The text becomes part of the stored key, so the same value must always give the same text: dates
// go in ISO form and trailing blanks are cut. Changing this would separate existing notes from
// their records.
UnicodeString KeyText(const TField* f) {
    if (f->IsNull())
        return {};
    if (f->DataType() == TFieldType::ftDateTime)
        return ustr::FromUtf8(dt::ToIso(f->AsDateTime()));
    return ustr::TrimRight(f->AsString());
}

// The notes of one record: the others' to read, the user's own to edit.
class NotasDialog : public QDialog {
public:
    NotasDialog(QWidget* parent, const UnicodeString& titulo, const UnicodeString& llave,
                const std::vector<TZNota>& notas, const UnicodeString& usuario)
        : QDialog(parent) {
        setObjectName(QStringLiteral("ZNotasDialog"));
        setWindowTitle(ToQString(u"Notas - " + titulo));
        resize(460, 380);
        auto* layout = new QVBoxLayout(this);
        auto* registro = new QLabel(ToQString(u"Registro: " + llave), this);
        registro->setObjectName(QStringLiteral("lblRegistro"));
        layout->addWidget(registro);
        layout->addWidget(new QLabel(QStringLiteral("Notas de otros usuarios:"), this));
        otras_ = new QPlainTextEdit(this);
        otras_->setObjectName(QStringLiteral("txtOtrasNotas"));
        otras_->setReadOnly(true);
        layout->addWidget(otras_, 1);
        layout->addWidget(
            new QLabel(QStringLiteral("Su nota (déjela vacía para borrarla):"), this));
        propia_ = new QPlainTextEdit(this);
        propia_->setObjectName(QStringLiteral("txtNota"));
        layout->addWidget(propia_, 1);
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* ok =
            buttons->addButton(QStringLiteral("Guardar"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("btnGuardar"));
        QPushButton* cancel =
            buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("btnCancelar"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);

        QString others;
        // The user's own note goes to the editable box and the rest, with author and date, to the
        // read-only one. User codes are compared without regard to case.
        for (const TZNota& n : notas) {
            if (ustr::SameTextAZ(n.Usuario, usuario)) {
                propia_->setPlainText(ToQString(n.Texto));
                continue;
            }
            others += ToQString(n.Usuario + u" - " + dt::DateTimeToStr(n.Fecha)) +
                      QLatin1Char('\n') + ToQString(n.Texto) + QStringLiteral("\n\n");
        }
        otras_->setPlainText(others.isEmpty() ? QStringLiteral("(ninguna)") : others.trimmed());
        propia_->setFocus();
    }
    UnicodeString Texto() const { return FromQString(propia_->toPlainText()); }

private:
    // Both boxes are children of the dialog, and Qt deletes them with it.
    QPlainTextEdit* otras_;
    QPlainTextEdit* propia_;
};

} // namespace

QPixmap ZNotasGlyph() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(120, 100, 30));
    p.setBrush(QColor(255, 236, 140));
    p.drawRect(2, 1, 11, 13);
    p.setPen(QColor(150, 130, 60));
    // Four ruled lines, at heights 4, 6, 8 and 10.
    for (int y = 4; y <= 11; y += 2)
        p.drawLine(4, y, 11, y);
    return pm;
}

TZNotas::TZNotas(TComponent* owner, QWidget* parent) : TSpeedButton(owner, parent) {
    SetGlyph(ZNotasGlyph());
    SetHint(u"Notas del registro");
}

TZNotas::~TZNotas() = default;

// Trimmed, so that a code made only of blanks counts as no user in Abrir.
UnicodeString TZNotas::Usuario() const {
    return ustr::Trim(codigoUsuario_.ToString());
}

// Joins the key fields in dataset order with semicolons, so 1 and "A7" give "1;A7". Calculated
// fields are left out. If no field is marked as key, the field named by campo_ serves instead.
UnicodeString TZNotas::LlaveRegistro() const {
    if (!dataSet_ || !dataSet_->Active() || dataSet_->IsEmpty())
        throw EDatabaseError(u"No hay un registro al que agregar notas.");
    UnicodeString key;
    bool any = false;
    for (int i = 0; i < dataSet_->FieldCount(); ++i) {
        const TField* f = dataSet_->Fields(i);
        if (f->Calculated() || !(f->ProviderFlags() & pfInKey))
            continue;
        // The flag is tested and not the text, because a null first field gives an empty text and
        // still needs its separator: null and "B" give ";B".
        if (any)
            key += u';';
        key += KeyText(f);
        any = true;
    }
    if (!any) {
        if (campo_.empty())
            throw EDatabaseError(u"El botón de notas no sabe qué campo identifica el registro.");
        key = KeyText(dataSet_->FieldByName(campo_));
    }
    return key;
}

// Returns the dataset open, and the caller has to close it. The checks come first, so a missing
// user, record or server throws before the dataset is touched.
TClientDataSet& TZNotas::Abrir() {
    const UnicodeString usuario = Usuario();
    if (usuario.empty())
        throw EDatabaseError(u"No se conoce el usuario de las notas.");
    const UnicodeString llave = LlaveRegistro();
    std::shared_ptr<IAppServer> server;
    // A server given to the button wins over the connection of the screen's own dataset.
    if (server_) {
        server = server_();
    } else if (auto* cds = dynamic_cast<TClientDataSet*>(dataSet_)) {
        server = cds->AppServer();
    }
    if (!server)
        throw EDatabaseError(u"Las notas no tienen servidor de aplicaciones.");
    // Built at the first use and kept; later calls only set the server and the parameter values
    // again.
    if (!notas_) {
        notas_ = std::make_unique<TClientDataSet>();
        notas_->SetName(u"CdsNotas");
        notas_->SetProviderName(u"DtsPGnNotas");
        notas_->SetCommandText(kTexto);
        TParams& p = notas_->Params();
        p.CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptInput);
        p.CreateParam(TFieldType::ftString, u"NOM_FORM", TParamType::ptInput);
        p.CreateParam(TFieldType::ftString, u"NOM_CAMP", TParamType::ptInput);
        p.CreateParam(TFieldType::ftString, u"LLA_REGI", TParamType::ptInput);
    }
    TClientDataSet& ds = *notas_;
    // Closed before the parameters change, so that Open runs the query with the new values.
    ds.Close();
    ds.SetRemoteServer(server);
    ds.ParamByName(u"COD_EMPR")->SetAsSmallInt(static_cast<std::int16_t>(Application().Tag()));
    ds.ParamByName(u"NOM_FORM")->SetAsString(forma_);
    ds.ParamByName(u"NOM_CAMP")->SetAsString(campo_);
    ds.ParamByName(u"LLA_REGI")->SetAsString(llave);
    ds.Open();
    return ds;
}

std::vector<TZNota> TZNotas::LeerNotas() {
    TClientDataSet& ds = Abrir();
    const UnicodeString usuario = Usuario();
    std::vector<TZNota> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        TZNota n{ustr::Trim(ds.FieldByName(u"COD_USUA")->AsString()),
                 ds.FieldByName(u"FEC_NOTA")->AsDateTime(),
                 ds.FieldByName(u"TEX_NOTA")->AsString()};
        // The user's own note goes to the front and the others keep their order: B, A, C read by
        // user A come out as A, B, C.
        if (ustr::SameTextAZ(n.Usuario, usuario))
            out.insert(out.begin(), std::move(n));
        else
            out.push_back(std::move(n));
    }
    ds.Close();
    return out;
}

void TZNotas::GuardarNota(const UnicodeString& texto) {
    TClientDataSet& ds = Abrir();
    // Closes the dataset on each way out, errors included. The handler is removed too, because it
    // refers to a local variable of this method.
    struct Closer {
        TClientDataSet& ds;
        ~Closer() {
            ds.OnReconcileError = nullptr;
            ds.Close();
        }
    } closer{ds};
    TField* textField = ds.FieldByName(u"TEX_NOTA");
    // Checked before anything is edited. A size of 0 sets no limit.
    if (textField->Size() > 0 && static_cast<int>(texto.size()) > textField->Size())
        throw EDatabaseError(u"La nota no puede tener más de " + ustr::IntToStr(textField->Size()) +
                             u" caracteres.");
    const UnicodeString usuario = Usuario();
    bool found = false;
    // Stops on the user's own note, since the Delete and Edit below act on the current record.
    for (ds.First(); !ds.Eof(); ds.Next())
        if (ustr::SameTextAZ(ustr::Trim(ds.FieldByName(u"COD_USUA")->AsString()), usuario)) {
            found = true;
            break;
        }
    // A text of blanks alone counts as empty and deletes the note; any other text is stored as
    // typed, blanks included.
    const bool empty = ustr::Trim(texto).empty();
    // Leaving here keeps the note's date and spares a trip to the server.
    if (found && !empty && textField->AsString() == texto)
        return; // nothing changed
    if (empty) {
        if (!found)
            return;
        ds.Delete();
    } else {
        if (found) {
            ds.Edit();
        } else {
            ds.Append();
            ds.FieldByName(u"COD_EMPR")
                ->SetAsInteger(static_cast<std::int32_t>(Application().Tag()));
            ds.FieldByName(u"NOM_FORM")->SetAsString(forma_);
            ds.FieldByName(u"NOM_CAMP")->SetAsString(campo_);
            // Taken from the parameter the query ran with, so that the new note is stored under
            // the key by which it was looked up.
            ds.FieldByName(u"LLA_REGI")->SetAsString(ds.ParamByName(u"LLA_REGI")->AsString());
            ds.FieldByName(u"COD_USUA")->SetAsString(usuario);
        }
        ds.FieldByName(u"FEC_NOTA")->SetAsDateTime(dt::Now());
        textField->SetAsString(texto);
        ds.Post();
    }
    UnicodeString refused;
    // Keeps the first message the server gives, and cancels the refused change.
    ds.OnReconcileError = [&refused](TClientDataSet*, EReconcileError* e, TUpdateKind,
                                     TReconcileAction& action) {
        if (refused.empty())
            refused = e->Message();
        action = TReconcileAction::raCancel;
    };
    // With 0 no error is tolerated. The result is the number of errors, so anything above 0 means
    // that the note was not stored.
    if (ds.ApplyUpdates(0) > 0)
        throw EDatabaseError(
            u"La nota no se guardó: " +
            (refused.empty() ? UnicodeString(u"el servidor la rechazó.") : refused));
}

void TZNotas::Click() {
    // The button may be destroyed while the dialog runs its own event loop. The pointer then reads
    // as null, and nothing of this object is used afterwards.
    QPointer<TZNotas> self(this);
    const bool ok = Guarded([&] {
        const std::vector<TZNota> notas = LeerNotas();
        NotasDialog dialog(window(), tituloForma_, LlaveRegistro(), notas, Usuario());
        if (dialog.exec() != QDialog::Accepted || !self)
            return;
        // Queries the notes again, so whether to add or to edit is decided by what is stored now
        // and not by the list shown when the dialog opened.
        GuardarNota(dialog.Texto());
    });
    if (ok && self)
        TSpeedButton::Click();
}
