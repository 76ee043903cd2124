/*
 * Holds typed parameter values and the ordered lists of them that travel as ParamValue. A
 * parameter's data type steers the generic setter: a known type has the value converted to it, an
 * unknown one is taken from the first non-null value. The typed setters overwrite the type
 * instead. A list owns its parameters one by one on the heap, and every lookup hands out a raw
 * pointer into it.
 */
#include "platform/data/params.h"

namespace {

// Not an exact inverse of VarTypeOf: ftFixedChar maps to String, which comes back as ftString.
TFieldType TypeOf(const Variant& v) {
    switch (v.Type()) {
    case VarType::Boolean:
        return TFieldType::ftBoolean;
    case VarType::SmallInt:
        return TFieldType::ftSmallint;
    case VarType::Integer:
        return TFieldType::ftInteger;
    case VarType::Int64:
        return TFieldType::ftLargeint;
    case VarType::Double:
        return TFieldType::ftFloat;
    case VarType::Date:
        return TFieldType::ftDateTime;
    case VarType::String:
        return TFieldType::ftString;
    case VarType::Blob:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftUnknown;
    }
}

// Empty is the answer for a type with no variant counterpart; SetValue reads it as "store
// unconverted".
VarType VarTypeOf(TFieldType t) {
    switch (t) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        return VarType::String;
    case TFieldType::ftSmallint:
        return VarType::SmallInt;
    case TFieldType::ftInteger:
        return VarType::Integer;
    case TFieldType::ftLargeint:
        return VarType::Int64;
    case TFieldType::ftFloat:
        return VarType::Double;
    case TFieldType::ftDateTime:
        return VarType::Date;
    case TFieldType::ftBlob:
        return VarType::Blob;
    case TFieldType::ftBoolean:
        return VarType::Boolean;
    default:
        return VarType::Empty;
    }
}

} // namespace

TParam::TParam(const UnicodeString& name, TFieldType dataType, TParamType paramType)
    : name_(name), dataType_(dataType), paramType_(paramType) {}

void TParam::SetAsSmallInt(std::int16_t v) {
    dataType_ = TFieldType::ftSmallint;
    value_ = Variant(v);
}

void TParam::SetAsDateTime(TDateTime v) {
    dataType_ = TFieldType::ftDateTime;
    value_ = Variant(v);
}

void TParam::SetAsString(const UnicodeString& v) {
    dataType_ = TFieldType::ftString;
    value_ = Variant(v);
}

void TParam::SetValue(const Variant& v) {
    // Null is handled first, so it neither fixes an unknown type nor reaches the conversion.
    if (v.IsNullOrEmpty()) {
        value_ = Variant::Null();
        return;
    }
    // An Integer given to an untyped parameter makes it ftInteger; later values are then converted
    // to Integer.
    if (dataType_ == TFieldType::ftUnknown) {
        dataType_ = TypeOf(v);
        value_ = v;
        return;
    }
    VarType want = VarTypeOf(dataType_);
    // The conversion runs before the assignment, so when it raises the previous value is still
    // there.
    value_ = want == VarType::Empty ? v : v.ConvertTo(want);
}

void TParam::Clear() {
    value_ = Variant::Null();
}

std::int16_t TParam::AsSmallInt() const {
    if (IsNull())
        return 0;
    return value_.ConvertTo(VarType::SmallInt).AsInteger();
}

UnicodeString TParam::AsString() const {
    return value_.AsString();
}

ParamValue TParam::ToValue() const {
    return ParamValue{name_, dataType_, paramType_, value_};
}

TParams::TParams(const TParams& o) {
    *this = o;
}

TParams& TParams::operator=(const TParams& o) {
    // Without this check clear() would destroy the source before it is copied.
    if (this == &o)
        return *this;
    items_.clear();
    // Each parameter is cloned, so the two lists share nothing; pointers taken earlier from this
    // list are dead after clear().
    for (const auto& p : o.items_)
        items_.push_back(std::make_unique<TParam>(*p));
    return *this;
}

TParam* TParams::CreateParam(TFieldType dataType, const UnicodeString& name, TParamType paramType) {
    // When the vector grows it moves only the unique_ptrs, so pointers returned earlier stay
    // valid.
    items_.push_back(std::make_unique<TParam>(name, dataType, paramType));
    return items_.back().get();
}

TParam* TParams::FindParam(const UnicodeString& name) const {
    for (const auto& p : items_)
        if (ustr::SameTextAZ(p->Name(), name))
            return p.get();
    return nullptr;
}

TParam* TParams::ParamByName(const UnicodeString& name) const {
    TParam* p = FindParam(name);
    if (!p)
        throw EDatabaseError(u"Parámetro '" + name + u"' no encontrado.");
    return p;
}

TParam* TParams::Items(int index) const {
    // A negative index must be caught before the cast to size_t, which would make it huge.
    if (index < 0 || index >= Count())
        throw EListError(u"Índice de parámetro fuera de rango (" + ustr::IntToStr(index) + u").");
    return items_[static_cast<std::size_t>(index)].get();
}

std::vector<ParamValue> TParams::ToValues() const {
    std::vector<ParamValue> out;
    out.reserve(items_.size());
    for (const auto& p : items_)
        out.push_back(p->ToValue());
    return out;
}
