#pragma once
// What the network alone costs here, measured in the same run as the requests it is compared
// with: a loopback round trip with nothing but the bytes at either end, and a hop with nothing
// but the bytes between a client and the database. What a request takes beyond them is the
// server's and the desktop's own work.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zbench {

// A peer thread on a loopback TCP connection (Nagle off) that answers every `request` bytes with
// `answer` bytes. Both ends sleep in their reads until the bytes come, as the server and the
// desktop do.
// A loopback port nobody listens on right now (for a program started to listen there).
std::uint16_t FreeLoopbackPort();
// Whether something listens on the loopback port within `limit` (a program starting up).
bool WaitForLoopbackPort(std::uint16_t port, std::chrono::milliseconds limit);

class LoopbackPeer {
public:
    LoopbackPeer(std::size_t request, std::size_t answer);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Sends a request and takes its whole answer; false when the connection failed.
    bool RoundTrip();

private:
    std::size_t request_, answer_;
    int fd_ = -1;
    std::vector<char> buffer_;
    std::thread peer_;
};

// Listens on 127.0.0.1 (a port of its own) and joins every connection it accepts to a new one
// to host:port, copying the bytes both ways and doing nothing else: two threads per connection,
// each asleep in read until its side sends. Stops and closes everything when destroyed.
class TcpForwarder {
public:
    // Starts the threads that carry one joined pair of sockets, in place of the plain copy; called
    // with the forwarder's lock held. The forwarder owns the sockets and joins the threads.
    using Joiner = std::function<void(int client, int server, std::vector<std::thread>& threads)>;

    TcpForwarder(const std::string& host, std::uint16_t port, Joiner join = {});
    ~TcpForwarder();
    TcpForwarder(const TcpForwarder&) = delete;
    TcpForwarder& operator=(const TcpForwarder&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void Accept();

    std::uint32_t target_; // IPv4, network order
    std::uint16_t targetPort_;
    Joiner join_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> fds_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

// A forwarder that stands for a distant server: every byte reaches the other side `oneWay` after
// it arrived, each way, so a request and its answer take one round trip of twice that beyond
// loopback. The delay is kept by a timer per direction (the bytes wait in a queue with the time
// they are due), not by sleeping in the reader, so bytes that follow each other are not delayed
// twice. Loopback only; the delay is at most one second, and a direction holds at most 16 MiB
// in flight (its reader waits while it is full).
//
// Requests() counts the desktop's requests: a run of bytes from the desktop that follows the
// server's answer (or opens a connection) is one request, as each keep-alive call waits for its
// answer before it sends the next.
class DelayRelay {
public:
    DelayRelay(const std::string& host, std::uint16_t port, std::chrono::microseconds oneWay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    std::uint16_t Port() const { return forwarder_.Port(); }
    // Changes the delay for bytes that arrive from now on.
    void SetOneWay(std::chrono::microseconds oneWay);
    long Requests() const { return requests_.load(); }

    struct Link;

private:
    void Join(int client, int server, std::vector<std::thread>& threads);

    std::atomic<long> oneWayUs_;
    std::atomic<long> requests_{0};
    std::mutex mutex_;
    bool stopped_ = false;
    std::vector<std::shared_ptr<Link>> links_;
    TcpForwarder forwarder_; // last: its threads stop before the links go
};

} // namespace zbench
