// Pictures of the desktop as a user sees it, window manager and all (scripts/desktop-shots.sh
// runs this under Xvfb with a window manager): the listing's preview, the print dialog and both
// page set-ups, with a CUPS queue of our own among the printers, in Spanish, and the lookup.
//   zorvan-desktop-shots OUT_DIR
//   zorvan-desktop-shots OUT_DIR PREFIX   the screen as it fits the display it runs on: the main
//                                         window, the window after a save, the preview
#include "appserver/tests/testdb.h"
#include "host/launcher.h"
#include "platform/report/tests/privatecups.h"
#include "platform/ui/focusmarkstyle.h"
#include "platform/ui/qtdialogservice.h"
#include "platform/ui/qttranslations.h"
#include "platform/ui/windowplacement.h"
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>

namespace {

QWidget* TopLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

template <class W = QWidget> W* Child(QWidget* parent, const char* name) {
    return parent ? parent->findChild<W*>(QLatin1String(name)) : nullptr;
}

// Steps run one after the other once what each waits for is on the screen, with a moment for
// the window manager to draw it.
class Steps {
public:
    void Then(std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({std::move(ready), std::move(act)});
    }
    void Start() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(100);
    }
    bool failed = false;

private:
    void Tick() {
        if (steps_.empty() || busy_)
            return;
        if (!steps_.front().first()) {
            if (++waited_ > 300) { // 30 s: give up, close everything
                std::fprintf(stderr, "desktop-shots: a window did not come\n");
                failed = true;
                steps_.clear();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                        d->reject();
                if (QWidget* f = TopLevel("FrmNmGotra"))
                    f->close();
            }
            return;
        }
        waited_ = 0;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        busy_ = true;
        // Drawn by the window manager first; the act may open a modal window, so it runs from
        // a timer of its own.
        QTimer::singleShot(800, [this, act = std::move(step.second)] {
            busy_ = false;
            act();
        });
    }
    std::deque<std::pair<std::function<bool()>, std::function<void()>>> steps_;
    QTimer timer_;
    int waited_ = 0;
    bool busy_ = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("uso: zorvan-desktop-shots CARPETA [PREFIJO]\n", stderr);
        return 2;
    }
    const QString prefix = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    PrivateCups cups; // before anything asks CUPS
    const std::string why = cups.Start();
    if (!why.empty()) {
        std::fprintf(stderr, "desktop-shots: no CUPS server of its own: %s\n", why.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Zorvan"));
    QApplication::setStyle(new FocusMarkStyle); // the host's, as the pictures show it
    QApplication::setQuitOnLastWindowClosed(false);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QtSpanishTranslations spanish;
    zsrvtest::DemoServer demo(2, 2);
    HostLogin login;
    login.Alias = demo.Uri;
    login.User = u"ANA";
    login.Password = demo.AnaPassword;
    login.Company = u"1";

    auto shoot = [&](const char* name) {
        const QString file = out + QLatin1Char('/') + QLatin1String(name);
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(file))
            std::fprintf(stderr, "desktop-shots: could not write %s\n", qPrintable(file));
        else
            std::printf("%s\n", qPrintable(file));
    };
    auto modal = [](const char* name) {
        return [name] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w->isVisible() && w->objectName() == QLatin1String(name);
        };
    };
    auto closeModal = [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    };
    auto preview = [] { return TopLevel("ReportPreview"); };

    Steps steps;
    // The windows placed as the host places them on this display, remembering nothing.
    WindowPlacement placement(nullptr);
    if (!prefix.isEmpty()) {
        auto shot = [&](const char* what) {
            return [&, what] { shoot(qPrintable(prefix + QLatin1String(what))); };
        };
        auto main = [] { return TopLevel("FrmNmGotra"); };
        steps.Then([&] { return main() != nullptr; }, shot("-principal.png"));
        // A convention date's days typed over and saved with Ctrl+S: what the window then says.
        steps.Then(
            [&] { return main() != nullptr; },
            [&] {
                Child<QTabWidget>(main(), "PctNmGotra")->setCurrentIndex(1);
                auto* grid = Child<QTableView>(main(), "DBGDetalle");
                grid->setFocus();
                for (int r = 0; r < grid->model()->rowCount(); ++r)
                    if (grid->model()->index(r, 1).data().toString().startsWith(QLatin1Char('D'))) {
                        grid->setCurrentIndex(grid->model()->index(r, 2));
                        break;
                    }
                QTest::keyClick(grid, Qt::Key_F2);
                if (auto* line = grid->viewport()->findChild<QLineEdit*>()) {
                    line->selectAll();
                    QTest::keyClicks(line, QStringLiteral("28"));
                    QTest::keyClick(line, Qt::Key_Return);
                }
                QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier);
            });
        steps.Then([&] { return main() != nullptr; }, shot("-guardado.png"));
        steps.Then([&] { return main() != nullptr; },
                   [&] { Child<QAbstractButton>(main(), "spbPreview")->click(); });
        steps.Then([&] { return preview() != nullptr; }, shot("-vista-previa.png"));
        steps.Then([&] { return preview() != nullptr; },
                   [&] {
                       preview()->close();
                       main()->close();
                   });
        steps.Start();
        QtDialogService dialogs;
        const int rc = RunModule(DefaultModulePath(), login, HeadlessOutput{}, dialogs);
        return rc != 0 || steps.failed ? 1 : 0;
    }
    steps.Then([] { return TopLevel("FrmNmGotra") != nullptr; },
               [&] {
                   TopLevel("FrmNmGotra")->move(20, 20);
                   Child<QAbstractButton>(TopLevel("FrmNmGotra"), "spbPreview")->click();
               });
    steps.Then([&] { return preview() != nullptr; },
               [&] {
                   preview()->setGeometry(60, 40, 1000, 720);
                   QTimer::singleShot(800, [&] { shoot("zorvan-vista-previa.png"); });
               });
    steps.Then([&] { return preview() != nullptr; },
               [&] {
                   Child<QAbstractButton>(preview(), "btnPrint")->click(); // modal: waits here
               });
    steps.Then(modal("PrintDialog"), [&] {
        shoot("zorvan-imprimir.png");
        closeModal();
    });
    steps.Then([&] { return preview() && !QApplication::activeModalWidget(); },
               [&] { Child<QAbstractButton>(preview(), "btnPageSetup")->click(); });
    steps.Then(modal("PageSetupDialog"), [&] {
        shoot("zorvan-configurar-pagina.png");
        closeModal();
    });
    steps.Then([&] { return preview() && !QApplication::activeModalWidget(); },
               [&] {
                   preview()->close();
                   for (QAction* top : Child<QMenuBar>(TopLevel("FrmNmGotra"), "MMnFrm")->actions())
                       for (QAction* a : top->menu() ? top->menu()->actions() : QList<QAction*>())
                           if (a->objectName() == QStringLiteral("PrepararPgina1"))
                               return a->trigger();
               });
    steps.Then(modal("PrinterSetupDialog1"), [&] {
        shoot("zorvan-configurar-impresora.png");
        closeModal();
    });
    // The lookup: a dialog border without system buttons, centred on the screen it opens from.
    steps.Then([] { return !QApplication::activeModalWidget(); },
               [&] { Child<QAbstractButton>(TopLevel("FrmNmGotra"), "ZPFCOD_TNOM")->click(); });
    steps.Then(modal("Captura"), [&] {
        shoot("zorvan-busqueda.png");
        QApplication::activeModalWidget()->close();
    });
    steps.Then([] { return !QApplication::activeModalWidget(); },
               [] { TopLevel("FrmNmGotra")->close(); });
    steps.Start();

    QtDialogService dialogs;
    const int rc = RunModule(DefaultModulePath(), login, HeadlessOutput{}, dialogs);
    return rc != 0 || steps.failed ? 1 : 0;
}
