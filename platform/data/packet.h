#pragma once
// What travels between a client dataset and a provider of the application server: data packets
// (one field list, rows as arrays of values in field order), parameters, deltas (the change log)
// and the answer to an apply. The in-process server and the network connection carry exactly
// these types, so every value keeps its type end to end.
#include "platform/core/dispatch.h"
#include "platform/core/exceptions.h"
#include "platform/core/ustring.h"
#include "platform/core/variant.h"
#include <algorithm>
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

struct NestedFetch;

// One fetch as a client dataset sends it. Nested: the fetches that go with it, answered by the
// server from this fetch's rows in the same call (a master's detail for the row it will stand on,
// and so on down the chain); empty for a plain fetch.
struct RecordsRequest {
    UnicodeString Provider;
    UnicodeString CommandText;
    std::vector<ParamValue> Params;
    std::vector<NestedFetch> Nested;
    bool operator==(const RecordsRequest&) const;
};

// A fetch that follows rows of another fetch's answer: Request with each parameter of Bind taken
// from a field of the row (converted to the parameter's data type; a row whose field is null or
// missing gets none of it), for the first row, for every row (AllRows), and for the row whose
// field AtField holds AtValue when AtField is set.
struct NestedFetch {
    RecordsRequest Request;
    struct Binding {
        UnicodeString Param;
        UnicodeString Field;
        bool operator==(const Binding&) const = default;
    };
    std::vector<Binding> Bind;
    bool AllRows = false;
    UnicodeString AtField;
    Variant AtValue;
    bool operator==(const NestedFetch&) const = default;
};
inline bool RecordsRequest::operator==(const RecordsRequest&) const = default;

// The answer to one nested fetch: where it sits under the fetch that carried it (the index in
// each level's Nested, from the top), the request as bound to its row (its own Nested as asked)
// and its rows.
struct FetchedAnswer {
    std::vector<std::uint32_t> Path;
    RecordsRequest Request;
    DataPacket Packet;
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

// The answers of a batch, in the order asked; a call that failed is empty. Nested: the answers
// to the nested fetches of every fetch asked, in no particular order (one that failed is left
// out).
struct BatchAnswers {
    std::vector<std::optional<DataPacket>> Packets;
    std::vector<std::optional<InvokeAnswer>> Reads;
    std::vector<FetchedAnswer> Nested;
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

// A row the server took, as it holds it once the change set is through (read back in the same
// transaction: what the store or the server's rules set besides what the client sent), in the
// order of the delta's fields.
struct AppliedRow {
    std::int32_t Id = 0;
    PacketRow Values;
};

struct ApplyResult {
    std::int32_t ErrorCount = 0;
    // false when the server rolled the whole delta back (refusals past MaxErrors): then nothing of
    // it is kept and every row stays in the client's change log.
    bool Committed = true;
    std::vector<RefusedRow> Refused;
    // When committed: each inserted or modified row that went through and that the session may
    // still see; none for a deleted row.
    std::vector<AppliedRow> Applied;
};

// One provider's changes in an apply of several providers' deltas together (AS_ApplyUpdatesAll).
struct ProviderDelta {
    UnicodeString Provider;
    Delta Changes;
};

// Who is logged in, as the server holds it for a session.
struct SessionInfo {
    UnicodeString User;                  // login name as typed
    UnicodeString UserCode;              // user code (gStCodiUsua)
    UnicodeString UserType;              // user type (gStTipoUsuario)
    std::vector<std::int16_t> Companies; // the companies the user may open
};

class IAppServer;

// The most nested answers one fetch brings; the fetches past it are left for their datasets to ask.
inline constexpr std::size_t kMaxNestedAnswers = 512;

// `request` bound to row `row` of `parent` as `nested` binds it; false when a bound field is
// null or missing there (the rules fetch nothing for such a row).
inline bool BindNested(const NestedFetch& nested, const DataPacket& parent, std::size_t row,
                       RecordsRequest& request);
// The rows of `parent` that `nested` follows, in order, each once.
inline std::vector<std::size_t> NestedRows(const NestedFetch& nested, const DataPacket& parent);
// Runs the nested fetches of `request`, whose answer is `packet`, on `server`, down the chain,
// and adds their answers to `out` (at most kMaxNestedAnswers in all; a fetch asked twice is run
// once). A nested fetch that fails is left out, with what would follow it.
inline void FetchNested(IAppServer& server, const RecordsRequest& request, const DataPacket& packet,
                        std::vector<FetchedAnswer>& out);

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
    // Applies `delta` as AS_ApplyUpdates does, then runs the fetches `then` in the same request
    // (what the rules read again once the apply is through: one round trip); their answers go in
    // `answers` as AS_Batch gives them. Like any apply it is never sent twice.
    virtual ApplyResult AS_ApplyUpdatesThen(const UnicodeString& provider, const Delta& delta,
                                            std::int32_t maxErrors,
                                            const std::vector<RecordsRequest>& then,
                                            BatchAnswers& answers) {
        ApplyResult result = AS_ApplyUpdates(provider, delta, maxErrors);
        answers = then.empty() ? BatchAnswers{} : AS_Batch(then);
        return result;
    }
    // Applies the deltas of several providers in ONE transaction, all or nothing, in the order
    // given (a parent's inserts before its children's, the children's deletes before their
    // parent's): each row through the same checks, rights and history as AS_ApplyUpdates, the
    // history written as one change set of the session's user. The first refused row undoes
    // everything: then every result's Committed is false and the refused row is in the result of
    // its own delta (same index as in `deltas`), with its message and current values; the other
    // results hold no rows. One result per delta, in order. Raises as AS_ApplyUpdates does (an
    // unknown or read-only provider, a malformed delta: nothing written). Never sent twice.
    // A session that cannot do it raises EServerError.
    virtual std::vector<ApplyResult> AS_ApplyUpdatesAll(const std::vector<ProviderDelta>& deltas) {
        (void)deltas;
        throw EServerError(u"El servidor no aplica cambios de varias tablas juntos.");
    }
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
                continue;
            }
            FetchNested(*this, r, *answers.Packets.back(), answers.Nested);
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

// ---- Nested fetches, answered on the side that runs them: the server for a network session,
// the session object itself in process. Each is an ordinary fetch of its provider, with the
// rights and checks of any other. Inline, so that the server side needs the packets only.
namespace nestedfetch_detail {

inline int FieldIndex(const DataPacket& p, const UnicodeString& name) {
    for (std::size_t i = 0; i < p.Fields.size(); ++i)
        if (ustr::SameTextAZ(p.Fields[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

// A field's value as a parameter of type `type` holds it after its typed setter.
inline Variant AsParam(const Variant& v, TFieldType type) {
    switch (type) {
    case TFieldType::ftSmallint:
        return Variant(static_cast<std::int16_t>(v.AsInteger()));
    case TFieldType::ftInteger:
        return Variant(v.AsInteger());
    case TFieldType::ftLargeint:
        return Variant(v.AsInt64());
    case TFieldType::ftFloat:
        return Variant(v.AsDouble());
    case TFieldType::ftDateTime:
        return Variant(v.AsDateTime());
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        return Variant(v.AsString());
    default:
        return v;
    }
}

inline void Expand(IAppServer& server, const RecordsRequest& request, const DataPacket& packet,
                   std::vector<std::uint32_t>& path, std::vector<FetchedAnswer>& out) {
    for (std::size_t n = 0; n < request.Nested.size(); ++n) {
        const NestedFetch& nested = request.Nested[n];
        path.push_back(static_cast<std::uint32_t>(n));
        for (std::size_t row : NestedRows(nested, packet)) {
            if (out.size() >= kMaxNestedAnswers)
                break;
            RecordsRequest bound;
            if (!BindNested(nested, packet, row, bound))
                continue;
            const bool asked = std::any_of(out.begin(), out.end(), [&](const FetchedAnswer& a) {
                return a.Path == path && a.Request == bound;
            });
            if (asked)
                continue;
            DataPacket rows;
            try {
                rows = server.AS_GetRecords(bound.Provider, bound.CommandText, bound.Params);
            } catch (const Exception&) {
                continue; // its dataset asks for itself and meets the error
            }
            out.push_back({path, bound, std::move(rows)});
            // `out` may grow below: what follows is read from a copy of this answer.
            const FetchedAnswer mine = out.back();
            Expand(server, mine.Request, mine.Packet, path, out);
        }
        path.pop_back();
    }
}

} // namespace nestedfetch_detail

inline bool BindNested(const NestedFetch& nested, const DataPacket& parent, std::size_t row,
                       RecordsRequest& request) {
    if (row >= parent.Rows.size())
        return false;
    request = nested.Request;
    for (const NestedFetch::Binding& b : nested.Bind) {
        const int at = nestedfetch_detail::FieldIndex(parent, b.Field);
        if (at < 0 || static_cast<std::size_t>(at) >= parent.Rows[row].size())
            return false;
        const Variant& v = parent.Rows[row][static_cast<std::size_t>(at)];
        if (v.IsNullOrEmpty())
            return false;
        auto p =
            std::find_if(request.Params.begin(), request.Params.end(),
                         [&](const ParamValue& x) { return ustr::SameTextAZ(x.Name, b.Param); });
        if (p == request.Params.end())
            return false;
        try {
            p->Value = nestedfetch_detail::AsParam(v, p->DataType);
        } catch (const Exception&) {
            return false;
        }
    }
    return true;
}

inline std::vector<std::size_t> NestedRows(const NestedFetch& nested, const DataPacket& parent) {
    std::vector<std::size_t> rows;
    if (parent.Rows.empty())
        return rows;
    if (nested.AllRows) {
        for (std::size_t r = 0; r < parent.Rows.size(); ++r)
            rows.push_back(r);
        return rows;
    }
    rows.push_back(0);
    if (nested.AtField.empty())
        return rows;
    const int at = nestedfetch_detail::FieldIndex(parent, nested.AtField);
    if (at < 0)
        return rows;
    for (std::size_t r = 0; r < parent.Rows.size(); ++r) {
        const Variant& v = parent.Rows[r][static_cast<std::size_t>(at)];
        if (!v.IsNullOrEmpty() && v == nested.AtValue) {
            if (r != 0)
                rows.push_back(r);
            break;
        }
    }
    return rows;
}

inline void FetchNested(IAppServer& server, const RecordsRequest& request, const DataPacket& packet,
                        std::vector<FetchedAnswer>& out) {
    std::vector<std::uint32_t> path;
    nestedfetch_detail::Expand(server, request, packet, path, out);
}
