// A desktop that dies with changes posted and not yet taken by the server loses none of them: they
// wait in the user's journal and the next start offers them. Through the screen's widgets on the
// real server object; the desktop is "killed" by freeing its window without the close questions,
// and the database is read after.
#include "framework/rdcomconnection.h"
#include "framework/tests/recordingreconciledialog.h"
#include "framework/znavegador.h"
#include "module/screen/tests/screentest.h"
#include "platform/data/tests/forwardingserver.h"
#include "platform/ui/dbedit.h"
#include "wire/jsoncodec.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QToolButton>
#include <algorithm>
#include <boost/json.hpp>
#include <sys/stat.h>

using namespace zsrvtest;

namespace {

TDateTime Jan1(int year) {
    return dt::EncodeDate(year, 1, 1);
}

// The session of a desktop whose applies never reach the server (it reads as usual): what it
// posts stays pending, as when the desktop dies before the server answers.
class AppliesLost : public ForwardingServer {
public:
    using ForwardingServer::ForwardingServer;
    ApplyResult AS_ApplyUpdates(const UnicodeString&, const Delta&, std::int32_t) override {
        throw EServerError(u"No se pudo conectar con el servidor de aplicaciones.");
    }
};

const TDateTime kWritten = dt::EncodeDateTime(2027, 1, 4, 9, 5, 0, 0);
const char16_t kQuestion[] = u"Hay cambios sin guardar del 04/01/2027 09:05: ¿recuperarlos?";

class JournalBase : public Screen {
protected:
    void Start(StoreKind kind) {
        demo = std::make_unique<zsrvtest::DemoServer>(kind, 3, 4);
        Load();
    }
    // The desktop started (again); what was said before is forgotten.
    void Load() {
        dialogs.shown.clear();
        LoadModule(u"local", demo->Uri, u"");
        if (form)
            form->Diario()->Reloj = [] { return kWritten; };
    }
    void LoseApplies() {
        form->DCOMCnction->Attach(std::make_shared<AppliesLost>(form->DCOMCnction->AppServer()));
    }
    QString Path() const { return ToQString(form->Diario()->Archivo(2)); }
    void TypeConfiguration(const QString& text) {
        W<TPageControl>("PctNmGotra")->SetActivePageIndex(0);
        auto* conf = W<TDBEdit>("DBEdit3");
        conf->setFocus();
        conf->selectAll();
        QTest::keyClicks(conf, text);
    }
    // The clerk's day on company 2 while nothing reaches the server: a new convention date, 2023's
    // year ranges (one deleted, one added) and days, and the configuration number. (A row
    // waiting for the server is posted again before a child row is inserted under it, so the
    // children come first.)
    void PostEverywhere() {
        W<TPageControl>("PctNmGotra")->SetActivePageIndex(1);
        QApplication::processEvents();
        Click("ZNavegador1", TNavigateBtn::nbInsert);
        auto* grid = W<TDBGrid>("DBGDetalle");
        grid->setFocus();
        grid->SetSelectedField(Detail()->FieldByName(u"FEC_CONV"));
        picker.answer = kNewDate;
        QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
        Click("ZNavegador1", TNavigateBtn::nbPost);
        DetailTo(Jan1(2023));
        W<TDBGrid>("DBGSubDetalle")->setFocus();
        Subdetail()->First();
        const TModalResult before = dialogs.answer;
        dialogs.answer = mrYes; // the delete's confirmation
        Click("ZNavegador2", TNavigateBtn::nbDelete);
        dialogs.answer = before;
        Click("ZNavegador2", TNavigateBtn::nbInsert);
        Click("ZNavegador2", TNavigateBtn::nbPost);
        TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("44"));
        Click("ZNavegador1", TNavigateBtn::nbPost);
        TypeConfiguration(QStringLiteral("7"));
        Click("ZNvgdrFrm", TNavigateBtn::nbPost);
    }
    // The year ranges of company 2's date, as "year from" texts, sorted.
    std::vector<std::string> ServerRanges(TDateTime conv) const {
        const DataPacket p = zsrvtest::Subdetail(*demo->Ana(), 2, conv);
        std::vector<std::string> out;
        for (const auto& row : p.Rows)
            out.push_back(
                ustr::ToUtf8(row[static_cast<std::size_t>(FieldIndex(p, u"ANO_PARA"))].AsString()) +
                " " +
                dt::ToIso(row[static_cast<std::size_t>(FieldIndex(p, u"FEC_INIC"))].AsDateTime())
                    .substr(0, 10));
        std::sort(out.begin(), out.end());
        return out;
    }
    bool ServerHasDate(TDateTime conv) const {
        const DataPacket p = Detail2();
        return std::any_of(p.Rows.begin(), p.Rows.end(), [&](const PacketRow& row) {
            return row[static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime() == conv;
        });
    }
    // What the database holds of everything PostEverywhere touches.
    struct Stored {
        int conf;
        bool newDate;
        Variant days;
        std::vector<std::string> ranges;
    };
    Stored Database() const {
        return {ServerMaster(2, u"NUM_CONF").AsInteger(), ServerHasDate(kNewDate),
                ServerDays(Jan1(2023)), ServerRanges(Jan1(2023))};
    }
    bool Said(std::u16string_view part) const {
        return std::any_of(dialogs.shown.begin(), dialogs.shown.end(),
                           [&](const UnicodeString& m) { return m.find(part) != m.npos; });
    }
    static std::string Today() { return dt::ToIso(dt::Date()).substr(0, 10); }

    const TDateTime kNewDate = dt::EncodeDate(2030, 3, 1);
};

class Journal : public JournalBase, public ::testing::WithParamInterface<StoreKind> {
protected:
    void SetUp() override {} // each test starts on its store
};

TEST_P(Journal, ChangesPostedWhenTheDesktopDiedAreOfferedPostedAgainAndSavedWithTheCheck) {
    ZV_REQUIRE_STORE(GetParam());
    Start(GetParam());
    ShowDetail();
    LoseApplies();
    const Stored before = Database();
    PostEverywhere();
    ASSERT_TRUE(form->HayCambiosPendientes());
    const QString path = Path();
    ASSERT_TRUE(QFile::exists(path));
    KillDesktop();

    // Owner only, the folder too.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(ToQString(TDiarioCambios::Carpeta())).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The moment, the company and the three change logs: no password, no token, nothing else.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    EXPECT_EQ(text.find(ustr::ToUtf8(demo->AnaPassword)), std::string::npos);
    const boost::json::object doc = zrpc::ParseJson(text).as_object();
    std::vector<std::string> keys;
    for (const auto& kv : doc)
        keys.emplace_back(kv.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"clave", "conjuntos", "empresa", "hora", "pantalla",
                                              "tipo", "version"}));
    std::vector<std::string> sets;
    for (const auto& c : doc.at("conjuntos").as_array())
        sets.emplace_back(c.at("nombre").as_string());
    EXPECT_EQ(sets, (std::vector<std::string>{"QryNmGotra", "QryNmGodtr", "QryNmGostr"}));
    // The database has none of it.
    EXPECT_EQ(Database().conf, before.conf);
    EXPECT_FALSE(Database().newDate);

    dialogs.answer = mrYes;
    Load();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.front(), kQuestion);
    EXPECT_EQ(dialogs.shown.size(), 1u) << ustr::ToUtf8(dialogs.shown.back());
    ShowDetail();
    // Pending on the screen, as posted: ✓ enabled, and the configuration number in its box.
    EXPECT_TRUE(form->HayCambiosPendientes());
    EXPECT_TRUE(W<TZNavegador>("ZNvgdrFrm")->Button(TNavigateBtn::nbPost)->isEnabled());
    EXPECT_EQ(Master()->FieldByName(u"NUM_CONF")->AsInteger(), 7);
    EXPECT_EQ(Database().conf, before.conf);

    Click("ZNvgdrFrm", TNavigateBtn::nbPost);
    EXPECT_EQ(dialogs.shown.size(), 1u) << ustr::ToUtf8(dialogs.shown.back());
    EXPECT_FALSE(form->HayCambiosPendientes());
    const Stored after = Database();
    EXPECT_EQ(after.conf, 7);
    EXPECT_TRUE(after.newDate);
    EXPECT_EQ(after.days.AsInteger(), 44);
    EXPECT_EQ(after.ranges, (std::vector<std::string>{"2023 2023-07-01", "2027 " + Today()}));
    EXPECT_FALSE(QFile::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Stores, Journal, ::testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

class JournalOnSqlite : public JournalBase {
protected:
    void SetUp() override { Start(StoreKind::Sqlite); }
};

TEST_F(JournalOnSqlite, NoDiscardsTheJournalAndSaysSo) {
    ShowDetail();
    LoseApplies();
    const Stored before = Database();
    PostEverywhere();
    const QString path = Path();
    KillDesktop();
    dialogs.answer = mrNo;
    Load();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0], kQuestion);
    EXPECT_EQ(dialogs.shown[1], u"Se descartaron los cambios sin guardar del 04/01/2027 09:05.");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(form->HayAlgoPendiente());
    const Stored after = Database();
    EXPECT_EQ(after.conf, before.conf);
    EXPECT_FALSE(after.newDate);
    EXPECT_EQ(after.ranges, before.ranges);
    // Asked once: the next start has nothing to offer.
    KillDesktop();
    Load();
    EXPECT_TRUE(dialogs.shown.empty());
}

// A change that is done already when the desktop starts again (the row it deleted is gone)
// leaves nothing pending and no journal to offer again.
TEST_F(JournalOnSqlite, ChangesDoneMeanwhileLeaveNoJournalBehind) {
    ShowDetail();
    LoseApplies();
    DetailTo(Jan1(2023));
    W<TDBGrid>("DBGSubDetalle")->setFocus();
    Subdetail()->First();
    const TDateTime start = Subdetail()->FieldByName(u"FEC_INIC")->AsDateTime();
    dialogs.answer = mrYes;
    Click("ZNavegador2", TNavigateBtn::nbDelete);
    ASSERT_TRUE(form->HayCambiosPendientes());
    const QString path = Path();
    KillDesktop();
    {
        auto other = demo->Ana();
        const DataPacket p = zsrvtest::Subdetail(*other, 2, Jan1(2023));
        Delta d = EmptyDelta(p);
        for (std::size_t r = 0; r < p.Rows.size(); ++r)
            if (p.Rows[r][static_cast<std::size_t>(FieldIndex(p, u"FEC_INIC"))].AsDateTime() ==
                start)
                d.Rows.push_back(DeleteRow(p, r));
        ASSERT_EQ(d.Rows.size(), 1u);
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGostr", d, 0).ErrorCount, 0);
    }
    Load();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], kQuestion);
    EXPECT_FALSE(form->HayAlgoPendiente());
    EXPECT_FALSE(QFile::exists(path));
    KillDesktop();
    Load();
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
}

// A journal that cannot be read is kept aside as it was, and said; nothing is asked.
struct Unreadable {
    const char* name;
    std::string text; // with "@CLAVE@" for this user's and server's key
    const char16_t* why;
};

void PrintTo(const Unreadable& c, std::ostream* os) {
    *os << c.name;
}

class JournalUnreadable : public JournalOnSqlite,
                          public ::testing::WithParamInterface<Unreadable> {};

TEST_P(JournalUnreadable, IsKeptAsideAndSaid) {
    const Unreadable& c = GetParam();
    const QString path = Path();
    const std::string key =
        QFileInfo(path).fileName().section(QLatin1Char('-'), 1, 1).toStdString();
    std::string text = c.text;
    if (auto at = text.find("@CLAVE@"); at != std::string::npos)
        text.replace(at, 7, key);
    KillDesktop();
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    Load();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const UnicodeString& said = dialogs.shown[0];
    EXPECT_NE(said.find(u"no se pueden leer"), said.npos) << ustr::ToUtf8(said);
    EXPECT_NE(said.find(c.why), said.npos) << ustr::ToUtf8(said);
    EXPECT_FALSE(QFile::exists(path));
    const QStringList aside = QFileInfo(path).dir().entryList(
        {QFileInfo(path).fileName() + QStringLiteral(".ilegible-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_NE(said.find(FromQString(aside[0])), said.npos) << ustr::ToUtf8(said);
    QFile kept(QFileInfo(path).dir().filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll().toStdString(), text);
    EXPECT_FALSE(form->HayAlgoPendiente());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalUnreadable,
    ::testing::Values(
        Unreadable{"Cut", "{\"tipo\":\"cambios sin guardar\",\"version\":1,\"cla", u"no es"},
        Unreadable{"OtherVersion",
                   "{\"tipo\":\"cambios sin guardar\",\"version\":9,\"clave\":\"@CLAVE@\","
                   "\"empresa\":2,\"hora\":\"2027-01-04T09:05:00\",\"conjuntos\":[]}",
                   u"otra versión"},
        Unreadable{"BadChange",
                   "{\"tipo\":\"cambios sin guardar\",\"version\":1,\"clave\":\"@CLAVE@\","
                   "\"empresa\":2,\"hora\":\"2027-01-04T09:05:00\",\"conjuntos\":[{\"nombre\":"
                   "\"QryNmGodtr\",\"cambios\":{\"fields\":7}}]}",
                   u"Los cambios sin guardar de la empresa 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another desktop saved the row meanwhile: the recovered edit meets the reconcile dialog, and
// the clerk's answer holds as for any edit.
TEST_F(JournalOnSqlite, ARowChangedMeanwhileMeetsTheReconcileDialog) {
    ShowDetail();
    LoseApplies();
    DetailTo(Jan1(2023));
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("44"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    KillDesktop();
    ASSERT_NO_FATAL_FAILURE(OtherDesktopSetsDays(Jan1(2023), 16));
    RecordingReconcileDialog reconcile;
    reconcile.Answers.push_back(RecordingReconcileDialog::Choose(TReconcileAction::raSkip));
    dialogs.answer = mrYes;
    Load();
    ShowDetail();
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 44);
    Click("ZNvgdrFrm", TNavigateBtn::nbPost);
    ASSERT_EQ(reconcile.Requests.size(), 1u);
    EXPECT_EQ(ServerDays(Jan1(2023)).AsInteger(), 16);
    // Kept: the next ✓ stores it over the other desktop's value.
    EXPECT_TRUE(form->HayCambiosPendientes());
    Click("ZNvgdrFrm", TNavigateBtn::nbPost);
    EXPECT_EQ(reconcile.Requests.size(), 1u);
    EXPECT_EQ(ServerDays(Jan1(2023)).AsInteger(), 44);
    EXPECT_FALSE(form->HayCambiosPendientes());
}

} // namespace
