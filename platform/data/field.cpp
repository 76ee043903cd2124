/*
 * Gives a dataset's columns typed reading, writing and conversion. A read takes the proposed value
 * while one is set, and otherwise asks the dataset's implementation object for the row's value. A
 * write enters through SetValue, which checks that the dataset accepts it, runs the field type's
 * Convert and hands the result to the dataset's WriteField; Convert sends text on to FromText, so
 * typed text and program values meet the same rules. Reads that cannot be converted raise
 * EConvertError, while refused writes raise EDatabaseError. While the dataset has a reconciliation
 * in progress, the old, current and new values come from the refused row instead of the row shown.
 */
#include "platform/data/field.h"
#include "platform/data/dataset.h"
#include "platform/data/dataset_p.h"
#include <cmath>
#include <limits>

namespace {

// At most `size` characters (code points) of s.
UnicodeString Cut(const UnicodeString& s, int size) {
    // A size of zero or less means no limit. The second test is a shortcut: a string never has
    // more characters than UTF-16 units, so one with at most `size` units cannot need cutting.
    if (size <= 0 || s.size() <= static_cast<std::size_t>(size))
        return s;
    std::size_t i = 0;
    int chars = 0;
    while (i < s.size() && chars < size) {
        // A surrogate pair counts as one character and is never split. With size 2 and the text
        // "a", a pair, "b" (4 units), i goes 0, 1, 3 and the result is the first 3 units. A lone
        // surrogate counts as one character.
        bool pair = s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
                    s[i + 1] <= 0xDFFF;
        i += pair ? 2 : 1;
        ++chars;
    }
    return s.substr(0, i);
}

// Marked noreturn so that the typed readers below can end in a catch block without returning a
// value.
[[noreturn]] void ReadError(const UnicodeString& text, const char16_t* what) {
    throw EConvertError(u"'" + text + u"' no es " + what + u".");
}

} // namespace

// ---------------------------------------------------------------- TField

TField::TField(TFieldType type, int size) : dataType_(type), size_(size) {}
TField::~TField() = default;

void TField::SetFieldName(const UnicodeString& v) {
    // An open dataset refuses the call even when the name is unchanged, unlike SetFieldKind, which
    // returns early when nothing would change.
    if (dataSet_ && dataSet_->Active())
        throw EDatabaseError(u"No se puede cambiar el nombre del campo '" + fieldName_ +
                             u"' con el conjunto de datos abierto.");
    fieldName_ = v;
}

void TField::SetFieldKind(TFieldKind v) {
    if (v == kind_)
        return;
    if (dataSet_ && dataSet_->Active())
        throw EDatabaseError(u"No se puede cambiar la clase del campo '" + fieldName_ +
                             u"' con el conjunto de datos abierto.");
    kind_ = v;
}

void TField::SetSize(int v) {
    if (dataSet_ && dataSet_->Active())
        throw EDatabaseError(u"No se puede cambiar el tamaño del campo '" + fieldName_ +
                             u"' con el conjunto de datos abierto.");
    // A negative size is stored as 0, which means unlimited: Cut then keeps the whole text and
    // DisplayWidth falls back to 20 for text fields.
    size_ = v < 0 ? 0 : v;
}

const UnicodeString& TField::DisplayLabel() const {
    return displayLabel_.empty() ? fieldName_ : displayLabel_;
}

int TField::DisplayWidth() const {
    // Only a positive width counts as set; 0 or a negative number brings back the default for the
    // data type.
    if (displayWidth_ > 0)
        return displayWidth_;
    switch (dataType_) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        return size_ > 0 ? size_ : 20;
    case TFieldType::ftSmallint:
        return 6;
    case TFieldType::ftInteger:
        return 11;
    case TFieldType::ftLargeint:
        return 15;
    case TFieldType::ftFloat:
        return 10;
    case TFieldType::ftDateTime:
        return 18;
    case TFieldType::ftBoolean:
        return 5;
    default:
        return 10;
    }
}

Variant TField::Value() const {
    // The proposed value comes before the dataset check and the stored row, so the typed readers,
    // which all start from Value(), see what is being validated and not what the row still holds.
    if (proposed_)
        return *proposed_;
    if (!dataSet_)
        return Variant::Null();
    const Variant& v = dataSet_->d_->ValueOf(*this);
    // Empty is turned into Null here, so callers need to test only IsNull().
    return v.IsEmpty() ? Variant::Null() : v;
}

bool TField::IsNull() const {
    // Null and Empty both count as null, in agreement with Value(), but without copying the
    // variant, which matters for large contents such as blobs.
    if (proposed_)
        return proposed_->IsNullOrEmpty();
    return !dataSet_ || dataSet_->d_->ValueOf(*this).IsNullOrEmpty();
}

UnicodeString TField::AsString() const {
    if (proposed_)
        return proposed_->AsString();
    if (!dataSet_)
        return UnicodeString();
    return dataSet_->d_->ValueOf(*this).AsString();
}

std::int32_t TField::AsInteger() const {
    Variant v = Value();
    // Null has to be caught before the conversion to give 0; the catch below is for values that
    // are present but do not read as an integer.
    if (v.IsNull())
        return 0;
    try {
        return v.AsInteger();
    } catch (const EVariantError&) {
        ReadError(v.AsString(), u"un valor entero válido");
    }
}

double TField::AsFloat() const {
    Variant v = Value();
    if (v.IsNull())
        return 0;
    try {
        return v.AsDouble();
    } catch (const EVariantError&) {
        ReadError(v.AsString(), u"un número válido");
    }
}

TDateTime TField::AsDateTime() const {
    Variant v = Value();
    if (v.IsNull())
        return TDateTime();
    // Text goes through the date parser rather than the variant's own conversion, so a string
    // value is read by the same function that TDateTimeField uses for typed text.
    if (v.Type() == VarType::String) {
        TDateTime t;
        if (dt::TryStrToDateTime(v.AsString(), t))
            return t;
        ReadError(v.AsString(), u"una fecha válida");
    }
    try {
        return v.AsDateTime();
    } catch (const EVariantError&) {
        ReadError(v.AsString(), u"una fecha válida");
    }
}

bool TField::AsBoolean() const {
    Variant v = Value();
    if (v.IsNull())
        return false;
    try {
        return v.AsBoolean();
    } catch (const EVariantError&) {
        ReadError(v.AsString(), u"un valor lógico válido");
    }
}

UnicodeString TField::Text() const {
    return AsString();
}
UnicodeString TField::DisplayText() const {
    return AsString();
}

void TField::SetValue(const Variant& v) {
    if (!dataSet_)
        throw EDatabaseError(u"El campo '" + DisplayLabel() +
                             u"' no pertenece a ningún conjunto de datos.");
    // Writability is checked before conversion, so a field that cannot be written now reports
    // that, even if the value is also bad. Both steps can raise, and both come before Write, so a
    // refusal at either leaves the row untouched.
    dataSet_->d_->CheckWritable(*dataSet_, *this);
    Write(Convert(v));
}

// Needs a bound field and a value already passed through Convert; it tests neither, since SetValue
// has done both by then.
void TField::Write(const Variant& converted) {
    dataSet_->d_->WriteField(*dataSet_, *this, converted);
}

void TField::SetAsString(const UnicodeString& v) {
    SetValue(Variant(v));
}
void TField::SetAsInteger(std::int32_t v) {
    SetValue(Variant(v));
}
void TField::SetAsFloat(double v) {
    SetValue(Variant(v));
}
void TField::SetAsDateTime(TDateTime v) {
    SetValue(Variant(v));
}
void TField::SetText(const UnicodeString& v) {
    SetValue(Variant(v));
}
void TField::Clear() {
    SetValue(Variant::Null());
}

bool TField::CanModify() const {
    // The field's own read-only setting is tested first; the dataset's rules are then probed with
    // the same check SetValue uses, its exception being turned into false. This keeps the answer
    // in step with what a write would meet.
    if (!dataSet_ || readOnly_)
        return false;
    try {
        dataSet_->d_->CheckWritable(*dataSet_, *this);
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

// Fallback for field types without their own rules, also called by the overrides to refuse arrays
// with a common message. FromText is virtual, so text reaches the derived class's parser.
Variant TField::Convert(const Variant& v) const {
    if (v.IsNullOrEmpty())
        return Variant::Null();
    if (v.IsArray())
        throw EDatabaseError(u"No se puede asignar una lista de valores al campo '" +
                             DisplayLabel() + u"'.");
    if (v.Type() == VarType::String)
        return FromText(v.AsString());
    return v;
}

Variant TField::FromText(const UnicodeString& text) const {
    // Text made only of blanks counts as empty, but other text is kept untrimmed.
    if (ustr::Trim(text).empty())
        return Variant::Null();
    return Variant(text);
}

void TField::RefuseText(const UnicodeString& text, const char16_t* what) const {
    throw EDatabaseError(u"'" + text + u"' no es " + what + u" para el campo '" + DisplayLabel() +
                         u"'.");
}

// Position of this field's value among the delta's fields, -1 when it is not sent.
static int DeltaIndex(const TDataSet::Impl& d, const TField* f) {
    for (std::size_t i = 0; i < d.dataFields.size(); ++i)
        if (d.dataFields[i] == f)
            return static_cast<int>(i);
    return -1;
}

Variant TField::OldValue() const {
    if (!dataSet_)
        return Variant::Null();
    const TDataSet::Impl& d = *dataSet_->d_;
    // Rows of a delta are indexed by position among the data fields, not by slot_, hence
    // DeltaIndex. A field that is not sent, or a row shorter than expected, gives Null instead of
    // reading past the end.
    if (d.recon) {
        int k = DeltaIndex(d, this);
        const PacketRow& old = d.recon->Row->OldValues;
        return k >= 0 && static_cast<std::size_t>(k) < old.size() ? old[static_cast<std::size_t>(k)]
                                                                  : Variant::Null();
    }
    int r = d.ReadIndex();
    // Calculated fields have no logged original, and without a row there is nothing to look up, so
    // both fall back to the plain value. This test must precede the cast of r to an unsigned index
    // below, because r may be negative.
    if (kind_ != TFieldKind::fkData || r < 0 || d.state == TDataSetState::dsInactive)
        return Value();
    // The row being inserted has no earlier value. The comparison with the cursor matters because
    // the row being read can be another one, whose record is still looked up below.
    if (d.state == TDataSetState::dsInsert && r == d.cur)
        return Variant::Null();
    const DataRecord& rec = d.Logged(static_cast<std::size_t>(r));
    auto slot = static_cast<std::size_t>(slot_);
    // The status decides where the server's value lives: an inserted record has none, a modified
    // one keeps it in Original, and any other status means Values is still what was read. A field
    // changed from 5 to 8 therefore gives 5 from Original.
    switch (rec.Status) {
    case TUpdateStatus::usInserted:
        return Variant::Null();
    case TUpdateStatus::usModified:
        return rec.Original[slot];
    default:
        return rec.Values[slot];
    }
}

Variant TField::CurValue() const {
    // Empty, not Null, is the answer when there is no value to report, so a caller can tell it
    // apart from a server column that really is null.
    if (!dataSet_ || !dataSet_->d_->recon)
        return Variant();
    const TDataSet::Impl& d = *dataSet_->d_;
    int k = DeltaIndex(d, this);
    const PacketRow& now = d.recon->Refused->CurrentValues;
    return k >= 0 && static_cast<std::size_t>(k) < now.size() ? now[static_cast<std::size_t>(k)]
                                                              : Variant();
}

Variant TField::NewValue() const {
    if (!dataSet_ || !dataSet_->d_->recon)
        return Value();
    const TDataSet::Impl& d = *dataSet_->d_;
    int k = DeltaIndex(d, this);
    if (k < 0)
        return Variant();
    auto kk = static_cast<std::size_t>(k);
    // A correction already set wins over the client's value. Corrections may be shorter than the
    // field list until SetNewValue is first called, hence the bounds test; an Empty entry means
    // that no correction was given, while a Null entry is a correction to null.
    if (kk < d.recon->Corrections.size() && !d.recon->Corrections[kk].IsEmpty())
        return d.recon->Corrections[kk];
    const PacketRow& now = d.recon->Row->NewValues;
    return kk < now.size() ? now[kk] : Variant();
}

void TField::SetNewValue(const Variant& v) {
    if (!dataSet_ || !dataSet_->d_->recon)
        throw EDatabaseError(u"Solo se puede corregir el valor del campo '" + DisplayLabel() +
                             u"' al conciliar un registro rechazado.");
    TDataSet::Impl& d = *dataSet_->d_;
    int k = DeltaIndex(d, this);
    if (k < 0)
        throw EDatabaseError(u"El campo '" + DisplayLabel() + u"' no se envía al servidor.");
    // Makes one entry per data field. Corrections set earlier for other fields survive the resize,
    // and the added entries are Empty, which NewValue reads as no correction.
    d.recon->Corrections.resize(d.dataFields.size());
    d.recon->Corrections[static_cast<std::size_t>(k)] = Convert(v);
    // Empty is reserved for "not corrected", so a correction to nothing must be stored as Null or
    // it would be ignored.
    if (d.recon->Corrections[static_cast<std::size_t>(k)].IsEmpty())
        d.recon->Corrections[static_cast<std::size_t>(k)] = Variant::Null();
}

// ---------------------------------------------------------------- TStringField

TStringField::TStringField(int size) : TField(TFieldType::ftString, size) {}

void TStringField::SetFixedChar(bool v) {
    if (DataSet() && DataSet()->Active())
        throw EDatabaseError(u"No se puede cambiar el campo '" + FieldName() +
                             u"' con el conjunto de datos abierto.");
    ChangeDataType(v ? TFieldType::ftFixedChar : TFieldType::ftString);
}

// Does not use the base version for ordinary values, because that would leave numbers and dates
// unchanged; here they become text and are cut to Size like typed text. With Size 3, the integer
// 12345 is stored as "123".
Variant TStringField::Convert(const Variant& v) const {
    if (v.IsNullOrEmpty())
        return Variant::Null();
    if (v.IsArray())
        return TField::Convert(v);
    return FromText(v.AsString());
}

// Neither trims nor turns empty text into Null, so an empty string stays distinct from a null
// field.
Variant TStringField::FromText(const UnicodeString& text) const {
    return Variant(Cut(text, Size()));
}

// ---------------------------------------------------------------- TIntegerField

TIntegerField::TIntegerField() : TField(TFieldType::ftInteger) {}
// For the derived integer classes, which differ only in this type: it selects the range in
// MinValue and MaxValue and the width of the variant that Convert returns.
TIntegerField::TIntegerField(TFieldType type) : TField(type) {}
TSmallintField::TSmallintField() : TIntegerField(TFieldType::ftSmallint) {}
TLargeintField::TLargeintField() : TIntegerField(TFieldType::ftLargeint) {}

std::int64_t TIntegerField::MinValue() const {
    switch (DataType()) {
    case TFieldType::ftSmallint:
        return std::numeric_limits<std::int16_t>::min();
    case TFieldType::ftInteger:
        return std::numeric_limits<std::int32_t>::min();
    default:
        return std::numeric_limits<std::int64_t>::min();
    }
}

std::int64_t TIntegerField::MaxValue() const {
    switch (DataType()) {
    case TFieldType::ftSmallint:
        return std::numeric_limits<std::int16_t>::max();
    case TFieldType::ftInteger:
        return std::numeric_limits<std::int32_t>::max();
    default:
        return std::numeric_limits<std::int64_t>::max();
    }
}

Variant TIntegerField::FromText(const UnicodeString& text) const {
    UnicodeString t = ustr::Trim(text);
    if (t.empty())
        return Variant::Null();
    // digits only, with an optional sign: "1e3", "12.0" or "$1F" are not integers to a user
    std::size_t i = (t[0] == u'-' || t[0] == u'+') ? 1 : 0;
    // Starts false when nothing follows the sign, so "-" or "+" alone is refused.
    bool digits = i < t.size();
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < u'0' || t[k] > u'9')
            digits = false;
    // The largest 64-bit integer has 19 digits, so longer text is refused at once. Leading zeros
    // count towards the 19.
    if (!digits || t.size() - i > 19)
        RefuseText(text, u"un valor entero válido");
    std::int64_t v = 0;
    bool overflow = false;
    for (std::size_t k = i; k < t.size(); ++k) {
        int dgt = t[k] - u'0';
        // Tests before multiplying, since signed overflow is undefined. The limit is
        // 9223372036854775807: with v = 922337203685477580, a next digit 7 gives a bound of
        // 922337203685477580 and is accepted, while 8 lowers the bound to 922337203685477579 and
        // sets overflow.
        if (v > (std::numeric_limits<std::int64_t>::max() - dgt) / 10)
            overflow = true;
        else
            v = v * 10 + dgt;
    }
    if (overflow)
        RefuseText(text, u"un valor entero válido");
    // Goes back through Convert for the range check and narrowing of the field's type. This does
    // not loop, because the variant now holds an integer and not text. "40000" in a small-integer
    // field parses here and is refused there.
    return Convert(Variant(t[0] == u'-' ? -v : v));
}

Variant TIntegerField::Convert(const Variant& v) const {
    if (v.IsNullOrEmpty())
        return Variant::Null();
    if (v.IsArray() || v.Type() == VarType::Blob)
        return TField::Convert(v);
    if (v.Type() == VarType::String)
        return FromText(v.AsString());
    std::int64_t n;
    bool inRange = true;
    if (v.Type() == VarType::Double || v.Type() == VarType::Date) {
        double d = v.Type() == VarType::Double ? v.AsDouble() : v.AsDateTime().Val;
        // Fractions are rounded, halves away from zero, before the range is tested: 2.5 becomes 3
        // and -2.5 becomes -3. In a small-integer field 32767.4 is accepted as 32767, but 32767.5
        // becomes 32768 and is refused. Fractions in typed text never get here, as FromText takes
        // digits only.
        double r = std::round(d);
        inRange = std::isfinite(r) && r >= static_cast<double>(MinValue()) &&
                  r <= static_cast<double>(MaxValue());
        if (!inRange) {
            throw EDatabaseError(u"El valor " + Variant(d).AsString() +
                                 u" está fuera del rango permitido para el campo '" +
                                 DisplayLabel() + u"' (de " + ustr::IntToStr(MinValue()) + u" a " +
                                 ustr::IntToStr(MaxValue()) + u").");
        }
        n = static_cast<std::int64_t>(r);
    } else {
        n = v.AsInt64();
    }
    if (n < MinValue() || n > MaxValue())
        throw EDatabaseError(u"El valor " + ustr::IntToStr(n) +
                             u" está fuera del rango permitido para el campo '" + DisplayLabel() +
                             u"' (de " + ustr::IntToStr(MinValue()) + u" a " +
                             ustr::IntToStr(MaxValue()) + u").");
    // The value is narrowed only after the range check, so the casts lose nothing, and the stored
    // variant has the width of the field's type.
    switch (DataType()) {
    case TFieldType::ftSmallint:
        return Variant(static_cast<std::int16_t>(n));
    case TFieldType::ftInteger:
        return Variant(static_cast<std::int32_t>(n));
    default:
        return Variant(n);
    }
}

// ---------------------------------------------------------------- TFloatField

TFloatField::TFloatField() : TField(TFieldType::ftFloat) {}

Variant TFloatField::FromText(const UnicodeString& text) const {
    UnicodeString t = ustr::Trim(text);
    if (t.empty())
        return Variant::Null();
    double d = 0;
    try {
        d = Variant(t).AsDouble();
    } catch (const EVariantError&) {
        RefuseText(text, u"un número válido");
    }
    // The conversion can yield an infinity or NaN without raising, so these are refused
    // separately.
    if (!std::isfinite(d))
        RefuseText(text, u"un número válido");
    return Variant(d);
}

Variant TFloatField::Convert(const Variant& v) const {
    if (v.IsNullOrEmpty())
        return Variant::Null();
    if (v.IsArray() || v.Type() == VarType::Blob)
        return TField::Convert(v);
    if (v.Type() == VarType::String)
        return FromText(v.AsString());
    // A date is stored as its underlying number, the reverse of TDateTimeField::Convert, which
    // builds a date from a number.
    if (v.Type() == VarType::Date)
        return Variant(v.AsDateTime().Val);
    return Variant(v.AsDouble());
}

// ---------------------------------------------------------------- TDateTimeField

TDateTimeField::TDateTimeField() : TField(TFieldType::ftDateTime) {}

// Editing starts from the same text as the display, so the control shows the date as DateTimeToStr
// formats it.
UnicodeString TDateTimeField::Text() const {
    return DisplayText();
}

UnicodeString TDateTimeField::DisplayText() const {
    Variant v = Value();
    if (v.IsNull())
        return UnicodeString();
    // A numeric value is formatted as a date as well; anything else, such as text, is shown as it
    // stands instead of raising.
    if (v.Type() == VarType::Date || v.IsNumeric())
        return dt::DateTimeToStr(v.AsDateTime());
    return v.AsString();
}

Variant TDateTimeField::FromText(const UnicodeString& text) const {
    UnicodeString t = ustr::Trim(text);
    if (t.empty())
        return Variant::Null();
    TDateTime d;
    if (!dt::TryStrToDateTime(t, d))
        RefuseText(text, u"una fecha válida");
    return Variant(d);
}

Variant TDateTimeField::Convert(const Variant& v) const {
    if (v.IsNullOrEmpty())
        return Variant::Null();
    if (v.IsArray() || v.Type() == VarType::Blob)
        return TField::Convert(v);
    if (v.Type() == VarType::String)
        return FromText(v.AsString());
    if (v.Type() == VarType::Date)
        return v;
    // Must come before the last line, which treats whatever is left as a number; a logical value
    // is refused rather than becoming a date.
    if (v.Type() == VarType::Boolean)
        throw EDatabaseError(u"No se puede asignar un valor lógico al campo '" + DisplayLabel() +
                             u"'.");
    return Variant(TDateTime(v.AsDouble()));
}

// ---------------------------------------------------------------- TBlobField

TBlobField::TBlobField() : TField(TFieldType::ftBlob) {}

UnicodeString TBlobField::DisplayText() const {
    // Only the presence of data is shown; the bytes are never decoded.
    return IsNull() ? UnicodeString() : u"(BLOB)";
}
UnicodeString TBlobField::Text() const {
    return DisplayText();
}

Variant TBlobField::FromText(const UnicodeString& text) const {
    // Not trimmed, unlike the other non-text fields: a single space is data and is stored as one
    // byte. Other text is stored as its UTF-8 bytes, so "é" takes two.
    if (text.empty())
        return Variant::Null();
    std::string bytes = ustr::ToUtf8(text);
    return Variant(Blob(bytes.begin(), bytes.end()));
}

Variant TBlobField::Convert(const Variant& v) const {
    if (v.IsNullOrEmpty())
        return Variant::Null();
    if (v.Type() == VarType::Blob)
        return v;
    // Text is the only other type accepted; numbers, dates, logical values and arrays reach the
    // exception below.
    if (v.Type() == VarType::String)
        return FromText(v.AsString());
    throw EDatabaseError(u"No se puede asignar un valor de tipo " + VarTypeName(v.Type()) +
                         u" al campo '" + DisplayLabel() + u"'.");
}

// ---------------------------------------------------------------- TBooleanField

TBooleanField::TBooleanField() : TField(TFieldType::ftBoolean) {}

UnicodeString TBooleanField::DisplayText() const {
    // Needed because AsBoolean gives false for null, which would show an unset field as "Falso".
    if (IsNull())
        return UnicodeString();
    return AsBoolean() ? u"Verdadero" : u"Falso";
}

UnicodeString TBooleanField::Text() const {
    return DisplayText();
}

Variant TBooleanField::FromText(const UnicodeString& text) const {
    UnicodeString t = ustr::Trim(text);
    if (t.empty())
        return Variant::Null();
    // The list includes both words that DisplayText produces, so text shown in a control can be
    // written back unchanged. Spanish and English words, initials and digits are accepted; a word
    // in neither list is refused, not taken as false.
    for (const char16_t* yes : {u"Verdadero", u"True", u"Sí", u"S", u"1"})
        if (ustr::SameTextAZ(t, yes))
            return Variant(true);
    for (const char16_t* no : {u"Falso", u"False", u"No", u"N", u"0"})
        if (ustr::SameTextAZ(t, no))
            return Variant(false);
    RefuseText(text, u"un valor lógico válido");
}

Variant TBooleanField::Convert(const Variant& v) const {
    if (v.IsNullOrEmpty())
        return Variant::Null();
    if (v.Type() == VarType::String)
        return FromText(v.AsString());
    if (v.Type() == VarType::Boolean)
        return v;
    // Any nonzero number is true, so 2 and 0.5 are accepted here, although the text "2" is refused
    // by FromText.
    if (v.IsNumeric())
        return Variant(v.AsDouble() != 0);
    throw EDatabaseError(u"No se puede asignar un valor de tipo " + VarTypeName(v.Type()) +
                         u" al campo '" + DisplayLabel() + u"'.");
}
