/*
 * Keeps a dataset's rows in step with an application server: it fetches them, orders them by an
 * index, gathers the logged changes into a Delta, sends it and settles the answer. Rows, deleted
 * records and sort keys live in the base class's Impl (D()), while index definitions, provider
 * settings and the last fetch request live in ClientImpl (c_). A log entry is known by its LogSeq,
 * which goes out as DeltaRow::Id and comes back in the answer, where FindEntry turns it into a
 * place again. Applying runs in a fixed order: post the edit, build the delta, call the server,
 * clear accepted entries, fire handlers, reconcile refusals. Code that changes rows outside a
 * fetch must drop c_->fetched or leave a log entry, or HoldsCurrentFetch would vouch for stale
 * rows.
 */
#include "platform/data/clientdataset.h"
#include "platform/data/dataset_p.h"
#include <algorithm>
#include <optional>
#include <set>

namespace {

// A definition as AddIndex was given it. The field lists stay as text and are split when the index
// is put to use, so a definition may name fields that do not exist yet.
struct IndexDef {
    UnicodeString Name, Fields, DescFields, CaseInsFields;
    TIndexOptions Options = 0;
};

// Letter case is ignored for a to z, so a descending list "CODE" matches the field "Code".
bool Named(const std::vector<UnicodeString>& names, const UnicodeString& name) {
    for (const auto& n : names)
        if (ustr::SameTextAZ(n, name))
            return true;
    return false;
}

} // namespace

// State that belongs to the client side of the dataset. At most one of indexName and
// indexFieldNames is non-empty, and at most one of server and getter is set, because each setter
// clears the other one.
struct TClientDataSet::ClientImpl {
    std::vector<IndexDef> indexes;
    UnicodeString indexName;
    UnicodeString indexFieldNames;

    UnicodeString provider;
    UnicodeString commandText;
    TParams params;
    std::shared_ptr<IAppServer> server;
    TAppServerGetter getter;
    // The fetch the rows came from, while they are still its answer as it came.
    std::optional<RecordsRequest> fetched;
};

TClientDataSet::TClientDataSet(TComponent* owner)
    : TDataSet(owner), c_(std::make_unique<ClientImpl>()) {}
TClientDataSet::~TClientDataSet() = default;

const UnicodeString& TClientDataSet::ProviderName() const {
    return c_->provider;
}
void TClientDataSet::SetProviderName(const UnicodeString& v) {
    c_->provider = v;
}
const UnicodeString& TClientDataSet::CommandText() const {
    return c_->commandText;
}
void TClientDataSet::SetCommandText(const UnicodeString& v) {
    c_->commandText = v;
}
TParams& TClientDataSet::Params() {
    return c_->params;
}

// FindParam answers null for an unknown name; here that becomes an error, so callers may use the
// result without testing it.
TParam* TClientDataSet::ParamByName(const UnicodeString& name) const {
    TParam* p = c_->params.FindParam(name);
    if (!p)
        Error(u"Parámetro '" + name + u"' no encontrado.");
    return p;
}

// Clearing the getter matters because AppServer prefers it: left in place, it would hide the
// server given here.
void TClientDataSet::SetRemoteServer(std::shared_ptr<IAppServer> server) {
    c_->server = std::move(server);
    c_->getter = nullptr;
}

void TClientDataSet::SetRemoteServerGetter(TAppServerGetter getter) {
    c_->getter = std::move(getter);
    c_->server.reset();
}

bool TClientDataSet::HasRemoteServer() const {
    return c_->server || c_->getter;
}

// A getter is asked on each call, so two calls may give different servers. The caller holds the
// shared pointer for as long as it uses the server.
std::shared_ptr<IAppServer> TClientDataSet::AppServer() const {
    std::shared_ptr<IAppServer> s = c_->getter ? c_->getter() : c_->server;
    if (!s)
        Error(u"No tiene asignado un servidor de aplicaciones.");
    return s;
}

RecordsRequest TClientDataSet::FetchRequest() const {
    if (c_->provider.empty())
        Error(u"Falta el nombre del proveedor de datos.");
    return {c_->provider, c_->commandText, c_->params.ToValues(), {}};
}

// The request is built before the server is asked for, so a missing provider name is reported
// without calling the getter.
DataPacket TClientDataSet::InternalFetch() {
    RecordsRequest r = FetchRequest();
    std::shared_ptr<IAppServer> s = AppServer();
    DataPacket p = FetchFrom(*s, r);
    // Recorded after the rows have arrived: when FetchFrom throws, the earlier record stands as it
    // was.
    c_->fetched = std::move(r);
    return p;
}

DataPacket TClientDataSet::FetchFrom(IAppServer& server, const RecordsRequest& r) {
    return server.AS_GetRecords(r.Provider, r.CommandText, r.Params);
}

void TClientDataSet::DoBeforeOpen() {
    // Every open starts without a fetch of its own; one that fetches records it (a failing one
    // leaves the dataset closed).
    c_->fetched.reset();
    TDataSet::DoBeforeOpen();
}

// The whole request is compared, not a flag: with a parameter fetched as 1, setting it to 2 makes
// this false and setting it back to 1 makes it true again. The provider name is tested first
// because FetchRequest raises without one, and this method is meant to answer false.
bool TClientDataSet::HoldsCurrentFetch() const {
    if (!c_->fetched || State() != TDataSetState::dsBrowse || ChangeCount() > 0 ||
        c_->provider.empty())
        return false;
    return *c_->fetched == FetchRequest();
}

// A definition of the same name is overwritten in its place, whatever its letter case.
void TClientDataSet::AddIndex(const UnicodeString& name, const UnicodeString& fields,
                              TIndexOptions options, const UnicodeString& descFields,
                              const UnicodeString& caseInsFields) {
    if (ustr::Trim(name).empty())
        Error(u"El índice debe tener un nombre.");
    if (SplitNames(fields).empty())
        Error(u"El índice '" + name + u"' no tiene campos.");
    IndexDef def{name, fields, descFields, caseInsFields, options};
    auto it = std::find_if(c_->indexes.begin(), c_->indexes.end(),
                           [&](const IndexDef& d) { return ustr::SameTextAZ(d.Name, name); });
    if (it != c_->indexes.end())
        *it = std::move(def);
    else
        c_->indexes.push_back(std::move(def));
    // The keys in use are a copy made from the definition, so replacing the definition alone would
    // not change the order. A blank name was refused above, so this cannot match the empty
    // indexName that means no index.
    if (ustr::SameTextAZ(c_->indexName, name))
        SetIndexName(name);
}

void TClientDataSet::DeleteIndex(const UnicodeString& name) {
    auto it = std::find_if(c_->indexes.begin(), c_->indexes.end(),
                           [&](const IndexDef& d) { return ustr::SameTextAZ(d.Name, name); });
    if (it == c_->indexes.end())
        Error(u"Índice '" + name + u"' no encontrado.");
    c_->indexes.erase(it);
    if (ustr::SameTextAZ(c_->indexName, name)) {
        // The rows stay as they are, as if they had come in that order.
        c_->indexName.clear();
        // Clearing the keys directly, without ApplyOrder, is what leaves the rows unmoved;
        // SetIndexName with an empty name would sort them again.
        D().order.clear();
    }
}

const UnicodeString& TClientDataSet::IndexName() const {
    return c_->indexName;
}

const UnicodeString& TClientDataSet::IndexFieldNames() const {
    return c_->indexFieldNames;
}

// Case-insensitivity is left out of the answer: TIndexKey carries the field and its direction.
std::vector<TIndexKey> TClientDataSet::IndexKeys() const {
    std::vector<TIndexKey> out;
    for (const auto& k : D().order)
        out.push_back({k.Field, k.Descending});
    return out;
}

// Turns a definition into sort keys. With fields "A;B", descending fields "B" and no options, A
// sorts ascending and B descending; with ixDescending both descend and the descending list adds
// nothing. An empty name gives no keys, which is the order the rows came in.
void TClientDataSet::SetIndexName(const UnicodeString& name) {
    std::vector<DataSortKey> order;
    if (!name.empty()) {
        auto it = std::find_if(c_->indexes.begin(), c_->indexes.end(),
                               [&](const IndexDef& d) { return ustr::SameTextAZ(d.Name, name); });
        if (it == c_->indexes.end())
            Error(u"Índice '" + name + u"' no encontrado.");
        const std::vector<UnicodeString> desc = SplitNames(it->DescFields);
        const std::vector<UnicodeString> caseless = SplitNames(it->CaseInsFields);
        for (const UnicodeString& f : SplitNames(it->Fields))
            order.push_back({f, (it->Options & ixDescending) != 0 || Named(desc, f),
                             (it->Options & ixCaseInsensitive) != 0 || Named(caseless, f)});
    }
    // Goes before the names are stored: if it raises on an unknown field, IndexName and
    // IndexFieldNames still describe the order in force.
    ApplyOrder(std::move(order));
    c_->indexName = name;
    c_->indexFieldNames.clear();
}

void TClientDataSet::SetIndexFieldNames(const UnicodeString& fields) {
    std::vector<DataSortKey> order;
    for (const UnicodeString& f : SplitNames(fields))
        order.push_back({f, false, false});
    ApplyOrder(std::move(order));
    c_->indexFieldNames = fields;
    c_->indexName.clear();
}

// On a closed dataset the keys are just stored and their names are not checked. On an open one the
// rows are sorted at once and the controls are told.
void TClientDataSet::ApplyOrder(std::vector<DataSortKey> order) {
    Impl& d = D();
    if (!Active()) {
        d.order = std::move(order);
        return;
    }
    d.CheckNotCalculating(*this);
    // Looked up for the error alone: every name is checked before the old order is replaced, so an
    // unknown field leaves the dataset as it was.
    for (const auto& k : order)
        FieldByName(k.Field);
    d.order = std::move(order);
    d.Resort(*this);
    if (!d.rows.empty())
        d.bof = d.eof = false;
    d.CalculateCurrent(*this);
    d.NotifyData(nullptr);
}

// Deleted records plus the rows with a log number; LogSeq 0 means not logged. With 2 deleted and 3
// logged rows the answer is 5. It reads rows through Logged just as GetDelta does, so the count
// equals the number of rows in the delta.
int TClientDataSet::ChangeCount() const {
    const Impl& d = D();
    int n = static_cast<int>(d.deleted.size());
    for (std::size_t i = 0; i < d.rows.size(); ++i)
        if (d.Logged(i).LogSeq > 0)
            ++n;
    return n;
}

bool TClientDataSet::HasPendingChanges() const {
    if (!Active())
        return false;
    return (D().Editing() && Modified()) || ChangeCount() > 0;
}

// Collects the logged rows and the deleted records, then sorts them by log number. Rows logged as
// 7 and 3 and a delete logged as 5 go out with the ids 3, 5, 7.
Delta TClientDataSet::GetDelta() const {
    const Impl& d = D();
    Delta delta;
    for (TField* f : d.dataFields)
        delta.Fields.push_back(PacketField{f->FieldName(), f->DataType(), f->Size(), f->Required(),
                                           f->ProviderFlags()});
    // Points into rows and deleted instead of copying; neither list changes while the delta is
    // built.
    struct Entry {
        std::int64_t seq;
        TUpdateKind kind;
        const DataRecord* rec;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        const DataRecord& r = d.Logged(i);
        if (r.LogSeq > 0)
            entries.push_back({r.LogSeq,
                               r.Status == TUpdateStatus::usInserted ? TUpdateKind::ukInsert
                                                                     : TUpdateKind::ukModify,
                               &r});
    }
    for (const DeletedRecord& del : d.deleted)
        entries.push_back({del.Rec.LogSeq, TUpdateKind::ukDelete, &del.Rec});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
    std::size_t n = d.dataFields.size();
    for (const Entry& e : entries) {
        DeltaRow row;
        // The id is the log number itself, which is how FindEntry finds the entry when the server
        // names it in its answer.
        row.Id = static_cast<std::int32_t>(e.seq);
        row.Kind = e.kind;
        switch (e.kind) {
        case TUpdateKind::ukModify:
            row.OldValues = d.ToDelta(e.rec->Original);
            row.NewValues = d.ToDelta(e.rec->Values);
            for (TField* f : d.dataFields) {
                // Changed flags are kept per slot, while the delta wants them per data field in
                // field order. A flag list too short for the slot counts as not changed.
                auto slot = static_cast<std::size_t>(Impl::SlotOf(*f));
                row.Changed.push_back(slot < e.rec->Changed.size() && e.rec->Changed[slot]);
            }
            break;
        case TUpdateKind::ukInsert:
            row.NewValues = d.ToDelta(e.rec->Values);
            row.Changed.assign(n, true);
            break;
        case TUpdateKind::ukDelete:
            // A deleted record keeps in Values what the server must find, so those go out as the
            // old values; there are no new ones.
            row.OldValues = d.ToDelta(e.rec->Values);
            row.Changed.assign(n, false);
            break;
        }
        delta.Rows.push_back(std::move(row));
    }
    return delta;
}

namespace {

// At most one of the two is set; both stay -1 when the entry is no longer in the log.
struct LogPlace {
    int row = -1;     // index in rows
    int deleted = -1; // index in deleted
};

// The result holds until a row or deleted record is added or erased, so the loops below look up
// each entry afresh.
LogPlace FindEntry(const TDataSet::Impl& d, std::int64_t seq) {
    LogPlace p;
    for (std::size_t i = 0; i < d.rows.size(); ++i)
        if (d.rows[i].LogSeq == seq) {
            p.row = static_cast<int>(i);
            return p;
        }
    for (std::size_t i = 0; i < d.deleted.size(); ++i)
        if (d.deleted[i].Rec.LogSeq == seq) {
            p.deleted = static_cast<int>(i);
            return p;
        }
    return p;
}

// A logged row the server took: out of the log, with the values the server answered for it.
void Applied(TDataSet::Impl& d, DataRecord& rec, std::int32_t id, const ApplyResult& result) {
    // An answer with another number of values than there are data fields is passed over, and the
    // row keeps the values that were sent.
    for (const AppliedRow& a : result.Applied)
        if (a.Id == id && a.Values.size() == d.dataFields.size())
            for (std::size_t k = 0; k < d.dataFields.size(); ++k)
                rec.Values[static_cast<std::size_t>(TDataSet::Impl::SlotOf(*d.dataFields[k]))] =
                    a.Values[k];
    d.ClearLog(rec);
}

} // namespace

// Checks and collects every set first, so a closed set, a missing provider or a second server
// raises before anything is sent. The lists sent, deltas, ownerData and results all run in
// parallel by index.
TApplyTogetherResult
TClientDataSet::ApplyUpdatesTogether(const std::vector<TClientDataSet*>& sets) {
    TApplyTogetherResult out;
    std::vector<TClientDataSet*> sent;
    std::vector<ProviderDelta> deltas;
    std::shared_ptr<IAppServer> server;
    for (TClientDataSet* s : sets) {
        Impl& d = s->D();
        d.CheckActive(*s);
        d.CheckNotCalculating(*s);
        s->CheckBrowseMode();
        if (s->ChangeCount() == 0)
            continue;
        if (s->c_->provider.empty())
            s->Error(u"Falta el nombre del proveedor de datos.");
        std::shared_ptr<IAppServer> mine = s->AppServer();
        if (server && mine != server)
            s->Error(u"Los cambios de varias tablas van juntos solo a un mismo servidor.");
        server = std::move(mine);
        sent.push_back(s);
        // Taken before BeforeApplyUpdates fires, so what a handler changes in the rows is not part
        // of this request.
        deltas.push_back({s->c_->provider, s->GetDelta()});
    }
    if (sent.empty())
        return out;
    std::vector<Variant> ownerData(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i]->BeforeApplyUpdates)
            sent[i]->BeforeApplyUpdates(sent[i], ownerData[i]);
    // Dropped before the call, so the rows no longer count as a current fetch even when the call
    // throws and the outcome is unknown.
    for (TClientDataSet* s : sent)
        s->c_->fetched.reset();
    const std::vector<ApplyResult> results = server->AS_ApplyUpdatesAll(deltas);
    // Results are matched to sets by position; with another count no match can be relied on, so
    // this raises before any log is touched.
    if (results.size() != sent.size())
        throw EServerError(u"El servidor respondió a los cambios de varias tablas con otro número "
                           u"de resultados.");
    // One uncommitted or refused set makes the whole request count as refused, and then no log is
    // changed.
    const bool committed = std::all_of(results.begin(), results.end(), [](const ApplyResult& r) {
        return r.Committed && r.Refused.empty();
    });
    if (committed) {
        for (std::size_t i = 0; i < sent.size(); ++i) {
            Impl& d = sent[i]->D();
            for (const DeltaRow& row : deltas[i].Changes.Rows) {
                LogPlace p = FindEntry(d, row.Id);
                if (p.row >= 0)
                    Applied(d, d.rows[static_cast<std::size_t>(p.row)], row.Id, results[i]);
                if (p.deleted >= 0)
                    d.deleted.erase(d.deleted.begin() + p.deleted);
            }
            // The BeforeApplyUpdates handlers may have left a set closed or in edit, in which case
            // its controls are not refreshed here.
            if (sent[i]->Active() && !d.Editing()) {
                d.CalculateCurrent(*sent[i]);
                d.NotifyData(nullptr);
            }
        }
    } else {
        out.Committed = false;
        // The first set in the given order with a refusal is reported, with its first refused row.
        for (std::size_t i = 0; i < sent.size() && !out.RefusedIn; ++i)
            if (!results[i].Refused.empty()) {
                out.RefusedIn = sent[i];
                out.Refused = results[i].Refused.front();
            }
        // Not committed, yet no row named: RefusedIn stays null and the caller gets a general
        // message.
        if (!out.RefusedIn) {
            out.Refused.Message = u"El servidor no aplicó los cambios.";
        }
    }
    // Fires after a refusal too, once the logs are settled; it does not fire when the server call
    // raised.
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i]->AfterApplyUpdates)
            sent[i]->AfterApplyUpdates(sent[i], ownerData[i]);
    return out;
}

// An exception from the server call passes straight through, before any entry has left the log.
int TClientDataSet::ApplyUpdates(int maxErrors) {
    Impl& d = D();
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    CheckBrowseMode();
    if (ChangeCount() == 0)
        return 0;
    if (c_->provider.empty())
        Error(u"Falta el nombre del proveedor de datos.");
    std::shared_ptr<IAppServer> server = AppServer();
    // Built before BeforeApplyUpdates fires, so the handler's own changes to rows are not in it.
    Delta delta = GetDelta();
    Variant ownerData;
    if (BeforeApplyUpdates)
        BeforeApplyUpdates(this, ownerData);
    // Whatever the answer, the rows are no longer only what the fetch gave.
    c_->fetched.reset();
    // Asked after BeforeApplyUpdates, so these fetches see whatever that handler has set.
    const std::vector<RecordsRequest> then = FetchesAfterApply();
    BatchAnswers thenAnswers; // kept by the session for the rules' own fetches
    ApplyResult res = then.empty() ? server->AS_ApplyUpdates(c_->provider, delta, maxErrors)
                                   : server->AS_ApplyUpdatesThen(c_->provider, delta, maxErrors,
                                                                 then, thenAnswers);
    // The server may count more errors than it lists, or the reverse; the larger wins. An
    // ErrorCount of 3 with 2 refused rows gives 3.
    int refusedCount = std::max<int>(res.ErrorCount, static_cast<int>(res.Refused.size()));

    // What the server kept leaves the log before any handler runs, so a handler that fails
    // cannot leave applied rows behind to be sent (and refused) a second time. A row the server
    // answered with takes its values: what it holds now, and what the next change must find.
    if (res.Committed) {
        // Rows not named here went through. When the server did not commit, this block is skipped
        // and every entry stays, refused or not.
        std::set<std::int32_t> refused;
        for (const RefusedRow& r : res.Refused)
            refused.insert(r.Id);
        for (const DeltaRow& row : delta.Rows) {
            if (refused.count(row.Id))
                continue;
            LogPlace p = FindEntry(d, row.Id);
            if (p.row >= 0)
                Applied(d, d.rows[static_cast<std::size_t>(p.row)], row.Id, res);
            if (p.deleted >= 0)
                d.deleted.erase(d.deleted.begin() + p.deleted);
        }
    }

    if (AfterApplyUpdates)
        AfterApplyUpdates(this, ownerData);
    // AfterApplyUpdates may have closed the dataset; the refused rows can then no longer be shown,
    // but their count is still returned.
    if (!Active() || d.calculating)
        return refusedCount;

    for (const RefusedRow& r : res.Refused) {
        // Tested on each turn because the previous handler may have closed the dataset or begun an
        // edit, and rows must not be rewritten under an edit.
        if (!Active() || d.Editing())
            break;
        const DeltaRow* dr = nullptr;
        for (const DeltaRow& row : delta.Rows)
            if (row.Id == r.Id)
                dr = &row;
        // A refusal whose id matches nothing that was sent has no row to reconcile.
        if (!dr)
            continue;
        ReconcileContext ctx{dr, &r, {}};
        TReconcileAction action = TReconcileAction::raSkip;
        {
            // recon points at locals of this turn, so it must be cleared on every way out, a
            // throwing handler included.
            struct Scope {
                Impl& d;
                ~Scope() { d.recon = nullptr; }
            } scope{d};
            d.recon = &ctx;
            EReconcileError e(r.Message, r.ErrorCode);
            if (OnReconcileError)
                OnReconcileError(this, &e, r.Kind, action);
        }
        if (!Active())
            break;
        // Looked up after the handler, which may itself have moved, reverted or removed the row.
        LogPlace p = FindEntry(d, r.Id);
        const PacketRow& now = r.CurrentValues;
        // Without a full set of current values the row is treated as gone from the server.
        const bool haveNow = now.size() == d.dataFields.size();
        if (p.row >= 0) {
            DataRecord& rec = d.rows[static_cast<std::size_t>(p.row)];
            const bool modified = rec.Status == TUpdateStatus::usModified;
            auto slot = [&](std::size_t k) {
                return static_cast<std::size_t>(Impl::SlotOf(*d.dataFields[k]));
            };
            auto changed = [&](std::size_t col) {
                return col < rec.Changed.size() && rec.Changed[col];
            };
            // The row as the server holds it now, what the user changed kept: the original it
            // was read with is stale once refused, and would refuse every later save.
            auto rebase = [&] {
                // With A read as 1, set to 5 by the user and now 3 on the server, A keeps 5 and
                // its original becomes 3. An untouched B read as 2 and now 4 becomes 4 in both.
                // Inserted rows have no original and are left alone.
                if (!modified || !haveNow)
                    return;
                for (std::size_t k = 0; k < d.dataFields.size(); ++k) {
                    if (!changed(slot(k)))
                        rec.Values[slot(k)] = now[k];
                    rec.Original[slot(k)] = now[k];
                }
            };
            // The user's change dropped: the server's row as it is now, or none when it is gone.
            auto takeServers = [&] {
                if (!modified && rec.Status != TUpdateStatus::usInserted)
                    return;
                // An inserted row has no server row to fall back on, and a modified one without
                // current values has lost its own; both go away.
                if (rec.Status == TUpdateStatus::usInserted || !haveNow) {
                    d.EraseRow(static_cast<std::size_t>(p.row));
                    return;
                }
                for (std::size_t k = 0; k < d.dataFields.size(); ++k)
                    rec.Values[slot(k)] = now[k];
                d.ClearLog(rec);
            };
            switch (action) {
            case TReconcileAction::raCorrect:
                for (std::size_t k = 0; k < ctx.Corrections.size(); ++k) {
                    // Empty means the handler gave no value for this field. Null is a value of its
                    // own and is taken as a correction.
                    if (ctx.Corrections[k].IsEmpty())
                        continue;
                    const std::size_t col = slot(k);
                    rec.Values[col] = ctx.Corrections[k];
                    if (rec.Changed.size() != d.columns.size())
                        rec.Changed.resize(d.columns.size(), false);
                    rec.Changed[col] = true;
                }
                // Must follow the marking above: a corrected field not yet marked as changed would
                // be overwritten with the server's value.
                rebase();
                break;
            case TReconcileAction::raCancel:
            case TReconcileAction::raRefresh:
                takeServers();
                break;
            default: // skip, abort, merge: the change stays, to go against the row as it is now
                rebase();
                break;
            }
        } else if (p.deleted >= 0) {
            auto it = d.deleted.begin() + p.deleted;
            switch (action) {
            case TReconcileAction::raCancel:
            case TReconcileAction::raRefresh: {
                // Moved out before the erase, which invalidates the iterator. When the server no
                // longer has the row, the record is simply dropped and the delete leaves the log.
                DeletedRecord del = std::move(*it);
                d.deleted.erase(it);
                if (haveNow) {
                    // Starts from the deleted row's own values, so slots that belong to no data
                    // field keep theirs.
                    PacketRow values = del.Rec.Values;
                    for (std::size_t k = 0; k < d.dataFields.size(); ++k)
                        values[static_cast<std::size_t>(Impl::SlotOf(*d.dataFields[k]))] = now[k];
                    d.Restore(std::move(del), std::move(values));
                }
                break;
            }
            default:
                // Still to be deleted, as the server holds the row now.
                if (haveNow)
                    for (std::size_t k = 0; k < d.dataFields.size(); ++k)
                        it->Rec.Values[static_cast<std::size_t>(Impl::SlotOf(*d.dataFields[k]))] =
                            now[k];
                break;
            }
        }
        // Tested last, so the aborting row has already been rebased like a skipped one; the rows
        // after it are not touched.
        if (action == TReconcileAction::raAbort)
            break;
    }
    // Reconciling may have erased the last row or changed values in the sort keys, so the cursor
    // flags and the order are settled once here, after the whole loop.
    if (Active() && !d.Editing()) {
        if (d.rows.empty())
            d.bof = d.eof = true;
        d.ResortIfOrdered(*this);
        d.CalculateCurrent(*this);
        d.NotifyData(nullptr);
    }
    return refusedCount;
}

// Undoes the log in two passes, first inserted and modified rows, then deletes, and sorts and
// notifies once at the end.
void TClientDataSet::CancelUpdates() {
    Impl& d = D();
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    if (d.Editing())
        Cancel();
    // The current row is remembered by Id because erasing and restoring rows shift positions.
    std::int64_t keep = d.cur >= 0 ? d.Current().Id : 0;
    // Walks backwards so that erasing row i does not move the rows still to be visited.
    for (std::size_t i = d.rows.size(); i-- > 0;) {
        DataRecord& r = d.rows[i];
        if (r.Status == TUpdateStatus::usInserted) {
            d.EraseRow(i);
        } else if (r.Status == TUpdateStatus::usModified) {
            // The original is taken before ClearLog settles the entry.
            r.Values = std::move(r.Original);
            d.ClearLog(r);
        }
    }
    while (!d.deleted.empty()) {
        DeletedRecord del = std::move(d.deleted.back());
        d.deleted.pop_back();
        // Copied first, because Restore is handed both the record and the values it should come
        // back with.
        PacketRow values = del.Rec.Values;
        d.Restore(std::move(del), std::move(values));
    }
    // Not found when the current row was an insert that has just gone; the cursor then stays where
    // the steps above left it.
    int k = d.IndexOfId(keep);
    if (k >= 0)
        d.cur = k;
    d.bof = d.eof = d.rows.empty();
    d.ResortIfOrdered(*this);
    d.CalculateCurrent(*this);
    d.NotifyData(nullptr);
}

// A deleted row cannot be current, so inserted and modified are the cases to undo; a row with no
// entry falls through both.
void TClientDataSet::RevertRecord() {
    Impl& d = D();
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    if (d.Editing())
        Cancel();
    if (d.cur < 0)
        return;
    DataRecord& r = d.Current();
    if (r.Status == TUpdateStatus::usInserted) {
        d.EraseRow(static_cast<std::size_t>(d.cur));
        d.bof = d.eof = d.rows.empty();
        d.CalculateCurrent(*this);
        d.NotifyData(nullptr);
        // Erasing makes another row current, hence the scroll event. Reverting a modified row
        // keeps the same one current, so that branch fires none.
        if (d.cur >= 0)
            DoAfterScroll();
    } else if (r.Status == TUpdateStatus::usModified) {
        r.Values = std::move(r.Original);
        d.ClearLog(r);
        d.ResortIfOrdered(*this);
        d.CalculateCurrent(*this);
        d.NotifyData(nullptr);
    }
}

// CheckBrowseMode posts a pending edit first, so its values are kept too. Deleted records are
// discarded, and those rows can no longer be restored or sent.
void TClientDataSet::MergeChangeLog() {
    Impl& d = D();
    CheckBrowseMode();
    // With an empty log nothing changes here, and the rows are still the fetch's answer.
    if (ChangeCount() > 0)
        c_->fetched.reset();
    for (DataRecord& r : d.rows)
        d.ClearLog(r);
    d.deleted.clear();
}

// All checks come before the first write, so a call that raises changes nothing.
void TClientDataSet::SetLastOriginal(const PacketRow& original) {
    Impl& d = D();
    d.CheckActive(*this);
    if (d.Editing())
        Error(u"El registro está en edición.");
    if (original.size() != d.dataFields.size())
        Error(u"Los valores originales no corresponden a los campos del conjunto de datos.");
    // The highest log number across both lists is the newest change. Rows logged as 4 and 9 with a
    // delete at 6 give row 9; a delete at 12 would win instead.
    DataRecord* last = nullptr;
    bool deleted = false;
    for (DataRecord& r : d.rows)
        if (r.LogSeq > 0 && (!last || r.LogSeq > last->LogSeq))
            last = &r;
    for (DeletedRecord& del : d.deleted)
        if (!last || del.Rec.LogSeq > last->LogSeq) {
            last = &del.Rec;
            deleted = true;
        }
    // An insert has no values read from the server, so there is nothing to replace.
    if (!last || (!deleted && last->Status != TUpdateStatus::usModified))
        Error(u"No hay un cambio de un registro leído al que dar sus valores originales.");
    // GetDelta takes the old values of a delete from Values and those of a modification from
    // Original, so the replacement goes where it will be read.
    PacketRow& target = deleted ? last->Values : last->Original;
    for (std::size_t k = 0; k < d.dataFields.size(); ++k)
        target[static_cast<std::size_t>(Impl::SlotOf(*d.dataFields[k]))] = original[k];
    c_->fetched.reset();
}

void TClientDataSet::Refresh() {
    Impl& d = D();
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    CheckBrowseMode();
    if (ChangeCount() > 0)
        Error(u"Debe aplicar o cancelar los cambios antes de refrescar.");
    DoRefresh();
}

// The packet is taken by value, so it outlives the Close that comes before the rows are opened.
// The calculating check comes first, so a refused call leaves the dataset open.
void TClientDataSet::SetData(DataPacket packet) {
    D().CheckNotCalculating(*this);
    Close();
    OpenWith(std::move(packet));
}

// Builds a packet with columns and no rows and opens on it. Calculated fields are left out of the
// columns; a dataset with nothing but calculated fields raises.
void TClientDataSet::CreateDataSet() {
    Impl& d = D();
    if (Active())
        Error(u"El conjunto de datos ya está abierto.");
    DataPacket p;
    for (const auto& f : d.fields)
        if (!f->Calculated())
            p.Fields.push_back(PacketField{f->FieldName(), f->DataType(), f->Size(), f->Required(),
                                           f->ProviderFlags()});
    if (p.Fields.empty())
        Error(u"No hay campos con los que crear el conjunto de datos.");
    OpenWith(std::move(p));
}

// Deleted rows are not included and log states are not carried over: passing the result to SetData
// gives the same rows with nothing to apply.
DataPacket TClientDataSet::Data() const {
    const Impl& d = D();
    DataPacket p;
    for (TField* f : d.dataFields)
        p.Fields.push_back(PacketField{f->FieldName(), f->DataType(), f->Size(), f->Required(),
                                       f->ProviderFlags()});
    for (const DataRecord& r : d.rows)
        p.Rows.push_back(d.ToDelta(r.Values));
    return p;
}
