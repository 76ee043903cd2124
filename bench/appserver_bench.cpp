// The application server in process against the same statements run directly on SQLite, in the
// same run on the same database file: a provider fetch of one company's detail rows (20 rows)
// and a one-row apply (one transaction, synchronous=FULL, with its history row chained by its
// keyed hash to the last one, as the server writes it). The last lines print
// server time / direct time (goals: fetch within 2x, apply within 1.2x).
#include "appserver/serverobject.h"
#include "appserver/store/demodata.h"
#include "bench/benchratio.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sodium.h>
#include <sqlite3.h>
#include <string>

namespace {

const UnicodeString kDetailText = u"SELECT *\r\n  FROM NM_GODTR\r\n WHERE COD_EMPR = :COD_EMPR\r\n";
// The order of the columns matters to the code that reads by index: 0 to 2 are the audit values, 4
// and 5 the rest of the row's old values, 6 the DIA_PERI that is edited.
const char* const kDirectSelect =
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, FEC_CONV, TIP_DIAS, DIA_PERI FROM NM_GODTR "
    "WHERE COD_EMPR = ? ORDER BY COD_EMPR, FEC_CONV";
// The WHERE carries the old value of all seven columns, so a row that no longer holds them is not
// updated. Parameter 1 is the new DIA_PERI and parameter 8 the old one.
const char* const kDirectUpdate =
    "UPDATE NM_GODTR SET DIA_PERI = ? WHERE ACT_USUA = ? AND ACT_HORA = ? AND ACT_ESTA = ? AND "
    "COD_EMPR = ? AND FEC_CONV = ? AND TIP_DIAS = ? AND DIA_PERI = ?";

// One temporary database reached in two ways: through a logged-in server session and through a
// plain SQLite connection of its own. Both work on the same file, so the two sides of each ratio
// meet the same data.
struct Fixture {
    std::string dir, file;
    std::unique_ptr<IServerObject> server;
    std::shared_ptr<IAppServer> session;
    sqlite3* db = nullptr;

    Fixture() {
        // mkdtemp writes the final name over the X's in place, so tmpl must be a writable string
        // and holds the directory's real name afterwards.
        std::string tmpl = (std::filesystem::temp_directory_path() / "zvbench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
        file = dir + "/bench.db";
        UnicodeString uri = u"sqlite:" + ustr::FromUtf8(file);
        // A throwaway password for a throwaway database.
        UnicodeString password = ustr::FromUtf8(std::to_string(std::random_device{}()) + "-bench");
        zsrv::DemoOptions o;
        o.Companies = 3;
        o.DetailRowsPerCompany = 20;
        o.Cost = zsrv::PasswordCost::Minimal();
        o.Users.push_back({u"bench", u"BENCH", u"A", password, {}});
        zsrv::CreateDemoDatabase(uri, o);
        server = OpenServerObject(uri);
        session = server->Login(u"bench", password);
        // Opened without the create flag, so the demo database must have been made before this.
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 10000);
        // synchronous and foreign_keys are settings of a connection, not of the file, so this one
        // has to ask for them itself. With a weaker synchronous the direct apply would skip syncs
        // and the ratio would mean something else.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON",
                     nullptr, nullptr, nullptr);
    }
    ~Fixture() {
        // The session goes before the server it came from, and both connections before the
        // directory is removed. The error code overload keeps a failed removal from throwing out
        // of the destructor.
        session.reset();
        server.reset();
        sqlite3_close(db);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built at the first call and shared by the benchmarks until the process ends. Each of them calls
// it before its timing loop, so making the database is not part of the figures. Edits stay in the
// file from one benchmark to the next, which is why the two applies work on different companies.
Fixture& F() {
    static Fixture f;
    return f;
}

void BM_Fetch_Server(benchmark::State& state) {
    auto& s = *F().session;
    ParamValue company;
    company.Name = u"COD_EMPR";
    company.DataType = TFieldType::ftSmallint;
    company.Value = Variant(std::int16_t{2});
    const std::vector<ParamValue> params = {company};
    for (auto _ : state) {
        // The expected 20 is DetailRowsPerCompany of the fixture; the two must change together.
        DataPacket p = s.AS_GetRecords(u"DtsPNmGodtr", kDetailText, params);
        if (p.Rows.size() != 20)
            state.SkipWithError("expected 20 rows");
        benchmark::DoNotOptimize(p);
    }
}

void BM_Fetch_Direct(benchmark::State& state) {
    sqlite3_stmt* st = nullptr;
    // Prepared once outside the loop, so the direct figure holds binding, stepping and reading but
    // no parsing of SQL.
    sqlite3_prepare_v3(F().db, kDirectSelect, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, 2);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < 7; ++i) {
                // Every value is fetched by its stored type, and text with its length as well, so
                // that the direct side pays for reading the row and not just for stepping over it.
                if (sqlite3_column_type(st, i) == SQLITE_INTEGER) {
                    benchmark::DoNotOptimize(sqlite3_column_int(st, i));
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_text(st, i));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(st, i));
                }
            }
        }
        // Ends the read and makes the statement ready to run again in the next iteration.
        sqlite3_reset(st);
        if (rows != 20)
            state.SkipWithError("expected 20 rows");
    }
    sqlite3_finalize(st);
}

// Edits DIA_PERI of one "D" row of company 2 back and forth, as a client dataset sends it.
void BM_Apply_Server(benchmark::State& state) {
    auto& s = *F().session;
    ParamValue company;
    company.Name = u"COD_EMPR";
    company.Value = Variant(std::int16_t{2});
    // Fetched once, before the timing: it gives the delta its field list and the row's current
    // values.
    DataPacket p = s.AS_GetRecords(u"DtsPNmGodtr", kDetailText, {company});
    Delta d;
    d.Fields = p.Fields;
    DeltaRow row;
    row.Kind = TUpdateKind::ukModify;
    row.OldValues = p.Rows.at(0); // the oldest convention date: a "D" row
    // One flag per field; only index 6, DIA_PERI, is marked as changed.
    row.Changed.assign(p.Fields.size(), false);
    row.Changed[6] = true;
    d.Rows.push_back(row);
    for (auto _ : state) {
        DeltaRow& r = d.Rows[0];
        // The new row starts as a copy of the old one, so just DIA_PERI differs: 15 becomes 30,
        // and any other value becomes 15.
        r.NewValues = r.OldValues;
        r.NewValues[6] =
            Variant(static_cast<std::int16_t>(r.OldValues[6].AsInteger() == 15 ? 30 : 15));
        ApplyResult res = s.AS_ApplyUpdates(u"DtsPNmGodtr", d, 0);
        if (res.ErrorCount != 0)
            state.SkipWithError("refused");
        // The stored row now holds the new values, so they are the old values of the next change.
        // After 15 to 30, the next iteration sends 30 to 15.
        r.OldValues = r.NewValues;
    }
}

// The history row of a change, hashed with the previous row's hash, and the company's chain head
// moved on: the statements the server runs, with the values this benchmark knows.
struct DirectHistory {
    // Kept prepared for the object's whole life, and finalized in the destructor, which must run
    // before the connection is closed.
    sqlite3_stmt *head = nullptr, *insert = nullptr, *moveHead = nullptr;
    unsigned char key_[32]; // the hash is keyed, as the server's is
    explicit DirectHistory(sqlite3* db) {
        if (sodium_init() >= 0)
            randombytes_buf(key_, sizeof key_);
        // Chain 3 is written into all three statements and matches company 3, whose row
        // BM_Apply_Direct edits. Another company there needs another chain here.
        sqlite3_prepare_v3(db,
                           "SELECT NUM_HIST, HAS_HIST, FEC_HIST FROM GN_HISTC WHERE NUM_CADE = 3",
                           -1, SQLITE_PREPARE_PERSISTENT, &head, nullptr);
        sqlite3_prepare_v3(
            db,
            "INSERT INTO GN_HISTO (NUM_CADE, NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, NOM_TABL, "
            "COD_EMPR, LLA_REGI, OPE_HIST, CAM_HIST, HAS_HIST) VALUES (3, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?)",
            -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
        sqlite3_prepare_v3(db,
                           "UPDATE GN_HISTC SET NUM_HIST = ?, HAS_HIST = ?, FEC_HIST = ? WHERE "
                           "NUM_CADE = 3",
                           -1, SQLITE_PREPARE_PERSISTENT, &moveHead, nullptr);
    }
    ~DirectHistory() {
        sqlite3_finalize(head);
        sqlite3_finalize(insert);
        sqlite3_finalize(moveHead);
    }
    // Reads the chain's head, adds the next row and moves the head to it: with the head at 7, the
    // row is number 8 and its hash covers the hash of row 7. Call it inside an open transaction,
    // so that row and head are committed together with the change they describe. The head row of
    // the chain must already exist.
    void Write(const std::string& key, const std::string& changes) {
        sqlite3_step(head);
        const sqlite3_int64 number = sqlite3_column_int64(head, 0) + 1;
        // Copied before the reset, which ends the life of the column's text.
        const std::string previous(reinterpret_cast<const char*>(sqlite3_column_text(head, 1)));
        sqlite3_reset(head);
        // A constant, so reading and formatting the clock is not part of the direct time.
        const std::string when = "2026-03-31 18:00:00.000";
        crypto_generichash_state s;
        crypto_generichash_init(&s, key_, sizeof key_, crypto_generichash_BYTES);
        // The parts are hashed as one run of bytes in this order; the previous hash among them is
        // what links the row to the one before it.
        for (const std::string* part : {&previous, &when, &key, &changes})
            crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(part->data()),
                                      part->size());
        unsigned char h[crypto_generichash_BYTES];
        crypto_generichash_final(&s, h, sizeof h);
        // Two hex digits for each byte and the closing zero: 65 characters for a 32-byte hash.
        char hex[2 * crypto_generichash_BYTES + 1];
        sodium_bin2hex(hex, sizeof hex, h, sizeof h);
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because literals such as
        // "BENCH" become temporary strings that are gone when the call returns.
        auto text = [](sqlite3_stmt* st, int i, const std::string& v) {
            sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        };
        sqlite3_bind_int64(insert, 1, number);
        text(insert, 2, when);
        text(insert, 3, "BENCH");
        sqlite3_bind_null(insert, 4);
        text(insert, 5, "NM_GODTR");
        sqlite3_bind_int(insert, 6, 3);
        text(insert, 7, key);
        text(insert, 8, "M");
        text(insert, 9, changes);
        text(insert, 10, hex);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        // The head takes the same number, hash and time as the row just inserted, so the next
        // Write continues from it.
        sqlite3_bind_int64(moveHead, 1, number);
        text(moveHead, 2, hex);
        text(moveHead, 3, when);
        sqlite3_step(moveHead);
        sqlite3_reset(moveHead);
    }
};

// The same one-row change on company 3, with the same statement the resolver writes, and its
// history row.
void BM_Apply_Direct(benchmark::State& state) {
    sqlite3* db = F().db;
    sqlite3_stmt *begin = nullptr, *update = nullptr, *commit = nullptr, *read = nullptr;
    DirectHistory history(db);
    // IMMEDIATE takes the write lock at the start, so a wait for another writer happens here and
    // not halfway through the change.
    sqlite3_prepare_v3(db, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &begin, nullptr);
    sqlite3_prepare_v3(db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit, nullptr);
    sqlite3_prepare_v3(db, kDirectUpdate, -1, SQLITE_PREPARE_PERSISTENT, &update, nullptr);
    sqlite3_prepare_v2(db, kDirectSelect, -1, &read, nullptr);
    sqlite3_bind_int(read, 1, 3);
    sqlite3_step(read); // the first row: a "D" row
    // Copies of the first row's values, since finalizing the statement frees the text they are
    // read from. Finalizing also closes the read before the loop opens its first transaction.
    std::string audit[3], conv, tipo;
    for (int i = 0; i < 3; ++i)
        audit[i] = reinterpret_cast<const char*>(sqlite3_column_text(read, i));
    conv = reinterpret_cast<const char*>(sqlite3_column_text(read, 4));
    tipo = reinterpret_cast<const char*>(sqlite3_column_text(read, 5));
    int days = sqlite3_column_int(read, 6);
    sqlite3_finalize(read);
    for (auto _ : state) {
        // Toggles as the server's benchmark does: 15 to 30, anything else to 15.
        int next = days == 15 ? 30 : 15;
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_int(update, 1, next);
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text(update, 2 + i, audit[i].data(), static_cast<int>(audit[i].size()),
                              SQLITE_TRANSIENT);
        sqlite3_bind_int(update, 5, 3);
        sqlite3_bind_text(update, 6, conv.data(), static_cast<int>(conv.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 7, tipo.data(), static_cast<int>(tipo.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(update, 8, days);
        sqlite3_step(update);
        // Checked before the history is written, because sqlite3_changes tells of the latest
        // statement and the insert there would replace the count.
        if (sqlite3_changes(db) != 1)
            state.SkipWithError("no row changed");
        sqlite3_reset(update);
        // For a change from 15 to 30 the second text is "DIA_PERI,=15,=30"; the first holds the
        // row's key, the company and then the date in quotes.
        history.Write("=3,\"=" + conv + "\"",
                      "DIA_PERI,=" + std::to_string(days) + ",=" + std::to_string(next));
        // With synchronous=FULL the commit waits for the log to reach the disk, so that wait is
        // part of each iteration.
        sqlite3_step(commit);
        sqlite3_reset(commit);
        // The next update looks for this value as the old one; without this step it would match no
        // row.
        days = next;
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(update);
    sqlite3_finalize(commit);
}

// PrintRatio in main looks these up by function name, so a renamed benchmark must be renamed there
// too.
BENCHMARK(BM_Fetch_Server)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fetch_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_Server)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_Direct)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Gathers the results while the benchmarks run, so the ratios can be printed only after
    // RunSpecifiedBenchmarks has returned.
    zbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nServer in process / direct SQLite, same statement, same run\n");
    reporter.PrintRatio("Fetch", "BM_Fetch_Server", "BM_Fetch_Direct", {2.0});
    reporter.PrintRatio("Apply", "BM_Apply_Server", "BM_Apply_Direct", {1.2});
    benchmark::Shutdown();
    return 0;
}
