/*
 * Turns named-provider reads, batches of changes and one named server method into database work
 * for logged-in sessions. The server object opens the store, the schema and the change history
 * once and keeps them in a shared core; each session holds a reference to that core, so it can
 * outlive the server object. A read looks up or compiles a plan, binds its values, narrows it to
 * the session's companies, then leases a connection and streams the rows. Changes skip the plans
 * and go to the resolver with the session's rights and origin. A session's mutex serialises its
 * calls, while the plan cache has its own lock because sessions share it.
 */
#include "appserver/serverobject.h"
#include "appserver/auth.h"
#include "appserver/clientaddress.h"
#include "appserver/commatext.h"
#include "appserver/historyguard.h"
#include "appserver/providers.h"
#include "appserver/resolver.h"
#include "appserver/store/connectionpool.h"
#include "appserver/store/demodata.h"
#include "appserver/store/schema.h"
#include "appserver/store/store.h"
#include "platform/core/usercode.h"
#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace zsrv {

namespace {

// A compiled command text with the statement that runs it when no company filter is added.
struct Plan {
    CompiledQuery Query;
    std::string Sql; // Head + Tail
};

// What a plan holds in memory: its statement texts, field list and bound values. A long text
// compiles to a long statement and one bound value per literal, so its plan outweighs its text.
std::size_t PlanBytes(const Plan& p) {
    // sizeof(Plan) already covers the string and vector objects themselves, so what is added for
    // them is their storage. Capacity is used rather than length because reserved room is held
    // too: a field name with capacity 10 adds 20 bytes on top of its sizeof.
    const CompiledQuery& q = p.Query;
    std::size_t n = sizeof(Plan) + q.Head.capacity() + q.Tail.capacity() + p.Sql.capacity() +
                    q.Kinds.capacity() * sizeof(ColKind);
    for (const auto& f : q.Fields)
        n += sizeof(f) + f.Name.capacity() * sizeof(char16_t);
    for (const auto& slot : q.Slots) {
        n += sizeof(slot) + slot.ParamName.capacity() * sizeof(char16_t);
        if (slot.Value.Type() == VarType::String)
            n += slot.Value.AsString().size() * sizeof(char16_t);
    }
    return n;
}

// The second figure is in bytes: 32u << 20 is 33,554,432, that is 32 MiB.
constexpr CacheLimits kPlanCacheLimits{1024, 32u << 20};

// Compiled command texts of the whole process, by provider and text, the least recently used
// going first past either limit, each counted as its text and its plan. A plan is never changed
// once made, so sessions share it, and one in use stays alive after it leaves the cache.
class PlanCache {
public:
    // Gives null on a miss. The pointer from the cache refers to an entry another thread could
    // evict, so the shared_ptr is copied out before the lock is released.
    std::shared_ptr<const Plan> Find(std::size_t provider, const UnicodeString& text) {
        std::lock_guard lock(mutex_);
        auto* found = cache_.Find(Key(provider, text));
        return found ? *found : nullptr;
    }
    void Put(std::size_t provider, const UnicodeString& text, std::shared_ptr<const Plan> plan) {
        std::lock_guard lock(mutex_);
        UnicodeString key = Key(provider, text);
        // Sessions compile outside this lock, so two may bring a plan for the same text. The first
        // one stays; the later caller goes on using its own copy for that call.
        if (cache_.Find(key))
            return;
        // Measured before the next statement, which moves both the key and the plan away.
        const std::size_t bytes = kEntryBytes + key.size() * sizeof(char16_t) + PlanBytes(*plan);
        cache_.Put(std::move(key), std::move(plan), bytes);
    }
    CacheUse Use() {
        std::lock_guard lock(mutex_);
        return cache_.Use();
    }

private:
    static constexpr std::size_t kEntryBytes = 128; // the entry's list and index nodes
    // The provider's index becomes one leading character, so the same text sent to two providers
    // gives two keys: for index 2 and a text of 30 characters, the key has 31. Plans must not be
    // mixed between providers, as each is compiled under its own provider's grants.
    static UnicodeString Key(std::size_t provider, const UnicodeString& text) {
        return UnicodeString(1, static_cast<char16_t>(provider)) + text;
    }
    std::mutex mutex_;
    LruCache<UnicodeString, std::shared_ptr<const Plan>> cache_{kPlanCacheLimits};
};

} // namespace

// What every session of one server object shares: the pool of database connections (a session
// leases one for each call and holds none between calls) and the compiled plans.
struct ServerCore {
    std::shared_ptr<IStore> Store;
    // Taken from the constructor's connection and kept after that lease ends, so a store's dialect
    // has to outlive any single connection.
    const SqlDialect* Dialect = nullptr;
    ServerClock Clock; // history times; empty: the system's local time
    PlanCache Plans;
    // Declared after Store, so it is destroyed first, while the store still exists.
    std::unique_ptr<HistoryGuard> History;
};

namespace {

// One user's session. mu_ is held through each call that touches the database, which is what lets
// binds_ and scratch_ be reused as buffers from call to call. The user's identity and companies
// are fixed at construction, so Session() reads them without the lock.
class AppServerSession final : public IAppServer {
public:
    AppServerSession(std::shared_ptr<ServerCore> core, SessionInfo info)
        : core_(std::move(core)), info_(std::move(info)) {
        std::sort(info_.Companies.begin(), info_.Companies.end());
        // Points into this object's own info_, so the company list must not be replaced while the
        // session lives. The mutex member already rules out copying or moving the session.
        rights_.Companies = &info_.Companies;
        rights_.UserCode = info_.UserCode;
    }

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override {
        DataPacket packet;
        Fetch(
            provider, commandText, params,
            [&](const std::vector<PacketField>& fields) { packet.Fields = fields; },
            [&](IStatement& st, const ColKind* kinds, int n) {
                // The row is added empty and filled in place. If reading it throws, the whole
                // packet is lost with the exception, so no caller sees a half-read row.
                packet.Rows.emplace_back();
                st.ReadRow(kinds, n, packet.Rows.back());
            });
        return packet;
    }

    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override {
        std::lock_guard lock(mu_);
        // The user code comes from the session and not from the delta. The address is looked up at
        // each call, and the clock is passed by pointer to the shared core, so a clock set later
        // also reaches sessions already open.
        zsrv::ChangeOrigin origin{info_.UserCode, ClientAddressScope::Current(), &core_->Clock};
        auto conn = core_->Store->Connect();
        return ApplyDelta(*conn, Provider(provider), delta, maxErrors, rights_, origin,
                          *core_->History);
    }

    std::vector<ApplyResult> AS_ApplyUpdatesAll(const std::vector<ProviderDelta>& deltas) override {
        std::lock_guard lock(mu_);
        std::vector<ProviderChanges> changes;
        // Every provider name is resolved before a connection is leased, so one unknown name ends
        // the call with nothing applied. The entries point into deltas and the provider table, and
        // no change is copied here.
        for (const ProviderDelta& d : deltas)
            changes.push_back({&Provider(d.Provider), &d.Changes});
        zsrv::ChangeOrigin origin{info_.UserCode, ClientAddressScope::Current(), &core_->Clock};
        auto conn = core_->Store->Connect();
        return ApplyDeltas(*conn, changes, rights_, origin, *core_->History);
    }

    SessionInfo Session() const override { return info_; }

    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        std::lock_guard lock(mu_);
        // The name must match exactly, case included. Results go back to the caller through args
        // as well as through the returned value.
        if (method == u"BuscarPathProgramaArreglo")
            return BuscarPathProgramaArreglo(args);
        throw EServerError(u"El método '" + method + u"' no existe en el servidor.");
    }

private:
    // Runs a provider's query: its field list to fields(list), then each row to
    // row(statement, kinds, count), the statement standing on it.
    template <class OnFields, class OnRow>
    void Fetch(const UnicodeString& provider, const UnicodeString& commandText,
               const std::vector<ParamValue>& params, OnFields&& fields, OnRow&& row) {
        // Held until the last row has been delivered. The mutex is not recursive, so neither
        // callback may call back into this session.
        std::lock_guard lock(mu_);
        const ProviderDef& p = Provider(provider);
        const std::shared_ptr<const Plan> held = PlanFor(p, commandText);
        const Plan& plan = *held;
        const CompiledQuery& q = plan.Query;
        // Handed over before the company checks, so a query that ends early there still gives its
        // field list, with no rows.
        fields(q.Fields);
        try {
            binds_.clear();
            for (const auto& slot : q.Slots)
                binds_.push_back(BindValue(slot, params));
            const std::string* sql = &plan.Sql;
            // A negative column index means the table has no company column, and the plan's text
            // runs as compiled. Otherwise the rows are limited in one of two ways: the query names
            // a company through a bound value, which is checked here, or a condition on the
            // session's companies is added.
            if (q.Table->CompanyColumn >= 0) {
                if (q.CompanySlot >= 0) {
                    const Variant& v = binds_[static_cast<std::size_t>(q.CompanySlot)];
                    // A null or non-integer company, or one outside the session's rights, gives an
                    // empty result rather than an error.
                    if (v.Type() != VarType::Int64 || !rights_.AllowsCompany(v.AsInt64()))
                        return;
                } else {
                    // With no companies the list would come out as "IN ()", which standard SQL
                    // does not accept, and there would be no row to show anyway.
                    if (info_.Companies.empty())
                        return;
                    // The condition goes between Head and Tail. With one value already bound and
                    // companies 3 and 7, the loop writes placeholders 2 and 3 and appends 3 and 7
                    // to binds_, so each number matches its value's position. The size must
                    // therefore be read before the value is appended.
                    scratch_ = q.Head;
                    scratch_ += q.HasWhere ? " AND " : " WHERE ";
                    scratch_ +=
                        q.Table->Columns[static_cast<std::size_t>(q.Table->CompanyColumn)].Name;
                    scratch_ += " IN (";
                    const SqlDialect& d = *core_->Dialect;
                    for (std::size_t k = 0; k < info_.Companies.size(); ++k) {
                        if (k)
                            scratch_ += ", ";
                        scratch_ += d.Placeholder(static_cast<int>(binds_.size() + 1));
                        binds_.emplace_back(info_.Companies[k]);
                    }
                    scratch_ += ")";
                    scratch_ += q.Tail;
                    sql = &scratch_;
                }
            }
            // Leased after the checks above, so a call that ends early takes no connection from
            // the pool. It goes back when the try block is left, by an exception too.
            auto conn = core_->Store->Connect();
            auto st = conn->Prepare(*sql);
            // Bind counts from 0 while Placeholder counts from 1: the value at index 0 belongs to
            // placeholder 1.
            for (std::size_t i = 0; i < binds_.size(); ++i)
                st->Bind(static_cast<int>(i), binds_[i]);
            const int n = static_cast<int>(q.Kinds.size());
            while (st->Step())
                row(*st, q.Kinds.data(), n);
        } catch (const ESqlRefused& e) {
            // BindValue's refusals, such as a missing parameter, arrive here and get the
            // provider's name in front. Provider and PlanFor are called outside the try because
            // they raise EServerError themselves.
            throw EServerError(p.Name + u": consulta rechazada: " + e.Message() + u".");
        } catch (const EStoreError& e) {
            throw EServerError(p.Name + u": " + e.Message());
        }
    }

    const ProviderDef& Provider(const UnicodeString& name) const {
        if (const ProviderDef* p = FindProvider(name))
            return *p;
        throw EServerError(u"El proveedor '" + name + u"' no existe en el servidor.");
    }

    std::shared_ptr<const Plan> PlanFor(const ProviderDef& p, const UnicodeString& text) {
        // The position in the provider table serves as the identity, so p must be a reference into
        // AllProviders(), as Provider() returns, and not a copy.
        const auto index = static_cast<std::size_t>(&p - AllProviders().data());
        if (auto found = core_->Plans.Find(index, text))
            return found;
        // A blank text runs the provider's default, but the plan is stored under the text as it
        // was sent. Texts differing only in spaces therefore take separate entries. A text that is
        // refused stores nothing and is compiled again next time.
        const UnicodeString& run = ustr::Trim(text).empty() ? p.DefaultText : text;
        if (run.empty())
            throw EServerError(p.Name + u": falta el texto de la consulta.");
        auto plan = std::make_shared<Plan>();
        try {
            plan->Query = CompileQuery(ParseSelect(run), p.Grants, *core_->Dialect);
        } catch (const ESqlRefused& e) {
            throw EServerError(p.Name + u": consulta rechazada: " + e.Message() + u".");
        }
        plan->Sql = plan->Query.Head + plan->Query.Tail;
        core_->Plans.Put(index, text, plan);
        return plan;
    }

    Variant BindValue(const BindSlot& slot, const std::vector<ParamValue>& params) const {
        if (slot.From == BindSlot::Source::Literal)
            return slot.Value;
        const ParamValue* found = nullptr;
        // Names are compared without regard to case, and the loop does not stop at a match: if a
        // name is given twice, the last value is used.
        for (const auto& prm : params)
            if (ustr::SameTextAZ(prm.Name, slot.ParamName))
                found = &prm;
        if (!found)
            throw ESqlRefused(u"falta el parámetro :" + slot.ParamName);
        // An empty value counts as a null, unlike a parameter that is absent, which is refused
        // above.
        Variant v = found->Value.IsEmpty() ? Variant::Null() : found->Value;
        if (v.IsArray())
            throw ESqlRefused(u"el parámetro :" + slot.ParamName + u" no puede ser un arreglo");
        if (slot.Target)
            v = QueryValue(v, *slot.Target, u"el parámetro :" + slot.ParamName);
        // Done after the conversion to the target column, so the pattern is built from the
        // converted value. A null has no text to make a pattern from and is bound as it is.
        if (slot.Like && !v.IsNull())
            v = Variant(core_->Dialect->LikePattern(v.AsString()));
        return v;
    }

    // Arguments: (1) program list, a comma text (or a variant array whose first element is
    // one); (2) the client's login text, not used: the session already proves who is calling,
    // and it holds a password, so it is neither read further nor kept; (3) user type and
    // (4) user code, by reference, replaced by the session's; (5) result by reference: a variant
    // array whose element 0 is the comma text of the programs' paths, one per listed program
    // ("" for a program the server does not know).
    Variant BuscarPathProgramaArreglo(std::vector<Variant>& args) {
        if (args.size() != 5)
            throw EServerError(u"BuscarPathProgramaArreglo espera 5 argumentos y recibió " +
                               ustr::IntToStr(static_cast<std::int64_t>(args.size())) + u".");
        const Variant& list = args[0];
        UnicodeString programs;
        if (list.IsArray()) {
            // The first element is found through the array's own lower bound, so arrays that do
            // not start at 0 work too. An empty array leaves the list empty.
            if (list.Count() > 0)
                programs = list[list.LowBound()].AsString();
        } else if (list.Type() == VarType::String) {
            programs = list.AsString();
        } else if (!list.IsNullOrEmpty()) {
            throw EServerError(u"BuscarPathProgramaArreglo: la lista de programas debe ser un "
                               u"texto o un arreglo.");
        }
        std::vector<UnicodeString> paths;
        {
            // The connection is leased for this block alone and returned before the results are
            // written.
            auto conn = core_->Store->Connect();
            auto st = conn->Prepare("SELECT PAT_PROG FROM GN_PROGR WHERE NOM_PROG = " +
                                    conn->Dialect().Placeholder(1));
            // One prepared statement serves every name. The path is copied out before Reset makes
            // it ready for the next name. If A is unknown and B has path P, the list A, B gives ""
            // and P, so positions still line up with the request.
            for (const auto& name : SplitCommaText(programs)) {
                st->Bind(0, Variant(name));
                paths.push_back(st->Step() ? st->Column(0, ColKind::VarChar).AsString()
                                           : UnicodeString());
                st->Reset();
            }
        }
        // The arguments are written once all the lookups have succeeded, so an error on the way
        // leaves the caller's values as they were.
        args[2] = Variant(info_.UserType);
        args[3] = Variant(info_.UserCode);
        Variant result = Variant::CreateArray(0, 0);
        result[0] = Variant(JoinCommaText(paths));
        args[4] = std::move(result);
        return Variant();
    }

    static constexpr std::size_t kPlansPerProvider = 256;

    std::shared_ptr<ServerCore> core_;
    SessionInfo info_;
    SessionRights rights_;
    std::mutex mu_;
    std::vector<Variant> binds_;
    std::string scratch_;
};

} // namespace
} // namespace zsrv

ZNmGotraDmr::ZNmGotraDmr(std::shared_ptr<zsrv::IStore> store, zsrv::HistoryGuardOptions history)
    : core_(std::make_shared<zsrv::ServerCore>()) {
    core_->Store = zsrv::Pooled(std::move(store));
    auto c = core_->Store->Connect();
    core_->Dialect = &c->Dialect();
    // The schema is checked and migrated before the history guard reads the same database. KeyFile
    // must also be used here first, since the next statement moves the options away.
    zsrv::OpenSchema(*c, history.KeyFile);
    core_->History = std::make_unique<zsrv::HistoryGuard>(*c, std::move(history));
}

ZNmGotraDmr::~ZNmGotraDmr() {
    // Every stop is witnessed, even while sessions of this server object live on.
    try {
        // An exception leaving a destructor would end the process, hence the catch. Open sessions
        // share the core, so it may well go on after this object is gone.
        core_->History->Flush(true);
    } catch (const std::exception&) {
        // said again by the guard's own last flush
    }
}

zsrv::HistoryGuard& ZNmGotraDmr::History() const {
    return *core_->History;
}

void ZNmGotraDmr::SetClock(std::function<TDateTime()> clock) {
    // Assigned without a lock, so no session may be applying changes at that moment.
    core_->Clock = std::move(clock);
}

std::shared_ptr<IAppServer> ZNmGotraDmr::Login(const UnicodeString& user,
                                               const UnicodeString& password) {
    SessionInfo info;
    {
        // The inner block returns the connection before the session is built. A failed login
        // leaves by exception, and no session is made.
        auto conn = core_->Store->Connect();
        info = zsrv::Authenticate(*conn, user, password);
    }
    return std::make_shared<zsrv::AppServerSession>(core_, std::move(info));
}

bool ZNmGotraDmr::HasUser(const UnicodeString& user) {
    auto conn = core_->Store->Connect();
    return zsrv::UserExists(*conn, user);
}

zsrv::CacheUse ZNmGotraDmr::PlanCacheUse() const {
    return core_->Plans.Use();
}

std::shared_ptr<IAppServer> ZNmGotraDmr::Resume(const SessionInfo& info) {
    // No database access here: the session's rights are exactly what info says.
    return std::make_shared<zsrv::AppServerSession>(core_, info);
}

std::unique_ptr<IServerObject> OpenServerObject(const UnicodeString& databaseUri) {
    // Passes no history options, so the guard works with its defaults, the key's location
    // included.
    return std::make_unique<ZNmGotraDmr>(zsrv::OpenStore(databaseUri));
}

extern "C" IServerObject* ZNmGotraOpenServerObject(const char16_t* databaseUri) {
    return OpenServerObject(databaseUri ? UnicodeString(databaseUri) : UnicodeString()).release();
}

extern "C" void ZNmGotraCloseServerObject(IServerObject* server) {
    delete server;
}

extern "C" void ZNmGotraCreateDemoDatabase(const char16_t* databaseUri, const char16_t* adminName,
                                           const char16_t* adminPassword, int companies,
                                           int companiesWithoutParameters, int minimalCost) {
    zsrv::NewUser admin;
    admin.Name = adminName ? adminName : u"";
    admin.Code = UserCodeFromName(admin.Name);
    admin.Type = UnicodeString(1, u'A');
    // Checked before the password argument is copied, so a refused name leaves no copy to wipe.
    if (admin.Code.empty())
        throw EServerError(u"El nombre del administrador debe tener letras o dígitos.");
    admin.Password = adminPassword ? adminPassword : u"";
    zsrv::DemoOptions options;
    options.Companies = companies;
    options.CompaniesWithoutParameters = companiesWithoutParameters;
    options.Cost = minimalCost ? zsrv::PasswordCost::Minimal() : zsrv::PasswordCost::Interactive();
    options.Users.push_back(std::move(admin));
    UnicodeString& password = options.Users[0].Password;
    try {
        zsrv::CreateDemoDatabase(databaseUri ? databaseUri : u"", options);
    } catch (...) {
        std::fill(password.begin(), password.end(), u'\0');
        throw;
    }
    std::fill(password.begin(), password.end(), u'\0');
}
