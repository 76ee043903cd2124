#pragma once
// A session wrapper for tests that counts what reaches the real session: single fetches, batches
// of fetches and server methods, an apply with the fetches after it: each one request to the
// server.
#include "platform/data/tests/forwardingserver.h"

class CountingServer : public ForwardingServer {
public:
    using ForwardingServer::ForwardingServer;
    DataPacket AS_GetRecords(const UnicodeString& p, const UnicodeString& t,
                             const std::vector<ParamValue>& params) override {
        ++singles;
        return Inner().AS_GetRecords(p, t, params);
    }
    BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                          const std::vector<InvokeRequest>& reads) override {
        ++batches;
        return Inner().AS_Batch(fetches, reads);
    }
    ApplyResult AS_ApplyUpdates(const UnicodeString& p, const Delta& d, std::int32_t m) override {
        ++applies;
        return Inner().AS_ApplyUpdates(p, d, m);
    }
    // The apply and the fetches after it travel as one request.
    ApplyResult AS_ApplyUpdatesThen(const UnicodeString& p, const Delta& d, std::int32_t m,
                                    const std::vector<RecordsRequest>& then,
                                    BatchAnswers& answers) override {
        ++applies;
        return Inner().AS_ApplyUpdatesThen(p, d, m, then, answers);
    }
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        ++invokes;
        return Inner().Invoke(method, args);
    }
    int Requests() const { return singles + batches + applies + invokes; }
    void Forget() { singles = batches = applies = invokes = 0; }

    int singles = 0, batches = 0, applies = 0, invokes = 0;
};
