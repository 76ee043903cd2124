/*
 * Creates the first database and asks for its administrator. TAdminDialog::accept checks the typed
 * name and password, passes them to create_ and closes only when that call returns; an Exception
 * from it is shown in the dialog instead. CreateFirstDatabase makes the same checks of name and
 * password itself, so it does not depend on the dialog having run. Both overwrite their own copy
 * of the password once the creation has ended.
 */
#include "host/firstrun.h"
#include "client/openserver.h"
#include "host/captions.h"
#include "platform/core/exceptions.h"
#include "platform/core/usercode.h"
#include "platform/ui/glyphs.h"
#include "platform/ui/qtstring.h"
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

void CreateFirstDatabase(const QString& path, const UnicodeString& adminName,
                         const UnicodeString& password, FirstRunHash hash) {
    zclient::LocalDemoDatabase database;
    // The checks below and the new database get the name in this form, the same one AdminName()
    // returns.
    database.AdminName = UserNameKey(adminName);
    // Tests the derived code and not the name, since a name of punctuation alone is not empty but
    // gives no code.
    if (UserCodeFromName(database.AdminName).empty())
        throw Exception(u"El nombre del administrador debe tener letras o dígitos.");
    if (password.empty())
        throw Exception(u"Falta la contraseña del administrador.");
    if (const UnicodeString why = PasswordRuleBroken(database.AdminName, password); !why.empty())
        throw Exception(why + u" " + kPasswordRule);
    // Has to come before the try block: its handler removes the file at path, and would otherwise
    // delete a database that was already there.
    if (QFileInfo::exists(path))
        throw Exception(u"Ya existe la base de datos " + FromQString(path) + u".");
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath makes missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw Exception(u"No se pudo crear la carpeta " + FromQString(folder) + u".");
    // Made absolute so that the URI does not hang on the working directory: from /srv, datos/a.db
    // becomes sqlite:/srv/datos/a.db.
    database.Uri = u"sqlite:" + FromQString(QFileInfo(path).absoluteFilePath());
    // Copied only after the checks, so their exceptions leave nothing in database to overwrite.
    database.AdminPassword = password;
    database.Companies = kFirstRunCompanies;
    database.CompaniesWithoutParameters = 1;
    database.MinimalPasswordCost = hash == FirstRunHash::Minimal;
    try {
        zclient::CreateLocalDemoDatabase(database);
    } catch (...) {
        // Whatever type was thrown, the password copy is overwritten and the file removed before
        // the same exception goes on to the caller.
        std::fill(database.AdminPassword.begin(), database.AdminPassword.end(), u'\0');
        QFile::remove(path); // an empty file would pass for a database on the next run
        throw;
    }
    // Overwritten in place before the string gives its memory back. The password parameter is
    // const and remains the caller's to overwrite, as accept() does with its own.
    std::fill(database.AdminPassword.begin(), database.AdminPassword.end(), u'\0');
}

TAdminDialog::TAdminDialog(const QString& databasePath, CreateFn create, QWidget* parent)
    : QDialog(parent), create_(std::move(create)) {
    setObjectName(QStringLiteral("AdminDialog"));
    setWindowTitle(QStringLiteral("Primera ejecución"));
    setWindowIcon(QIcon(SuiteIcon()));
    auto* intro = new QLabel(QStringLiteral("Todavía no hay base de datos. Se creará con datos de "
                                            "demostración, con un usuario administrador, en:"),
                             this);
    intro->setObjectName(QStringLiteral("lblAdminIntro"));
    intro->setWordWrap(true);
    auto* where = new QLabel(QDir::toNativeSeparators(databasePath), this);
    where->setObjectName(QStringLiteral("lblAdminBase"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ask =
        new QLabel(QStringLiteral("Escriba el nombre y la contraseña del administrador."), this);
    ask->setObjectName(QStringLiteral("lblAdminPide"));
    ask->setWordWrap(true);
    edtAdminUsuario_ = new QLineEdit(this);
    edtAdminUsuario_->setObjectName(QStringLiteral("edtAdminUsuario"));
    edtAdminUsuario_->setMaxLength(30);
    edtAdminClave_ = new QLineEdit(this);
    edtAdminClave_->setObjectName(QStringLiteral("edtAdminClave"));
    edtAdminClave_->setEchoMode(QLineEdit::Password);
    edtAdminClave2_ = new QLineEdit(this);
    edtAdminClave2_->setObjectName(QStringLiteral("edtAdminClave2"));
    edtAdminClave2_->setEchoMode(QLineEdit::Password);
    lblAdminMensaje_ = new QLabel(this);
    lblAdminMensaje_->setObjectName(QStringLiteral("lblAdminMensaje"));
    lblAdminMensaje_->setWordWrap(true);
    lblAdminMensaje_->setStyleSheet(QStringLiteral("color: #b00000"));
    // Takes no room in the layout until Fail() shows it. Nothing hides it again, so a message
    // stays until the next one replaces it.
    lblAdminMensaje_->hide();

    auto* form = new QFormLayout;
    form->addRow(Caption(this, "lblAdminUsuario", "&Administrador:", edtAdminUsuario_),
                 edtAdminUsuario_);
    form->addRow(Caption(this, "lblAdminClave", "&Contraseña:", edtAdminClave_), edtAdminClave_);
    form->addRow(Caption(this, "lblAdminClave2", "&Repita la contraseña:", edtAdminClave2_),
                 edtAdminClave2_);
    auto* rule = new QLabel(ToQString(kPasswordRule), this);
    rule->setObjectName(QStringLiteral("lblAdminRegla"));
    rule->setWordWrap(true);
    form->addRow(QString(), rule);
    // The visible rule is a separate label not tied to the box, so screen readers get the text
    // from here.
    edtAdminClave_->setAccessibleDescription(ToQString(kPasswordRule));

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("btnsAdmin"));
    QPushButton* ok = buttons->addButton(QStringLiteral("Crear"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnCrear"));
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    // accept is virtual, so this reaches TAdminDialog::accept() and its checks, not the base
    // version that closes at once.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(where);
    layout->addWidget(ask);
    layout->addLayout(form);
    layout->addWidget(lblAdminMensaje_);
    layout->addWidget(buttons);
    setTabOrder(edtAdminUsuario_, edtAdminClave_);
    setTabOrder(edtAdminClave_, edtAdminClave2_);
    setTabOrder(edtAdminClave2_, ok);
    setTabOrder(ok, cancel);
    // The path label does not wrap, so the dialog widens for it: a path 600 pixels wide gives a
    // minimum of 640, a short one 420.
    setMinimumWidth(std::max(420, where->sizeHint().width() + 40));
    edtAdminUsuario_->setFocus();
}

UnicodeString TAdminDialog::AdminName() const {
    return UserNameKey(FromQString(edtAdminUsuario_->text()));
}

// Selects the text of the box at fault, so the next key typed replaces it. It returns void, which
// lets accept() report and stop in a single return statement.
void TAdminDialog::Fail(const QString& text, QLineEdit* focus) {
    lblAdminMensaje_->setText(text);
    lblAdminMensaje_->show();
    focus->setFocus();
    focus->selectAll();
}

// The first check that fails ends the attempt, so one message shows at a time. The two passwords
// are compared only after the first has passed the rule.
void TAdminDialog::accept() {
    if (UserCodeFromName(AdminName()).empty())
        return Fail(QStringLiteral("Escriba el nombre del administrador (letras o dígitos)."),
                    edtAdminUsuario_);
    if (edtAdminClave_->text().isEmpty())
        return Fail(QStringLiteral("Escriba la contraseña del administrador."), edtAdminClave_);
    // Shows the reason alone, as the whole rule already stands on the form.
    if (const UnicodeString why =
            PasswordRuleBroken(AdminName(), FromQString(edtAdminClave_->text()));
        !why.empty())
        return Fail(ToQString(why), edtAdminClave_);
    if (edtAdminClave_->text() != edtAdminClave2_->text())
        return Fail(QStringLiteral("Las contraseñas no coinciden. Escríbalas de nuevo."),
                    edtAdminClave2_);
    // Held in a named copy that can be overwritten after create_ returns or raises an Exception.
    UnicodeString password = FromQString(edtAdminClave_->text());
    try {
        create_(AdminName(), password);
    } catch (const Exception& e) {
        // The boxes keep their text for another try. An error of create_ belongs to no particular
        // box, so the focus goes to the first.
        std::fill(password.begin(), password.end(), u'\0');
        return Fail(ToQString(e.Message()), edtAdminUsuario_);
    }
    std::fill(password.begin(), password.end(), u'\0');
    // Only the passwords are cleared; AdminName() reads its box and still answers after the dialog
    // has closed.
    edtAdminClave_->clear();
    edtAdminClave2_->clear();
    QDialog::accept();
}
