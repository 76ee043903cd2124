#include "wire/jsonwriter.h"
#include "platform/core/ustring.h"
#include <algorithm>
#include <charconv>
#include <cstring>

namespace zrpc {

// Each piece of the text goes out with one append: a busy server writes a few hundred of them per
// answer, and the separate appends of a comma, a quote, a key and a value added up.
namespace {

// Literal parts keep their length known to the compiler.
template <std::size_t N> std::string_view Part(const char (&s)[N]) {
    return {s, N - 1};
}
inline std::string_view Part(std::string_view s) {
    return s;
}

} // namespace

// Every piece straight into the room made for all of them, the comma included.
template <class... T> void JsonWriter::Pieces(bool comma, const T&... parts) {
    const std::size_t n = (comma ? 1 : 0) + (Part(parts).size() + ...);
    char* q = Room(n);
    if (comma)
        *q++ = ',';
    ((std::memcpy(q, Part(parts).data(), Part(parts).size()), q += Part(parts).size()), ...);
}

void JsonWriter::Grow(std::size_t n) {
    out_.resize(std::max(out_.size() * 2, len_ + n + 1024));
}

void JsonWriter::Reserve(std::size_t n) {
    if (out_.size() - len_ < n)
        Grow(n);
}

void JsonWriter::Put(std::string_view raw) {
    std::memcpy(Room(raw.size()), raw.data(), raw.size());
}

void JsonWriter::BeginObject() {
    Pieces(comma_, "{");
    comma_ = false;
}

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

void JsonWriter::Key(std::string_view key) {
    Pieces(comma_, "\"", key, "\":");
    comma_ = false;
}

namespace {

bool NeedsEscape(char32_t c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// Text is encoded through a small buffer of its own and appended in blocks, not byte by byte.
class Utf8Out {
public:
    explicit Utf8Out(JsonWriter& out) : out_(out) {}
    ~Utf8Out() { Flush(); }
    void Put(char c) {
        if (n_ == sizeof buf_)
            Flush();
        buf_[n_++] = c;
    }
    // Room for the longest form of one character (an escape: 6 bytes).
    void Reserve() {
        if (n_ + 6 > sizeof buf_)
            Flush();
    }
    void Escape(char32_t c) {
        static constexpr char hex[] = "0123456789abcdef";
        Reserve();
        buf_[n_++] = '\\';
        switch (c) {
        case '"':
            buf_[n_++] = '"';
            return;
        case '\\':
            buf_[n_++] = '\\';
            return;
        case '\n':
            buf_[n_++] = 'n';
            return;
        case '\r':
            buf_[n_++] = 'r';
            return;
        case '\t':
            buf_[n_++] = 't';
            return;
        default:
            buf_[n_++] = 'u';
            buf_[n_++] = '0';
            buf_[n_++] = '0';
            buf_[n_++] = hex[(c >> 4) & 15];
            buf_[n_++] = hex[c & 15];
        }
    }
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
        o.Put('"');
    }
    comma_ = true;
}

void JsonWriter::Int(std::int64_t v) {
    char buf[24];
    Pieces(comma_, std::string_view(buf, static_cast<std::size_t>(
                                             std::to_chars(buf, buf + sizeof buf, v).ptr - buf)));
    comma_ = true;
}

void JsonWriter::Bool(bool v) {
    Pieces(comma_, v ? "true" : "false");
    comma_ = true;
}

void JsonWriter::Null() {
    Pieces(comma_, "null");
    comma_ = true;
}

void JsonWriter::Tagged(std::string_view key, std::int64_t v) {
    char buf[24];
    const std::string_view number(
        buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
    Pieces(comma_, "{\"", key, "\":", number, "}");
    comma_ = true;
}

} // namespace zrpc
