#pragma once
// The host's login dialog: user, password and company, and an advanced part with the protocol,
// the server's address (http, https) and the database (local). The company list is filled once the
// server accepts the password: leaving the password field or pressing Enter asks the server for
// the companies the user may open. A refused password, an unreachable server or a missing
// database is said in the dialog, which stays open with everything typed. Accepting remembers the
// values (never the password) in the host's settings.
#include "host/companies.h"
#include "host/hostoptions.h"
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TLoginDialog : public QDialog {
public:
    explicit TLoginDialog(const HostLogin& initial, QWidget* parent = nullptr);
    // What the user typed, with the company chosen; call after the dialog was accepted.
    HostLogin Values() const;
    // The companies listed for the password last accepted (empty before).
    const std::vector<CompanyItem>& Companies() const { return companies_; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks the server for the user's companies with the typed password; false (with the reason
    // shown) when it refuses or cannot be reached.
    bool Verify();
    void Unverify();
    void Say(const QString& text);
    void ProtocolChanged();
    void ChooseDatabase();
    HostLogin Typed() const;

    QLineEdit* edtUsuario_;
    QLineEdit* edtClave_;
    QComboBox* cmbEmpresa_;
    QLabel* lblMensaje_;
    QPushButton* btnAvanzado_;
    QGroupBox* grpAvanzado_;
    QComboBox* cmbProtocolo_;
    QLineEdit* edtServidor_;
    QLineEdit* edtBaseDatos_;
    QPushButton* btnBuscarBase_;
    QLineEdit* edtParametros_;
    QPushButton* btnAceptar_;
    QPushButton* btnCancelar_;

    UnicodeString wantedCompany_;
    std::vector<CompanyItem> companies_;
    bool verified_ = false;
    bool verifying_ = false;
    bool failed_ = false; // the last try failed and nothing was typed since: no retry on focus
};
