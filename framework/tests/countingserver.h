/*
 * Each forwarded call raises its counter first and then hands its arguments unchanged to the
 * wrapped server, so a call that throws is still counted. Session() passes through uncounted.
 * Tests read the counters directly or as the sum in Requests(), and Forget() zeroes them between
 * two steps of one test.
 */
#pragma once
// A session wrapper for tests that counts what reaches the real session: single fetches, batches
// of fetches and server methods, each one request to the server.
#include "platform/data/packet.h"
#include <memory>

class CountingServer : public IAppServer {
public:
    explicit CountingServer(std::shared_ptr<IAppServer> inner) : inner_(std::move(inner)) {}
    DataPacket AS_GetRecords(const UnicodeString& p, const UnicodeString& t,
                             const std::vector<ParamValue>& params) override {
        ++singles;
        return inner_->AS_GetRecords(p, t, params);
    }
    BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                          const std::vector<InvokeRequest>& reads) override {
        // A batch adds 1 however many fetches and reads it carries; its fetches do not show up in
        // singles.
        ++batches;
        return inner_->AS_Batch(fetches, reads);
    }
    ApplyResult AS_ApplyUpdates(const UnicodeString& p, const Delta& d, std::int32_t m) override {
        ++applies;
        return inner_->AS_ApplyUpdates(p, d, m);
    }
    SessionInfo Session() const override { return inner_->Session(); }
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        ++invokes;
        return inner_->Invoke(method, args);
    }
    int Requests() const { return singles + batches + applies + invokes; }
    void Forget() { singles = batches = applies = invokes = 0; }

    int singles = 0, batches = 0, applies = 0, invokes = 0;

private:
    // Shared, so the wrapped server lives at least as long as the wrapper.
    std::shared_ptr<IAppServer> inner_;
};
