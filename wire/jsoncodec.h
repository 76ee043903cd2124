#pragma once
// JSON forms of everything that travels between a client and the application server.
//
// A value keeps its exact type: null, true/false, whole numbers in 32-bit range (Integer) and text
// travel as plain JSON; every other type is a one-key object naming it: {"empty":null},
// {"smallint":5}, {"int64":5}, {"double":"0.1"}, {"date":"45000.5"},
// {"datetime":"2024-01-15 10:23:45.120"}, {"blob":"<base64>"} and {"array":[...],"low":1}.
// Doubles and dates travel as their shortest exact decimal text, or a date with a time of day as
// its ISO text where that reads back as exactly the same value, so a round trip gives back the same
// bits. Packets and deltas carry one field list and rows as arrays.
//
// In a packet's rows a column says what its plain values are, so that the common ones go without
// their object: in a ftSmallint column a plain whole number is a small integer; in a ftDateTime
// column a plain whole number is a date without time and a plain text a date's ISO text. There
// an Integer goes as {"integer":5} and a text as {"string":"..."}, which any value may use.
//
// Decoding raises CodecError, naming what is wrong, on any shape it does not expect.
#include "platform/core/exceptions.h"
#include "platform/data/packet.h"
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zrpc {

// What the desktop and the server say to each other changes with this number. Both state it at
// login (the desktop in its call, the server in its answer) and a login between two versions is
// refused: a desktop of an older build (which states none) is told by the server, a desktop
// talking to an older server tells its user itself.
inline constexpr int kProtocolVersion = 2;
// "El servidor es de otra versión (N); actualice este equipo.", N the server's version.
inline UnicodeString OtherVersionMessage(std::int64_t serverVersion) {
    return u"El servidor es de otra versión (" + ustr::IntToStr(serverVersion) +
           u"); actualice este equipo.";
}

class CodecError : public Exception {
    using Exception::Exception;
};

// How a packet's column reads a plain value (see the top): small integers in a ftSmallint column,
// dates in a ftDateTime column; as anywhere else in every other column.
enum class PlainKind : char { Any = 'a', SmallInt = 's', Date = 'd' };
PlainKind PlainKindOf(TFieldType t);

// A value and a packet are written by hand (a value keeps its type, a row its columns' kinds);
// every other T that travels (PacketField, ParamValue, RecordsRequest with its nested fetches,
// DeltaRow, Delta, RefusedRow, ApplyResult, SessionInfo, and lists of values, parameters,
// ProviderDelta and ApplyResult) from
// its struct's description: each member under its name in lower camel case, enumerations by their
// enumerators' names.
boost::json::value ToJson(const Variant& v);
boost::json::value ToJson(const DataPacket& p);
template <class T> boost::json::value ToJson(const T& v);

template <class T> std::string ToJsonText(const T& v) {
    return boost::json::serialize(ToJson(v));
}
// Parses `text`: strict JSON, valid UTF-8, nesting bounded. Raises CodecError on bad JSON.
boost::json::value ParseJson(std::string_view text);
// The same, setting `ec` instead of raising.
boost::json::value ParseJson(std::string_view text, std::error_code& ec);

// FromJson<T>(v) for every T above.
template <class T> T FromJson(const boost::json::value& v);
template <> Variant FromJson<Variant>(const boost::json::value& v);
template <> DataPacket FromJson<DataPacket>(const boost::json::value& v);

// Text as it travels (UTF-8) and back.
UnicodeString TextFromJson(const boost::json::value& v, std::string_view what);

// Strict base64 (RFC 4648, padded); Base64Decode raises CodecError on anything else.
std::string Base64Encode(const Blob& b);
Blob Base64Decode(std::string_view s);

// An error as it travels inside a JSON-RPC error object: {"code", "message", "data":{"class"}}.
// The class is the platform error class the server raised, so the client raises the same one.
boost::json::object ErrorToJson(int code, const UnicodeString& message,
                                std::string_view errorClass);
// The platform class name of e ("EServerError", "EDatabaseError", ...), "Exception" otherwise.
std::string ErrorClassName(const Exception& e);
// Raises the platform error that `error` (a JSON-RPC error object) describes: the same subclass
// when it is one of the platform's, EServerError otherwise (plain Exception, unknown, malformed).
[[noreturn]] void ThrowError(const boost::json::value& error);

} // namespace zrpc
