/*
 * Keeps a table of records in memory with a cursor, an edit buffer and a log of changes. Rows come
 * from InternalFetch or a ready packet; MapColumns pairs fields with columns, BuildRows turns
 * packet rows into records and Commit binds each field to its slot. The cursor, the viewed row and
 * the state live in Impl, and Calculate borrows the last two for a moment to fill calculated
 * fields. Operations that move or edit first settle a pending edit if they must, then fire a
 * Before event, test the state again because a handler may have changed it, and only then act and
 * notify the data sources.
 */
#include "platform/data/dataset.h"
#include "platform/data/dataset_p.h"
#include "platform/data/datasource.h"
#include <exception>

// Cuts at semicolons, trims each part and drops the empty ones, so "a; ;b" gives "a" and "b".
// Empty text gives an empty list, which Search treats as an error.
std::vector<UnicodeString> SplitNames(const UnicodeString& s) {
    std::vector<UnicodeString> out;
    std::size_t start = 0;
    // The bound includes s.size() so that a last part is still read. When no semicolon is left,
    // end becomes s.size() and start goes one past it, which ends the loop.
    while (start <= s.size()) {
        std::size_t end = s.find(u';', start);
        if (end == UnicodeString::npos)
            end = s.size();
        UnicodeString part = ustr::Trim(std::u16string_view(s).substr(start, end - start));
        if (!part.empty())
            out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

namespace {

const char16_t* const kClosed =
    u"No se puede realizar esta operación en un conjunto de datos cerrado.";
const char16_t* const kNotEditing = u"El conjunto de datos no está en modo de edición o inserción.";
const char16_t* const kEmpty =
    u"No se puede realizar esta operación en un conjunto de datos vacío.";
const char16_t* const kCalculating =
    u"No se puede mover ni modificar el conjunto de datos mientras calcula sus campos.";
const char16_t* const kInterrupted =
    u"La operación se interrumpió: un manejador de eventos cambió el estado del conjunto de datos.";
const char16_t* const kNotFound = u"Registro no encontrado.";
const char16_t* const kReadOnly = u"Los datos son de solo lectura: no se pueden modificar.";

// Puts types that can stand in for one another in the same group. MapColumns uses it to accept a
// column for a field, CompareValues to choose a comparison. Types without a case of their own
// count as text.
int Family(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        return 1;
    case TFieldType::ftFloat:
        return 2;
    case TFieldType::ftDateTime:
        return 3;
    case TFieldType::ftBlob:
        return 4;
    case TFieldType::ftBoolean:
        return 5;
    default:
        return 0; // text
    }
}

UnicodeString TypeName(TFieldType t) {
    switch (t) {
    case TFieldType::ftString:
        return u"String";
    case TFieldType::ftFixedChar:
        return u"FixedChar";
    case TFieldType::ftSmallint:
        return u"SmallInt";
    case TFieldType::ftInteger:
        return u"Integer";
    case TFieldType::ftLargeint:
        return u"LargeInt";
    case TFieldType::ftFloat:
        return u"Float";
    case TFieldType::ftDateTime:
        return u"DateTime";
    case TFieldType::ftBlob:
        return u"Blob";
    case TFieldType::ftBoolean:
        return u"Boolean";
    default:
        return u"Unknown";
    }
}

std::unique_ptr<TField> NewFieldOf(const PacketField& c) {
    std::unique_ptr<TField> f;
    switch (c.DataType) {
    case TFieldType::ftSmallint:
        f = std::make_unique<TSmallintField>();
        break;
    case TFieldType::ftInteger:
        f = std::make_unique<TIntegerField>();
        break;
    case TFieldType::ftLargeint:
        f = std::make_unique<TLargeintField>();
        break;
    case TFieldType::ftFloat:
        f = std::make_unique<TFloatField>();
        break;
    case TFieldType::ftDateTime:
        f = std::make_unique<TDateTimeField>();
        break;
    case TFieldType::ftBlob:
        f = std::make_unique<TBlobField>();
        break;
    case TFieldType::ftBoolean:
        f = std::make_unique<TBooleanField>();
        break;
    // A type with no case above becomes a string field of the column's size.
    default: {
        auto s = std::make_unique<TStringField>(c.Size);
        s->SetFixedChar(c.DataType == TFieldType::ftFixedChar);
        f = std::move(s);
    }
    }
    f->SetFieldName(c.Name);
    f->SetRequired(c.Required);
    f->SetProviderFlags(c.ProviderFlags);
    return f;
}

// Lowers ASCII and Latin-1 capitals, which sit 32 below their small letters: 0xC9 becomes 0xE9.
// 0xD7 is the multiplication sign, not a letter, so it is left out. Accents are kept, unlike in
// Weight.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    return c;
}

// One search key, prepared once by Search and then tested against row after row. The flags are
// tested in order: never wins over isNull, and isNull over the comparison of values.
struct KeyMatch {
    TField* field = nullptr;
    bool calculated = false;
    bool isNull = false;
    bool never = false; // the key cannot be a value of this field
    bool text = false;
    bool partial = false;
    bool caseless = false;
    UnicodeString keyText;
    Variant key;

    bool Matches(const Variant& v) const {
        if (never)
            return false;
        // A null key looks for rows where the field is null or empty; options such as partial
        // matching play no part.
        if (isNull)
            return v.IsNullOrEmpty();
        if (v.IsNullOrEmpty())
            return false;
        if (!text)
            return v == key;
        const UnicodeString s = v.AsString();
        // A partial key needs text at least as long as itself, a full key text of exactly its
        // length. The loop below relies on this to keep s[i] in range.
        if (partial ? s.size() < keyText.size() : s.size() != keyText.size())
            return false;
        if (!caseless)
            return s.compare(0, keyText.size(), keyText) == 0;
        // Only the row's text is folded here, because Search has already folded keyText.
        for (std::size_t i = 0; i < keyText.size(); ++i)
            if (Fold(s[i]) != keyText[i])
                return false;
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------- TRecordView

TRecordView::TRecordView(TRecordView&& o) noexcept : ds_(o.ds_), previous_(o.previous_) {
    // The view moved from lets go of the data set, so only the new object puts the previous view
    // back.
    o.ds_ = nullptr;
}

// Puts back the view that was in force when this one was made. Nested views must therefore end in
// the reverse order of their creation.
TRecordView::~TRecordView() {
    if (ds_)
        ds_->d_->view = previous_;
}

// ---------------------------------------------------------------- Impl

void TDataSet::Impl::CheckActive(const TDataSet& self) const {
    if (state == TDataSetState::dsInactive)
        self.Error(kClosed);
}

void TDataSet::Impl::CheckNotCalculating(const TDataSet& self) const {
    if (calculating)
        self.Error(kCalculating);
}

// Decides whether f may be written now. WriteField calls it after OnValidate, since that handler
// can post, cancel or close.
void TDataSet::Impl::CheckWritable(const TDataSet& self, const TField& f) const {
    CheckActive(self);
    bool calc = f.kind_ == TFieldKind::fkCalculated;
    // While calculated fields are being worked out, only those fields may be written. The value
    // goes to the viewed row, so the tests on the edit state and the cursor below do not apply.
    if (state == TDataSetState::dsCalcFields) {
        if (!calc)
            self.Error(kNotEditing);
        return;
    }
    if (!Editing())
        self.Error(kNotEditing);
    if (f.readOnly_)
        throw EDatabaseError(u"El campo '" + f.DisplayLabel() + u"' no se puede modificar.");
    // Reads follow the view but edits go to the cursor's row, so a write is refused when the two
    // differ.
    if (view >= 0 && view != cur)
        self.Error(u"No se puede modificar un registro que solo se está mostrando.");
    // A slot below zero means the field is not bound to a column, and a cursor below zero means
    // there is no current record.
    if (f.slot_ < 0 || cur < 0)
        self.Error(kNotEditing);
}

void TDataSet::Impl::CheckModifiable(const TDataSet& self) const {
    if (readOnly)
        self.Error(kReadOnly);
}

// Outside calculation the order is validate, check, store, recalculate, OnChange, notify. OnChange
// thus sees the new value together with the calculated fields that depend on it.
void TDataSet::Impl::WriteField(TDataSet& self, TField& f, const Variant& v) {
    // Values set by an OnCalcFields handler go straight to the viewed row. Events and notices are
    // skipped, as whoever started the calculation reports the result.
    if (state == TDataSetState::dsCalcFields) {
        rows[static_cast<std::size_t>(view)].Calc[static_cast<std::size_t>(f.slot_)] = v;
        return;
    }
    if (f.OnValidate) {
        // proposed_ points at the caller's value, so the guard clears it even when the handler
        // throws; otherwise it would dangle after the call.
        struct Proposed {
            TField& f;
            ~Proposed() { f.proposed_ = nullptr; }
        } guard{f};
        f.proposed_ = &v;
        f.OnValidate(&f);
    }
    CheckWritable(self, f); // the handler may have ended the edit
    DataRecord& rec = Current();
    auto slot = static_cast<std::size_t>(f.slot_);
    if (f.kind_ == TFieldKind::fkData) {
        rec.Values[slot] = v;
        // The change flags are sized on the first write to a record and then hold one flag per
        // column of the packet.
        if (rec.Changed.size() != columns.size())
            rec.Changed.resize(columns.size(), false);
        rec.Changed[slot] = true;
        modified = true;
        // Only a data field marks the record modified and starts a recalculation. A write to a
        // calculated field does neither, so on its own it gives CheckBrowseMode nothing to post.
        CalculateCurrent(self);
    } else {
        rec.Calc[slot] = v;
    }
    if (f.OnChange)
        f.OnChange(&f);
    NotifyData(&f);
}

// Runs OnCalcFields for one row by pointing the view at it and switching the state to
// dsCalcFields. Nothing happens without calculated fields, for an index out of range such as -1,
// or when a calculation is already running, which stops recursion.
void TDataSet::Impl::Calculate(TDataSet& self, int index) {
    if (calcFields.empty() || calculating || index < 0 || index >= static_cast<int>(rows.size()))
        return;
    // Restores state and view even if the handler throws; otherwise the data set would stay locked
    // in calculation.
    struct Restore {
        Impl& d;
        TDataSetState state;
        int view;
        ~Restore() {
            d.state = state;
            d.view = view;
            d.calculating = false;
        }
    } restore{*this, state, view};
    calculating = true;
    // Set directly rather than through SetState, so the data sources do not hear of this passing
    // state.
    state = TDataSetState::dsCalcFields;
    view = index;
    // Starting from nulls keeps a value from an earlier run from surviving when the handler does
    // not set the field this time.
    rows[static_cast<std::size_t>(index)].Calc.assign(calcFields.size(), Variant::Null());
    self.DoOnCalcFields();
}

void TDataSet::Impl::SetState(TDataSetState s) {
    if (state == s)
        return;
    // True for opening and closing, false for a change between modes such as browse and edit.
    bool activeChanged = state == TDataSetState::dsInactive || s == TDataSetState::dsInactive;
    state = s;
    NotifyState(activeChanged);
}

// While controls are disabled, any number of state changes shrink to two flags, from which
// EnableControls later sends a single notice.
void TDataSet::Impl::NotifyState(bool activeChanged) {
    if (disableCount > 0) {
        stateChangedWhileDisabled = true;
        activeChangedWhileDisabled = activeChangedWhileDisabled || activeChanged;
        return;
    }
    // A source may detach itself or another while being notified. Looping over a copy keeps the
    // iteration valid, and the search in the live list skips sources that have gone.
    std::vector<TDataSource*> copy = sources;
    for (TDataSource* s : copy)
        if (std::find(sources.begin(), sources.end(), s) != sources.end())
            s->NotifyStateChanged(activeChanged);
}

// A null field reports a change not tied to one field, such as a move. Notices are dropped while
// controls are disabled, since EnableControls sends a general one anyway.
void TDataSet::Impl::NotifyData(TField* f) {
    if (disableCount > 0 || sources.empty())
        return;
    std::vector<TDataSource*> copy = sources;
    for (TDataSource* s : copy)
        if (std::find(sources.begin(), sources.end(), s) != sources.end())
            s->NotifyDataChanged(f);
}

// Sent before a pending edit is settled, so a value that a source writes in reply still becomes
// part of the record.
void TDataSet::Impl::NotifyUpdateData() {
    if (disableCount > 0 || sources.empty())
        return;
    std::vector<TDataSource*> copy = sources;
    for (TDataSource* s : copy)
        if (std::find(sources.begin(), sources.end(), s) != sources.end())
            s->NotifyUpdateData();
}

// Returns one column index per data field, in field order; calculated fields get no entry, so the
// result is not parallel to fields. Fields whose values need conversion are added to convert. A
// missing column or an unfit type throws, and no member has changed by then.
std::vector<int> TDataSet::Impl::MapColumns(const TDataSet& self,
                                            const std::vector<PacketField>& cols,
                                            std::vector<TField*>& convert) const {
    std::vector<int> slots;
    for (const auto& f : fields) {
        if (f->kind_ != TFieldKind::fkData)
            continue;
        int found = -1;
        // If the packet repeats a name, the first column with that name is taken.
        for (std::size_t c = 0; c < cols.size(); ++c)
            if (ustr::SameTextAZ(cols[c].Name, f->fieldName_)) {
                found = static_cast<int>(c);
                break;
            }
        if (found < 0)
            self.Error(u"Campo '" + f->fieldName_ + u"' no encontrado.");
        TFieldType have = cols[static_cast<std::size_t>(found)].DataType;
        int ff = Family(f->dataType_), cf = Family(have);
        // A float field also accepts integer columns, but an integer field does not accept a float
        // column.
        bool compatible = ff == cf || (ff == 2 && cf == 1);
        if (!compatible)
            self.Error(u"El campo '" + f->fieldName_ + u"' es de tipo " + TypeName(f->dataType_) +
                       u" y la columna que llega es de tipo " + TypeName(have) + u".");
        // A SmallInt field over an Integer column is listed for conversion. String and FixedChar
        // differ only in kind of text, so their values are taken as they come.
        if (ff != 0 && f->dataType_ != have)
            convert.push_back(f.get());
        slots.push_back(found);
    }
    return slots;
}

// Creates a field per column when none were added by hand. persistentCount is left alone, and that
// is how DropDynamicFields knows to remove them.
void TDataSet::Impl::MakeDynamicFields(TDataSet& self, const std::vector<PacketField>& cols) {
    for (const auto& c : cols) {
        auto f = NewFieldOf(c);
        f->dataSet_ = &self;
        f->index_ = static_cast<int>(fields.size());
        fields.push_back(std::move(f));
    }
}

// Moves the packet's rows into records, so the packet's values are used up. Each record gets a
// fresh Id, by which bookmarks and the cursor find it after rows shift.
std::vector<DataRecord> TDataSet::Impl::BuildRows(const TDataSet& self, DataPacket& p,
                                                  const std::vector<int>& slots,
                                                  const std::vector<TField*>& convert) {
    // Pairs each column to convert with its field once, so the row loop does not search for them
    // again.
    std::vector<std::pair<std::size_t, TField*>> conv;
    if (!convert.empty()) {
        std::size_t k = 0;
        for (const auto& f : fields) {
            if (f->kind_ != TFieldKind::fkData)
                continue;
            if (std::find(convert.begin(), convert.end(), f.get()) != convert.end())
                conv.emplace_back(static_cast<std::size_t>(slots[k]), f.get());
            // k counts data fields only, in step with the order in which MapColumns filled slots.
            ++k;
        }
    }
    std::size_t calcCount = 0;
    for (const auto& f : fields)
        if (f->kind_ == TFieldKind::fkCalculated)
            ++calcCount;
    std::vector<DataRecord> out;
    out.reserve(p.Rows.size());
    for (auto& row : p.Rows) {
        // Slots index into the row without a further test, so a row of another width than the
        // field list must be refused here.
        if (row.size() != p.Fields.size())
            self.Error(u"Los datos recibidos no coinciden con su lista de campos.");
        DataRecord r;
        r.Id = nextId++;
        r.Values = std::move(row);
        if (calcCount)
            r.Calc.assign(calcCount, Variant::Null());
        for (auto& [col, f] : conv)
            r.Values[col] = f->Convert(r.Values[col]);
        out.push_back(std::move(r));
    }
    return out;
}

// Binds the fields to their storage. slots must come from MapColumns over the same fields. For
// fields A (data), C (calculated), B (data) and slots {2, 0}, A reads Values[2], C reads Calc[0]
// and B reads Values[0].
void TDataSet::Impl::Commit(std::vector<PacketField> cols, const std::vector<int>& slots) {
    columns = std::move(cols);
    dataFields.clear();
    calcFields.clear();
    std::size_t k = 0;
    for (const auto& f : fields) {
        if (f->kind_ == TFieldKind::fkData) {
            f->slot_ = slots[k++];
            dataFields.push_back(f.get());
        } else {
            f->slot_ = static_cast<int>(calcFields.size());
            calcFields.push_back(f.get());
        }
    }
}

// Resets to the closed state without telling anyone; callers send the notices themselves when they
// are due.
void TDataSet::Impl::ClearData() {
    rows.clear();
    rows.shrink_to_fit();
    deleted.clear();
    cur = -1;
    bof = eof = true;
    modified = false;
    backup = DataRecord{};
    view = -1;
    state = TDataSetState::dsInactive;
}

// Destroys the fields made from the packet, so pointers to them end here. Fields added by hand
// stay, with slot -1 to mark them as unbound.
void TDataSet::Impl::DropDynamicFields() {
    fields.resize(persistentCount);
    for (const auto& f : fields)
        f->slot_ = -1;
    dataFields.clear();
    calcFields.clear();
    columns.clear();
}

// Opening an open data set does nothing. With fetch the data is asked for only after BeforeOpen,
// so that handler can still prepare the request; otherwise the packet passed in is used.
void TDataSet::Impl::Open(TDataSet& self, DataPacket p, bool fetch) {
    if (state != TDataSetState::dsInactive)
        return;
    self.DoBeforeOpen();
    if (state != TDataSetState::dsInactive)
        return; // the handler opened it
    if (fetch) {
        p = self.InternalFetch();
        ++fetchCount;
    }
    // A failure anywhere in here, be it a missing column, a failed conversion or an error in
    // OnCalcFields, leaves the data set closed and without its dynamic fields.
    try {
        if (persistentCount == 0)
            MakeDynamicFields(self, p.Fields);
        std::vector<TField*> convert;
        std::vector<int> slots = MapColumns(self, p.Fields, convert);
        std::vector<DataRecord> built = BuildRows(self, p, slots, convert);
        Commit(std::move(p.Fields), slots);
        rows = std::move(built);
        deleted.clear();
        cur = rows.empty() ? -1 : 0;
        bof = true;
        eof = rows.empty();
        // Set directly, so that the sources hear of the opening only once rows, order and
        // calculated values are ready.
        state = TDataSetState::dsBrowse;
        // After sorting, the cursor goes to the first row of the order, not to the row that
        // arrived first.
        if (!order.empty()) {
            cur = -1;
            Resort(self);
            cur = rows.empty() ? -1 : 0;
        }
        CalculateCurrent(self);
    } catch (...) {
        ClearData();
        DropDynamicFields();
        throw;
    }
    NotifyState(true);
    NotifyData(nullptr);
    self.DoAfterOpen();
    // An AfterOpen handler may have closed the data set or emptied it, and then there is no row to
    // report.
    if (state != TDataSetState::dsInactive && !rows.empty())
        self.DoAfterScroll();
}

// Stores the current edit and returns to browsing. Callers make sure an edit is open and have
// already asked the sources for their values.
void TDataSet::Impl::PostInternal(TDataSet& self) {
    self.DoBeforePost();
    if (!Editing())
        self.Error(kInterrupted);
    // Checked before anything is altered, so a missing value leaves the edit open to be completed.
    for (TField* f : dataFields)
        if (f->required_ && ValueOf(*f).IsNullOrEmpty())
            throw EDatabaseError(u"El campo '" + f->DisplayLabel() + u"' debe tener un valor.");
    DataRecord& rec = Current();
    // A new row counts as changed in each column and takes the next number in the change log.
    if (state == TDataSetState::dsInsert) {
        rec.Status = TUpdateStatus::usInserted;
        rec.LogSeq = nextSeq++;
        rec.Changed.assign(columns.size(), true);
    } else if (modified && backup.Status == TUpdateStatus::usUnmodified) {
        // Only the first posted change to a loaded row saves its old values and takes a log
        // number. If 1 is edited to 2, posted, then edited to 3 and posted, Original still holds
        // 1. An inserted row stays inserted however often it is edited.
        rec.Status = TUpdateStatus::usModified;
        rec.Original = std::move(backup.Values);
        rec.LogSeq = nextSeq++;
    }
    backup = DataRecord{};
    modified = false;
    SetState(TDataSetState::dsBrowse);
    // Sorting can put a different record where rec points, so rec must not be used from here on.
    ResortIfOrdered(self); // the row takes its place in the order
    CalculateCurrent(self);
    NotifyData(nullptr);
    self.DoAfterPost();
}

// Follows up a cursor move that has already happened. An error in OnCalcFields is held back until
// the sources and AfterScroll have learned of the new position, then thrown; if AfterScroll fails
// too, the first error wins.
void TDataSet::Impl::Scrolled(TDataSet& self) {
    std::exception_ptr failed;
    try {
        CalculateCurrent(self);
    } catch (...) {
        failed = std::current_exception();
    }
    NotifyData(nullptr);
    try {
        self.DoAfterScroll();
    } catch (...) {
        if (!failed)
            throw;
    }
    if (failed)
        std::rethrow_exception(failed);
}

// Moves to an index the caller has already found to be valid, with no edit pending.
void TDataSet::Impl::MoveTo(TDataSet& self, int index) {
    self.DoBeforeScroll();
    // A BeforeScroll handler may have started an edit, closed the data set or removed rows, so the
    // index is tested again.
    if (state != TDataSetState::dsBrowse || index >= static_cast<int>(rows.size()))
        self.Error(kInterrupted);
    cur = index;
    bof = eof = false;
    Scrolled(self);
}

// Returns the index of the first row where each key matches, or -1, and leaves the cursor where it
// is. No field names, an unknown name or a wrong number of values throws.
int TDataSet::Impl::Search(TDataSet& self, const UnicodeString& keyFields, const Variant& keyValues,
                           TLocateOptions options) {
    std::vector<UnicodeString> names = SplitNames(keyFields);
    if (names.empty())
        self.Error(u"No se indicó ningún campo para buscar.");
    std::vector<KeyMatch> keys;
    bool anyCalc = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        KeyMatch k;
        k.field = self.FieldByName(names[i]);
        Variant value;
        if (names.size() == 1) {
            // With one field the key may be a plain value or an array, of which the first element
            // counts; an empty array means null.
            value = keyValues.IsArray() ? (keyValues.Count() > 0 ? keyValues[keyValues.LowBound()]
                                                                 : Variant::Null())
                                        : keyValues;
        } else {
            // With several fields there must be exactly one value per name, taken in the same
            // order from the array's lower bound.
            if (!keyValues.IsArray() || keyValues.Count() != static_cast<int>(names.size()))
                self.Error(u"Se esperaban " + ustr::IntToStr(static_cast<int64_t>(names.size())) +
                           u" valores para buscar por '" + keyFields + u"'.");
            value = keyValues[keyValues.LowBound() + static_cast<int>(i)];
        }
        k.calculated = k.field->Calculated();
        anyCalc = anyCalc || k.calculated;
        k.isNull = value.IsNullOrEmpty();
        TFieldType t = k.field->DataType();
        k.text = t == TFieldType::ftString || t == TFieldType::ftFixedChar;
        if (!k.isNull) {
            if (k.text) {
                k.keyText = value.AsString();
                k.partial = (options & loPartialKey) != 0;
                k.caseless = (options & loCaseInsensitive) != 0;
                if (k.caseless)
                    for (auto& c : k.keyText)
                        c = Fold(c);
            } else {
                try {
                    // The key is brought to the field's type so that it compares like with like. A
                    // value that cannot be converted, such as letters for a number, simply matches
                    // no row instead of raising an error.
                    k.key = k.field->Convert(value);
                    k.isNull = k.key.IsNullOrEmpty();
                } catch (const Exception&) {
                    k.never = true;
                }
            }
        }
        keys.push_back(std::move(k));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row's calculated values may not have been filled yet, so they are worked out before
        // the row is compared.
        if (anyCalc) {
            int saved = view;
            view = static_cast<int>(i);
            struct Back {
                int& v;
                int s;
                ~Back() { v = s; }
            } back{view, saved};
            Calculate(self, static_cast<int>(i));
        }
        const DataRecord& r = rows[i];
        bool all = true;
        for (const KeyMatch& k : keys) {
            const PacketRow& src = k.calculated ? r.Calc : r.Values;
            if (!k.Matches(src[static_cast<std::size_t>(k.field->slot_)])) {
                all = false;
                break;
            }
        }
        if (all)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

// Where a letter sorts when case and accents do not count: its base letter, with ñ after n.
unsigned Weight(char16_t c) {
    // Indexed by c - 0xC0. The two signs in the table hold the places of 0xD7 and 0xF7, which are
    // not letters and are excluded below.
    static const char* const kBase = // 0xC0 .. 0xFF folded to their base letters
        "aaaaaaaceeeeiiii"
        "dnooooo*ouuuuyts"
        "aaaaaaaceeeeiiii"
        "dnooooo/ouuuuyty";
    // Weights are doubled to leave an odd number free between letters: n is 220, ñ is 221 and o is
    // 222.
    if (c == 0xD1 || c == 0xF1)
        return u'n' * 2 + 1;
    if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c + 32);
    else if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7)
        c = static_cast<char16_t>(kBase[c - 0xC0]);
    return static_cast<unsigned>(c) * 2;
}

// Without case, texts are compared by Weight, so "Ana" equals "aná", and a text that begins
// another comes before it. With case, the raw character codes decide, which puts capitals before
// small letters.
int CompareText(const UnicodeString& a, const UnicodeString& b, bool caseless) {
    if (caseless) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned wa = Weight(a[i]), wb = Weight(b[i]);
            if (wa != wb)
                return wa < wb ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Nulls first; values of one field compare by its type.
int CompareValues(const Variant& a, const Variant& b, TFieldType type, bool caseless) {
    const bool na = a.IsNullOrEmpty(), nb = b.IsNullOrEmpty();
    // Two nulls are equal, so the next sort key decides between their rows.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    switch (Family(type)) {
    case 0:
        return CompareText(a.AsString(), b.AsString(), caseless);
    case 4:
        return 0; // a picture has no order
    case 5: {
        const bool x = a.AsBoolean(), y = b.AsBoolean();
        return x == y ? 0 : (x ? 1 : -1);
    }
    // Integers, floats and dates are compared as doubles.
    default: {
        const double x = a.AsDouble(), y = b.AsDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

} // namespace

// Sorts the rows by the keys in order and keeps the cursor on the same record, found again by its
// Id. Indexes and references to rows held by a caller no longer fit afterwards.
void TDataSet::Impl::Resort(TDataSet& self) {
    struct Key {
        TField* field;
        bool calculated;
        std::size_t slot;
        bool descending;
        bool caseless;
    };
    std::vector<Key> keys;
    bool anyCalc = false;
    for (const DataSortKey& k : order) {
        // Throws for an unknown name even when there are too few rows to sort, because the keys
        // are resolved first.
        TField* f = self.FieldByName(k.Field);
        if (f->slot_ < 0)
            continue;
        keys.push_back({f, f->Calculated(), static_cast<std::size_t>(f->slot_), k.Descending,
                        k.CaseInsensitive});
        anyCalc = anyCalc || f->Calculated();
    }
    if (rows.size() < 2)
        return;
    // The comparison only reads stored values, so calculated ones must be filled for the rows
    // before sorting starts.
    if (anyCalc)
        for (std::size_t i = 0; i < rows.size(); ++i)
            Calculate(self, static_cast<int>(i));
    const std::int64_t keep = cur >= 0 ? rows[static_cast<std::size_t>(cur)].Id : 0;
    std::sort(rows.begin(), rows.end(), [&](const DataRecord& a, const DataRecord& b) {
        for (const Key& k : keys) {
            const PacketRow& ra = k.calculated ? a.Calc : a.Values;
            const PacketRow& rb = k.calculated ? b.Calc : b.Values;
            // A row with no value in that slot is compared as null instead of being read past its
            // end.
            const Variant& va = k.slot < ra.size() ? ra[k.slot] : NullValue();
            const Variant& vb = k.slot < rb.size() ? rb[k.slot] : NullValue();
            int c = CompareValues(va, vb, k.field->DataType(), k.caseless);
            // Descending order turns the whole result round, so nulls, first in ascending order,
            // come last.
            if (c != 0)
                return k.descending ? c > 0 : c < 0;
        }
        // std::sort does not keep equal elements in place. Ending on the Id makes the order
        // definite, with ties in the order the records were created.
        return a.Id < b.Id;
    });
    cur = -1;
    cur = IndexOfId(keep);
}

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), d_(std::make_unique<Impl>()) {}

TDataSet::~TDataSet() {
    // The copy keeps the loop valid if a source changes the list while it is being told.
    std::vector<TDataSource*> copy = d_->sources;
    for (TDataSource* s : copy)
        s->DataSetGone();
}

void TDataSet::Error(const UnicodeString& message) const {
    throw EDatabaseError(Name().empty() ? message : Name() + u": " + message);
}

// Takes ownership and returns a plain pointer to the stored field. Fields can be added only while
// closed, because slots are assigned at opening.
TField* TDataSet::AddField(std::unique_ptr<TField> field) {
    if (!field)
        Error(u"No se puede agregar un campo nulo.");
    if (Active())
        Error(u"No se pueden agregar campos a un conjunto de datos abierto.");
    if (field->dataSet_)
        Error(u"El campo '" + field->FieldName() + u"' ya pertenece a otro conjunto de datos.");
    if (FindField(field->FieldName()))
        Error(u"Ya existe un campo llamado '" + field->FieldName() + u"'.");
    field->dataSet_ = this;
    field->index_ = static_cast<int>(d_->fields.size());
    d_->fields.push_back(std::move(field));
    // Counts the field as permanent, so it survives Close, and Open will no longer create fields
    // from the packet.
    d_->persistentCount = d_->fields.size();
    return d_->fields.back().get();
}

int TDataSet::FieldCount() const {
    return static_cast<int>(d_->fields.size());
}

TField* TDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EListError(u"Índice de campo fuera de rango (" + ustr::IntToStr(index) + u").");
    return d_->fields[static_cast<std::size_t>(index)].get();
}

TField* TDataSet::FindField(const UnicodeString& fieldName) const {
    for (const auto& f : d_->fields)
        if (ustr::SameTextAZ(f->FieldName(), fieldName))
            return f.get();
    return nullptr;
}

// Throws when the name is unknown, where FindField returns null.
TField* TDataSet::FieldByName(const UnicodeString& fieldName) const {
    TField* f = FindField(fieldName);
    if (!f)
        Error(u"Campo '" + fieldName + u"' no encontrado.");
    return f;
}

TDataSetState TDataSet::State() const {
    return d_->state;
}
bool TDataSet::Active() const {
    return d_->state != TDataSetState::dsInactive;
}

void TDataSet::Open() {
    d_->Open(*this, DataPacket{}, true);
}

void TDataSet::OpenWith(DataPacket packet) {
    d_->Open(*this, std::move(packet), false);
}

// An edit in progress is discarded, not posted; BeforeClose is the last event in which it can
// still be saved.
void TDataSet::Close() {
    Impl& d = *d_;
    if (d.state == TDataSetState::dsInactive)
        return;
    d.CheckNotCalculating(*this);
    DoBeforeClose();
    if (d.state == TDataSetState::dsInactive)
        return;
    d.ClearData();
    d.state = TDataSetState::dsBrowse; // so that SetState sees the change
    d.SetState(TDataSetState::dsInactive);
    d.NotifyData(nullptr);
    // A source or handler told of the closing may have opened the data set again, and then its
    // fields are in use. Dropping them only after the notices also means the sources hear of the
    // closing before the fields are destroyed.
    if (d.state == TDataSetState::dsInactive)
        d.DropDynamicFields();
    DoAfterClose();
}

bool TDataSet::Modified() const {
    return d_->modified;
}

std::uint64_t TDataSet::FetchCount() const {
    return d_->fetchCount;
}

// Ends a pending edit before an operation that needs a settled record: a modified one is posted,
// an untouched one cancelled, so a new row left blank disappears. A failed post throws and thereby
// stops the caller's operation.
void TDataSet::CheckBrowseMode() {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    if (!d.Editing())
        return;
    // Must come before modified is read, since a source may write its value now and so turn a
    // cancel into a post.
    d.NotifyUpdateData();
    if (d.modified)
        d.PostInternal(*this);
    else
        Cancel();
}

void TDataSet::Impl::ScrollToEnd(TDataSet& self, bool last) {
    CheckActive(self);
    CheckNotCalculating(self);
    self.CheckBrowseMode();
    self.DoBeforeScroll();
    if (state != TDataSetState::dsBrowse)
        self.Error(kInterrupted);
    if (rows.empty()) {
        bof = eof = true;
        return;
    }
    // Unlike MoveBy and SetRecNo, this reports a scroll even if the cursor was already on that
    // row.
    cur = last ? static_cast<int>(rows.size()) - 1 : 0;
    bof = !last;
    eof = last;
    Scrolled(self);
}

void TDataSet::First() {
    d_->ScrollToEnd(*this, false);
}
void TDataSet::Last() {
    d_->ScrollToEnd(*this, true);
}

void TDataSet::Next() {
    MoveBy(1);
}
void TDataSet::Prior() {
    MoveBy(-1);
}

// Moves by up to distance rows and returns how many it really moved. From index 3 of 5 rows, a
// distance of 4 is cut to index 4: it returns 1 and sets Eof.
int TDataSet::MoveBy(int distance) {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    if (distance == 0)
        return 0;
    // Comes before the row count and cursor are read, because posting can re-sort the rows and
    // cancelling can remove one.
    CheckBrowseMode();
    DoBeforeScroll();
    if (d.state != TDataSetState::dsBrowse)
        Error(kInterrupted);
    int n = static_cast<int>(d.rows.size());
    if (n == 0) {
        d.bof = d.eof = true;
        return 0;
    }
    // Widened so that a very large distance cannot overflow the sum.
    long long wanted = static_cast<long long>(d.cur) + distance;
    int target = static_cast<int>(std::clamp<long long>(wanted, 0, n - 1));
    int moved = target - d.cur;
    // Eof is set by trying to go past the last row, not by reaching it. A loop that calls Next
    // until Eof therefore still handles the last row.
    if (moved != distance) {
        if (distance > 0)
            d.eof = true;
        else
            d.bof = true;
    }
    // At the edge no scroll is reported, but the flag set above tells the caller that the end was
    // hit.
    if (moved == 0)
        return 0;
    d.cur = target;
    if (distance > 0)
        d.bof = false;
    else
        d.eof = false;
    if (moved == distance)
        d.bof = d.eof = false;
    d.Scrolled(*this);
    return moved;
}

bool TDataSet::Bof() const {
    return d_->bof;
}
bool TDataSet::Eof() const {
    return d_->eof;
}
bool TDataSet::IsEmpty() const {
    return d_->rows.empty();
}
int TDataSet::RecordCount() const {
    return static_cast<int>(d_->rows.size());
}
int TDataSet::RecNo() const {
    return d_->cur + 1;
}

// Counts from 1 and brings numbers out of range to the nearest end: with 10 rows, 0 goes to the
// first and 99 to the last. Going to the current row raises no scroll events.
void TDataSet::SetRecNo(int recNo) {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    CheckBrowseMode();
    if (d.rows.empty())
        return;
    int target = std::clamp(recNo, 1, static_cast<int>(d.rows.size())) - 1;
    if (target == d.cur)
        return;
    d.MoveTo(*this, target);
}

// Holds the record's Id rather than its index, so it still finds the record after sorting or after
// other rows are deleted.
TBookmark TDataSet::GetBookmark() const {
    return d_->cur >= 0 ? TBookmark{d_->rows[static_cast<std::size_t>(d_->cur)].Id} : TBookmark{};
}

bool TDataSet::BookmarkValid(TBookmark b) const {
    return Active() && d_->IndexOfId(b.Id) >= 0;
}

void TDataSet::GotoBookmark(TBookmark b) {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    // Tested before the pending edit is settled, so a stale bookmark does not cause a post.
    if (d.IndexOfId(b.Id) < 0)
        Error(kNotFound);
    CheckBrowseMode();
    // Looked up again because settling the edit can move the row, or remove it if it was an
    // untouched insert.
    int i = d.IndexOfId(b.Id);
    if (i < 0)
        Error(kNotFound);
    d.MoveTo(*this, i);
}

// Moves to the first matching row. If the first search finds nothing, it returns false with the
// cursor and any pending edit untouched.
bool TDataSet::Locate(const UnicodeString& keyFields, const Variant& keyValues,
                      TLocateOptions options) {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    int i = d.Search(*this, keyFields, keyValues, options);
    if (i < 0)
        return false;
    // Settling the edit may shift rows, so the match is remembered by Id. If that very row has
    // gone, the search is run once more.
    std::int64_t id = d.rows[static_cast<std::size_t>(i)].Id;
    CheckBrowseMode();
    i = d.IndexOfId(id);
    if (i < 0)
        i = d.Search(*this, keyFields, keyValues, options);
    if (i < 0)
        return false;
    d.MoveTo(*this, i);
    return true;
}

// Reads fields from the first matching row without moving the cursor or ending an edit. One result
// field gives its plain value, several give an array in the order named, and no match gives null.
Variant TDataSet::Lookup(const UnicodeString& keyFields, const Variant& keyValues,
                         const UnicodeString& resultFields) {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    std::vector<UnicodeString> names = SplitNames(resultFields);
    std::vector<TField*> results;
    for (const auto& n : names)
        results.push_back(FieldByName(n));
    int i = d.Search(*this, keyFields, keyValues, 0);
    if (i < 0)
        return Variant::Null();
    // While this view lives, field values are read from the found row; its destructor puts the
    // earlier view back once the result has been taken.
    TRecordView view = ViewRecord(i + 1, false);
    if (results.size() == 1)
        return results[0]->Value();
    Variant out = Variant::CreateArray(0, static_cast<int>(results.size()) - 1);
    for (std::size_t k = 0; k < results.size(); ++k)
        out[static_cast<int>(k)] = results[k]->Value();
    return out;
}

// Puts a new row before the current one, or at the end when called through Append. With the cursor
// on index 2 the new row becomes index 2 and the old one index 3.
void TDataSet::Insert() {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    d.CheckModifiable(*this);
    CheckBrowseMode();
    DoBeforeInsert();
    if (d.state != TDataSetState::dsBrowse)
        Error(kInterrupted);
    DoBeforeScroll();
    if (d.state != TDataSetState::dsBrowse)
        Error(kInterrupted);
    // Remembers the record to return to if the insert is cancelled; 0 means there was none.
    d.insertReturnId = d.cur >= 0 ? d.Current().Id : 0;
    DataRecord r = d.NewRecord();
    r.Status = TUpdateStatus::usInserted;
    std::size_t at = d.cur < 0 ? 0 : static_cast<std::size_t>(d.cur);
    if (d.appending)
        at = d.rows.size();
    d.rows.insert(d.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
    d.cur = static_cast<int>(at);
    d.bof = d.eof = false;
    d.modified = false;
    d.SetState(TDataSetState::dsInsert);
    try {
        d.CalculateCurrent(*this);
        DoOnNewRecord();
    } catch (...) {
        // Takes the new row out again after an error in a handler. If the handler has already
        // posted or cancelled the row, there is nothing left to undo.
        if (d.state == TDataSetState::dsInsert) {
            d.EraseRow(static_cast<std::size_t>(d.cur));
            int back = d.IndexOfId(d.insertReturnId);
            if (back >= 0)
                d.cur = back;
            d.modified = false;
            try {
                d.SetState(TDataSetState::dsBrowse);
                d.CalculateCurrent(*this);
                d.NotifyData(nullptr);
            } catch (...) {
                // the first error is the one to report
            }
        }
        throw;
    }
    // Defaults set in OnNewRecord do not count as changes, so a row the user has not touched is
    // dropped, not posted, when the cursor moves on.
    d.modified = false;
    d.NotifyData(nullptr);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Append() {
    // Lowers the flag even if Insert throws; otherwise the next plain Insert would add its row at
    // the end.
    struct Flag {
        bool& f;
        ~Flag() { f = false; }
    } flag{d_->appending};
    d_->appending = true;
    Insert();
}

// Does nothing if an edit is already open, and starts an insert when there are no rows.
void TDataSet::Edit() {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    d.CheckModifiable(*this);
    if (d.Editing())
        return;
    if (d.rows.empty()) {
        Insert();
        return;
    }
    DoBeforeEdit();
    if (d.state != TDataSetState::dsBrowse || d.cur < 0)
        Error(kInterrupted);
    // A full copy, taken before any write. Cancel puts it back, and PostInternal takes the
    // original values and the earlier status from it.
    d.backup = d.Current();
    d.modified = false;
    d.SetState(TDataSetState::dsEdit);
    d.CalculateCurrent(*this);
    d.NotifyData(nullptr);
    DoAfterEdit();
}

// Goes through the full post even if nothing was changed, whereas CheckBrowseMode would cancel
// such an edit.
void TDataSet::Post() {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    if (!d.Editing())
        Error(kNotEditing);
    d.NotifyUpdateData();
    d.PostInternal(*this);
}

void TDataSet::Cancel() {
    Impl& d = *d_;
    if (!d.Editing())
        return;
    d.CheckNotCalculating(*this);
    DoBeforeCancel();
    if (!d.Editing())
        return;
    // A cancelled insert removes its row and returns to the record that was current before, if it
    // still exists.
    if (d.state == TDataSetState::dsInsert) {
        d.EraseRow(static_cast<std::size_t>(d.cur));
        int back = d.IndexOfId(d.insertReturnId);
        if (back >= 0)
            d.cur = back;
        if (!d.rows.empty())
            d.bof = d.eof = false;
    } else {
        d.Current() = std::move(d.backup);
    }
    d.backup = DataRecord{};
    d.modified = false;
    d.SetState(TDataSetState::dsBrowse);
    d.ResortIfOrdered(*this); // the row goes back to the place of its old values
    d.CalculateCurrent(*this);
    d.NotifyData(nullptr);
    DoAfterCancel();
}

void TDataSet::Delete() {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    d.CheckModifiable(*this);
    // A row still being inserted was never posted, so it is just cancelled, without delete events
    // or a log entry.
    if (d.state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (d.rows.empty())
        Error(kEmpty);
    TDataSetState before = d.state;
    DoBeforeDelete();
    // The state may be browse or edit, but the handlers must leave it as it was.
    if (d.state != before || d.rows.empty())
        Error(kInterrupted);
    DoBeforeScroll();
    if (d.state != before || d.rows.empty())
        Error(kInterrupted);
    // During an edit the current row holds unposted values, so the log must work from the backup.
    // base refers into the rows or the backup, and so the entry is filled before either is
    // cleared.
    const DataRecord& base = d.state == TDataSetState::dsEdit ? d.backup : d.Current();
    // A row added here and then deleted leaves no trace in the log. For a modified row the
    // original values are logged, and it keeps the log number it already had.
    if (base.Status != TUpdateStatus::usInserted) {
        DeletedRecord del;
        del.Rec.Id = base.Id;
        del.Rec.Values = base.Status == TUpdateStatus::usModified ? base.Original : base.Values;
        del.Rec.Status = TUpdateStatus::usDeleted;
        del.Rec.LogSeq = base.LogSeq ? base.LogSeq : d.nextSeq++;
        auto at = static_cast<std::size_t>(d.cur);
        // The old place is kept in two ways, as the Id of the row that followed, 0 if it was the
        // last, and as an index.
        del.NextId = at + 1 < d.rows.size() ? d.rows[at + 1].Id : 0;
        del.Index = at;
        d.deleted.push_back(std::move(del));
    }
    d.EraseRow(static_cast<std::size_t>(d.cur));
    d.bof = d.eof = d.rows.empty();
    d.backup = DataRecord{};
    d.modified = false;
    d.SetState(TDataSetState::dsBrowse);
    d.CalculateCurrent(*this);
    d.NotifyData(nullptr);
    DoAfterDelete();
    DoAfterScroll();
}

TUpdateStatus TDataSet::UpdateStatus() const {
    const Impl& d = *d_;
    if (d.cur < 0)
        return TUpdateStatus::usUnmodified;
    if (d.state == TDataSetState::dsInsert)
        return TUpdateStatus::usInserted;
    return d.Logged(static_cast<std::size_t>(d.cur)).Status;
}

// Makes field reads come from record recNo, counted from 1, for as long as the returned object
// lives. The cursor does not move.
TRecordView TDataSet::ViewRecord(int recNo, bool calculate) {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    if (recNo < 1 || recNo > static_cast<int>(d.rows.size()))
        Error(u"No existe el registro " + ustr::IntToStr(recNo) + u".");
    int previous = d.view;
    d.view = recNo - 1;
    // Created before the calculation, so an error in the handler still puts the previous view
    // back.
    TRecordView v(this, previous);
    if (calculate)
        d.Calculate(*this, recNo - 1);
    return v;
}

void TDataSet::DisableControls() {
    ++d_->disableCount;
}

void TDataSet::EnableControls() {
    Impl& d = *d_;
    // Calls nest, and only the one that brings the count to zero sends notices. A call without a
    // matching DisableControls is ignored.
    if (d.disableCount == 0 || --d.disableCount > 0)
        return;
    if (d.stateChangedWhileDisabled) {
        bool active = d.activeChangedWhileDisabled;
        // Cleared before the notice, so changes recorded while the sources react are not lost.
        d.stateChangedWhileDisabled = d.activeChangedWhileDisabled = false;
        d.NotifyState(active);
    }
    d.NotifyData(nullptr);
}

bool TDataSet::ReadOnly() const {
    return d_->readOnly;
}

// Refused during an edit. The state itself does not change, yet a state notice is sent so that the
// sources can look at the new setting.
void TDataSet::SetReadOnly(bool v) {
    Impl& d = *d_;
    if (d.readOnly == v)
        return;
    if (d.Editing())
        Error(u"No se puede cambiar a solo lectura ni volver de ella con un registro en edición.");
    d.readOnly = v;
    d.NotifyState(false);
}

bool TDataSet::ControlsDisabled() const {
    return d_->disableCount > 0;
}

// Fetches the data again and tries to stay on the same record. Posted changes held in the old
// rows, and the log of deletions, are replaced by what arrives.
void TDataSet::DoRefresh() {
    Impl& d = *d_;
    d.CheckActive(*this);
    d.CheckNotCalculating(*this);
    CheckBrowseMode();
    DoBeforeRefresh();
    if (d.state != TDataSetState::dsBrowse)
        Error(kInterrupted);
    std::vector<TField*> keys;
    for (TField* f : d.dataFields)
        if (f->ProviderFlags() & pfInKey)
            keys.push_back(f);
    // The key values must be copied now, as the old rows are gone by the time they are compared.
    PacketRow keyValues;
    if (d.cur >= 0)
        for (TField* f : keys)
            keyValues.push_back(d.ValueOf(*f));
    int oldPos = d.cur;

    // Fetched and built aside first, so an error up to this point leaves the old rows in use.
    DataPacket p = InternalFetch();
    ++d.fetchCount;
    std::vector<TField*> convert;
    std::vector<int> slots = d.MapColumns(*this, p.Fields, convert);
    std::vector<DataRecord> built = d.BuildRows(*this, p, slots, convert);
    d.Commit(std::move(p.Fields), slots);
    d.rows = std::move(built);
    d.deleted.clear();
    d.view = -1;
    d.cur = -1;
    // Sorted before the position is looked for, so the index found below is final.
    d.ResortIfOrdered(*this);

    int n = static_cast<int>(d.rows.size());
    bool same = false;
    if (oldPos >= 0 && !keys.empty()) {
        for (int i = 0; i < n && d.cur < 0; ++i) {
            bool all = true;
            // Slots are read anew, because the columns may have arrived in another order than
            // before.
            for (std::size_t k = 0; k < keys.size() && all; ++k)
                all = d.rows[static_cast<std::size_t>(i)]
                          .Values[static_cast<std::size_t>(Impl::SlotOf(*keys[k]))] == keyValues[k];
            if (all)
                d.cur = i;
        }
        same = d.cur >= 0;
    } else if (oldPos >= 0 && oldPos < n) {
        // Without key fields, the same position is taken to be the same record.
        d.cur = oldPos;
        same = true;
    }
    // If the record has gone, the nearest position is used: old index 7 with 5 rows left gives 4,
    // and -1 gives 0.
    if (d.cur < 0 && n > 0)
        d.cur = std::clamp(oldPos, 0, n - 1);
    d.bof = d.eof = n == 0;
    d.CalculateCurrent(*this);
    d.NotifyData(nullptr);
    DoAfterRefresh();
    // A scroll is reported only when the cursor ended on a record not recognised as the old one.
    if (!same && d.cur >= 0 && d.state == TDataSetState::dsBrowse)
        DoAfterScroll();
}

// ---------------------------------------------------------------- events

#define ZV_FIRE(method, handler)                                                                   \
    void TDataSet::method() {                                                                      \
        if (handler)                                                                               \
            handler(this);                                                                         \
    }
// Each line defines a method that calls its handler with the data set, or does nothing when none
// is assigned. An exception from a handler passes to the caller, which is how a Before event can
// stop an operation.
ZV_FIRE(DoBeforeOpen, BeforeOpen)
ZV_FIRE(DoAfterOpen, AfterOpen)
ZV_FIRE(DoBeforeClose, BeforeClose)
ZV_FIRE(DoAfterClose, AfterClose)
ZV_FIRE(DoBeforeInsert, BeforeInsert)
ZV_FIRE(DoAfterInsert, AfterInsert)
ZV_FIRE(DoOnNewRecord, OnNewRecord)
ZV_FIRE(DoBeforeEdit, BeforeEdit)
ZV_FIRE(DoAfterEdit, AfterEdit)
ZV_FIRE(DoBeforePost, BeforePost)
ZV_FIRE(DoAfterPost, AfterPost)
ZV_FIRE(DoBeforeCancel, BeforeCancel)
ZV_FIRE(DoAfterCancel, AfterCancel)
ZV_FIRE(DoBeforeDelete, BeforeDelete)
ZV_FIRE(DoAfterDelete, AfterDelete)
ZV_FIRE(DoBeforeScroll, BeforeScroll)
ZV_FIRE(DoAfterScroll, AfterScroll)
ZV_FIRE(DoOnCalcFields, OnCalcFields)
ZV_FIRE(DoBeforeRefresh, BeforeRefresh)
ZV_FIRE(DoAfterRefresh, AfterRefresh)
#undef ZV_FIRE
