#pragma once
// A server object for the endpoint's tests: one provider holding a few rows in memory, the
// lost-update check of the real one (rows found by their original values), rows refused on
// request, and a few late-bound methods. It is the reference the remote proxy must equal.
#include "platform/data/packet.h"
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace zrpc::test {

inline const UnicodeString kProvider = u"DtsPNmGodtr";
inline const UnicodeString kUser = u"ana";
inline const UnicodeString kPassword = u"clave-de-prueba-ñ";

struct FakeStore {
    std::mutex Mutex;
    DataPacket Table;                 // the provider's rows
    std::set<std::int32_t> RefuseIds; // delta entries to refuse whatever they hold
    std::atomic<int> LiveSessions{0};
    std::atomic<int> Applies{0};
    // "Dormir" tells when it has begun, for tests that act while a request is in flight.
    std::mutex SleepMutex;
    std::condition_variable SleepCv;
    bool Sleeping = false;
};

class FakeServerObject : public IServerObject {
public:
    FakeServerObject();
    std::shared_ptr<IAppServer> Login(const UnicodeString& user,
                                      const UnicodeString& password) override;
    FakeStore& Store() { return store_; }
    void WaitUntilSleeping();

private:
    FakeStore store_;
};

// Field list of the fake provider: every field type that travels.
std::vector<PacketField> FakeFields();
PacketRow FakeRow(std::int16_t company, std::int32_t code, const UnicodeString& name,
                  double amount);

} // namespace zrpc::test
