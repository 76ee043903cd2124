// The screen over http against zorvan-appserver serve in a process of its own, stopped and started
// again on the same port in the middle of an edit: nothing typed is lost and nothing lands on
// another company's row. The session lives in the database, so the restarted server takes it.
#include "appserver/e2e/e2esupport.h"
#include "framework/csvfile.h"
#include "framework/znavegador.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/menus.h"
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using namespace zsrvtest;

namespace {

TDateTime Jan1(int year) {
    return dt::EncodeDate(year, 1, 1);
}

class OverHttp : public Screen {
protected:
    void SetUp() override {
        demo = std::make_unique<DemoServer>(3, 4);
        server = std::make_unique<zve2e::ServerProcess>(demo->Uri);
        port = server->Port();
        LoadModule(u"http", u"", ustr::FromUtf8("127.0.0.1:" + std::to_string(port)));
    }
    void TearDown() override {
        if (!server)
            StartServer(); // the module logs out when it unloads
        Screen::TearDown();
    }
    void StopServer() {
        ASSERT_EQ(server->Terminate(), 0) << server->Log();
        server.reset();
    }
    void StartServer() {
        server = std::make_unique<zve2e::ServerProcess>(
            demo->Uri, std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port)});
        ASSERT_EQ(server->Port(), port);
    }

    Variant StoredDays(int company, TDateTime conv) const {
        const DataPacket p = zsrvtest::Detail(*demo->Ana(), company);
        for (const auto& row : p.Rows)
            if (row[static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime() == conv)
                return row[static_cast<std::size_t>(FieldIndex(p, u"DIA_PERI"))];
        return Variant();
    }
    bool Said(std::u16string_view part) const {
        for (const UnicodeString& m : dialogs.shown)
            if (m.find(part) != UnicodeString::npos)
                return true;
        return false;
    }

    std::unique_ptr<zve2e::ServerProcess> server;
    std::uint16_t port = 0;
};

TEST_F(OverHttp, AServerStoppedAndStartedAgainLosesNothingAndMovesNothingToAnotherCompany) {
    const DataPacket company1 = zsrvtest::Detail(*demo->Ana(), 1);
    ShowDetail();
    ASSERT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    DetailTo(Jan1(2023)); // "D", 15 days
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("44"));

    // The server goes away with the edit typed: saving it before the master moves fails, and
    // the master stays with the edit on the screen.
    StopServer();
    dialogs.answer = mrYes;
    Click("ZNvgdrFrm", TNavigateBtn::nbNext);
    EXPECT_TRUE(Said(u"¿Desea guardar los cambios?"));
    EXPECT_TRUE(Said(u"No se pudo conectar con el servidor de aplicaciones"));
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 44);
    EXPECT_TRUE(form->HayCambiosPendientes());

    // Back again: the same question saves it where it was typed, and the master moves.
    StartServer();
    dialogs.shown.clear();
    Click("ZNvgdrFrm", TNavigateBtn::nbNext);
    EXPECT_TRUE(Said(u"¿Desea guardar los cambios?"));
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    EXPECT_EQ(StoredDays(2, Jan1(2023)).AsInteger(), 44);
    EXPECT_EQ(StoredDays(3, Jan1(2023)).AsInteger(), 15);
    EXPECT_FALSE(form->HayCambiosPendientes());

    // Away again while the master moves: the detail cannot be read for the new row, so it is
    // closed and takes no edit meant for another company.
    StopServer();
    dialogs.shown.clear();
    Click("ZNvgdrFrm", TNavigateBtn::nbPrior);
    EXPECT_TRUE(Said(u"No se pudo conectar con el servidor de aplicaciones"));
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_FALSE(Detail()->Active());
    EXPECT_FALSE(Subdetail()->Active());
    EXPECT_FALSE(W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbEdit)->isEnabled());

    // Back: the detail follows the master again and an edit goes to the row shown.
    StartServer();
    Click("ZNvgdrFrm", TNavigateBtn::nbNext);
    ASSERT_TRUE(Detail()->Active());
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    DetailTo(Jan1(2023));
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("5"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    EXPECT_EQ(StoredDays(3, Jan1(2023)).AsInteger(), 5);
    EXPECT_EQ(StoredDays(2, Jan1(2023)).AsInteger(), 44);
    EXPECT_EQ(zsrvtest::Detail(*demo->Ana(), 1).Rows, company1.Rows);
    EXPECT_FALSE(form->HayCambiosPendientes());
}

// An import's one change set of two tables travels as one request and lands as a whole.
TEST_F(OverHttp, AnImportWritesBothTablesInOneChangeSet) {
    ShowDetail();
    TempDir dir;
    const UnicodeString path = ustr::FromUtf8(dir.Path() + "/fechas.csv");
    WriteCsvFile(path, {{u"Fecha de Convención", u"Tipo Días", u"Días Período", u"Año",
                         u"Fecha Inicial", u"Fecha Final"},
                        {u"01/01/2030", u"D", u"12", u"2030", u"01/01/2030", u"31/12/2030"}});
    const std::int64_t history = demo->Count("SELECT COUNT(*) FROM GN_HISTO WHERE COD_EMPR = 2");
    dialogs.files.push_back(path);
    dynamic_cast<TMenuItem*>(form->FindComponent(u"Importar1"))->Click();
    QPointer<QDialog> preview;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("FrmImportacion") && w->isVisible())
            preview = static_cast<QDialog*>(w);
    ASSERT_NE(preview, nullptr) << (dialogs.shown.empty() ? "" : ustr::ToUtf8(dialogs.shown[0]));
    QTest::mouseClick(preview->findChild<QPushButton*>(QStringLiteral("BtnAplicar")),
                      Qt::LeftButton);
    QTRY_VERIFY(!preview);
    EXPECT_EQ(StoredDays(2, Jan1(2030)).AsInteger(), 12);
    EXPECT_EQ(zsrvtest::Subdetail(*demo->Ana(), 2, Jan1(2030)).Rows.size(), 1u);
    EXPECT_EQ(demo->Count("SELECT COUNT(*) FROM GN_HISTO WHERE COD_EMPR = 2"), history + 2);
}

} // namespace
