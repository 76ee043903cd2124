#pragma once
// Fetches asked ahead of the datasets that will ask for them, several in one request: a screen
// that knows which independent fetches an action is about to make asks them together, and each
// dataset's own fetch then takes its answer instead of a round trip of its own.
//
// An answer fetched ahead is handed once, to the first fetch identical to its request (provider,
// command text, parameters; for a server method its name and arguments), and is then forgotten;
// what no fetch took is dropped when the scope that asked for it ends, so nothing outlives the
// action. A fetch ahead that fails is ignored: the dataset's own fetch then asks and meets the
// error itself.
//
// The answers are kept by the session a connection hands out (RPrefetchingSession), so they
// reach every dataset of that connection whatever the path to it.
#include "platform/data/clientdataset.h"
#include <initializer_list>
#include <list>
#include <memory>

class RPrefetchingSession : public IAppServer {
public:
    explicit RPrefetchingSession(std::shared_ptr<IAppServer> inner) : inner_(std::move(inner)) {}

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override;
    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override {
        return inner_->AS_ApplyUpdates(provider, delta, maxErrors);
    }
    BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                          const std::vector<InvokeRequest>& reads) override {
        return inner_->AS_Batch(fetches, reads);
    }
    SessionInfo Session() const override { return inner_->Session(); }
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override;

    const std::shared_ptr<IAppServer>& Inner() const { return inner_; }

private:
    friend class RPrefetch;
    struct Answer {
        const void* Scope;
        RecordsRequest Request;
        DataPacket Packet;
    };
    struct Read {
        const void* Scope;
        InvokeRequest Request;
        InvokeAnswer Answer;
    };
    std::list<Answer> answers_;
    std::list<Read> reads_;
    std::shared_ptr<IAppServer> inner_;
};

// The fetch `ds` sends when it opens, with the named parameters (without letter case) given these
// values instead; the others as they stand.
RecordsRequest
FetchRequestWith(const TClientDataSet& ds,
                 std::initializer_list<std::pair<std::u16string_view, Variant>> values);
// Adds `r` to `requests` unless an identical one is there already.
void AddOnce(std::vector<RecordsRequest>& requests, RecordsRequest r);

class RPrefetch {
public:
    // Asks `requests` and `reads` (server methods that change nothing: only those may be asked
    // ahead, a method that changes data could run twice) of `server` together when it is a
    // connection's session and there are two or more; otherwise asks nothing (a single call
    // gains nothing from going ahead).
    RPrefetch(std::shared_ptr<IAppServer> server, const std::vector<RecordsRequest>& requests,
              const std::vector<InvokeRequest>& reads = {});
    ~RPrefetch();
    RPrefetch(const RPrefetch&) = delete;
    RPrefetch& operator=(const RPrefetch&) = delete;

    // Another round in the same scope, planned from the answers of the earlier ones.
    void Add(const std::vector<RecordsRequest>& requests,
             const std::vector<InvokeRequest>& reads = {});
    // An answer fetched ahead and not yet taken, without taking it; null when there is none.
    const DataPacket* Peek(const RecordsRequest& request) const;

private:
    std::shared_ptr<RPrefetchingSession> session_;
};
