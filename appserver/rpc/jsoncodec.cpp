#include "appserver/rpc/jsoncodec.h"
#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <limits>

namespace json = boost::json;

namespace zrpc {
namespace {

[[noreturn]] void Bad(std::string_view what, std::string_view expected) {
    throw CodecError(u"Datos no válidos en «" + ustr::FromUtf8(what) + u"»: se esperaba " +
                     ustr::FromUtf8(expected));
}

const json::object& AsObject(const json::value& v, std::string_view what) {
    if (!v.is_object()) Bad(what, "un objeto");
    return v.get_object();
}

const json::array& AsArray(const json::value& v, std::string_view what) {
    if (!v.is_array()) Bad(what, "una lista");
    return v.get_array();
}

const json::value& Member(const json::object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end())
        throw CodecError(u"Datos no válidos: falta «" + ustr::FromUtf8(key) + u"»");
    return it->value();
}

std::int64_t AsInt(const json::value& v, std::string_view what, std::int64_t lo,
                   std::int64_t hi) {
    std::int64_t n = 0;
    if (v.is_int64())
        n = v.get_int64();
    else if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(hi))
        n = static_cast<std::int64_t>(v.get_uint64());
    else
        Bad(what, "un número entero");
    if (n < lo || n > hi) Bad(what, "un número entero dentro de rango");
    return n;
}

bool AsBool(const json::value& v, std::string_view what) {
    if (!v.is_bool()) Bad(what, "true o false");
    return v.get_bool();
}

std::string_view AsText(const json::value& v, std::string_view what) {
    if (!v.is_string()) Bad(what, "un texto");
    return v.get_string();
}

// Shortest decimal text that reads back as the same double (inf and nan included).
json::string DoubleText(double d) {
    std::array<char, 64> buf;
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    return json::string(std::string_view(buf.data(), static_cast<std::size_t>(res.ptr - buf.data())));
}

double DoubleFromText(const json::value& v, std::string_view what) {
    std::string_view s = AsText(v, what);
    double d = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
        Bad(what, "un número decimal en texto");
    return d;
}

template <class E, std::size_t N>
json::value EnumToJson(E e, const std::array<const char*, N>& names) {
    auto i = static_cast<std::size_t>(e);
    return i < N ? json::value(names[i]) : json::value(names[0]);
}

template <class E, std::size_t N>
E EnumFromJson(const json::value& v, const std::array<const char*, N>& names,
               std::string_view what) {
    std::string_view s = AsText(v, what);
    for (std::size_t i = 0; i < N; ++i)
        if (s == names[i]) return static_cast<E>(i);
    Bad(what, "un nombre de tipo conocido");
}

constexpr std::array<const char*, 10> kFieldTypes = {
    "ftUnknown", "ftString", "ftFixedChar", "ftSmallint", "ftInteger",
    "ftLargeint", "ftFloat", "ftDateTime", "ftBlob", "ftBoolean"};
constexpr std::array<const char*, 5> kParamTypes = {"ptUnknown", "ptInput", "ptOutput",
                                                    "ptInputOutput", "ptResult"};
constexpr std::array<const char*, 3> kUpdateKinds = {"ukModify", "ukInsert", "ukDelete"};

json::array RowToJson(const PacketRow& row) {
    json::array a;
    a.reserve(row.size());
    for (const auto& v : row) a.push_back(ToJson(v));
    return a;
}

PacketRow RowFromJson(const json::value& v, std::string_view what) {
    const auto& a = AsArray(v, what);
    PacketRow row;
    row.reserve(a.size());
    for (const auto& x : a) row.push_back(FromJson<Variant>(x));
    return row;
}

json::array FieldsToJson(const std::vector<PacketField>& fields) {
    json::array a;
    a.reserve(fields.size());
    for (const auto& f : fields) a.push_back(ToJson(f));
    return a;
}

std::vector<PacketField> FieldsFromJson(const json::value& v) {
    std::vector<PacketField> fields;
    for (const auto& x : AsArray(v, "fields")) fields.push_back(FromJson<PacketField>(x));
    return fields;
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string Base64Encode(const Blob& b) {
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        unsigned n = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += kB64[n & 63];
    }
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

Blob Base64Decode(std::string_view s) {
    if (s.size() % 4 != 0) Bad("blob", "base64");
    Blob out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        bool last = i + 4 == s.size();
        int pad = 0;
        if (last && s[i + 3] == '=') pad = s[i + 2] == '=' ? 2 : 1;
        int v[4];
        for (int k = 0; k < 4 - pad; ++k)
            if ((v[k] = B64Value(s[i + static_cast<std::size_t>(k)])) < 0) Bad("blob", "base64");
        for (int k = 4 - pad; k < 4; ++k) v[k] = 0;
        unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) |
                     unsigned(v[3]);
        // Padding bits must be zero, so one blob has exactly one text form.
        if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) Bad("blob", "base64");
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

json::value TextToJson(const UnicodeString& s) { return json::value(ustr::ToUtf8(s)); }

UnicodeString TextFromJson(const json::value& v, std::string_view what) {
    return ustr::FromUtf8(AsText(v, what));
}

json::value ToJson(const Variant& v) {
    switch (v.Type()) {
    case VarType::Empty: return json::object{{"empty", nullptr}};
    case VarType::Null: return nullptr;
    case VarType::Boolean: return v.AsBoolean();
    case VarType::SmallInt: return json::object{{"smallint", v.AsInteger()}};
    case VarType::Integer: return v.AsInteger();
    case VarType::Int64: return json::object{{"int64", v.AsInt64()}};
    case VarType::Double: return json::object{{"double", DoubleText(v.AsDouble())}};
    case VarType::Date: return json::object{{"date", DoubleText(v.AsDateTime().Val)}};
    case VarType::String: return TextToJson(v.AsString());
    case VarType::Blob: return json::object{{"blob", Base64Encode(v.AsBlob())}};
    case VarType::Array: {
        const VariantArray& a = v.Array();
        json::array items;
        items.reserve(a.Items.size());
        for (const auto& x : a.Items) items.push_back(ToJson(x));
        return json::object{{"array", std::move(items)}, {"low", a.Low}};
    }
    }
    return nullptr;
}

template <> Variant FromJson<Variant>(const json::value& v) {
    switch (v.kind()) {
    case json::kind::null: return Variant::Null();
    case json::kind::bool_: return Variant(v.get_bool());
    case json::kind::string: return Variant(ustr::FromUtf8(v.get_string()));
    case json::kind::int64: {
        // Our own writer sends 64-bit values tagged; a bare wide number is still kept whole.
        std::int64_t n = v.get_int64();
        if (n >= std::numeric_limits<std::int32_t>::min() &&
            n <= std::numeric_limits<std::int32_t>::max())
            return Variant(static_cast<std::int32_t>(n));
        return Variant(n);
    }
    case json::kind::uint64: Bad("valor", "un entero de 64 bits");
    case json::kind::double_: return Variant(v.get_double());
    case json::kind::array: Bad("valor", "un valor simple o un objeto con su tipo");
    case json::kind::object: break;
    }
    const auto& o = v.get_object();
    if (o.size() == 2 && o.contains("array") && o.contains("low")) {
        VariantArray a;
        a.Low = static_cast<int>(AsInt(o.at("low"), "low", std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max()));
        const auto& items = AsArray(o.at("array"), "array");
        if (static_cast<std::int64_t>(a.Low) + static_cast<std::int64_t>(items.size()) >
            std::numeric_limits<int>::max())
            Bad("array", "límites dentro de rango");
        a.Items.reserve(items.size());
        for (const auto& x : items) a.Items.push_back(FromJson<Variant>(x));
        return Variant(std::move(a));
    }
    if (o.size() != 1) Bad("valor", "un objeto con una sola clave de tipo");
    const auto& [key, x] = *o.begin();
    if (key == "empty") {
        if (!x.is_null()) Bad("empty", "null");
        return Variant();
    }
    if (key == "smallint")
        return Variant(static_cast<std::int16_t>(AsInt(x, "smallint", -32768, 32767)));
    if (key == "int64")
        return Variant(AsInt(x, "int64", std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()));
    if (key == "double") return Variant(DoubleFromText(x, "double"));
    if (key == "date") return Variant(TDateTime(DoubleFromText(x, "date")));
    if (key == "blob") return Variant(Base64Decode(AsText(x, "blob")));
    Bad("valor", "un tipo conocido (empty, smallint, int64, double, date, blob, array)");
}

json::value ToJson(const std::vector<Variant>& values) { return RowToJson(values); }

template <> std::vector<Variant> FromJson<std::vector<Variant>>(const json::value& v) {
    return RowFromJson(v, "valores");
}

json::value ToJson(const PacketField& f) {
    return json::object{{"name", TextToJson(f.Name)},
                        {"type", EnumToJson(f.DataType, kFieldTypes)},
                        {"size", f.Size},
                        {"required", f.Required},
                        {"flags", f.ProviderFlags}};
}

template <> PacketField FromJson<PacketField>(const json::value& v) {
    const auto& o = AsObject(v, "field");
    PacketField f;
    f.Name = TextFromJson(Member(o, "name"), "name");
    f.DataType = EnumFromJson<TFieldType>(Member(o, "type"), kFieldTypes, "type");
    f.Size = static_cast<int>(AsInt(Member(o, "size"), "size", 0, std::numeric_limits<int>::max()));
    f.Required = AsBool(Member(o, "required"), "required");
    f.ProviderFlags = static_cast<std::uint8_t>(AsInt(Member(o, "flags"), "flags", 0, 255));
    return f;
}

json::value ToJson(const DataPacket& p) {
    json::array rows;
    rows.reserve(p.Rows.size());
    for (const auto& r : p.Rows) rows.push_back(RowToJson(r));
    return json::object{{"fields", FieldsToJson(p.Fields)}, {"rows", std::move(rows)}};
}

template <> DataPacket FromJson<DataPacket>(const json::value& v) {
    const auto& o = AsObject(v, "packet");
    DataPacket p;
    p.Fields = FieldsFromJson(Member(o, "fields"));
    const auto& rows = AsArray(Member(o, "rows"), "rows");
    p.Rows.reserve(rows.size());
    for (const auto& r : rows) {
        p.Rows.push_back(RowFromJson(r, "rows"));
        if (p.Rows.back().size() != p.Fields.size()) Bad("rows", "un valor por campo");
    }
    return p;
}

json::value ToJson(const ParamValue& p) {
    return json::object{{"name", TextToJson(p.Name)},
                        {"dataType", EnumToJson(p.DataType, kFieldTypes)},
                        {"paramType", EnumToJson(p.ParamType, kParamTypes)},
                        {"value", ToJson(p.Value)}};
}

template <> ParamValue FromJson<ParamValue>(const json::value& v) {
    const auto& o = AsObject(v, "param");
    ParamValue p;
    p.Name = TextFromJson(Member(o, "name"), "name");
    p.DataType = EnumFromJson<TFieldType>(Member(o, "dataType"), kFieldTypes, "dataType");
    p.ParamType = EnumFromJson<TParamType>(Member(o, "paramType"), kParamTypes, "paramType");
    p.Value = FromJson<Variant>(Member(o, "value"));
    return p;
}

json::value ToJson(const std::vector<ParamValue>& params) {
    json::array a;
    a.reserve(params.size());
    for (const auto& p : params) a.push_back(ToJson(p));
    return a;
}

template <> std::vector<ParamValue> FromJson<std::vector<ParamValue>>(const json::value& v) {
    std::vector<ParamValue> params;
    for (const auto& x : AsArray(v, "params")) params.push_back(FromJson<ParamValue>(x));
    return params;
}

json::value ToJson(const DeltaRow& r) {
    json::array changed;
    changed.reserve(r.Changed.size());
    for (bool c : r.Changed) changed.push_back(c);
    return json::object{{"id", r.Id},
                        {"kind", EnumToJson(r.Kind, kUpdateKinds)},
                        {"old", RowToJson(r.OldValues)},
                        {"new", RowToJson(r.NewValues)},
                        {"changed", std::move(changed)}};
}

template <> DeltaRow FromJson<DeltaRow>(const json::value& v) {
    const auto& o = AsObject(v, "delta row");
    DeltaRow r;
    r.Id = static_cast<std::int32_t>(AsInt(Member(o, "id"), "id",
                                           std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
    r.Kind = EnumFromJson<TUpdateKind>(Member(o, "kind"), kUpdateKinds, "kind");
    r.OldValues = RowFromJson(Member(o, "old"), "old");
    r.NewValues = RowFromJson(Member(o, "new"), "new");
    for (const auto& c : AsArray(Member(o, "changed"), "changed"))
        r.Changed.push_back(AsBool(c, "changed"));
    return r;
}

json::value ToJson(const Delta& d) {
    json::array rows;
    rows.reserve(d.Rows.size());
    for (const auto& r : d.Rows) rows.push_back(ToJson(r));
    return json::object{{"fields", FieldsToJson(d.Fields)}, {"rows", std::move(rows)}};
}

template <> Delta FromJson<Delta>(const json::value& v) {
    const auto& o = AsObject(v, "delta");
    Delta d;
    d.Fields = FieldsFromJson(Member(o, "fields"));
    const auto& rows = AsArray(Member(o, "rows"), "rows");
    d.Rows.reserve(rows.size());
    for (const auto& r : rows) d.Rows.push_back(FromJson<DeltaRow>(r));
    return d;
}

json::value ToJson(const RefusedRow& r) {
    return json::object{{"id", r.Id},
                        {"kind", EnumToJson(r.Kind, kUpdateKinds)},
                        {"message", TextToJson(r.Message)},
                        {"errorCode", r.ErrorCode},
                        {"current", RowToJson(r.CurrentValues)}};
}

template <> RefusedRow FromJson<RefusedRow>(const json::value& v) {
    const auto& o = AsObject(v, "refused row");
    RefusedRow r;
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    r.Id = static_cast<std::int32_t>(AsInt(Member(o, "id"), "id", lo, hi));
    r.Kind = EnumFromJson<TUpdateKind>(Member(o, "kind"), kUpdateKinds, "kind");
    r.Message = TextFromJson(Member(o, "message"), "message");
    r.ErrorCode = static_cast<std::int32_t>(AsInt(Member(o, "errorCode"), "errorCode", lo, hi));
    r.CurrentValues = RowFromJson(Member(o, "current"), "current");
    return r;
}

json::value ToJson(const ApplyResult& r) {
    json::array refused;
    refused.reserve(r.Refused.size());
    for (const auto& x : r.Refused) refused.push_back(ToJson(x));
    return json::object{
        {"errorCount", r.ErrorCount}, {"committed", r.Committed}, {"refused", std::move(refused)}};
}

template <> ApplyResult FromJson<ApplyResult>(const json::value& v) {
    const auto& o = AsObject(v, "apply result");
    ApplyResult r;
    r.ErrorCount = static_cast<std::int32_t>(
        AsInt(Member(o, "errorCount"), "errorCount", 0, std::numeric_limits<std::int32_t>::max()));
    r.Committed = AsBool(Member(o, "committed"), "committed");
    for (const auto& x : AsArray(Member(o, "refused"), "refused"))
        r.Refused.push_back(FromJson<RefusedRow>(x));
    return r;
}

json::value ToJson(const SessionInfo& s) {
    json::array companies;
    companies.reserve(s.Companies.size());
    for (auto c : s.Companies) companies.push_back(c);
    return json::object{{"user", TextToJson(s.User)},
                        {"userCode", TextToJson(s.UserCode)},
                        {"userType", TextToJson(s.UserType)},
                        {"companies", std::move(companies)}};
}

template <> SessionInfo FromJson<SessionInfo>(const json::value& v) {
    const auto& o = AsObject(v, "session");
    SessionInfo s;
    s.User = TextFromJson(Member(o, "user"), "user");
    s.UserCode = TextFromJson(Member(o, "userCode"), "userCode");
    s.UserType = TextFromJson(Member(o, "userType"), "userType");
    for (const auto& c : AsArray(Member(o, "companies"), "companies"))
        s.Companies.push_back(static_cast<std::int16_t>(AsInt(c, "companies", -32768, 32767)));
    return s;
}

json::object ErrorToJson(int code, const UnicodeString& message, std::string_view errorClass) {
    return json::object{{"code", code},
                        {"message", TextToJson(message)},
                        {"data", json::object{{"class", errorClass}}}};
}

std::string ErrorClassName(const Exception& e) {
    // Most derived first.
    if (dynamic_cast<const EServerError*>(&e)) return "EServerError";
    if (dynamic_cast<const EDatabaseError*>(&e)) return "EDatabaseError";
    if (dynamic_cast<const EVariantTypeCastError*>(&e)) return "EVariantTypeCastError";
    if (dynamic_cast<const EVariantBadIndexError*>(&e)) return "EVariantBadIndexError";
    if (dynamic_cast<const EVariantError*>(&e)) return "EVariantError";
    if (dynamic_cast<const EConvertError*>(&e)) return "EConvertError";
    if (dynamic_cast<const EInvalidCast*>(&e)) return "EInvalidCast";
    if (dynamic_cast<const EListError*>(&e)) return "EListError";
    return "Exception";
}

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
    if (cls == "EDatabaseError") throw EDatabaseError(message);
    if (cls == "EVariantTypeCastError") throw EVariantTypeCastError(message);
    if (cls == "EVariantBadIndexError") throw EVariantBadIndexError(message);
    if (cls == "EVariantError") throw EVariantError(message);
    if (cls == "EConvertError") throw EConvertError(message);
    if (cls == "EInvalidCast") throw EInvalidCast(message);
    if (cls == "EListError") throw EListError(message);
    throw EServerError(message);
}

} // namespace zrpc
