#pragma once
// Why a row was refused, said as the payroll clerk knows the table: columns by the labels the
// screen shows, key clashes and missing or dependent rows by the dates and codes of the row. A
// table without words of its own gets the error catalogue's text (errors.h).
#include "platform/core/variant.h"
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zsrv {

struct TableDef;

struct RefusalFacts {
    std::int32_t Code = 0; // ServerErrorCode
    UnicodeString Column;  // the column a value refusal is about (kErrRequired ... kErrInvalid)
    UnicodeString Arg;     // the catalogue's %1 when the table has no words of its own
    // kErrReference: the table whose row is missing (the row refers to it), or the table whose
    // rows still refer to this row. Empty when it could not be told.
    std::string RelatedTable;
    bool ParentMissing = false;
};

// `value` gives the row's value of a column of `table` (Null when it has none): the new values
// of an insert or update, the original ones of a delete, or those of the row others refer to.
UnicodeString RefusalMessage(const TableDef& table, const RefusalFacts& facts,
                             const std::function<Variant(std::string_view column)>& value);

// The label of a column as the screen shows it; the column's own name when it has none.
UnicodeString ColumnLabel(const TableDef& table, std::u16string_view column);

} // namespace zsrv
