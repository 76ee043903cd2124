// The maintenance screen with the application server at a distance: zorvan-appserver serve on a
// demo database, reached over HTTP through a relay that delays every byte by half a round trip
// each way, and the real module loaded as the host loads it and driven through its widgets.
// For each round trip (0, 20, 40 and 100 ms) and each user action it prints the number of requests
// the desktop sent (counted by the relay) and the wall time, the median of the runs:
//   distance ACTION rtt=40 calls=N wall_ms=T
// then the goals, each with its figure from this run.
#include "appserver/e2e/e2esupport.h"
#include "appserver/tests/testdb.h"
#include "bench/nethops.h"
#include "framework/frmformamaestro.h"
#include "framework/znavegador.h"
#include "framework/zpfield.h"
#include "framework/zscmbcodigo.h"
#include "module/CNmGotra.h"
#include "platform/core/application.h"
#include "platform/core/dialogs.h"
#include "platform/data/dataset.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/speedbutton.h"
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCompanies = 10;
constexpr int kDetailRows = 6;
const char* const kActions[] = {"open",   "company",     "next-master", "detail-move",
                                "lookup", "save-detail", "listing"};

// Counts what the screen says, so a run that showed an error is not taken for a quick one.
class CountingDialogs : public ConsoleDialogService {
public:
    void ShowMessage(const UnicodeString& text) override {
        ++shown;
        ConsoleDialogService::ShowMessage(text);
    }
    TModalResult MessageDlg(const UnicodeString& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override {
        ++shown;
        return ConsoleDialogService::MessageDlg(text, type, buttons);
    }
    int shown = 0;
};

struct Figure {
    long calls = 0;
    double ms = 0;
};

struct World {
    zsrvtest::DemoServer demo{zsrvtest::StoreKind::Sqlite, kCompanies, kDetailRows};
    zve2e::ServerProcess server{demo.Uri};
    zbench::DelayRelay relay{"127.0.0.1", server.Port(), std::chrono::microseconds(0)};
    void* lib = dlopen(CNMGOTRA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ZOpLoadDllWFn load = lib ? reinterpret_cast<ZOpLoadDllWFn>(dlsym(lib, "ZOpLoadDllW")) : nullptr;
    ZOpUnLoadDllFn unload =
        lib ? reinterpret_cast<ZOpUnLoadDllFn>(dlsym(lib, "ZOpUnLoadDll")) : nullptr;
    CountingDialogs dialogs;
    // rtt -> action -> one figure per run
    std::map<int, std::map<std::string, std::vector<Figure>>> runs;
};

World* gWorld = nullptr;

// Lets the screen finish what the action started: queued events, the paints of what changed
// among them (the grids compute the rows they draw).
void Settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

template <class T> T* Find(QWidget* form, const char* name) {
    return form->findChild<T*>(QString::fromLatin1(name));
}

// Closes the modal dialog the action opened once it is up.
void CloseModalWhenShown() {
    QTimer::singleShot(1, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        else
            CloseModalWhenShown();
    });
}

// One run of every action at the relay's present delay. False when something failed.
bool RunActions(World& w, int rtt, std::string& why) {
    auto& figures = w.runs[rtt];
    QWidget* form = nullptr;
    auto measure = [&](const char* action, const std::function<void()>& act) {
        const long c0 = w.relay.Requests();
        const auto t0 = Clock::now();
        act();
        Settle();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        figures[action].push_back({w.relay.Requests() - c0, ms});
    };
    const int shownBefore = w.dialogs.shown;
    const std::u16string server = u"127.0.0.1:" + ustr::IntToStr(w.relay.Port());
    measure("open", [&] {
        const std::uintptr_t handle = w.load(0, u"http", u"", server.c_str(), u"ana",
                                             w.demo.AnaPassword.c_str(), u"2", u"", u"1.0;bench");
        form = QWidget::find(static_cast<WId>(handle));
        if (form)
            form->show();
    });
    auto* main = dynamic_cast<TfrmFormaMaestro*>(form);
    if (!main) {
        why = "the module did not open";
        return false;
    }
    auto* pages = Find<TPageControl>(form, "PctNmGotra");
    auto* masterGrid = Find<TDBGrid>(form, "DBGFrm");
    auto* detailGrid = Find<TDBGrid>(form, "DBGDetalle");
    auto* lookup = Find<TZPField>(form, "ZPField2");
    auto* navigator = Find<TZNavegador>(form, "ZNavegador1");
    auto* preview = Find<TSpeedButton>(form, "spbPreview");
    if (!pages || !masterGrid || !detailGrid || !lookup || !navigator || !preview) {
        why = "a control of the screen is missing";
        w.unload();
        return false;
    }
    measure("company", [&] {
        main->cmbEmpresa->setFocus();
        QTest::keyClick(main->cmbEmpresa, Qt::Key_Down);
    });
    measure("next-master", [&] {
        masterGrid->setFocus();
        QTest::keyClick(masterGrid, Qt::Key_Down);
    });
    pages->SetActivePageIndex(1);
    Settle();
    measure("detail-move", [&] {
        detailGrid->setFocus();
        QTest::keyClick(detailGrid, Qt::Key_Down);
    });
    pages->SetActivePageIndex(0);
    Settle();
    measure("lookup", [&] {
        CloseModalWhenShown();
        QTest::mouseClick(lookup, Qt::LeftButton);
    });
    pages->SetActivePageIndex(1);
    Settle();
    // The edit is typed before the clock starts: the save is the post and what follows it.
    TDataSet* detail = detailGrid->DataSet();
    for (detail->First(); !detail->Eof(); detail->Next())
        if (detail->FieldByName(u"TIP_DIAS")->AsString() == u"D")
            break;
    if (detail->Eof()) {
        why = "no detail row of day type D";
        w.unload();
        return false;
    }
    Settle();
    const int days = detail->FieldByName(u"DIA_PERI")->AsInteger() == 23 ? 24 : 23;
    detailGrid->setFocus();
    detailGrid->SetSelectedField(detail->FieldByName(u"DIA_PERI"));
    QTest::keyClick(detailGrid, Qt::Key_F2);
    for (QLineEdit* line : detailGrid->viewport()->findChildren<QLineEdit*>())
        if (line->isVisible()) {
            line->selectAll();
            QTest::keyClicks(line, QString::number(days));
            QTest::keyClick(line, Qt::Key_Return);
        }
    QApplication::processEvents();
    measure("save-detail",
            [&] { QTest::mouseClick(navigator->Button(TNavigateBtn::nbPost), Qt::LeftButton); });
    if (detail->FieldByName(u"DIA_PERI")->AsInteger() != days ||
        detail->State() != TDataSetState::dsBrowse) {
        why = "the detail row was not saved";
        w.unload();
        return false;
    }
    pages->SetActivePageIndex(0);
    Settle();
    const QWidgetList before = QApplication::topLevelWidgets();
    measure("listing", [&] { QTest::mouseClick(preview, Qt::LeftButton); });
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!before.contains(top) && top->isVisible())
            top->close();
    w.unload();
    QApplication::processEvents();
    if (w.dialogs.shown != shownBefore) {
        why = "the screen showed a message";
        return false;
    }
    return true;
}

void BM_Distance(benchmark::State& state) {
    World& w = *gWorld;
    const int rtt = static_cast<int>(state.range(0));
    w.relay.SetOneWay(std::chrono::microseconds(rtt * 500));
    for (auto _ : state) {
        std::string why;
        if (!RunActions(w, rtt, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
}
// More runs on loopback, where a run is short and its figures spread the most.
BENCHMARK(BM_Distance)->Arg(0)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Distance)->Arg(20)->Arg(40)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

Figure Median(std::vector<Figure> v) {
    std::sort(v.begin(), v.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
    Figure f = v[v.size() / 2];
    for (const Figure& x : v)
        f.calls = std::max(f.calls, x.calls);
    return f;
}

// The figures of the build before each action asked for what it needs in one request, at one
// hour of a shared machine (its load moves them by a third): to judge a change at 0 ms,
// scripts/distance-ab.sh runs an earlier revision and this tree in turns.
struct Before {
    const char* action;
    long calls;
    double ms0; // wall time at 0 ms round trip
};
const Before kBefore[] = {
    {"open", 6, 12.0},  {"company", 3, 2.7},     {"next-master", 2, 1.6}, {"detail-move", 1, 1.2},
    {"lookup", 2, 2.9}, {"save-detail", 2, 2.1}, {"listing", 2, 11.5},
};

void Goal(const char* what, double figure, double limit, const char* unit) {
    std::printf("goal %-44s %8.1f %-5s (at most %.0f) %s\n", what, figure, unit, limit,
                figure <= limit ? "met" : "NOT MET");
}

void PrintFigures(World& w) {
    std::printf("\n");
    std::map<int, std::map<std::string, Figure>> m;
    for (auto& [rtt, actions] : w.runs)
        for (const char* a : kActions)
            if (!actions[a].empty()) {
                m[rtt][a] = Median(actions[a]);
                std::printf("distance %s rtt=%d calls=%ld wall_ms=%.1f\n", a, rtt, m[rtt][a].calls,
                            m[rtt][a].ms);
            }
    if (!m.count(0) || !m.count(40))
        return;
    std::printf("\n");
    const auto& at0 = m[0];
    const auto& at40 = m[40];
    struct Want {
        const char* action;
        long calls;
        double ms40;
    };
    const Want wants[] = {{"open", 3, 160},       {"company", 1, 60}, {"next-master", 1, 60},
                          {"detail-move", 1, 60}, {"lookup", 1, 60},  {"save-detail", 1, 60},
                          {"listing", 1, 80}};
    for (const Want& want : wants) {
        const std::string calls = std::string("calls: ") + want.action;
        Goal(calls.c_str(), at0.at(want.action).calls, want.calls, "calls");
        const std::string wall = std::string("wall at 40 ms: ") + want.action;
        Goal(wall.c_str(), at40.at(want.action).ms, want.ms40, "ms");
    }
    for (const Before& b : kBefore) {
        if (b.ms0 <= 0)
            continue;
        std::printf("before %-12s calls %3ld -> %3ld   wall at 0 ms %6.1f -> %6.1f ms (%.2fx)\n",
                    b.action, b.calls, at0.at(b.action).calls, b.ms0, at0.at(b.action).ms,
                    at0.at(b.action).ms / b.ms0);
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The journal of unsaved changes goes to a folder of the run's own, removed at its end, never
    // to the user's; beside the working folder, so that its writes reach a disk as a desktop's do.
    QTemporaryDir data(QDir::currentPath() + "/zv-bench-data-XXXXXX");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    World world;
    if (!world.load || !world.unload) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    gWorld = &world;
    IDialogService* previous = Application().SetDialogService(&world.dialogs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintFigures(world);
    Application().SetDialogService(previous);
    gWorld = nullptr;
    return 0;
}
