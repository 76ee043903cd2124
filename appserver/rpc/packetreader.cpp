/*
 * Reads a successful JSON-RPC answer from its text into a DataPacket in one forward pass.
 * ReadPacketAnswer walks the envelope, Packet the field list and the rows, Field and Value the
 * single items, and they pull from one Reader that never steps back. A failure is a plain false
 * handed up through the levels; what was filled by then is of no use. The column types decide how
 * bare values in the rows are read, so the fields must come before the rows. Each thread keeps the
 * last field list it read, for the next packet.
 */
#include "appserver/rpc/packetreader.h"
#include "appserver/rpc/jsoncodec.h"
#include <charconv>
#include <limits>

namespace zrpc {
namespace {

// Reads strict JSON from the front of the text; every step returns false at the first byte it
// does not expect, and the caller gives up.
class Reader {
public:
    // Keeps pointers into the text and copies nothing: the text must outlive the reader and the
    // views it hands out.
    explicit Reader(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

    void Space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // Takes the white space even when the answer is false, so a caller can try several characters
    // in turn at the same value.
    bool At(char c) {
        Space();
        return p_ < end_ && *p_ == c;
    }
    bool Take(char c) {
        if (!At(c)) return false;
        ++p_;
        return true;
    }
    bool Done() {
        Space();
        return p_ == end_;
    }
    // Does not look at what follows the word: for "truex" this succeeds, and the x then fails the
    // next step, which wants a comma or a closing bracket.
    bool Literal(std::string_view word) {
        Space();
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // An object's members, one call of `member(key)` each, the key read as plain ASCII without
    // escapes (every key of ours is).
    template <class F> bool Members(F&& member) {
        // An empty object succeeds without a call. After a comma a key must follow, so a trailing
        // comma fails. Repeated keys are not noticed here; the callback has to refuse them.
        if (!Take('{')) return false;
        if (Take('}')) return true;
        do {
            std::string_view key;
            if (!Key(key) || !Take(':') || !member(key)) return false;
        } while (Take(','));
        return Take('}');
    }
    // One call of item() per element, which must take exactly that element. "[]" succeeds with no
    // call; in "[1,]" the second call meets the bracket and fails.
    template <class F> bool Items(F&& item) {
        if (!Take('[')) return false;
        if (Take(']')) return true;
        do {
            if (!item()) return false;
        } while (Take(','));
        return Take(']');
    }

    bool Integer(std::int64_t& v) {
        Space();
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
        // JSON allows no leading zeros: 0 and -0 pass, 007 and -01 do not.
        if (*p_ == '0' && p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9') return false;
        const char* digits = p_;
        std::uint64_t n = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') n = n * 10 + static_cast<unsigned>(*p_++ - '0');
        // A fraction or an exponent is a double: not taken here.
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        // Eighteen digits reach at most 999999999999999999, below the int64 limit of about
        // 9.22e18. For longer numbers n may have wrapped, so it is dropped and the digits are read
        // again with a range check.
        if (p_ - digits <= 18) { // cannot overflow
            v = *start == '-' ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
            return true;
        }
        // Takes 9223372036854775807 and refuses 9223372036854775808 as out of range.
        auto r = std::from_chars(start, p_, v);
        return r.ec == std::errc() && r.ptr == p_;
    }

    // A string as UTF-8 with its escapes resolved into `utf8`, or straight to UTF-16.
    bool Text(std::string& utf8) {
        // Runs of plain ASCII are appended whole; escapes and non-ASCII characters arrive one code
        // point at a time.
        utf8.clear();
        return String([&](char32_t c) { AppendUtf8(utf8, c); },
                      [&](std::string_view plain) { utf8.append(plain); });
    }
    bool Text(UnicodeString& text) {
        text.clear();
        return String(
            [&](char32_t c) {
                // Above U+FFFF a character needs a surrogate pair. U+1F600 less 0x10000 is 0xF600;
                // its upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
                if (c >= 0x10000) {
                    c -= 0x10000;
                    text += static_cast<char16_t>(0xD800 + (c >> 10));
                    text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                } else {
                    text += static_cast<char16_t>(c);
                }
            },
            [&](std::string_view plain) { text.append(plain.begin(), plain.end()); });
    }

    // The n characters after an opening quote when a closing quote follows them, as they stand,
    // nothing taken yet (Skip takes them once the caller has checked them); false otherwise.
    bool PeekFixed(std::size_t n, std::string_view& out) {
        // n + 2 counts both quotes, which keeps p_[n + 1] inside the text. The characters between
        // are not examined, so a quote or a backslash may be among them.
        if (!At('"') || static_cast<std::size_t>(end_ - p_) < n + 2 || p_[n + 1] != '"')
            return false;
        out = std::string_view(p_ + 1, n);
        return true;
    }
    // Checks no bounds: the caller must already know that n characters are left, as PeekFixed or a
    // comparison with Left shows.
    void Skip(std::size_t n) { p_ += n; }
    // Where the next value begins, and what is left from there.
    const char* Next() {
        // Left and Here skip no white space, so call this first when they are to be measured from
        // the value itself.
        Space();
        return p_;
    }
    std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }
    const char* Here() const { return p_; }

    // A string of plain ASCII without escapes, as it stands in the text; false (nothing taken)
    // for anything else, which Text reads.
    bool PlainString(std::string_view& out) {
        // Scans with q and moves p_ past the string only on success. After a false the opening
        // quote is still next, and Text can read the same string from its start.
        if (!At('"')) return false;
        const char* q = p_ + 1;
        while (q < end_) {
            const unsigned char c = static_cast<unsigned char>(*q);
            if (c == '"') break;
            if (c < 0x20 || c >= 0x80 || c == '\\') return false;
            ++q;
        }
        if (q >= end_) return false;
        out = std::string_view(p_ + 1, static_cast<std::size_t>(q - p_ - 1));
        p_ = q + 1;
        return true;
    }

private:
    // Moves p_ as it scans, unlike PlainString: a bad key ends the whole read, so there is nothing
    // to go back for.
    bool Key(std::string_view& key) {
        if (!Take('"')) return false;
        const char* start = p_;
        while (p_ < end_ && *p_ != '"') {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c < 0x20 || c >= 0x80 || c == '\\') return false;
            ++p_;
        }
        if (p_ >= end_) return false;
        key = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }

    // Expects a code point that is no surrogate, which String sees to before it calls put. U+00F1
    // takes the second branch: 0xC0 | 3 and 0x80 | 0x31 give C3 B1.
    static void AppendUtf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // Each digit shifts the value by four bits, so "00f1" gives 0xF1. Both letter cases are taken,
    // and no white space is skipped.
    bool Hex4(char32_t& v) {
        if (end_ - p_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<char32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // One character of valid UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
    bool Utf8(char32_t& c) {
        const unsigned char b0 = static_cast<unsigned char>(*p_);
        int n = 0;
        char32_t min = 0;
        // The first byte tells how many bytes follow. C0 and C1 could only begin overlong forms,
        // 80 to BF are continuation bytes, and F5 upwards would pass U+10FFFF.
        if (b0 >= 0xC2 && b0 <= 0xDF) { n = 1; c = b0 & 0x1F; min = 0x80; }
        else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 2; c = b0 & 0x0F; min = 0x800; }
        else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 3; c = b0 & 0x07; min = 0x10000; }
        else return false;
        // The character needs n + 1 bytes, the first included; a text cut off inside it fails here
        // before p_[n] is read.
        if (end_ - p_ <= n) return false;
        for (int i = 1; i <= n; ++i) {
            const unsigned char b = static_cast<unsigned char>(p_[i]);
            if ((b & 0xC0) != 0x80) return false;
            // Six bits come from each continuation byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
            c = (c << 6) | (b & 0x3F);
        }
        // Catches what the byte patterns let through: E0 80 80 (overlong), ED A0 80 (the surrogate
        // D800) and F4 90 80 80 (0x110000).
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        p_ += n + 1;
        return true;
    }

    // Both forms of Text come through here. plain gets each stretch of unescaped ASCII at once and
    // put each decoded character, in text order. They are called before the closing quote has been
    // seen, so what they collected counts only when this returns true.
    template <class Char, class Plain> bool String(Char&& put, Plain&& plain) {
        if (!Take('"')) return false;
        for (;;) {
            const char* run = p_;
            while (p_ < end_) {
                const unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            if (p_ > run) plain(std::string_view(run, static_cast<std::size_t>(p_ - run)));
            if (p_ >= end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            // Strict JSON wants control characters escaped: a raw line break or tab inside a
            // string is an error.
            if (c < 0x20) return false;
            char32_t ch = 0;
            if (c >= 0x80) {
                if (!Utf8(ch)) return false;
                put(ch);
                continue;
            }
            ++p_; // the backslash
            if (p_ >= end_) return false;
            switch (*p_++) {
            case '"': ch = '"'; break;
            case '\\': ch = '\\'; break;
            case '/': ch = '/'; break;
            case 'b': ch = '\b'; break;
            case 'f': ch = '\f'; break;
            case 'n': ch = '\n'; break;
            case 'r': ch = '\r'; break;
            case 't': ch = '\t'; break;
            case 'u': {
                if (!Hex4(ch)) return false;
                // A low surrogate may only follow a high one, and that case is taken whole just
                // below; met here it stands alone and is refused.
                if (ch >= 0xDC00 && ch <= 0xDFFF) return false;
                if (ch >= 0xD800 && ch <= 0xDBFF) {
                    char32_t low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
                }
                break;
            }
            default: return false;
            }
            put(ch);
        }
    }

    const char* p_;
    const char* end_;
};

bool InRange(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// A string's UTF-8: as it stands in the text when plain, else with its escapes resolved into
// `scratch`.
bool Utf8String(Reader& r, std::string& scratch, std::string_view& out) {
    // The view points into the answer's text or into scratch, so it must be used before scratch is
    // filled again.
    if (r.PlainString(out)) return true;
    if (!r.Text(scratch)) return false;
    out = scratch;
    return true;
}

// Reads a double sent as a JSON string. The whole string has to be the number: an empty one or
// "2.5x" fails.
bool DoubleText(Reader& r, std::string& scratch, double& d) {
    std::string_view s;
    if (!Utf8String(r, scratch, s) || s.empty()) return false;
    // Up to 15 digits are a whole number that a double holds exactly: read as an integer, the
    // same value, and much quicker (a date without time is one).
    if (s.size() <= 15 && (s[0] != '0' || s.size() == 1)) {
        std::int64_t n = 0;
        bool digits = true;
        for (char c : s) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            n = n * 10 + (c - '0');
        }
        if (digits) {
            d = static_cast<double>(n);
            return true;
        }
    }
    auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// Plain ASCII as UTF-16, made at once (short texts through the stack).
UnicodeString Widen(std::string_view ascii) {
    // Building the text in one step avoids growing it character by character; beyond 64 characters
    // the iterator constructor does the work.
    char16_t buf[64];
    if (ascii.size() > sizeof buf / sizeof buf[0]) return UnicodeString(ascii.begin(), ascii.end());
    for (std::size_t i = 0; i < ascii.size(); ++i) buf[i] = static_cast<unsigned char>(ascii[i]);
    return UnicodeString(buf, ascii.size());
}

bool IsoText(Reader& r, std::string& scratch, TDateTime& t) {
    std::string_view text;
    // The writer's form, whose every character the date's reader checks (none is a quote or a
    // backslash), needs no scan for its end.
    if (r.PeekFixed(dt::kIsoLength, text) && dt::TryParseIso(text, t)) {
        // The two extra characters are the quotes around the date.
        r.Skip(dt::kIsoLength + 2);
        return true;
    }
    // Other lengths, escaped texts and dates refused above come here. PeekFixed took nothing, so
    // the string is read from its opening quote.
    return Utf8String(r, scratch, text) && dt::TryParseIso(text, t);
}

// One value as jsoncodec.h writes it in a column of the given kind, added to the row; arrays and
// bare doubles are left to the general reader.
bool Value(Reader& r, std::string& scratch, PacketRow& row, PlainKind kind) {
    // A bare string means a date in a date column and text in the others. Each successful call
    // adds exactly one value to the row; Packet counts on that to know the column.
    if (r.At('"')) {
        if (kind == PlainKind::Date) {
            TDateTime t;
            if (!IsoText(r, scratch, t)) return false;
            row.emplace_back(t);
            return true;
        }
        std::string_view plain;
        if (r.PlainString(plain)) {
            row.push_back(Variant(Widen(plain)));
            return true;
        }
        UnicodeString s;
        if (!r.Text(s)) return false;
        row.push_back(Variant(std::move(s)));
        return true;
    }
    if (r.At('{')) {
        int seen = 0;
        bool ok = r.Members([&](std::string_view key) {
            if (seen++) return false; // one key, naming the type
            std::int64_t n = 0;
            double d = 0;
            if (key == "smallint") {
                // Checked before the cast, which would otherwise turn 40000 into -25536.
                if (!r.Integer(n) || !InRange(n, -32768, 32767)) return false;
                row.emplace_back(static_cast<std::int16_t>(n));
            } else if (key == "int64") {
                if (!r.Integer(n)) return false;
                row.emplace_back(n);
            } else if (key == "date") {
                if (!DoubleText(r, scratch, d)) return false;
                row.emplace_back(TDateTime(d));
            } else if (key == "datetime") {
                TDateTime t;
                if (!IsoText(r, scratch, t)) return false;
                row.emplace_back(t);
            } else if (key == "integer") {
                if (!r.Integer(n) || !InRange(n, std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max()))
                    return false;
                row.emplace_back(static_cast<std::int32_t>(n));
            } else if (key == "string") {
                UnicodeString s;
                if (!r.Text(s)) return false;
                row.push_back(Variant(std::move(s)));
            } else if (key == "double") {
                if (!DoubleText(r, scratch, d)) return false;
                row.emplace_back(d);
            } else if (key == "empty") {
                // An empty variant is a value of its own, apart from the bare null further down,
                // which becomes Variant::Null().
                if (!r.Literal("null")) return false;
                row.emplace_back();
            } else if (key == "blob") {
                if (!r.Text(scratch)) return false;
                // Bad base64 must come out as false like other unreadable input, not as an
                // exception, so that the general reader gets its turn.
                try {
                    row.emplace_back(Base64Decode(scratch));
                } catch (const CodecError&) {
                    return false;
                }
            } else {
                return false;
            }
            return true;
        });
        // An empty object also ends with ok true, so the count has to be checked: it names no
        // type.
        return ok && seen == 1;
    }
    if (r.Literal("null")) {
        row.push_back(Variant::Null());
        return true;
    }
    if (r.Literal("true")) {
        row.emplace_back(true);
        return true;
    }
    if (r.Literal("false")) {
        row.emplace_back(false);
        return true;
    }
    std::int64_t n = 0;
    // A bare number with a fraction or an exponent fails here and with it the whole read.
    if (!r.Integer(n)) return false;
    // The column's kind decides the type. In other columns the size does: 7 becomes an int32 and
    // 3000000000 an int64.
    if (kind == PlainKind::SmallInt) {
        if (!InRange(n, -32768, 32767)) return false;
        row.emplace_back(static_cast<std::int16_t>(n));
    } else if (kind == PlainKind::Date) {
        row.emplace_back(TDateTime(static_cast<double>(n)));
    } else if (InRange(n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))
        row.emplace_back(static_cast<std::int32_t>(n));
    else
        row.emplace_back(n);
    return true;
}

bool Field(Reader& r, std::string& scratch, PacketField& f) {
    // One bit per member: 1 + 2 + 4 + 8 + 16 = 31 means that the five were there, in whatever
    // order. A second "size" finds bit 4 already set and fails.
    unsigned seen = 0;
    bool ok = r.Members([&](std::string_view key) {
        std::int64_t n = 0;
        unsigned bit = 0;
        if (key == "name") {
            bit = 1;
            if (!r.Text(f.Name)) return false;
        } else if (key == "type") {
            bit = 2;
            if (!r.Text(scratch) || !FieldTypeByName(scratch, f.DataType)) return false;
        } else if (key == "size") {
            bit = 4;
            if (!r.Integer(n) || !InRange(n, 0, std::numeric_limits<int>::max())) return false;
            f.Size = static_cast<int>(n);
        } else if (key == "required") {
            bit = 8;
            if (r.Literal("true")) f.Required = true;
            else if (r.Literal("false")) f.Required = false;
            else return false;
        } else if (key == "flags") {
            bit = 16;
            // The range is what the uint8 below can hold.
            if (!r.Integer(n) || !InRange(n, 0, 255)) return false;
            f.ProviderFlags = static_cast<std::uint8_t>(n);
        } else {
            return false;
        }
        if (seen & bit) return false;
        seen |= bit;
        return true;
    });
    return ok && seen == 31;
}

bool Packet(Reader& r, DataPacket& p) {
    // A provider sends the same field list call after call: the last one read here is kept (per
    // thread) with its text, and a list of the very same text is taken from it unread.
    thread_local std::string lastText;
    thread_local std::vector<PacketField> lastFields;
    std::string scratch;
    bool fields = false, rows = false;
    bool ok = r.Members([&](std::string_view key) {
        if (key == "fields" && !fields) {
            fields = true;
            const char* start = r.Next();
            // The kept text runs from the opening to the closing bracket, so equal bytes are a
            // complete list and not just the start of a longer one.
            if (!lastText.empty() && r.Left() >= lastText.size() &&
                std::memcmp(start, lastText.data(), lastText.size()) == 0) {
                r.Skip(lastText.size());
                p.Fields = lastFields;
                return true;
            }
            p.Fields.reserve(16);
            const bool read = r.Items([&] {
                p.Fields.emplace_back();
                return Field(r, scratch, p.Fields.back());
            });
            if (read) {
                // Stored only after a good read, text and fields together, since a later match
                // copies the fields without looking at them.
                lastText.assign(start, r.Here());
                lastFields = p.Fields;
            }
            return read;
        }
        // Rows are read as their columns say: the field list must come first (ours always does).
        if (key == "rows" && !rows && fields) {
            rows = true;
            // One kind per column, worked out once per packet instead of once per value.
            std::string kinds;
            for (const auto& f : p.Fields) kinds += static_cast<char>(PlainKindOf(f.DataType));
            p.Rows.reserve(32);
            return r.Items([&] {
                PacketRow& row = p.Rows.emplace_back();
                if (!p.Fields.empty()) row.reserve(p.Fields.size());
                return r.Items([&] {
                    // The number of values already in the row is the column of the next one. A
                    // value beyond the last column is read as kind Any, and the length check at
                    // the end refuses its row.
                    const std::size_t c = row.size();
                    return Value(r, scratch, row,
                                 c < kinds.size() ? static_cast<PlainKind>(kinds[c]) : PlainKind::Any);
                });
            });
        }
        return false;
    });
    // An empty object passes Members, so both parts must have been seen.
    if (!ok || !fields || !rows) return false;
    for (const auto& row : p.Rows)
        if (row.size() != p.Fields.size()) return false;
    return true;
}

} // namespace

bool ReadPacketAnswer(std::string_view body, std::int64_t id, DataPacket& out) {
    Reader r(body);
    // Starts from an empty packet, so a reused one carries no fields or rows over.
    out = DataPacket{};
    bool version = false, hasId = false, result = false;
    std::string scratch;
    // Each of the three members is taken once, in any order. A repeated one, an "error" or any
    // other key falls to the last return and ends the read.
    bool ok = r.Members([&](std::string_view key) {
        if (key == "jsonrpc" && !version) {
            version = true;
            return r.Text(scratch) && scratch == "2.0";
        }
        if (key == "id" && !hasId) {
            hasId = true;
            std::int64_t n = 0;
            // An answer to another call is refused here, so its packet is not taken for this
            // one's.
            return r.Integer(n) && n == id;
        }
        if (key == "result" && !result) {
            result = true;
            return Packet(r, out);
        }
        return false;
    });
    // Done refuses text after the closing brace; only white space may follow.
    return ok && version && hasId && result && r.Done();
}

} // namespace zrpc
