#include "bench/nethops.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zbench {

namespace {

void NoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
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

// Exactly n bytes out or in through `io` (a send or a recv on a non-blocking socket), asking
// again (and letting whoever the kernel woke on this processor run first) until they have gone
// or come; false when the connection closed or failed.
template <class Byte, class Io> bool Whole(Byte* p, std::size_t n, Io io) {
    while (n > 0) {
        const ssize_t r = io(p, n);
        if (r > 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
        } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
            sched_yield();
        } else {
            return false;
        }
    }
    return true;
}

bool SendAll(int fd, const char* p, std::size_t n) {
    return Whole(p, n,
                 [fd](const char* q, std::size_t k) { return ::send(fd, q, k, MSG_NOSIGNAL); });
}

bool ReceiveAll(int fd, char* p, std::size_t n) {
    return Whole(p, n, [fd](char* q, std::size_t k) { return ::recv(fd, q, k, 0); });
}

// Copies what `from` sends to `to` until `from` ends, then ends `to`'s way out.
void Pump(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t r = ::recv(from, buffer, sizeof buffer, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        std::size_t at = 0;
        while (at < static_cast<std::size_t>(r)) {
            const ssize_t w =
                ::send(to, buffer + at, static_cast<std::size_t>(r) - at, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            at += static_cast<std::size_t>(w);
        }
    }
    ::shutdown(to, SHUT_WR);
}

} // namespace

LoopbackPeer::LoopbackPeer(std::size_t request, std::size_t answer)
    : request_(request), answer_(answer), buffer_(std::max(request, answer)) {
    std::uint16_t port = 0;
    const int listener = Listen(port);
    peer_ = std::thread([this, listener] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        if (fd < 0)
            return;
        NoDelay(fd);
        NonBlocking(fd);
        std::vector<char> buffer(std::max(request_, answer_));
        while (ReceiveAll(fd, buffer.data(), request_) && SendAll(fd, buffer.data(), answer_)) {
        }
        ::close(fd);
    });
    fd_ = Connect(Loopback(port));
    if (fd_ < 0) {
        ::shutdown(listener, SHUT_RDWR); // wakes the peer's accept
        peer_.join();
        throw std::runtime_error("no loopback connection");
    }
    NonBlocking(fd_);
}

LoopbackPeer::~LoopbackPeer() {
    ::shutdown(fd_, SHUT_RDWR); // the peer reads the end and stops
    peer_.join();
    ::close(fd_);
}

bool LoopbackPeer::RoundTrip() {
    return SendAll(fd_, buffer_.data(), request_) && ReceiveAll(fd_, buffer_.data(), answer_);
}

TcpForwarder::TcpForwarder(const std::string& host, std::uint16_t port) : targetPort_(port) {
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
        const int server = Connect(to);
        std::lock_guard lock(mutex_);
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
        pumps_.emplace_back(Pump, client, server);
        pumps_.emplace_back(Pump, server, client);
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
    acceptor_.join();
    for (auto& t : pumps_)
        t.join();
    for (int fd : fds_)
        ::close(fd);
    ::close(listener_);
}

} // namespace zbench
