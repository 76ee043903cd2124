#pragma once
// RBatchingSession: the session a connection hands out, which sends what one action reads in as
// few requests as the datasets' definitions allow.
//
// - A fetch with nested fetches (a master's, carrying its details' for the rows it will stand
//   on; see RClientDataSet) keeps the nested answers for the datasets that will ask for them.
// - Reads the action is about to make (Expect: the fetches of the datasets that follow the
//   company being made current, a server method that only reads) wait and go with the next
//   request this session sends; one of them asked for goes with them all.
// - A fetch answered already in this action is answered again from what came, without a
//   request: the rows are those of one moment, as if asked together.
//
// What it keeps lasts one action: until Forget, which the connection arranges for the end of the
// user event being handled (OnKeep; events the handler itself lets run meanwhile do not end it),
// and never past an apply, which may change any of it. A
// server method's answer is handed once. Without OnKeep nothing is kept and nothing waits. A
// fetch kept or waiting that fails is not kept: the dataset's own fetch then asks and meets the
// error itself.
#include "platform/data/packet.h"
#include <functional>
#include <memory>
#include <vector>

class RBatchingSession : public IAppServer {
public:
    explicit RBatchingSession(std::shared_ptr<IAppServer> inner) : inner_(std::move(inner)) {}

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override;
    BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                          const std::vector<InvokeRequest>& reads) override;
    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override;
    ApplyResult AS_ApplyUpdatesThen(const UnicodeString& provider, const Delta& delta,
                                    std::int32_t maxErrors, const std::vector<RecordsRequest>& then,
                                    BatchAnswers& answers) override;
    std::vector<ApplyResult> AS_ApplyUpdatesAll(const std::vector<ProviderDelta>& deltas) override;
    SessionInfo Session() const override { return inner_->Session(); }
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override;

    // Reads this action will make, none depending on another's answer; only reads (a server
    // method that changes data could run twice). Ignored without OnKeep.
    void Expect(const std::vector<RecordsRequest>& fetches,
                const std::vector<InvokeRequest>& reads = {});
    // Drops what was kept and what waits.
    void Forget();
    // Called whenever it starts keeping answers: the owner calls Forget when the action ends.
    std::function<void()> OnKeep;

    const std::shared_ptr<IAppServer>& Inner() const { return inner_; }

private:
    // Sends `fetches` and `reads` with everything waiting, keeps what was not asked.
    BatchAnswers Send(const std::vector<RecordsRequest>& fetches,
                      const std::vector<InvokeRequest>& reads);
    void Keep(const RecordsRequest& request, const DataPacket& packet);
    const DataPacket* Kept(const RecordsRequest& request) const;
    bool Waiting(const RecordsRequest& request) const;
    void Kept();

    struct Answer {
        RecordsRequest Request; // without its nested fetches
        DataPacket Packet;
    };
    struct Read {
        InvokeRequest Request;
        InvokeAnswer Answer;
    };
    std::vector<Answer> answers_;
    std::vector<Read> reads_;
    std::vector<RecordsRequest> expectedFetches_;
    std::vector<InvokeRequest> expectedReads_;
    bool keeping_ = false;
    std::shared_ptr<IAppServer> inner_;
};

// The session `server` is, or wraps: null when it is no batching session.
RBatchingSession* BatchingSessionOf(const std::shared_ptr<IAppServer>& server);
