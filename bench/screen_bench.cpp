// Opening the maintenance screen on a demo database of 200 companies: from the load entry to the
// window handle and the master grid painted, and the peak memory of that process, each against a
// bare Qt screen doing the same in the same run: a QTableView on a QSqlTableModel of the master
// table with the detail table below, which also verifies the user's password against the same
// stored Argon2id hash, so both pay the login.
//
// Each open runs in a child process of its own (this program started again with --child), so
// each peak memory is that of one open. The password reaches the child on standard input and
// the child writes its measurements to a file named on its command line.
#include "appserver/store/demodata.h"
#include "bench/benchratio.h"
#include "module/CNmGotra.h"
#include "platform/core/ustring.h"
#include <QAbstractScrollArea>
#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sodium.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kCompanies = 200;
// ChildModule spells the same name out as a literal, so the two must change together.
constexpr const char* kUser = "bench";

using Clock = std::chrono::steady_clock;

// ru_maxrss is in KiB on Linux and is a high-water mark: it does not fall when memory is freed.
long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Tells when a widget has painted once.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    // Returning false lets the event go on to the widget, which would otherwise not draw.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// There is no time limit, so the filter must be installed and the widget shown before this is
// called.
void WaitPainted(const PaintWatch& watch) {
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// getline drops the newline that RunChild writes after the password.
std::string ReadPassword() {
    std::string pw;
    std::getline(std::cin, pw);
    return pw;
}

// ---- the two children

int ChildModule(const std::string& path, const std::string& result) {
    // QApplication keeps references to argc and argv, so they are locals that live as long as it
    // does.
    int argc = 1;
    char name[] = "screen_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const UnicodeString uri = u"sqlite:" + ustr::FromUtf8(path);
    const UnicodeString password = ustr::FromUtf8(ReadPassword());
    // Loaded before the clock starts, and RTLD_NOW resolves the library's symbols here rather than
    // during the timed open.
    void* lib = dlopen(CNMGOTRA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto load = reinterpret_cast<ZOpLoadDllWFn>(dlsym(lib, "ZOpLoadDllW"));
    auto unload = reinterpret_cast<ZOpUnLoadDllFn>(dlsym(lib, "ZOpUnLoadDll"));
    PaintWatch watch;
    const auto t0 = Clock::now();
    const std::uintptr_t handle =
        load(0, u"local", uri.c_str(), u"", u"bench", password.c_str(), u"1", u"", u"1.0;bench");
    // The handle is a native window id; find maps it back to the widget, which works because the
    // screen lives in this same process.
    QWidget* form = QWidget::find(static_cast<WId>(handle));
    auto* grid = form ? form->findChild<QAbstractScrollArea*>(QStringLiteral("DBGFrm")) : nullptr;
    if (!grid)
        return 1;
    // A scroll area paints on its viewport, so the filter goes there, and before show so that the
    // first paint is not missed.
    grid->viewport()->installEventFilter(&watch);
    form->show();
    WaitPainted(watch);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long rss = PeakRssKiB();
    unload();
    // The temporary stream is flushed and closed at the end of the statement. RunChild reads the
    // two numbers back in this order.
    std::ofstream(result) << seconds << ' ' << rss << '\n';
    return 0;
}

int ChildBare(const std::string& path, const std::string& result) {
    int argc = 1;
    char name[] = "screen_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const std::string password = ReadPassword();
    // Initialised before t0, so the library's setup is not part of the measured time.
    if (sodium_init() < 0)
        return 1;
    PaintWatch watch;
    const auto t0 = Clock::now();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open())
        return 1;
    {
        // The block ends the query before the models are built on the same connection.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT HAS_CLAV FROM GN_USUAR WHERE NOM_USUA = ?"));
        q.addBindValue(QString::fromLatin1(kUser).toUpper());
        if (!q.exec() || !q.next())
            return 1;
        const QByteArray hash = q.value(0).toString().toUtf8();
        // Verifying computes the hash again with the cost settings stored in the string, so its
        // time and memory fall inside the measurement; 0 means a match.
        if (crypto_pwhash_str_verify(hash.constData(), password.data(), password.size()) != 0)
            return 1;
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* master = new QTableView(&window);
    auto* masterModel = new QSqlTableModel(&window, db);
    masterModel->setTable(QStringLiteral("NM_GOTRA"));
    masterModel->select();
    master->setModel(masterModel);
    auto* detail = new QTableView(&window);
    auto* detailModel = new QSqlTableModel(&window, db);
    detailModel->setTable(QStringLiteral("NM_GODTR"));
    // Set before select, so the detail table is queried once, with the filter in place.
    detailModel->setFilter(QStringLiteral("COD_EMPR = 1"));
    detailModel->select();
    detail->setModel(detailModel);
    layout->addWidget(master);
    layout->addWidget(detail);
    window.resize(866, 522);
    // Only the master grid is watched; the time stops at its first paint, whether or not the
    // detail grid has painted.
    master->viewport()->installEventFilter(&watch);
    window.show();
    WaitPainted(watch);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long rss = PeakRssKiB();
    std::ofstream(result) << seconds << ' ' << rss << '\n';
    return 0;
}

// ---- the parent

struct Totals {
    double seconds = 0;
    int runs = 0;
    // The largest peak of the runs, while seconds is their sum.
    long peakKiB = 0;
};

// Filled in by main before the benchmarks run, because RunChild builds its command from them.
std::string gSelf, gDatabase, gPassword;
Totals gModule, gBare;

// Starts this program as a child of the given kind and reads its measurements.
bool RunChild(const char* kind, double& seconds, long& rssKiB) {
    // Lies beside the database, such as demo.db.module.txt, so it goes when main removes the
    // directory. Later runs of the same kind overwrite it.
    const std::string result = gDatabase + "." + kind + ".txt";
    const std::string cmd = "QT_QPA_PLATFORM=offscreen '" + gSelf + "' --child " + kind + " '" +
                            gDatabase + "' '" + result + "'";
    FILE* child = popen(cmd.c_str(), "w");
    if (!child)
        return false;
    std::fprintf(child, "%s\n", gPassword.c_str());
    // pclose sends the end of input and waits for the child. Any status but 0 stops here, so the
    // file of an earlier run is not read as this one's.
    if (pclose(child) != 0)
        return false;
    std::ifstream in(result);
    return static_cast<bool>(in >> seconds >> rssKiB);
}

void Open(benchmark::State& state, const char* kind, Totals& totals) {
    for (auto _ : state) {
        double seconds = 0;
        long rss = 0;
        if (!RunChild(kind, seconds, rss)) {
            state.SkipWithError("the child process failed");
            return;
        }
        // The child's own figure is reported, which leaves out process start, QApplication setup
        // and the wait for exit.
        state.SetIterationTime(seconds);
        totals.seconds += seconds;
        ++totals.runs;
        totals.peakKiB = std::max(totals.peakKiB, rss);
    }
    state.counters["peak_MiB"] = static_cast<double>(totals.peakKiB) / 1024.0;
}

void BM_ModuleScreen(benchmark::State& state) {
    Open(state, "module", gModule);
}
void BM_BareQtScreen(benchmark::State& state) {
    Open(state, "bare", gBare);
}

// The fixed count gives five opens of each kind, with no trial runs to choose a number of
// iterations.
BENCHMARK(BM_BareQtScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ModuleScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

std::string RandomPassword() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 20; ++i)
        s += alphabet[rd() % (sizeof alphabet - 1)];
    return s;
}

} // namespace

int main(int argc, char** argv) {
    // Handled before the benchmark library sees the arguments; a child only performs its one open
    // and exits.
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "module") == 0)
            return ChildModule(argv[3], argv[4]);
        if (std::strcmp(argv[2], "bare") == 0)
            return ChildBare(argv[3], argv[4]);
        return 2;
    }
    // Resolved to the real path here, since in the command line /proc/self/exe would mean the
    // shell that popen starts.
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    std::string dir = (std::filesystem::temp_directory_path() / "zvscreen-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so dir holds the real name afterwards.
    if (!mkdtemp(dir.data()))
        return 1;
    gDatabase = dir + "/demo.db";
    gPassword = RandomPassword();
    {
        zsrv::DemoOptions o;
        o.Companies = kCompanies;
        o.Users.push_back({ustr::FromUtf8(kUser), u"BENCH", u"A", ustr::FromUtf8(gPassword), {}});
        zsrv::CreateDemoDatabase(u"sqlite:" + ustr::FromUtf8(gDatabase), o);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error code remove_all does not throw, so a failed clean-up does not lose the
    // results.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // A kind has no runs when a filter left it out or its first child failed; the averages below
    // would then divide by zero.
    if (gModule.runs == 0 || gBare.runs == 0)
        return 1;
    // Times are averages in milliseconds: 1.5 s over 5 runs prints as 300.0.
    std::printf("\nScreen open, %d companies: %.1f ms against %.1f ms bare; peak memory %.1f MiB "
                "against %.1f MiB bare; same run\n",
                kCompanies, 1000 * gModule.seconds / gModule.runs,
                1000 * gBare.seconds / gBare.runs, gModule.peakKiB / 1024.0,
                gBare.peakKiB / 1024.0);
    // Module over bare, so 1.2 means the module took 20 percent longer.
    zbench::PrintRatio("time", (gModule.seconds / gModule.runs) / (gBare.seconds / gBare.runs),
                       {1.5});
    zbench::PrintRatio(
        "memory", static_cast<double>(gModule.peakKiB) / static_cast<double>(gBare.peakKiB), {1.5});
    return 0;
}
