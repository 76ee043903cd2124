/*
 * Turns variants, packets, parameters, deltas, results, sessions and errors into JSON text and
 * back. Writing appends to JsonWriter's buffer, where the flag comma_ says whether the next key or
 * value needs a comma first; so calls must follow document order, with Key before its value and an
 * End for each Begin. Reading takes a parsed boost::json value apart through small checked readers
 * that raise CodecError on a wrong shape. A Variant whose type JSON cannot express goes as an
 * object keyed by a type name, and packet rows leave that wrapper out where the column type
 * already tells it. Writer and reader must therefore change together.
 */
#include "appserver/rpc/jsoncodec.h"
#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace json = boost::json;

namespace zrpc {
namespace {

// Being noreturn lets callers end on it without a return value, as EnumFromJson and the Variant
// reader do. `what` names the item at fault and `expected` completes the sentence, so both are
// worded for the person who reads the message.
[[noreturn]] void Bad(std::string_view what, std::string_view expected) {
    throw CodecError(u"Datos no válidos en «" + ustr::FromUtf8(what) + u"»: se esperaba " +
                     ustr::FromUtf8(expected));
}

// The reference points into `v`, so it is good only while the parsed document lives. The same
// holds for AsArray, Member and AsText.
const json::object& AsObject(const json::value& v, std::string_view what) {
    if (!v.is_object()) Bad(what, "un objeto");
    return v.get_object();
}

const json::array& AsArray(const json::value& v, std::string_view what) {
    if (!v.is_array()) Bad(what, "una lista");
    return v.get_array();
}

// A missing key raises, but a key that is present with null is returned and left to the caller's
// type check. Keys nobody asks for are not noticed, so a peer may send extra ones in the
// fixed-shape objects.
const json::value& Member(const json::object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end())
        throw CodecError(u"Datos no válidos: falta «" + ustr::FromUtf8(key) + u"»");
    return it->value();
}

// Returns an integer within lo..hi, both included. The parser yields uint64 just for numbers above
// the int64 maximum; the second branch serves values stored as unsigned by other means. `hi` must
// not be negative, because its cast to unsigned would then become a huge limit. A number with a
// fraction or exponent has kind double and is refused, even 5.0.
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

// Takes real booleans only: 0, 1 and "true" are refused.
bool AsBool(const json::value& v, std::string_view what) {
    if (!v.is_bool()) Bad(what, "true o false");
    return v.get_bool();
}

std::string_view AsText(const json::value& v, std::string_view what) {
    if (!v.is_string()) Bad(what, "un texto");
    return v.get_string();
}

// Shortest decimal text that reads back as the same double (inf and nan included), as
// {"key":"text"}.
// A whole number below 100000 (a date without time, most of all) has the same shortest text as
// the integer, which is much quicker to write; -0 keeps its sign the long way.
bool SmallWhole(double d) {
    // The range test comes first because converting a double outside int's range is undefined; nan
    // fails it too. The limit fits the shortest form: 99999 is written "99999" either way, while
    // 100000 as a double would come out as "1e+05".
    return d > -1e5 && d < 1e5 && d == static_cast<double>(static_cast<int>(d)) &&
           !(d == 0 && std::signbit(d));
}

// The number travels as text because JSON has no inf or nan and because a bare 5 would be read
// back as an integer. Examples: 0.1 under "double" gives {"double":"0.1"} and 45000.0 gives
// {"double":"45000"}. The shortest form of a double takes at most 24 characters, so 64 leave ample
// room and the result code needs no test.
void WriteTaggedDouble(JsonWriter& w, std::string_view key, double d) {
    std::array<char, 64> buf;
    auto res = SmallWhole(d)
                   ? std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<int>(d))
                   : std::to_chars(buf.data(), buf.data() + buf.size(), d);
    w.TaggedText(key, std::string_view(buf.data(), static_cast<std::size_t>(res.ptr - buf.data())));
}

// The whole text must be one number: "1.5x", " 1.5" and "+1.5" are refused, and so is "1e999",
// which from_chars reports as out of range. from_chars ignores the locale, so the decimal point is
// the same on each machine.
double DoubleFromText(const json::value& v, std::string_view what) {
    std::string_view s = AsText(v, what);
    double d = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
        Bad(what, "un número decimal en texto");
    return d;
}

// Uses the enumerator's value as index into `names`. A value past the table, or a negative one,
// which the cast to size_t makes huge, is written as the first name instead of reading outside the
// array.
template <class E, std::size_t N>
void WriteEnum(JsonWriter& w, E e, const std::array<const char*, N>& names) {
    auto i = static_cast<std::size_t>(e);
    w.String(std::string_view(i < N ? names[i] : names[0]));
}

// The way back from WriteEnum: the position of the matching name becomes the enumerator. The match
// is exact, case included, and an unknown name is refused, not mapped to the first entry.
template <class E, std::size_t N>
E EnumFromJson(const json::value& v, const std::array<const char*, N>& names,
               std::string_view what) {
    std::string_view s = AsText(v, what);
    for (std::size_t i = 0; i < N; ++i)
        if (s == names[i]) return static_cast<E>(i);
    Bad(what, "un nombre de tipo conocido");
}

// The position of each name is the numeric value of its enumerator, in this table and the next
// two. A new enumerator needs its name at the same position, or values would be written and read
// under the wrong name.
constexpr std::array<const char*, 10> kFieldTypes = {
    "ftUnknown", "ftString", "ftFixedChar", "ftSmallint", "ftInteger",
    "ftLargeint", "ftFloat", "ftDateTime", "ftBlob", "ftBoolean"};
constexpr std::array<const char*, 5> kParamTypes = {"ptUnknown", "ptInput", "ptOutput",
                                                    "ptInputOutput", "ptResult"};
constexpr std::array<const char*, 3> kUpdateKinds = {"ukModify", "ukInsert", "ukDelete"};

// Used for delta and refused rows and for plain lists of values. No column type is at hand here,
// so each value describes itself: a SmallInt goes as {"smallint":5}, where a packet's smallint
// column would have a bare 5.
void WriteRow(JsonWriter& w, const PacketRow& row) {
    w.BeginArray();
    for (const auto& v : row) Write(w, v);
    w.EndArray();
}

PacketRow RowFromJson(const json::value& v, std::string_view what) {
    const auto& a = AsArray(v, what);
    PacketRow row;
    row.reserve(a.size());
    for (const auto& x : a) row.push_back(FromJson<Variant>(x));
    return row;
}

void WriteFields(JsonWriter& w, const std::vector<PacketField>& fields) {
    w.BeginArray();
    for (const auto& f : fields) Write(w, f);
    w.EndArray();
}

std::vector<PacketField> FieldsFromJson(const json::value& v) {
    std::vector<PacketField> fields;
    for (const auto& x : AsArray(v, "fields")) fields.push_back(FromJson<PacketField>(x));
    return fields;
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the 6-bit value of a character, or -1. '=' is also -1, so padding anywhere but at the
// very end makes the decoder refuse the text.
int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

// Each 3 bytes become 4 characters of 6 bits, and a last group of 1 or 2 bytes is filled with '='
// to 4. An empty blob gives an empty text.
std::string Base64Encode(const Blob& b) {
    std::string out;
    // Exact final length: the division rounds the groups up, so 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((b.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The test adds to i instead of subtracting from size(), which is unsigned and would wrap
    // round for a blob shorter than 2 bytes.
    for (; i + 2 < b.size(); i += 3) {
        unsigned n = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += kB64[n & 63];
    }
    // One byte left. For 0x4D, n is 0x4D0000; its top two 6-bit groups are 19 and 16, which gives
    // "TQ==".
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

// Strict inverse of Base64Encode: no line breaks, no missing padding, no other alphabet. An empty
// text gives an empty blob.
Blob Base64Decode(std::string_view s) {
    if (s.size() % 4 != 0) Bad("blob", "base64");
    Blob out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        bool last = i + 4 == s.size();
        int pad = 0;
        // Padding counts in the last group alone. With "ab=c" the last character is not '=', so
        // pad stays 0 and the '=' in third place is refused as an invalid character.
        if (last && s[i + 3] == '=') pad = s[i + 2] == '=' ? 2 : 1;
        int v[4];
        for (int k = 0; k < 4 - pad; ++k)
            if ((v[k] = B64Value(s[i + static_cast<std::size_t>(k)])) < 0) Bad("blob", "base64");
        // Padded positions count as zero bits, so that n can be put together the same way for each
        // group.
        for (int k = 4 - pad; k < 4; ++k) v[k] = 0;
        unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) |
                     unsigned(v[3]);
        // Padding bits must be zero, so one blob has exactly one text form.
        if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) Bad("blob", "base64");
        // Of the three bytes in n, pad says how many at the end do not exist. "TQ==" gives n =
        // 0x4D0000 and the one byte 0x4D; "TR==" gives 0x4D1000, whose low 16 bits are not zero,
        // and has been refused above.
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// Each piece of the text goes out with one append: a busy server writes a few hundred of them per
// answer, and the separate appends of a comma, a quote, a key and a value added up.
namespace {

// Literal parts keep their length known to the compiler.
template <std::size_t N> std::string_view Part(const char (&s)[N]) { return {s, N - 1}; }
// Takes what is not a character array: views, and also plain char pointers, whose length is then
// measured at run time. The array form drops the closing zero that N counts, so a literal "{" has
// length 1.
inline std::string_view Part(std::string_view s) { return s; }

} // namespace

// Every piece straight into the room made for all of them, the comma included.
template <class... T> void JsonWriter::Pieces(bool comma, const T&... parts) {
    // Adding up first means one call to Room per append. Key("id") after a value needs 1 + 1 + 2 +
    // 2 = 6 bytes for ,"id": and the fold below then copies the parts from left to right, moving q
    // past each one.
    const std::size_t n = (comma ? 1 : 0) + (Part(parts).size() + ...);
    char* q = Room(n);
    if (comma) *q++ = ',';
    ((std::memcpy(q, Part(parts).data(), Part(parts).size()), q += Part(parts).size()), ...);
}

// out_ is longer than the text: len_ counts the bytes in use and the rest is spare. Doubling keeps
// the number of copies low, and the other term covers a request larger than that; with size 0 and
// n = 10 the new size is 1034. The resize can move the buffer, so a pointer into it must not be
// kept across a call that may grow it.
void JsonWriter::Grow(std::size_t n) {
    out_.resize(std::max(out_.size() * 2, len_ + n + 1024));
}

// The subtraction is unsigned and relies on len_ never passing out_.size().
void JsonWriter::Reserve(std::size_t n) {
    if (out_.size() - len_ < n) Grow(n);
}

// Copies bytes as they are and neither looks at comma_ nor changes it; the caller deals with both.
void JsonWriter::Put(std::string_view raw) { std::memcpy(Room(raw.size()), raw.data(), raw.size()); }

// The flag is passed by value and cleared afterwards: the comma belongs before the brace, while
// the first key inside needs none.
void JsonWriter::BeginObject() {
    Pieces(comma_, "{");
    comma_ = false;
}

// A closing brace takes no comma, whatever the flag says. Setting it to true afterwards makes the
// finished object, even an empty one, count as a value that the next item must be separated from.
void JsonWriter::EndObject() {
    *Room(1) = '}';
    comma_ = true;
}

void JsonWriter::BeginArray() {
    Pieces(comma_, "[");
    comma_ = false;
}

void JsonWriter::EndArray() {
    *Room(1) = ']';
    comma_ = true;
}

// The flag is left false so that the value follows the colon directly. The key is written without
// escaping, so it must hold no quote, backslash or control character and be valid UTF-8.
void JsonWriter::Key(std::string_view key) {
    Pieces(comma_, "\"", key, "\":");
    comma_ = false;
}

namespace {

// Just what JSON forbids unescaped inside a string; the slash and 0x7F may go as they are.
bool NeedsEscape(char32_t c) { return c < 0x20 || c == '"' || c == '\\'; }

// Text is encoded through a small buffer of its own and appended in blocks, not byte by byte.
class Utf8Out {
public:
    explicit Utf8Out(JsonWriter& out) : out_(out) {}
    // The last block reaches the writer here, so while a Utf8Out lives nothing else may write to
    // the same JsonWriter, or the pieces would land out of order.
    ~Utf8Out() { Flush(); }
    void Put(char c) {
        if (n_ == sizeof buf_) Flush();
        buf_[n_++] = c;
    }
    // Room for the longest form of one character (an escape: 6 bytes).
    void Reserve() {
        if (n_ + 6 > sizeof buf_) Flush();
    }
    void Escape(char32_t c) {
        static constexpr char hex[] = "0123456789abcdef";
        Reserve();
        buf_[n_++] = '\\';
        switch (c) {
        case '"': buf_[n_++] = '"'; return;
        case '\\': buf_[n_++] = '\\'; return;
        case '\n': buf_[n_++] = 'n'; return;
        case '\r': buf_[n_++] = 'r'; return;
        case '\t': buf_[n_++] = 't'; return;
        default:
            buf_[n_++] = 'u';
            buf_[n_++] = '0';
            buf_[n_++] = '0';
            buf_[n_++] = hex[(c >> 4) & 15];
            buf_[n_++] = hex[c & 15];
        }
    }
    // Standard UTF-8 in 2, 3 or 4 bytes, by size of the code point. U+00F1 gives C3 B1 and U+20AC
    // gives E2 82 AC.
    void Encode(char32_t c) { // c >= 0x80, not a surrogate
        Reserve();
        if (c < 0x800) {
            buf_[n_++] = static_cast<char>(0xC0 | (c >> 6));
            buf_[n_++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            buf_[n_++] = static_cast<char>(0xE0 | (c >> 12));
            buf_[n_++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buf_[n_++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            buf_[n_++] = static_cast<char>(0xF0 | (c >> 18));
            buf_[n_++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buf_[n_++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buf_[n_++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Also right when the buffer is empty, as it can be when the destructor runs: it then appends
    // nothing.
    void Flush() {
        out_.Put(std::string_view(buf_, n_));
        n_ = 0;
    }

private:
    JsonWriter& out_;
    char buf_[256];
    std::size_t n_ = 0;
};

} // namespace

// Plain ASCII goes as it is; other text goes by way of UTF-16, so that escapes and bad bytes
// (U+FFFD, never a message the peer cannot read) are handled in one place.
void JsonWriter::String(std::string_view utf8) {
    // The casts matter: where char is signed, a byte from 0x80 up is negative and would pass the
    // test as if it were ASCII. Nothing has been written when the scan stops, so the UTF-16
    // overload can start the whole text from scratch, comma included.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80 || NeedsEscape(static_cast<unsigned char>(c))) {
            UnicodeString wide = ustr::FromUtf8(utf8);
            String(std::u16string_view(wide));
            return;
        }
    Pieces(comma_, "\"", utf8, "\"");
    comma_ = true;
}

void JsonWriter::String(std::u16string_view s) {
    // Most text is plain ASCII: narrowed on the stack and appended at once, or else written the
    // long way.
    char narrow[160];
    // Longer texts skip the attempt. A shorter one that meets a character needing an escape or
    // more than one byte leaves the loop with n below the size and is written from its start by
    // the code below; nothing has been appended by then.
    if (s.size() <= sizeof narrow) {
        std::size_t n = 0;
        while (n < s.size() && s[n] < 0x80 && !NeedsEscape(s[n])) {
            narrow[n] = static_cast<char>(s[n]);
            ++n;
        }
        if (n == s.size()) {
            Pieces(comma_, "\"", std::string_view(narrow, n), "\"");
            comma_ = true;
            return;
        }
    }
    // Must come before the Utf8Out, since the opening quote and the text are appended after
    // whatever this puts in the writer.
    Separate();
    {
        Utf8Out o(*this);
        o.Put('"');
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char32_t c = s[i];
            if (c < 0x80) {
                if (NeedsEscape(c))
                    o.Escape(c);
                else
                    o.Put(static_cast<char>(c));
                continue;
            }
            o.Encode(ustr::CodePointAt(s, i));
        }
        // Goes through the same buffer as the text; leaving the block then flushes it, closing
        // quote last.
        o.Put('"');
    }
    comma_ = true;
}

// The longest int64, with its sign, has 20 characters, so the buffer of 24 cannot run out. The
// same holds in Tagged.
void JsonWriter::Int(std::int64_t v) {
    char buf[24];
    Pieces(comma_, std::string_view(buf, static_cast<std::size_t>(
                                                    std::to_chars(buf, buf + sizeof buf, v).ptr - buf)));
    comma_ = true;
}

void JsonWriter::Bool(bool v) {
    // The two literals differ in length, so the conditional turns them into char pointers and they
    // take the string_view form of Part.
    Pieces(comma_, v ? "true" : "false");
    comma_ = true;
}

void JsonWriter::Null() {
    Pieces(comma_, "null");
    comma_ = true;
}

// Writes a whole one-key object in one append, such as {"int64":5}, the form FromJson<Variant>
// takes apart by its key.
void JsonWriter::Tagged(std::string_view key, std::int64_t v) {
    char buf[24];
    const std::string_view number(buf, static_cast<std::size_t>(
                                           std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
    Pieces(comma_, "{\"", key, "\":", number, "}");
    comma_ = true;
}

// No escaping and no check, unlike String. The text must be ASCII without quotes, backslashes or
// control characters, as the ISO dates from WriteDate are; TaggedText asks the same of both its
// arguments.
void JsonWriter::PlainText(std::string_view ascii) {
    Pieces(comma_, "\"", ascii, "\"");
    comma_ = true;
}

void JsonWriter::TaggedText(std::string_view key, std::string_view ascii) {
    Pieces(comma_, "{\"", key, "\":\"", ascii, "\"}");
    comma_ = true;
}

// `json` must be one complete JSON value. It is copied unchecked, so an incomplete one would spoil
// the whole document.
void JsonWriter::Raw(std::string_view json) {
    Separate();
    Put(json);
    comma_ = true;
}

// Passing an error code keeps Boost from raising its own exception, so callers see a CodecError as
// with the other readers. The text must be one complete value with nothing but white space after
// it.
json::value ParseJson(std::string_view text) {
    std::error_code ec;
    json::value v = json::parse(json::string_view(text.data(), text.size()), ec);
    if (ec) throw CodecError(u"El texto no es un JSON válido");
    return v;
}

// Like ParseJson, but the result is allocated from `storage` and failure is reported in `ec`. A
// failed parse returns a null value, which the valid text null returns too, so the caller must
// look at `ec`.
json::value ParseInto(std::string_view text, json::storage_ptr storage, std::error_code& ec) {
    unsigned char temp[4096];
    // The stack buffer serves the parser's own working space; reset then names the memory for the
    // result, so nothing in the returned value points into `temp`. The default options also limit
    // nesting, which bounds the recursion of FromJson<Variant> over nested arrays.
    json::parser p(json::storage_ptr(), json::parse_options(), temp, sizeof temp);
    p.reset(std::move(storage));
    p.write(json::string_view(text.data(), text.size()), ec);
    if (ec) return nullptr;
    return p.release();
}

// Leaves `type` untouched when the name is unknown. Unlike EnumFromJson it reports this with false
// instead of raising.
bool FieldTypeByName(std::string_view name, TFieldType& type) {
    for (std::size_t i = 0; i < kFieldTypes.size(); ++i)
        if (name == kFieldTypes[i]) {
            type = static_cast<TFieldType>(i);
            return true;
        }
    return false;
}

UnicodeString TextFromJson(const json::value& v, std::string_view what) {
    return ustr::FromUtf8(AsText(v, what));
}

namespace {
// Declared early because Write for a Variant and WriteValue call each other. Write hands over
// SmallInt, Integer, Double and Date, and WriteValue hands back the types it has no case for; a
// type that each passed to the other would recurse without end.
void WriteValue(JsonWriter& w, const Variant& v, PlainKind kind);
} // namespace

// Writes a value so that FromJson<Variant> returns the same type. Null, Boolean, Integer and
// String have a plain JSON form; the rest carry a type key. Empty goes as {"empty":null} so that
// it stays distinct from Null.
void Write(JsonWriter& w, const Variant& v) {
    switch (v.Type()) {
    case VarType::Empty:
        w.BeginObject();
        w.Key("empty");
        w.Null();
        w.EndObject();
        return;
    case VarType::Null: w.Null(); return;
    case VarType::Boolean: w.Bool(v.AsBoolean()); return;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Double:
    case VarType::Date: return WriteValue(w, v, PlainKind::Any); // outside a packet's columns
    case VarType::Int64: w.Tagged("int64", v.AsInt64()); return;
    case VarType::String: w.String(std::u16string_view(v.StringRef())); return;
    case VarType::Blob:
        w.BeginObject();
        w.Key("blob");
        w.String(Base64Encode(v.AsBlob()));
        w.EndObject();
        return;
    // Items are written by this same function, so arrays may hold arrays. "low" keeps the lower
    // bound, which a JSON list cannot express.
    case VarType::Array: {
        const VariantArray& a = v.Array();
        w.BeginObject();
        w.Key("array");
        w.BeginArray();
        for (const auto& x : a.Items) Write(w, x);
        w.EndArray();
        w.Key("low");
        w.Int(a.Low);
        w.EndObject();
        return;
    }
    }
}

// Plain JSON values map to the nearest type, and objects are read by their type key. A bare list
// is refused, because an array needs its lower bound.
template <> Variant FromJson<Variant>(const json::value& v) {
    switch (v.kind()) {
    case json::kind::null: return Variant::Null();
    case json::kind::bool_: return Variant(v.get_bool());
    case json::kind::string: return Variant(ustr::FromUtf8(v.get_string()));
    case json::kind::int64: {
        // Our own writer sends 64-bit values tagged; a bare wide number is still kept whole.
        std::int64_t n = v.get_int64();
        // A bare 5 gives an Integer and a bare 3000000000 an Int64, so the type depends on the
        // size of the number. That is why the writer tags an Int64 even when it is small.
        if (n >= std::numeric_limits<std::int32_t>::min() &&
            n <= std::numeric_limits<std::int32_t>::max())
            return Variant(static_cast<std::int32_t>(n));
        return Variant(n);
    }
    // Reached by numbers above the int64 maximum, which no Variant type used here can hold.
    case json::kind::uint64: Bad("valor", "un entero de 64 bits");
    case json::kind::double_: return Variant(v.get_double());
    case json::kind::array: Bad("valor", "un valor simple o un objeto con su tipo");
    case json::kind::object: break;
    }
    const auto& o = v.get_object();
    // The one form with two keys, tested before the rule of a single key. The order of the two
    // does not matter, as they are looked up by name.
    if (o.size() == 2 && o.contains("array") && o.contains("low")) {
        VariantArray a;
        a.Low = static_cast<int>(AsInt(o.at("low"), "low", std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max()));
        const auto& items = AsArray(o.at("array"), "array");
        // Keeps the index just past the last item within int. The sum is done in 64 bits since it
        // could overflow in 32: low 2147483640 with 10 items gives 2147483650 and is refused.
        if (static_cast<std::int64_t>(a.Low) + static_cast<std::int64_t>(items.size()) >
            std::numeric_limits<int>::max())
            Bad("array", "límites dentro de rango");
        a.Items.reserve(items.size());
        for (const auto& x : items) a.Items.push_back(FromJson<Variant>(x));
        return Variant(std::move(a));
    }
    // With exactly one key, an empty object or one with a second key is refused, and begin() below
    // is sure to exist.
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
    // "date" carries the number behind the TDateTime and "datetime" below carries ISO text.
    // WriteDate chooses between them by value, so both must stay readable.
    if (key == "date") return Variant(TDateTime(DoubleFromText(x, "date")));
    if (key == "integer")
        return Variant(static_cast<std::int32_t>(AsInt(x, "integer", std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max())));
    if (key == "string") return Variant(TextFromJson(x, "string"));
    if (key == "datetime") {
        TDateTime t;
        if (!dt::TryParseIso(AsText(x, "datetime"), t)) Bad("datetime", "una fecha y hora ISO");
        return Variant(t);
    }
    if (key == "blob") return Variant(Base64Decode(AsText(x, "blob")));
    Bad("valor", "un tipo conocido (empty, smallint, integer, int64, double, date, datetime, string, blob, array)");
}

// Without column types, so each value has the self-describing form of WriteRow.
void Write(JsonWriter& w, const std::vector<Variant>& values) { WriteRow(w, values); }

template <> std::vector<Variant> FromJson<std::vector<Variant>>(const json::value& v) {
    return RowFromJson(v, "valores");
}

// The type goes by name and ProviderFlags as one number, limited to 0..255 on the way back because
// it is kept in a byte.
void Write(JsonWriter& w, const PacketField& f) {
    w.BeginObject();
    w.Key("name");
    w.String(std::u16string_view(f.Name));
    w.Key("type");
    WriteEnum(w, f.DataType, kFieldTypes);
    w.Key("size");
    w.Int(f.Size);
    w.Key("required");
    w.Bool(f.Required);
    w.Key("flags");
    w.Int(f.ProviderFlags);
    w.EndObject();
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

// Says which type a bare value stands for in a column. Writer and reader of a packet both ask this
// function, and each deduces it from the fields, so the choice itself is not sent.
PlainKind PlainKindOf(TFieldType t) {
    return t == TFieldType::ftSmallint   ? PlainKind::SmallInt
           : t == TFieldType::ftDateTime ? PlainKind::Date
                                         : PlainKind::Any;
}

namespace {

// A date with a time of day goes as its ISO text when that text reads back as exactly the same
// value (a store's dates always do): far quicker both ways than the shortest text of the double.
void WriteDate(JsonWriter& w, TDateTime v, PlainKind kind) {
    const bool plain = kind == PlainKind::Date;
    char iso[dt::kIsoLength];
    // Whole days take the shortest way. 45000 goes as a bare 45000 in a date column and as
    // {"date":"45000"} elsewhere, where a bare number would be read as an Integer.
    if (SmallWhole(v.Val)) {
        if (plain)
            w.Int(static_cast<int>(v.Val));
        else
            WriteTaggedDouble(w, "date", v.Val);
    } else if (dt::ExactIso(v, iso)) {
        if (plain)
            w.PlainText(std::string_view(iso, dt::kIsoLength));
        else
            w.TaggedText("datetime", std::string_view(iso, dt::kIsoLength));
    } else {
        // A time that its ISO text would not restore exactly keeps the full double. It is tagged
        // even in a date column, since ColumnValue takes bare integers and strings there as dates
        // but not fractions.
        WriteTaggedDouble(w, "date", v.Val);
    }
}

// A value in a column that reads plain values as `kind` says (Any outside a packet's rows).
void WriteValue(JsonWriter& w, const Variant& v, PlainKind kind) {
    switch (v.Type()) {
    case VarType::SmallInt:
        // The bare form is allowed only where the reader turns a bare integer into a SmallInt; in
        // another column 5 would come back as an Integer or a date.
        if (kind == PlainKind::SmallInt)
            return w.Int(v.AsInteger());
        return w.Tagged("smallint", v.AsInteger());
    case VarType::Integer:
        // An Integer that turns up in a smallint or date column is tagged, because the bare number
        // would be read as that column's type: 45000 would become a date, or be refused as too
        // large for a smallint.
        if (kind == PlainKind::Any)
            return w.Int(v.AsInteger());
        return w.Tagged("integer", v.AsInteger());
    case VarType::Double: return WriteTaggedDouble(w, "double", v.AsDouble());
    case VarType::Date: return WriteDate(w, v.AsDateTime(), kind);
    case VarType::String:
        if (kind != PlainKind::Date) return w.String(std::u16string_view(v.StringRef()));
        // a text where a plain one would be a date
        w.BeginObject();
        w.Key("string");
        w.String(std::u16string_view(v.StringRef()));
        return w.EndObject();
    // These types look the same in each column. Among them are Null, which goes as a bare null,
    // and Int64, which Write tags.
    default: return Write(w, v);
    }
}

} // namespace

// Fields come first in the text and rows after, but the reader looks both up by name and does not
// depend on that order.
void Write(JsonWriter& w, const DataPacket& p) {
    std::vector<PlainKind> kinds;
    kinds.reserve(p.Fields.size());
    for (const auto& f : p.Fields) kinds.push_back(PlainKindOf(f.DataType));
    w.BeginObject();
    w.Key("fields");
    WriteFields(w, p.Fields);
    w.Key("rows");
    w.BeginArray();
    for (const PacketRow& row : p.Rows) {
        w.BeginArray();
        // Values beyond the last field have no column type and are written as Any, which keeps the
        // index into `kinds` in range. FromJson<DataPacket> refuses a row whose length differs
        // from the number of fields.
        for (std::size_t i = 0; i < row.size(); ++i)
            WriteValue(w, row[i], i < kinds.size() ? kinds[i] : PlainKind::Any);
        w.EndArray();
    }
    w.EndArray();
    w.EndObject();
}

// A value of a packet's row, read as its column says (see the top of jsoncodec.h).
Variant ColumnValue(const json::value& x, PlainKind kind) {
    // In a smallint column a bare integer must fit 16 bits: 40000 is refused, not widened to an
    // Integer.
    if (kind == PlainKind::SmallInt && x.is_int64())
        return Variant(static_cast<std::int16_t>(AsInt(x, "smallint", -32768, 32767)));
    if (kind == PlainKind::Date) {
        // A bare integer in a date column is a whole number of days, as WriteDate sends it.
        if (x.is_int64()) return Variant(TDateTime(static_cast<double>(x.get_int64())));
        if (x.is_string()) {
            TDateTime t;
            if (!dt::TryParseIso(x.get_string(), t)) Bad("datetime", "una fecha y hora ISO");
            return Variant(t);
        }
    }
    // Nulls, tagged objects and whatever else the column does not claim are read by their own
    // form, so a value may differ in type from its column.
    return FromJson<Variant>(x);
}

template <> DataPacket FromJson<DataPacket>(const json::value& v) {
    const auto& o = AsObject(v, "packet");
    DataPacket p;
    // The fields must be read before the rows, since their types decide how each bare value is
    // understood.
    p.Fields = FieldsFromJson(Member(o, "fields"));
    std::vector<PlainKind> kinds;
    for (const auto& f : p.Fields) kinds.push_back(PlainKindOf(f.DataType));
    const auto& rows = AsArray(Member(o, "rows"), "rows");
    p.Rows.reserve(rows.size());
    for (const auto& r : rows) {
        const auto& a = AsArray(r, "rows");
        // This check also makes kinds[i] below valid for each i.
        if (a.size() != p.Fields.size()) Bad("rows", "un valor por campo");
        PacketRow& row = p.Rows.emplace_back();
        row.reserve(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) row.push_back(ColumnValue(a[i], kinds[i]));
    }
    return p;
}

void Write(JsonWriter& w, const ParamValue& p) {
    w.BeginObject();
    w.Key("name");
    w.String(std::u16string_view(p.Name));
    w.Key("dataType");
    WriteEnum(w, p.DataType, kFieldTypes);
    w.Key("paramType");
    WriteEnum(w, p.ParamType, kParamTypes);
    w.Key("value");
    Write(w, p.Value);
    w.EndObject();
}

// The value keeps the type its own JSON form gives it; it is neither compared with dataType nor
// converted to it here.
template <> ParamValue FromJson<ParamValue>(const json::value& v) {
    const auto& o = AsObject(v, "param");
    ParamValue p;
    p.Name = TextFromJson(Member(o, "name"), "name");
    p.DataType = EnumFromJson<TFieldType>(Member(o, "dataType"), kFieldTypes, "dataType");
    p.ParamType = EnumFromJson<TParamType>(Member(o, "paramType"), kParamTypes, "paramType");
    p.Value = FromJson<Variant>(Member(o, "value"));
    return p;
}

void Write(JsonWriter& w, const std::vector<ParamValue>& params) {
    w.BeginArray();
    for (const auto& p : params) Write(w, p);
    w.EndArray();
}

template <> std::vector<ParamValue> FromJson<std::vector<ParamValue>>(const json::value& v) {
    std::vector<ParamValue> params;
    for (const auto& x : AsArray(v, "params")) params.push_back(FromJson<ParamValue>(x));
    return params;
}

// Old and new values go in the self-describing form, although the delta has fields: the column
// shortcut belongs to DataPacket alone. Reading them with ColumnValue would not match this.
void Write(JsonWriter& w, const DeltaRow& r) {
    w.BeginObject();
    w.Key("id");
    w.Int(r.Id);
    w.Key("kind");
    WriteEnum(w, r.Kind, kUpdateKinds);
    w.Key("old");
    WriteRow(w, r.OldValues);
    w.Key("new");
    WriteRow(w, r.NewValues);
    w.Key("changed");
    w.BeginArray();
    for (bool c : r.Changed) w.Bool(c);
    w.EndArray();
    w.EndObject();
}

// Checks the type of each part, but not that "old", "new" and "changed" have the same length or
// match the delta's fields.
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

void Write(JsonWriter& w, const Delta& d) {
    w.BeginObject();
    w.Key("fields");
    WriteFields(w, d.Fields);
    w.Key("rows");
    w.BeginArray();
    for (const auto& r : d.Rows) Write(w, r);
    w.EndArray();
    w.EndObject();
}

// Rows are read without regard to the fields, so unlike a packet the two parts could be read in
// either order.
template <> Delta FromJson<Delta>(const json::value& v) {
    const auto& o = AsObject(v, "delta");
    Delta d;
    d.Fields = FieldsFromJson(Member(o, "fields"));
    const auto& rows = AsArray(Member(o, "rows"), "rows");
    d.Rows.reserve(rows.size());
    for (const auto& r : rows) d.Rows.push_back(FromJson<DeltaRow>(r));
    return d;
}

void Write(JsonWriter& w, const RefusedRow& r) {
    w.BeginObject();
    w.Key("id");
    w.Int(r.Id);
    w.Key("kind");
    WriteEnum(w, r.Kind, kUpdateKinds);
    w.Key("message");
    w.String(std::u16string_view(r.Message));
    w.Key("errorCode");
    w.Int(r.ErrorCode);
    w.Key("current");
    WriteRow(w, r.CurrentValues);
    w.EndObject();
}

// Id and errorCode may take any 32-bit value, negative ones included. "current" has its values in
// the self-describing form.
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

void Write(JsonWriter& w, const ApplyResult& r) {
    w.BeginObject();
    w.Key("errorCount");
    w.Int(r.ErrorCount);
    w.Key("committed");
    w.Bool(r.Committed);
    w.Key("refused");
    w.BeginArray();
    for (const auto& x : r.Refused) Write(w, x);
    w.EndArray();
    w.EndObject();
}

template <> ApplyResult FromJson<ApplyResult>(const json::value& v) {
    const auto& o = AsObject(v, "apply result");
    ApplyResult r;
    // A count below zero is refused; it is taken as sent and not compared with the length of the
    // refused list.
    r.ErrorCount = static_cast<std::int32_t>(
        AsInt(Member(o, "errorCount"), "errorCount", 0, std::numeric_limits<std::int32_t>::max()));
    r.Committed = AsBool(Member(o, "committed"), "committed");
    for (const auto& x : AsArray(Member(o, "refused"), "refused"))
        r.Refused.push_back(FromJson<RefusedRow>(x));
    return r;
}

void Write(JsonWriter& w, const SessionInfo& s) {
    w.BeginObject();
    w.Key("user");
    w.String(std::u16string_view(s.User));
    w.Key("userCode");
    w.String(std::u16string_view(s.UserCode));
    w.Key("userType");
    w.String(std::u16string_view(s.UserType));
    w.Key("companies");
    w.BeginArray();
    for (auto c : s.Companies) w.Int(c);
    w.EndArray();
    w.EndObject();
}

template <> SessionInfo FromJson<SessionInfo>(const json::value& v) {
    const auto& o = AsObject(v, "session");
    SessionInfo s;
    s.User = TextFromJson(Member(o, "user"), "user");
    s.UserCode = TextFromJson(Member(o, "userCode"), "userCode");
    s.UserType = TextFromJson(Member(o, "userType"), "userType");
    // Each code must fit 16 bits. The list keeps the order in which it was sent and is not sorted
    // here.
    for (const auto& c : AsArray(Member(o, "companies"), "companies"))
        s.Companies.push_back(static_cast<std::int16_t>(AsInt(c, "companies", -32768, 32767)));
    return s;
}

// Builds a JSON tree instead of writing text. The class name sits under data.class, where
// ThrowError looks for it; `code` is for other readers, as ThrowError does not use it.
json::object ErrorToJson(int code, const UnicodeString& message, std::string_view errorClass) {
    return json::object{{"code", code},
                        {"message", ustr::ToUtf8(message)},
                        {"data", json::object{{"class", errorClass}}}};
}

// The order of tests is the rule here: dynamic_cast also succeeds for a base class, so a base
// tested early would hide the classes derived from it. A class without a test goes as "Exception",
// which ThrowError raises as EServerError; a new one needs a line in both functions.
std::string ErrorClassName(const Exception& e) {
    // Most derived first.
    if (dynamic_cast<const ELoginRefused*>(&e)) return "ELoginRefused";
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

// Does not return normally: whatever the shape of `error`, it ends in a throw. Parts that are
// missing or of the wrong type leave the defaults in place, so a damaged error object still gives
// an EServerError with a readable message.
void ThrowError(const json::value& error) {
    UnicodeString message = u"El servidor de aplicaciones devolvió un error sin descripción";
    // A view, which may later point into `error`; that is enough, as it is compared before the
    // function leaves. The message is a string of its own, since it goes out with the exception.
    std::string_view cls = "EServerError";
    if (const auto* o = error.if_object()) {
        if (auto* m = o->if_contains("message"); m && m->is_string())
            message = ustr::FromUtf8(m->get_string());
        if (auto* d = o->if_contains("data"); d && d->is_object())
            if (auto* c = d->get_object().if_contains("class"); c && c->is_string())
                cls = c->get_string();
    }
    if (cls == "ELoginRefused") throw ELoginRefused(message);
    if (cls == "EDatabaseError") throw EDatabaseError(message);
    if (cls == "EVariantTypeCastError") throw EVariantTypeCastError(message);
    if (cls == "EVariantBadIndexError") throw EVariantBadIndexError(message);
    if (cls == "EVariantError") throw EVariantError(message);
    if (cls == "EConvertError") throw EConvertError(message);
    if (cls == "EInvalidCast") throw EInvalidCast(message);
    if (cls == "EListError") throw EListError(message);
    // Takes "EServerError" itself and each name not tested above, "Exception" among them.
    throw EServerError(message);
}

} // namespace zrpc
