#pragma once
// The SELECT subset that clients send, parsed into a tree. Nothing a client writes ever reaches
// the database as text: the query compiler checks this tree against what a provider grants and
// writes the server's own statement from it, with every literal and parameter bound.
//
//   select    := SELECT ( '*' | column {',' column} ) FROM name [[AS] alias]
//                [WHERE condition] [ORDER BY column [ASC|DESC] {',' column [ASC|DESC]}]
//   condition := and {OR and};  and := not {AND not};  not := NOT not | predicate
//   predicate := '(' condition ')' | operand compare operand | operand [NOT] LIKE operand
//              | operand [NOT] BETWEEN operand AND operand | operand [NOT] IN '(' operand {,} ')'
//              | operand IS [NOT] NULL
//   operand   := [-]number | 'text' | :param | column | name '(' operand ')'
//   column    := name ['.' name]
// Names and keywords ignore letter case; blanks, tabs and line ends separate tokens. Comments,
// ';', quoted names and anything else outside the subset are refused with ESqlRefused.
#include "platform/core/exceptions.h"
#include "platform/core/ustring.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace zsrv {

// A text outside the accepted subset. The message says what and where, in Spanish, without the
// provider's name (the caller adds it).
class ESqlRefused : public EServerError {
    using EServerError::EServerError;
};

enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

struct SqlOperand {
    enum class Kind : std::uint8_t { Column, Text, Integer, Real, Param, Null, Function };
    Kind kind = Kind::Null;
    UnicodeString name;      // column (upper case), param name, function name (upper case)
    UnicodeString qualifier; // table or alias before '.', upper case; empty when none
    UnicodeString text;      // text literal, quotes removed
    std::int64_t integer = 0;
    double real = 0;
    std::unique_ptr<SqlOperand> arg; // the function's argument
    int pos = 0;                     // 1-based character position in the text
};

struct SqlCondition {
    enum class Kind : std::uint8_t { And, Or, Not, Compare, Like, Between, In, IsNull };
    Kind kind = Kind::Compare;
    CompareOp op = CompareOp::Eq;
    bool negated = false;                      // NOT LIKE, NOT BETWEEN, NOT IN, IS NOT NULL
    std::unique_ptr<SqlCondition> left, right; // And, Or (both); Not (left)
    std::vector<SqlOperand> operands;          // Compare/Like: 2; Between: 3; In: 1+n; IsNull: 1
    int pos = 0;
};

struct SqlOrderItem {
    SqlOperand column;
    bool descending = false;
};

struct SqlSelect {
    bool star = false;
    std::vector<SqlOperand> columns; // each of kind Column
    UnicodeString table;             // upper case
    UnicodeString alias;             // upper case, empty when none
    int tablePos = 0;
    std::unique_ptr<SqlCondition> where;
    std::vector<SqlOrderItem> orderBy;
};

// Raises ESqlRefused for anything outside the subset. Texts longer than kMaxQueryLength or nested
// deeper than kMaxNesting are refused too, a chain of ANDs or ORs counting a level a link (every
// store then takes what the parser took: SQLite's own parser gives up near a hundred levels).
SqlSelect ParseSelect(std::u16string_view text);

constexpr std::size_t kMaxQueryLength = 20000;
constexpr int kMaxNesting = 64;

} // namespace zsrv
