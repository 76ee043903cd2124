#pragma once
// What travels between a client dataset and a provider of the application server: data packets
// (one field list, rows as arrays of values in field order), parameters, deltas (the change log)
// and the answer to an apply. The in-process server and the network connection carry exactly
// these types, so every value keeps its type end to end.
#include "platform/core/dispatch.h"
#include "platform/core/exceptions.h"
#include "platform/core/variant.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

enum class TFieldType : std::uint8_t {
    ftUnknown,
    ftString,    // variable-length text, Size characters
    ftFixedChar, // fixed-length text, Size characters (kept as written, never padded)
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftFloat,
    ftDateTime,
    ftBlob,
    ftBoolean
};

// Provider flags of a field (a set of these bits).
enum TProviderFlag : std::uint8_t { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
constexpr std::uint8_t kDefaultProviderFlags = pfInUpdate | pfInWhere;

struct PacketField {
    UnicodeString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0; // characters for text fields, 0 otherwise
    bool Required = false;
    std::uint8_t ProviderFlags = kDefaultProviderFlags; // pfInKey marks the table's key
    bool operator==(const PacketField&) const = default;
};

using PacketRow = std::vector<Variant>;

struct DataPacket {
    std::vector<PacketField> Fields;
    std::vector<PacketRow> Rows;
};

enum class TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// One parameter as it travels with a command text; the provider binds it by name
// (case-insensitive).
struct ParamValue {
    UnicodeString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    TParamType ParamType = TParamType::ptUnknown;
    Variant Value; // Null when unset
    bool operator==(const ParamValue&) const = default;
};

// One fetch as a client dataset sends it.
struct RecordsRequest {
    UnicodeString Provider;
    UnicodeString CommandText;
    std::vector<ParamValue> Params;
    bool operator==(const RecordsRequest&) const = default;
};

// A server method that changes nothing, with its arguments; what it returned and wrote back.
struct InvokeRequest {
    UnicodeString Method;
    std::vector<Variant> Args;
    bool operator==(const InvokeRequest&) const = default;
};
struct InvokeAnswer {
    Variant Result;
    std::vector<Variant> Args;
};

// The answers of a batch, in the order asked; a call that failed is empty.
struct BatchAnswers {
    std::vector<std::optional<DataPacket>> Packets;
    std::vector<std::optional<InvokeAnswer>> Reads;
};

enum class TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };

// One entry of the change log. OldValues holds the values as read from the server (empty for an
// insert); NewValues the values now (empty for a delete). Changed marks, per field, what the
// client wrote since it read the row (all true for an insert).
struct DeltaRow {
    std::int32_t Id = 0; // the client's id of the entry, echoed in a refusal
    TUpdateKind Kind = TUpdateKind::ukModify;
    PacketRow OldValues;
    PacketRow NewValues;
    std::vector<bool> Changed;
};

// The fields carry the provider flags the client dataset holds (calculated fields are left out).
struct Delta {
    std::vector<PacketField> Fields;
    std::vector<DeltaRow> Rows;
};

// A row the server refused. CurrentValues is the row as the server holds it now, in the order of
// the delta's fields, or empty when the row no longer exists.
struct RefusedRow {
    std::int32_t Id = 0;
    TUpdateKind Kind = TUpdateKind::ukModify;
    UnicodeString Message;
    std::int32_t ErrorCode = 0;
    PacketRow CurrentValues;
};

struct ApplyResult {
    std::int32_t ErrorCount = 0;
    // false when the server rolled the whole delta back (refusals past MaxErrors): then nothing of
    // it is kept and every row stays in the client's change log.
    bool Committed = true;
    std::vector<RefusedRow> Refused;
};

// Who is logged in, as the server holds it for a session.
struct SessionInfo {
    UnicodeString User;                  // login name as typed
    UnicodeString UserCode;              // user code (gStCodiUsua)
    UnicodeString UserType;              // user type (gStTipoUsuario)
    std::vector<std::int16_t> Companies; // the companies the user may open
};

// A provider interface of the application server for one logged-in session. Every method may
// raise EServerError (connection lost, refused command, no right), which the caller shows.
class IAppServer : public IDispatchObject {
public:
    // Runs `commandText` (which may be empty: the provider's own query) with `params` on
    // `provider` and returns its field list and rows.
    virtual DataPacket AS_GetRecords(const UnicodeString& provider,
                                     const UnicodeString& commandText,
                                     const std::vector<ParamValue>& params) = 0;
    // Applies `delta` in one transaction. maxErrors: 0 the first refusal undoes everything;
    // n more than n refusals undo everything; -1 no limit.
    virtual ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                        std::int32_t maxErrors) = 0;
    virtual SessionInfo Session() const = 0;
    // Fetches and server methods that change nothing, none depending on another's answer, asked
    // together (over the network in one request, one round trip). A call that failed has no
    // answer (asked alone, it raises its own error). A lost connection may raise.
    virtual BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                                  const std::vector<InvokeRequest>& reads = {}) {
        BatchAnswers answers;
        for (const RecordsRequest& r : fetches) {
            try {
                answers.Packets.emplace_back(AS_GetRecords(r.Provider, r.CommandText, r.Params));
            } catch (const Exception&) {
                answers.Packets.emplace_back();
            }
        }
        for (const InvokeRequest& r : reads) {
            try {
                std::vector<Variant> args = r.Args;
                Variant result = Invoke(r.Method, args);
                answers.Reads.emplace_back(InvokeAnswer{std::move(result), std::move(args)});
            } catch (const Exception&) {
                answers.Reads.emplace_back();
            }
        }
        return answers;
    }
};

// Something that logs a user in and yields that user's session. A wrong user or password raises
// EServerError with one message that does not say which half was wrong.
class IServerObject {
public:
    virtual ~IServerObject() = default;
    virtual std::shared_ptr<IAppServer> Login(const UnicodeString& user,
                                              const UnicodeString& password) = 0;
    // False only when no user of that name exists, so that a network endpoint need not spend a
    // password check on it (it still answers as for a wrong password). Never said to a client.
    virtual bool HasUser(const UnicodeString& user) {
        (void)user;
        return true;
    }
};
