#pragma once
// The server's watch over the change history of one database. At start it verifies every chain
// with the key and against the witness, and replays the history against the tables; a company
// whose history does not hold is refused every change from then on ("El historial de cambios de
// la empresa N no coincide con su testigo: ..."), said in the log once and to every desktop that
// tries, until an administrator records the break (verify --repair-from-witness, history
// reseal): each refused change looks again, so a break recorded by another process ends the
// refusal there too.
//
// While it serves, each writer's locked head is checked against the last head this process knows
// of its chain (the one it verified or wrote): the same, or further on with the known row still
// in place (another process wrote meanwhile); anything else is a break made behind its back.
// The heads it knows go to the witness file at least every `WitnessEvery` while there are
// changes, and all of them when it stops.
#include "appserver/history.h"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zsrv {

class IStore;

struct HistoryGuardOptions {
    std::string KeyFile; // "" for DefaultHistoryKeyFile()
    std::chrono::milliseconds WitnessEvery = std::chrono::minutes(1);
    // One line for the administrator; by default to standard error.
    std::function<void(const std::string&)> Log;
    // Called by the server's own flusher after each write of the witness, so that a watcher can
    // wait for one instead of polling the file.
    std::function<void()> Witnessed;
};

class HistoryGuard final : public IHeadWitness {
public:
    // Verifies the database on `c` (of the current schema). Raises EServerError when the key is
    // missing or is not the database's, or when the witness cannot be read or written.
    HistoryGuard(IStoreConnection& c, HistoryGuardOptions options);
    ~HistoryGuard() override; // witnesses the heads changed since the last time
    HistoryGuard(const HistoryGuard&) = delete;
    HistoryGuard& operator=(const HistoryGuard&) = delete;

    const HistoryKey& Key() const { return key_; }
    const std::string& WitnessFile() const { return witnessFile_; }

    // Before a change set to `companies` begins (outside any transaction on `c`): a refused
    // company is looked at again, and raises EServerError (the message above) while its history
    // still does not hold.
    void Admit(IStoreConnection& c, const std::vector<std::int32_t>& companies);
    // Raises EServerError (the message above) when `locked`'s company is refused or its head is
    // not one this process can account for.
    void CheckHead(IStoreConnection& c, const HistoryHead& locked) override;
    // The heads a committed change set left.
    void Committed(const std::vector<HistoryHead>& heads);
    // Writes the heads changed since the last time (all of them with `all`).
    void Flush(bool all = false);

private:
    [[noreturn]] void Refuse(std::int32_t chain, const UnicodeString& why, bool logIt);
    void Log(const std::string& line) const;
    void Run();

    HistoryGuardOptions options_;
    HistoryKey key_;
    std::string witnessFile_;
    mutable std::mutex mutex_;
    std::map<std::int32_t, HistoryHead> known_;
    std::map<std::int32_t, bool> dirty_;
    std::map<std::int32_t, UnicodeString> refused_; // by chain: the finding
    std::mutex recheck_;
    std::condition_variable wake_;
    std::atomic<bool> stop_ = false; // set under mutex_, read by the flusher's wait
    std::thread flusher_;
};

// The message a change to company `chain` is refused with, for the finding `why`.
UnicodeString BrokenHistoryMessage(std::int32_t chain, const UnicodeString& why);

} // namespace zsrv
