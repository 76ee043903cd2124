/*
 * Stops a running server from adding to a chain that no longer matches what is known of it. The
 * constructor verifies the history and sorts the chains into refused ones and known heads. After
 * that, Admit looks again at refused companies, CheckHead compares a writer's locked head with the
 * known one, and Committed takes over the new heads. A background thread writes changed heads to
 * the witness file at intervals. The maps are shared under mutex_, which is released during file
 * and database work.
 */
#include "appserver/historyguard.h"
#include "appserver/historykey.h"
#include "appserver/store/store.h"
#include "appserver/witness.h"
#include <cstdio>

namespace zsrv {

UnicodeString BrokenHistoryMessage(std::int32_t chain, const UnicodeString& why) {
    return u"El historial de cambios de la empresa " + ustr::IntToStr(chain) +
           u" no coincide con su testigo: " + why +
           u" No se aceptan cambios de esa empresa hasta que el administrador registre lo "
           u"ocurrido (zorvan-appserver verify --repair-from-witness o history reseal).";
}

HistoryGuard::HistoryGuard(IStoreConnection& c, HistoryGuardOptions options)
    : options_(std::move(options)) {
    if (options_.KeyFile.empty())
        options_.KeyFile = DefaultHistoryKeyFile();
    key_ = ReadHistoryKey(options_.KeyFile);
    witnessFile_ = WitnessFileFor(options_.KeyFile, ReadHistoryIdentity(c, key_));
    bool exists = false;
    const WitnessedHeads witnessed = ReadWitness(witnessFile_, &exists);
    if (!exists)
        Log("Aviso: no hay testigo del historial de cambios de esta base de datos en " +
            witnessFile_ + "; se empieza uno con las cadenas como están ahora.");
    VerifyOptions vo;
    vo.Key = &key_;
    vo.Witness = &witnessed;
    const HistoryCheck check = VerifyHistory(c, vo);
    // Only a chain's first finding is kept as its reason. A broken chain does not stop the start:
    // the other companies can still be changed.
    for (const auto& f : check.Findings) {
        if (refused_.count(f.Chain))
            continue;
        refused_[f.Chain] = f.Message;
        Log(ustr::ToUtf8(BrokenHistoryMessage(f.Chain, f.Message)));
    }
    const TDateTime now = dt::Now();
    std::vector<HistoryHead> heads;
    // Chains with a finding are absent from check.Heads, so a refused chain gets no known head and
    // no new witness entry here.
    for (HistoryHead h : check.Heads) {
        h.When = now;
        known_[h.Chain] = h;
        heads.push_back(std::move(h));
    }
    AppendWitness(witnessFile_, heads);
    // Started last: the thread uses the path and maps set above, which the constructor fills
    // without locking.
    flusher_ = std::thread([this] { Run(); });
}

HistoryGuard::~HistoryGuard() {
    {
        // Set under the mutex so that the thread cannot miss the wake-up between testing stop_ and
        // going to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    flusher_.join();
    // Run leaves on stop_ without a last write, so heads committed since its latest round are
    // written here. An exception must not leave a destructor, hence the log.
    try {
        Flush(); // all of them went when the server object stopped
    } catch (const std::exception& e) {
        Log(e.what());
    }
}

void HistoryGuard::Log(const std::string& line) const {
    if (options_.Log)
        options_.Log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void HistoryGuard::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, options_.WitnessEvery, [this] { return stop_.load(); });
        if (stop_)
            break;
        // Flush locks mutex_ itself, and a std::mutex must not be locked twice by the same thread.
        lock.unlock();
        try {
            Flush();
            if (options_.Witnessed)
                options_.Witnessed();
        } catch (const std::exception& e) {
            // A failed write does not end the thread; Flush has marked its heads again, so the
            // next round retries them.
            Log(e.what());
        }
        lock.lock();
    }
}

// Copies the heads under the lock and writes them after releasing it, so a slow disk does not hold
// up committing writers. With `all`, unchanged heads are written too.
void HistoryGuard::Flush(bool all) {
    std::vector<HistoryHead> heads;
    {
        std::lock_guard lock(mutex_);
        const TDateTime now = dt::Now();
        for (const auto& [chain, head] : known_)
            if (all || dirty_.count(chain)) {
                heads.push_back(head);
                heads.back().When = now;
            }
        // Cleared before the write, so a head committed while it runs is marked anew and goes out
        // in the next round.
        dirty_.clear();
    }
    try {
        AppendWitness(witnessFile_, heads);
    } catch (...) {
        std::lock_guard lock(mutex_);
        for (const auto& h : heads)
            dirty_[h.Chain] = true;
        throw;
    }
}

// Never returns normally. The reason is stored before the throw, so later change sets of the chain
// are refused until Admit clears it.
void HistoryGuard::Refuse(std::int32_t chain, const UnicodeString& why, bool logIt) {
    {
        std::lock_guard lock(mutex_);
        refused_[chain] = why;
    }
    const UnicodeString message = BrokenHistoryMessage(chain, why);
    if (logIt)
        Log(ustr::ToUtf8(message));
    throw EServerError(message);
}

// A company that is not refused costs one map lookup. A refused one has its chain verified again,
// so a repair made by another process takes effect without a restart.
void HistoryGuard::Admit(IStoreConnection& c, const std::vector<std::int32_t>& companies) {
    for (std::int32_t chain : companies) {
        {
            std::lock_guard lock(mutex_);
            if (!refused_.count(chain))
                continue;
        }
        // Recorded meanwhile by an administrator, perhaps from another process: look again.
        std::lock_guard again(recheck_);
        // Read from the file because a reseal puts the chain's new head there, which this process
        // has not seen.
        const WitnessedHeads witnessed = ReadWitness(witnessFile_);
        VerifyOptions vo;
        vo.Key = &key_;
        vo.Witness = &witnessed;
        vo.OnlyChain = &chain;
        const HistoryCheck check = VerifyHistory(c, vo);
        if (const HistoryFinding* f = check.FirstOf(chain))
            Refuse(chain, f->Message, false);
        std::lock_guard lock(mutex_);
        refused_.erase(chain);
        // A reseal can rehash rows, so the head remembered from before it might no longer match
        // and must go.
        known_.erase(chain);
        for (const auto& h : check.Heads)
            known_[h.Chain] = h;
        Log("El historial de cambios de la empresa " + std::to_string(chain) +
            " vuelve a coincidir con su testigo: se aceptan sus cambios.");
    }
}

// Suppose this server left the chain at 40. A locked head at 38 means rows were removed, 40 with
// another hash means the chain was rebuilt, and 43 is accepted only if row 40 still has the known
// hash.
void HistoryGuard::CheckHead(IStoreConnection& c, const HistoryHead& locked) {
    bool refused = false, known = false;
    HistoryHead mine;
    {
        std::lock_guard lock(mutex_);
        refused = refused_.count(locked.Chain) > 0;
        auto at = known_.find(locked.Chain);
        if (at != known_.end()) {
            known = true;
            mine = at->second;
        }
    }
    if (refused) {
        UnicodeString why;
        {
            std::lock_guard lock(mutex_);
            why = refused_[locked.Chain];
        }
        Refuse(locked.Chain, why, false);
    }
    // A chain without a known head has nothing to be compared with and passes.
    if (!known || (locked.Number == mine.Number && locked.Hash == mine.Hash))
        return;
    const UnicodeString company = ustr::IntToStr(locked.Chain);
    if (locked.Number < mine.Number)
        Refuse(locked.Chain,
               u"su cadena llega al registro número " + ustr::IntToStr(locked.Number) +
                   u" y este servidor la dejó en el " + ustr::IntToStr(mine.Number) +
                   u": se eliminaron registros fuera del servidor.",
               true);
    if (locked.Number == mine.Number)
        Refuse(locked.Chain,
               u"la cabeza de su cadena (registro número " + ustr::IntToStr(locked.Number) +
                   u") no es la que dejó este servidor: la cadena fue rehecha fuera de él.",
               true);
    // Further on: another process wrote meanwhile, on top of the row this one knows.
    auto st =
        c.Prepare("SELECT HAS_HIST FROM GN_HISTO WHERE NUM_CADE = " + c.Dialect().Placeholder(1) +
                  " AND NUM_HIST = " + c.Dialect().Placeholder(2));
    st->Bind(0, Variant(static_cast<std::int16_t>(locked.Chain)));
    st->Bind(1, Variant(static_cast<std::int32_t>(mine.Number)));
    // A row that is no longer there counts as different too.
    const bool same =
        st->Step() && ustr::ToUtf8(st->Column(0, ColKind::VarChar).AsString()) == mine.Hash;
    if (!same)
        Refuse(locked.Chain,
               u"el registro de historial número " + ustr::IntToStr(mine.Number) +
                   u" de la empresa " + company +
                   u" no es el que escribió este servidor: la cadena fue rehecha fuera de él.",
               true);
}

// Call it only once the transaction has committed: a head that was rolled back would make the next
// CheckHead report removed rows.
void HistoryGuard::Committed(const std::vector<HistoryHead>& heads) {
    std::lock_guard lock(mutex_);
    for (const auto& h : heads) {
        auto at = known_.find(h.Chain);
        // Writers may report out of order: if 42 arrives before 41, the late 41 must not move the
        // known head back.
        if (at != known_.end() && at->second.Number >= h.Number)
            continue;
        known_[h.Chain] = h;
        dirty_[h.Chain] = true;
    }
}

} // namespace zsrv
