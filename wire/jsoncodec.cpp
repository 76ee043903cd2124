/*
 * Converts the values exchanged between client and server to JSON and back, raising CodecError
 * when decoding meets a shape it does not expect. Plain structs go through JsonOf and ReadField,
 * two recursive overload sets driven by the Boost.Describe lists at the top, so a member left out
 * of its list does not travel. Variants and packets have hand-written pairs: ToJson with
 * FromJson<Variant>, and ValueJson with ColumnValue for cells, where PlainKindOf lets writer and
 * reader derive the same reading from the field list. Each pair must change together. Exceptions
 * travel by class name: ErrorClassName gives it, ErrorToJson packs it, ThrowError reads it.
 */
#include "wire/jsoncodec.h"
#include <array>
#include <boost/describe.hpp>
#include <boost/json.hpp>
#include <boost/mp11.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

// What travels of each struct, for the derived codecs below.
BOOST_DESCRIBE_ENUM(TFieldType, ftUnknown, ftString, ftFixedChar, ftSmallint, ftInteger, ftLargeint,
                    ftFloat, ftDateTime, ftBlob, ftBoolean)
BOOST_DESCRIBE_ENUM(TParamType, ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult)
BOOST_DESCRIBE_ENUM(TUpdateKind, ukModify, ukInsert, ukDelete)
BOOST_DESCRIBE_STRUCT(PacketField, (), (Name, DataType, Size, Required, ProviderFlags))
BOOST_DESCRIBE_STRUCT(ParamValue, (), (Name, DataType, ParamType, Value))
BOOST_DESCRIBE_STRUCT(NestedFetch::Binding, (), (Param, Field))
BOOST_DESCRIBE_STRUCT(NestedFetch, (), (Request, Bind, AllRows, AtField, AtValue))
BOOST_DESCRIBE_STRUCT(RecordsRequest, (), (Provider, CommandText, Params, Nested))
BOOST_DESCRIBE_STRUCT(DeltaRow, (), (Id, Kind, OldValues, NewValues, Changed))
BOOST_DESCRIBE_STRUCT(Delta, (), (Fields, Rows))
BOOST_DESCRIBE_STRUCT(RefusedRow, (), (Id, Kind, Message, ErrorCode, CurrentValues))
BOOST_DESCRIBE_STRUCT(AppliedRow, (), (Id, Values))
BOOST_DESCRIBE_STRUCT(ApplyResult, (), (ErrorCount, Committed, Refused, Applied))
BOOST_DESCRIBE_STRUCT(ProviderDelta, (), (Provider, Changes))
BOOST_DESCRIBE_STRUCT(SessionInfo, (), (User, UserCode, UserType, Companies))

namespace json = boost::json;

namespace zrpc {
namespace {

// Being noreturn lets the checks below, and the switch in FromJson<Variant>, end a branch with
// this call and no return or break after it.
[[noreturn]] void Bad(std::string_view what, std::string_view expected) {
    throw CodecError(u"Datos no válidos en «" + ustr::FromUtf8(what) + u"»: se esperaba " +
                     ustr::FromUtf8(expected));
}

// The reference points into v, as in AsArray and Member, so v has to outlive its use.
const json::object& AsObject(const json::value& v, std::string_view what) {
    if (!v.is_object())
        Bad(what, "un objeto");
    return v.get_object();
}

const json::array& AsArray(const json::value& v, std::string_view what) {
    if (!v.is_array())
        Bad(what, "una lista");
    return v.get_array();
}

// A missing key gets its own message, so that it can be told from a key that holds a value of the
// wrong type.
const json::value& Member(const json::object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end())
        throw CodecError(u"Datos no válidos: falta «" + ustr::FromUtf8(key) + u"»");
    return it->value();
}

// Accepts a whole number in lo..hi. Boost.JSON keeps signed and unsigned integers as different
// kinds, so both are looked at; a number parsed as a double, such as 5.0, is refused. hi must not
// be negative, because it is cast to unsigned for the comparison.
std::int64_t AsInt(const json::value& v, std::string_view what, std::int64_t lo, std::int64_t hi) {
    std::int64_t n = 0;
    if (v.is_int64())
        n = v.get_int64();
    else if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(hi))
        n = static_cast<std::int64_t>(v.get_uint64());
    else
        Bad(what, "un número entero");
    if (n < lo || n > hi)
        Bad(what, "un número entero dentro de rango");
    return n;
}

bool AsBool(const json::value& v, std::string_view what) {
    if (!v.is_bool())
        Bad(what, "true o false");
    return v.get_bool();
}

// The view looks into the string held by v and is valid only while v lives unchanged.
std::string_view AsText(const json::value& v, std::string_view what) {
    if (!v.is_string())
        Bad(what, "un texto");
    return v.get_string();
}

// Shortest decimal text that reads back as the same double (inf and nan included), as
// {"key":"text"}.
// A whole number below 100000 (a date without time, most of all) has the same shortest text as
// the integer, which is much quicker to write; -0 keeps its sign the long way.
bool SmallWhole(double d) {
    // The range tests must come first: converting a double outside int's range is undefined, and
    // NaN fails the comparisons before it reaches the cast. 45000.0 passes; 45000.5 is cut to
    // 45000 and fails. The bound is where the shortest text stops matching the integer's: 100000.0
    // is written as 1e+05.
    return d > -1e5 && d < 1e5 && d == static_cast<double>(static_cast<int>(d)) &&
           !(d == 0 && std::signbit(d));
}

json::value Tagged(std::string_view key, json::value v) {
    json::object o;
    o.emplace(key, std::move(v));
    return o;
}

// The buffer is larger than the longest shortest-form double, about 24 characters, so the result's
// error code needs no check.
json::value TaggedDouble(std::string_view key, double d) {
    std::array<char, 64> buf;
    auto res = SmallWhole(d)
                   ? std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<int>(d))
                   : std::to_chars(buf.data(), buf.data() + buf.size(), d);
    return Tagged(key, json::string(std::string_view(
                           buf.data(), static_cast<std::size_t>(res.ptr - buf.data()))));
}

json::value Text(std::u16string_view s) {
    return json::string(ustr::ToUtf8(s));
}

// from_chars ignores the locale and stops at the first character it cannot use, hence the check
// that it reached the end: "1.5x" and " 1.5" are refused, and so is "1e999", which is out of
// range.
double DoubleFromText(const json::value& v, std::string_view what) {
    std::string_view s = AsText(v, what);
    double d = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
        Bad(what, "un número decimal en texto");
    return d;
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the 6-bit value of a base64 character, or -1 for anything else, '=' included;
// Base64Decode relies on that to refuse padding in the wrong place.
int B64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Base64Encode(const Blob& b) {
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Three bytes become 24 bits, cut into four 6-bit indexes from the top. The test is written as
    // i + 2 < size because size - 2 would wrap around for a blob of fewer than two bytes.
    for (; i + 2 < b.size(); i += 3) {
        unsigned n = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += kB64[n & 63];
    }
    // One byte left over: 0xFF gives n = 0xFF0000, whose top two indexes are 63 and 48, so the
    // text is "/w==". An empty blob enters neither branch and gives an empty text.
    if (i + 1 == b.size()) {
        unsigned n = b[i] << 16;
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == b.size()) {
        unsigned n = (b[i] << 16) | (b[i + 1] << 8);
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// The inverse of Base64Encode. Empty text gives an empty blob; whitespace, line breaks and
// unpadded text are refused.
Blob Base64Decode(std::string_view s) {
    if (s.size() % 4 != 0)
        Bad("blob", "base64");
    Blob out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        // Padding counts only in the last group. An '=' anywhere else reaches B64Value and is
        // refused, as is "====", whose first two characters must still be digits.
        bool last = i + 4 == s.size();
        int pad = 0;
        if (last && s[i + 3] == '=')
            pad = s[i + 2] == '=' ? 2 : 1;
        int v[4];
        for (int k = 0; k < 4 - pad; ++k)
            if ((v[k] = B64Value(s[i + static_cast<std::size_t>(k)])) < 0)
                Bad("blob", "base64");
        for (int k = 4 - pad; k < 4; ++k)
            v[k] = 0;
        // "/w==" gives 63 << 18 | 48 << 12 = 0xFF0000: the low 16 bits are zero and the one byte
        // 0xFF comes out. "/x==" gives 0xFF1000 and is refused by the check below.
        unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) |
                     unsigned(v[3]);
        // Padding bits must be zero, so one blob has exactly one text form.
        if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF)))
            Bad("blob", "base64");
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// ---- The structs that travel, their codecs derived from their description: each member under
// its name in lower camel case (DataType as "dataType"), in the order declared; enumerations as
// their enumerators' names.
namespace {

template <class T> constexpr bool kDescribed = boost::describe::has_describe_members<T>::value;

std::string WireName(std::string_view member) {
    std::string s(member);
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z')
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

json::value JsonOf(const UnicodeString& v) {
    return Text(v);
}
// A plain function wins over the integral template for a bool; without it a bool would be sent as
// a number.
json::value JsonOf(bool v) {
    return v;
}
json::value JsonOf(const Variant& v) {
    return ToJson(v);
}
template <class I>
requires std::is_integral_v<I> json::value JsonOf(I v) {
    return static_cast<std::int64_t>(v);
}
// enum_to_string returns the given nullptr for a value with no described enumerator, so a new
// enumerator has to be added to its BOOST_DESCRIBE_ENUM list before it can be sent.
template <class E>
requires std::is_enum_v<E> json::value JsonOf(E v) {
    const char* name = boost::describe::enum_to_string(v, nullptr);
    if (!name)
        throw CodecError(u"Valor de enumeración desconocido");
    return json::string(name);
}
// Declared ahead of its body because the list overload below calls it for lists of structs, while
// the body in turn calls the list overload for members that are lists.
template <class T>
requires kDescribed<T> json::value JsonOf(const T& v);
template <class T> json::value JsonOf(const std::vector<T>& items) {
    json::array a;
    a.reserve(items.size());
    for (const auto& x : items)
        a.push_back(JsonOf(static_cast<const T&>(x)));
    return a;
}
// std::vector<bool> packs its elements and hands out proxies rather than real bools, so it gets
// its own overload instead of the template above.
json::value JsonOf(const std::vector<bool>& items) {
    json::array a;
    a.reserve(items.size());
    for (bool x : items)
        a.push_back(x);
    return a;
}
template <class T>
requires kDescribed<T> json::value JsonOf(const T& v) {
    // mp_for_each calls the lambda with one descriptor for each public member, in the order of the
    // description. Every descriptor has its own type, so the generic lambda is instantiated
    // separately for each and its static name is built once per member.
    json::object o;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto m) {
            static const std::string name = WireName(m.name); // one per member
            o.emplace(name, JsonOf(v.*m.pointer));
        });
    return o;
}

void ReadField(const json::value& v, std::string_view what, UnicodeString& out) {
    out = TextFromJson(v, what);
}
void ReadField(const json::value& v, std::string_view what, bool& out) {
    out = AsBool(v, what);
}
void ReadField(const json::value& v, std::string_view, Variant& out) {
    out = FromJson<Variant>(v);
}
template <class I>
requires std::is_integral_v<I>
void ReadField(const json::value& v, std::string_view what, I& out) {
    out = static_cast<I>(
        AsInt(v, what, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()));
}
template <class E>
requires std::is_enum_v<E>
void ReadField(const json::value& v, std::string_view what, E& out) {
    // The name is copied to a std::string because enum_from_string needs a zero-terminated text,
    // which a string_view does not promise.
    if (!boost::describe::enum_from_string(std::string(AsText(v, what)).c_str(), out))
        Bad(what, "un nombre de tipo conocido");
}
template <class T>
requires kDescribed<T>
void ReadField(const json::value& v, std::string_view what, T& out);
// Each element is read into a fresh default item, so an optional member missing from one element
// cannot pick up a value from the one before.
template <class T>
void ReadField(const json::value& v, std::string_view what, std::vector<T>& out) {
    const auto& a = AsArray(v, what);
    out.clear();
    out.reserve(a.size());
    for (const auto& x : a) {
        T item{};
        ReadField(x, what, item);
        out.push_back(std::move(item));
    }
}
// Members that a peer of the same protocol version may leave out, read as their default: what
// a server added to an answer after the version was set (an older one sends none of it).
template <class T> bool MayBeMissing(std::string_view) {
    return false;
}
// Compared with the C++ member name, "Applied", and not with the wire name "applied".
template <> bool MayBeMissing<ApplyResult>(std::string_view member) {
    return member == "Applied";
}
template <class T>
requires kDescribed<T>
void ReadField(const json::value& v, std::string_view what, T& out) {
    // Keys that match no described member are ignored, so a peer may send extra ones. An optional
    // member that is absent leaves out as it was, which is the default because the callers start
    // from T{}. Errors name the innermost member, not the whole path to it.
    const auto& o = AsObject(v, what);
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto m) {
            static const std::string name = WireName(m.name); // one per member
            if (MayBeMissing<T>(m.name) && !o.contains(name))
                return;
            ReadField(Member(o, name), name, out.*m.pointer);
        });
}

} // namespace

template <class T> json::value ToJson(const T& v) {
    return JsonOf(v);
}
// "datos" is the name used in the message when the outermost value itself has the wrong shape;
// below it, members give their own names.
template <class T> T FromJson(const json::value& v) {
    T out{};
    ReadField(v, "datos", out);
    return out;
}

// The template bodies are visible only here, so each T used elsewhere must be instantiated in this
// list or the program will not link. Structs that travel only inside others, such as NestedFetch
// or AppliedRow, need no line of their own.
#define ZV_DERIVED_CODEC(T)                                                                        \
    template json::value ToJson<T>(const T&);                                                      \
    template T FromJson<T>(const json::value&);
ZV_DERIVED_CODEC(PacketField)
ZV_DERIVED_CODEC(ParamValue)
ZV_DERIVED_CODEC(RecordsRequest)
ZV_DERIVED_CODEC(DeltaRow)
ZV_DERIVED_CODEC(Delta)
ZV_DERIVED_CODEC(RefusedRow)
ZV_DERIVED_CODEC(ApplyResult)
ZV_DERIVED_CODEC(SessionInfo)
ZV_DERIVED_CODEC(std::vector<ProviderDelta>)
ZV_DERIVED_CODEC(std::vector<ApplyResult>)
ZV_DERIVED_CODEC(std::vector<Variant>)
ZV_DERIVED_CODEC(std::vector<ParamValue>)
#undef ZV_DERIVED_CODEC

json::value ParseJson(std::string_view text, std::error_code& ec) {
    // On failure the result is a null value, which is also what the valid text "null" gives, so
    // callers must look at ec.
    return json::parse(json::string_view(text.data(), text.size()), ec);
}

json::value ParseJson(std::string_view text) {
    std::error_code ec;
    json::value v = ParseJson(text, ec);
    if (ec)
        throw CodecError(u"El texto no es un JSON válido");
    return v;
}

UnicodeString TextFromJson(const json::value& v, std::string_view what) {
    return ustr::FromUtf8(AsText(v, what));
}

namespace {
// ToJson and ValueJson call each other. ToJson passes on small integers, integers, doubles and
// dates, and ValueJson's default returns the types it does not handle. A type passed on by ToJson
// must therefore have its own case in ValueJson, or the two would recurse without end.
json::value ValueJson(const Variant& v, PlainKind kind);
} // namespace

json::value ToJson(const Variant& v) {
    switch (v.Type()) {
    // Empty and Null are different values, so only Null takes JSON's null and Empty goes as an
    // object.
    case VarType::Empty:
        return Tagged("empty", nullptr);
    case VarType::Null:
        return nullptr;
    case VarType::Boolean:
        return v.AsBoolean();
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Double:
    case VarType::Date:
        return ValueJson(v, PlainKind::Any); // outside a packet's columns
    case VarType::Int64:
        return Tagged("int64", v.AsInt64());
    case VarType::String:
        return Text(v.StringRef());
    case VarType::Blob:
        return Tagged("blob", json::string(Base64Encode(v.AsBlob())));
    case VarType::Array: {
        // The elements are written by recursion, and the low bound travels with them so that the
        // indexes are the same after reading.
        const VariantArray& a = v.Array();
        json::array items;
        items.reserve(a.Items.size());
        for (const auto& x : a.Items)
            items.push_back(ToJson(x));
        return json::object{{"array", std::move(items)}, {"low", a.Low}};
    }
    }
    return nullptr;
}

template <> Variant FromJson<Variant>(const json::value& v) {
    switch (v.kind()) {
    case json::kind::null:
        return Variant::Null();
    case json::kind::bool_:
        return Variant(v.get_bool());
    case json::kind::string:
        return Variant(ustr::FromUtf8(v.get_string()));
    // 5 becomes an Integer and 3000000000, which does not fit 32 bits, a 64-bit value. A 64-bit 5
    // keeps its type only through the "int64" object.
    case json::kind::int64: {
        // Our own writer sends 64-bit values tagged; a bare wide number is still kept whole.
        std::int64_t n = v.get_int64();
        if (n >= std::numeric_limits<std::int32_t>::min() &&
            n <= std::numeric_limits<std::int32_t>::max())
            return Variant(static_cast<std::int32_t>(n));
        return Variant(n);
    }
    // The parser produces this kind only for numbers above the largest signed 64-bit value, which
    // no Variant type read here can hold.
    case json::kind::uint64:
        Bad("valor", "un entero de 64 bits");
    // ToJson sends doubles as tagged text, but a bare number with a fraction or exponent is
    // accepted too.
    case json::kind::double_:
        return Variant(v.get_double());
    case json::kind::array:
        Bad("valor", "un valor simple o un objeto con su tipo");
    case json::kind::object:
        break;
    }
    const auto& o = v.get_object();
    // An array is the one form with two keys, so it has to be recognised before the single-key
    // rule below.
    if (o.size() == 2 && o.contains("array") && o.contains("low")) {
        VariantArray a;
        a.Low = static_cast<int>(AsInt(o.at("low"), "low", std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max()));
        const auto& items = AsArray(o.at("array"), "array");
        // Added in 64 bits so that the sum itself cannot overflow. A low of 2147483647 with one
        // item gives 2147483648 and is refused; with no items it is accepted.
        if (static_cast<std::int64_t>(a.Low) + static_cast<std::int64_t>(items.size()) >
            std::numeric_limits<int>::max())
            Bad("array", "límites dentro de rango");
        a.Items.reserve(items.size());
        for (const auto& x : items)
            a.Items.push_back(FromJson<Variant>(x));
        return Variant(std::move(a));
    }
    if (o.size() != 1)
        Bad("valor", "un objeto con una sola clave de tipo");
    const auto& [key, x] = *o.begin();
    if (key == "empty") {
        if (!x.is_null())
            Bad("empty", "null");
        return Variant();
    }
    if (key == "smallint")
        return Variant(static_cast<std::int16_t>(AsInt(x, "smallint", -32768, 32767)));
    if (key == "int64")
        return Variant(AsInt(x, "int64", std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()));
    // The value has to be a string: a JSON number under "double" or "date" is refused, because the
    // exact decimal text is what keeps the bits.
    if (key == "double")
        return Variant(DoubleFromText(x, "double"));
    if (key == "date")
        return Variant(TDateTime(DoubleFromText(x, "date")));
    // ToJson writes "integer" and "string" only in packet columns whose plain values mean
    // something else, but they are read anywhere.
    if (key == "integer")
        return Variant(
            static_cast<std::int32_t>(AsInt(x, "integer", std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max())));
    if (key == "string")
        return Variant(TextFromJson(x, "string"));
    if (key == "datetime") {
        TDateTime t;
        if (!dt::TryParseIso(AsText(x, "datetime"), t))
            Bad("datetime", "una fecha y hora ISO");
        return Variant(t);
    }
    if (key == "blob")
        return Variant(Base64Decode(AsText(x, "blob")));
    Bad("valor", "un tipo conocido (empty, smallint, integer, int64, double, date, datetime, "
                 "string, blob, array)");
}

// Used for both writing and reading a packet. Changing a mapping changes what plain values mean on
// the wire, so the two peers would have to change at once.
PlainKind PlainKindOf(TFieldType t) {
    return t == TFieldType::ftSmallint   ? PlainKind::SmallInt
           : t == TFieldType::ftDateTime ? PlainKind::Date
                                         : PlainKind::Any;
}

namespace {

// A date with a time of day goes as its ISO text when that text reads back as exactly the same
// value (a store's dates always do): far quicker both ways than the shortest text of the double.
json::value DateJson(TDateTime v, PlainKind kind) {
    const bool plain = kind == PlainKind::Date;
    char iso[dt::kIsoLength];
    // The whole-number test comes first as the cheapest form. In a date column 45000 goes as the
    // bare number; elsewhere it goes as {"date":"45000"}, since a bare number there would be read
    // as an Integer.
    if (SmallWhole(v.Val)) {
        if (plain)
            return static_cast<int>(v.Val);
        return TaggedDouble("date", v.Val);
    }
    // The length is passed explicitly, so the buffer needs no terminating zero.
    if (dt::ExactIso(v, iso)) {
        json::string text(std::string_view(iso, dt::kIsoLength));
        if (plain)
            return text;
        return Tagged("datetime", std::move(text));
    }
    // Dates whose ISO text would not give back the same value keep the tagged double even in a
    // date column; ColumnValue hands objects on to FromJson<Variant>, so the two forms cannot be
    // confused.
    return TaggedDouble("date", v.Val);
}

// A value in a column that reads plain values as `kind` says (Any outside a packet's rows).
json::value ValueJson(const Variant& v, PlainKind kind) {
    switch (v.Type()) {
    case VarType::SmallInt:
        // Plain only where the column reads it back as a small integer; in any other column a bare
        // 5 would return as an Integer or a date.
        if (kind == PlainKind::SmallInt)
            return v.AsInteger();
        return Tagged("smallint", v.AsInteger());
    case VarType::Integer:
        // The mirror case: in a ftSmallint column a bare 5 would come back as a small integer, and
        // in a ftDateTime column as a date.
        if (kind == PlainKind::Any)
            return v.AsInteger();
        return Tagged("integer", v.AsInteger());
    case VarType::Double:
        return TaggedDouble("double", v.AsDouble());
    case VarType::Date:
        return DateJson(v.AsDateTime(), kind);
    case VarType::String:
        // Text stays plain in a ftSmallint column as well, because ColumnValue gives a special
        // meaning there to whole numbers only.
        if (kind != PlainKind::Date)
            return Text(v.StringRef());
        return Tagged("string", Text(v.StringRef())); // a text where a plain one would be a date
    default:
        return ToJson(v);
    }
}

} // namespace

json::value ToJson(const DataPacket& p) {
    // The kinds are worked out once for each column rather than for every cell.
    std::vector<PlainKind> kinds;
    kinds.reserve(p.Fields.size());
    for (const auto& f : p.Fields)
        kinds.push_back(PlainKindOf(f.DataType));
    json::array rows;
    rows.reserve(p.Rows.size());
    for (const PacketRow& row : p.Rows) {
        // The row is added empty and filled through the reference, which spares moving a finished
        // array; the reference holds until the next row is added.
        json::array& values = rows.emplace_back(json::array()).get_array();
        values.reserve(row.size());
        for (std::size_t i = 0; i < row.size(); ++i)
            values.push_back(ValueJson(row[i], i < kinds.size() ? kinds[i] : PlainKind::Any));
    }
    return json::object{{"fields", JsonOf(p.Fields)}, {"rows", std::move(rows)}};
}

// A value of a packet's row, read as its column says (see the top of jsoncodec.h).
Variant ColumnValue(const json::value& x, PlainKind kind) {
    // Must mirror ValueJson. Only a bare integer is special here; null, text and tagged objects
    // fall through to FromJson<Variant>, so a small-integer column can still carry a value of
    // another type.
    if (kind == PlainKind::SmallInt && x.is_int64())
        return Variant(static_cast<std::int16_t>(AsInt(x, "smallint", -32768, 32767)));
    if (kind == PlainKind::Date) {
        // In a date column a bare integer is a whole day and a bare string an ISO text. A string
        // that is not a date raises instead of being kept as text, since real texts arrive tagged
        // there.
        if (x.is_int64())
            return Variant(TDateTime(static_cast<double>(x.get_int64())));
        if (x.is_string()) {
            TDateTime t;
            if (!dt::TryParseIso(x.get_string(), t))
                Bad("datetime", "una fecha y hora ISO");
            return Variant(t);
        }
    }
    return FromJson<Variant>(x);
}

template <> DataPacket FromJson<DataPacket>(const json::value& v) {
    const auto& o = AsObject(v, "packet");
    DataPacket p;
    // The fields must be read before the rows, as their types decide how each cell is understood.
    ReadField(Member(o, "fields"), "fields", p.Fields);
    std::vector<PlainKind> kinds;
    for (const auto& f : p.Fields)
        kinds.push_back(PlainKindOf(f.DataType));
    const auto& rows = AsArray(Member(o, "rows"), "rows");
    p.Rows.reserve(rows.size());
    for (const auto& r : rows) {
        const auto& a = AsArray(r, "rows");
        // Cells are matched to fields by position, and this check is what makes kinds[i] below a
        // valid index.
        if (a.size() != p.Fields.size())
            Bad("rows", "un valor por campo");
        PacketRow& row = p.Rows.emplace_back();
        row.reserve(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            row.push_back(ColumnValue(a[i], kinds[i]));
    }
    return p;
}

json::object ErrorToJson(int code, const UnicodeString& message, std::string_view errorClass) {
    return json::object{{"code", code},
                        {"message", ustr::ToUtf8(message)},
                        {"data", json::object{{"class", errorClass}}}};
}

// The names must match those compared in ThrowError. A class not listed, CodecError among them,
// goes as "Exception" and is raised at the other end as EServerError.
std::string ErrorClassName(const Exception& e) {
    // Most derived first.
    if (dynamic_cast<const ELoginRefused*>(&e))
        return "ELoginRefused";
    if (dynamic_cast<const EServerError*>(&e))
        return "EServerError";
    if (dynamic_cast<const EDatabaseError*>(&e))
        return "EDatabaseError";
    if (dynamic_cast<const EVariantTypeCastError*>(&e))
        return "EVariantTypeCastError";
    if (dynamic_cast<const EVariantBadIndexError*>(&e))
        return "EVariantBadIndexError";
    if (dynamic_cast<const EVariantError*>(&e))
        return "EVariantError";
    if (dynamic_cast<const EConvertError*>(&e))
        return "EConvertError";
    if (dynamic_cast<const EInvalidCast*>(&e))
        return "EInvalidCast";
    if (dynamic_cast<const EListError*>(&e))
        return "EListError";
    return "Exception";
}

// Unlike the decoders above, it never complains about the shape: each part is used only if present
// and of the right type, and otherwise the default message or class stands, so a malformed error
// still reaches the caller as an EServerError.
void ThrowError(const json::value& error) {
    UnicodeString message = u"El servidor de aplicaciones devolvió un error sin descripción";
    std::string_view cls = "EServerError";
    if (const auto* o = error.if_object()) {
        if (auto* m = o->if_contains("message"); m && m->is_string())
            message = ustr::FromUtf8(m->get_string());
        if (auto* d = o->if_contains("data"); d && d->is_object())
            if (auto* c = d->get_object().if_contains("class"); c && c->is_string())
                cls = c->get_string();
    }
    if (cls == "ELoginRefused")
        throw ELoginRefused(message);
    if (cls == "EDatabaseError")
        throw EDatabaseError(message);
    if (cls == "EVariantTypeCastError")
        throw EVariantTypeCastError(message);
    if (cls == "EVariantBadIndexError")
        throw EVariantBadIndexError(message);
    if (cls == "EVariantError")
        throw EVariantError(message);
    if (cls == "EConvertError")
        throw EConvertError(message);
    if (cls == "EInvalidCast")
        throw EInvalidCast(message);
    if (cls == "EListError")
        throw EListError(message);
    // Reached by "EServerError" itself, by "Exception" and by any name not compared above. A class
    // added to ErrorClassName needs a branch here too, or it will arrive as this one.
    throw EServerError(message);
}

} // namespace zrpc
