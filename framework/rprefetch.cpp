#include "framework/rprefetch.h"
#include <algorithm>

RecordsRequest FetchRequestWith(const TClientDataSet& ds,
                                std::initializer_list<std::pair<std::u16string_view, Variant>> values) {
    RecordsRequest r = ds.FetchRequest();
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
            DataPacket packet = std::move(a->Packet);
            answers_.erase(a);
            return packet;
        }
    return inner_->AS_GetRecords(provider, commandText, params);
}

RPrefetch::RPrefetch(std::shared_ptr<IAppServer> server,
                     const std::vector<RecordsRequest>& requests)
    : session_(std::dynamic_pointer_cast<RPrefetchingSession>(std::move(server))) {
    Add(requests);
}

RPrefetch::~RPrefetch() {
    if (session_)
        session_->answers_.remove_if([this](const auto& a) { return a.Scope == this; });
}

void RPrefetch::Add(const std::vector<RecordsRequest>& requests) {
    if (!session_ || requests.size() < 2)
        return;
    std::vector<std::optional<DataPacket>> answers;
    try {
        answers = session_->Inner()->AS_GetRecordsBatch(requests);
    } catch (const Exception&) {
        return; // each fetch asks for itself and reports what it meets
    }
    for (std::size_t i = 0; i < answers.size() && i < requests.size(); ++i)
        if (answers[i])
            session_->answers_.push_back({this, requests[i], std::move(*answers[i])});
}

const DataPacket* RPrefetch::Peek(const RecordsRequest& request) const {
    if (session_)
        for (const auto& a : session_->answers_)
            if (a.Request == request)
                return &a.Packet;
    return nullptr;
}
