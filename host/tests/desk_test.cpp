// What the host's own dialogs show before the screen: their window icon, and the rule a new
// password must follow, said where it is typed.
#include "host/firstrun.h"
#include "host/logindialog.h"
#include "platform/core/exceptions.h"
#include "platform/core/usercode.h"
#include "platform/ui/tests/guiapp.h"
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Neither dialog is shown, so the icon must already be set when the constructor returns. The
// callback is empty because nothing is accepted here.
TEST(HostDialogs, TheLoginAndTheFirstRunCarryTheSuitesIcon) {
    GuiApp();
    HostLogin login;
    login.Protocol = u"local";
    TLoginDialog dialog(login);
    EXPECT_FALSE(dialog.windowIcon().isNull());
    TAdminDialog admin(QStringLiteral("/nonexistent/zorvan.db"),
                       [](const UnicodeString&, const UnicodeString&) {});
    EXPECT_FALSE(admin.windowIcon().isNull());
}

struct RuleCase {
    const char* name;
    const char* password;
    bool follows;
};

class PasswordRule : public ::testing::TestWithParam<RuleCase> {};

// The function answers with the reason as text, so an empty string means the password is allowed.
TEST_P(PasswordRule, AtLeastEightCharactersAndNotTheUsersName) {
    const RuleCase& c = GetParam();
    const UnicodeString why =
        PasswordRuleBroken(ustr::FromUtf8(c.name), ustr::FromUtf8(c.password));
    EXPECT_EQ(why.empty(), c.follows) << c.name << " / " << c.password;
}

// Seven characters fail and eight pass. " ANASTASIA " has eleven, so it is refused for the name,
// whatever its case and outer spaces. "mariajos" has eight and is refused as the start of the name
// without its space, while "ana.lopez.2027" passes although it begins with the short name Ana.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordRule,
                         ::testing::Values(RuleCase{"Ana", "x", false},
                                           RuleCase{"Ana", "1234567", false},
                                           RuleCase{"Ana", "12345678", true},
                                           RuleCase{"Anastasia", "anastasia", false},
                                           RuleCase{"Anastasia", " ANASTASIA ", false},
                                           RuleCase{"Maria Josefina", "mariajos", false},
                                           RuleCase{"Ana", "ana.lopez.2027", true}));

// The counter shows whether accept(), called directly without an event loop, went on to create
// anything.
TEST(HostDialogs, TheFirstRunSaysThePasswordRuleAndRefusesAShortOne) {
    GuiApp();
    int created = 0;
    TAdminDialog admin(QStringLiteral("/nonexistent/zorvan.db"),
                       [&](const UnicodeString&, const UnicodeString&) { ++created; });
    auto* rule = admin.findChild<QLabel*>(QStringLiteral("lblAdminRegla"));
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->text(), QString::fromStdU16String(kPasswordRule));
    admin.findChild<QLineEdit*>(QStringLiteral("edtAdminUsuario"))->setText(QStringLiteral("Ana"));
    // Five and three characters, typed alike in both fields so that a mismatch cannot be the
    // reason. "ana" is also the user's name, yet the message must still mention the length.
    for (const char* pw : {"corta", "ana"}) {
        admin.findChild<QLineEdit*>(QStringLiteral("edtAdminClave"))->setText(QLatin1String(pw));
        admin.findChild<QLineEdit*>(QStringLiteral("edtAdminClave2"))->setText(QLatin1String(pw));
        admin.accept();
        EXPECT_EQ(created, 0) << pw;
        EXPECT_TRUE(admin.findChild<QLabel*>(QStringLiteral("lblAdminMensaje"))
                        ->text()
                        .contains(QStringLiteral("8 caracteres")))
            << pw;
    }
    // The call must also throw when made directly, without the dialog in front.
    EXPECT_THROW(CreateFirstDatabase(QStringLiteral("/nonexistent/zorvan.db"), u"Ana", u"ana"),
                 Exception);
}

} // namespace
