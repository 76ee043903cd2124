// The base form against the real server object on a demo database: start-up and login, the
// company box, saving at once, what happens to changes not yet applied, the export, the notes.
#include "appserver/store/demodata.h"
#include "framework/tests/frametest.h"
#include "framework/tests/recordingreconciledialog.h"
#include "framework/zinfoayuda.h"
#include "framework/znavegador.h"
#include "framework/znotas.h"
#include "framework/zorvandbgrid.h"
#include "framework/zscmbcodigo.h"
#include "platform/ui/image.h"
#include "platform/ui/menus.h"
#include "platform/ui/panel.h"
#include "platform/ui/scrollbox.h"
#include "platform/ui/tests/widgettest.h"
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QXmlStreamReader>
#include <map>

using namespace zsrvtest;

namespace {

// Shared fixture: a demo server, a recorder standing in for the application's dialogs, and one
// form opened against them. Tests drive the form as a user would, then check the result through a
// separate session, so a value that merely sits in the form's own dataset cannot pass for a saved
// one.
class Frame : public ::testing::Test {
protected:
    // GuiApp comes first because the forms and widgets of the tests need an application object.
    // The replaced dialog service is kept so that TearDown can put it back.
    void SetUp() override {
        GuiApp();
        demo = std::make_unique<DemoServer>(3, 2);
        previous_ = Application().SetDialogService(&dialogs);
    }
    // The form goes first, while the recorder and the demo server it may still use are alive; both
    // are members and outlive this method. The application tag and the login globals are
    // process-wide, so they are reset to keep one test's company and user from reaching the next.
    // Deleting a null form is harmless, which covers tests whose load was refused.
    void TearDown() override {
        delete form;
        form = nullptr;
        Application().SetDialogService(previous_);
        Application().SetTag(0);
        ResetLoginGlobals();
    }
    // Fills the login globals before creating the form, since the load takes user, password and
    // company from them. Any user other than ANA gets Luis's password. CreateForm writes into the
    // member, so a form that is already open has to be deleted before a second call.
    MasterScreen* Open(const UnicodeString& user = u"ANA", const UnicodeString& company = u"2") {
        LoginGlobalsFor(*demo, user, user == u"ANA" ? demo->AnaPassword : demo->LuisPassword,
                        company);
        Application().CreateForm(form);
        return form;
    }
    // Tests that send keys or move the focus need an active window. The ASSERT here ends just this
    // helper when it fails, not the calling test.
    void Show() {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    // NUM_CONF of a company as another session reads it from the server.
    Variant ServerNumConf(int company) const {
        // Asks through a session of its own, so changes still pending in the form do not show up
        // in the answer.
        DataPacket p = demo->Ana()->AS_GetRecords(
            u"DtsPNmGotra",
            u"SELECT NUM_CONF FROM NM_GOTRA WHERE COD_EMPR = " + ustr::IntToStr(company), {});
        // An empty Variant stands for a row that is not there, which is how the delete test
        // recognises that the company is gone.
        return p.Rows.empty() ? Variant() : p.Rows[0][0];
    }
    // Plays the other user. It reads the table, builds a delta holding just the row of the given
    // company with a new NUM_CONF, and applies it. Called after the form has loaded, it leaves the
    // form with outdated values for that row.
    void ServerSetsNumConf(int company, std::int16_t value) const {
        auto other = demo->Ana();
        DataPacket p = other->AS_GetRecords(u"DtsPNmGotra", kGotraText, {});
        Delta d = EmptyDelta(p);
        for (std::size_t r = 0; r < p.Rows.size(); ++r)
            if (p.Rows[r][static_cast<std::size_t>(FieldIndex(p, u"COD_EMPR"))].AsInteger() ==
                company)
                d.Rows.push_back(ModifyRow(p, r, {{u"NUM_CONF", Variant(value)}}));
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGotra", d, 0).ErrorCount, 0);
    }
    // Looked up through the form's dataset at each call, so it gives the value of whichever row is
    // current at that moment. A form must be open.
    TField* NumConf() const { return form->Master->FieldByName(u"NUM_CONF"); }

    std::unique_ptr<DemoServer> demo;
    RecordingDialogs dialogs;
    // Owned by the fixture and deleted in TearDown. A test that deletes it earlier must set it
    // back to null.
    MasterScreen* form = nullptr;

private:
    IDialogService* previous_ = nullptr;
};

// ---- start-up

struct StartCase {
    const char* name;
    const char16_t* user;
    const char16_t* company;
    // The companies expected in the box, in this order.
    std::vector<UnicodeString> codes;
    // The company expected to be current after the load, which differs from the requested one when
    // none is requested.
    int chosen;
    const char16_t* type;
};

class FrameStart : public Frame, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FrameStart, LogsInFillsTheCompaniesAndOpensTheMasterOnTheChosenCompany) {
    const StartCase& c = GetParam();
    Open(c.user, c.company);
    ASSERT_NE(form, nullptr);
    // The exact list matters: filling the box during the load must run the change handler once,
    // after FormCreate, and not once for each company added.
    EXPECT_EQ(form->calls, (std::vector<std::string>{"FormCreate", "cmbEmpresaChange"}));
    EXPECT_EQ(gStCodiUsua, ustr::UpperAZ(c.user));
    EXPECT_EQ(gStTipoUsuario, c.type);
    EXPECT_EQ(gStPassUsua, gStParPas);
    EXPECT_EQ(gStCodiEmpr, ustr::IntToStr(c.chosen));
    // The current company is held in several places: the global code, the application tag, the box
    // and the master's row. They must agree after the load.
    EXPECT_EQ(Application().Tag(), c.chosen);
    EXPECT_EQ(form->cmbEmpresa->Codes().Items(), c.codes);
    EXPECT_EQ(form->cmbEmpresa->Code(), ustr::IntToStr(c.chosen));
    // The demo name is trimmed on the right before comparing, so trailing blanks in it do not
    // count.
    EXPECT_EQ(form->cmbEmpresa->Text(), ustr::TrimRight(zsrv::DemoCompanyName(c.chosen)));
    ASSERT_TRUE(form->Master->Active());
    EXPECT_EQ(form->Master->FieldByName(u"COD_EMPR")->AsInteger(), c.chosen);
    EXPECT_EQ(form->NotasZorvan->CodigoUsuario().ToString(), gStCodiUsua);
    EXPECT_EQ(form->NotasZorvan->DataSet(), form->Master);
    EXPECT_FALSE(form->ImgZorvan->Picture().isNull());
}

// With an empty company the first of the list is taken, so ANA lands on 1. LUIS sees a list of
// one, although the server holds three companies.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameStart,
    ::testing::Values(StartCase{"HostsCompany", u"ANA", u"2", {u"1", u"2", u"3"}, 2, u"A"},
                      StartCase{"NoCompanyGivesTheFirst", u"ANA", u"", {u"1", u"2", u"3"}, 1, u"A"},
                      StartCase{"OnlyTheUsersCompanies", u"LUIS", u"1", {u"1"}, 1, u"U"}),
    [](const auto& info) { return std::string(info.param.name); });

// A company the host names is the one opened, or none: never another company in its place.
struct RefusedStartCase {
    const char* name;
    const char16_t* user;
    const char16_t* company;
    const char16_t* message;
};

class FrameRefusedStart : public Frame, public ::testing::WithParamInterface<RefusedStartCase> {};

TEST_P(FrameRefusedStart, EndsTheLoadSayingWhichCompanyCannotBeOpened) {
    const RefusedStartCase& c = GetParam();
    // Caught by hand rather than with EXPECT_THROW because the text of the message is checked too.
    // If the load succeeds, the failure names the company it opened.
    try {
        Open(c.user, c.company);
        ADD_FAILURE() << "loaded company " << Application().Tag();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.message);
    }
    // A refused load must leave the pointer null, so nobody can go on with a half-loaded form.
    EXPECT_EQ(form, nullptr);
}

// Company 2 exists but is not open to LUIS, and he gets the same wording as ANA does for 9, which
// is not in her list. 40000 is a number, yet it is refused like "abc", as no company code, rather
// than as an unknown company.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRefusedStart,
    ::testing::Values(
        RefusedStartCase{"UnknownCompany", u"ANA", u"9",
                         u"La empresa 9 no existe o el usuario ANA no puede abrirla."},
        RefusedStartCase{"AnotherUsersCompany", u"LUIS", u"2",
                         u"La empresa 2 no existe o el usuario LUIS no puede abrirla."},
        RefusedStartCase{"NotANumber", u"ANA", u"abc", u"\"abc\" no es un código de empresa."},
        RefusedStartCase{"OutOfRange", u"ANA", u"40000", u"\"40000\" no es un código de empresa."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Frame, ARefusedLoginEndsTheLoadWithAClearMessage) {
    // The first case has a wrong password. The second has the right one but no protocol, so its
    // failure comes from the connection settings and not from the credentials.
    struct Case {
        UnicodeString protocol, password, fragment;
    } cases[] = {
        {u"local", u"no-es-la-clave", u"Usuario o contraseña incorrectos."},
        {u"", demo->AnaPassword, u"Falta el protocolo"},
    };
    for (const Case& c : cases) {
        LoginGlobalsFor(*demo, u"ANA", c.password);
        // Set after the login globals are filled, so that the protocol of the case is the one the
        // load sees.
        gStProtocolo = c.protocol;
        try {
            Application().CreateForm(form);
            ADD_FAILURE() << "loaded";
        } catch (const EServerError& e) {
            // Searching backwards from position 0 can match at 0 alone, so this checks that the
            // message starts with the text.
            EXPECT_EQ(e.Message().rfind(u"No se pudo iniciar la sesión en el servidor de "
                                        u"aplicaciones: ",
                                        0),
                      0u)
                << e.what();
            EXPECT_NE(e.Message().find(c.fragment), UnicodeString::npos) << e.what();
            // The password used must not appear in the message, whether it was right or wrong.
            EXPECT_EQ(e.Message().find(c.password), UnicodeString::npos);
        }
        EXPECT_EQ(form, nullptr);
    }
}

TEST_F(Frame, TheFrameFillsTheWindowAndFollowsItsSize) {
    Open();
    form->CambiarTamano(866, 522);
    EXPECT_EQ(form->PnlMenu->geometry(), QRect(0, 0, 866, 65));
    // The menu takes the top 65 pixels and 20 stay free at the bottom: 522 - 65 - 20 = 437. Panel2
    // then loses one pixel on each side: 866 - 2 = 864 and 437 - 2 = 435.
    EXPECT_EQ(form->PnlFrmPrncpal->geometry(), QRect(0, 65, 866, 437));
    EXPECT_EQ(form->Panel2->geometry(), QRect(1, 1, 864, 435));
    EXPECT_EQ(form->cmbEmpresa->Left(), 9);
    EXPECT_EQ(form->ImgZorvan->Height(), 61);
    // QRect's right() and bottom() give the last pixel inside, so a width of 866 ends at 865. That
    // is also why the grid panel's bottom needs + 1 to meet the top of the scroll box, and why 434
    // matches a height of 435.
    EXPECT_EQ(form->PnlZorvan->geometry().right(), 865);
    EXPECT_EQ(form->GridPanel1->geometry().bottom() + 1, form->ScBFrm->geometry().top());
    EXPECT_EQ(form->ScBFrm->geometry().bottom(), 434);
    Show();
    form->CambiarTamano(1000, 600);
    // Lets the resize and layout events of the visible window be handled before its parts are
    // measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->PnlFrmPrncpal->geometry(), QRect(0, 65, 1000, 600 - 20 - 65));
    EXPECT_EQ(form->ScBFrm->width(), 1000 - 2);
}

TEST_F(Frame, ChoosingACompanyMakesItCurrentAndMovesTheMasterToItsRow) {
    Open();
    Show();
    form->cmbEmpresa->setFocus();
    // Down moves the box from company 2 to 3, the next in ANA's list, and runs the change handler
    // as a real choice would.
    QTest::keyClick(form->cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(form->calls.back(), "cmbEmpresaChange");
    EXPECT_EQ(Application().Tag(), 3);
    EXPECT_EQ(gStCodiEmpr, u"3");
    EXPECT_EQ(form->Master->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    // With nothing edited, changing company must not raise the question about saving.
    EXPECT_TRUE(dialogs.shown.empty());
}

// ---- saving

TEST_F(Frame, PostAndDeleteThroughTheNavigatorReachTheServerAtOnce) {
    Open();
    form->Master->Edit();
    NumConf()->SetAsInteger(77);
    ASSERT_TRUE(form->ZNvgdrFrm->BtnClick(TNavigateBtn::nbPost));
    // No changes left in the dataset means the post was also applied; the next line confirms it
    // from another session.
    EXPECT_EQ(form->Master->ChangeCount(), 0);
    EXPECT_EQ(ServerNumConf(2).AsInteger(), 77);

    // The master is still on company 2, so that is the row deleted.
    ASSERT_TRUE(form->ZNvgdrFrm->BtnClick(TNavigateBtn::nbDelete));
    EXPECT_EQ(form->Master->ChangeCount(), 0);
    EXPECT_TRUE(ServerNumConf(2).IsEmpty()) << "row still on the server";
    EXPECT_FALSE(form->HayCambiosPendientes());
}

TEST_F(Frame, AnEditPostedByMovingInTheGridReachesTheServer) {
    // Starts on company 1 so that Down has a following row to move to.
    Open(u"ANA", u"1");
    Show();
    form->Master->Edit();
    NumConf()->SetAsInteger(41);
    form->DBGFrm->setFocus();
    // There is no explicit post: leaving the row is what posts the edit, and the post is what
    // sends it to the server.
    QTest::keyClick(form->DBGFrm, Qt::Key_Down);
    EXPECT_EQ(form->Master->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_EQ(ServerNumConf(1).AsInteger(), 41);
}

// How a refused post is left: through the navigator or by moving away, with or without a
// reconcile handler of the dataset's own.
struct RefusedCase {
    const char* name;
    // True leaves the row with the Down key in the grid, false presses the navigator's post
    // button.
    bool byMove;
    // True gives the master its own OnReconcileError, so the reason is expected in the reconcile
    // dialog instead of in the message.
    bool handler;
};

class FrameRefused : public Frame, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FrameRefused, LeavesTheRowInEditWithTheUsersValuesAndShowsTheReason) {
    const RefusedCase& c = GetParam();
    // Created before the edit so that it is in place to record what the handler asks. It stays
    // empty in the cases without a handler.
    RecordingReconcileDialog reconcile;
    Open(u"ANA", u"1");
    Show();
    if (c.handler)
        form->Master->OnReconcileError = [this](TClientDataSet* d, EReconcileError* e,
                                                TUpdateKind k, TReconcileAction& a) {
            form->Master->RumboReconcileError(d, e, k, a);
        };
    // Must come after Open: the form has already read the old row, so its later post of 99
    // conflicts with the 5 now on the server.
    ServerSetsNumConf(1, 5); // someone else got there first
    form->Master->Edit();
    NumConf()->SetAsInteger(99);
    if (c.byMove) {
        form->DBGFrm->setFocus();
        QTest::keyClick(form->DBGFrm, Qt::Key_Down);
    } else {
        // The click reports failure, so a caller can tell that the post did not go through.
        EXPECT_FALSE(form->ZNvgdrFrm->BtnClick(TNavigateBtn::nbPost));
    }
    // A refused post must lose nothing: the row is still in edit, the master is still on company
    // 1, the user's 99 is still in the field and the server keeps the other session's 5.
    EXPECT_EQ(form->Master->State(), TDataSetState::dsEdit);
    EXPECT_EQ(form->Master->FieldByName(u"COD_EMPR")->AsInteger(), 1) << "moved away";
    EXPECT_EQ(NumConf()->AsInteger(), 99);
    EXPECT_EQ(ServerNumConf(1).AsInteger(), 5);
    const UnicodeString reason = u"El registro fue modificado o eliminado por otro usuario.";
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_NE(dialogs.shown.back().find(u"Los cambios no se guardaron en el servidor"),
              UnicodeString::npos);
    // The reason is given in one place or the other. With a handler it arrives as a single
    // reconcile request; without one it is part of the message shown.
    if (c.handler) {
        ASSERT_EQ(reconcile.Requests.size(), 1u);
        EXPECT_EQ(reconcile.Requests[0].Message, reason);
    } else {
        EXPECT_TRUE(reconcile.Requests.empty());
        EXPECT_NE(dialogs.shown.back().find(reason), UnicodeString::npos);
    }
    EXPECT_TRUE(form->HayCambiosPendientes());
}

// The handler is combined with the navigator alone; the move through the grid runs without one.
INSTANTIATE_TEST_SUITE_P(Cases, FrameRefused,
                         ::testing::Values(RefusedCase{"NavigatorPost", false, false},
                                           RefusedCase{"NavigatorPostReconciled", false, true},
                                           RefusedCase{"GridMove", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- closing and changing company with changes not yet applied

struct PendingCase {
    const char* name;
    TModalResult answer;
    // Whether the form is expected to be hidden afterwards. The same flag tells whether pending
    // changes are gone.
    bool closes;
    // A negative value here or in shownValue means the value NUM_CONF had before the edit, which
    // is read when the test runs.
    int serverValue; // NUM_CONF of company 2 on the server afterwards
    int shownValue;  // and on the screen
};

class FramePending : public Frame, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(FramePending, ClosingAsksWhetherToSaveAndDoesWhatTheUserSays) {
    const PendingCase& c = GetParam();
    Open();
    Show();
    // Read before the edit, since it is what the negative expectations are compared with.
    const int original = NumConf()->AsInteger();
    form->Master->Edit();
    NumConf()->SetAsInteger(55);
    // The recorder replies with this to the question, so it has to be set before Close asks.
    dialogs.answer = c.answer;
    form->Close();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], u"¿Desea guardar los cambios?");
    EXPECT_EQ(form->isVisible(), !c.closes);
    EXPECT_EQ(ServerNumConf(2).AsInteger(), c.serverValue < 0 ? original : c.serverValue);
    // Closing hides the form without destroying it, so its dataset can still be read here.
    EXPECT_EQ(NumConf()->AsInteger(), c.shownValue < 0 ? original : c.shownValue);
    EXPECT_EQ(form->HayCambiosPendientes(), !c.closes);
}

// After Yes, 55 is both on the server and on the screen. After No, both have the original value,
// so the edit was undone and not just left unsaved. After Cancel, the server has the original and
// the open form still shows 55.
INSTANTIATE_TEST_SUITE_P(Cases, FramePending,
                         ::testing::Values(PendingCase{"Yes", mrYes, true, 55, 55},
                                           PendingCase{"No", mrNo, true, -1, -1},
                                           PendingCase{"Cancel", mrCancel, false, -1, 55}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Frame, NothingPendingClosesWithoutAsking) {
    Open();
    Show();
    // The dataset is in edit state but no value differs, so the state by itself must not count as
    // a pending change.
    form->Master->Edit(); // entered, nothing typed
    form->Close();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Frame, CancellingTheQuestionKeepsTheCompanyAndTheChanges) {
    Open();
    Show();
    form->Master->Edit();
    NumConf()->SetAsInteger(66);
    dialogs.answer = mrCancel;
    form->cmbEmpresa->setFocus();
    QTest::keyClick(form->cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"¿Desea guardar los cambios?"});
    // The key had already moved the box towards company 3. After Cancel it must go back to 2, or
    // the box would name a company other than the one on screen.
    EXPECT_EQ(form->cmbEmpresa->Code(), u"2");
    EXPECT_EQ(Application().Tag(), 2);
    EXPECT_EQ(form->Master->State(), TDataSetState::dsEdit);
    EXPECT_EQ(NumConf()->AsInteger(), 66);

    // The same key is pressed again with another answer. The box is back on 2, so Down leads to 3
    // once more, and this time the 66 is saved to company 2 before the move.
    dialogs.answer = mrYes;
    QTest::keyClick(form->cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(Application().Tag(), 3);
    EXPECT_EQ(ServerNumConf(2).AsInteger(), 66);
}

// ---- export

TEST_F(Frame, ExportWritesTheMasterGridsColumnsAndRows) {
    Open();
    TempDir dir;
    const UnicodeString path = ustr::FromUtf8(dir.Path() + "/maestro.csv");
    // The path the recorder gives back when the export asks for a file name, so it is queued
    // before the click.
    dialogs.files.push_back(path);
    form->Exportar->Click();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(dialogs.asked[0].Save);
    // Named after the screen (its caption when it has no title of its own) and the company.
    EXPECT_EQ(dialogs.asked[0].Start, form->NombreArchivo() + u".csv");
    EXPECT_NE(form->NombreArchivo().find(form->cmbEmpresa->Text()), UnicodeString::npos);
    EXPECT_EQ(dialogs.asked[0].Filters, u"Archivos CSV (*.csv);;Hojas de cálculo XLSX (*.xlsx)");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], u"Se exportaron 3 registros a " + path + u".");
    QFile f(ToQString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file must start with the UTF-8 byte order mark. Its three bytes are skipped before the
    // text is split into lines.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    // Each line ends in CR LF, the last one too, so the split yields an empty fifth piece. An
    // ASSERT, because the checks below index into the list.
    ASSERT_EQ(lines.size(), 5); // titles, three rows, the end of the last line
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ACT_USUA;ACT_HORA;ACT_ESTA;COD_EMPR;")))
        << lines[0].toStdString();
    // COD_EMPR is the fourth column, index 3, and the rows come in company order, so line r must
    // hold r.
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(lines[r].split(QLatin1Char(';')).at(3), QString::number(r));
    // Calls the export directly, with no dialog, on a folder that does not exist: the failure must
    // reach the caller as an exception.
    EXPECT_THROW(form->ExportarGrilla(ustr::FromUtf8(dir.Path() + "/no/existe/x.csv")), Exception);
}

// The cells of the first sheet of an XLSX file: reference, type ("s" shared text, "" number),
// style and value, texts resolved.
struct XlsxCell {
    QString type, style, value;
};
// An XLSX file is a ZIP of XML parts, so this reads two of them with the external unzip program,
// which must be on the path. If it cannot run, the parts come back empty and so does the map,
// which the test checks before using it.
std::map<QString, XlsxCell> XlsxCells(const QString& file) {
    auto part = [&](const char* name) {
        QProcess unzip;
        // The -p option writes the named part to standard output, so nothing is unpacked to disk.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QLatin1String(name)});
        unzip.waitForFinished(60000);
        return unzip.readAllStandardOutput();
    };
    QStringList shared;
    // Cells refer to shared texts by position. Each t element adds one entry, so the positions
    // agree as long as every shared text consists of a single t.
    QXmlStreamReader strings(part("xl/sharedStrings.xml"));
    while (!strings.atEnd())
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t")
            shared << strings.readElementText();
    std::map<QString, XlsxCell> cells;
    QXmlStreamReader sheet(part("xl/worksheets/sheet1.xml"));
    // The value element sits inside its cell element, so the reference of the last cell opened is
    // remembered to know where the value belongs.
    QString ref;
    while (!sheet.atEnd()) {
        if (sheet.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (sheet.name() == u"c") {
            ref = sheet.attributes().value(QStringLiteral("r")).toString();
            cells[ref] = {sheet.attributes().value(QStringLiteral("t")).toString(),
                          sheet.attributes().value(QStringLiteral("s")).toString(), QString()};
        } else if (sheet.name() == u"v") {
            XlsxCell& c = cells[ref];
            c.value = sheet.readElementText();
            // For a shared text the value read is an index: 0 stands for the first text in the
            // list. An index outside the list gives an empty text.
            if (c.type == u"s")
                c.value = shared.value(c.value.toInt());
        }
    }
    return cells;
}

TEST_F(Frame, ExportToXlsxWritesNumbersAsNumbersAndDatesAsDates) {
    Open();
    TempDir dir;
    const UnicodeString path = ustr::FromUtf8(dir.Path() + "/maestro.xlsx");
    dialogs.files.push_back(path);
    form->Exportar->Click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], u"Se exportaron 3 registros a " + path + u".");
    const auto cells = XlsxCells(ToQString(path));
    ASSERT_FALSE(cells.empty());
    // Titles as texts, then, in the columns ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, ...
    EXPECT_EQ(cells.at(QStringLiteral("A1")).type, QStringLiteral("s"));
    EXPECT_EQ(cells.at(QStringLiteral("B1")).value, QStringLiteral("ACT_HORA"));
    EXPECT_EQ(cells.at(QStringLiteral("D1")).value, QStringLiteral("COD_EMPR"));
    TDataSet* master = form->dtsFrm->DataSet();
    for (int r = 1; r <= 3; ++r) {
        // Kept in a variable for the whole loop body: the expected values below are read through
        // the dataset while record r is the one in view.
        TRecordView view = master->ViewRecord(r);
        // Row 1 holds the titles, so record 1 is in row 2 and its company code in D2.
        const QString row = QString::number(r + 1);
        const XlsxCell& user = cells.at(QStringLiteral("A") + row);
        EXPECT_EQ(user.type, QStringLiteral("s")); // a text
        EXPECT_EQ(user.value, ToQString(master->FieldByName(u"ACT_USUA")->AsString()));
        const XlsxCell& code = cells.at(QStringLiteral("D") + row);
        EXPECT_EQ(code.type, QString()); // a number
        EXPECT_EQ(code.value, QString::number(r));
        const XlsxCell& when = cells.at(QStringLiteral("B") + row);
        EXPECT_EQ(when.type, QString()); // a date is a number of days, with a date format
        EXPECT_FALSE(when.style.isEmpty());
        // The tolerance is in days: 1e-6 of a day is about 0.09 seconds, enough to absorb rounding
        // when the number is written as text.
        EXPECT_NEAR(when.value.toDouble(), master->FieldByName(u"ACT_HORA")->AsDateTime().Val,
                    1e-6);
    }
    EXPECT_THROW(form->ExportarGrilla(ustr::FromUtf8(dir.Path() + "/no/existe/x.xlsx")), Exception);
}

// ---- notes

TEST_F(Frame, NotesAreKeptPerRecordAndUserOnTheServer) {
    Open();
    TZNotas* notas = form->NotasZorvan;
    // The key of the record in view, here the code of company 2. Notes are filed under it.
    EXPECT_EQ(notas->LlaveRegistro(), u"2");
    EXPECT_TRUE(notas->LeerNotas().empty());

    // Typed into the dialog and saved.
    WhenModal([](QWidget* w) {
        EXPECT_EQ(w->objectName(), QStringLiteral("ZNotasDialog"));
        auto* text = w->findChild<QPlainTextEdit*>(QStringLiteral("txtNota"));
        ASSERT_NE(text, nullptr);
        text->setPlainText(QStringLiteral("Revisar; la clase 3"));
        // Pressing the button from inside the handler is what ends the modal dialog, so that Click
        // can return.
        w->findChild<QPushButton*>(QStringLiteral("btnGuardar"))->click();
    });
    // Click opens the modal dialog and waits for it, so the handler above has to be registered
    // beforehand.
    notas->Click();
    EXPECT_TRUE(dialogs.shown.empty());

    DataPacket p = demo->Luis()->AS_GetRecords(u"DtsPGnNotas", u"", {});
    EXPECT_TRUE(p.Rows.empty()) << "another company's note is not LUIS's to see";
    p = demo->Ana()->AS_GetRecords(u"DtsPGnNotas", u"", {});
    ASSERT_EQ(p.Rows.size(), 1u);
    // Reads a column of the first row by name. It captures p by reference, so it sees the packet
    // fetched for ANA just before.
    auto col = [&](const char16_t* n) {
        return p.Rows[0][static_cast<std::size_t>(FieldIndex(p, n))];
    };
    EXPECT_EQ(col(u"COD_EMPR").AsInteger(), 2);
    // A note is identified by company, form name, record key and user; the checks here cover those
    // four and the text.
    EXPECT_EQ(col(u"NOM_FORM").AsString(), u"FrmPrueba");
    EXPECT_EQ(col(u"LLA_REGI").AsString(), u"2");
    EXPECT_EQ(ustr::TrimRight(col(u"COD_USUA").AsString()), u"ANA");
    EXPECT_EQ(col(u"TEX_NOTA").AsString(), u"Revisar; la clase 3");

    // Another record has none; the same record shows it again, and an empty note deletes it.
    form->Master->First();
    EXPECT_TRUE(notas->LeerNotas().empty());
    form->Master->Next();
    ASSERT_EQ(notas->LeerNotas().size(), 1u);
    EXPECT_EQ(notas->LeerNotas()[0].Texto, u"Revisar; la clase 3");
    // A text of blanks alone counts as empty, so saving it removes the row from the server instead
    // of storing the blanks.
    notas->GuardarNota(u"  ");
    EXPECT_TRUE(notas->LeerNotas().empty());
    EXPECT_TRUE(demo->Ana()->AS_GetRecords(u"DtsPGnNotas", u"", {}).Rows.empty());
}

TEST_F(Frame, AnotherUsersNoteIsShownButNotTakenAsOnesOwn) {
    Open(u"LUIS", u"1");
    form->NotasZorvan->GuardarNota(u"De Luis");
    // Ends LUIS's form before ANA logs in, since Open would overwrite the pointer. Both open
    // company 1, so they look at the same record.
    delete form;
    form = nullptr;
    Open(u"ANA", u"1");
    std::vector<TZNota> notes = form->NotasZorvan->LeerNotas();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Usuario, u"LUIS");
    WhenModal([](QWidget* w) {
        auto* others = w->findChild<QPlainTextEdit*>(QStringLiteral("txtOtrasNotas"));
        auto* own = w->findChild<QPlainTextEdit*>(QStringLiteral("txtNota"));
        EXPECT_TRUE(others->isReadOnly());
        EXPECT_TRUE(others->toPlainText().contains(QStringLiteral("De Luis")));
        // ANA's own box must start empty. Were LUIS's text placed there, saving would store it as
        // a note of hers.
        EXPECT_TRUE(own->toPlainText().isEmpty());
        w->findChild<QPushButton*>(QStringLiteral("btnCancelar"))->click();
    });
    form->NotasZorvan->Click();
    // Cancelling adds nothing: LUIS's note is still the one note on the record.
    EXPECT_EQ(form->NotasZorvan->LeerNotas().size(), 1u);
}

} // namespace
