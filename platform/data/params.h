#pragma once
// Parameters of a command text. A dataset owns its TParams; TParams owns its TParam objects, whose
// pointers stay valid until the parameter is removed or the list cleared. The provider binds them
// by name, so they travel as ParamValue (see packet.h).
#include "platform/core/variant.h"
#include "platform/data/packet.h"
#include <memory>
#include <vector>

class TParam {
public:
    TParam(const UnicodeString& name, TFieldType dataType = TFieldType::ftUnknown,
           TParamType paramType = TParamType::ptUnknown);

    const UnicodeString& Name() const { return name_; }
    void SetName(const UnicodeString& v) { name_ = v; }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType v) { dataType_ = v; }
    TParamType ParamType() const { return paramType_; }
    void SetParamType(TParamType v) { paramType_ = v; }

    // Typed setters: set the value and the data type together.
    void SetAsSmallInt(std::int16_t v);
    void SetAsDateTime(TDateTime v); // time of day kept
    void SetAsString(const UnicodeString& v);
    // Keeps the data type when one is set (the value is converted to it, raising
    // EVariantTypeCastError when it cannot); otherwise takes it from the value.
    void SetValue(const Variant& v);
    void Clear(); // Null, data type kept

    const Variant& Value() const { return value_; }
    bool IsNull() const { return value_.IsNullOrEmpty(); }
    // Readers as the variant casts; a null reads 0 / "" / day zero.
    std::int16_t AsSmallInt() const;
    UnicodeString AsString() const;

    ParamValue ToValue() const;

private:
    UnicodeString name_;
    TFieldType dataType_;
    TParamType paramType_;
    Variant value_ = Variant::Null();
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams& o);
    TParams& operator=(const TParams& o);

    // Adds a parameter and returns it (owned by the list). A second one with the same name is
    // allowed, as on the platform; lookups find the first.
    TParam* CreateParam(TFieldType dataType, const UnicodeString& name, TParamType paramType);
    // Case-insensitive. ParamByName raises EDatabaseError "Parámetro '<name>' no encontrado.".
    TParam* ParamByName(const UnicodeString& name) const;
    TParam* FindParam(const UnicodeString& name) const;
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EListError outside 0 .. Count()-1.
    TParam* Items(int index) const;
    std::vector<ParamValue> ToValues() const;

private:
    std::vector<std::unique_ptr<TParam>> items_;
};
