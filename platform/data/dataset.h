#pragma once
// TDataSet: rows in memory with a cursor, the state machine and its events.
//
// The order of every operation's events, the "post or cancel a pending edit" rule and what a field
// write does are those of the client dataset semantics the record rules rely on (see the fields
// header). In short:
//   Open    BeforeOpen, fetch, bind fields, browse, AfterOpen, AfterScroll (only with rows)
//   Insert  (post/cancel pending) BeforeInsert, BeforeScroll, new row, insert, OnNewRecord,
//           modified reset, AfterInsert, AfterScroll                 (Append: the row at the end)
//   Edit    BeforeEdit, edit, calculated fields, AfterEdit           (nothing when already editing)
//   Post    BeforePost, required check, change log, browse, AfterPost
//   Cancel  BeforeCancel, values restored (an insert is removed), browse, AfterCancel
//   Delete  BeforeDelete, BeforeScroll, row removed, browse, AfterDelete, AfterScroll
//           (in insert state a Delete is a Cancel)
//   Move    (post/cancel pending) BeforeScroll, move, AfterScroll (none when it cannot move)
//   Close   BeforeClose, inactive, AfterClose (a pending edit is dropped, not posted)
// A Before* handler that raises stops its operation with nothing changed (BeforePost keeps the
// state and the values). An After* handler that raises leaves the operation done. OnNewRecord
// raising undoes the insert. A failing open (BeforeOpen, fetch, binding, the first row's
// calculation) leaves the dataset inactive. A move whose new row fails to calculate still tells
// the controls and fires AfterScroll, then raises that error. Edit on an empty dataset inserts.
// Errors of the dataset are EDatabaseError with Spanish messages, prefixed by the dataset's name
// when it has one.
//
// Data sources (datasource.h) hear, in this order inside each operation: the state change when the
// state changes, then "data changed" with no field once the row shown changed (open, close, move,
// insert, edit, post, cancel, delete, refresh), before the After* event. Field writes notify with
// the field. "Update data" is asked before a post, so a control writes back what is still typed.
//
// Calculated fields are computed when a row becomes current or is viewed (ViewRecord), on entering
// edit and after every write while editing; OnCalcFields runs in state dsCalcFields, in which only
// calculated fields may be written and the dataset's own cursor may not move (EDatabaseError). It
// may open and close other datasets freely. A calculation never nests on one dataset.
//
// Ownership: the dataset owns its fields (persistent ones added with AddField live as long as the
// dataset; dynamic ones, made at open when there are no persistent fields, die at close). Data
// sources are not owned: a data source detaches itself when destroyed, and a dataset being
// destroyed detaches its data sources. Every handler runs on the caller's thread; one thread only.
#include "platform/core/component.h"
#include "platform/data/field.h"
#include "platform/data/packet.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDataSource;

enum class TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

// Where a row stands in the change log.
enum class TUpdateStatus : std::uint8_t { usUnmodified, usModified, usInserted, usDeleted };

enum TLocateOption : std::uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = std::uint8_t; // a set of TLocateOption bits

// Names one row for the life of the dataset's data (until close); 0 names no row.
struct TBookmark {
    std::int64_t Id = 0;
    explicit operator bool() const { return Id != 0; }
    bool operator==(const TBookmark&) const = default;
};

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

class TDataSet;

// While alive, every field of the dataset reads row `recNo` instead of the current one; nothing
// moves and nothing fires. See TDataSet::ViewRecord.
class [[nodiscard]] TRecordView {
public:
    TRecordView(TRecordView&& o) noexcept;
    TRecordView& operator=(TRecordView&&) = delete;
    ~TRecordView();

private:
    friend class TDataSet;
    TRecordView(TDataSet* ds, int previous) : ds_(ds), previous_(previous) {}
    TDataSet* ds_;
    int previous_;
};

// A component: Name and Tag are TComponent's; an owner, when given, frees the dataset.
class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner = nullptr);
    ~TDataSet() override;

    // ---- Fields
    // Adds a persistent field named `fieldName` (data fields bind by that name, case-insensitive,
    // to a packet column at open). The dataset owns it. Raises when the dataset is active or a
    // field of that name exists.
    template <class F>
    F* AddField(const UnicodeString& fieldName, TFieldKind kind = TFieldKind::fkData) {
        auto f = std::make_unique<F>();
        f->SetFieldName(fieldName);
        f->SetFieldKind(kind);
        F* raw = f.get();
        AddField(std::move(f));
        return raw;
    }
    TField* AddField(std::unique_ptr<TField> field);
    int FieldCount() const;
    // Raises EListError outside 0 .. FieldCount()-1.
    TField* Fields(int index) const;
    // Case-insensitive. FieldByName raises EDatabaseError "Campo '<name>' no encontrado.".
    TField* FieldByName(const UnicodeString& fieldName) const;
    TField* FindField(const UnicodeString& fieldName) const;

    // ---- State
    TDataSetState State() const;
    bool Active() const;
    void Open();
    void Close();
    // True once the row in edit or insert was written (OnNewRecord's writes do not count).
    bool Modified() const;
    // Posts a pending edit when the row was modified, cancels it otherwise; nothing in browse.
    void CheckBrowseMode();
    // How many fetches have given this dataset its rows so far (each open from the provider and
    // each refresh); what was computed from its rows may be kept while this stays the same.
    std::uint64_t FetchCount() const;

    // ---- Navigation
    void First();
    void Last();
    void Next();
    void Prior();
    // Moves up to `distance` rows and returns how many it moved (negative backwards).
    int MoveBy(int distance);
    bool Bof() const;
    bool Eof() const;
    bool IsEmpty() const;
    int RecordCount() const;
    // 1-based position of the current row, 0 when there is none.
    int RecNo() const;
    // Moves to row `recNo` (clamped to the rows there are) with the move events.
    void SetRecNo(int recNo);
    TBookmark GetBookmark() const;
    bool BookmarkValid(TBookmark b) const;
    // Raises EDatabaseError "Registro no encontrado." when the row is gone.
    void GotoBookmark(TBookmark b);
    // `keyFields` "A;B" with `keyValues` a variant array of as many values (one value for one
    // field). Found: moves there with the move events and returns true. Not found: false, nothing
    // moves, nothing fires. Unknown field names raise.
    bool Locate(const UnicodeString& keyFields, const Variant& keyValues, TLocateOptions options);
    // The values of `resultFields` ("A;B": a variant array) in the first row matching exactly;
    // Null when none. The cursor does not move.
    Variant Lookup(const UnicodeString& keyFields, const Variant& keyValues,
                   const UnicodeString& resultFields);

    // ---- Editing
    void Insert();
    void Append();
    // On an empty dataset Edit inserts, as the platform does.
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    TUpdateStatus UpdateStatus() const; // of the current row
    // Rows shown to be read, not changed: Insert, Append, Edit and Delete raise EDatabaseError,
    // and data-aware controls offer no editing (they hear the change as a state change). Raises
    // while a row is in edit or insert.
    bool ReadOnly() const;
    void SetReadOnly(bool v);

    // ---- For data-aware controls
    // Rows shown by controls are read through ViewRecord(recNo): until the returned view ends,
    // the fields read that row (1-based), with its calculated fields computed first when
    // `calculate`. Writes are refused while a row other than the current one is viewed.
    TRecordView ViewRecord(int recNo, bool calculate = true);
    // Nested; while disabled no data source hears anything. The last EnableControls tells them
    // all that the data changed.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    // ---- Events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforePost, AfterPost;
    TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    TDataSetNotifyEvent BeforeScroll, AfterScroll, OnCalcFields;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;

    struct Impl;

protected:
    // The rows to open with: field list and rows as arrays in field order. Raising fails the
    // open (the dataset stays inactive).
    virtual DataPacket InternalFetch() = 0;
    // Refetches and keeps the current row where it still exists (found by the fields with
    // pfInKey, or by position when there are none). Without a pending change only.
    void DoRefresh();
    // Opens on `packet` with the open events (used by fetch-less opens of derived classes).
    void OpenWith(DataPacket packet);

    // The events, overridable by derived datasets (call the base to fire the handler).
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoOnNewRecord();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoOnCalcFields();
    virtual void DoBeforeRefresh();
    virtual void DoAfterRefresh();

    [[noreturn]] void Error(const UnicodeString& message) const;
    Impl& D() const { return *d_; }

private:
    friend class TField;
    friend class TDataSource;
    friend class TRecordView;
    std::unique_ptr<Impl> d_;
};
