/*
 * Checks the host at three depths: the option parser alone, RunModule inside the test process, and
 * the built executable started as a child process. Parser tests look at the parsed fields or at
 * the text of the exception. In-process runs share a fixture with a demo database, a login and a
 * recorder that stands in for message dialogs. Child runs drop the display variables, send the
 * password through standard input, and are judged by exit code, output and the file or rows left
 * behind. The database has to exist before a run starts and outlive it, because the run logs in to
 * it.
 */
#include "appserver/store/demodata.h"
#include "appserver/tests/testdb.h"
#include "host/firstrun.h"
#include "host/hostoptions.h"
#include "host/launcher.h"
#include "host/logindialog.h"
#include "host/tests/hosthome.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/core/tests/recordingdialogs.h"
#include "platform/ui/qtstring.h"
#include "platform/ui/tests/guiapp.h"
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Takes the arguments without the program's name, as main passes them. Mistakes come back as an
// Exception, which lets the refusal tests catch them in-process.
HostOptions Parse(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return ParseHostOptions(list);
}

// Mixes "--name value" with "--name=value" in one call, since both spellings must fill the same
// fields.
TEST(HostCommandLine, LoginValuesAndModes) {
    HostOptions o = Parse({"--protocol", "http", "--alias=ZORVAN", "--server", "127.0.0.1:8443",
                           "--user", "ADMIN", "--company", "1", "--params", "A1 \"AND X = 1\""});
    EXPECT_EQ(o.Login.Protocol, u"http");
    EXPECT_EQ(o.Login.Alias, u"ZORVAN");
    EXPECT_EQ(o.Login.Server, u"127.0.0.1:8443");
    EXPECT_EQ(o.Login.User, u"ADMIN");
    EXPECT_EQ(o.Login.Company, u"1");
    // The value is a single argument with spaces and quotes inside, and it must arrive unchanged.
    EXPECT_EQ(o.Login.Params, u"A1 \"AND X = 1\"");
    EXPECT_EQ(o.Login.Password, u"");
    EXPECT_TRUE(o.LoginFromCommandLine);

    HostOptions none = Parse({});
    EXPECT_FALSE(none.LoginFromCommandLine); // the login dialog asks
    EXPECT_EQ(none.Login.Protocol, u"local");

    HostOptions shot = Parse({"--screenshot", "/tmp/x.png"});
    EXPECT_TRUE(shot.LoginFromCommandLine); // no dialog without a display
    EXPECT_EQ(shot.Screenshot, QStringLiteral("/tmp/x.png"));
    EXPECT_TRUE(Parse({"--help"}).Help);
    EXPECT_TRUE(Parse({"-h"}).Help);

    // Given twice, the last one counts; "--name=" gives the empty value.
    HostOptions twice = Parse({"--user=ANA", "--company", "1", "--user", "LUIS", "--alias="});
    EXPECT_EQ(twice.Login.User, u"LUIS");
    EXPECT_EQ(twice.Login.Alias, u"");
    EXPECT_TRUE(twice.LoginFromCommandLine);

    // The moment of a listing reaches the module in its parameter string.
    HostOptions asOf =
        Parse({"--params", "A1", "--listing", "x.pdf", "--as-of", "2026-03-31T18:00"});
    // The moment is appended to the typed parameters after one space: "A1" becomes "A1
    // VIGENTES_AL=2026-03-31T18:00".
    EXPECT_EQ(asOf.Login.Params, u"A1 VIGENTES_AL=2026-03-31T18:00");

    // So does a copy, and it needs no dialog.
    HostOptions copy = Parse({"--company", "2", "--copy-from", "1", "--dry-run"});
    EXPECT_EQ(copy.CopyFrom, 1);
    EXPECT_TRUE(copy.DryRun);
    // Without --params there is nothing to append to, so the string starts directly with
    // COPIAR_DE, and --dry-run adds SIMULAR.
    EXPECT_EQ(copy.Login.Params, u"COPIAR_DE=1 SIMULAR");
    EXPECT_TRUE(copy.LoginFromCommandLine);
}

// The cases also fix which complaint wins: a trailing --password is refused as a password, not as
// an option lacking its value. Shortened names such as --use are not completed, and a flag such as
// --help takes no value.
TEST(HostCommandLine, RefusesPasswordsUnknownOptionsAndMissingValues) {
    struct Case {
        std::initializer_list<const char*> args;
        // A part of the expected message, searched for rather than compared whole, so the rest of
        // the wording may change.
        const char16_t* says;
    } cases[] = {
        {{"--password", "secreto"}, u"contraseña"},
        {{"--password=secreto"}, u"contraseña"},
        {{"--user"}, u"Falta el valor de la opción --user"},
        {{"--user", "ANA", "--password"}, u"contraseña"},
        {{"--company", "1", "--params"}, u"Falta el valor de la opción --params"},
        {{"--bogus", "x"}, u"Opción desconocida: --bogus"},
        {{"--bogus=x"}, u"Opción desconocida: --bogus=x"},
        {{"--use", "ANA"}, u"Opción desconocida: --use"},
        {{"--help=1"}, u"Opción desconocida: --help=1"},
        {{"-x"}, u"Opción desconocida: -x"},
        {{"--user", "ANA", "ADMIN"}, u"Opción desconocida: ADMIN"},
        {{"--as-of", "2026-03-31T18:00"}, u"--as-of va con --listing"},
        {{"--listing", "x.pdf", "--as-of", "31/03/2026"}, u"--as-of espera una fecha y hora"},
        {{"--copy-from", "1"}, u"--copy-from va con --company"},
        {{"--company", "2", "--copy-from", "uno"}, u"--copy-from espera el código de una empresa"},
        {{"--company", "2", "--dry-run"}, u"--dry-run va con --copy-from"},
        {{"--company", "2", "--copy-from", "1", "--listing", "x.pdf"},
         u"--copy-from no va con --screenshot ni con --listing"},
    };
    // Arguments that parse without an exception are recorded as a failure, and the loop goes on to
    // the next case.
    for (const auto& c : cases) {
        try {
            Parse(c.args);
            ADD_FAILURE() << "accepted " << *c.args.begin();
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.says), UnicodeString::npos) << e.what();
            EXPECT_EQ(e.Message().find(u"secreto"), UnicodeString::npos); // never echoed
        }
    }
}

// Pages count from 0, so -1 is the value for "no page asked for". Typing -1 is still refused, like
// a word or an empty value, and the order of --page and --screenshot does not matter.
TEST(HostOptionsPage, PageIsTheNumberOfAPageFromZero) {
    EXPECT_EQ(Parse({"--screenshot", "x.png"}).ScreenshotPage, -1);
    EXPECT_EQ(Parse({"--screenshot", "x.png", "--page", "1"}).ScreenshotPage, 1);
    EXPECT_EQ(Parse({"--page=0", "--screenshot", "x.png"}).ScreenshotPage, 0);
    for (const char* bad : {"x", "-1", ""})
        EXPECT_THROW(Parse({"--screenshot", "x.png", "--page", bad}), Exception) << bad;
}

// Members are built afresh for each test, before SetUp runs, so the address and password of the
// demo server are ready to copy into the login.
class HostRun : public ::testing::Test {
protected:
    // The module's main form logs in at start-up: a demo database to log in to.
    void SetUp() override {
        // The application object has to exist before the module creates its first widget.
        GuiApp();
        login.Alias = demo.Uri;
        login.User = u"ANA";
        login.Password = demo.AnaPassword;
    }
    // Declared first and therefore destroyed last, after the recorder and the login.
    zsrvtest::DemoServer demo{2, 1};
    RecordingDialogs dialogs;
    HostLogin login;
};

// A library that cannot be loaded ends in return value 1 and exactly one message. Position 0 means
// the message must begin with that text; what follows it is left open.
TEST_F(HostRun, MissingModuleIsReportedNotFatal) {
    EXPECT_EQ(RunModule(QStringLiteral("/nonexistent/libCNmGotra.so"), login, QString(), dialogs),
              1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].find(u"No se pudo cargar el módulo"), 0u);
}

TEST_F(HostRun, LoadErrorIsShownToTheUserAndTheModuleIsStillUnloaded) {
    // held open here too, so its counter outlives the host's dlclose
    void* keep = dlopen(ZV_FAILING_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(keep, nullptr) << dlerror();
    // The counter lives inside the module, so it is looked up through the handle held here.
    // Loading the same library again only raises its reference count, which is why both sides see
    // one counter.
    auto unloads = reinterpret_cast<int (*)()>(dlsym(keep, "FakeModuleUnloads"));
    ASSERT_NE(unloads, nullptr);
    EXPECT_EQ(RunModule(QStringLiteral(ZV_FAILING_MODULE), login, QString(), dialogs), 1);
    EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"Servidor no disponible"});
    // Exactly one: a failed load must still run the module's unload step, and must not run it
    // twice.
    EXPECT_EQ(unloads(), 1);
    dlclose(keep);
}

TEST_F(HostRun, ClosingTheWindowUnloadsTheModule) {
    // Set up before RunModule, which does not return until the window is closed. The timer fires
    // from the event loop running inside that call.
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FrmNmGotra") && w->isVisible())
                w->close();
    });
    EXPECT_EQ(RunModule(QStringLiteral(ZV_CNMGOTRA), login, QString(), dialogs), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    // Nothing may stay registered with the application once the module is gone, since code and
    // objects from an unloaded library can no longer be used.
    EXPECT_EQ(Application().ComponentCount(), 0);
}

// A file name in place of the empty string makes the run end by itself, so no timer has to close
// the window.
TEST_F(HostRun, ScreenshotWritesTheWindowAndUnloads) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("frm.png"));
    EXPECT_EQ(RunModule(QStringLiteral(ZV_CNMGOTRA), login, file, dialogs), 0);
    QImage image(file);
    // This also covers a missing or unreadable file, because QImage then has size 0 by 0.
    EXPECT_EQ(image.size(), QSize(866, 522));
    EXPECT_EQ(Application().ComponentCount(), 0);
}

// The real executable, headless, with the password on standard input.
TEST(HostProgram, ScreenshotModeRunsWithoutADisplay) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zorvan.png"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These are the three variables main looks at. If one were left, main would take it for a
    // display and not switch to offscreen drawing.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    zsrvtest::DemoServer demo(2, 1);
    p.start(QStringLiteral(ZV_HOST),
            {QStringLiteral("--alias"), ToQString(demo.Uri), QStringLiteral("--user"),
             QStringLiteral("ANA"), QStringLiteral("--company"), QStringLiteral("1"),
             QStringLiteral("--screenshot"), file});
    ASSERT_TRUE(p.waitForStarted());
    // The newline ends the password, and closing the channel afterwards gives the program an end
    // of input instead of leaving it waiting for more.
    p.write((ustr::ToUtf8(demo.AnaPassword) + "\n").c_str());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QImage(file).size(), QSize(866, 522));

    // The second process keeps the normal environment, as the options are parsed before a display
    // matters. A password on the command line exits with 2, and its value must not appear in the
    // error text.
    QProcess bad;
    bad.start(QStringLiteral(ZV_HOST), {QStringLiteral("--password"), QStringLiteral("clave")});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_EQ(bad.exitCode(), 2);
    const QString err = QString::fromUtf8(bad.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("contraseña"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("clave"))) << err.toStdString();
}

// The listing from a script: login values on the command line, the password on standard input, the
// embedded database found where the first run made it.
struct HeadlessRun {
    // Stays at -1 when the process did not start or did not finish in time. The texts are then
    // empty too, so a test that expects a message fails even if it accepts any nonzero code.
    int exitCode = -1;
    QString err, out;
};

// Starts the host without display variables, feeds it the whole input at once and waits for its
// end. A run that does not start or takes over two minutes gives the default result.
HeadlessRun RunHeadless(const QStringList& args, const QByteArray& input) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZV_HOST), args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return {};
    // The values follow the order of the fields: exit code, error output, standard output.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError()),
            QString::fromUtf8(p.readAllStandardOutput())};
}

// Needs the pdftotext program; the final "-" sends the text to standard output. If it cannot run,
// the result is empty, so a check that some text is absent means something only beside one that
// finds text.
QString PdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// No alias or protocol is given, so the run relies on the local default. The user is created as
// "Ana" and logs in as "ANA", which must be the same account.
TEST(HostProgram, ListingWritesThePdfOfTheChosenCompany) {
    HostHome home;
    const std::string password = zsrvtest::RandomPassword();
    CreateFirstDatabase(home.DatabaseFile(), u"Ana", ustr::FromUtf8(password),
                        FirstRunHash::Minimal);
    const QString file = home.Path() + QStringLiteral("/listado.pdf");
    const QStringList args = {QStringLiteral("--user"),    QStringLiteral("ANA"),
                              QStringLiteral("--company"), QStringLiteral("2"),
                              QStringLiteral("--listing"), file};

    // The same arguments run twice, first with one letter too many in the password. Only the
    // password differs, so it alone explains the refusal, and the missing file shows that the
    // later PDF comes from the second run.
    HeadlessRun refused = RunHeadless(args, QByteArray::fromStdString(password + "x\n"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Usuario o contraseña incorrectos")))
        << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));

    HeadlessRun ok = RunHeadless(args, QByteArray::fromStdString(password + "\n"));
    ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains(ToQString(zsrv::DemoCompanyName(2)))) << text.toStdString();
    // The other company's name must be absent, which shows that the listing is limited to the
    // chosen one.
    EXPECT_FALSE(text.contains(ToQString(zsrv::DemoCompanyName(1)))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Parámetros prima de antigüedad")));
    // Company 2's parameter row only, not every company's under its name.
    EXPECT_TRUE(text.contains(QStringLiteral("Número de Registros de Detalle: 1")))
        << text.toStdString();
}

TEST(HostProgram, ListingAsOfAMomentSaysItAndOneBeforeTheHistoryIsRefused) {
    HostHome home;
    const std::string password = zsrvtest::RandomPassword();
    CreateFirstDatabase(home.DatabaseFile(), u"Ana", ustr::FromUtf8(password),
                        FirstRunHash::Minimal);
    const QString file = home.Path() + QStringLiteral("/vigentes.pdf");
    // Both runs use the same account, company and file; only the moment changes.
    auto run = [&](const char* moment) {
        return RunHeadless({QStringLiteral("--user"), QStringLiteral("ANA"),
                            QStringLiteral("--company"), QStringLiteral("2"),
                            QStringLiteral("--listing"), file, QStringLiteral("--as-of"),
                            QString::fromUtf8(moment)},
                           QByteArray::fromStdString(password + "\n"));
    };
    // The database was created a few lines above, so 2001 lies before its first recorded change.
    HeadlessRun before = run("2001-01-01T00:00");
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_TRUE(before.err.contains(QStringLiteral("El historial de cambios comienza el")))
        << before.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));

    // A moment far ahead covers every change made so far, whatever the clock says. It is typed as
    // 2099-12-31T23:59 and printed as 31/12/2099 23:59.
    HeadlessRun ok = run("2099-12-31T23:59");
    ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Vigentes al 31/12/2099 23:59")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(ToQString(zsrv::DemoCompanyName(2)))) << text.toStdString();
}

// A company that cannot be listed is said, with a failing exit and no file; a name without an
// extension is written with ".pdf" and the file written is named.
struct ListingCompanyCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* user;
    const char* company;
    const char* said; // in the error output; null: the listing is written
};

class HostListingCompany : public ::testing::TestWithParam<ListingCompanyCase> {};

TEST_P(HostListingCompany, IsListedOrRefusedWithoutAFile) {
    const ListingCompanyCase& c = GetParam();
    zsrvtest::DemoServer demo(2, 1);
    QTemporaryDir dir;
    // Asked for without an extension, so the file to expect is "listado.pdf" and never plain
    // "listado".
    const QString asked = dir.filePath(QStringLiteral("listado"));
    const QString pdf = asked + QStringLiteral(".pdf");
    const std::string password =
        ustr::ToUtf8(std::string_view(c.user) == "ANA" ? demo.AnaPassword : demo.LuisPassword);
    HeadlessRun run =
        RunHeadless({QStringLiteral("--alias"), ToQString(demo.Uri), QStringLiteral("--user"),
                     QString::fromUtf8(c.user), QStringLiteral("--company"),
                     QString::fromUtf8(c.company), QStringLiteral("--listing"), asked},
                    QByteArray::fromStdString(password + "\n"));
    // Both names are checked on a refusal, because the file could have been left under either of
    // them.
    if (c.said) {
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(asked));
        EXPECT_FALSE(QFileInfo::exists(pdf));
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(asked));
    // Trimmed to drop the line break, then compared whole: the path named must be the one with the
    // extension added.
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("Listado escrito en ") + pdf);
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(ToQString(zsrv::DemoCompanyName(std::atoi(c.company)))))
        << text.toStdString();
}

// A company that does not exist and one closed to the user get the same sentence, so the answer
// does not tell which it was. Company 2 opens for ANA and is refused to LUIS.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostListingCompany,
    ::testing::Values(
        ListingCompanyCase{"UnknownCompany", "ANA", "99",
                           "La empresa 99 no existe o el usuario ANA no puede abrirla."},
        ListingCompanyCase{"NotANumber", "ANA", "abc", "\"abc\" no es un código de empresa."},
        ListingCompanyCase{"ForbiddenCompany", "LUIS", "2",
                           "La empresa 2 no existe o el usuario LUIS no puede abrirla."},
        ListingCompanyCase{"NameWithoutExtension", "ANA", "2", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy from a script: --copy-from N --company M, with --dry-run only the preview; the exit
// code says how it ended, and the database says what was written.
struct CopyCase {
    const char* name;
    const char* user;
    const char* from;
    bool dryRun;
    bool badRow; // company 1 holds a convention date the record rules refuse
    // 0 for a finished copy or preview, 3 when a row is refused and nothing is copied, 1 when the
    // run itself fails.
    int exitCode;
    const char* out; // in the standard output (or the error output when the exit is 1)
    bool written;
};

class HostCopy : public ::testing::TestWithParam<CopyCase> {};

// Adds one row to company 1, runs the copy as a separate process and compares the database before
// and after it.
TEST_P(HostCopy, PrintsWhatItDidAndWritesOnlyWhenItMay) {
    const CopyCase& c = GetParam();
    zsrvtest::DemoServer demo(3, 1);
    auto ana = demo.Ana();
    DataPacket detail = zsrvtest::Detail(*ana, 1);
    Delta d = zsrvtest::EmptyDelta(detail);
    // The row gives the copy something to carry over. The good one has type D with 10 days; the
    // bad one has type F with the same 10 days, which the copy must refuse.
    d.Rows.push_back(
        zsrvtest::InsertRow(detail, {{u"ACT_USUA", Variant(UnicodeString(u"ANA"))},
                                     {u"ACT_ESTA", Variant(UnicodeString(u"A"))},
                                     {u"COD_EMPR", Variant(static_cast<std::int16_t>(1))},
                                     {u"FEC_CONV", Variant(dt::EncodeDate(2030, 1, 1))},
                                     {u"TIP_DIAS", Variant(UnicodeString(c.badRow ? u"F" : u"D"))},
                                     {u"DIA_PERI", Variant(static_cast<std::int16_t>(10))}}));
    // Even the bad row has to be stored here without errors. Otherwise the copy would never meet
    // it, and its refusal could not be tested.
    ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    auto history = [&] { return demo.Count("SELECT COUNT(*) FROM GN_HISTO"); };
    // Read after the row above is stored and before the run, so that a rise can only come from the
    // copy.
    const std::int64_t before = history();
    QStringList args = {QStringLiteral("--alias"),     ToQString(demo.Uri),
                        QStringLiteral("--user"),      QString::fromUtf8(c.user),
                        QStringLiteral("--company"),   QStringLiteral("1"),
                        QStringLiteral("--copy-from"), QString::fromUtf8(c.from)};
    // Index 5 is the value after --company. ANA copies from 1 into 2, while LUIS copies from 2
    // into 1, so that his refusal concerns the source and not the target.
    args[5] = std::string_view(c.user) == "LUIS" ? QStringLiteral("1") : QStringLiteral("2");
    if (c.dryRun)
        args << QStringLiteral("--dry-run");
    const std::string password =
        ustr::ToUtf8(std::string_view(c.user) == "ANA" ? demo.AnaPassword : demo.LuisPassword);
    const HeadlessRun run = RunHeadless(args, QByteArray::fromStdString(password + "\n"));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString() << run.out.toStdString();
    // Only exit code 1 reports on the error output; a row refused with code 3 is explained on
    // standard output.
    const QString said = c.exitCode == 1 ? run.err : run.out;
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.out))) << said.toStdString();
    // A preview or a refusal must leave the history as it was, not just the copied table.
    EXPECT_EQ(history() > before, c.written);
    // The added row is dated 2030-01-01, so company 2 has one row from that day on after a real
    // copy and none otherwise.
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM NM_GODTR WHERE COD_EMPR = 2 AND FEC_CONV >= "
                         "'2030-01-01'"),
              c.written ? 1 : 0);
}

// The same source and target give three endings for ANA: a tab-separated preview, a copy, and a
// refusal naming the row's date and the rule it breaks.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostCopy,
    ::testing::Values(
        CopyCase{"DryRun", "ANA", "1", true, false, 0,
                 "Se añade\tFecha de convención\t01/01/2030\tTipo días: Días del Período; Días "
                 "del período: 10\n",
                 false},
        CopyCase{"Copies", "ANA", "1", false, false, 0, "Copiado.", true},
        CopyCase{"RefusedRow", "ANA", "1", false, true, 3,
                 "No se copió nada. Fecha de convención 01/01/2030: Tipo días debe ser nulo.",
                 false},
        CopyCase{"ForbiddenSource", "LUIS", "2", false, false, 1,
                 "La empresa 2 no es de las que usted puede abrir.", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
