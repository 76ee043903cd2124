#pragma once
// Fields: the typed view of one column of a dataset's current row.
//
// A field belongs to one dataset, which owns it (see TDataSet::AddField); it holds no value of its
// own but reads and writes the row the dataset shows. Reads never raise for a null value: numbers
// and dates read 0, text reads "" (Value() gives Null). A write goes, in this order, through the
// conversion to the field's type (text cut to Size, ranges checked: EDatabaseError with a Spanish
// message on refusal), OnValidate (inside it the field reads the proposed value; raising abandons
// the write), the store, the row's modified mark, the recomputation of calculated fields while
// editing, OnChange, and every data source's data-change notification with this field.
// Writing a data field outside edit or insert state raises EDatabaseError.
#include "platform/core/component.h"
#include "platform/core/variant.h"
#include "platform/data/packet.h"
#include <cstdint>
#include <functional>

class TDataSet;
class TField;

enum class TFieldKind : std::uint8_t { fkData, fkCalculated };

using TFieldNotifyEvent = std::function<void(TField* Sender)>;

// A component without an owner (its dataset owns it); Name is the component name
// (QryNmGotraACT_USUA), Tag a plain setting.
class TField : public TComponent {
public:
    ~TField() override;

    // Settings. Changing FieldName, FieldKind or Size of a field of an active dataset raises.
    const UnicodeString& FieldName() const { return fieldName_; } // column name in the packet
    void SetFieldName(const UnicodeString& v);
    // The label shown to users and in messages; FieldName when none was set.
    const UnicodeString& DisplayLabel() const;
    void SetDisplayLabel(const UnicodeString& v) { displayLabel_ = v; }
    const UnicodeString& DisplayName() const { return DisplayLabel(); }
    TFieldType DataType() const { return dataType_; }
    TFieldKind FieldKind() const { return kind_; }
    void SetFieldKind(TFieldKind v);
    bool Calculated() const { return kind_ == TFieldKind::fkCalculated; }
    int Size() const { return size_; } // characters for text fields, 0 otherwise
    void SetSize(int v);
    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    // Width in characters a grid gives the column by default.
    int DisplayWidth() const;
    void SetDisplayWidth(int v) { displayWidth_ = v; }
    std::uint8_t ProviderFlags() const { return providerFlags_; } // TProviderFlag bits
    void SetProviderFlags(std::uint8_t v) { providerFlags_ = v; }

    TDataSet* DataSet() const { return dataSet_; }
    // Position in the dataset's field list (0-based), -1 when not in a dataset.
    int Index() const { return index_; }

    // Reading the row the dataset shows. With no row (inactive or empty dataset) the field is null.
    Variant Value() const;
    bool IsNull() const;
    UnicodeString AsString() const;
    // Raise EConvertError when the value (text) does not read as the asked type.
    std::int32_t AsInteger() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    // What an edit control shows and writes.
    virtual UnicodeString Text() const;
    // What a grid or label shows: the value's text form, empty for null.
    virtual UnicodeString DisplayText() const;

    // Writing. Each runs the whole write order of the header note.
    void SetValue(const Variant& v);
    void SetAsString(const UnicodeString& v);
    void SetAsInteger(std::int32_t v);
    void SetAsFloat(double v);
    void SetAsDateTime(TDateTime v);
    // Empty text makes a non-text field null.
    void SetText(const UnicodeString& v);
    void Clear(); // makes the field null

    // True when a write would be accepted by the dataset's state (not by OnValidate).
    bool CanModify() const;

    // The value as read from the server for the current row (Null for an inserted row). Inside
    // OnReconcileError: the refused row's original value.
    Variant OldValue() const;
    // Inside OnReconcileError only: the server's current value of the refused row (Empty when the
    // row no longer exists) and the client's value. SetNewValue sets what raCorrect sends next.
    Variant CurValue() const;
    Variant NewValue() const;
    void SetNewValue(const Variant& v);

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

protected:
    explicit TField(TFieldType type, int size = 0);
    // The proposed value in the field's own variant type (Null kept). Raises EDatabaseError with a
    // Spanish message when the field cannot take it.
    virtual Variant Convert(const Variant& v) const;
    // Text written through AsString/Text to the field's value; empty text is Null except for text
    // fields.
    virtual Variant FromText(const UnicodeString& text) const;
    [[noreturn]] void RefuseText(const UnicodeString& text, const char16_t* what) const;
    void ChangeDataType(TFieldType t) { dataType_ = t; }

private:
    friend class TDataSet;
    void Write(const Variant& converted);

    UnicodeString fieldName_;
    UnicodeString displayLabel_;
    TFieldType dataType_;
    TFieldKind kind_ = TFieldKind::fkData;
    int size_ = 0;
    int displayWidth_ = 0;
    bool required_ = false;
    bool readOnly_ = false;
    bool visible_ = true;
    std::uint8_t providerFlags_ = kDefaultProviderFlags;

    TDataSet* dataSet_ = nullptr;
    int index_ = -1;
    int slot_ = -1;                     // packet column (data) or calculated slot, while bound
    const Variant* proposed_ = nullptr; // the value under validation
};

// Text of at most Size characters; a longer text is cut. Fixed fields keep the text as written.
class TStringField : public TField {
public:
    explicit TStringField(int size = 20);
    bool FixedChar() const { return DataType() == TFieldType::ftFixedChar; }
    void SetFixedChar(bool v);

protected:
    Variant Convert(const Variant& v) const override;
    Variant FromText(const UnicodeString& text) const override;
};

// Whole numbers; the small-integer field takes -32768 to 32767 only.
class TIntegerField : public TField {
public:
    TIntegerField();

protected:
    explicit TIntegerField(TFieldType type);
    Variant Convert(const Variant& v) const override;
    Variant FromText(const UnicodeString& text) const override;
    std::int64_t MinValue() const;
    std::int64_t MaxValue() const;
};

class TSmallintField : public TIntegerField {
public:
    TSmallintField();
};

class TLargeintField : public TIntegerField {
public:
    TLargeintField();
};

class TFloatField : public TField {
public:
    TFloatField();

protected:
    Variant Convert(const Variant& v) const override;
    Variant FromText(const UnicodeString& text) const override;
};

// Date and time of day. Text is read in the process short date format, optionally followed by a
// time; shown with dt::DateTimeToStr.
class TDateTimeField : public TField {
public:
    TDateTimeField();
    UnicodeString Text() const override;
    UnicodeString DisplayText() const override;

protected:
    Variant Convert(const Variant& v) const override;
    Variant FromText(const UnicodeString& text) const override;
};

// Bytes (an image). Shown as "(BLOB)" when it holds data.
class TBlobField : public TField {
public:
    TBlobField();
    UnicodeString DisplayText() const override;
    UnicodeString Text() const override;

protected:
    Variant Convert(const Variant& v) const override;
    Variant FromText(const UnicodeString& text) const override;
};

class TBooleanField : public TField {
public:
    TBooleanField();
    UnicodeString DisplayText() const override;
    UnicodeString Text() const override;

protected:
    Variant Convert(const Variant& v) const override;
    Variant FromText(const UnicodeString& text) const override;
};
