/*
 * Keeps answers fetched in one batch on the session and gives them to later identical calls.
 * RPrefetch sends the batch to the inner session and stores each answer tagged with its own
 * address. AS_GetRecords and Invoke search those lists before they ask the server, and remove what
 * they hand out. When an RPrefetch ends, it removes its leftovers by the same tag.
 */
#include "framework/rprefetch.h"
#include <algorithm>

RecordsRequest
FetchRequestWith(const TClientDataSet& ds,
                 std::initializer_list<std::pair<std::u16string_view, Variant>> values) {
    RecordsRequest r = ds.FetchRequest();
    // Only parameters the dataset already has are changed; a name it lacks is ignored, not added.
    for (ParamValue& p : r.Params)
        for (const auto& [name, value] : values)
            if (ustr::SameTextAZ(p.Name, UnicodeString(name)))
                p.Value = value;
    return r;
}

void AddOnce(std::vector<RecordsRequest>& requests, RecordsRequest r) {
    if (std::find(requests.begin(), requests.end(), r) == requests.end())
        requests.push_back(std::move(r));
}

DataPacket RPrefetchingSession::AS_GetRecords(const UnicodeString& provider,
                                              const UnicodeString& commandText,
                                              const std::vector<ParamValue>& params) {
    for (auto a = answers_.begin(); a != answers_.end(); ++a)
        if (a->Request.Provider == provider && a->Request.CommandText == commandText &&
            a->Request.Params == params) {
            // Moved out before the erase, which destroys the list node holding it.
            DataPacket packet = std::move(a->Packet);
            answers_.erase(a);
            return packet;
        }
    return inner_->AS_GetRecords(provider, commandText, params);
}

Variant RPrefetchingSession::Invoke(const UnicodeString& method, std::vector<Variant>& args) {
    for (auto a = reads_.begin(); a != reads_.end(); ++a)
        if (a->Request.Method == method && a->Request.Args == args) {
            // The match above needed the arguments as sent; now they take the values the server
            // left in them, as a direct call would do.
            args = std::move(a->Answer.Args);
            Variant result = std::move(a->Answer.Result);
            reads_.erase(a);
            return result;
        }
    return inner_->Invoke(method, args);
}

RPrefetch::RPrefetch(std::shared_ptr<IAppServer> server,
                     const std::vector<RecordsRequest>& requests,
                     const std::vector<InvokeRequest>& reads)
    : session_(std::dynamic_pointer_cast<RPrefetchingSession>(std::move(server))) {
    Add(requests, reads);
}

RPrefetch::~RPrefetch() {
    if (!session_)
        return;
    session_->answers_.remove_if([this](const auto& a) { return a.Scope == this; });
    session_->reads_.remove_if([this](const auto& a) { return a.Scope == this; });
}

void RPrefetch::Add(const std::vector<RecordsRequest>& requests,
                    const std::vector<InvokeRequest>& reads) {
    // Fetches and reads count together: one of each makes two and goes ahead.
    if (!session_ || requests.size() + reads.size() < 2)
        return;
    BatchAnswers answers;
    try {
        answers = session_->Inner()->AS_Batch(requests, reads);
    } catch (const Exception&) {
        return; // each call asks for itself and reports what it meets
    }
    // Answers pair with requests by position; an empty slot is skipped, leaving that fetch to ask
    // for itself.
    for (std::size_t i = 0; i < answers.Packets.size() && i < requests.size(); ++i)
        if (answers.Packets[i])
            session_->answers_.push_back({this, requests[i], std::move(*answers.Packets[i])});
    for (std::size_t i = 0; i < answers.Reads.size() && i < reads.size(); ++i)
        if (answers.Reads[i])
            session_->reads_.push_back({this, reads[i], std::move(*answers.Reads[i])});
}

// Looks through the answers of every scope on the session. The pointer holds until that answer is
// taken or its scope ends; adding others does not move list nodes.
const DataPacket* RPrefetch::Peek(const RecordsRequest& request) const {
    if (session_)
        for (const auto& a : session_->answers_)
            if (a.Request == request)
                return &a.Packet;
    return nullptr;
}
