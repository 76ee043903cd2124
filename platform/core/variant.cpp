/*
 * Implements Variant, which keeps its value in the std::variant v_ and derives its type from the
 * index of the active alternative. The As methods switch on that type; ConvertTo and equality are
 * built on them, and conversions that cannot be done end in CastError. An array sits behind a
 * pointer in an ArrayBox, so copying clones it and moving can leave a null pointer, which the copy
 * constructor and Array() both treat as an empty array.
 */
#include "platform/core/variant.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Marked as not returning, so the functions that end in this call need no return value after it.
[[noreturn]] void CastError(VarType from, VarType to) {
    throw EVariantTypeCastError(u"No se puede convertir un valor de tipo (" + VarTypeName(from) +
                                u") al tipo (" + VarTypeName(to) + u")");
}

// Number text never follows the process locale: a user interface may have set one whose decimal
// separator is a comma, and values must read and write the same everywhere.
UnicodeString DoubleToText(double v) {
    // Whole numbers are written without a point or exponent, so 2.0 gives "2". The limit keeps the
    // cast in range; from 1e15 up the general format takes over and gives "1e+15".
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return ustr::IntToStr(static_cast<int64_t>(v));
    char buf[64];
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 is written as 0.3. Sign,
    // digits, point and exponent fit easily in the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return ustr::FromUtf8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Accepts a point or a comma as the decimal mark by turning commas into points. There are no
// thousands separators: "1,234" reads as 1.234, and "1,234.5" fails at its second point.
bool TextToDouble(const UnicodeString& text, double& out) {
    std::string s = ustr::ToUtf8(ustr::Trim(text));
    for (auto& c : s)
        if (c == ',')
            c = '.';
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars takes a leading minus but not a plus.
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    auto r = std::from_chars(first, last, out);
    // Requires the number to reach the end of the text, so "1.5x" fails although 1.5 was read.
    return r.ec == std::errc() && r.ptr == last;
}

} // namespace

UnicodeString VarTypeName(VarType t) {
    switch (t) {
    case VarType::Empty:
        return u"Empty";
    case VarType::Null:
        return u"Null";
    case VarType::Boolean:
        return u"Boolean";
    case VarType::SmallInt:
        return u"SmallInt";
    case VarType::Integer:
        return u"Integer";
    case VarType::Int64:
        return u"Int64";
    case VarType::Double:
        return u"Double";
    case VarType::Date:
        return u"Date";
    case VarType::String:
        return u"String";
    case VarType::Blob:
        return u"Blob";
    case VarType::Array:
        return u"Array";
    }
    // Reached only by a value that is not one of the enumerators.
    return u"?";
}

Variant::Variant(VariantArray a) : v_(ArrayBox{std::make_unique<VariantArray>(std::move(a))}) {}

// The box holds a unique_ptr and cannot be copied by assignment, so its array is cloned. Cloning
// the items runs this constructor for each of them, which makes nested arrays deep copies too.
Variant::Variant(const Variant& o) {
    if (auto* box = std::get_if<ArrayBox>(&o.v_))
        // a moved-from array has no box content left: it copies as an empty array
        v_ = ArrayBox{box->p ? std::make_unique<VariantArray>(*box->p)
                             : std::make_unique<VariantArray>()};
    else
        std::visit(
            [this](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // The visitor is compiled for each alternative, ArrayBox included, and the
                // assignment would not compile for that one.
                if constexpr (!std::is_same_v<T, ArrayBox>)
                    v_ = x;
            },
            o.v_);
}

Variant& Variant::operator=(const Variant& o) {
    if (this != &o) {
        // Copies before touching the old value: a failed copy leaves this object unchanged, and
        // assigning an array's own element to it works, since the element is copied before the
        // array is destroyed.
        Variant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Variant Variant::Null() {
    Variant v;
    v.v_ = NullTag{};
    return v;
}

// Both bounds are inclusive, so 1 to 3 gives three Empty elements. A high bound below the low one
// gives no elements but keeps the low bound.
Variant Variant::CreateArray(int lo, int hi) {
    VariantArray a;
    a.Low = lo;
    if (hi >= lo)
        a.Items.resize(static_cast<std::size_t>(hi - lo + 1));
    return Variant(std::move(a));
}

// The alternatives of v_ and the enumerators of VarType must stay in the same order, or each type
// check here goes wrong.
VarType Variant::Type() const {
    return static_cast<VarType>(v_.index());
}

// Boolean and Date are left out although they convert to numbers; equality relies on this to keep
// true apart from 1.
bool Variant::IsNumeric() const {
    VarType t = Type();
    return t == VarType::SmallInt || t == VarType::Integer || t == VarType::Int64 ||
           t == VarType::Double;
}

// Null gives empty text here and is refused in ConvertTo. Blob bytes are read as UTF-8, so invalid
// ones turn into U+FFFD and the bytes cannot be recovered from the text.
UnicodeString Variant::AsString() const {
    switch (Type()) {
    case VarType::Empty:
    case VarType::Null:
        return UnicodeString();
    case VarType::Boolean:
        return std::get<bool>(v_) ? u"True" : u"False";
    case VarType::SmallInt:
        return ustr::IntToStr(std::get<std::int16_t>(v_));
    case VarType::Integer:
        return ustr::IntToStr(std::get<std::int32_t>(v_));
    case VarType::Int64:
        return ustr::IntToStr(std::get<std::int64_t>(v_));
    case VarType::Double:
        return DoubleToText(std::get<double>(v_));
    case VarType::Date:
        return dt::DateTimeToStr(std::get<TDateTime>(v_));
    case VarType::String:
        return std::get<UnicodeString>(v_);
    case VarType::Blob: {
        const Blob& b = std::get<Blob>(v_);
        return ustr::FromUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    case VarType::Array:
        CastError(VarType::Array, VarType::String);
    }
    return UnicodeString();
}

std::int64_t Variant::AsInt64() const {
    switch (Type()) {
    case VarType::Empty:
        return 0;
    case VarType::Boolean:
        // True is -1 as a number, here and in AsDouble.
        return std::get<bool>(v_) ? -1 : 0;
    case VarType::SmallInt:
        return std::get<std::int16_t>(v_);
    case VarType::Integer:
        return std::get<std::int32_t>(v_);
    case VarType::Int64:
        return std::get<std::int64_t>(v_);
    case VarType::Double: {
        double d = std::get<double>(v_);
        // NaN, infinities and values close to or past the 64-bit limit must stop here, because
        // llround gives no defined result for them.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            CastError(Type(), VarType::Int64);
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<std::int64_t>(std::llround(d));
    }
    case VarType::Date:
        // Unlike a Double, a date is cut and not rounded, so a value of 1.75 gives 1.
        return static_cast<std::int64_t>(std::get<TDateTime>(v_).Val);
    case VarType::String: {
        int32_t v;
        // Tried first because it also reads hexadecimal: "$1F" gives 31. Text it refuses, such as
        // "12.0" or "3000000000", gets a second chance as a double.
        if (ustr::TryStrToInt(std::get<UnicodeString>(v_), v))
            return v;
        double d;
        // The value must be whole; "1.5" raises an error, whereas the Double 1.5 would be rounded.
        if (TextToDouble(std::get<UnicodeString>(v_), d) && d == std::trunc(d) &&
            std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
        CastError(VarType::String, VarType::Int64);
    }
    default:
        CastError(Type(), VarType::Int64);
    }
}

// Narrows the 64-bit result and names the value's own type in the error. The text "3000000000"
// passes AsInt64 and is refused here.
std::int32_t Variant::AsInteger() const {
    std::int64_t v = AsInt64();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        CastError(Type(), VarType::Integer);
    return static_cast<std::int32_t>(v);
}

// Int64 values beyond 2 to the 53rd can lose their last digits here. Null, Blob and Array fall to
// the default and raise.
double Variant::AsDouble() const {
    switch (Type()) {
    case VarType::Empty:
        return 0;
    case VarType::Boolean:
        return std::get<bool>(v_) ? -1 : 0;
    case VarType::SmallInt:
        return std::get<std::int16_t>(v_);
    case VarType::Integer:
        return std::get<std::int32_t>(v_);
    case VarType::Int64:
        return static_cast<double>(std::get<std::int64_t>(v_));
    case VarType::Double:
        return std::get<double>(v_);
    case VarType::Date:
        return std::get<TDateTime>(v_).Val;
    case VarType::String: {
        double d;
        if (TextToDouble(std::get<UnicodeString>(v_), d))
            return d;
        CastError(VarType::String, VarType::Double);
    }
    default:
        CastError(Type(), VarType::Double);
    }
}

// Numbers are taken directly as the date's inner value, and Empty as zero. Boolean is not
// accepted, although AsDouble would convert it.
TDateTime Variant::AsDateTime() const {
    switch (Type()) {
    case VarType::Empty:
        return TDateTime(0);
    case VarType::Date:
        return std::get<TDateTime>(v_);
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
        return TDateTime(AsDouble());
    case VarType::String: {
        TDateTime t;
        if (dt::TryStrToDateTime(std::get<UnicodeString>(v_), t))
            return t;
        // Tried after the short date format has failed. Only EConvertError becomes a cast error;
        // other exceptions pass through.
        try {
            return dt::ParseIso(ustr::ToUtf8(std::get<UnicodeString>(v_)));
        } catch (const EConvertError&) {
            CastError(VarType::String, VarType::Date);
        }
    }
    default:
        CastError(Type(), VarType::Date);
    }
}

// Text may be True or False in either case, or a number, where zero is false: "0" gives false and
// "-1" gives true. The two words must match without blanks around them, while number text is
// trimmed. Null and Date raise an error.
bool Variant::AsBoolean() const {
    switch (Type()) {
    case VarType::Empty:
        return false;
    case VarType::Boolean:
        return std::get<bool>(v_);
    case VarType::String: {
        const auto& s = std::get<UnicodeString>(v_);
        if (ustr::SameTextAZ(s, u"True"))
            return true;
        if (ustr::SameTextAZ(s, u"False"))
            return false;
        double d;
        if (TextToDouble(s, d))
            return d != 0;
        CastError(VarType::String, VarType::Boolean);
    }
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
        return AsDouble() != 0;
    default:
        CastError(Type(), VarType::Boolean);
    }
}

// The reference points into this object, so it ends when the value is replaced or destroyed.
const Blob& Variant::AsBlob() const {
    if (auto* b = std::get_if<Blob>(&v_))
        return *b;
    CastError(Type(), VarType::Blob);
}

// No conversion takes place, unlike AsString, which returns a copy. The reference is valid only
// while this object keeps the same text.
const UnicodeString& Variant::StringRef() const {
    if (auto* s = std::get_if<UnicodeString>(&v_))
        return *s;
    CastError(Type(), VarType::String);
}

// The same type gives a plain copy, which is also how Null converts to Null. Empty and Null as
// targets accept a value of any type and drop it.
Variant Variant::ConvertTo(VarType t) const {
    if (t == Type())
        return *this;
    switch (t) {
    case VarType::Empty:
        return Variant();
    case VarType::Null:
        return Variant::Null();
    case VarType::Boolean:
        return Variant(AsBoolean());
    case VarType::SmallInt: {
        // AsInt64 would refuse Null as well, but its message would name Int64 instead of the type
        // asked for.
        if (IsNull())
            CastError(Type(), t);
        std::int64_t v = AsInt64();
        // Checked before the cast, which would otherwise wrap: 70000 would become 4464.
        if (v < -32768 || v > 32767)
            CastError(Type(), t);
        return Variant(static_cast<std::int16_t>(v));
    }
    case VarType::Integer:
        if (IsNull())
            CastError(Type(), t);
        return Variant(AsInteger());
    case VarType::Int64:
        if (IsNull())
            CastError(Type(), t);
        return Variant(AsInt64());
    case VarType::Double:
        if (IsNull())
            CastError(Type(), t);
        return Variant(AsDouble());
    case VarType::Date:
        if (IsNull())
            CastError(Type(), t);
        return Variant(AsDateTime());
    case VarType::String:
        // Needed because AsString turns Null into empty text without an error.
        if (IsNull())
            CastError(Type(), t);
        return Variant(AsString());
    case VarType::Blob: {
        // Text becomes its UTF-8 bytes, the reverse of AsString on a Blob. Other types have no
        // byte form here.
        if (Type() == VarType::String) {
            std::string u = ustr::ToUtf8(std::get<UnicodeString>(v_));
            return Variant(Blob(u.begin(), u.end()));
        }
        CastError(Type(), t);
    }
    case VarType::Array:
        CastError(Type(), t);
    }
    CastError(Type(), t);
}

// Single entry point for the array methods: it raises for other types and stands in an empty array
// when the box has been moved from. That array is static so the returned reference stays valid.
const VariantArray& Variant::Array() const {
    if (auto* box = std::get_if<ArrayBox>(&v_)) {
        static const VariantArray kEmpty;
        return box->p ? *box->p : kEmpty;
    }
    throw EVariantError(u"El valor no es un arreglo");
}

int Variant::LowBound() const {
    return Array().Low;
}
// For an array without elements this is one below the low bound, so a loop from LowBound to
// HighBound does not run.
int Variant::HighBound() const {
    return Array().Low + static_cast<int>(Array().Items.size()) - 1;
}
int Variant::Count() const {
    return static_cast<int>(Array().Items.size());
}

const Variant& Variant::operator[](int index) const {
    const VariantArray& a = Array();
    // Indexes count from the low bound: in an array from 1 to 3, index 3 is item 2. An empty array
    // refuses each index.
    if (index < a.Low || index - a.Low >= static_cast<int>(a.Items.size()))
        throw EVariantBadIndexError(u"Índice de arreglo fuera de límites");
    return a.Items[static_cast<std::size_t>(index - a.Low)];
}

// Reuses the checked lookup above. Dropping const is allowed because this object is not const, and
// the shared empty array is never handed out for writing, as it has no element to return.
Variant& Variant::operator[](int index) {
    return const_cast<Variant&>(static_cast<const Variant&>(*this)[index]);
}

bool Variant::operator==(const Variant& o) const {
    if (IsNumeric() && o.IsNumeric()) {
        // One Double makes the comparison a floating-point one; two integers are compared as
        // 64-bit values, which stays exact.
        if (Type() == VarType::Double || o.Type() == VarType::Double)
            return AsDouble() == o.AsDouble();
        return AsInt64() == o.AsInt64();
    }
    if (Type() != o.Type())
        return false;
    switch (Type()) {
    case VarType::Empty:
    case VarType::Null:
        return true;
    case VarType::Boolean:
        return std::get<bool>(v_) == std::get<bool>(o.v_);
    case VarType::Date:
        return std::get<TDateTime>(v_) == std::get<TDateTime>(o.v_);
    case VarType::String:
        return std::get<UnicodeString>(v_) == std::get<UnicodeString>(o.v_);
    case VarType::Blob:
        return std::get<Blob>(v_) == std::get<Blob>(o.v_);
    case VarType::Array: {
        const auto& a = Array();
        const auto& b = o.Array();
        // Bounds count too: the same items under 0 to 1 and 1 to 2 are different arrays. Items are
        // compared with this same operator, so nested arrays are followed down and 5 equals 5.0
        // inside them.
        return a.Low == b.Low && a.Items == b.Items;
    }
    default:
        return false;
    }
}
