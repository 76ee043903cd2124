/*
 * Makes session tokens and keeps one process's sessions in a map looked up by a keyed hash of the
 * token. Calls that take a token hash it before they lock, so the mutex covers little more than
 * the map and the clock reading. An idle session is erased either by the lookup that meets it or
 * by the sweep in Expire. Lookup, Drop and Expire move a removed session out of the map first, so
 * that their reference to it is let go after the mutex is free.
 */
#include "appserver/rpc/sessionregistry.h"
#include <array>
#include <openssl/rand.h>
#include <sodium.h>
#include <vector>

namespace zrpc {
namespace {

// High half of the byte first: 0xAF gives "af" (175 >> 4 = 10, 175 & 15 = 15).
std::string Hex(const unsigned char* p, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(n * 2, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

} // namespace

std::string NewSessionToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw EServerError(u"No se pudo generar un identificador de sesión seguro");
    return Hex(bytes, sizeof bytes);
}

std::string TokenKey(std::string_view token) {
    // Drawn on the first call; threads arriving meanwhile wait for it, and if it throws, the next
    // call tries again.
    static const auto key = [] {
        std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> k{};
        if (sodium_init() < 0)
            throw EServerError(u"No se pudo preparar la clave de las sesiones");
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    unsigned char out[crypto_shorthash_siphashx24_BYTES];
    crypto_shorthash_siphashx24(out, reinterpret_cast<const unsigned char*>(token.data()),
                                token.size(), key.data());
    // Raw bytes that may include zeros, hence the explicit length.
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

InMemorySessionRegistry::InMemorySessionRegistry(std::chrono::milliseconds idleTimeout, Clock now)
    : idle_(idleTimeout), now_(now ? std::move(now) : Clock(&std::chrono::steady_clock::now)) {}

bool InMemorySessionRegistry::Idle(const Entry& e,
                                   std::chrono::steady_clock::time_point now) const {
    // Strictly longer: with a limit of 1000 ms, a session last used exactly 1000 ms ago is still
    // alive.
    return now - e.LastUsed > idle_;
}

void InMemorySessionRegistry::Create(const std::string& token, std::shared_ptr<IAppServer> server,
                                     const SessionInfo& info) {
    auto s = std::make_shared<RpcSession>();
    s->Server = std::move(server);
    s->Info = info;
    std::string key = TokenKey(token);
    std::lock_guard lock(mutex_);
    sessions_[std::move(key)] = Entry{std::move(s), now_()};
}

std::shared_ptr<RpcSession> InMemorySessionRegistry::FindKey(const std::string& key, bool touch) {
    std::shared_ptr<RpcSession> gone; // released outside the lock
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(key);
    if (it == sessions_.end())
        return nullptr;
    // One reading serves both the idle test and the new LastUsed, under the same lock, so no sweep
    // can come between them.
    const auto now = now_();
    if (Idle(it->second, now)) {
        gone = std::move(it->second.Session);
        sessions_.erase(it);
        return nullptr;
    }
    if (touch)
        it->second.LastUsed = now;
    return it->second.Session;
}

std::shared_ptr<RpcSession> InMemorySessionRegistry::Find(const std::string& token) {
    return FindKey(TokenKey(token), false);
}

std::shared_ptr<RpcSession> InMemorySessionRegistry::Use(const std::string& token) {
    return FindKey(TokenKey(token), true);
}

void InMemorySessionRegistry::Touch(const std::string& token) {
    std::string key = TokenKey(token);
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(key); it != sessions_.end())
        it->second.LastUsed = now_();
}

void InMemorySessionRegistry::Drop(const std::string& token) {
    std::string key = TokenKey(token);
    // Declared before the lock_guard: locals die in reverse order, so the mutex is released before
    // the session can be destroyed.
    std::shared_ptr<RpcSession> gone;
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(key); it != sessions_.end()) {
        gone = std::move(it->second.Session);
        sessions_.erase(it);
    }
}

std::size_t InMemorySessionRegistry::Expire() {
    std::vector<std::shared_ptr<RpcSession>> gone;
    {
        std::lock_guard lock(mutex_);
        auto now = now_();
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (Idle(it->second, now)) {
                gone.push_back(std::move(it->second.Session));
                // erase gives the next element; the erased iterator must not be advanced.
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    return gone.size();
}

std::size_t InMemorySessionRegistry::Count() const {
    std::lock_guard lock(mutex_);
    // Idle sessions count until a lookup or Expire removes them.
    return sessions_.size();
}

} // namespace zrpc
