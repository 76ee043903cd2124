// A new user's first hour, through the host as the README starts it (no options: first run, login
// dialog) and through the widgets only: the administrator is made, a wrong password is refused,
// the company to set up is chosen, its parameters, one convention date and one year range are
// typed and saved (with the mistakes a user makes on the way), the host is closed and opened
// again, the rows are found, and the listing is written headless. Each step leaves a picture:
// in ZV_WALKTHROUGH_DIR when it is set (scripts/walkthrough.sh), else in a folder thrown away.
#include "appserver/store/demodata.h"
#include "appserver/tests/testdb.h"
#include "host/firstrun.h"
#include "host/hostsettings.h"
#include "host/launcher.h"
#include "host/tests/hosthome.h"
#include "platform/ui/qtstring.h"
#include "platform/ui/tests/guiapp.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>

namespace {

// The steps of a user, each run once the screen is ready for it. A step may open a modal window
// (through Later): the script goes on inside that window's event loop.
class Script {
public:
    // The ready test is polled on each tick until it holds, so it may run many times and must not
    // change what the user would see; act runs once. The text in what is used in the log and in
    // failure messages.
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    // Steps are queued here and nothing runs yet. They are taken strictly from the front, so the
    // order of the Then calls is the order of the story. What the two functions capture must live
    // until the host has returned.
    void Then(std::string what, std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({std::move(what), std::move(ready), std::move(act)});
    }
    // Arms a 25 ms poll; the ticks come once an event loop runs, so Start must be called before
    // the blocking call that drives the windows. The timeout is for one step, not for the whole
    // script.
    void Start(int stepTimeoutMs = 60000) {
        stepTimeoutMs_ = stepTimeoutMs;
        deadline_ = QDeadlineTimer(stepTimeoutMs_);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(25);
    }
    void Stop() { timer_.stop(); }
    // Called once, from the first Abort and before any window is closed, so that what it records
    // is the screen at the moment of the failure.
    std::function<void()> OnAbort; // a picture of how it stood
    // An empty queue is not enough: the last step may still be scheduled or running, and Abort
    // empties the queue too. All four conditions together mean that the script reached its end.
    bool Done() const { return steps_.empty() && !starting_ && acting_.empty() && !aborted_; }
    bool Aborted() const { return aborted_; }
    // What the next step waits for (for a failure message).
    std::string Waiting() const { return steps_.empty() ? std::string() : steps_.front().what; }
    // Gives up: every window is closed without saving, so the host returns.
    void Abort(const std::string& why) {
        // Abort can be reached again, for instance when a blocked act returns after the script was
        // given up. The first call alone reports the failure and sets the 20 s limit, so later
        // calls neither repeat the message nor push the limit back.
        if (!aborted_) {
            ADD_FAILURE() << "walk-through stopped: " << why;
            if (OnAbort)
                OnAbort();
            abortDeadline_ = QDeadlineTimer(20000);
        }
        aborted_ = true;
        // With the queue gone no further step can start; from here each tick goes to closing
        // windows.
        steps_.clear();
    }

private:
    // One poll. An aborted script does nothing but close windows; otherwise the messages are
    // noted, then a step that is scheduled or running holds everything back, then the front step
    // is asked whether the screen is ready. At most one step is taken per tick.
    void Tick() {
        if (aborted_) {
            if (abortDeadline_.hasExpired()) {
                // Windows that keep coming back: better a failed run than a hung one.
                std::fprintf(stderr, "walk-through: the windows would not close\n");
                // _Exit ends the process at once with a failing status, without unwinding the
                // event loops or running destructors that could wait on the same windows.
                std::_Exit(1);
            }
            CloseEverything();
            return;
        }
        // Noted before the Busy test, so a message is logged even while a step is still running.
        NoteMessages();
        if (steps_.empty() || Busy())
            return;
        if (!steps_.front().ready()) {
            // The limit is looked at after ready has said no, so a step that becomes ready late
            // still goes on instead of being given up.
            if (deadline_.hasExpired())
                Abort("waited too long for: " + steps_.front().what);
            return;
        }
        // Moved out of the queue before it runs: act may sit in a modal window while later ticks
        // pop further steps or Abort clears the queue, and the step must survive both.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // The next step's time starts here, before this act has run, so a slow act uses part of
        // it: one that takes 2 s leaves 58 of the default 60 s.
        deadline_ = QDeadlineTimer(stepTimeoutMs_);
        // From a timer of its own: a timer is not fired again while its handler runs, so an act
        // blocked in a modal window must not hold this one.
        starting_ = true;
        // The lambda owns the step but reaches the script through this, so the Script must outlive
        // the event loop that runs it.
        QTimer::singleShot(0, [this, step = std::move(step)] {
            starting_ = false;
            std::printf("walk-through: %s\n", step.what.c_str());
            // Flushed at once, so that the log shows the last step begun even if the run hangs or
            // ends through _Exit.
            std::fflush(stdout);
            // Remembers what was in front, null for no modal window. It is a stack because acts
            // nest: an act blocked in a window it opened stays on it while the steps for that
            // window are pushed and popped above.
            acting_.push_back(QApplication::activeModalWidget());
            step.act();
            acting_.pop_back();
            // An ASSERT inside act leaves just that lambda, so the fatal failure is looked up here
            // and turned into an Abort. An EXPECT that fails does not stop the script.
            if (::testing::Test::HasFatalFailure())
                Abort("a check failed in: " + step.what);
        });
    }
    // A step still running holds the next one back, unless it waits on a modal window that it
    // opened: the next steps are for that window.
    bool Busy() const {
        // Say an act began with no modal window, so null is on top. While it clicks, the active
        // modal is null too: busy. Its click opens a message: the message differs from null, so
        // the next step may run. That step pushes the message and is busy in turn. Once the
        // message closes, the active modal is null again, and the script waits until the first act
        // returns.
        return starting_ ||
               (!acting_.empty() && QApplication::activeModalWidget() == acting_.back());
    }
    // Every message on the way, for the log of a failed run.
    void NoteMessages() {
        // The cast gives null both for no modal window and for one that is not a message box.
        // Comparing with lastNoted_ keeps a box that stays open over many ticks from being printed
        // each time.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box != lastNoted_) {
            lastNoted_ = box;
            std::printf("walk-through: message \"%s\"\n", box->text().toUtf8().constData());
            std::fflush(stdout);
        }
    }
    // A modal window blocks input to the others, so it is dealt with first and alone; the ordinary
    // windows get their turn on a tick that finds no modal one.
    static void CloseEverything() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                for (QAbstractButton* b : box->buttons())
                    if (b->text().remove(u'&') == QStringLiteral("No")) {
                        // A box that offers "No" is answered with it, which is how a question
                        // about saving is refused. The mnemonic mark is removed before comparing,
                        // since it is part of the button's text.
                        b->click();
                        return;
                    }
            // A message box without a "No" button ends up here as well, since QMessageBox is a
            // QDialog. Rejecting ends the dialog's own event loop, so the code that opened it goes
            // on.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    }

    std::deque<Step> steps_;
    // The connection made in Start has no receiver object, so it lasts as long as this timer;
    // being a member, the timer goes when the script goes.
    QTimer timer_;
    QDeadlineTimer deadline_;
    QDeadlineTimer abortDeadline_;
    int stepTimeoutMs_ = 60000;
    bool aborted_ = false;
    // Covers the gap between taking a step and its act beginning. In that gap acting_ does not
    // show the step yet, so without this flag a tick could start the following step, or Done could
    // already say yes.
    bool starting_ = false;
    // QPointer, because a dialog may be deleted while its act is still on the stack; the entry
    // then reads as null instead of a stale address.
    std::vector<QPointer<QWidget>> acting_; // the modal window in front when each act began
    // Turns null when the box is destroyed, so a new box that happens to get the same address is
    // still logged.
    QPointer<QMessageBox> lastNoted_;
};

// Runs f from the event loop, after the current step: for a click that opens a modal window.
void Later(std::function<void()> f) {
    // A zero timer fires when control is back in the event loop. The act has returned by then, so
    // the window's loop does not run inside it. The function must capture widget pointers by
    // value, since the act's locals are gone, and the following step should wait for the window
    // that this opens.
    QTimer::singleShot(0, std::move(f));
}

// A user's window has the focus (and edits write what was typed on leaving); offscreen the
// window is given it.
QWidget* Active(QWidget* w) {
    // Null passes straight through, so callers can chain a lookup. A window that does not become
    // active within 2 s gives null too; as a ready test this simply means another try on a later
    // tick.
    if (w && !w->isActiveWindow()) {
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w, 2000))
            return nullptr;
    }
    return w;
}

// The active modal window if it is the one named, else null. The same call serves as a ready test
// and, inside the act, to get hold of the window. Another modal window in front also gives null,
// so the step keeps waiting.
QWidget* Modal(const char* name) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w->objectName() != QLatin1String(name))
        return nullptr;
    return Active(w);
}

// Unlike FormReady this asks for no main form and activates nothing.
bool NoModal() {
    return QApplication::activeModalWidget() == nullptr;
}

// Needs both the object name and the type. A QMessageBox under some other name is not found here,
// though NoteMessages still logs its text.
QMessageBox* MessageBox() {
    return qobject_cast<QMessageBox*>(Modal("MessageDlg"));
}

// The button is found by its exact visible text, without the mnemonic mark, as a user would find
// it. A missing one is a non-fatal failure and leaves the box open.
void ClickButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text().remove(u'&') == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString() << " in: " << box->text().toStdString();
}

// Looked up afresh on each call instead of being kept, since the host is run twice in this test. A
// hidden form does not count, so the result is null before the form is shown and after it is
// closed.
QWidget* MainForm() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FrmNmGotra") && w->isVisible())
            return w;
    return nullptr;
}

// The main form, active, once no modal window is in front of it.
QWidget* ActiveForm() {
    return QApplication::activeModalWidget() ? nullptr : Active(MainForm());
}

// The listing's preview window, once it shows.
QWidget* PreviewWindow() {
    // The preview is recognised by its export button, which is not a top-level widget; hence the
    // search through allWidgets and the step up to the window that holds it.
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("btnExportPdf") && w->isVisible())
            return w->window();
    return nullptr;
}

bool FormReady() {
    return ActiveForm() != nullptr;
}

// The search is by name and by type, so a widget with the right name but another class counts as
// missing. That is a non-fatal failure and the result is null. Failures name the child, which
// tells more than a later crash would.
template <class W = QWidget> W* Child(QWidget* parent, const char* name) {
    W* w = parent ? parent->findChild<W*>(QLatin1String(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}

template <class W = QWidget> W* OnForm(const char* name) {
    return Child<W>(MainForm(), name);
}

// The buttons of a navigator are named after it: "ZNavegador1" and "nbPost" give
// "ZNavegador1_nbPost". The joined string is a temporary that lives until the end of the
// statement, long enough for the lookup.
QAbstractButton* NavButton(const char* navigator, const char* button) {
    return Child<QAbstractButton>(OnForm(navigator),
                                  (std::string(navigator) + "_" + button).c_str());
}

// After a save: the screen back in front, or the message that says why it was not saved.
bool SavedOrSaid() {
    return FormReady() || MessageBox() != nullptr;
}

// The screen in front, showing the company chosen at login.
bool ShowsCompany(const QString& company) {
    if (!FormReady())
        return false;
    auto* box = MainForm()->findChild<QComboBox*>(QStringLiteral("cmbEmpresa"));
    return box && box->currentText() == company;
}

// A click on a widget that may be missing (the missing one is a failure already).
void Click(QWidget* w, QPoint at = QPoint()) {
    // A default QPoint makes QTest click the centre of the widget.
    if (w)
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// The grid's column whose title is `title`.
int Column(QTableView* grid, const QString& title) {
    // Titles are compared as the model gives them for display, so a grid is addressed by what the
    // user reads and not by position. An unknown title is a failure and yields column 0, which
    // keeps the index valid for the caller.
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    ADD_FAILURE() << "no column " << title.toStdString();
    return 0;
}

// Clicks the cell of the current row under `title`.
void ClickCell(QTableView* grid, const QString& title) {
    // With no current cell the row is -1; max turns that into the first row.
    const QModelIndex cell =
        grid->model()->index(std::max(0, grid->currentIndex().row()), Column(grid, title));
    // Must come before the click: the rectangle of a cell scrolled out of view lies outside the
    // viewport, and the click would miss it. The click goes to the viewport because that is the
    // widget which takes the mouse in an item view.
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
}

// The first row showing text under title.
int Row(QTableView* grid, const QString& title, const QString& text) {
    // Compares the displayed text, so dates are given as the grid shows them, such as 01/03/2024.
    // When nothing matches, the failure is recorded and row 0 returned.
    const int column = Column(grid, title);
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, column).data().toString() == text)
            return r;
    ADD_FAILURE() << "no row with " << text.toStdString();
    return 0;
}

QString CellText(QTableView* grid, int row, const QString& title) {
    return grid->model()->index(row, Column(grid, title)).data().toString();
}

// The open editor of a grid cell.
QWidget* CellEditor(QTableView* grid) {
    // Item views place a cell's editor directly in the viewport. The visibility test skips an
    // editor that was closed but not yet deleted.
    for (QWidget* w :
         grid->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) && w->isVisible())
            return w;
    return nullptr;
}

// Opens the cell under `title` with F2 and types text over what it holds; Enter is left to the
// caller (it may open a message).
QLineEdit* TypeInCell(QTableView* grid, const QString& title, const QString& text) {
    // The order matters: the click makes the cell current, F2 then opens the editor of the current
    // cell, and selecting everything lets the first key replace the old content. A cell whose
    // editor is a list gives null and a failure, because a line edit is required here.
    ClickCell(grid, title);
    QTest::keyClick(grid, Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(CellEditor(grid));
    EXPECT_NE(line, nullptr) << title.toStdString();
    if (!line)
        return nullptr;
    line->selectAll();
    QTest::keyClicks(line, text);
    return line;
}

// The text goes in as single keystrokes, so whatever the edit does while a user types happens here
// too. Nothing is sent with Enter or Tab; the caller decides how the field is left.
void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// One picture per step: the main window (or the dialog alone when there is none yet) with the
// modal window in front, as a user sees it.
class Pictures {
public:
    // mkpath also creates missing parent folders and is content when the folder already exists.
    explicit Pictures(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }
    void Take(const char* name) {
        // grab renders one widget with its children, not the screen, so a modal window would be
        // absent from the form's picture. It is therefore grabbed on its own and painted over the
        // form.
        QWidget* form = MainForm();
        QWidget* modal = QApplication::activeModalWidget();
        QImage image;
        if (form) {
            image = form->grab().toImage();
            if (modal && modal != form) {
                const QImage front = modal->grab().toImage();
                QPainter p(&image);
                // Centred across and one third of the spare height from the top: on a form 900
                // high, a dialog 300 high starts at 200. A translucent rectangle 4 pixels down and
                // right is drawn first, as its shadow.
                const QPoint at((image.width() - front.width()) / 2,
                                (image.height() - front.height()) / 3);
                p.fillRect(QRect(at + QPoint(4, 4), front.size()), QColor(0, 0, 0, 70));
                p.drawImage(at, front);
            }
        } else if (modal) {
            image = modal->grab().toImage();
        }
        // The counter is raised first and padded to two digits, so the files sort in the order of
        // the steps: the first picture is 01-primera-ejecucion.png.
        const QString file = QStringLiteral("%1/%2-%3.png")
                                 .arg(dir_)
                                 .arg(++count_, 2, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(name));
        // With neither a form nor a modal window the image is null, which is a failure as much as
        // a file that cannot be written.
        EXPECT_TRUE(!image.isNull() && image.save(file)) << file.toStdString();
    }
    const QString& Dir() const { return dir_; }

private:
    QString dir_;
    int count_ = 0;
};

// An empty variable counts as unset. The scratch folder is removed when its QTemporaryDir is
// destroyed, so the caller must keep that object for as long as pictures are written.
QString OutputDir(QTemporaryDir& scratch) {
    const QString wanted = qEnvironmentVariable("ZV_WALKTHROUGH_DIR");
    return wanted.isEmpty() ? scratch.path() : wanted;
}

// The rows of company `code` as another session reads them from the server.
struct Saved {
    // Rows of detail and entries of subdetail run in parallel: subdetail[i] holds the year ranges
    // of detail.Rows[i], and Under relies on it.
    DataPacket master, detail;
    std::vector<DataPacket> subdetail; // one per detail row
    // The year ranges under the convention date conv (none when there is no such date).
    const DataPacket& Under(TDateTime conv) const {
        // The result is a reference, so an empty packet that outlives the call is needed for the
        // case with no match. A match refers into this object, so the Saved must be kept in a
        // variable while the reference is used.
        static const DataPacket none;
        for (std::size_t i = 0; i < detail.Rows.size(); ++i)
            if (detail.Rows[i][zsrvtest::FieldIndex(detail, u"FEC_CONV")].AsDateTime() == conv)
                return subdetail[i];
        ADD_FAILURE() << "no convention date " << conv.Val;
        return none;
    }
};

// Logs in with a session of its own, so it sees what was really stored and not what a form still
// holds unsaved. The master is read for all companies and filtered here, the detail is asked for
// by company, and the year ranges by company and convention date.
Saved ReadSaved(const HostLogin& login, int code) {
    auto session = OpenServerFor(login)->Login(login.User, login.Password);
    Saved s;
    DataPacket all = session->AS_GetRecords(u"DtsPNmGotra", zsrvtest::kGotraText, {});
    // The field list goes along with the rows, because the position of a column is looked up in it
    // by name.
    s.master.Fields = all.Fields;
    for (auto& row : all.Rows)
        if (row[zsrvtest::FieldIndex(all, u"COD_EMPR")].AsInteger() == code)
            s.master.Rows.push_back(row);
    s.detail = zsrvtest::Detail(*session, code);
    for (const auto& row : s.detail.Rows)
        s.subdetail.push_back(zsrvtest::Subdetail(
            *session, code, row[zsrvtest::FieldIndex(s.detail, u"FEC_CONV")].AsDateTime()));
    return s;
}

// at throws for a row that does not exist, so the steps assert the number of rows before they read
// values.
Variant Value(const DataPacket& p, std::size_t row, std::u16string_view field) {
    return p.Rows.at(row)[zsrvtest::FieldIndex(p, field)];
}

const int kCompany = kFirstRunCompanies; // the demo company without parameters

TEST(HostWalkThrough, ANewUsersFirstHour) {
    GuiApp();
    HostHome home;
    QTemporaryDir scratch;
    Pictures pictures(OutputDir(scratch));
    const QString password = QString::fromStdString(zsrvtest::RandomPassword());
    const QString company = ToQString(zsrv::DemoCompanyName(kCompany));
    const QString code = QString::number(kCompany);
    HostLogin server; // for looking at what reached the server
    server.Protocol = u"local";
    server.Alias = DatabaseUri(FromQString(home.DatabaseFile()));
    server.User = u"ANA";
    server.Password = FromQString(password);

    // ---- first run: the administrator, then the login dialog with a wrong password first
    Script first;
    first.Then(
        "the first run's dialog", [] { return Modal("AdminDialog"); },
        [&] {
            QWidget* d = Modal("AdminDialog");
            pictures.Take("primera-ejecucion");
            QTest::keyClicks(Child<QLineEdit>(d, "edtAdminUsuario"), QStringLiteral("ana"));
            QTest::keyClicks(Child<QLineEdit>(d, "edtAdminClave"), password);
            QTest::keyClicks(Child<QLineEdit>(d, "edtAdminClave2"), password + QStringLiteral("9"));
            QTest::keyClick(Child<QLineEdit>(d, "edtAdminClave2"), Qt::Key_Return);
            ASSERT_TRUE(d->isVisible());
            EXPECT_EQ(Child<QLabel>(d, "lblAdminMensaje")->text(),
                      QStringLiteral("Las contraseñas no coinciden. Escríbalas de nuevo."));
            EXPECT_EQ(Child<QLineEdit>(d, "edtAdminUsuario")->text(), QStringLiteral("ana"));
            pictures.Take("claves-distintas");
            QTest::keyClicks(Child<QLineEdit>(d, "edtAdminClave2"), password); // over the selection
            QTest::keyClick(Child<QLineEdit>(d, "edtAdminClave2"), Qt::Key_Return);
            EXPECT_FALSE(d->isVisible());
        });
    first.Then(
        "the login dialog", [] { return Modal("LoginDialog"); },
        [&] {
            QWidget* d = Modal("LoginDialog");
            EXPECT_EQ(Child<QLineEdit>(d, "edtUsuario")->text(), QStringLiteral("ANA"));
            EXPECT_EQ(Child<QComboBox>(d, "cmbEmpresa")->currentText(), QStringLiteral("1"));
            auto* clave = Child<QLineEdit>(d, "edtClave");
            QTest::keyClicks(clave, password.left(password.size() - 1));
            QTest::keyClick(clave, Qt::Key_Return);
            ASSERT_TRUE(d->isVisible());
            EXPECT_EQ(Child<QLabel>(d, "lblMensaje")->text(),
                      QStringLiteral("Usuario o contraseña incorrectos."));
            EXPECT_EQ(Child<QLineEdit>(d, "edtUsuario")->text(), QStringLiteral("ANA"));
            pictures.Take("clave-incorrecta");
            Retype(clave, password);
            QTest::keyClick(clave, Qt::Key_Tab); // to the company list, which fills
            auto* companies = Child<QComboBox>(d, "cmbEmpresa");
            ASSERT_EQ(companies->count(), kFirstRunCompanies);
            QTest::keyClick(companies, Qt::Key_End);
            EXPECT_EQ(companies->currentText(), code + QStringLiteral(" - ") + company);
            pictures.Take("empresas-del-usuario");
            QTest::keyClick(companies, Qt::Key_Return);
            EXPECT_FALSE(d->isVisible());
        });

    // ---- the parameters of the company, with a date that is not one on the way
    first.Then(
        "the screen on the company", [&] { return ShowsCompany(company); },
        [&] {
            pictures.Take("pantalla");
            Click(NavButton("ZNvgdrFrm", "nbInsert"));
            auto* date = OnForm<QLineEdit>("DBEdit1");
            Retype(date, QStringLiteral("31/02/2021"));
            Later([date] { QTest::keyClick(date, Qt::Key_Return); });
        });
    first.Then(
        "the message on a date that is not one", [] { return MessageBox(); },
        [&] {
            QMessageBox* box = MessageBox();
            EXPECT_TRUE(box->text().contains(QStringLiteral("no es una fecha válida")))
                << box->text().toStdString();
            pictures.Take("fecha-no-valida");
            ClickButton(box, QStringLiteral("Aceptar"));
        });
    first.Then("back on the screen", FormReady, [&] {
        auto* date = OnForm<QLineEdit>("DBEdit1");
        EXPECT_EQ(date->text(), QStringLiteral("31/02/2021")); // nothing typed is lost
        Retype(date, QStringLiteral("15/01/2021"));
        QTest::keyClick(date, Qt::Key_Tab);
        Retype(OnForm<QLineEdit>("DBEdit3"), QStringLiteral("7"));
        QTest::keyClick(OnForm<QLineEdit>("DBEdit3"), Qt::Key_Tab);
    });
    // The four payroll classes, each from the lookup: 2, 3, 4 and 5.
    const struct {
        const char* button;
        const char* codeEdit;
        int downs;
    } lookups[] = {{"ZPFCOD_TNOM", "DBEdit2", 1},
                   {"ZPField1", "DBEdit5", 2},
                   {"ZPField2", "DBEdit7", 3},
                   {"ZPField3", "DBEdit9", 4}};
    for (const auto& l : lookups) {
        first.Then(std::string("the lookup of ") + l.button, NoModal, [&, l] {
            auto* button = OnForm<QAbstractButton>(l.button);
            Later([button] { Click(button); });
        });
        first.Then(
            "the lookup dialog", [] { return Modal("Captura"); },
            [&, l] {
                QWidget* d = Modal("Captura");
                auto* grid = Child<QTableView>(d, "DBGrid1");
                for (int i = 0; i < l.downs; ++i)
                    QTest::keyClick(grid, Qt::Key_Down);
                if (l.downs == 1)
                    pictures.Take("busqueda-clase-nomina");
                QTest::keyClick(grid, Qt::Key_Return);
            });
        first.Then("the class chosen", FormReady, [&, l] {
            EXPECT_EQ(OnForm<QLineEdit>(l.codeEdit)->text(), QString::number(l.downs + 1));
        });
    }
    first.Then("saving the parameters", FormReady, [&] {
        pictures.Take("parametros");
        Click(NavButton("ZNvgdrFrm", "nbPost"));
    });
    first.Then("the parameters saved", SavedOrSaid, [&] {
        ASSERT_TRUE(NoModal()) << MessageBox()->text().toStdString();
        const Saved s = ReadSaved(server, kCompany);
        ASSERT_EQ(s.master.Rows.size(), 1u);
        EXPECT_EQ(Value(s.master, 0, u"FEC_MINI").AsDateTime(), dt::EncodeDate(2021, 1, 15));
        EXPECT_EQ(Value(s.master, 0, u"NUM_CONF").AsInteger(), 7);
        EXPECT_EQ(Value(s.master, 0, u"COD_TNO1").AsInteger(), 2);
        EXPECT_EQ(Value(s.master, 0, u"COD_TADM").AsInteger(), 5);
        pictures.Take("parametros-guardados");
    });

    // ---- a convention date: days typed while the type is "Fijo", then right
    first.Then("the Detalle page", FormReady, [&] {
        auto* pages = OnForm<QTabWidget>("PctNmGotra");
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(1).center());
        EXPECT_EQ(pages->currentIndex(), 1);
        Click(NavButton("ZNavegador1", "nbInsert"));
        auto* grid = OnForm<QTableView>("DBGDetalle");
        EXPECT_EQ(CellText(grid, grid->currentIndex().row(), QStringLiteral("Tipo Días")),
                  QStringLiteral("Fijo"));
        QLineEdit* days = TypeInCell(grid, QStringLiteral("Días Período"), QStringLiteral("15"));
        ASSERT_NE(days, nullptr);
        Later([days] { QTest::keyClick(days, Qt::Key_Return); });
    });
    first.Then(
        "the message on days with a fixed type", [] { return MessageBox(); },
        [&] {
            QMessageBox* box = MessageBox();
            EXPECT_EQ(box->text(), QStringLiteral("Tipo días debe ser nulo."));
            pictures.Take("dias-con-tipo-fijo");
            ClickButton(box, QStringLiteral("Aceptar"));
        });
    first.Then("the day type", FormReady, [&] {
        auto* grid = OnForm<QTableView>("DBGDetalle");
        auto* days = qobject_cast<QLineEdit*>(CellEditor(grid));
        ASSERT_NE(days, nullptr) << "the editor closed";
        EXPECT_EQ(days->text(), QString()); // the field's value: the refused 15 is not sent again
        days->selectAll();
        QTest::keyClick(days, Qt::Key_Delete);
        QTest::keyClick(days, Qt::Key_Return);
        ClickCell(grid, QStringLiteral("Tipo Días"));
        QTest::keyClick(grid, Qt::Key_F2);
        auto* type = qobject_cast<QComboBox*>(CellEditor(grid));
        ASSERT_NE(type, nullptr);
        // The list of the cell, opened from the keyboard; its second choice.
        QTest::keyClick(type, Qt::Key_F4);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(type->view()->window(), 2000));
        QAbstractItemView* list = type->view();
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(CellText(grid, grid->currentIndex().row(), QStringLiteral("Tipo Días")),
                  QStringLiteral("Días del Período"));
        QLineEdit* again = TypeInCell(grid, QStringLiteral("Días Período"), QStringLiteral("15"));
        ASSERT_NE(again, nullptr);
        QTest::keyClick(again, Qt::Key_Return);
        QLineEdit* conv =
            TypeInCell(grid, QStringLiteral("Fecha de Convención"), QStringLiteral("01/03/2024"));
        ASSERT_NE(conv, nullptr);
        QTest::keyClick(conv, Qt::Key_Return);
        pictures.Take("fecha-de-convencion");
        Click(NavButton("ZNavegador1", "nbPost"));
    });
    first.Then("the convention date saved", SavedOrSaid, [&] {
        ASSERT_TRUE(NoModal()) << MessageBox()->text().toStdString();
        const Saved s = ReadSaved(server, kCompany);
        ASSERT_EQ(s.detail.Rows.size(), 1u);
        EXPECT_EQ(Value(s.detail, 0, u"FEC_CONV").AsDateTime(), dt::EncodeDate(2024, 3, 1));
        EXPECT_EQ(Value(s.detail, 0, u"TIP_DIAS").AsString(), u"D");
        EXPECT_EQ(Value(s.detail, 0, u"DIA_PERI").AsInteger(), 15);
    });

    // ---- the same convention date once more
    first.Then("a second row with the same date", FormReady, [&] {
        Click(NavButton("ZNavegador1", "nbInsert"));
        auto* grid = OnForm<QTableView>("DBGDetalle");
        QLineEdit* conv =
            TypeInCell(grid, QStringLiteral("Fecha de Convención"), QStringLiteral("01/03/2024"));
        ASSERT_NE(conv, nullptr);
        QTest::keyClick(conv, Qt::Key_Return);
        auto* post = NavButton("ZNavegador1", "nbPost");
        Later([post] { Click(post); });
    });
    first.Then(
        "what is said of a repeated date", [] { return Modal("ReconcileDlg") || MessageBox(); },
        [&] {
            pictures.Take("fecha-repetida");
            if (QMessageBox* box = MessageBox()) {
                ADD_FAILURE() << "a message instead of the reconcile dialog: "
                              << box->text().toStdString();
                ClickButton(box, QStringLiteral("Aceptar"));
                return;
            }
            QWidget* d = Modal("ReconcileDlg");
            const QString said = Child<QLabel>(d, "lblMensaje")->text();
            EXPECT_FALSE(said.isEmpty());
            QTest::mouseClick(Child<QAbstractButton>(d, "btnOmitir"), Qt::LeftButton);
        });
    first.Then(
        "the message that the row is still pending", [] { return MessageBox(); },
        [&] {
            QMessageBox* box = MessageBox();
            EXPECT_TRUE(box->text().contains(QStringLiteral("Siguen pendientes")))
                << box->text().toStdString();
            pictures.Take("cambios-pendientes");
            ClickButton(box, QStringLiteral("Aceptar"));
        });
    first.Then("the repeated row, kept as typed", FormReady, [&] {
        auto* grid = OnForm<QTableView>("DBGDetalle");
        EXPECT_EQ(CellText(grid, grid->currentIndex().row(), QStringLiteral("Fecha de Convención")),
                  QStringLiteral("01/03/2024"));
        QLineEdit* conv =
            TypeInCell(grid, QStringLiteral("Fecha de Convención"), QStringLiteral("01/09/2024"));
        ASSERT_NE(conv, nullptr);
        QTest::keyClick(conv, Qt::Key_Return);
        Click(NavButton("ZNavegador1", "nbPost"));
    });
    first.Then("the second date saved", SavedOrSaid, [&] {
        ASSERT_TRUE(NoModal()) << MessageBox()->text().toStdString();
        EXPECT_EQ(ReadSaved(server, kCompany).detail.Rows.size(), 2u);
    });

    // ---- a year range under the first convention date
    first.Then("a year range", FormReady, [&] {
        auto* grid = OnForm<QTableView>("DBGDetalle");
        const int march =
            Row(grid, QStringLiteral("Fecha de Convención"), QStringLiteral("01/03/2024"));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(march, 1)).center());
        Click(NavButton("ZNavegador2", "nbInsert"));
        auto* sub = OnForm<QTableView>("DBGSubDetalle");
        for (const auto& [title, text] :
             {std::pair{QStringLiteral("Año"), QStringLiteral("2024")},
              std::pair{QStringLiteral("Fecha Inicial"), QStringLiteral("01/03/2024")},
              std::pair{QStringLiteral("Fecha Final"), QStringLiteral("28/02/2025")}}) {
            QLineEdit* cell = TypeInCell(sub, title, text);
            ASSERT_NE(cell, nullptr);
            QTest::keyClick(cell, Qt::Key_Return);
        }
        pictures.Take("rango-de-anos");
        Click(NavButton("ZNavegador2", "nbPost"));
    });
    first.Then("the year range saved", SavedOrSaid, [&] {
        ASSERT_TRUE(NoModal()) << MessageBox()->text().toStdString();
        const Saved s = ReadSaved(server, kCompany);
        const DataPacket& years = s.Under(dt::EncodeDate(2024, 3, 1));
        ASSERT_EQ(years.Rows.size(), 1u);
        EXPECT_EQ(Value(years, 0, u"ANO_PARA").AsInteger(), 2024);
        EXPECT_EQ(Value(years, 0, u"FEC_INIC").AsDateTime(), dt::EncodeDate(2024, 3, 1));
        EXPECT_EQ(Value(years, 0, u"FEC_FINA").AsDateTime(), dt::EncodeDate(2025, 2, 28));
        EXPECT_TRUE(s.Under(dt::EncodeDate(2024, 9, 1)).Rows.empty());
        pictures.Take("detalle-guardado");
    });

    // ---- closing with a change not saved: Cancelar keeps it, then Sí saves it
    first.Then("a change left unsaved", FormReady, [&] {
        auto* pages = OnForm<QTabWidget>("PctNmGotra");
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(0).center());
        Retype(OnForm<QLineEdit>("DBEdit3"), QStringLiteral("8"));
        QWidget* form = MainForm();
        Later([form] { form->close(); });
    });
    first.Then(
        "the question on closing", [] { return MessageBox(); },
        [&] {
            QMessageBox* box = MessageBox();
            EXPECT_EQ(box->text(), QStringLiteral("¿Desea guardar los cambios?"));
            pictures.Take("cerrar-sin-guardar");
            ClickButton(box, QStringLiteral("Cancelar"));
        });
    first.Then("still open, the change kept", FormReady, [&] {
        ASSERT_NE(MainForm(), nullptr);
        EXPECT_EQ(OnForm<QLineEdit>("DBEdit3")->text(), QStringLiteral("8"));
        QWidget* form = MainForm();
        Later([form] { form->close(); });
    });
    first.Then(
        "the question again", [] { return MessageBox(); },
        [&] { ClickButton(MessageBox(), QStringLiteral("Sí")); });
    first.OnAbort = [&] { pictures.Take("fallo"); };
    first.Start();
    const int firstRun = RunHost({});
    first.Stop();
    ASSERT_TRUE(first.Done()) << "stopped before: " << first.Waiting();
    EXPECT_EQ(firstRun, 0);
    ASSERT_EQ(ReadSaved(server, kCompany).master.Rows.size(), 1u);
    EXPECT_EQ(Value(ReadSaved(server, kCompany).master, 0, u"NUM_CONF").AsInteger(), 8);

    // ---- the next day: straight to the login dialog, the rows are there
    Script again;
    again.Then(
        "the login dialog, remembered", [] { return Modal("LoginDialog"); },
        [&] {
            QWidget* d = Modal("LoginDialog");
            EXPECT_EQ(Child<QLineEdit>(d, "edtUsuario")->text(), QStringLiteral("ANA"));
            EXPECT_EQ(Child<QComboBox>(d, "cmbEmpresa")->currentText(), code);
            pictures.Take("ingreso-recordado");
            auto* clave = Child<QLineEdit>(d, "edtClave");
            QTest::keyClicks(clave, password);
            QTest::keyClick(clave, Qt::Key_Return);
        });
    again.Then(
        "the screen on the same company", [&] { return ShowsCompany(company); },
        [&] {
            EXPECT_EQ(OnForm<QLineEdit>("DBEdit1")->text(), QStringLiteral("15/01/2021"));
            EXPECT_EQ(OnForm<QLineEdit>("DBEdit3")->text(), QStringLiteral("8"));
            EXPECT_EQ(OnForm<QLineEdit>("DBEdit2")->text(), QStringLiteral("2"));
            EXPECT_EQ(OnForm<QLineEdit>("DBEdit9")->text(), QStringLiteral("5"));
            pictures.Take("reabierto-general");
            auto* pages = OnForm<QTabWidget>("PctNmGotra");
            QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                              pages->tabBar()->tabRect(1).center());
            auto* grid = OnForm<QTableView>("DBGDetalle");
            ASSERT_EQ(grid->model()->rowCount(), 2);
            const int march =
                Row(grid, QStringLiteral("Fecha de Convención"), QStringLiteral("01/03/2024"));
            EXPECT_EQ(CellText(grid, march, QStringLiteral("Tipo Días")),
                      QStringLiteral("Días del Período"));
            EXPECT_EQ(CellText(grid, march, QStringLiteral("Días Período")), QStringLiteral("15"));
            Row(grid, QStringLiteral("Fecha de Convención"), QStringLiteral("01/09/2024"));
            auto* sub = OnForm<QTableView>("DBGSubDetalle");
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(march, 1)).center());
            ASSERT_GE(sub->model()->rowCount(), 1);
            EXPECT_EQ(CellText(sub, 0, QStringLiteral("Fecha Final")),
                      QStringLiteral("28/02/2025"));
            pictures.Take("reabierto-detalle");
            auto* print = OnForm<QAbstractButton>("spbPreview");
            Later([print] { Click(print); });
        });
    again.Then(
        "the listing's preview", [] { return PreviewWindow() != nullptr; },
        [&] {
            QWidget* preview = PreviewWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
            EXPECT_TRUE(preview->grab().save(pictures.Dir() + QStringLiteral("/vista-previa.png")));
            preview->close();
            QWidget* form = MainForm();
            ASSERT_NE(form, nullptr);
            Later([form] { form->close(); }); // nothing pending: no question
        });
    again.OnAbort = [&] { pictures.Take("fallo"); };
    again.Start();
    const int secondRun = RunHost({});
    again.Stop();
    ASSERT_TRUE(again.Done()) << "stopped before: " << again.Waiting();
    EXPECT_EQ(secondRun, 0);

    // ---- the listing from a script, as the README says
    const QString pdf = pictures.Dir() + QStringLiteral("/listado.pdf");
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(ZV_HOST),
               {QStringLiteral("--user"), QStringLiteral("ANA"), QStringLiteral("--company"), code,
                QStringLiteral("--listing"), pdf});
    ASSERT_TRUE(host.waitForStarted());
    host.write(password.toUtf8() + "\n");
    host.closeWriteChannel();
    ASSERT_TRUE(host.waitForFinished(120000));
    ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString listing = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& expected :
         {company, QStringLiteral("15/01/2021"), QStringLiteral("01/03/2024"),
          QStringLiteral("01/09/2024"), QStringLiteral("Días del Período"),
          QStringLiteral("28/02/2025")})
        EXPECT_TRUE(listing.contains(expected)) << expected.toStdString() << " not in:\n"
                                                << listing.toStdString();
}

} // namespace
