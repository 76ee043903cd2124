/*
 * Turns a change set sent by a client into INSERT, UPDATE and DELETE statements on the one table
 * its provider edits, and says row by row what was refused and why. The change set's fields are
 * first mapped to table columns and the shape of its rows is checked; a fault there throws before
 * a transaction is opened. Then each row is converted to column types, checked for required
 * values, rights and date order, and written with a WHERE on its original values, so a row
 * somebody else changed meanwhile is refused. A single change set can commit its good rows and
 * list the refused ones; several change sets applied together commit as a whole or not at all.
 * History rows are written in the same transaction as the changes they describe, and the history
 * guard is told of them once the commit has succeeded.
 */
#include "appserver/resolver.h"
#include "appserver/errors.h"
#include "appserver/historyguard.h"
#include "appserver/numbertext.h"
#include "appserver/refusals.h"
#include "appserver/store/isodate.h"
#include "appserver/store/store.h"
#include <algorithm>
#include <cmath>
#include <optional>

namespace zsrv {
namespace {

// A row refused before or while it reached the database.
struct Refusal {
    // A ServerErrorCode; IntegerValue and WriteValue use the same codes but return 0 for success,
    // which never reaches a Refusal.
    std::int32_t Code;
    // What the refusal is about, depending on Code: a column name, the refused company, the key's
    // column names, the related tables or the store's own message. Empty for kErrChanged and
    // kErrOwnNotes.
    UnicodeString Arg;
};

// One field of the change set tied to its column. Col points into the table's Columns, so two
// fields are the same column exactly when the pointers are equal; FieldOf and the check for
// repeated fields rely on that.
struct FieldMap {
    const ColumnDef* Col;
    std::uint8_t Flags;
};

// Returns 0 with the whole number in `out`, or an error code, after which `out` must not be used.
// Fractions are refused, not rounded: for a range of -32768 to 32767, 12.5 gives kErrInvalid and
// 40000 gives kErrOutOfRange.
std::int32_t IntegerValue(const Variant& v, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    switch (v.Type()) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
        out = v.AsInt64();
        break;
    case VarType::Double: {
        double d = v.AsDouble();
        if (!std::isfinite(d) || d != std::trunc(d))
            return kErrInvalid;
        // The range is tested while the value is still a double, because converting a double that
        // does not fit into an int64 is undefined behaviour.
        if (d < static_cast<double>(lo) || d > static_cast<double>(hi))
            return kErrOutOfRange;
        out = static_cast<std::int64_t>(d);
        break;
    }
    case VarType::String: {
        std::int32_t i;
        // Plain integers take this direct way. Other text is read as a double below, so a whole
        // number too big for 32 bits ends as out of range instead of invalid.
        if (ustr::TryStrToInt(v.AsString(), i)) {
            out = i;
            break;
        }
        double d;
        if (!TextToDouble(v.AsString(), d) || d != std::trunc(d))
            return kErrInvalid;
        if (d < static_cast<double>(lo) || d > static_cast<double>(hi))
            return kErrOutOfRange;
        out = static_cast<std::int64_t>(d);
        break;
    }
    default:
        return kErrInvalid;
    }
    // The integer and short text cases arrive here without a range test of their own; for the
    // double cases this repeats a test already passed.
    return out < lo || out > hi ? kErrOutOfRange : 0;
}

// The key's column names joined with commas, for the text of a duplicate refusal.
UnicodeString KeyNames(const TableDef& t) {
    UnicodeString s;
    for (int k : t.Key) {
        if (!s.empty())
            s += u", ";
        s += t.Columns[static_cast<std::size_t>(k)].WName;
    }
    return s;
}

// The tables a foreign-key refusal may be about: those this table refers to and those that refer
// to it.
UnicodeString RelatedTables(const TableDef& t) {
    UnicodeString s;
    auto add = [&s](const UnicodeString& n) {
        if (s.find(n) != UnicodeString::npos)
            return;
        if (!s.empty())
            s += u", ";
        s += n;
    };
    for (const auto& fk : t.ForeignKeys)
        add(ustr::FromUtf8(fk.RefTable));
    for (const auto& other : AllTables())
        for (const auto& fk : other.ForeignKeys)
            if (fk.RefTable == t.Name)
                add(other.WName);
    return s;
}

// Applies one change set to one table. It is used in one of two ways: Run does everything
// including the transaction, while ApplyDeltas calls Check, ApplyRows, ReadBack and Entries in
// that order and owns the transaction itself. An instance serves one apply, since the field map
// and the history entries pile up in it.
class Resolver {
public:
    // The provider must have a table to edit: p.Edits is dereferenced here, and both entry points
    // test it first. The arguments are kept as references, so they must outlive the object.
    Resolver(IStoreConnection& c, const ProviderDef& p, const Delta& d, const SessionRights& r,
             const ChangeOrigin& origin, HistoryGuard& guard)
        : c_(c), dialect_(c.Dialect()), p_(p), t_(*p.Edits), d_(d), rights_(r), origin_(origin),
          guard_(guard), history_(KeepsHistory(t_)) {}

    // Applies the rows in order and commits those that went through, unless more than `maxErrors`
    // are refused. With maxErrors 2 the third refusal gives up the whole change set; with 0 the
    // first one does; a negative value sets no limit. Throws EServerError when the failure is not
    // one row's own.
    ApplyResult Run(std::int32_t maxErrors) {
        MapFields();
        CheckShapes();
        ApplyResult result;
        if (d_.Rows.empty())
            return result;
        // A row and its history row go together. A change set of one row needs no savepoint
        // around its row: when the row fails, the whole transaction goes.
        const bool single = d_.Rows.size() == 1;
        // The guard is asked before the write transaction is opened, with the companies on both
        // the old and the new side of the rows.
        if (history_)
            guard_.Admit(c_, Companies());
        // Kept apart from the block below: when the transaction could not be opened there is
        // nothing to roll back.
        try {
            c_.BeginWrite();
        } catch (const EStoreError& e) {
            throw EServerError(p_.Name + u": " + e.Message());
        }
        try {
            for (const auto& row : d_.Rows) {
                if (!single)
                    c_.BeginRow();
                std::optional<Refusal> refusal;
                try {
                    refusal = ApplyRow(row);
                } catch (const EStoreError& e) {
                    // A busy database says nothing about this row. Turning it into a refusal would
                    // blame the row and go on to the next, so it ends the whole apply through the
                    // outer handler.
                    if (e.Kind() == StoreErrorKind::Busy)
                        throw;
                    refusal = FromStore(e);
                }
                if (!refusal) {
                    if (!single)
                        c_.EndRow();
                    continue;
                }
                // The rollback comes before Message and CurrentValues, so that what they read is
                // not touched by the failed row. With several rows, the earlier rows of the set
                // are still visible to them.
                if (single)
                    c_.Rollback();
                else
                    c_.RollbackRow();
                RefusedRow r;
                r.Id = row.Id;
                r.Kind = row.Kind;
                r.ErrorCode = refusal->Code;
                r.Message = Message(row, *refusal);
                r.CurrentValues = CurrentValues(row);
                result.Refused.push_back(std::move(r));
                // The refusal that goes over the limit is in the list already, so the client sees
                // it too. Rows after it are not tried.
                if (maxErrors >= 0 &&
                    static_cast<std::int32_t>(result.Refused.size()) > maxErrors) {
                    result.Committed = false;
                    break;
                }
            }
            // Must come before the commit, as ReadBack reads inside the change set's transaction.
            // A change set about to be rolled back reports no applied rows.
            if (c_.InTransaction() && result.Committed)
                ReadBack(result);
            if (!c_.InTransaction()) {
                // the one row was refused: its transaction is gone already
            } else if (result.Committed && !entries_.empty()) {
                // The history goes into the same transaction, so a change and its history stand or
                // fall together. The guard hears of the new heads after Commit has returned; told
                // earlier, it would hold heads that a failed commit had undone.
                const auto heads = WriteHistory(c_, entries_, origin_, guard_.Key(), &guard_);
                c_.Commit();
                guard_.Committed(heads);
            } else if (result.Committed) {
                c_.Commit();
            } else {
                c_.Rollback();
            }
        } catch (const EStoreError& e) {
            c_.Rollback();
            throw EServerError(p_.Name + u": " + e.Message());
        } catch (...) {
            c_.Rollback();
            throw;
        }
        result.ErrorCount = static_cast<std::int32_t>(result.Refused.size());
        return result;
    }

    // ---- For an apply of several providers' deltas in one transaction (ApplyDeltas): the
    // caller opens, commits or rolls back the transaction and writes the history.
    void Check() {
        // MapFields has to run first, since CheckShapes compares the rows with the number of
        // mapped fields. It appends to the map, so this must not be called twice on one object.
        MapFields();
        CheckShapes();
    }
    // False for a change set without rows, so that an empty one does not make ApplyDeltas ask the
    // guard for admission.
    bool KeepsHistoryRows() const { return history_ && !d_.Rows.empty(); }
    // Applies every row with no savepoint; the index of the first refused row and its refusal,
    // or nullopt when all went through (their history is in Entries()).
    std::optional<std::pair<std::size_t, Refusal>> ApplyRows() {
        for (std::size_t i = 0; i < d_.Rows.size(); ++i) {
            // No savepoint is needed here: the caller rolls back the whole transaction at the
            // first refusal, so the rows before it go as well.
            std::optional<Refusal> refusal;
            try {
                refusal = ApplyRow(d_.Rows[i]);
            } catch (const EStoreError& e) {
                if (e.Kind() == StoreErrorKind::Busy)
                    throw;
                refusal = FromStore(e);
            }
            if (refusal)
                return std::make_pair(i, *refusal);
        }
        return std::nullopt;
    }
    // Row i refused: what AS_ApplyUpdates says of it. Read once the transaction is rolled back.
    RefusedRow Refused(std::size_t i, const Refusal& refusal) {
        const DeltaRow& row = d_.Rows[i];
        RefusedRow r;
        r.Id = row.Id;
        r.Kind = row.Kind;
        r.ErrorCode = refusal.Code;
        r.Message = Message(row, refusal);
        r.CurrentValues = CurrentValues(row);
        return r;
    }
    std::vector<HistoryEntry>& Entries() { return entries_; }
    // The rows that went through as the server now holds them, read in the change set's own
    // transaction: what the store or the server set besides what was sent shows there.
    void ReadBack(ApplyResult& result) {
        for (const DeltaRow& row : d_.Rows) {
            if (row.Kind == TUpdateKind::ukDelete ||
                std::any_of(result.Refused.begin(), result.Refused.end(),
                            [&](const RefusedRow& r) { return r.Id == row.Id; }))
                continue;
            // Resulting gives the key as it stands after the change, so an update that changed the
            // key finds its row under the new one. A row that cannot be read back is left out of
            // Applied without an error.
            PacketRow now = RowByKey(Resulting(row));
            if (!now.empty())
                result.Applied.push_back({row.Id, std::move(now)});
        }
    }

    const UnicodeString& Name() const { return p_.Name; }

    // The companies the change set's rows belong to, before and after it.
    std::vector<std::int32_t> Companies() const {
        // Each code once, in order of first appearance. A row moved from company 3 to company 5
        // contributes both. Values that are not numeric are passed over, and without a company
        // field the list is empty.
        std::vector<std::int32_t> out;
        if (companyField_ < 0)
            return out;
        const auto f = static_cast<std::size_t>(companyField_);
        for (const auto& row : d_.Rows)
            for (const PacketRow* values : {&row.OldValues, &row.NewValues})
                if (f < values->size() && (*values)[f].IsNumeric()) {
                    const auto code = static_cast<std::int32_t>((*values)[f].AsInt64());
                    if (std::find(out.begin(), out.end(), code) == out.end())
                        out.push_back(code);
                }
        return out;
    }

private:
    // For faults of the change set as a whole. It throws and so ends the apply, where a Refusal
    // concerns one row and can leave the others standing.
    [[noreturn]] void Malformed(const UnicodeString& what) const {
        throw EServerError(p_.Name + u": el paquete de cambios no es válido: " + what + u".");
    }

    // Fills fields_, keyFields_, companyField_ and userField_, on which the rest of the class
    // depends. A field without a column in the table, or one sent twice, makes the whole change
    // set invalid.
    void MapFields() {
        for (const auto& f : d_.Fields) {
            int i = t_.Find(std::u16string_view(f.Name));
            if (i < 0)
                throw EServerError(p_.Name + u": el campo '" + f.Name +
                                   u"' no existe en la tabla " + t_.WName + u".");
            for (const auto& m : fields_)
                if (m.Col == &t_.Columns[static_cast<std::size_t>(i)])
                    Malformed(u"el campo '" + f.Name + u"' aparece dos veces");
            fields_.push_back({&t_.Columns[static_cast<std::size_t>(i)], f.ProviderFlags});
        }
        // Every key column must have been sent: the WHERE, the reading of current rows and the
        // history all identify the row by it. keyFields_ keeps the order of the table's key.
        for (int k : t_.Key) {
            const ColumnDef* key = &t_.Columns[static_cast<std::size_t>(k)];
            int at = FieldOf(key);
            if (at < 0)
                Malformed(u"falta el campo llave '" + key->WName + u"'");
            keyFields_.push_back(at);
        }
        // The company field is optional. When the table has no such column or it was not sent,
        // companyField_ stays -1 and the checks that use it are passed over.
        if (t_.CompanyColumn >= 0)
            companyField_ = FieldOf(&t_.Columns[static_cast<std::size_t>(t_.CompanyColumn)]);
        // For a provider limited to the user's own rows the user column is obligatory, for without
        // it CheckOwner would have nothing to compare and would let the rows through.
        if (p_.OwnRowsOnly) {
            int u = t_.Find(std::string_view("COD_USUA"));
            userField_ = u < 0 ? -1 : FieldOf(&t_.Columns[static_cast<std::size_t>(u)]);
            if (userField_ < 0)
                Malformed(u"falta el campo 'COD_USUA'");
        }
    }

    int FieldOf(const ColumnDef* col) const {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].Col == col)
                return static_cast<int>(i);
        return -1;
    }

    // The rest of the class indexes the values by field number without testing the size again, so
    // this has to pass first. An insert needs new values, a delete old ones, and an update both
    // plus one Changed flag per field.
    void CheckShapes() const {
        const std::size_t n = fields_.size();
        for (const auto& row : d_.Rows) {
            bool needOld = row.Kind != TUpdateKind::ukInsert;
            bool needNew = row.Kind != TUpdateKind::ukDelete;
            if ((needOld && row.OldValues.size() != n) || (needNew && row.NewValues.size() != n) ||
                (row.Kind == TUpdateKind::ukModify && row.Changed.size() != n))
                Malformed(u"la fila " + ustr::IntToStr(row.Id) +
                          u" no tiene un valor por cada campo");
        }
    }

    // Converts field i of `values`; a refusal names the column.
    std::optional<Refusal> Convert(const PacketRow& values, std::size_t i, Variant& out) const {
        std::int32_t code = WriteValue(values[i], *fields_[i].Col, out);
        if (code)
            return Refusal{code, fields_[i].Col->WName};
        return std::nullopt;
    }

    // Expects values already converted to their column types. A Null is not refused here. Trailing
    // blanks do not count in the user code, so a padded value matches the unpadded one.
    std::optional<Refusal> CheckOwner(const Variant& company, const Variant& user) const {
        if (companyField_ >= 0 && !company.IsNull() && !rights_.AllowsCompany(company.AsInt64()))
            return Refusal{kErrNoRights, company.AsString()};
        if (userField_ >= 0 && !user.IsNull() &&
            ustr::TrimRight(user.AsString()) != ustr::TrimRight(rights_.UserCode))
            return Refusal{kErrOwnNotes, {}};
        return std::nullopt;
    }

    // Checks one side of a row, old or new. A value that does not convert is taken as Null here,
    // because its own refusal comes from Convert or Where.
    std::optional<Refusal> Owner(const PacketRow& values) const {
        Variant company = Variant::Null(), user = Variant::Null();
        if (companyField_ >= 0 &&
            WriteValue(values[static_cast<std::size_t>(companyField_)],
                       *fields_[static_cast<std::size_t>(companyField_)].Col, company))
            company = Variant::Null();
        if (userField_ >= 0 && WriteValue(values[static_cast<std::size_t>(userField_)],
                                          *fields_[static_cast<std::size_t>(userField_)].Col, user))
            user = Variant::Null();
        // A row without a company (or user) of its own is refused as not required below; it
        // can never belong to someone else.
        if (companyField_ >= 0 && company.IsNull())
            return std::nullopt;
        return CheckOwner(company, user);
    }

    // Appends a value and its placeholder together. Placeholders are numbered from 1 by the
    // position in `binds`, so the SQL text must be built in the order of the values: in an update,
    // the SET list before the WHERE.
    void Param(std::string& sql, std::vector<Variant>& binds, Variant v) {
        binds.push_back(std::move(v));
        sql += dialect_.Placeholder(static_cast<int>(binds.size()));
    }

    // " WHERE ..." on the original values; a refusal when an original cannot be a stored value.
    bool Where(const DeltaRow& row, std::string& sql, std::vector<Variant>& binds) {
        bool first = true;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const ColumnDef& col = *fields_[i].Col;
            // Key columns are compared whatever their flags say, so the statement cannot lose its
            // link to the row. Other columns need pfInWhere, and blobs are left out.
            if (!col.Key && (!(fields_[i].Flags & pfInWhere) || col.Kind == ColKind::Blob))
                continue;
            Variant v;
            if (WriteValue(row.OldValues[i], col, v))
                return false;
            sql += first ? " WHERE " : " AND ";
            first = false;
            // In SQL a comparison with NULL is not true even for NULL itself, so "= ?" with a Null
            // bound would miss the row and report it as changed.
            if (v.IsNull()) {
                sql += col.Name + " IS NULL";
            } else if (col.Kind == ColKind::Float) {
                // Doubles that went through text or another product may differ in the last bits.
                double x = v.AsDouble();
                sql += "ABS(" + col.Name + " - ";
                Param(sql, binds, v);
                sql += ") <= ";
                // The tolerance grows with the value but not below 1e-9: an original of 2500
                // matches within 0.0000025, one of 0.01 within 0.000000001.
                Param(sql, binds, Variant(1e-9 * std::max(1.0, std::fabs(x))));
            } else {
                sql += col.Name + " = ";
                Param(sql, binds, std::move(v));
            }
        }
        return true;
    }

    // Runs one statement to its end. With `mustMatch`, no affected row means that the WHERE found
    // nothing: the row was deleted or one of its compared values changed since the client read it.
    // Store errors pass through as exceptions to the caller of ApplyRow.
    std::optional<Refusal> Execute(const std::string& sql, const std::vector<Variant>& binds,
                                   bool mustMatch) {
        auto st = c_.Prepare(sql);
        // Bind counts from 0 while the placeholders count from 1.
        for (std::size_t i = 0; i < binds.size(); ++i)
            st->Bind(static_cast<int>(i), binds[i]);
        while (st->Step()) {
        }
        if (mustMatch && st->Changes() == 0)
            return Refusal{kErrChanged, {}};
        return std::nullopt;
    }

    // Expects the converted value, since WriteValue is what turns an unassigned value into Null.
    std::optional<Refusal> Required(const ColumnDef& col, const Variant& v) const {
        if (col.Required && v.IsNull())
            return Refusal{kErrRequired, col.WName};
        return std::nullopt;
    }

    // The row as it will stand after the change: an update's unchanged fields keep their
    // original values.
    PacketRow Resulting(const DeltaRow& row) const {
        // An insert has no original values to merge, so its new values are the row.
        if (row.Kind != TUpdateKind::ukModify)
            return row.NewValues;
        PacketRow out = row.OldValues;
        for (std::size_t i = 0; i < out.size() && i < row.NewValues.size(); ++i)
            if (i < row.Changed.size() && row.Changed[i])
                out[i] = row.NewValues[i];
        return out;
    }

    // Works on the resulting row, since an update may send just one date of a pair and the other
    // must come from the original values.
    std::optional<Refusal> DatesInOrder(const DeltaRow& row) const {
        if (t_.NotAfter.empty())
            return std::nullopt;
        const PacketRow values = Resulting(row);
        for (const auto& [first, second] : t_.NotAfter) {
            const Variant from = ValueOf(values, first), to = ValueOf(values, second);
            // Only the day counts: from 18:00 to 09:00 of the same day passes, while from the 5th
            // to the 4th is refused. A pair with a missing date is not judged. The Find below
            // cannot fail, because ValueOf gives Null for an unknown column.
            if (!from.IsNull() && !to.IsNull() &&
                dt::DateOf(from.AsDateTime()) > dt::DateOf(to.AsDateTime()))
                return Refusal{kErrDateOrder,
                               t_.Columns[static_cast<std::size_t>(t_.Find(first))].WName};
        }
        return std::nullopt;
    }

    // Applies one row, or returns why not. The values are checked before the statement runs, and
    // the history is recorded after it succeeded, so a row that is refused or throws here leaves
    // no history entry.
    std::optional<Refusal> ApplyRow(const DeltaRow& row) {
        std::vector<Variant> binds;
        std::string sql;
        switch (row.Kind) {
        case TUpdateKind::ukInsert: {
            std::string cols, marks;
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                const ColumnDef& col = *fields_[i].Col;
                // A column the provider does not let the client write is left out of the INSERT,
                // even if a value was sent. If the table requires it, the row cannot be stored and
                // is refused here with the column's name.
                if (!col.Key && !(fields_[i].Flags & pfInUpdate)) {
                    if (col.Required)
                        return Refusal{kErrRequired, col.WName};
                    continue;
                }
                Variant v;
                if (auto r = Convert(row.NewValues, i, v))
                    return r;
                if (auto r = Required(col, v))
                    return r;
                if (!cols.empty()) {
                    cols += ", ";
                    marks += ", ";
                }
                // Column names and placeholders grow in step, so the n-th name belongs to the n-th
                // bound value.
                cols += col.Name;
                Param(marks, binds, std::move(v));
            }
            // Required columns that the change set does not carry at all are found here; the loop
            // above sees just the fields that were sent.
            for (const auto& col : t_.Columns)
                if (col.Required && FieldOf(&col) < 0)
                    return Refusal{kErrRequired, col.WName};
            if (auto r = Owner(row.NewValues))
                return r;
            if (auto r = DatesInOrder(row))
                return r;
            sql = "INSERT INTO " + t_.Name + " (" + cols + ") VALUES (" + marks + ")";
            if (auto r = Execute(sql, binds, false))
                return r;
            Record(row, kHistCreated, {});
            return std::nullopt;
        }
        case TUpdateKind::ukModify: {
            sql = "UPDATE " + t_.Name + " SET ";
            bool any = false;
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                const ColumnDef& col = *fields_[i].Col;
                // A change to a field without pfInUpdate is ignored, not refused.
                if (!row.Changed[i] || !(fields_[i].Flags & pfInUpdate))
                    continue;
                Variant v;
                if (auto r = Convert(row.NewValues, i, v))
                    return r;
                if (auto r = Required(col, v))
                    return r;
                if (any)
                    sql += ", ";
                any = true;
                sql += col.Name + " = ";
                Param(sql, binds, std::move(v));
            }
            // Both sides are checked: the old one so that nobody edits a row outside their rights,
            // the new one so that nobody moves a row to a company or user that is not theirs.
            if (auto r = Owner(row.OldValues))
                return r;
            if (auto r = Owner(row.NewValues))
                return r;
            // Nothing to write counts as success, without a statement and without a history entry.
            // An UPDATE with an empty SET list would not be valid SQL.
            if (!any)
                return std::nullopt;
            if (auto r = DatesInOrder(row))
                return r;
            // An original that does not even fit its column cannot be what is stored, so it is
            // answered like a row changed by somebody else.
            if (!Where(row, sql, binds))
                return Refusal{kErrChanged, {}};
            // Has to be read before the UPDATE runs, which overwrites the values the history
            // needs.
            PacketRow before = Before(row);
            if (auto r = Execute(sql, binds, true))
                return r;
            Record(row, kHistModified, before);
            return std::nullopt;
        }
        case TUpdateKind::ukDelete: {
            if (auto r = Owner(row.OldValues))
                return r;
            sql = "DELETE FROM " + t_.Name;
            if (!Where(row, sql, binds))
                return Refusal{kErrChanged, {}};
            // Read before the DELETE, for afterwards there is no row left to read.
            PacketRow before = Before(row);
            if (auto r = Execute(sql, binds, true))
                return r;
            Record(row, kHistDeleted, before);
            return std::nullopt;
        }
        }
        return std::nullopt;
    }

    // An original value that the WHERE proves to be the stored one.
    bool Proven(std::size_t i) const {
        const ColumnDef& col = *fields_[i].Col;
        return col.Key || ((fields_[i].Flags & pfInWhere) && col.Kind != ColKind::Blob &&
                           col.Kind != ColKind::Float);
    }

    // The row as stored, for the history of a change whose originals the WHERE does not prove
    // (a field sent without pfInWhere, a float, a blob); empty when the originals are proven.
    PacketRow Before(const DeltaRow& row) {
        if (!history_)
            return {};
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            // A delete records every field, an update just those it writes, so an unproven field
            // that the update leaves alone does not cost a query.
            const bool matters = row.Kind == TUpdateKind::ukDelete ||
                                 (row.Changed[i] && (fields_[i].Flags & pfInUpdate));
            // One unproven field is enough to read the whole row. Its values come in the order of
            // fields_, which lets Record index it like the original values.
            if (matters && !Proven(i))
                return CurrentValues(row);
        }
        return {};
    }

    // The history of an applied row. `before`: the stored row when Before read it.
    void Record(const DeltaRow& row, char16_t operation, const PacketRow& before) {
        if (!history_)
            return;
        const bool insert = row.Kind == TUpdateKind::ukInsert;
        // Updates and deletes are filed under the original key and company, so an update that
        // changes the key is recorded under the old one.
        const PacketRow& keyRow = insert ? row.NewValues : row.OldValues;
        HistoryEntry e;
        e.Table = &t_;
        e.Operation = operation;
        auto value = [&](const PacketRow& values, std::size_t i) {
            Variant v;
            if (WriteValue(values[i], *fields_[i].Col, v))
                v = Variant::Null();
            return v;
        };
        for (int k : keyFields_)
            e.Key.push_back(value(keyRow, static_cast<std::size_t>(k)));
        if (companyField_ >= 0)
            e.Company = value(keyRow, static_cast<std::size_t>(companyField_));
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const ColumnDef& col = *fields_[i].Col;
            Variant was = Variant::Null(), now = Variant::Null();
            // The same conditions as in ApplyRow for the update, and below for the insert: fields
            // that were not written must not show as changes. The two places have to be kept in
            // step.
            if (row.Kind == TUpdateKind::ukModify &&
                !(row.Changed[i] && (fields_[i].Flags & pfInUpdate)))
                continue;
            if (insert && !col.Key && !(fields_[i].Flags & pfInUpdate))
                continue;
            if (!insert)
                was = before.empty() ? value(row.OldValues, i) : before[i];
            if (row.Kind != TUpdateKind::ukDelete)
                now = value(row.NewValues, i);
            // Compared as history text, so a field sent as changed but with the same value leaves
            // no trace.
            if (HistoryValueText(was, col.Kind) == HistoryValueText(now, col.Kind))
                continue;
            e.Changes.push_back({col.Name.c_str(), col.Kind, std::move(was), std::move(now)});
        }
        // An update whose fields all kept their values makes no entry. An insert or a delete is
        // recorded even without changes listed.
        if (e.Changes.empty() && operation == kHistModified)
            return;
        entries_.push_back(std::move(e));
    }

    // Busy is handled by the callers before this. Other kinds without a case of their own keep the
    // store's message.
    Refusal FromStore(const EStoreError& e) const {
        switch (e.Kind()) {
        case StoreErrorKind::Unique:
            return {kErrDuplicate, KeyNames(t_)};
        case StoreErrorKind::ForeignKey:
            return {kErrReference, RelatedTables(t_)};
        default:
            return {kErrDatabase, e.Message()};
        }
    }

    // The row's value of a column of the table, as it would be stored; Null when the change set
    // has no such field or the value does not fit.
    Variant ValueOf(const PacketRow& values, std::string_view column) const {
        // Both lookups can fail: the table may not have the column, or the change set may not
        // carry it.
        const int c = t_.Find(column);
        const int i = c < 0 ? -1 : FieldOf(&t_.Columns[static_cast<std::size_t>(c)]);
        Variant out;
        if (i < 0 || static_cast<std::size_t>(i) >= values.size() ||
            WriteValue(values[static_cast<std::size_t>(i)],
                       *fields_[static_cast<std::size_t>(i)].Col, out))
            return Variant::Null();
        return out;
    }

    // The table of a row that `values` refer to and that does not exist; empty when every parent
    // is there (or cannot be asked for).
    std::string MissingParent(const PacketRow& values) {
        for (const auto& fk : t_.ForeignKeys) {
            std::string sql = "SELECT 1 FROM " + fk.RefTable;
            std::vector<Variant> binds;
            bool complete = true;
            for (std::size_t k = 0; k < fk.Columns.size() && complete; ++k) {
                Variant v = ValueOf(values, fk.Columns[k]);
                // A foreign key with a Null in one of its columns refers to no row, so there is no
                // parent to look for and the key is passed over.
                complete = !v.IsNull();
                sql += (k ? " AND " : " WHERE ") + fk.RefColumns[k] + " = ";
                Param(sql, binds, std::move(v));
            }
            if (!complete)
                continue;
            try {
                auto st = c_.Prepare(sql);
                for (std::size_t i = 0; i < binds.size(); ++i)
                    st->Bind(static_cast<int>(i), binds[i]);
                if (!st->Step())
                    return fk.RefTable;
            } catch (const EStoreError&) {
                // The query serves just to word the refusal. If it fails, the message does without
                // the table rather than replacing the refusal with another error.
                return {};
            }
        }
        return {};
    }

    // The refusal in the words of the table's screen (refusals.h).
    UnicodeString Message(const DeltaRow& row, const Refusal& refusal) {
        RefusalFacts f;
        f.Code = refusal.Code;
        f.Column = refusal.Arg;
        f.Arg = refusal.Arg;
        const PacketRow* values =
            row.Kind == TUpdateKind::ukDelete ? &row.OldValues : &row.NewValues;
        PacketRow resulting;
        // The message needs both dates of the pair, and an update may have sent only one of them.
        if (refusal.Code == kErrDateOrder) {
            resulting = Resulting(row);
            values = &resulting;
        }
        // The store's refusal does not tell the direction, so it is worked out: if a parent of the
        // new values is missing, that is the cause; otherwise an update or delete hit rows that
        // refer to this one. For an insert with no missing parent found, the related table stays
        // empty.
        if (refusal.Code == kErrReference) {
            if (row.Kind != TUpdateKind::ukDelete)
                f.RelatedTable = MissingParent(row.NewValues);
            f.ParentMissing = !f.RelatedTable.empty();
            if (!f.ParentMissing && row.Kind != TUpdateKind::ukInsert) {
                // Nothing is missing: rows of another table still refer to the original row.
                values = &row.OldValues;
                // The first table in the order of AllTables that refers to this one is named; the
                // test for an empty RelatedTable keeps later ones from replacing it.
                for (const auto& other : AllTables())
                    for (const auto& fk : other.ForeignKeys)
                        if (fk.RefTable == t_.Name && f.RelatedTable.empty())
                            f.RelatedTable = other.Name;
            }
        }
        return RefusalMessage(t_, f,
                              [&](std::string_view column) { return ValueOf(*values, column); });
    }

    // The row as the server holds it now, found by the key of the original values (or of the new
    // ones for an insert); empty when it does not exist or belongs to a company the session may
    // not see.
    PacketRow CurrentValues(const DeltaRow& row) {
        return RowByKey(row.Kind == TUpdateKind::ukInsert ? row.NewValues : row.OldValues);
    }

    // The row whose key `values` hold, as stored; empty as CurrentValues says.
    PacketRow RowByKey(const PacketRow& values) {
        std::vector<Variant> key;
        for (int f : keyFields_) {
            Variant v;
            // A key that is Null or does not fit its column cannot belong to a stored row, so no
            // query is made.
            if (WriteValue(values[static_cast<std::size_t>(f)],
                           *fields_[static_cast<std::size_t>(f)].Col, v) ||
                v.IsNull())
                return {};
            key.push_back(std::move(v));
        }
        if (companyField_ >= 0) {
            for (std::size_t k = 0; k < keyFields_.size(); ++k)
                if (keyFields_[k] == companyField_ && !rights_.AllowsCompany(key[k].AsInt64()))
                    return {};
        }
        // Built at the first call and kept, as the text depends on the field map alone. kinds_ is
        // filled in the same pass, so both match column by column and are not filled twice.
        if (currentSql_.empty()) {
            currentSql_ = "SELECT ";
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                if (i)
                    currentSql_ += ", ";
                currentSql_ += fields_[i].Col->Name;
                kinds_.push_back(fields_[i].Col->Kind);
            }
            currentSql_ += " FROM " + t_.Name;
            for (std::size_t k = 0; k < keyFields_.size(); ++k) {
                currentSql_ += k ? " AND " : " WHERE ";
                currentSql_ += fields_[static_cast<std::size_t>(keyFields_[k])].Col->Name + " = " +
                               dialect_.Placeholder(static_cast<int>(k) + 1);
            }
        }
        auto st = c_.Prepare(currentSql_);
        for (std::size_t k = 0; k < key.size(); ++k)
            st->Bind(static_cast<int>(k), key[k]);
        // The columns were selected in the order of fields_, so the row lines up with the values
        // of the change set. It stays empty when no row has this key.
        PacketRow out;
        if (st->Step())
            st->ReadRow(kinds_.data(), static_cast<int>(kinds_.size()), out);
        return out;
    }

    IStoreConnection& c_;
    const SqlDialect& dialect_;
    const ProviderDef& p_;
    const TableDef& t_;
    const Delta& d_;
    const SessionRights& rights_;
    const ChangeOrigin& origin_;
    HistoryGuard& guard_;
    // Initialised from t_, so it must stay declared after it.
    const bool history_;
    // One entry per recorded row, in the order the rows were applied.
    std::vector<HistoryEntry> entries_;
    // In the order of the change set's fields: index i here is index i in the values and Changed
    // flags of a row.
    std::vector<FieldMap> fields_;
    // Indexes into fields_, not into the table's columns; so are companyField_ and userField_,
    // where -1 means there is none.
    std::vector<int> keyFields_;
    int companyField_ = -1;
    int userField_ = -1;
    std::string currentSql_;
    std::vector<ColKind> kinds_;
};

} // namespace

bool SessionRights::AllowsCompany(std::int64_t code) const {
    // Without a company list nothing is allowed. The range is tested before the narrowing below,
    // where 65537 would otherwise turn into company 1.
    if (!Companies || code < -32768 || code > 32767)
        return false;
    // The binary search requires the list to be sorted in ascending order.
    return std::binary_search(Companies->begin(), Companies->end(),
                              static_cast<std::int16_t>(code));
}

// Converts a client's value to what the column stores. Returns 0 with the result in `out`, or an
// error code with `out` left as it was. Null is accepted for any column; whether the column may be
// empty is for Required to say.
std::int32_t WriteValue(const Variant& v, const ColumnDef& col, Variant& out) {
    if (v.IsNullOrEmpty()) {
        out = Variant::Null();
        return 0;
    }
    switch (col.Kind) {
    case ColKind::SmallInt: {
        std::int64_t i = 0;
        if (auto code = IntegerValue(v, -32768, 32767, i))
            return code;
        out = Variant(static_cast<std::int16_t>(i));
        return 0;
    }
    case ColKind::Integer: {
        std::int64_t i = 0;
        if (auto code = IntegerValue(v, INT32_MIN, INT32_MAX, i))
            return code;
        out = Variant(static_cast<std::int32_t>(i));
        return 0;
    }
    case ColKind::Float: {
        double d;
        // Text is accepted as well as numbers. TextToDouble runs only for strings, and its failure
        // is an invalid value, while a number that is not finite is out of range.
        if (v.IsNumeric())
            d = v.AsDouble();
        else if (v.Type() != VarType::String || !TextToDouble(v.AsString(), d))
            return kErrInvalid;
        if (!std::isfinite(d))
            return kErrOutOfRange;
        out = Variant(d);
        return 0;
    }
    case ColKind::DateTime: {
        TDateTime t;
        // A number is taken as a TDateTime day count, a string as a date literal.
        if (v.Type() == VarType::Date)
            t = v.AsDateTime();
        else if (v.IsNumeric())
            t = TDateTime(v.AsDouble());
        else if (v.Type() != VarType::String || !ParseDateLiteral(v.AsString(), t))
            return kErrInvalid;
        // 0001-01-01 to 9999-12-31.
        if (!std::isfinite(t.Val) || t.Val <= -693594.0 || t.Val >= 2958466.0)
            return kErrOutOfRange;
        out = Variant(t);
        return 0;
    }
    case ColKind::FixedChar:
    case ColKind::VarChar: {
        UnicodeString s;
        if (v.Type() == VarType::String)
            s = v.AsString();
        else if (v.IsNumeric())
            s = v.AsString();
        else
            return kErrInvalid;
        // Text that is too long is refused, not cut. The length counts the UTF-16 units of the
        // string: with Size 10, eleven of them are too many.
        if (static_cast<int>(s.size()) > col.Size)
            return kErrTooLong;
        out = Variant(std::move(s));
        return 0;
    }
    case ColKind::Blob:
        // A string is turned into a blob; other types are refused.
        if (v.Type() == VarType::Blob)
            out = v;
        else if (v.Type() == VarType::String)
            out = v.ConvertTo(VarType::Blob);
        else
            return kErrInvalid;
        return 0;
    }
    return kErrInvalid;
}

ApplyResult ApplyDelta(IStoreConnection& c, const ProviderDef& p, const Delta& delta,
                       std::int32_t maxErrors, const SessionRights& rights,
                       const ChangeOrigin& origin, HistoryGuard& guard) {
    // Tested before the Resolver is built, because its constructor dereferences Edits.
    if (!p.Edits)
        throw EServerError(p.Name + u": el proveedor es de solo lectura.");
    return Resolver(c, p, delta, rights, origin, guard).Run(maxErrors);
}

// Applies several change sets in one transaction, in the order given, so rows that others refer to
// should come in an earlier set. The first refused row undoes everything. The results have the
// same order as `deltas`.
std::vector<ApplyResult> ApplyDeltas(IStoreConnection& c,
                                     const std::vector<ProviderChanges>& deltas,
                                     const SessionRights& rights, const ChangeOrigin& origin,
                                     HistoryGuard& guard) {
    std::vector<std::unique_ptr<Resolver>> resolvers;
    std::vector<std::int32_t> companies;
    bool history = false;
    for (const ProviderChanges& d : deltas) {
        if (!d.Provider->Edits)
            throw EServerError(d.Provider->Name + u": el proveedor es de solo lectura.");
        resolvers.push_back(
            std::make_unique<Resolver>(c, *d.Provider, *d.Changes, rights, origin, guard));
        // All change sets are checked before the transaction is opened, so a malformed one throws
        // with nothing written.
        resolvers.back()->Check();
        if (resolvers.back()->KeepsHistoryRows()) {
            history = true;
            // The companies of all history-keeping change sets are merged without repeats, so that
            // the guard is asked once for the whole apply.
            for (std::int32_t code : resolvers.back()->Companies())
                if (std::find(companies.begin(), companies.end(), code) == companies.end())
                    companies.push_back(code);
        }
    }
    std::vector<ApplyResult> results(deltas.size());
    const bool any = std::any_of(deltas.begin(), deltas.end(),
                                 [](const ProviderChanges& d) { return !d.Changes->Rows.empty(); });
    // Without rows there is nothing to write, and no transaction is opened. Past this point there
    // is at least one resolver, which the use of front() needs.
    if (!any)
        return results;
    const UnicodeString& first = resolvers.front()->Name();
    if (history)
        guard.Admit(c, companies);
    try {
        c.BeginWrite();
    } catch (const EStoreError& e) {
        throw EServerError(first + u": " + e.Message());
    }
    std::size_t at = 0;
    try {
        std::optional<std::pair<std::size_t, Refusal>> refused;
        // The loop still advances after a refusal, hence the step back below: if the second of
        // three refuses, `at` goes from 1 to 2 and back to 1. When ApplyRows throws, `at` stays on
        // the one that failed.
        for (; at < resolvers.size() && !refused; ++at)
            refused = resolvers[at]->ApplyRows();
        if (refused) {
            --at;
            // Rolled back before Refused reads the current values, so the client gets the row as
            // it remains in the database and not as the undone change sets left it.
            c.Rollback();
            // No change set was committed, so every result says so, though just the one at `at`
            // carries a refused row.
            for (ApplyResult& r : results)
                r.Committed = false;
            results[at].Refused.push_back(resolvers[at]->Refused(refused->first, refused->second));
            results[at].ErrorCount = 1;
            return results;
        }
        // Read after all change sets were applied, so a row also shows what the later ones did to
        // it.
        for (std::size_t i = 0; i < resolvers.size(); ++i)
            resolvers[i]->ReadBack(results[i]);
        std::vector<HistoryEntry> entries;
        // The entries are merged in the order of the change sets and moved out of the resolvers,
        // which must not be asked for them again.
        for (auto& r : resolvers)
            for (HistoryEntry& e : r->Entries())
                entries.push_back(std::move(e));
        if (entries.empty()) {
            c.Commit();
        } else {
            const auto heads = WriteHistory(c, entries, origin, guard.Key(), &guard);
            c.Commit();
            guard.Committed(heads);
        }
    } catch (const EStoreError& e) {
        // Reading the refused row happens after the rollback, so an error there arrives with no
        // transaction open.
        if (c.InTransaction())
            c.Rollback();
        // When the rows all went through and the failure came later, `at` equals the number of
        // resolvers; with three of them, 3 is brought back to 2 and the last provider is named.
        const UnicodeString& name = resolvers[std::min(at, resolvers.size() - 1)]->Name();
        throw EServerError(name + u": " + e.Message());
    } catch (...) {
        if (c.InTransaction())
            c.Rollback();
        throw;
    }
    return results;
}

} // namespace zsrv
