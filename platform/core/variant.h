#pragma once
// Variant: the platform's tagged value. Empty (unassigned) and Null are distinct; small integers,
// integers, 64-bit integers, doubles, dates, text, blobs and variant arrays keep their own type,
// so values travel through datasets, packets and the network without changing type.
#include "platform/core/datetime.h"
#include "platform/core/ustring.h"
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

using Blob = std::vector<std::uint8_t>;

enum class VarType : std::uint8_t {
    Empty,
    Null,
    Boolean,
    SmallInt,
    Integer,
    Int64,
    Double,
    Date,
    String,
    Blob,
    Array
};

class Variant;

// A variant array keeps its low bound; elements are indexed low .. low + size - 1.
struct VariantArray {
    int Low = 0;
    std::vector<Variant> Items;
};

class Variant {
public:
    Variant() = default; // Empty
    Variant(bool v) : v_(v) {}
    Variant(std::int16_t v) : v_(v) {}
    Variant(std::int32_t v) : v_(v) {}
    Variant(std::int64_t v) : v_(v) {}
    Variant(double v) : v_(v) {}
    Variant(TDateTime v) : v_(v) {}
    Variant(UnicodeString v) : v_(std::move(v)) {}
    Variant(const char16_t* v) : v_(UnicodeString(v)) {}
    Variant(Blob v) : v_(std::move(v)) {}
    Variant(VariantArray a);
    Variant(const Variant& o);
    Variant(Variant&& o) noexcept = default;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept = default;
    ~Variant() = default;

    static Variant Null();
    // A new array with bounds lo..hi, every element Empty.
    static Variant CreateArray(int lo, int hi);

    VarType Type() const;
    bool IsEmpty() const { return Type() == VarType::Empty; }
    bool IsNull() const { return Type() == VarType::Null; }
    bool IsNullOrEmpty() const { return IsEmpty() || IsNull(); }
    bool IsArray() const { return Type() == VarType::Array; }
    bool IsNumeric() const; // small integer, integer, 64-bit integer or double

    // Conversions as the platform's variant casts: Null and Empty give "" / 0 for text and numbers
    // (AsString) but raise EVariantTypeCastError for AsInteger/AsDouble/AsDateTime on Null; text
    // converts when it reads as the asked type; arrays never convert.
    UnicodeString AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    const Blob& AsBlob() const; // raises EVariantTypeCastError unless a blob
    // The text itself, not a copy; raises EVariantTypeCastError unless text.
    const UnicodeString& StringRef() const;

    // VarAsType: this value as a variant of type t, raising EVariantTypeCastError when it cannot.
    Variant ConvertTo(VarType t) const;

    // Arrays: raise EVariantError when not an array, EVariantBadIndexError out of bounds.
    int LowBound() const;
    int HighBound() const;
    int Count() const;
    Variant& operator[](int index);
    const Variant& operator[](int index) const;
    const VariantArray& Array() const;

    // Same type and same value (arrays element by element). Small integer 5 and integer 5 are
    // equal: numbers compare by value.
    bool operator==(const Variant& o) const;

private:
    struct ArrayBox {
        std::unique_ptr<VariantArray> p;
    };
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    std::variant<std::monostate, NullTag, bool, std::int16_t, std::int32_t, std::int64_t, double,
                 TDateTime, UnicodeString, Blob, ArrayBox>
        v_;
};

UnicodeString VarTypeName(VarType t);
