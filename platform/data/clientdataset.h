#pragma once
// TClientDataSet: a dataset whose rows come from a provider of the application server and whose
// changes are kept in a change log until applied.
//
// Change log, per row: edit and post of a read row -> modified, first original values kept (a
// second edit keeps them); insert and post -> inserted; insert then delete -> nothing; modify then
// delete -> deleted with the original values. An edit posted with no write logs nothing.
//
// ApplyUpdates(MaxErrors) sends the whole log as one Delta (rows in the order they entered the log,
// ids echoed by the server in refusals) and returns the count of refused rows. The provider answers
// first, then AfterApplyUpdates fires, then OnReconcileError for each refused row in the order
// returned. When the server kept the delta (ApplyResult::Committed) the rows that went through
// leave the log, each with the values the server answered for it (ApplyResult::Applied: the row
// as it holds it now, whatever it set besides what was sent); otherwise every row stays. Whatever
// the action, a refused row is then shown with the server's current values plus what the user chose
// to keep: the original it was read with is stale once refused, and kept would refuse every later
// save. Each action:
//   raSkip     the change stays in the log (the default action): the fields the client changed
//              keep its values, the others take the server's, and the server's row becomes the
//              original, so the next apply finds it unless it changes again meanwhile
//   raAbort    as skip, and the remaining refused rows are not reconciled (they stay as they are)
//   raMerge    as skip
//   raCorrect  the values set with TField::SetNewValue in the handler replace the client's and
//              count as its changes; then as skip (the row goes with the next apply)
//   raCancel   this desktop's change dropped: the server's current row (an inserted row goes
//              away, a deleted one comes back as the server holds it, a row gone on the server
//              goes away); the row leaves the log
//   raRefresh  as cancel
// A deleted row that stays in the log takes the server's current values, so the delete finds it.
// Errors from the provider (EServerError) reach the caller; the log is then left untouched.
//
// Indexes: the rows are kept, shown and walked in the order of the index in use: IndexFieldNames
// ("A;B", ascending, letter case counting) or IndexName, one of the indexes added with AddIndex
// (ixDescending: every field descending, else those named in its descending fields; likewise
// ixCaseInsensitive and its case-insensitive fields, which ignore accents too, ñ after n).
// Setting one clears the other; neither: the order the rows came in, new rows after them. Nulls
// come first; equal keys keep the order the rows came in. Changing the index changes the order
// and nothing else: a row in edit or insert stays so (placed by the values it holds now), the
// current row stays current wherever it lands, no scroll event fires, and the change log is
// untouched (the delta keeps the order the changes were made in). A row inserted or edited stays
// where it is until it is posted or cancelled, then takes its place. The index lasts across Close
// and Open. Unknown field names raise when the dataset is
// open, else at Open.
//
// RemoteServer: a shared pointer held by the dataset, or a getter asked at every fetch and apply
// (the framework connects later than the data module is created). Neither: EDatabaseError.
#include "platform/data/dataset.h"
#include "platform/data/params.h"
#include <functional>
#include <memory>

class TClientDataSet;
struct DataSortKey;

enum class TReconcileAction : std::uint8_t {
    raSkip,
    raAbort,
    raMerge,
    raCorrect,
    raCancel,
    raRefresh
};

// A refused row as OnReconcileError sees it.
class EReconcileError : public EDatabaseError {
public:
    EReconcileError(UnicodeString message, std::int32_t errorCode)
        : EDatabaseError(std::move(message)), errorCode_(errorCode) {}
    std::int32_t ErrorCode() const { return errorCode_; }

private:
    std::int32_t errorCode_;
};

// What TClientDataSet::ApplyUpdatesTogether did.
struct TApplyTogetherResult {
    // False when a row was refused: the server kept nothing, every row stays in its log.
    bool Committed = true;
    // The dataset of the refused row, and that row: Refused.Id is its entry in that dataset's
    // log, Refused.Message the server's words for it (to be shown).
    TClientDataSet* RefusedIn = nullptr;
    RefusedRow Refused;
};

// `DataSet` is the client dataset itself; inside the handler its fields answer OldValue,
// CurValue and NewValue for the refused row. Action comes in as raSkip.
using TReconcileErrorEvent = std::function<void(TClientDataSet* DataSet, EReconcileError* E,
                                                TUpdateKind UpdateKind, TReconcileAction& Action)>;
// OwnerData: a value the handlers of one apply may pass along; the provider does not see it.
using TRemoteEvent = std::function<void(TClientDataSet* Sender, Variant& OwnerData)>;
using TAppServerGetter = std::function<std::shared_ptr<IAppServer>()>;

enum TIndexOption : std::uint8_t { ixDescending = 1, ixCaseInsensitive = 2 };
using TIndexOptions = std::uint8_t; // a set of TIndexOption bits

// One key of the order in use.
struct TIndexKey {
    UnicodeString FieldName;
    bool Descending = false;
    bool operator==(const TIndexKey&) const = default;
};

class TClientDataSet : public TDataSet {
public:
    explicit TClientDataSet(TComponent* owner = nullptr);
    ~TClientDataSet() override;

    const UnicodeString& ProviderName() const;
    void SetProviderName(const UnicodeString& v);
    const UnicodeString& CommandText() const;
    void SetCommandText(const UnicodeString& v);
    TParams& Params();
    // Case-insensitive; raises EDatabaseError naming the parameter.
    TParam* ParamByName(const UnicodeString& name) const;

    void SetRemoteServer(std::shared_ptr<IAppServer> server);
    void SetRemoteServerGetter(TAppServerGetter getter);
    bool HasRemoteServer() const;
    // The server to call now. Raises EDatabaseError when none is set or the getter yields none.
    std::shared_ptr<IAppServer> AppServer() const;
    // The fetch an open would send now: provider, command text and parameters as they stand.
    // Raises EDatabaseError when there is no provider name.
    RecordsRequest FetchRequest() const;
    // True while the rows it holds are still the answer to the fetch it would send now: open in
    // browse on exactly that fetch, nothing written, logged, applied or merged since, and the
    // rows came from the provider (not SetData). What a reopen for the same parameters would
    // only read again.
    bool HoldsCurrentFetch() const;

    // ---- Indexes (see the top of this file)
    // Replaces an index of that name (the order follows when it is the one in use).
    void AddIndex(const UnicodeString& name, const UnicodeString& fields, TIndexOptions options = 0,
                  const UnicodeString& descFields = {}, const UnicodeString& caseInsFields = {});
    // Raises EDatabaseError naming an unknown index; the one in use leaves the rows as they are.
    void DeleteIndex(const UnicodeString& name);
    const UnicodeString& IndexName() const;
    // Raises EDatabaseError naming an unknown index.
    void SetIndexName(const UnicodeString& name);
    const UnicodeString& IndexFieldNames() const;
    void SetIndexFieldNames(const UnicodeString& fields);
    // The keys of the order in use, first key first; empty for the order the rows came in.
    std::vector<TIndexKey> IndexKeys() const;

    // ---- Change log
    int ChangeCount() const;
    // A row written and not yet posted, or changes posted and not yet applied.
    bool HasPendingChanges() const;
    // Posts a pending edit first (CheckBrowseMode). Nothing in the log: returns 0, calls nothing.
    int ApplyUpdates(int maxErrors);
    // Applies the logs of `sets` (each posted first, CheckBrowseMode) in one request and one
    // transaction of the server (IAppServer::AS_ApplyUpdatesAll), all or nothing, in the order
    // given: a master's dataset before its details' when rows are added. Every set must reach
    // the same server; a set with an empty log is not sent. BeforeApplyUpdates fires on each set
    // sent before the request, AfterApplyUpdates after it, in order. On success every log is
    // emptied. On a refusal nothing is kept anywhere and every log stays as it was; no
    // OnReconcileError fires: the caller shows the result's refusal. Errors of the server
    // (EServerError, a lost connection) reach the caller with every log untouched.
    static TApplyTogetherResult ApplyUpdatesTogether(const std::vector<TClientDataSet*>& sets);
    // Drops the log: every row back to how it was read (a pending edit is cancelled first).
    void CancelUpdates();
    // The current row back to how it was read, its entry out of the log (a pending edit is
    // cancelled first): an inserted row goes away and AfterScroll follows for the row then
    // current; a modified row takes its original values. Nothing logged: nothing happens.
    void RevertRecord();
    // Keeps the values as they are now and empties the log.
    void MergeChangeLog();
    // The change logged last (a modification or a delete) taken as made to the row as it was
    // read with `original` (a value per data field, in field order): the apply finds the row by
    // those values, so a row the server changed since comes back refused. For a change kept
    // elsewhere and posted again on the row as it is read now. Raises EDatabaseError while
    // editing, when the last entry is an insert or there is none, or for another count of values.
    void SetLastOriginal(const PacketRow& original);
    // The log as the provider receives it.
    Delta GetDelta() const;
    // Refetches with the same command and parameters (BeforeRefresh, fetch, AfterRefresh; no
    // scroll events) and keeps the current row where it still exists. When it is gone the cursor
    // stays at its position and AfterScroll follows AfterRefresh, so handlers that follow the
    // current row see the change. Raises EDatabaseError "Debe aplicar o cancelar los cambios
    // antes de refrescar." when the log is not empty. A failing fetch leaves the rows as they
    // were.
    void Refresh();

    // ---- Rows without a provider
    // Opens on the given rows (open events as for Open), with an empty log.
    void SetData(DataPacket packet);
    // Opens on no rows with the persistent fields as columns.
    void CreateDataSet();
    // The rows as they are now (data fields in field order).
    DataPacket Data() const;

    TRemoteEvent BeforeApplyUpdates, AfterApplyUpdates;
    TReconcileErrorEvent OnReconcileError;

protected:
    DataPacket InternalFetch() override;
    void DoBeforeOpen() override;
    // How a fetch reaches the server: `request` is what FetchRequest gives. A subclass may send
    // more with it (nested fetches) and must answer with the rows of `request` itself.
    virtual DataPacket FetchFrom(IAppServer& server, const RecordsRequest& request);
    // What the rules read again once an apply of this dataset is through, sent in the same
    // request as the apply. None by default.
    virtual std::vector<RecordsRequest> FetchesAfterApply() const { return {}; }

private:
    void ApplyOrder(std::vector<DataSortKey> order);
    struct ClientImpl;
    std::unique_ptr<ClientImpl> c_;
};
