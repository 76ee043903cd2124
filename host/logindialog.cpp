/*
 * Asks for the login and checks it by requesting the user's companies. Verify does that check and
 * fills the company list, either when the list gets the focus or when Aceptar is pressed; editing
 * the user, password, protocol, server or database calls Unverify, which makes the next attempt
 * check again. Three flags steer this: verified_ says the list belongs to the typed values,
 * failed_ holds back automatic retries, and verifying_ blocks re-entry. wantedCompany_ carries the
 * company choice across checks, and Values combines it or the list's selection with the typed
 * fields.
 */
#include "host/logindialog.h"
#include "host/captions.h"
#include "host/hostsettings.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/ui/glyphs.h"
#include "platform/ui/qtstring.h"
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// Trims as well as lowers, so " HTTP " finds the combo entry whose data is "http".
UnicodeString Lower(const UnicodeString& s) {
    return FromQString(ToQString(s).trimmed().toLower());
}

} // namespace

TLoginDialog::TLoginDialog(const HostLogin& initial, QWidget* parent)
    : QDialog(parent), wantedCompany_(ustr::Trim(initial.Company)) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Ingreso al sistema"));
    setWindowIcon(QIcon(SuiteIcon()));

    edtUsuario_ = Edit(this, "edtUsuario", ToQString(initial.User));
    edtClave_ = Edit(this, "edtClave", QString());
    edtClave_->setEchoMode(QLineEdit::Password);
    cmbEmpresa_ = new QComboBox(this);
    cmbEmpresa_->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa_->setMinimumContentsLength(28);
    // Added without item data on purpose: Unverify and Values treat an entry with data as a
    // checked company, and this one is just the remembered code.
    if (!wantedCompany_.empty())
        cmbEmpresa_->addItem(ToQString(wantedCompany_));
    cmbEmpresa_->setToolTip(QStringLiteral("Se llena al aceptar la contraseña."));

    lblMensaje_ = new QLabel(this);
    lblMensaje_->setObjectName(QStringLiteral("lblMensaje"));
    lblMensaje_->setWordWrap(true);
    lblMensaje_->setStyleSheet(QStringLiteral("color: #b00000"));
    lblMensaje_->hide();

    btnAvanzado_ = new QPushButton(QStringLiteral("A&vanzado"), this);
    btnAvanzado_->setObjectName(QStringLiteral("btnAvanzado"));
    btnAvanzado_->setCheckable(true);
    // An auto-default button takes over the Enter key while it has the focus; without it Enter
    // stays with Aceptar.
    btnAvanzado_->setAutoDefault(false);

    grpAvanzado_ = new QGroupBox(QStringLiteral("Avanzado"), this);
    grpAvanzado_->setObjectName(QStringLiteral("grpAvanzado"));
    cmbProtocolo_ = new QComboBox(grpAvanzado_);
    cmbProtocolo_->setObjectName(QStringLiteral("cmbProtocolo"));
    cmbProtocolo_->addItem(QStringLiteral("local (base de datos en este equipo)"),
                           QStringLiteral("local"));
    cmbProtocolo_->addItem(QStringLiteral("http (servidor de aplicaciones)"),
                           QStringLiteral("http"));
    cmbProtocolo_->addItem(QStringLiteral("https (servidor de aplicaciones, cifrado)"),
                           QStringLiteral("https"));
    // A protocol that is not in the list gives -1 and falls back to the first entry, local.
    const int protocol = cmbProtocolo_->findData(ToQString(Lower(initial.Protocol)));
    cmbProtocolo_->setCurrentIndex(protocol < 0 ? 0 : protocol);
    edtServidor_ = Edit(grpAvanzado_, "edtServidor", ToQString(initial.Server));
    edtServidor_->setPlaceholderText(QStringLiteral("127.0.0.1:8211"));
    // A "sqlite:" address is shown as a plain path, "sqlite:/d/a.db" as "/d/a.db", and Typed puts
    // the prefix back. Other addresses are shown whole.
    const QString file = SqliteFile(initial.Alias);
    edtBaseDatos_ =
        Edit(grpAvanzado_, "edtBaseDatos",
             QDir::toNativeSeparators(file.isEmpty() ? ToQString(initial.Alias) : file));
    edtBaseDatos_->setPlaceholderText(QDir::toNativeSeparators(DefaultDatabasePath()));
    btnBuscarBase_ = new QPushButton(QStringLiteral("..."), grpAvanzado_);
    btnBuscarBase_->setObjectName(QStringLiteral("btnBuscarBase"));
    btnBuscarBase_->setAutoDefault(false);
    btnBuscarBase_->setToolTip(QStringLiteral("Elegir el archivo de la base de datos"));
    edtParametros_ = Edit(grpAvanzado_, "edtParametros", ToQString(initial.Params));

    auto* database = new QHBoxLayout;
    database->setContentsMargins(0, 0, 0, 0);
    database->addWidget(edtBaseDatos_, 1);
    database->addWidget(btnBuscarBase_);
    auto* advanced = new QFormLayout(grpAvanzado_);
    advanced->addRow(Caption(grpAvanzado_, "lblProtocolo", "&Protocolo:", cmbProtocolo_),
                     cmbProtocolo_);
    advanced->addRow(Caption(grpAvanzado_, "lblServidor", "&Servidor:", edtServidor_),
                     edtServidor_);
    advanced->addRow(Caption(grpAvanzado_, "lblBaseDatos", "&Base de datos:", edtBaseDatos_),
                     database);
    advanced->addRow(Caption(grpAvanzado_, "lblParametros", "Pa&rámetros:", edtParametros_),
                     edtParametros_);
    // Matches the button's unchecked state; from here on its toggled signal drives the visibility.
    grpAvanzado_->setVisible(false);

    auto* form = new QFormLayout;
    form->addRow(Caption(this, "lblUsuario", "&Usuario:", edtUsuario_), edtUsuario_);
    form->addRow(Caption(this, "lblClave", "&Contraseña:", edtClave_), edtClave_);
    form->addRow(Caption(this, "lblEmpresa", "&Empresa:", cmbEmpresa_), cmbEmpresa_);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("btnsIngreso"));
    btnAceptar_ = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    btnAceptar_->setObjectName(QStringLiteral("btnAceptar"));
    btnAceptar_->setDefault(true);
    btnCancelar_ = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    btnCancelar_->setObjectName(QStringLiteral("btnCancelar"));
    // accept is virtual, so this connection reaches TLoginDialog::accept, which may keep the
    // dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnAvanzado_);
    bottom->addStretch(1);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblMensaje_);
    layout->addWidget(grpAvanzado_);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize); // shrinks back when the advanced part hides

    // Each call places its second widget after its first, so the chain has to be built in this
    // order. The advanced fields come last, behind the button that shows them.
    setTabOrder(edtUsuario_, edtClave_);
    setTabOrder(edtClave_, cmbEmpresa_);
    setTabOrder(cmbEmpresa_, btnAceptar_);
    setTabOrder(btnAceptar_, btnCancelar_);
    setTabOrder(btnCancelar_, btnAvanzado_);
    setTabOrder(btnAvanzado_, cmbProtocolo_);
    setTabOrder(cmbProtocolo_, edtServidor_);
    setTabOrder(edtServidor_, edtBaseDatos_);
    setTabOrder(edtBaseDatos_, btnBuscarBase_);
    setTabOrder(btnBuscarBase_, edtParametros_);

    connect(btnAvanzado_, &QPushButton::toggled, grpAvanzado_, &QWidget::setVisible);
    connect(btnBuscarBase_, &QPushButton::clicked, this, [this] { ChooseDatabase(); });
    // Connected after the initial index is set, since this signal also fires on changes made by
    // code.
    connect(cmbProtocolo_, &QComboBox::currentIndexChanged, this, [this] {
        ProtocolChanged();
        Unverify();
    });
    // textEdited fires for typing but not for setText, which is why ChooseDatabase calls Unverify
    // itself. The parameters field is left out, so editing it keeps the company list.
    for (QLineEdit* e : {edtUsuario_, edtClave_, edtServidor_, edtBaseDatos_})
        connect(e, &QLineEdit::textEdited, this, [this] { Unverify(); });
    // Reaching the company list (Tab from the password, or a click) fills it.
    cmbEmpresa_->installEventFilter(this);
    // Called by hand because the initial protocol was selected before the signal was connected.
    ProtocolChanged();
    if (edtUsuario_->text().isEmpty())
        edtUsuario_->setFocus();
    else
        edtClave_->setFocus();
}

bool TLoginDialog::eventFilter(QObject* watched, QEvent* event) {
    // The check can take time, so it runs when there is a user and a password to try. failed_
    // stops it from repeating each time the focus returns after a failure; an edit clears that
    // flag. The event itself is passed on in either case.
    if (watched == cmbEmpresa_ && event->type() == QEvent::FocusIn && !verified_ && !failed_ &&
        !edtClave_->text().isEmpty() && !edtUsuario_->text().trimmed().isEmpty())
        Verify();
    return QDialog::eventFilter(watched, event);
}

void TLoginDialog::ProtocolChanged() {
    // Disabling leaves the text in place, and Typed reads disabled fields too, so the server's
    // address survives a switch to local and back.
    const bool local = cmbProtocolo_->currentData().toString() == QLatin1String("local");
    edtServidor_->setEnabled(!local);
    edtBaseDatos_->setEnabled(local);
    btnBuscarBase_->setEnabled(local);
}

void TLoginDialog::ChooseDatabase() {
    const QString file = ToQString(Application().Dialogs().OpenFileName(
        u"Base de datos", FromQString(edtBaseDatos_->text()),
        u"Bases de datos (*.db *.sqlite);;Todos los archivos (*)"));
    // An empty answer leaves the field and the current check untouched.
    if (!file.isEmpty()) {
        edtBaseDatos_->setText(QDir::toNativeSeparators(file));
        Unverify();
    }
}

void TLoginDialog::Say(const QString& text) {
    lblMensaje_->setText(text);
    // An empty text hides the label, so the fixed-size layout gives its space back.
    lblMensaje_->setVisible(!text.isEmpty());
}

void TLoginDialog::Unverify() {
    // Comes before the early return: after a failed check verified_ is false, and returning first
    // would leave failed_ set and block the automatic check for good.
    failed_ = false;
    if (!verified_)
        return;
    // The old entries stay visible in the combo, but from now on Values ignores them and answers
    // with wantedCompany_ until the next successful check.
    verified_ = false;
    // Keep the choice for the next list, which may be another server's.
    if (const int i = cmbEmpresa_->currentIndex(); i >= 0 && cmbEmpresa_->itemData(i).isValid())
        wantedCompany_ = FromQString(cmbEmpresa_->itemData(i).toString());
    companies_.clear();
}

HostLogin TLoginDialog::Typed() const {
    // Company is left unset here; Values adds it.
    HostLogin v;
    v.Protocol = FromQString(cmbProtocolo_->currentData().toString());
    // The field holds native separators, so they are turned back before the path becomes an
    // address.
    v.Alias = DatabaseUri(FromQString(QDir::fromNativeSeparators(edtBaseDatos_->text())));
    v.Server = FromQString(edtServidor_->text().trimmed());
    v.User = FromQString(edtUsuario_->text().trimmed());
    // Taken as typed, unlike the user and server, because blanks can be part of a password.
    v.Password = FromQString(edtClave_->text());
    v.Params = FromQString(edtParametros_->text());
    return v;
}

bool TLoginDialog::Verify() {
    // A call that arrives while a check is running gives up quietly, leaving message and list to
    // the first one.
    if (verifying_)
        return false;
    verifying_ = true;
    Say(QString());
    HostLogin login = Typed();
    // Filled apart from companies_, so a failed request leaves the member alone.
    std::vector<CompanyItem> companies;
    QString failure;
    bool refused = false; // user or password, as against the server or the database
    // Override cursors stack, so this needs its restore; the handlers turn errors into a text and
    // carry on to it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        companies = ListCompanies(login);
        if (companies.empty()) {
            failure = QStringLiteral("El usuario no tiene empresas asignadas.");
            refused = true;
        }
    } catch (const ELoginRefused& e) {
        // This handler marks the login as refused and the two after it do not, which decides below
        // whether the password or the connection fields get the focus.
        failure = ToQString(e.Message());
        refused = true;
    } catch (const Exception& e) {
        failure = ToQString(e.Message());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    // Clears the password in this copy; the copy itself is still needed for its protocol below.
    std::fill(login.Password.begin(), login.Password.end(), u'\0');
    verifying_ = false;
    if (!failure.isEmpty()) {
        failed_ = true;
        Say(failure);
        QLineEdit* focus = edtClave_;
        if (!refused) {
            // The server or the database is the trouble: show where they are set.
            btnAvanzado_->setChecked(true);
            // Setting the focus needs the advanced group visible, so the button is checked first.
            // Local points at the database field, http and https at the server.
            focus = login.Protocol == u"local" ? edtBaseDatos_ : edtServidor_;
        }
        focus->setFocus();
        focus->selectAll();
        return false;
    }
    companies_ = std::move(companies);
    cmbEmpresa_->clear();
    // The first company is the fallback when the wanted one is not listed. With codes 1, 4 and 7
    // and "4" wanted, chosen becomes 1 and the combo shows the entry starting "4 - ".
    int chosen = 0;
    for (std::size_t i = 0; i < companies_.size(); ++i) {
        const QString code = ToQString(ustr::IntToStr(companies_[i].Code));
        // The code goes in as item data, so reading the choice back does not depend on the
        // displayed name.
        cmbEmpresa_->addItem(code + QStringLiteral(" - ") + ToQString(companies_[i].Name), code);
        if (FromQString(code) == wantedCompany_)
            chosen = static_cast<int>(i);
    }
    cmbEmpresa_->setCurrentIndex(chosen);
    cmbEmpresa_->setToolTip(QString());
    // Set last, once the entries and the selection that Values relies on are in place.
    verified_ = true;
    return true;
}

void TLoginDialog::accept() {
    if (edtUsuario_->text().trimmed().isEmpty()) {
        Say(QStringLiteral("Escriba el usuario."));
        edtUsuario_->setFocus();
        return;
    }
    // With verified_ already true the list has been filled earlier and its selection is accepted
    // as it stands.
    if (!verified_) {
        if (!Verify())
            return;
        // Logging in straight away: only with the company the user saw.
        const bool listed = std::any_of(companies_.begin(), companies_.end(), [&](const auto& c) {
            return ustr::IntToStr(c.Code) == wantedCompany_;
        });
        // Verify has already selected the first entry here. If "3" was remembered and the list
        // holds 1 and 2, going on would open company 1 unasked, so the dialog stays; verified_ is
        // now true, and the next Aceptar takes the selection. With no company remembered, the
        // first one is opened directly.
        if (!wantedCompany_.empty() && !listed) {
            Say(QStringLiteral("El usuario no puede abrir la empresa %1. Elija una de la lista.")
                    .arg(ToQString(wantedCompany_)));
            cmbEmpresa_->setFocus();
            return;
        }
    }
    // Reached once the check has passed, so a refused login does not replace the remembered one.
    SaveLoginSettings(Values());
    QDialog::accept();
}

HostLogin TLoginDialog::Values() const {
    HostLogin v = Typed();
    const int i = cmbEmpresa_->currentIndex();
    // Without a valid check the combo may show an old or unchecked entry, so the wanted company is
    // returned instead.
    v.Company =
        verified_ && i >= 0 ? FromQString(cmbEmpresa_->itemData(i).toString()) : wantedCompany_;
    return v;
}
