/*
 * Starts and stops the outside processes that the end-to-end tests and benchmarks need: the
 * application server, HAProxy and a PostgreSQL cluster. The server and HAProxy are forked with
 * their output sent to files in a temporary folder; the constructor polls until the process is
 * ready or 20 seconds pass, and the destructor sends SIGTERM, then SIGKILL if that is not enough.
 * The cluster is driven through a shell script instead, whose output supplies its address. In the
 * forked cases pid_ above 0 means a child that has not been reaped yet, and it goes back to -1
 * once it has.
 */
#include "appserver/e2e/e2esupport.h"
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zve2e {

std::string MakeTempDir(const char* prefix) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
    // tmpl then holds the real name.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

namespace {

// A file that is missing or cannot be opened gives "", so callers can poll for one that the child
// has not created yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for `pid` up to `limit`; true when it ended.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int& status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // WNOHANG gives 0 while the child still runs, which falls through to the time check. The
        // child is tried before the clock, so even a limit of 0 gets one look.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        // An error such as ECHILD means there is no child left to wait for, so it counts as ended;
        // an interrupted call is tried again.
        if (r < 0 && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Makes one shell word out of any text. A quote inside closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

std::string BinDir() {
    // The link leads to the running program itself, so the result does not depend on the current
    // folder.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string SourceDir() {
    return ZV_SOURCE_DIR;
}

CommandOutcome RunToEnd(const std::string& command) {
    CommandOutcome o;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return o;
    std::array<char, 4096> buf;
    std::size_t n;
    // Reads to the end of the output before pclose; a command with more to say than the pipe holds
    // would otherwise block. Standard error is not captured and goes where the caller's goes.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        o.Output.append(buf.data(), n);
    const int status = ::pclose(p);
    // pclose gives a wait status, not an exit code: a command that ends with exit 3 has to be
    // unpacked to 3, and one cut off by a signal gives -1.
    o.Exit = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

std::string RunCommand(const std::string& command) {
    CommandOutcome o = RunToEnd(command);
    if (o.Exit != 0)
        throw std::runtime_error("failed (" + std::to_string(o.Exit) + "): " + command);
    // A member of a local object is not moved on return by itself, hence the explicit move.
    return std::move(o.Output);
}

ServerProcess::ServerProcess(const UnicodeString& databaseUri, std::vector<std::string> args)
    : dir_(MakeTempDir("zvserve-")) {
    const std::string exe = BinDir() + "/zorvan-appserver";
    const std::string uri = ustr::ToUtf8(databaseUri);
    const std::string log = dir_ + "/stderr.log";
    // Port 0 lets the system choose a free port, so several servers can run side by side; the real
    // number is read from the server's first line.
    std::vector<std::string> argv = {exe, "serve", "--database", uri, "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string said = dir_ + "/stdout.log";
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A test or benchmark that dies leaves no server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0)
            ::dup2(out, STDOUT_FILENO);
        if (err >= 0)
            ::dup2(err, STDERR_FILENO);
        // execv wants a null-terminated array of writable pointers. They point into argv, which
        // must stay unchanged until the call.
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(exe.c_str(), raw.data());
        ::_exit(127);
    }
    // The first line says where it listens: "... atiende en http://127.0.0.1:PORT/rpc ...".
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        line = ReadFile(said);
        // Only a complete line will do: the file may be read while the server is still writing,
        // and half a port number would parse as a wrong one.
        if (line.find('\n') != std::string::npos)
            break;
        int status = 0;
        // The server ended before it was ready. This call has already reaped it, so pid_ is
        // cleared to keep Kill from signalling a number that is no longer ours.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string mark = "://127.0.0.1:";
    auto at = line.find(mark);
    if (at == std::string::npos) {
        // The destructor does not run when a constructor throws, so a child that is still alive
        // has to be ended here.
        Kill();
        throw std::runtime_error("zorvan-appserver serve did not start: " + line + Log());
    }
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + at + mark.size()));
    // The text before the mark ends in the scheme, and "https" has to be tested for because a
    // plain "http" is the fallback.
    scheme_ = line.substr(0, at).ends_with("https") ? "https" : "http";
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0)
        Terminate(std::chrono::seconds(5));
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ServerProcess::Kill() {
    // More than a shortcut: kill with a pid of -1 would signal every process this user may signal.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the number can be given to another process, so it must not be used again.
    pid_ = -1;
}

int ServerProcess::Terminate(std::chrono::milliseconds limit) {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!WaitFor(pid_, limit, status)) {
        // Kill reaps the process and clears pid_, so a later call or the destructor finds nothing
        // to do.
        Kill();
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::Log() const {
    return ReadFile(dir_ + "/stderr.log");
}

std::string HaproxyConfig(const std::string& listen, const std::vector<std::uint16_t>& backends) {
    // Only a failed connection is retried, and redispatch lets the retry go to another server, so
    // a request that may already have reached a server is not sent twice. With a check every 500
    // ms and "fall 2", a dead server leaves the rotation after about a second.
    std::string c = "global\n"
                    "    maxconn 4000\n"
                    "defaults\n"
                    "    mode http\n"
                    "    option http-keep-alive\n"
                    "    option forwardfor\n"
                    "    timeout connect 2s\n"
                    "    timeout client 130s\n"
                    "    timeout server 130s\n"
                    "    timeout http-keep-alive 130s\n"
                    "    retries 2\n"
                    "    option redispatch 1\n"
                    "    retry-on conn-failure\n"
                    "frontend zorvan\n"
                    "    bind " +
                    listen +
                    "\n"
                    "    default_backend zorvan-appserver\n"
                    "backend zorvan-appserver\n"
                    "    balance roundrobin\n"
                    "    option prefer-last-server\n"
                    "    default-server inter 500ms fall 2 rise 2\n";
    for (std::size_t i = 0; i < backends.size(); ++i)
        c += "    server s" + std::to_string(i + 1) + " 127.0.0.1:" + std::to_string(backends[i]) +
             " check\n";
    return c;
}

LoadBalancer::LoadBalancer(const std::vector<std::uint16_t>& backends)
    : dir_(MakeTempDir("zvhaproxy-")) {
    // A free port, taken back from the system just before HAProxy binds it.
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in `a` is still 0, so bind picks a free one and getsockname reads it back into
        // `a`, in network byte order.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no free port for haproxy");
        port_ = ntohs(a.sin_port);
        ::close(fd);
    }
    const std::string config = dir_ + "/haproxy.cfg", log = dir_ + "/haproxy.log";
    {
        // The inner block closes the stream, so the whole configuration is on disk before HAProxy
        // is started to read it.
        std::ofstream out(config);
        out << HaproxyConfig("127.0.0.1:" + std::to_string(port_), backends);
    }
    const std::string exe = "/usr/sbin/haproxy";
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) {
            ::dup2(err, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
        }
        ::execl(exe.c_str(), exe.c_str(), "-db", "-f", config.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up once it accepts a connection.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        // Each try takes a new socket, as one whose connect has failed cannot be relied on for
        // another.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up)
            return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string said = ReadFile(log);
    // The throw below skips the destructor, so a process that runs but never accepted a connection
    // is killed and reaped here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    throw std::runtime_error("haproxy did not start: " + said);
}

LoadBalancer::~LoadBalancer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (!WaitFor(pid_, std::chrono::seconds(5), status)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

PgCluster::PgCluster() {
    std::string parent = MakeTempDir("zvpgown-");
    // The cluster's own user must be able to pass through to it.
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec);
    // The cluster sits one level below the folder made here, which is why the destructor removes
    // the parent of dir_.
    dir_ = parent + "/cluster";
    std::string out;
    try {
        out = RunCommand(Quote(SourceDir() + "/scripts/pgtest.sh") + " start " + Quote(dir_));
    } catch (...) {
        // Cleans up with an error code so that a failed removal cannot replace the script's own
        // error, which is thrown on.
        std::error_code ec;
        std::filesystem::remove_all(parent, ec);
        throw;
    }
    std::istringstream lines(out);
    std::string line, uri;
    while (std::getline(lines, line)) {
        // The script answers in NAME=value lines and other lines are ignored. The offsets are the
        // lengths of the prefixes: 15 characters for the first and 11 for the second.
        if (line.rfind("ZV_TEST_PG_URI=", 0) == 0)
            uri = line.substr(15);
        if (line.rfind("PGPASSFILE=", 0) == 0)
            passFile_ = line.substr(11);
    }
    if (uri.empty() || passFile_.empty())
        throw std::runtime_error("pgtest.sh said: " + out);
    // The parameter is added with "?", so the script's address must not have a query part of its
    // own.
    uri_ = uri + "?passfile=" + passFile_;
}

PgCluster::~PgCluster() {
    // RunCommand throws when the script fails, and an exception leaving a destructor would end the
    // program, so it is swallowed and the folder is removed regardless.
    try {
        RunCommand(Quote(SourceDir() + "/scripts/pgtest.sh") + " stop " + Quote(dir_));
    } catch (...) {
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(dir_).parent_path(), ec);
}

void PgCluster::Down() {
    RunCommand(Quote(SourceDir() + "/scripts/pgtest.sh") + " down " + Quote(dir_));
}
void PgCluster::Up() {
    RunCommand(Quote(SourceDir() + "/scripts/pgtest.sh") + " up " + Quote(dir_));
}

BenchInstance::BenchInstance() {
    const char* named = std::getenv("ZV_TEST_PG_URI");
    // An empty variable counts as unset. When an instance is named, own_ stays null and passFile_
    // stays "".
    if (named && *named)
        return;
    // The cluster lives as long as this object, and the address put in the environment works only
    // that long. Another BenchInstance made meanwhile finds the variable set and starts no second
    // cluster.
    own_ = std::make_unique<PgCluster>();
    passFile_ = own_->PassFile();
    ::setenv("ZV_TEST_PG_URI", own_->Uri().c_str(), 1);
}

std::string PgBinDir() {
    const char* dir = std::getenv("ZV_PG_BINDIR");
    return dir && *dir ? dir : "/usr/lib/postgresql/15/bin";
}

} // namespace zve2e
