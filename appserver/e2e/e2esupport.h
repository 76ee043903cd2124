#pragma once
// Processes for the end-to-end tests and the benchmarks: zorvan-appserver serve in a process of
// its own, and a throwaway PostgreSQL cluster of a test's own (for stopping the database under a
// running server). Errors raise std::runtime_error with what the process said.
#include "platform/core/ustring.h"
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zve2e {

// Where the tests, the benchmarks and zorvan-appserver were built.
std::string BinDir();
std::string SourceDir();

// `zorvan-appserver serve --database URI --listen 127.0.0.1:0 ARGS...`, standard error into a
// file. The constructor returns once the server listens. The destructor stops it with SIGTERM
// (SIGKILL if it has not stopped within a few seconds).
class ServerProcess {
public:
    explicit ServerProcess(const UnicodeString& databaseUri, std::vector<std::string> args = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:PORT", or https when it serves HTTPS.
    std::string Url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0; }
    // SIGKILL, and waits for the process.
    void Kill();
    // SIGTERM, and waits up to `limit`; returns the exit code, or -1 when it did not exit by
    // itself (killed then).
    int Terminate(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // What it wrote on standard error so far.
    std::string Log() const;

private:
    std::string dir_;
    pid_t pid_ = -1;
    std::string scheme_;
    std::uint16_t port_ = 0;
};

// HAProxy on loopback in front of serve processes (their ports), with HaproxyConfig's
// configuration: each request goes in turn to one of those that answer. Stopped when destroyed.
class LoadBalancer {
public:
    explicit LoadBalancer(const std::vector<std::uint16_t>& backends);
    ~LoadBalancer();
    LoadBalancer(const LoadBalancer&) = delete;
    LoadBalancer& operator=(const LoadBalancer&) = delete;
    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// The configuration of HAProxy for serve processes on `backends`, listening on `listen`
// ("127.0.0.1:8210"); the README shows it.
std::string HaproxyConfig(const std::string& listen, const std::vector<std::uint16_t>& backends);

// A PostgreSQL cluster in a temporary folder (scripts/pgtest.sh), stopped and removed when
// destroyed. Its address carries the password file as libpq's passfile parameter, so it needs
// nothing from the environment and does not disturb another instance's.
class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // postgresql://zorvan@127.0.0.1:PORT/zvtest?passfile=...
    const std::string& Uri() const { return uri_; }
    const std::string& PassFile() const { return passFile_; }
    // The database goes away (fast shutdown: sessions are cut) and comes back on the same port.
    void Down();
    void Up();

private:
    std::string dir_, uri_, passFile_;
};

// The PostgreSQL instance a benchmark runs on: the one ZV_TEST_PG_URI names, or else a throwaway
// cluster of its own, which ZV_TEST_PG_URI then names for the rest of the process.
class BenchInstance {
public:
    BenchInstance();
    // The password file for programs that do not read libpq's passfile parameter from an
    // address ("" when the environment's applies).
    const std::string& PassFile() const { return passFile_; }

private:
    std::unique_ptr<PgCluster> own_;
    std::string passFile_;
};

// The folder of PostgreSQL's programs (ZV_PG_BINDIR, or the Debian default).
std::string PgBinDir();

// A new folder under the temporary one, named PREFIXxxxxxx; the caller removes it.
std::string MakeTempDir(const char* prefix);

// Runs `command` with /bin/sh; its standard output. Raises when it fails.
std::string RunCommand(const std::string& command);

// What a command said on its standard output and the code it exited with (-1: it did not exit on
// its own, or could not be started).
struct CommandOutcome {
    int Exit = -1;
    std::string Output;
};
// Runs `command` with /bin/sh to its end, whatever it exits with.
CommandOutcome RunToEnd(const std::string& command);

} // namespace zve2e
