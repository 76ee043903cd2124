#include "host/logindialog.h"
#include "platform/ui/qtstring.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* Edit(QWidget* parent, const char* name, const UnicodeString& text) {
    auto* e = new QLineEdit(ToQString(text), parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

} // namespace

TLoginDialog::TLoginDialog(const HostLogin& initial, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Ingreso al sistema"));
    cmbProtocolo_ = new QComboBox(this);
    cmbProtocolo_->setObjectName(QStringLiteral("cmbProtocolo"));
    cmbProtocolo_->setEditable(true);
    cmbProtocolo_->addItems(
        {QStringLiteral("local"), QStringLiteral("http"), QStringLiteral("https")});
    cmbProtocolo_->setCurrentText(ToQString(initial.Protocol));
    edtAlias_ = Edit(this, "edtAlias", initial.Alias);
    edtServidor_ = Edit(this, "edtServidor", initial.Server);
    edtUsuario_ = Edit(this, "edtUsuario", initial.User);
    edtClave_ = Edit(this, "edtClave", UnicodeString());
    edtClave_->setEchoMode(QLineEdit::Password);
    edtEmpresa_ = Edit(this, "edtEmpresa", initial.Company);
    edtParametros_ = Edit(this, "edtParametros", initial.Params);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Protocolo:"), cmbProtocolo_);
    form->addRow(QStringLiteral("Alias:"), edtAlias_);
    form->addRow(QStringLiteral("Servidor:"), edtServidor_);
    form->addRow(QStringLiteral("Usuario:"), edtUsuario_);
    form->addRow(QStringLiteral("Contraseña:"), edtClave_);
    form->addRow(QStringLiteral("Empresa:"), edtEmpresa_);
    form->addRow(QStringLiteral("Parámetros:"), edtParametros_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnAceptar"));
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

HostLogin TLoginDialog::Values() const {
    HostLogin v;
    v.Protocol = FromQString(cmbProtocolo_->currentText().trimmed());
    v.Alias = FromQString(edtAlias_->text());
    v.Server = FromQString(edtServidor_->text());
    v.User = FromQString(edtUsuario_->text());
    v.Password = FromQString(edtClave_->text());
    v.Company = FromQString(edtEmpresa_->text());
    v.Params = FromQString(edtParametros_->text());
    return v;
}
