#pragma once
// Inside of TDataSet, shared by the dataset, its fields and the client dataset. Not installed.
//
// Rows live in one vector in cursor order; a row under edit is changed in place and a copy taken
// at Edit restores it on Cancel. The change log is the rows' own status plus the list of deleted
// rows; LogSeq orders the entries (and is the id a delta row carries), 0 meaning "not logged".
#include "platform/data/dataset.h"
#include "platform/data/datasource.h"
#include <algorithm>

struct DataRecord {
    std::int64_t Id = 0;       // bookmark
    PacketRow Values;          // packet columns
    PacketRow Calc;            // one per calculated field
    PacketRow Original;        // values as read, while modified
    std::vector<bool> Changed; // per packet column: written since read (empty: none)
    TUpdateStatus Status = TUpdateStatus::usUnmodified;
    std::int64_t LogSeq = 0;
};

struct DeletedRecord {
    DataRecord Rec;          // Values hold the values as read
    std::int64_t NextId = 0; // the row that followed it when it was deleted (0: the end)
    std::size_t Index = 0;   // its position then
};

// Splits "A;B" into trimmed names; empty parts are dropped.
std::vector<UnicodeString> SplitNames(const UnicodeString& s);

// One key of the order the rows are kept in.
struct DataSortKey {
    UnicodeString Field;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// What the fields answer inside OnReconcileError.
struct ReconcileContext {
    const DeltaRow* Row = nullptr;
    const RefusedRow* Refused = nullptr;
    PacketRow Corrections; // by delta field, Empty when not set
};

struct TDataSet::Impl {
    std::vector<std::unique_ptr<TField>> fields;
    std::size_t persistentCount = 0; // fields added with AddField come first
    std::vector<TField*> dataFields; // in field order, bound while open
    std::vector<TField*> calcFields;
    std::vector<PacketField> columns; // of the open packet

    TDataSetState state = TDataSetState::dsInactive;
    std::vector<DataRecord> rows;
    std::vector<DeletedRecord> deleted; // in the order of deletion
    int cur = -1;
    std::uint64_t fetchCount = 0;
    bool bof = true;
    bool eof = true;
    bool modified = false;
    std::int64_t nextId = 1;
    std::int64_t nextSeq = 1;

    DataRecord backup;               // the row as it was at Edit
    std::int64_t insertReturnId = 0; // the row current before Insert
    bool appending = false;

    int view = -1; // row the fields read instead of cur
    bool calculating = false;
    int disableCount = 0;
    bool readOnly = false;
    bool stateChangedWhileDisabled = false;
    bool activeChangedWhileDisabled = false;
    std::vector<TDataSource*> sources;
    ReconcileContext* recon = nullptr;

    // The order the rows are kept in (the client dataset's index); empty: the order they came
    // in, new rows where they were inserted.
    std::vector<DataSortKey> order;

    static const Variant& NullValue() {
        static const Variant null = Variant::Null();
        return null;
    }

    int ReadIndex() const { return view >= 0 ? view : cur; }

    const Variant& ValueOf(const TField& f) const {
        int r = ReadIndex();
        if (state == TDataSetState::dsInactive || r < 0 || r >= static_cast<int>(rows.size()) ||
            f.slot_ < 0)
            return NullValue();
        const DataRecord& rec = rows[static_cast<std::size_t>(r)];
        const PacketRow& src = f.kind_ == TFieldKind::fkData ? rec.Values : rec.Calc;
        return static_cast<std::size_t>(f.slot_) < src.size()
                   ? src[static_cast<std::size_t>(f.slot_)]
                   : NullValue();
    }

    DataRecord& Current() { return rows[static_cast<std::size_t>(cur)]; }

    int IndexOfId(std::int64_t id) const {
        if (id == 0)
            return -1;
        if (cur >= 0 && rows[static_cast<std::size_t>(cur)].Id == id)
            return cur;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Id == id)
                return static_cast<int>(i);
        return -1;
    }

    void CheckModifiable(const TDataSet& self) const;
    bool Editing() const {
        return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    }

    // The record the change log holds for row i (the copy taken at Edit while it is edited).
    const DataRecord& Logged(std::size_t i) const {
        if (state == TDataSetState::dsEdit && static_cast<int>(i) == cur)
            return backup;
        return rows[i];
    }

    DataRecord NewRecord() {
        DataRecord r;
        r.Id = nextId++;
        r.Values.assign(columns.size(), Variant::Null());
        if (!calcFields.empty())
            r.Calc.assign(calcFields.size(), Variant::Null());
        return r;
    }

    void ClearLog(DataRecord& r) {
        r.Status = TUpdateStatus::usUnmodified;
        r.Original.clear();
        r.Changed.clear();
        r.LogSeq = 0;
    }

    // Removes row i keeping the cursor on the same row when it survives.
    void EraseRow(std::size_t i) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        int ii = static_cast<int>(i);
        if (ii < cur)
            --cur;
        if (cur >= static_cast<int>(rows.size()))
            cur = static_cast<int>(rows.size()) - 1;
        if (rows.empty()) {
            cur = -1;
            bof = eof = true;
        }
    }

    // Puts a deleted row back where it was, as an unmodified row with `values`.
    void Restore(DeletedRecord&& d, PacketRow values) {
        DataRecord r = std::move(d.Rec);
        r.Values = std::move(values);
        if (!calcFields.empty())
            r.Calc.assign(calcFields.size(), Variant::Null());
        ClearLog(r);
        std::size_t at = std::min(d.Index, rows.size());
        if (d.NextId != 0) {
            int n = IndexOfId(d.NextId);
            if (n >= 0)
                at = static_cast<std::size_t>(n);
        }
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
        if (cur < 0) {
            cur = 0;
            bof = eof = false;
        } else if (static_cast<int>(at) <= cur) {
            ++cur;
        }
    }

    // A packet row (in columns) as delta values (in data fields).
    PacketRow ToDelta(const PacketRow& row) const {
        PacketRow out;
        out.reserve(dataFields.size());
        for (TField* f : dataFields)
            out.push_back(row[static_cast<std::size_t>(f->slot_)]);
        return out;
    }

    static int SlotOf(const TField& f) { return f.slot_; }

    // ---- Operations (dataset.cpp). `self` is the dataset this is the inside of.
    void CheckActive(const TDataSet& self) const;
    void CheckNotCalculating(const TDataSet& self) const;
    void CheckWritable(const TDataSet& self, const TField& f) const;
    void WriteField(TDataSet& self, TField& f, const Variant& v);
    void Calculate(TDataSet& self, int index);
    void CalculateCurrent(TDataSet& self) {
        if (cur >= 0)
            Calculate(self, cur);
    }
    void SetState(TDataSetState s);
    void NotifyState(bool activeChanged);
    void NotifyData(TField* f);
    void NotifyUpdateData();
    // Column of every data field for `cols` (raises naming a missing one); fills `convert` with
    // the data fields whose values must be converted to the field's type.
    std::vector<int> MapColumns(const TDataSet& self, const std::vector<PacketField>& cols,
                                std::vector<TField*>& convert) const;
    void MakeDynamicFields(TDataSet& self, const std::vector<PacketField>& cols);
    std::vector<DataRecord> BuildRows(const TDataSet& self, DataPacket& p,
                                      const std::vector<int>& slots,
                                      const std::vector<TField*>& convert);
    void Commit(std::vector<PacketField> cols, const std::vector<int>& slots);
    void ClearData();
    void DropDynamicFields();
    void Open(TDataSet& self, DataPacket p, bool fetch);
    void PostInternal(TDataSet& self);
    // The current row changed: its calculation, the controls told, AfterScroll. A calculation
    // that fails does not keep the rest from the new row (what follows the current row must not
    // stay on the old one); its error is raised after them.
    void Scrolled(TDataSet& self);
    void MoveTo(TDataSet& self, int index);
    // First (last false) and Last: to one end of the rows, with the checks and events of a scroll.
    void ScrollToEnd(TDataSet& self, bool last);
    int Search(TDataSet& self, const UnicodeString& keyFields, const Variant& keyValues,
               TLocateOptions options);
    // Puts the rows in `order` (with none, in the order they came: by bookmark), equal keys in
    // the order they came; the current row stays current wherever it lands. Nothing fires; the
    // caller tells the controls. Unknown field names raise.
    void Resort(TDataSet& self);
    void ResortIfOrdered(TDataSet& self) {
        if (!order.empty())
            Resort(self);
    }
};
