/*
 * Checks the smaller parts of the framework: the year function of the DtmGnLibre module, the
 * format of the server's identity strings, the reset of the login globals, and the base form's
 * create event and resizing. The tests that create a module or screen use a local TApplication and
 * end by destroying its components. Only the create-event test needs a demo server, because
 * creating a screen logs in.
 */
#include "appserver/tests/testdb.h"
#include "framework/dtmgnlibre.h"
#include "framework/frmformamaestro.h"
#include "framework/loginglobals.h"
#include "framework/serveridentity.h"
#include "platform/core/application.h"
#include "platform/ui/menus.h"
#include "platform/ui/tests/guiapp.h"
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <regex>

namespace {

TEST(DtmGnLibreYear, IsTheYearOfTheDate) {
    TApplication app;
    app.CreateForm(DtmGnLibre);
    ASSERT_NE(DtmGnLibre, nullptr);
    EXPECT_EQ(DtmGnLibre->Name(), u"DtmGnLibre");
    // Covers both sides of a year's end, down to its last millisecond, and the years 9999 and 1.
    // Day 0 is 30 December 1899, and -0.5 must give 1899 as well.
    struct Case {
        TDateTime date;
        std::uint16_t year;
    } cases[] = {
        {dt::EncodeDate(2024, 12, 31), 2024},
        {dt::EncodeDateTime(2024, 12, 31, 23, 59, 59, 999), 2024},
        {dt::EncodeDate(2025, 1, 1), 2025},
        {TDateTime(0), 1899},
        {TDateTime(-0.5), 1899},
        {dt::EncodeDate(9999, 12, 31), 9999},
        {dt::EncodeDate(1, 1, 1), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DtmGnLibre->Year(c.date), c.year) << c.date.Val;
    app.DestroyComponents();
}

TEST(ServerIdentity, GuidsAreInRegistryFormAndTheTokenIsSixteenHexDigits) {
    const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
    const std::regex token("[0-9a-f]{16}");
    const std::string a = ustr::ToUtf8(serveridentity::kServerGUID);
    const std::string b = ustr::ToUtf8(serveridentity::kServerGUIDNet);
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(a.size(), 38u);
    EXPECT_TRUE(std::regex_match(a, guid)) << a;
    EXPECT_TRUE(std::regex_match(b, guid)) << b;
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(ustr::ToUtf8(serveridentity::kPublicKeyToken), token));
}

TEST(LoginGlobals, ResetEmptiesEveryValue) {
    gStParUsu = u"ADMIN";
    gStParPas = u"secreto";
    gStCodiUsua = u"ADMIN";
    gSlParams = std::make_unique<TStringList>(TStringList{u"A1"});
    gStNombProg = WideString(u"ZNmGotra");
    ResetLoginGlobals();
    EXPECT_EQ(gStParUsu, u"");
    EXPECT_EQ(gStParPas, u"");
    EXPECT_EQ(gStCodiUsua, u"");
    // The parameter list is released, not just emptied, so code that runs after a reset finds a
    // null pointer.
    EXPECT_EQ(gSlParams, nullptr);
    EXPECT_TRUE(gStNombProg.IsEmpty());
}

// A screen that takes the base form's create and company-change bindings, as screens do.
class Screen : public TfrmFormaMaestro {
public:
    explicit Screen(TComponent* owner) : TfrmFormaMaestro(owner) {}
    void FormCreate(TObject* Sender) override {
        calls.push_back("FormCreate");
        sender = Sender;
        TfrmFormaMaestro::FormCreate(Sender);
    }
    void cmbEmpresaChange(TObject* Sender) override {
        calls.push_back("cmbEmpresaChange");
        TfrmFormaMaestro::cmbEmpresaChange(Sender);
    }
    std::vector<std::string> calls;
    TObject* sender = nullptr;
};

// Creates a screen through TApplication, as a program does, and checks that its overrides run
// through the base form's event bindings. No company is named in the globals, so start-up selects
// one itself.
TEST(BaseForm, CreateEventRunsTheScreensFormCreateOnce) {
    GuiApp();
    zsrvtest::DemoServer demo(2, 1);
    ResetLoginGlobals();
    gStProtocolo = u"local";
    gStAliasCnx = demo.Uri;
    gStParUsu = u"ANA";
    gStParPas = demo.AnaPassword;
    TApplication app;
    Screen* screen = nullptr;
    app.CreateForm(screen);
    ASSERT_NE(screen, nullptr);
    // The base start-up runs the screen's company change once for the company it selects.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"FormCreate", "cmbEmpresaChange"}));
    // The event's sender is the form being created.
    EXPECT_EQ(screen->sender, static_cast<TObject*>(screen));
    ASSERT_NE(screen->MMnFrm, nullptr);
    EXPECT_EQ(screen->MMnFrm->MenuBar()->objectName(), QStringLiteral("MMnFrm"));
    EXPECT_EQ(screen->MenuBar(), screen->MMnFrm->MenuBar());
    app.DestroyComponents();
}

TEST(BaseForm, ResizeRequestsResizeTheWindow) {
    GuiApp();
    // Built directly, with no owner and no demo server, since resizing does not depend on a
    // session.
    TfrmFormaMaestro form(nullptr);
    form.SetBounds(10, 20, 866, 522);
    form.CambiarTamano(1000, 600);
    EXPECT_EQ(form.size(), QSize(1000, 600));
    // The requested size includes the menu bar, so the client area is lower by kMenuBarHeight
    // while the window measures exactly 1000 by 600.
    EXPECT_EQ(form.ClientHeight(), 600 - TForm::kMenuBarHeight);
    EXPECT_EQ(form.pos(), QPoint(10, 20));
    // Changes the height alone; the width of 1000 set before must stay.
    form.CambiarAltura(450);
    EXPECT_EQ(form.size(), QSize(1000, 450));
    EXPECT_EQ(form.ClientArea()->height(), 450 - TForm::kMenuBarHeight);
}

} // namespace
