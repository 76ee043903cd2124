#pragma once
// A session wrapper for tests that counts what reaches the real session: single fetches, batches
// of fetches and server methods, an apply with the fetches after it: each one request to the
// server. OnRequest, when set, runs as each request leaves (a test's link that takes its time).
#include "platform/data/tests/forwardingserver.h"
#include <functional>

class CountingServer : public ForwardingServer {
public:
    using ForwardingServer::ForwardingServer;
    DataPacket AS_GetRecords(const UnicodeString& p, const UnicodeString& t,
                             const std::vector<ParamValue>& params) override {
        Sent(singles);
        return Inner().AS_GetRecords(p, t, params);
    }
    BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                          const std::vector<InvokeRequest>& reads) override {
        Sent(batches);
        return Inner().AS_Batch(fetches, reads);
    }
    ApplyResult AS_ApplyUpdates(const UnicodeString& p, const Delta& d, std::int32_t m) override {
        Sent(applies);
        return Inner().AS_ApplyUpdates(p, d, m);
    }
    // The apply and the fetches after it travel as one request.
    ApplyResult AS_ApplyUpdatesThen(const UnicodeString& p, const Delta& d, std::int32_t m,
                                    const std::vector<RecordsRequest>& then,
                                    BatchAnswers& answers) override {
        Sent(applies);
        return Inner().AS_ApplyUpdatesThen(p, d, m, then, answers);
    }
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        Sent(invokes);
        return Inner().Invoke(method, args);
    }
    int Requests() const { return singles + batches + applies + invokes; }
    void Forget() { singles = batches = applies = invokes = 0; }

    int singles = 0, batches = 0, applies = 0, invokes = 0;
    std::function<void()> OnRequest;

private:
    void Sent(int& count) {
        ++count;
        if (OnRequest)
            OnRequest();
    }
};
