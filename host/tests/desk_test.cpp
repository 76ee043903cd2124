// What the host's own dialogs show before the screen: their window icon, and the rule a new
// password must follow, said where it is typed.
#include "host/firstrun.h"
#include "host/logindialog.h"
#include "platform/ui/tests/guiapp.h"
#include <gtest/gtest.h>

namespace {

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

} // namespace
