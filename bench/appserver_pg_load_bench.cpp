// The load of many desktops on one zorvan-appserver serve over loopback, on PostgreSQL: 16
// connections fetching their company's detail rows and applying a one-row change every four
// fetches, for 20 seconds (--load_seconds=N to change it; --server_threads=N sets the server's
// event loops). In the same run, on the same database, for as long and with as many clients:
// `pgbench -S` through pgbouncer (transaction pooling, a pool of 16), the goal's baseline (our
// requests per second at least 2x its transactions per second); and beside it `pgbench -S`
// straight, the load's own statements straight through pgbench, and `pgbench -S` through a
// forwarder that only copies the bytes (what one hop that does no work keeps here).
#include "appserver/e2e/e2esupport.h"
#include "appserver/e2e/loadrun.h"
#include "appserver/tests/testdb.h"
#include "bench/benchratio.h"
#include "bench/loadbench.h"
#include "bench/nethops.h"
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int gSeconds = 20;
long gServerThreads = -1; // -1: the default

std::vector<std::string> ServerArgs() {
    std::vector<std::string> a;
    if (gServerThreads > 0)
        a.insert(a.end(), {"--threads", std::to_string(gServerThreads)});
    return a;
}
constexpr int kClients = 16;

struct Fixture {
    zve2e::BenchInstance instance;
    zsrvtest::DemoServer demo{zsrvtest::StoreKind::Postgres, kClients, 20};
    zve2e::ServerProcess server{demo.Uri, ServerArgs()};
};

Fixture& F() {
    static Fixture f;
    return f;
}

double gOursPerSecond = 0, gPgbenchPerSecond = 0, gSameStatementsPerSecond = 0,
       gForwardedPerSecond = 0, gPgbouncerPerSecond = 0;

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void BM_Load_Server(benchmark::State& state) {
    zve2e::LoadOptions o;
    o.Url = F().server.Url();
    o.User = u"ana";
    o.Password = F().demo.AnaPassword;
    o.Clients = kClients;
    o.Duration = std::chrono::seconds(gSeconds);
    gOursPerSecond = RunLoadBenchmark(state, o).PerSecond();
}

// The password file a pgbench run on `uri` reads: the address's own (passfile=), the one the
// benchmark's instance made, or the environment's.
std::string PassFileOf(const std::string& uri) {
    const auto at = uri.find("passfile=");
    if (at != std::string::npos)
        return uri.substr(at + 9, uri.find('&', at) - (at + 9));
    if (!F().instance.PassFile().empty())
        return F().instance.PassFile();
    const char* env = std::getenv("PGPASSFILE");
    return env ? env : "";
}

// pgbench run on `uri`, with the password file that address needs.
std::string Pgbench(const std::string& uri) {
    const std::string passFile = PassFileOf(uri);
    return (passFile.empty() ? "" : "PGPASSFILE=" + Quote(passFile) + " ") +
           Quote(zve2e::PgBinDir() + "/pgbench");
}

// pgbench with as many clients for as long on `uri`, with `what` saying which transactions; its
// rate.
double RunPgbench(const std::string& what, const std::string& uri) {
    const std::string out = zve2e::RunCommand(
        Pgbench(uri) + " -n -c " + std::to_string(kClients) + " -j " + std::to_string(kClients) +
        " -T " + std::to_string(gSeconds) + " " + what + " " + Quote(uri) + " 2>&1");
    auto at = out.find("tps = ");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 6);
}

double RunPgbench(const std::string& what) {
    return RunPgbench(what, ustr::ToUtf8(F().demo.Uri));
}

// pgbench's own tables, made once.
void InitPgbench() {
    static bool done = false;
    if (done)
        return;
    const std::string uri = ustr::ToUtf8(F().demo.Uri);
    zve2e::RunCommand(Pgbench(uri) + " -i -s 1 -q " + Quote(uri) + " > /dev/null 2>&1");
    done = true;
}

// A pgbench run's rate as the benchmark's counter, kept in `into` for the lines at the end.
void Report(benchmark::State& state, double tps, double& into) {
    state.counters["tps"] = tps;
    into = tps;
    if (tps <= 0)
        state.SkipWithError("pgbench gave no rate");
}

void BM_Load_Pgbench(benchmark::State& state) {
    double tps = 0;
    for (auto _ : state) {
        InitPgbench();
        tps = RunPgbench("-S");
    }
    Report(state, tps, gPgbenchPerSecond);
}

// The host and port of postgresql://[user@]host:port/...; false when it names no port.
bool HostAndPort(const std::string& uri, std::string& host, std::string& port) {
    const auto from = uri.find('@') == std::string::npos ? uri.find("://") + 3 : uri.find('@') + 1;
    const auto colon = uri.find(':', from), path = uri.find('/', from);
    if (colon == std::string::npos || path == std::string::npos || colon > path)
        return false;
    host = uri.substr(from, colon - from);
    port = uri.substr(colon + 1, path - colon - 1);
    return true;
}

// `uri` moved from `port` to `to`, with `passFile` for its password file: a copy of the one it
// had, each line of `port` given again for `to`. The file goes in a folder of the caller's own.
std::string MovedTo(const std::string& uri, const std::string& port, std::uint16_t to,
                    const std::string& passFile) {
    {
        std::ifstream in(PassFileOf(uri));
        std::ofstream out(passFile);
        for (std::string line; std::getline(in, line);) {
            out << line << '\n';
            const auto a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b != std::string::npos && line.substr(a + 1, b - a - 1) == port)
                out << line.substr(0, a + 1) << to << line.substr(b) << '\n';
        }
    }
    // libpq ignores a password file that others may read
    std::filesystem::permissions(passFile, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    const std::string from = ":" + port + "/";
    std::string moved = uri;
    moved.replace(moved.find(from), from.size(), ":" + std::to_string(to) + "/");
    const auto at = moved.find("passfile=");
    if (at != std::string::npos)
        moved.replace(at + 9, moved.find('&', at) - (at + 9), passFile);
    else
        moved += (moved.find('?') == std::string::npos ? "?passfile=" : "&passfile=") + passFile;
    return moved;
}

// pgbench -S through what listens on `to` in place of the database's own `port`; its rate goes
// to `into`. The copied password file lives in a folder of its own, removed afterwards.
void RunPgbenchThrough(benchmark::State& state, const std::string& uri, const std::string& port,
                       std::uint16_t to, const char* folderPrefix, double& into) {
    const std::string dir = zve2e::MakeTempDir(folderPrefix);
    const std::string via = MovedTo(uri, port, to, dir + "/pgpass");
    double tps = 0;
    for (auto _ : state) {
        InitPgbench();
        tps = RunPgbench("-S", via);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    Report(state, tps, into);
}

// pgbench -S with the database behind a zbench::TcpForwarder.
void BM_Load_PgbenchThroughForwarder(benchmark::State& state) {
    const std::string uri = ustr::ToUtf8(F().demo.Uri);
    std::string host, port;
    if (!HostAndPort(uri, host, port)) {
        state.SkipWithError("the address names no port");
        return;
    }
    zbench::TcpForwarder forwarder(host, static_cast<std::uint16_t>(std::atoi(port.c_str())));
    RunPgbenchThrough(state, uri, port, forwarder.Port(), "zvfwd-", gForwardedPerSecond);
}

// The user and password a password file gives for `port` (the first line of it), empty if none.
std::pair<std::string, std::string> LoginFor(const std::string& passFile, const std::string& port) {
    std::ifstream in(passFile);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> parts(1);
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '\\' && i + 1 < line.size())
                parts.back() += line[++i];
            else if (line[i] == ':' && parts.size() < 5)
                parts.emplace_back();
            else
                parts.back() += line[i];
        if (parts.size() == 5 && (parts[1] == port || parts[1] == "*"))
            return {parts[3], parts[4]};
    }
    return {};
}

// A pgbouncer of the benchmark's own in front of the database: transaction pooling, a pool of
// as many server connections as there are clients, loopback only, in a folder of its own
// (pgbouncer does not run as root: then it runs as the database's system user).
class Pgbouncer {
public:
    Pgbouncer(const std::string& host, const std::string& port, const std::string& user,
              const std::string& password, const std::string& searchPath)
        : dir_(zve2e::MakeTempDir("zvbouncer-")), port_(zbench::FreeLoopbackPort()) {
        std::ofstream(dir_ + "/users.txt") << '"' << user << "\" \"" << password << "\"\n";
        std::ofstream(dir_ + "/pgbouncer.ini")
            << "[databases]\n* = host=" << host << " port=" << port
            << (searchPath.empty() ? "" : " connect_query='SET search_path TO " + searchPath + "'")
            << "\n"
            << "[pgbouncer]\nlisten_addr = 127.0.0.1\nlisten_port = " << port_ << "\n"
            << "unix_socket_dir =\nignore_startup_parameters = options\nauth_type = "
               "scram-sha-256\nauth_file = "
            << dir_ << "/users.txt\npool_mode = transaction\ndefault_pool_size = " << kClients
            << "\nmax_client_conn = " << 4 * kClients << "\npidfile = " << dir_
            << "/pgbouncer.pid\nlogfile = " << dir_ << "/pgbouncer.log\n";
        std::filesystem::permissions(dir_ + "/users.txt", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
        const char* bin = std::getenv("ZV_PGBOUNCER");
        std::string run =
            Quote(bin ? bin : "/usr/sbin/pgbouncer") + " -d -q " + Quote(dir_ + "/pgbouncer.ini");
        if (::geteuid() == 0) {
            zve2e::RunCommand("chown -R postgres: " + Quote(dir_));
            run = "runuser -u postgres -- " + run;
        }
        zve2e::RunCommand(run + " 2>&1");
        running_ = zbench::WaitForLoopbackPort(port_, std::chrono::seconds(10));
    }
    ~Pgbouncer() {
        std::ifstream pid(dir_ + "/pgbouncer.pid");
        long n = 0;
        if (pid >> n && n > 0)
            ::kill(static_cast<pid_t>(n), SIGTERM);
        for (int i = 0; i < 100 && n > 0 && ::kill(static_cast<pid_t>(n), 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // its own shutdown
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Pgbouncer(const Pgbouncer&) = delete;
    Pgbouncer& operator=(const Pgbouncer&) = delete;

    bool Running() const { return running_; }
    std::uint16_t Port() const { return port_; }

private:
    std::string dir_;
    std::uint16_t port_;
    bool running_ = false;
};

// pgbench -S with the database behind pgbouncer: what a pooler that only forwards statements
// serves here, for the load's goal.
void BM_Load_PgbenchThroughPgbouncer(benchmark::State& state) {
    const std::string uri = ustr::ToUtf8(F().demo.Uri);
    std::string host, port;
    if (!HostAndPort(uri, host, port)) {
        state.SkipWithError("the address names no port");
        return;
    }
    const auto [user, password] = LoginFor(PassFileOf(uri), port);
    if (user.empty()) {
        state.SkipWithError("no password for the database in the password file");
        return;
    }
    // The demo's schema goes in the address as a startup option, which a pooler does not pass on:
    // each of its connections sets it instead.
    std::string searchPath;
    if (const auto at = uri.find("search_path%3D"); at != std::string::npos)
        searchPath = uri.substr(at + 14, uri.find('&', at) - (at + 14));
    Pgbouncer bouncer(host, port, user, password, searchPath);
    if (!bouncer.Running()) {
        state.SkipWithError("pgbouncer did not start (is it installed? scripts/setup.sh)");
        return;
    }
    RunPgbenchThrough(state, uri, port, bouncer.Port(), "zvbouncerpass-", gPgbouncerPerSecond);
}

// The load's own statements, each client on its company, straight through pgbench (prepared):
// what the database alone does with them, for comparison with BM_Load_Server.
void BM_Load_PgbenchSameStatements(benchmark::State& state) {
    const std::string dir = zve2e::MakeTempDir("zvload-");
    const std::string fetch = dir + "/fetch.sql", apply = dir + "/apply.sql";
    std::ofstream(fetch) << "\\set c :client_id + 1\n"
                            "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, FEC_CONV, TIP_DIAS, "
                            "DIA_PERI FROM NM_GODTR WHERE COD_EMPR = :c ORDER BY COD_EMPR, "
                            "FEC_CONV;\n";
    std::ofstream(apply) << "\\set c :client_id + 1\n"
                            "UPDATE NM_GODTR SET DIA_PERI = DIA_PERI WHERE COD_EMPR = :c AND "
                            "FEC_CONV = (SELECT FEC_CONV FROM NM_GODTR WHERE COD_EMPR = :c "
                            "ORDER BY FEC_CONV OFFSET 1 LIMIT 1);\n";
    double tps = 0;
    for (auto _ : state)
        tps = RunPgbench("-M prepared -f " + Quote(fetch) + "@4 -f " + Quote(apply) + "@1");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    Report(state, tps, gSameStatementsPerSecond);
}

BENCHMARK(BM_Load_Server)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Load_PgbenchSameStatements)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Load_Pgbench)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Load_PgbenchThroughForwarder)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Load_PgbenchThroughPgbouncer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--load_seconds=", 15) == 0)
            gSeconds = std::atoi(argv[i] + 15);
        else if (std::strncmp(argv[i], "--server_threads=", 17) == 0)
            gServerThreads = std::atol(argv[i] + 17);
    if (gSeconds < 1)
        gSeconds = 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gOursPerSecond > 0 && gPgbouncerPerSecond > 0) {
        std::printf("\nLoad requests/s / pgbench -S -c %d through pgbouncer (transaction pooling, "
                    "pool of %d) transactions/s, same database, same run\n",
                    kClients, kClients);
        zbench::PrintRatio("Load vs pgbouncer", gOursPerSecond / gPgbouncerPerSecond, {2.0, true});
    }
    if (gOursPerSecond > 0 && gPgbenchPerSecond > 0)
        std::printf("(pgbench -S straight: %.0f transactions/s; the load reaches %.2fx of it)\n",
                    gPgbenchPerSecond, gOursPerSecond / gPgbenchPerSecond);
    if (gOursPerSecond > 0 && gSameStatementsPerSecond > 0 && gPgbenchPerSecond > 0)
        std::printf("(the same statements straight through pgbench: %.0f transactions/s, %.2fx of "
                    "pgbench -S; the load reaches %.2fx of them)\n",
                    gSameStatementsPerSecond, gSameStatementsPerSecond / gPgbenchPerSecond,
                    gOursPerSecond / gSameStatementsPerSecond);
    if (gForwardedPerSecond > 0 && gPgbenchPerSecond > 0)
        std::printf("(pgbench -S through a forwarder that only copies the bytes: %.0f "
                    "transactions/s, %.2fx of pgbench -S straight: what one hop that does no work "
                    "keeps here)\n",
                    gForwardedPerSecond, gForwardedPerSecond / gPgbenchPerSecond);
    benchmark::Shutdown();
    return 0;
}
