/*
 * Answers repeated fetches from memory and lets reads announced in advance travel with the next
 * batch to the wrapped server. Expect queues requests; Send joins them to the caller's own,
 * returns the caller's part and stores the others, where AS_GetRecords, AS_Batch and Invoke look
 * first. A stored packet serves repeatedly until Forget, while a stored read is handed out once.
 * The apply methods call Forget before they go to the server, so nothing read before a write
 * answers a request after it.
 */
#include "framework/rbatchingsession.h"
#include <algorithm>

namespace {

// The copy leaves the fourth member empty, since SameFetch ignores it: requests that differ only
// there share one stored packet.
RecordsRequest Plain(const RecordsRequest& r) {
    return {r.Provider, r.CommandText, r.Params, {}};
}

bool SameFetch(const RecordsRequest& a, const RecordsRequest& b) {
    return a.Provider == b.Provider && a.CommandText == b.CommandText && a.Params == b.Params;
}

} // namespace

// Null when the server is null or of another type. The result is not owned and lives only as long
// as the shared pointer's object.
RBatchingSession* BatchingSessionOf(const std::shared_ptr<IAppServer>& server) {
    return dynamic_cast<RBatchingSession*>(server.get());
}

// The pointer goes into answers_, so it must be used or copied before the next Keep or Forget.
const DataPacket* RBatchingSession::Kept(const RecordsRequest& request) const {
    for (const Answer& a : answers_)
        if (SameFetch(a.Request, request))
            return &a.Packet;
    return nullptr;
}

bool RBatchingSession::Waiting(const RecordsRequest& request) const {
    return std::any_of(expectedFetches_.begin(), expectedFetches_.end(),
                       [&](const RecordsRequest& r) { return SameFetch(r, request); });
}

void RBatchingSession::Kept() {
    if (keeping_)
        return;
    // Set before the callback, so that a nested call returns at once; OnKeep then runs once per
    // period, until Forget clears the flag.
    keeping_ = true;
    OnKeep();
}

void RBatchingSession::Keep(const RecordsRequest& request, const DataPacket& packet) {
    // Without OnKeep nothing is stored. The first packet for a request stays: a later one does not
    // replace it before Forget.
    if (!OnKeep || Kept(request))
        return;
    answers_.push_back({Plain(request), packet});
    Kept();
}

void RBatchingSession::Forget() {
    answers_.clear();
    reads_.clear();
    expectedFetches_.clear();
    expectedReads_.clear();
    keeping_ = false;
}

// Sends nothing itself. What is already stored or queued is skipped, so a request repeated within
// one list is queued once.
void RBatchingSession::Expect(const std::vector<RecordsRequest>& fetches,
                              const std::vector<InvokeRequest>& reads) {
    if (!OnKeep)
        return;
    for (const RecordsRequest& f : fetches)
        if (!Kept(f) && !Waiting(f))
            expectedFetches_.push_back(f);
    for (const InvokeRequest& r : reads) {
        const auto same = [&](const auto& x) { return x.Request == r; };
        if (std::none_of(reads_.begin(), reads_.end(), same) &&
            std::find(expectedReads_.begin(), expectedReads_.end(), r) == expectedReads_.end())
            expectedReads_.push_back(r);
    }
    // Queued requests count as kept too: OnKeep runs even before an answer arrives, so that Forget
    // can follow.
    if (!expectedFetches_.empty() || !expectedReads_.empty())
        Kept();
}

BatchAnswers RBatchingSession::Send(const std::vector<RecordsRequest>& fetches,
                                    const std::vector<InvokeRequest>& reads) {
    std::vector<RecordsRequest> allFetches = fetches;
    std::vector<InvokeRequest> allReads = reads;
    for (const RecordsRequest& f : expectedFetches_)
        if (std::none_of(fetches.begin(), fetches.end(),
                         [&](const RecordsRequest& x) { return SameFetch(x, f); }))
            allFetches.push_back(f);
    for (const InvokeRequest& r : expectedReads_)
        if (std::find(reads.begin(), reads.end(), r) == reads.end())
            allReads.push_back(r);
    // Emptied before the call, so a batch that raises does not leave these requests to be sent
    // again with the next one.
    expectedFetches_.clear();
    expectedReads_.clear();
    BatchAnswers got = inner_->AS_Batch(allFetches, allReads);
    BatchAnswers mine;
    // The caller's fetches come first, so the index tells whose answer it is: with one asked and
    // two waiting, packet 0 is stored and returned, while 1 and 2 are only stored. A short answer
    // list gives empty slots.
    for (std::size_t i = 0; i < allFetches.size(); ++i) {
        std::optional<DataPacket> p =
            i < got.Packets.size() ? std::move(got.Packets[i]) : std::optional<DataPacket>();
        // Keep copies the packet, so it must run before the move below.
        if (p)
            Keep(allFetches[i], *p);
        if (i < fetches.size())
            mine.Packets.push_back(std::move(p));
    }
    for (std::size_t i = 0; i < allReads.size(); ++i) {
        std::optional<InvokeAnswer> a =
            i < got.Reads.size() ? std::move(got.Reads[i]) : std::optional<InvokeAnswer>();
        if (i < reads.size())
            mine.Reads.push_back(std::move(a));
        else if (a && OnKeep)
            reads_.push_back({allReads[i], std::move(*a)});
    }
    for (const FetchedAnswer& n : got.Nested)
        Keep(n.Request, n.Packet);
    mine.Nested = std::move(got.Nested);
    return mine;
}

DataPacket RBatchingSession::AS_GetRecords(const UnicodeString& provider,
                                           const UnicodeString& commandText,
                                           const std::vector<ParamValue>& params) {
    const RecordsRequest r{provider, commandText, params, {}};
    if (const DataPacket* p = Kept(r))
        return *p;
    // With nothing waiting the call goes out alone, and its packet is not stored.
    if (expectedFetches_.empty() && expectedReads_.empty())
        return inner_->AS_GetRecords(provider, commandText, params);
    BatchAnswers a = Send({r}, {});
    if (!a.Packets.empty() && a.Packets[0])
        return std::move(*a.Packets[0]);
    return inner_->AS_GetRecords(provider, commandText, params); // its own error
}

BatchAnswers RBatchingSession::AS_Batch(const std::vector<RecordsRequest>& fetches,
                                        const std::vector<InvokeRequest>& reads) {
    // What is kept already is answered here; the rest goes, with what waits, in one request.
    std::vector<RecordsRequest> ask;
    // Maps each packet sent for back to its place: for fetches A, B, C with B stored, asked is {0,
    // 2}, so the second packet received fills slot 2.
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < fetches.size(); ++i)
        if (!Kept(fetches[i])) {
            ask.push_back(fetches[i]);
            asked.push_back(i);
        }
    BatchAnswers sent;
    // When every fetch is stored and there are no reads, nothing is sent and queued requests go on
    // waiting.
    if (!ask.empty() || !reads.empty())
        sent = Send(ask, reads);
    BatchAnswers out;
    out.Packets.resize(fetches.size());
    for (std::size_t i = 0; i < fetches.size(); ++i)
        if (const DataPacket* p = Kept(fetches[i]))
            out.Packets[i] = *p;
    // Needed when OnKeep is unset, because the loop above then finds nothing stored.
    for (std::size_t k = 0; k < asked.size() && k < sent.Packets.size(); ++k)
        if (sent.Packets[k])
            out.Packets[asked[k]] = std::move(sent.Packets[k]);
    out.Reads = std::move(sent.Reads);
    out.Nested = std::move(sent.Nested);
    return out;
}

ApplyResult RBatchingSession::AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                              std::int32_t maxErrors) {
    // Whatever the answer, what was read before may no longer be what the server holds.
    Forget();
    return inner_->AS_ApplyUpdates(provider, delta, maxErrors);
}

ApplyResult RBatchingSession::AS_ApplyUpdatesThen(const UnicodeString& provider, const Delta& delta,
                                                  std::int32_t maxErrors,
                                                  const std::vector<RecordsRequest>& then,
                                                  BatchAnswers& answers) {
    // Must come before the answers are kept below: Keep would otherwise hold on to a packet from
    // before the apply.
    Forget();
    ApplyResult result = inner_->AS_ApplyUpdatesThen(provider, delta, maxErrors, then, answers);
    for (std::size_t i = 0; i < then.size() && i < answers.Packets.size(); ++i)
        if (answers.Packets[i])
            Keep(then[i], *answers.Packets[i]);
    for (const FetchedAnswer& n : answers.Nested)
        Keep(n.Request, n.Packet);
    return result;
}

std::vector<ApplyResult>
RBatchingSession::AS_ApplyUpdatesAll(const std::vector<ProviderDelta>& deltas) {
    Forget();
    return inner_->AS_ApplyUpdatesAll(deltas);
}

Variant RBatchingSession::Invoke(const UnicodeString& method, std::vector<Variant>& args) {
    // Copied with the arguments as given, because take overwrites args with those of the answer.
    const InvokeRequest r{method, args};
    auto take = [&]() -> std::optional<Variant> {
        for (auto it = reads_.begin(); it != reads_.end(); ++it)
            if (it->Request == r) {
                args = std::move(it->Answer.Args);
                Variant result = std::move(it->Answer.Result);
                // A second identical call therefore goes to the server again. The result is moved
                // out first, as erasing destroys the entry.
                reads_.erase(it);
                return result;
            }
        return std::nullopt;
    };
    if (auto v = take())
        return *v;
    // A read this action expects: it goes now, with everything else that waits.
    if (std::find(expectedReads_.begin(), expectedReads_.end(), r) != expectedReads_.end()) {
        // The caller's lists are empty, so every read answered lands in reads_, where take finds
        // it. If this one got no answer, the direct call below makes it.
        Send({}, {});
        if (auto v = take())
            return *v;
    }
    return inner_->Invoke(method, args);
}
