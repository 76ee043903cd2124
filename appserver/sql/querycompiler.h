#pragma once
// Turns a parsed client SELECT into the server's own statement: every table, column and function
// is checked against the provider's grants and written from the server's schema (never copied
// from the client's text), every literal and parameter becomes a bound value converted to the
// type of the column it is compared with. The result is cached per command text, so the hot path
// only binds and runs.
#include "appserver/sql/sqlparser.h"
#include "appserver/store/schema.h"
#include "platform/core/variant.h"
#include "platform/data/packet.h"
#include <string>
#include <vector>

namespace zsrv {

class SqlDialect;

// One table a provider may read, with the columns it may see (all when Columns is empty).
struct TableGrant {
    const TableDef* Table = nullptr;
    std::vector<std::string> Columns;
};

struct QueryGrants {
    std::vector<TableGrant> Tables;
    bool AllowUpper = true; // UPPER(text)
};

// Where a bound value comes from.
struct BindSlot {
    enum class Source : std::uint8_t { Literal, Param };
    Source From = Source::Literal;
    Variant Value;                     // Literal: already converted (and translated when Like)
    UnicodeString ParamName;           // Param
    const ColumnDef* Target = nullptr; // column the value is compared with; null: keep its type
    bool Like = false;                 // a LIKE pattern: translated for the dialect when bound
    int Pos = 0;
};

struct CompiledQuery {
    const TableDef* Table = nullptr;
    std::vector<PacketField> Fields; // in select-list order
    std::vector<ColKind> Kinds;      // of Fields
    // SQL up to the end of the WHERE condition, and the ORDER BY that follows. The company filter
    // (when needed) goes between them: Head + [" WHERE "|" AND "] + "COD_EMPR IN (...)" + Tail.
    std::string Head, Tail;
    bool HasWhere = false;
    std::vector<BindSlot> Slots;
    // The slot compared with COD_EMPR by a condition that every returned row must meet (a
    // top-level AND term "COD_EMPR = value"), or -1. Then the rights are checked on that value
    // instead of filtering in SQL.
    int CompanySlot = -1;
};

// Raises ESqlRefused (without the provider's name) when the query reads something not granted,
// calls a function not granted, or compares values that cannot be compared.
CompiledQuery CompileQuery(const SqlSelect& q, const QueryGrants& grants, const SqlDialect& d);

// A value for a column in a query: converted to the column's kind (integers keep a wider range
// than the column, so a comparison with an impossible value simply matches nothing). Raises
// ESqlRefused naming `what` when it cannot be converted.
Variant QueryValue(const Variant& v, const ColumnDef& col, const UnicodeString& what);

} // namespace zsrv
