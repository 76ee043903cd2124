#pragma once
// The login dialog the host shows when the command line gives no login values.
#include "host/hostoptions.h"
#include <QDialog>

class QComboBox;
class QLineEdit;

class TLoginDialog : public QDialog {
public:
    explicit TLoginDialog(const HostLogin& initial, QWidget* parent = nullptr);
    // What the user typed; call after the dialog was accepted.
    HostLogin Values() const;

private:
    QComboBox* cmbProtocolo_;
    QLineEdit* edtAlias_;
    QLineEdit* edtServidor_;
    QLineEdit* edtUsuario_;
    QLineEdit* edtClave_;
    QLineEdit* edtEmpresa_;
    QLineEdit* edtParametros_;
};
