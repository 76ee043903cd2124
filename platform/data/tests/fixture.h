/*
 * Builds the common ground for the dataset tests: a server in memory with one small table, a
 * client dataset set up to read it, and a log of what the dataset reports. Items joins the first
 * two and leaves the dataset closed, so a test can still change parameters, filter or handlers
 * before calling Open. A Recorder is attached with Watch, which replaces the handlers already set;
 * Also is the way to add to a handler instead. Tests then compare the recorded strings, so their
 * wording and order are part of what is checked.
 */
#pragma once
// A client dataset on a small in-memory table, and a recorder of every event and notification.
#include "memory_server.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datasource.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

inline std::string U8(const UnicodeString& s) {
    return ustr::ToUtf8(s);
}

inline const char* StateName(TDataSetState s) {
    switch (s) {
    case TDataSetState::dsInactive:
        return "inactive";
    case TDataSetState::dsBrowse:
        return "browse";
    case TDataSetState::dsEdit:
        return "edit";
    case TDataSetState::dsInsert:
        return "insert";
    case TDataSetState::dsCalcFields:
        return "calc";
    }
    // Reached for any state not listed above, so a log entry can still be written.
    return "?";
}

// Items: COD small integer (key, required), NAME text 10, KIND fixed text 1, WHEN date-time,
// QTY float.
inline MemoryServer::Table ItemsTable(int rows = 3) {
    MemoryServer::Table t;
    // The first column alone is required and part of the key. The order matters to tests that
    // index rows by number, where 0 is COD and 3 is WHEN.
    t.Data.Fields = {
        {u"COD", TFieldType::ftSmallint, 0, true, pfInUpdate | pfInWhere | pfInKey},
        {u"NAME", TFieldType::ftString, 10, false, kDefaultProviderFlags},
        {u"KIND", TFieldType::ftFixedChar, 1, false, kDefaultProviderFlags},
        {u"WHEN", TFieldType::ftDateTime, 0, false, kDefaultProviderFlags},
        {u"QTY", TFieldType::ftFloat, 0, false, kDefaultProviderFlags},
    };
    const char16_t* names[] = {u"Alfa", u"Beta", u"Gamma", u"Delta", u"Epsilon"};
    // Row 0 gives COD 1, "Alfa", 1 January 2024 08:30 and QTY 1.5; row 2 gives 3, "Gamma", 3
    // January and 4.5. Names repeat after five rows, and the day is i + 1, so January allows at
    // most 31 rows.
    for (int i = 0; i < rows; ++i)
        t.Data.Rows.push_back({Variant(static_cast<std::int16_t>(i + 1)),
                               Variant(UnicodeString(names[i % 5])), Variant(u"F"),
                               Variant(dt::EncodeDateTime(2024, 1, i + 1, 8, 30, 0, 0)),
                               Variant(1.5 * (i + 1))});
    return t;
}

struct Items {
    std::shared_ptr<MemoryServer> server = std::make_shared<MemoryServer>();
    TClientDataSet ds;
    // These pointers come from ds.AddField and are not deleted here; use them only while `ds`
    // lives.
    TSmallintField* cod;
    TStringField* name;
    TStringField* kind;
    TDateTimeField* when;
    TFloatField* qty;

    explicit Items(int rows = 3) {
        server->Tables[u"DtsPItems"] = ItemsTable(rows);
        ds.SetName(u"QryItems");
        ds.SetProviderName(u"DtsPItems");
        ds.SetCommandText(u"SELECT *\r\n  FROM ITEMS\r\n");
        ds.SetRemoteServer(server);
        // The fields repeat the table's order, sizes, flags and required mark, so the two
        // definitions must be changed together.
        cod = ds.AddField<TSmallintField>(u"COD");
        cod->SetRequired(true);
        cod->SetDisplayLabel(u"Código");
        cod->SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
        name = ds.AddField<TStringField>(u"NAME");
        name->SetSize(10);
        name->SetDisplayLabel(u"Nombre");
        kind = ds.AddField<TStringField>(u"KIND");
        kind->SetSize(1);
        kind->SetFixedChar(true);
        when = ds.AddField<TDateTimeField>(u"WHEN");
        qty = ds.AddField<TFloatField>(u"QTY");
    }
    // Returns the server's own table, not a copy, so a filter set through it applies to the next
    // fetch.
    MemoryServer::Table& Table() { return server->Tables[u"DtsPItems"]; }
    std::vector<UnicodeString> Names() {
        std::vector<UnicodeString> out;
        for (int i = 1; i <= ds.RecordCount(); ++i) {
            // A view reads each record without moving the dataset. It ends with each pass, before
            // the next one is made; record numbers start at 1.
            TRecordView v = ds.ViewRecord(i, false);
            out.push_back(name->AsString());
        }
        return out;
    }
};

// Records every dataset event, field event and data-source notification, in order.
struct Recorder {
    std::vector<std::string> log;
    // Set to false to ignore events for a while without removing the handlers.
    bool on = true;
    void Add(std::string s) {
        if (on)
            log.push_back(std::move(s));
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // Swapping empties the log, so the next Take returns only what happened since this one.
        out.swap(log);
        return out;
    }

    void Watch(TDataSet& ds) {
        // The handlers hold a pointer to this Recorder, so it must not be copied or moved once it
        // is watching.
        auto rec = [this](const char* what) { return [this, what](TDataSet*) { Add(what); }; };
        ds.BeforeOpen = rec("BeforeOpen");
        ds.AfterOpen = rec("AfterOpen");
        ds.BeforeClose = rec("BeforeClose");
        ds.AfterClose = rec("AfterClose");
        ds.BeforeInsert = rec("BeforeInsert");
        ds.AfterInsert = rec("AfterInsert");
        ds.OnNewRecord = rec("OnNewRecord");
        ds.BeforeEdit = rec("BeforeEdit");
        ds.AfterEdit = rec("AfterEdit");
        ds.BeforePost = rec("BeforePost");
        ds.AfterPost = rec("AfterPost");
        ds.BeforeCancel = rec("BeforeCancel");
        ds.AfterCancel = rec("AfterCancel");
        ds.BeforeDelete = rec("BeforeDelete");
        ds.AfterDelete = rec("AfterDelete");
        ds.BeforeScroll = rec("BeforeScroll");
        ds.AfterScroll = rec("AfterScroll");
        ds.BeforeRefresh = rec("BeforeRefresh");
        ds.AfterRefresh = rec("AfterRefresh");
        // Covers only the fields that exist now, calculated ones included, so add fields before
        // calling Watch.
        for (int i = 0; i < ds.FieldCount(); ++i)
            Watch(*ds.Fields(i));
    }
    void Watch(TField& f) {
        std::string n = U8(f.FieldName());
        f.OnValidate = [this, n](TField* s) { Add("Validate:" + n + "=" + U8(s->AsString())); };
        f.OnChange = [this, n](TField*) { Add("Change:" + n); };
    }
    void Watch(TDataSource& src) {
        src.OnDataChange = [this](TDataSource*, TField* f) {
            // A null field means the notice concerns no single field and is logged as plain
            // "Data"; a change to NAME gives "Data:NAME".
            Add(f ? "Data:" + U8(f->FieldName()) : "Data");
        };
        src.OnStateChange = [this](TDataSource* s) {
            Add(std::string("State:") + StateName(s->State()));
        };
        src.OnUpdateData = [this](TDataSource*) { Add("UpdateData"); };
    }
};

// Runs `extra` after the handler already in `slot`.
template <class Slot, class Fn> void Also(Slot& slot, Fn extra) {
    // Copied before the slot is overwritten, since the new handler has to call it. An empty slot
    // is allowed, and if the earlier handler throws, `extra` does not run.
    auto prev = slot;
    slot = [prev, extra](auto... args) {
        if (prev)
            prev(args...);
        extra(args...);
    };
}
