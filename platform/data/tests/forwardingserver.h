#pragma once
// The base of the tests' session wrappers: every call goes on to the real session, and a wrapper
// overrides only the calls it watches or breaks. A batch is not forwarded whole: the interface's
// own AS_Batch asks each fetch and read through the calls above, so a wrapper sees every one of
// them (a wrapper that counts round trips forwards AS_Batch itself).
#include "platform/data/packet.h"
#include <memory>

class ForwardingServer : public IAppServer {
public:
    explicit ForwardingServer(std::shared_ptr<IAppServer> inner) : inner_(std::move(inner)) {}

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override {
        return inner_->AS_GetRecords(provider, commandText, params);
    }
    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override {
        return inner_->AS_ApplyUpdates(provider, delta, maxErrors);
    }
    std::vector<ApplyResult> AS_ApplyUpdatesAll(const std::vector<ProviderDelta>& deltas) override {
        return inner_->AS_ApplyUpdatesAll(deltas);
    }
    SessionInfo Session() const override { return inner_->Session(); }
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        return inner_->Invoke(method, args);
    }

protected:
    IAppServer& Inner() const { return *inner_; }

private:
    std::shared_ptr<IAppServer> inner_;
};
