#pragma once
// What the network alone costs here, measured in the same run as the requests it is compared
// with: a loopback round trip with nothing but the bytes at either end, and a hop with nothing
// but the bytes between a client and the database. What a request takes beyond them is the
// server's and the desktop's own work.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zbench {

// A peer thread on a loopback TCP connection (Nagle off) that answers every `request` bytes with
// `answer` bytes. Both ends ask for their bytes without sleeping, as the server and the desktop
// do for an answer that is on its way.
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
    TcpForwarder(const std::string& host, std::uint16_t port);
    ~TcpForwarder();
    TcpForwarder(const TcpForwarder&) = delete;
    TcpForwarder& operator=(const TcpForwarder&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void Accept();

    std::uint32_t target_; // IPv4, network order
    std::uint16_t targetPort_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> fds_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

} // namespace zbench
