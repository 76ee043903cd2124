#include "bench/nethops.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

namespace zbench {

namespace {

// Nagle's algorithm would hold a small write back while earlier data is unacknowledged, and that
// wait would show in the measured times.
void NoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on 127.0.0.1 and the port the kernel gave it.
int Listen(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no loopback port to listen on");
    }
    port = ntohs(a.sin_port);
    return fd;
}

int Connect(const sockaddr_in& to) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

// Exactly n bytes out or in through `io` (a send or a recv, asleep until it can go on); false
// when the connection closed or failed.
template <class Byte, class Io> bool Whole(Byte* p, std::size_t n, Io io) {
    // A call may move fewer bytes than asked: with n = 10 and a recv of 4, p moves on by 4 and 6
    // remain. A recv of 0 is the peer's end, so a message cut off halfway gives false.
    while (n > 0) {
        const ssize_t r = io(p, n);
        if (r > 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool SendAll(int fd, const char* p, std::size_t n) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; SIGPIPE would by
    // default end the process.
    return Whole(p, n,
                 [fd](const char* q, std::size_t k) { return ::send(fd, q, k, MSG_NOSIGNAL); });
}

bool ReceiveAll(int fd, char* p, std::size_t n) {
    return Whole(p, n, [fd](char* q, std::size_t k) { return ::recv(fd, q, k, 0); });
}

// What one recv gives, asked again when a signal cut it short; 0 at the end, below 0 on errors.
ssize_t ReceiveSome(int fd, char* p, std::size_t n) {
    ssize_t r;
    while ((r = ::recv(fd, p, n, 0)) < 0 && errno == EINTR) {
    }
    return r;
}

bool SendWhole(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Copies what `from` sends to `to` until `from` ends, then ends `to`'s way out.
void Pump(int from, int to) {
    char buffer[65536];
    // SHUT_WR closes one direction only, so the receiver sees the end while its own bytes can
    // still flow back through the other pump.
    for (ssize_t r; (r = ReceiveSome(from, buffer, sizeof buffer)) > 0;)
        if (!SendWhole(to, buffer, static_cast<std::size_t>(r)))
            break;
    ::shutdown(to, SHUT_WR);
}

constexpr long kMaxOneWayUs = 1000000;
constexpr std::size_t kMaxInFlight = 16u << 20;

// Negative delays become 0 and long ones the maximum: 2 s is 2000000 us and comes out as 1000000.
long Bounded(std::chrono::microseconds d) {
    return std::clamp<long>(static_cast<long>(d.count()), 0, kMaxOneWayUs);
}

} // namespace

std::uint16_t FreeLoopbackPort() {
    std::uint16_t port = 0;
    ::close(Listen(port));
    return port;
}

bool WaitForLoopbackPort(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The port is tried at least once, even with a limit of 0. If refusals come back at once,
        // a limit of 50 ms gives tries at about 0, 20, 40 and 60 ms.
        const int fd = Connect(Loopback(port));
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a process starting up
    }
}

LoopbackPeer::LoopbackPeer(std::size_t request, std::size_t answer)
    : request_(request), answer_(answer), buffer_(std::max(request, answer)) {
    std::uint16_t port = 0;
    const int listener = Listen(port);
    // The kernel queues the connection on the listening socket, so the Connect below need not wait
    // for this thread to reach accept.
    peer_ = std::thread([this, listener] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        if (fd < 0)
            return;
        NoDelay(fd);
        std::vector<char> buffer(std::max(request_, answer_));
        while (ReceiveAll(fd, buffer.data(), request_) && SendAll(fd, buffer.data(), answer_)) {
        }
        ::close(fd);
    });
    fd_ = Connect(Loopback(port));
    if (fd_ < 0) {
        ::shutdown(listener, SHUT_RDWR); // wakes the peer's accept
        // Destroying a std::thread that is still joinable calls std::terminate, so it is joined
        // before the throw.
        peer_.join();
        throw std::runtime_error("no loopback connection");
    }
}

LoopbackPeer::~LoopbackPeer() {
    ::shutdown(fd_, SHUT_RDWR); // the peer reads the end and stops
    peer_.join();
    ::close(fd_);
}

bool LoopbackPeer::RoundTrip() {
    return SendAll(fd_, buffer_.data(), request_) && ReceiveAll(fd_, buffer_.data(), answer_);
}

TcpForwarder::TcpForwarder(const std::string& host, std::uint16_t port, Joiner join)
    : targetPort_(port), join_(std::move(join)) {
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1)
        throw std::runtime_error("the forwarder needs an IPv4 address, not " + host);
    target_ = a.s_addr;
    listener_ = Listen(port_);
    acceptor_ = std::thread([this] { Accept(); });
}

void TcpForwarder::Accept() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(targetPort_);
    to.sin_addr.s_addr = target_;
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        NoDelay(client);
        // Connecting can block, so it happens before the lock is taken; the destructor needs that
        // lock to begin stopping.
        const int server = Connect(to);
        std::lock_guard lock(mutex_);
        // The destructor may have gone through fds_ during the connect. A pair added after that
        // would not be shut down and its threads would not wake, so it is closed here.
        if (server < 0 || stopping_) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            if (stopping_)
                return;
            continue;
        }
        fds_.push_back(client);
        fds_.push_back(server);
        if (join_) {
            join_(client, server, pumps_);
        } else {
            pumps_.emplace_back(Pump, client, server);
            pumps_.emplace_back(Pump, server, client);
        }
    }
}

TcpForwarder::~TcpForwarder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR); // wakes accept
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR); // wakes every pump
    }
    // Only the acceptor adds to pumps_ and fds_, so once it has ended both can be walked without
    // the lock.
    acceptor_.join();
    for (auto& t : pumps_)
        t.join();
    for (int fd : fds_)
        ::close(fd);
    ::close(listener_);
}

// One direction of a relayed connection: what its reader took and when it is due on the other side.
struct DelayRelay::Link {
    using Clock = std::chrono::steady_clock;
    int from = -1, to = -1;
    bool fromDesktop = false;
    std::shared_ptr<std::atomic<bool>> answered; // shared by both directions of one connection
    std::mutex mutex;
    std::condition_variable changed;
    // Kept in arrival order. The writer looks at the front alone, so a chunk stamped with a
    // shorter delay after SetOneWay still waits for those before it.
    std::deque<std::pair<Clock::time_point, std::string>> due;
    std::size_t bytes = 0;
    // After ended the queue still drains; after stopped the writer leaves at once and drops what
    // is queued.
    bool ended = false, stopped = false;

    void Read(DelayRelay& relay) {
        char buffer[65536];
        for (ssize_t r; (r = ReceiveSome(from, buffer, sizeof buffer)) > 0;) {
            if (fromDesktop) {
                // exchange clears the flag as it reads it, so a request split over three recvs
                // adds 1, not 3, until bytes from the other side set it again.
                if (answered->exchange(false))
                    ++relay.requests_;
            } else {
                answered->store(true);
            }
            // Stamped before the wait for room, so time spent blocked on a full queue counts
            // towards the delay.
            const auto at = Clock::now() + std::chrono::microseconds(relay.oneWayUs_.load());
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopped || bytes < kMaxInFlight; });
            if (stopped)
                break;
            due.emplace_back(at, std::string(buffer, static_cast<std::size_t>(r)));
            bytes += static_cast<std::size_t>(r);
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }

    void Write() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopped || ended || !due.empty(); });
            if (stopped || due.empty())
                break;
            const auto at = due.front().first;
            // True only on a stop; false means the due time has come. A chunk queued meanwhile
            // wakes the wait but does not end it.
            if (changed.wait_until(lock, at, [&] { return stopped; }))
                break;
            std::string chunk = std::move(due.front().second);
            due.pop_front();
            bytes -= chunk.size();
            changed.notify_all();
            // Sending can block, so the lock is released to let the reader go on queueing and Stop
            // get through.
            lock.unlock();
            const bool sent = SendWhole(to, chunk.data(), chunk.size());
            lock.lock();
            if (!sent)
                break;
        }
        ::shutdown(to, SHUT_WR);
    }

    void Stop() {
        std::lock_guard lock(mutex);
        stopped = true;
        changed.notify_all();
    }
};

namespace {

const std::string& LoopbackOnly(const std::string& host) {
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1 || ntohl(a.s_addr) >> 24 != 127)
        throw std::runtime_error("the relay joins loopback addresses only, not " + host);
    return host;
}

} // namespace

// The forwarder's thread may call Join before this constructor returns. forwarder_ is declared
// last, so the mutex and the list of links already exist by then.
DelayRelay::DelayRelay(const std::string& host, std::uint16_t port,
                       std::chrono::microseconds oneWay)
    : oneWayUs_(Bounded(oneWay)),
      forwarder_(LoopbackOnly(host), port,
                 [this](int client, int server, std::vector<std::thread>& threads) {
                     Join(client, server, threads);
                 }) {}

void DelayRelay::SetOneWay(std::chrono::microseconds oneWay) {
    oneWayUs_ = Bounded(oneWay);
}

void DelayRelay::Join(int client, int server, std::vector<std::thread>& threads) {
    std::lock_guard lock(mutex_);
    // Starts true so that the first bytes on a new connection count as a request.
    auto answered = std::make_shared<std::atomic<bool>>(true);
    for (const auto& [from, to, desktop] :
         {std::tuple{client, server, true}, std::tuple{server, client, false}}) {
        auto link = std::make_shared<Link>();
        link->from = from;
        link->to = to;
        link->fromDesktop = desktop;
        link->answered = answered;
        // A connection joined after the destructor has gone through links_ gets no Stop call, so
        // it takes the stopped state from here.
        link->stopped = stopped_;
        links_.push_back(link);
        threads.emplace_back([this, link] { link->Read(*this); });
        threads.emplace_back([link] { link->Write(); });
    }
}

DelayRelay::~DelayRelay() {
    // A reader waiting for room or a writer waiting for a due time sleeps on a condition variable,
    // which a socket shutdown does not wake, so the links are stopped first. The lock is released
    // when this body ends, before the forwarder's destructor joins the threads.
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& link : links_)
        link->Stop();
}

} // namespace zbench
