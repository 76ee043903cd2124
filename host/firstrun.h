#pragma once
// The first run on a desktop: no embedded database yet. The host makes one with the demo data and
// an administrator whose name and password the user gives once (nothing is built in).
#include "platform/core/ustring.h"
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

// The first run's demo companies: 1 to 5 with their parameters, the last one without, to set up
// from scratch.
inline constexpr int kFirstRunCompanies = 6;

// How hard the administrator's password is hashed: Minimal is for tests only.
enum class FirstRunHash { Interactive, Minimal };

// Creates the SQLite database at path, and its folder, with the demo data and the administrator
// (user type "A", all companies), through the server library that protocol "local" loads.
// Raises Exception with a Spanish message when the name has no letter or digit, the password is
// empty, the file exists or cannot be made, the library cannot be loaded; then no file is left.
void CreateFirstDatabase(const QString& path, const UnicodeString& adminName,
                         const UnicodeString& password,
                         FirstRunHash hash = FirstRunHash::Interactive);

// Asks for the administrator's name and password (twice). Accept runs create with what was typed;
// a mismatch, an empty field or an error of create is shown in the dialog, which stays open with
// everything typed.
class TAdminDialog : public QDialog {
public:
    using CreateFn = std::function<void(const UnicodeString& name, const UnicodeString& password)>;
    TAdminDialog(const QString& databasePath, CreateFn create, QWidget* parent = nullptr);

    UnicodeString AdminName() const;
    void accept() override;

private:
    void Fail(const QString& text, QLineEdit* focus);

    CreateFn create_;
    QLineEdit* edtAdminUsuario_;
    QLineEdit* edtAdminClave_;
    QLineEdit* edtAdminClave2_;
    QLabel* lblAdminMensaje_;
};
