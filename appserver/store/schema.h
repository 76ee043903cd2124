#pragma once
// The tables the server keeps, described once: the DDL, the providers' field lists, the resolver's
// keys and the rights filter are all read from these descriptions, so nothing asks the database
// about its own schema at run time.
//
// Versions: each migration step creates or changes what it names; a new database runs every step,
// an older one the steps it lacks (MigrateSchema), inside one transaction.
#include "platform/core/ustring.h"
#include "platform/data/packet.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zsrv {

class IStoreConnection;

enum class ColKind : std::uint8_t { SmallInt, Integer, Float, DateTime, FixedChar, VarChar, Blob };

struct ColumnDef {
    std::string Name;    // upper case, as in SQL
    UnicodeString WName; // the same, as the packets carry it
    ColKind Kind = ColKind::VarChar;
    int Size = 0; // characters, text kinds only
    bool Required = false;
    bool Key = false;

    bool IsText() const { return Kind == ColKind::FixedChar || Kind == ColKind::VarChar; }
    bool IsInteger() const { return Kind == ColKind::SmallInt || Kind == ColKind::Integer; }
    TFieldType FieldType() const;
    // The field as a data packet describes it (key fields carry pfInKey).
    PacketField Field() const;
};

struct ForeignKeyDef {
    std::vector<std::string> Columns;
    std::string RefTable;
    std::vector<std::string> RefColumns;
};

struct TableDef {
    std::string Name;
    UnicodeString WName;
    std::vector<ColumnDef> Columns;
    std::vector<int> Key;   // column indexes of the primary key, in key order
    int CompanyColumn = -1; // index of COD_EMPR when the rows belong to a company
    std::vector<ForeignKeyDef> ForeignKeys;
    std::vector<std::vector<std::string>> UniqueKeys;
    // Date columns in order: a row whose first date comes after its second (both given) is
    // refused. Checked by the resolver, not the database, so older databases need no upgrade.
    std::vector<std::pair<std::string, std::string>> NotAfter;

    // Column index by name, letters a-z compared without case; -1 when absent.
    int Find(std::u16string_view name) const;
    int Find(std::string_view name) const;
};

// Tables of the current schema by name (case-insensitive, a-z); null when there is none.
const TableDef* FindTable(std::u16string_view name);
// A table the code knows to exist; raises std::logic_error otherwise.
const TableDef& TableNamed(std::string_view name);
const std::vector<TableDef>& AllTables();

constexpr int kSchemaVersion = 9;
// The idle limit of a network session when nobody says another (30 minutes), in days.
constexpr double kDefaultSessionIdleDays = 30.0 / 1440;

// The schema version of the database on `c`: 0 when it holds no table at all. Raises
// EStoreError(Schema) with a clear message when it holds tables but not our version table.
int ReadSchemaVersion(IStoreConnection& c);
// Brings the database on `c` from its version up to `target` in one transaction (the caller's,
// when one is open on `c`; its own otherwise). The step to 7 keys the history with the key in
// `keyFile` ("" for DefaultHistoryKeyFile()), which it makes when there is none. Raises
// EStoreError(Schema) when the database is newer than this server or not ours.
void MigrateSchema(IStoreConnection& c, int target = kSchemaVersion,
                   const std::string& keyFile = {});
// For a server opening an existing database: migrates an older one, refuses an empty one
// (it is created with "zorvan-appserver init") with a clear message.
void OpenSchema(IStoreConnection& c, const std::string& keyFile = {});
// Tries a write that changes nothing and undoes it: raises EStoreError with a clear message when
// the database on `c` can be read but not written (a read-only file or folder, a role without
// the right), which a server should learn at start and not at its first login.
void CheckWritable(IStoreConnection& c);

// The CREATE TABLE statement of `t` in the connection's dialect.
std::string CreateTableSql(IStoreConnection& c, const TableDef& t);

} // namespace zsrv
