// The first run, the login dialog and its settings, against the real server on a database in a
// home of the test's own.
#include "appserver/rpc/tests/loopbackserver.h"
#include "appserver/serverobject.h"
#include "appserver/store/demodata.h"
#include "appserver/tests/testdb.h"
#include "host/firstrun.h"
#include "host/hostsettings.h"
#include "host/launcher.h"
#include "host/logindialog.h"
#include "host/tests/hosthome.h"
#include "platform/core/application.h"
#include "platform/core/tests/recordingdialogs.h"
#include "platform/ui/qtstring.h"
#include "platform/ui/tests/guiapp.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. A
// missing child is therefore recorded under its name and the caller receives null.
template <class W> W* Find(QWidget* parent, const char* name) {
    W* w = parent->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Acts on the modal dialog named `name` once it is up (any other modal window is left alone, so
// a dialog that should not be there shows up as the act never run).
void WhenDialog(const char* name, std::function<void(QWidget*)> act, int timeoutMs = 60000) {
    // The timer has no parent and outlives this call: it keeps copies of act and the wanted name,
    // and disposes of itself once the dialog comes up or the count runs out.
    auto* timer = new QTimer;
    // Counts ticks of 10 ms, so the default 60000 gives 6000 tries. It sits behind a shared
    // pointer because a captured int would be const inside the lambda.
    auto left = std::make_shared<int>(timeoutMs / 10);
    const QString wanted = QLatin1String(name);
    QObject::connect(timer, &QTimer::timeout, [timer, act, left, wanted] {
        QWidget* w = QApplication::activeModalWidget();
        const bool found = w && w->isVisible() && w->objectName() == wanted;
        // The count drops only on a miss. The miss that brings it to 0 falls through to the
        // failure branch below.
        if (!found && --*left > 0)
            return;
        // Stopped before act runs, so act runs once however long it spends in an event loop.
        // deleteLater is needed because the timer is still emitting the signal that runs this
        // lambda.
        timer->stop();
        timer->deleteLater();
        if (found) {
            act(w);
        } else {
            ADD_FAILURE() << "no " << wanted.toStdString() << " came up";
            if (w)
                w->close(); // a wrong dialog must not hang the test
        }
    });
    timer->start(10);
}

// A loopback port where nothing listens (bound once by the system's choice, then let go).
quint16 ClosedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Stays 0 when bind or getsockname fails, which the caller takes as "no port found".
    quint16 port = 0;
    // sin_port is still 0 from the braces above, which asks the system for a free port.
    // getsockname then writes the chosen one back into a, in network byte order. listen is never
    // called, so a connection to it is refused.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

void Show(QWidget& w) {
    w.show();
    // Focus checks and typed keys depend on an active window, hence the explicit activation and
    // the wait. A failed ASSERT here returns from Show only; the calling test goes on.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Selecting everything first makes the typed text replace what was there, so the same helper
// serves to enter a wrong password and later to correct it.
void TypePassword(QWidget& d, const QString& text) {
    auto* clave = d.findChild<QLineEdit*>(QStringLiteral("edtClave"));
    clave->setFocus();
    clave->selectAll();
    QTest::keyClicks(clave, text);
}

void Advanced(QWidget& d) {
    auto* toggle = d.findChild<QPushButton*>(QStringLiteral("btnAvanzado"));
    // The button is a toggle: clicking it when already checked would hide the advanced part again,
    // so a repeated call does nothing.
    if (!toggle->isChecked())
        QTest::mouseClick(toggle, Qt::LeftButton);
}

void Retype(QLineEdit* e, const QString& text) {
    e->setFocus();
    // Ctrl+A selects the old text through the keyboard, and the first key typed afterwards
    // replaces it.
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(e, text);
}

// Gives each test a new home with a database already in it, and a login that points there. gtest
// builds one fixture object per test, so settings stored by one are not seen by the next.
class HostLogin_ : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        password = ustr::FromUtf8(zsrvtest::RandomPassword());
        CreateFirstDatabase(home.DatabaseFile(), u"Ana", password, FirstRunHash::Minimal);
        // Only the alias and the user are filled in. A test adds company, protocol or server
        // before it builds the dialog, which reads them in its constructor.
        initial.Alias = DatabaseUri(FromQString(home.DatabaseFile()));
        initial.User = u"ANA";
    }
    QString Password() const { return ToQString(password); }

    HostHome home;
    UnicodeString password;
    HostLogin initial;
};

TEST_F(HostLogin_, CompanyListIsFilledOnceThePasswordIsAccepted) {
    initial.Company = u"2";
    TLoginDialog dialog(initial);
    Show(dialog);
    auto* user = Find<QLineEdit>(&dialog, "edtUsuario");
    auto* clave = Find<QLineEdit>(&dialog, "edtClave");
    auto* company = Find<QComboBox>(&dialog, "cmbEmpresa");
    EXPECT_EQ(user->text(), QStringLiteral("ANA"));
    EXPECT_EQ(clave->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(clave->hasFocus()); // the user is known: the password is next
    ASSERT_EQ(company->count(), 1); // only the remembered code until the server answers
    EXPECT_EQ(company->currentText(), QStringLiteral("2"));

    QTest::keyClicks(clave, Password());
    // Leaving the password field is what sends the question to the server: the list held one entry
    // before this key and holds them all after it.
    QTest::keyClick(clave, Qt::Key_Tab);
    // ASSERT, since the loop below indexes the entries. The dialog's own message is added to the
    // failure to tell why the list was not filled.
    ASSERT_EQ(company->count(), kFirstRunCompanies)
        << Find<QLabel>(&dialog, "lblMensaje")->text().toStdString();
    // Rows count from 0 and company codes from 1, so row 0 must read "1 - " followed by the name
    // of company 1.
    for (int i = 0; i < kFirstRunCompanies; ++i)
        EXPECT_EQ(company->itemText(i), QStringLiteral("%1 - %2").arg(i + 1).arg(
                                            ToQString(zsrv::DemoCompanyName(i + 1))));
    EXPECT_EQ(company->currentIndex(), 1); // the remembered company stays chosen
    EXPECT_TRUE(company->hasFocus());
    // From row 1 (company 2) down to row 2, which is company 3: the code expected from Values
    // below.
    QTest::keyClick(company, Qt::Key_Down);
    QTest::keyClick(company, Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const HostLogin v = dialog.Values();
    EXPECT_EQ(v.User, u"ANA");
    EXPECT_EQ(v.Password, password);
    EXPECT_EQ(v.Company, u"3");
    EXPECT_EQ(v.Protocol, u"local");
    EXPECT_EQ(v.Alias, initial.Alias);
}

TEST_F(HostLogin_, ListsOnlyTheCompaniesTheUserMayOpen) {
    zsrvtest::DemoServer demo(3, 1); // LUIS may open company 1 only
    // Points the login at the demo server's database instead of the one made in SetUp.
    initial.Alias = demo.Uri;
    initial.User = u"luis";
    initial.Company = u"3"; // remembered from someone else's login
    TLoginDialog dialog(initial);
    Show(dialog);
    auto* clave = Find<QLineEdit>(&dialog, "edtClave");
    QTest::keyClicks(clave, ToQString(demo.LuisPassword));
    // Return in the password field fetches the list and would also accept, but the remembered
    // company 3 is not among the entries, so the dialog stays open and says so.
    QTest::keyClick(clave, Qt::Key_Return);
    // Not logged in with a company the user never saw listed.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(Find<QLabel>(&dialog, "lblMensaje")->text().contains(QStringLiteral("empresa 3")));
    auto* company = Find<QComboBox>(&dialog, "cmbEmpresa");
    ASSERT_EQ(company->count(), 1);
    // The count alone proves little, as a remembered code is also a single entry. The text shows
    // that the "3" was replaced by what the server listed.
    EXPECT_EQ(company->itemText(0), QStringLiteral("1 - ") + ToQString(zsrv::DemoCompanyName(1)));
    QTest::keyClick(company, Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values().Company, u"1");
}

// The same over the network: zorvan-appserver's endpoint on loopback, the address in the advanced
// part.
TEST_F(HostLogin_, DatabaseButtonAsksForTheFileAndACancelKeepsTheOneTyped) {
    RecordingDialogs asked;
    // The service belongs to the whole application while asked is local to this test, so the
    // previous one is kept to be put back on the last line.
    IDialogService* previous = Application().SetDialogService(&asked);
    TLoginDialog dialog(initial);
    Show(dialog);
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnAvanzado"), Qt::LeftButton);
    auto* file = Find<QLineEdit>(&dialog, "edtBaseDatos");
    const QString typed = file->text();
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnBuscarBase"), Qt::LeftButton); // cancelled
    EXPECT_EQ(file->text(), typed);
    // Until now files was empty, which the recorder answers as a cancel. With a path queued, the
    // next request returns it.
    asked.files.push_back(u"/srv/zorvan/otra.db");
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnBuscarBase"), Qt::LeftButton);
    EXPECT_EQ(file->text(), QStringLiteral("/srv/zorvan/otra.db"));
    // The cancelled request is recorded too, so the one that returned a path is at index 1.
    ASSERT_EQ(asked.asked.size(), 2u);
    EXPECT_FALSE(asked.asked[1].Save);
    EXPECT_EQ(asked.asked[1].Caption, u"Base de datos");
    // The search starts from the path in the field, which the cancel had left as it was.
    EXPECT_EQ(asked.asked[1].Start, FromQString(typed));
    Application().SetDialogService(previous);
}

TEST_F(HostLogin_, CompaniesComeFromANetworkServerAtTheAddressGiven) {
    // Opens the same database file the fixture made, so the user and password are the same as in
    // the local tests. Declared before endpoint, which is built on it, and so destroyed after it.
    auto backend = OpenServerObject(initial.Alias);
    zrpc::RpcServerOptions o;
    o.Threads = 1;
    zrpc::test::LoopbackServer endpoint(*backend, o);

    initial.Protocol = u"http";
    initial.Server = ustr::FromUtf8(endpoint.Address());
    initial.Company = u"6";
    TLoginDialog dialog(initial);
    Show(dialog);
    // The protocol's code is kept as the item's data; the visible text may be worded differently.
    EXPECT_EQ(Find<QComboBox>(&dialog, "cmbProtocolo")->currentData().toString(),
              QStringLiteral("http"));
    auto* clave = Find<QLineEdit>(&dialog, "edtClave");
    QTest::keyClicks(clave, Password() + QStringLiteral("x"));
    QTest::keyClick(clave, Qt::Key_Return);
    EXPECT_EQ(Find<QLabel>(&dialog, "lblMensaje")->text(),
              QString::fromUtf16(zsrv::kLoginRefused)); // the server's own word
    Retype(clave, Password());
    // One Return is enough here: company 6 is in the list that comes back, so the dialog fetches
    // the list and accepts in one go.
    QTest::keyClick(clave, Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted)
        << Find<QLabel>(&dialog, "lblMensaje")->text().toStdString();
    EXPECT_EQ(Find<QComboBox>(&dialog, "cmbEmpresa")->count(), kFirstRunCompanies);
    const HostLogin v = dialog.Values();
    EXPECT_EQ(v.Protocol, u"http");
    EXPECT_EQ(v.Server, initial.Server);
    EXPECT_EQ(v.Company, u"6");
    // Stopped while backend, which it serves, is still alive.
    endpoint.Stop();
}

// A login that fails is said in the dialog, which stays open with what was typed; fixing the one
// value and trying again logs in.
struct FailedLogin {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // characters gtest allows there.
    const char* name;
    // A UTF-8 fragment of the expected message; the test looks for it inside the text, not for
    // equality.
    const char* says;
    // Whether the advanced group is visible after the failure. In the cases below it is true just
    // where spoil opened that part itself.
    bool advancedShown;
    // Must also type a password, since the test body types none before pressing the accept button.
    std::function<void(QWidget& dialog, const QString& password, quint16 closedPort)> spoil;
    // Runs on the dialog left open by the failure and changes only the value that was wrong;
    // everything else must still be in place for the second try.
    std::function<void(QWidget& dialog, const QString& password)> fix;
};

class HostLoginFailure : public HostLogin_, public ::testing::WithParamInterface<FailedLogin> {};

TEST_P(HostLoginFailure, IsSaidPlainlyAndTheDialogStaysOpenForAnotherTry) {
    const quint16 closedPort = ClosedLoopbackPort();
    ASSERT_NE(closedPort, 0);
    // A company this user is offered, so that once the fault is mended a single Return can accept.
    initial.Company = u"1";
    TLoginDialog dialog(initial);
    Show(dialog);
    GetParam().spoil(dialog, Password(), closedPort);
    auto* clave = Find<QLineEdit>(&dialog, "edtClave");
    // Read after spoil, so the later comparisons are with what was typed for this case and not
    // with the initial values.
    const QString typed = clave->text();
    const QString server = Find<QLineEdit>(&dialog, "edtServidor")->text();
    const QString database = Find<QLineEdit>(&dialog, "edtBaseDatos")->text();
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnAceptar"), Qt::LeftButton);

    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    auto* message = Find<QLabel>(&dialog, "lblMensaje");
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains(QString::fromUtf8(GetParam().says)))
        << message->text().toStdString();
    EXPECT_EQ(Find<QGroupBox>(&dialog, "grpAvanzado")->isVisible(), GetParam().advancedShown);
    EXPECT_EQ(Find<QLineEdit>(&dialog, "edtUsuario")->text(), QStringLiteral("ANA"));
    EXPECT_EQ(clave->text(), typed);
    EXPECT_EQ(Find<QLineEdit>(&dialog, "edtServidor")->text(), server);
    EXPECT_EQ(Find<QLineEdit>(&dialog, "edtBaseDatos")->text(), database);

    GetParam().fix(dialog, Password());
    // Sent to the dialog itself and not to a field, so it works whichever widget fix left with the
    // focus.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << message->text().toStdString();
    EXPECT_EQ(dialog.Values().Password, password);
}

// The last argument names each test after its case, for example
// Cases/HostLoginFailure.IsSaidPlainlyAndTheDialogStaysOpenForAnotherTry/WrongPassword.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostLoginFailure,
    ::testing::Values(
        FailedLogin{"WrongPassword", "Usuario o contraseña incorrectos", false,
                    [](QWidget& d, const QString& pw, quint16) { TypePassword(d, pw + "x"); },
                    [](QWidget& d, const QString& pw) { TypePassword(d, pw); }},
        FailedLogin{"UnreachableServer", "No se pudo conectar", true,
                    [](QWidget& d, const QString& pw, quint16 port) {
                        Advanced(d);
                        auto* protocol = d.findChild<QComboBox*>(QStringLiteral("cmbProtocolo"));
                        protocol->setFocus();
                        QTest::keyClick(protocol, Qt::Key_Down); // http
                        Retype(d.findChild<QLineEdit*>(QStringLiteral("edtServidor")),
                               QStringLiteral("127.0.0.1:%1").arg(port));
                        TypePassword(d, pw);
                    },
                    [](QWidget& d, const QString&) {
                        // Only the protocol goes back. The unreachable address stays in its field,
                        // and the login succeeds all the same because the local protocol does not
                        // use it.
                        auto* protocol = d.findChild<QComboBox*>(QStringLiteral("cmbProtocolo"));
                        protocol->setFocus();
                        QTest::keyClick(protocol, Qt::Key_Up); // local again
                    }},
        FailedLogin{"MissingDatabase", "No existe la base de datos", true,
                    [](QWidget& d, const QString& pw, quint16) {
                        Advanced(d);
                        auto* db = d.findChild<QLineEdit*>(QStringLiteral("edtBaseDatos"));
                        Retype(db, db->text() + QStringLiteral(".otra"));
                        TypePassword(d, pw);
                    },
                    [](QWidget& d, const QString&) {
                        auto* db = d.findChild<QLineEdit*>(QStringLiteral("edtBaseDatos"));
                        // Takes off the five characters of ".otra" that spoil appended: a path
                        // ending in ".db.otra" ends in ".db" again.
                        Retype(db, db->text().chopped(5));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostLogin_, AcceptedValuesAreRememberedWithoutThePassword) {
    {
        TLoginDialog dialog(initial);
        Show(dialog);
        Advanced(dialog);
        Retype(Find<QLineEdit>(&dialog, "edtParametros"), QStringLiteral("A1 B2"));
        TypePassword(dialog, Password());
        // Fills the company list, which the two Down keys below need: from the first row they
        // reach the third, company 3.
        QTest::keyClick(Find<QLineEdit>(&dialog, "edtClave"), Qt::Key_Tab);
        auto* company = Find<QComboBox>(&dialog, "cmbEmpresa");
        QTest::keyClick(company, Qt::Key_Down);
        QTest::keyClick(company, Qt::Key_Down);
        QTest::keyClick(company, Qt::Key_Return);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The test never calls a save function, so the file must have been written by the accepted
    // dialog, which is gone by now.
    QFile file(home.SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << home.SettingsFile().toStdString();
    const QByteArray stored = file.readAll();
    // Also shows that the file has contents, without which the password check on the next line
    // would pass on an empty file.
    EXPECT_TRUE(stored.contains("ANA"));
    EXPECT_FALSE(stored.contains(ustr::ToUtf8(password).c_str()));

    const HostLogin remembered = LoadLoginSettings();
    EXPECT_EQ(remembered.Protocol, u"local");
    EXPECT_EQ(remembered.Alias, initial.Alias);
    EXPECT_EQ(remembered.User, u"ANA");
    EXPECT_EQ(remembered.Company, u"3");
    EXPECT_EQ(remembered.Params, u"A1 B2");
    EXPECT_TRUE(remembered.Password.empty());

    // Never shown: the constructor alone must fill the fields from the remembered values.
    TLoginDialog again(remembered);
    EXPECT_EQ(Find<QLineEdit>(&again, "edtUsuario")->text(), QStringLiteral("ANA"));
    EXPECT_TRUE(Find<QLineEdit>(&again, "edtClave")->text().isEmpty());
    // The bare code and not "3 - name", because no server has been asked for names yet.
    EXPECT_EQ(Find<QComboBox>(&again, "cmbEmpresa")->currentText(), QStringLiteral("3"));
    EXPECT_EQ(Find<QLineEdit>(&again, "edtParametros")->text(), QStringLiteral("A1 B2"));
}

// Every part of both dialogs can be found by name, and Tab goes through the login dialog in the
// order it is filled.
TEST_F(HostLogin_, DialogsNameEveryWidgetAndTabFollowsTheFilling) {
    TLoginDialog login(initial);
    // The callback does nothing, since this dialog is only searched for its widgets and never
    // accepted.
    TAdminDialog admin(home.DatabaseFile(), [](const UnicodeString&, const UnicodeString&) {});
    for (QDialog* d : {static_cast<QDialog*>(&login), static_cast<QDialog*>(&admin)}) {
        // findChildren goes through all levels, so widgets nested in group boxes are checked as
        // well.
        for (QWidget* w : d->findChildren<QWidget*>()) {
            // Limits the check to the kinds of widget a test would look up; plain containers and
            // other helpers may go unnamed.
            const bool ours = qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) ||
                              qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w) ||
                              qobject_cast<QGroupBox*>(w) || qobject_cast<QDialogButtonBox*>(w);
            if (ours) {
                EXPECT_FALSE(w->objectName().isEmpty())
                    << d->objectName().toStdString() << ": " << w->metaObject()->className() << " "
                    << w->property("text").toString().toStdString();
            }
        }
    }

    Show(login);
    // Opened first, because Tab skips hidden widgets and the last five names expected below would
    // never get the focus.
    QTest::mouseClick(Find<QPushButton>(&login, "btnAvanzado"), Qt::LeftButton);
    Find<QLineEdit>(&login, "edtUsuario")->setFocus();
    std::vector<QString> order;
    for (int i = 0; i < 10; ++i) {
        // The name is noted before Tab is pressed, so the first entry is the user field itself.
        // edtServidor is not in the expected order: Tab passes it by while the protocol is local.
        order.push_back(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // With no password typed yet, reaching the company asks nothing of the server.
    EXPECT_EQ(order, (std::vector<QString>{"edtUsuario", "edtClave", "cmbEmpresa", "btnAceptar",
                                           "btnCancelar", "btnAvanzado", "cmbProtocolo",
                                           "edtBaseDatos", "btnBuscarBase", "edtParametros"}));
    EXPECT_FALSE(Find<QLabel>(&login, "lblMensaje")->isVisible());
}

// The first run makes the database and asks for the administrator once; later runs go straight to
// the login dialog.
TEST(HostFirstRun, CreatesTheDatabaseOnceAndAsksOnce) {
    // A plain TEST without the fixture, whose SetUp would already have made the database.
    GuiApp();
    HostHome home;
    ASSERT_FALSE(QFileInfo::exists(home.DatabaseFile()));
    const QString pw = QString::fromStdString(zsrvtest::RandomPassword());
    // Set inside the act and checked after AskLogin, so it stays false if the administrator dialog
    // never came up.
    bool mismatchSaid = false;
    // Registered before AskLogin, which blocks until the dialogs are finished; the act runs inside
    // its event loop. Capturing by reference works because these locals live until the test ends.
    WhenDialog("AdminDialog", [&](QWidget* d) {
        EXPECT_EQ(Find<QLabel>(d, "lblAdminBase")->text(), home.DatabaseFile());
        QTest::keyClicks(Find<QLineEdit>(d, "edtAdminUsuario"), QStringLiteral("ana"));
        QTest::keyClicks(Find<QLineEdit>(d, "edtAdminClave"), pw);
        QTest::keyClicks(Find<QLineEdit>(d, "edtAdminClave2"), pw + QStringLiteral("x"));
        QTest::keyClick(Find<QLineEdit>(d, "edtAdminClave2"), Qt::Key_Return);
        auto* message = Find<QLabel>(d, "lblAdminMensaje");
        mismatchSaid = d->isVisible() && message->text().contains(QStringLiteral("no coinciden"));
        // Nothing may be created on disk while the two passwords differ.
        EXPECT_FALSE(QFileInfo::exists(home.DatabaseFile()));
        EXPECT_EQ(Find<QLineEdit>(d, "edtAdminUsuario")->text(), QStringLiteral("ana"));
        QTest::keyClicks(Find<QLineEdit>(d, "edtAdminClave2"), pw); // replaces the selection
        // The watch for the next dialog is set before the Return that accepts this one, so it is
        // already running when the login dialog opens.
        WhenDialog("LoginDialog", [&](QWidget* login) {
            EXPECT_EQ(Find<QLineEdit>(login, "edtUsuario")->text(), QStringLiteral("ANA"));
            EXPECT_EQ(Find<QComboBox>(login, "cmbEmpresa")->currentText(), QStringLiteral("1"));
            auto* clave = Find<QLineEdit>(login, "edtClave");
            EXPECT_EQ(login->focusWidget(), clave); // the user is prefilled
            QTest::keyClicks(clave, pw);
            QTest::keyClick(clave, Qt::Key_Return);
        });
        QTest::keyClick(Find<QLineEdit>(d, "edtAdminClave2"), Qt::Key_Return);
    });
    HostLogin login;
    ASSERT_TRUE(AskLogin(login));
    EXPECT_TRUE(mismatchSaid);
    EXPECT_TRUE(QFileInfo::exists(home.DatabaseFile()));
    EXPECT_EQ(login.User, u"ANA");
    EXPECT_EQ(login.Company, u"1");
    // Canonical paths make two spellings of one file equal, symbolic links included. A missing
    // file would give an empty path, so the existence check above must come first.
    EXPECT_EQ(FromQString(QFileInfo(SqliteFile(login.Alias)).canonicalFilePath()),
              FromQString(QFileInfo(home.DatabaseFile()).canonicalFilePath()));
    EXPECT_EQ(login.Password, FromQString(pw));
    {
        // The demo companies but the last hold parameters; the last is there to set up.
        auto session = OpenServerFor(login)->Login(login.User, login.Password);
        const DataPacket p = session->AS_GetRecords(u"DtsPNmGotra", zsrvtest::kGotraText, {});
        // A set, so that neither the order of the rows nor a company occurring twice matters.
        std::set<int> withParameters;
        for (const PacketRow& row : p.Rows)
            withParameters.insert(row[zsrvtest::FieldIndex(p, u"COD_EMPR")].AsInteger());
        EXPECT_EQ(withParameters, (std::set<int>{1, 2, 3, 4, 5}));
    }
    // Taken after the login and the reading above, so that only the second run lies between this
    // time and the comparison at the end.
    const QDateTime made = QFileInfo(home.DatabaseFile()).lastModified();

    // The next run: the login dialog first (WhenDialog checks its name), Escape leaves.
    WhenDialog("LoginDialog", [&](QWidget* d) {
        EXPECT_EQ(Find<QLineEdit>(d, "edtUsuario")->text(), QStringLiteral("ANA"));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    HostLogin next;
    EXPECT_FALSE(AskLogin(next));
    // An unchanged time shows that the second run neither made the database again nor wrote to it.
    EXPECT_EQ(QFileInfo(home.DatabaseFile()).lastModified(), made);
}

} // namespace
