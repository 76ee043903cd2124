/*
 * Answers a dataset's fetch and apply calls from tables held in the object itself. A fetch copies
 * the provider's rows through its filter. An apply walks the delta in order, asks the test's
 * Refuse hook first and then lets ApplyRow change the table directly; too many refusals put back a
 * copy taken before the first row. Both calls work on the shared Tables map, and each overwrites
 * its own Last... fields, which a test can read afterwards.
 */
#pragma once
// A provider over rows in memory, for the dataset tests: one table per provider name. It records
// what it was asked, applies deltas the way the application server does (rows found by the
// original values of the pfInWhere fields, changed pfInUpdate fields set, all or nothing past
// maxErrors) and refuses the rows a test chooses.
#include "platform/core/exceptions.h"
#include "platform/data/packet.h"
#include <functional>
#include <map>

class MemoryServer : public IAppServer {
public:
    struct Table {
        // Its Fields fix the column order: cells are reached by the position Col finds, so a row
        // needs one value per field, in that order.
        DataPacket Data;
        // keeps only the rows the parameters select; all rows when unset
        std::function<bool(const PacketRow&, const std::vector<ParamValue>&)> Filter;
        // a message to refuse a delta row with, or "" to let it through
        std::function<UnicodeString(const DeltaRow&)> Refuse;
    };
    std::map<UnicodeString, Table> Tables;

    // what the last calls received
    int Fetches = 0;
    // The recorded values are written before the provider is looked up, so they hold the request
    // even when the name is unknown and the call throws.
    UnicodeString LastCommandText;
    std::vector<ParamValue> LastParams;
    Delta LastDelta;
    std::int32_t LastMaxErrors = 0;

    static inline const UnicodeString kChangedByOther =
        u"El registro fue modificado o eliminado por otro usuario.";

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override {
        ++Fetches;
        LastCommandText = commandText;
        LastParams = params;
        Table& t = Find(provider);
        DataPacket out;
        out.Fields = t.Data.Fields;
        for (const PacketRow& r : t.Data.Rows)
            if (!t.Filter || t.Filter(r, params))
                out.Rows.push_back(r);
        return out;
    }

    // Rows are applied one by one, so a later delta row sees the changes of the earlier ones. With
    // maxErrors 1 the first refusal is recorded and the work goes on, while the second undoes the
    // lot; a negative maxErrors never rolls back.
    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override {
        LastDelta = delta;
        LastMaxErrors = maxErrors;
        Table& t = Find(provider);
        // Must be copied before the loop, because ApplyRow edits, adds and erases rows in place.
        std::vector<PacketRow> before = t.Data.Rows;
        ApplyResult res;
        for (const DeltaRow& row : delta.Rows) {
            UnicodeString why = t.Refuse ? t.Refuse(row) : UnicodeString();
            if (why.empty())
                why = ApplyRow(t, delta, row);
            if (why.empty())
                continue;
            // The current values are read with the earlier delta rows already applied, which is
            // why a rollback has to read them again.
            RefusedRow r{row.Id, row.Kind, why, 1, CurrentOf(t, delta, row)};
            res.Refused.push_back(std::move(r));
            if (maxErrors >= 0 && static_cast<int>(res.Refused.size()) > maxErrors) {
                t.Data.Rows = std::move(before);
                res.Committed = false;
                // the rolled-back rows hold their old values again
                for (RefusedRow& rr : res.Refused)
                    for (const DeltaRow& dr : delta.Rows)
                        if (dr.Id == rr.Id)
                            rr.CurrentValues = CurrentOf(t, delta, dr);
                // Rows after this one are not tried, so with maxErrors 1 a rolled-back call
                // reports an ErrorCount of 2, whatever follows in the delta.
                break;
            }
        }
        res.ErrorCount = static_cast<std::int32_t>(res.Refused.size());
        return res;
    }

    Variant Invoke(const UnicodeString& method, std::vector<Variant>&) override {
        throw EServerError(u"Método '" + method + u"' no encontrado.");
    }
    SessionInfo Session() const override { return SessionInfo{u"prueba", u"PRUEBA", u"A", {1}}; }

    // column index of `name` in the table
    static int Col(const Table& t, const UnicodeString& name) {
        for (std::size_t i = 0; i < t.Data.Fields.size(); ++i)
            if (t.Data.Fields[i].Name == name)
                return static_cast<int>(i);
        throw EServerError(u"Columna '" + name + u"' desconocida.");
    }

private:
    // Uses find rather than the map's index operator, which would quietly create an empty table
    // for a mistyped name.
    Table& Find(const UnicodeString& provider) {
        auto it = Tables.find(provider);
        if (it == Tables.end())
            throw EServerError(u"Proveedor '" + provider + u"' no encontrado.");
        return it->second;
    }

    // Index of the table row matching `values` (in delta fields) on the fields with `flag`.
    static int FindRow(const Table& t, const Delta& d, const PacketRow& values, std::uint8_t flag) {
        for (std::size_t r = 0; r < t.Data.Rows.size(); ++r) {
            bool all = true;
            for (std::size_t k = 0; k < d.Fields.size() && all; ++k) {
                if (!(d.Fields[k].ProviderFlags & flag))
                    continue;
                const Variant& have =
                    t.Data.Rows[r][static_cast<std::size_t>(Col(t, d.Fields[k].Name))];
                const Variant& want = values[k];
                // Null and empty count as equal to each other but never to a real value.
                all = want.IsNullOrEmpty() ? have.IsNullOrEmpty()
                                           : (!have.IsNullOrEmpty() && have == want);
            }
            if (all)
                return static_cast<int>(r);
        }
        return -1;
    }

    // Returns the row as it stands now, in delta field order, or an empty row when the key is
    // gone. An edit may have changed the key, so the original values identify the row; an insert
    // has only its new ones, which lead to the row already holding that key.
    static PacketRow CurrentOf(const Table& t, const Delta& d, const DeltaRow& row) {
        const PacketRow& keyFrom =
            row.Kind == TUpdateKind::ukInsert ? row.NewValues : row.OldValues;
        int r = FindRow(t, d, keyFrom, pfInKey);
        if (r < 0)
            return {};
        PacketRow out;
        for (const PacketField& f : d.Fields)
            out.push_back(
                t.Data.Rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(Col(t, f.Name))]);
        return out;
    }

    // Returns an empty string when the row was applied, otherwise the reason for refusing it; a
    // refused row leaves the table as it was.
    static UnicodeString ApplyRow(Table& t, const Delta& d, const DeltaRow& row) {
        switch (row.Kind) {
        case TUpdateKind::ukInsert: {
            if (FindRow(t, d, row.NewValues, pfInKey) >= 0)
                return u"Ya existe un registro con esa llave.";
            // Columns that the delta lacks, or that are not marked pfInUpdate, stay null.
            PacketRow nr(t.Data.Fields.size(), Variant::Null());
            for (std::size_t k = 0; k < d.Fields.size(); ++k)
                if (d.Fields[k].ProviderFlags & pfInUpdate)
                    nr[static_cast<std::size_t>(Col(t, d.Fields[k].Name))] = row.NewValues[k];
            t.Data.Rows.push_back(std::move(nr));
            return {};
        }
        case TUpdateKind::ukModify: {
            // Comparing original values detects a concurrent change: if a pfInWhere quantity was
            // read as 5 and the table now holds 6, no row matches and the edit is refused.
            int r = FindRow(t, d, row.OldValues, pfInWhere);
            if (r < 0)
                return kChangedByOther;
            for (std::size_t k = 0; k < d.Fields.size(); ++k)
                if (row.Changed[k] && (d.Fields[k].ProviderFlags & pfInUpdate))
                    t.Data.Rows[static_cast<std::size_t>(r)]
                               [static_cast<std::size_t>(Col(t, d.Fields[k].Name))] =
                        row.NewValues[k];
            return {};
        }
        case TUpdateKind::ukDelete: {
            int r = FindRow(t, d, row.OldValues, pfInWhere);
            if (r < 0)
                return kChangedByOther;
            t.Data.Rows.erase(t.Data.Rows.begin() + r);
            return {};
        }
        }
        return {};
    }
};
