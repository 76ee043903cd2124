/*
 * Turns a parsed one-table SELECT into SQL text for a given dialect, refusing with ESqlRefused
 * whatever the grants don't allow. CompileQuery runs a Compiler: it finds the table's grant,
 * builds the column list and the WHERE tree, then the ordering. Table and column names in the SQL
 * come from the TableDef, and each literal or parameter becomes a numbered placeholder backed by a
 * BindSlot, so no text of the query is copied into the SQL. QueryValue converts a value to suit
 * the column it is compared with; literals pass through it during compilation, while parameters
 * are recorded by name with their target column.
 */
#include "appserver/sql/querycompiler.h"
#include "appserver/numbertext.h"
#include "appserver/store/isodate.h"
#include "appserver/store/store.h"
#include <cmath>

namespace zsrv {
namespace {

UnicodeString Pos(int pos) {
    return u" (posición " + ustr::IntToStr(pos) + u")";
}
[[noreturn]] void Refuse(const UnicodeString& what, int pos) {
    throw ESqlRefused(what + Pos(pos));
}

// A whole number becomes an Int64 and anything else stays a double: 3.0 gives 3, but 3.5 is kept,
// so that comparing an integer column with it is not silently rounded. The 9e18 bound keeps the
// cast inside the Int64 range (about 9.22e18); NaN and infinities fail the test and stay doubles.
Variant IntegerOrReal(double d) {
    if (d == std::trunc(d) && std::fabs(d) < 9e18)
        return Variant(static_cast<std::int64_t>(d));
    return Variant(d);
}

// Good for one query: slots and fields pile up in out_, which Run moves out at the end. The result
// points into the TableDef (Table and each slot's Target), so the table definition must outlive
// it.
class Compiler {
public:
    Compiler(const SqlSelect& q, const QueryGrants& g, const SqlDialect& d) : q_(q), g_(g), d_(d) {}

    CompiledQuery Run() {
        // The loop does not stop at a match, so if two grants name the same table, the later one
        // applies.
        for (const auto& tg : g_.Tables)
            if (tg.Table && tg.Table->WName == q_.table)
                grant_ = &tg;
        if (!grant_)
            Refuse(u"la tabla '" + q_.table + u"' no está permitida para este proveedor",
                   q_.tablePos);
        const TableDef& t = *grant_->Table;
        out_.Table = &t;
        std::vector<int> cols;
        if (q_.star) {
            // The star expands to the granted columns alone, in table order; columns outside the
            // grant are left out without an error, whereas naming one explicitly is refused.
            for (std::size_t i = 0; i < t.Columns.size(); ++i)
                if (Granted(static_cast<int>(i)))
                    cols.push_back(static_cast<int>(i));
        } else {
            for (const auto& c : q_.columns) {
                int i = ColumnIndex(c);
                for (int seen : cols)
                    if (seen == i)
                        Refuse(u"la columna '" + c.name + u"' aparece dos veces", c.pos);
                cols.push_back(i);
            }
        }
        std::string head = "SELECT ";
        for (std::size_t k = 0; k < cols.size(); ++k) {
            const ColumnDef& c = t.Columns[static_cast<std::size_t>(cols[k])];
            if (k)
                head += ", ";
            head += c.Name;
            // Fields and Kinds grow together, so index k in both describes the k-th selected
            // column.
            out_.Fields.push_back(c.Field());
            out_.Kinds.push_back(c.Kind);
        }
        head += " FROM " + t.Name;
        if (q_.where) {
            head += " WHERE ";
            // The root of the tree starts as top level. Condition returns its text in parentheses,
            // so a further AND placed after Head applies to the whole filter, even one with an OR
            // in it.
            head += Condition(*q_.where, true);
            out_.HasWhere = true;
        }
        out_.Head = std::move(head);
        // The ordering is kept apart from Head, which leaves room for more conditions between the
        // two. Without an ORDER BY in the query, rows are sorted by the table's key columns.
        std::string tail = " ORDER BY ";
        if (q_.orderBy.empty()) {
            for (std::size_t k = 0; k < t.Key.size(); ++k) {
                if (k)
                    tail += ", ";
                tail += t.Columns[static_cast<std::size_t>(t.Key[k])].Name;
            }
        } else {
            for (std::size_t k = 0; k < q_.orderBy.size(); ++k) {
                // A sort column goes through the same grant check as a selected one, but it need
                // not be in the select list.
                const ColumnDef& c =
                    t.Columns[static_cast<std::size_t>(ColumnIndex(q_.orderBy[k].column))];
                if (c.Kind == ColKind::Blob)
                    Refuse(u"no se puede ordenar por la columna '" + c.WName + u"'",
                           q_.orderBy[k].column.pos);
                if (k)
                    tail += ", ";
                tail += c.Name;
                if (q_.orderBy[k].descending)
                    tail += " DESC";
            }
        }
        out_.Tail = std::move(tail);
        return std::move(out_);
    }

private:
    // An empty column list in the grant means the whole table is allowed.
    bool Granted(int i) const {
        if (grant_->Columns.empty())
            return true;
        for (const auto& n : grant_->Columns)
            if (n == grant_->Table->Columns[static_cast<std::size_t>(i)].Name)
                return true;
        return false;
    }

    // Resolves a column for the select list, the conditions and the ordering alike, so an
    // ungranted column cannot be used to filter or sort either. The qualifier may be the table's
    // name or its alias; it is checked and then dropped, since the SQL uses bare column names.
    int ColumnIndex(const SqlOperand& c) const {
        const TableDef& t = *grant_->Table;
        if (!c.qualifier.empty() && c.qualifier != t.WName && c.qualifier != q_.alias)
            Refuse(u"la tabla '" + c.qualifier + u"' no está en la consulta", c.pos);
        int i = t.Find(std::u16string_view(c.name));
        if (i < 0)
            Refuse(u"la columna '" + c.name + u"' no existe en la tabla " + t.WName, c.pos);
        if (!Granted(i))
            Refuse(u"la columna '" + c.name + u"' no está permitida para este proveedor", c.pos);
        return i;
    }

    const ColumnDef& ColumnOf(const SqlOperand& c) const {
        return grant_->Table->Columns[static_cast<std::size_t>(ColumnIndex(c))];
    }

    static bool IsValue(const SqlOperand& o) {
        using K = SqlOperand::Kind;
        return o.kind == K::Text || o.kind == K::Integer || o.kind == K::Real || o.kind == K::Param;
    }

    // Accepts UPPER over a text column, a text literal or a parameter, and only when the grants
    // allow it. A nested UPPER(UPPER(X)) is refused because the inner argument is itself a
    // function. The argument must be present: it is dereferenced unchecked.
    void CheckFunction(const SqlOperand& f) const {
        if (f.name != u"UPPER" || !g_.AllowUpper)
            Refuse(u"la función '" + f.name + u"' no está permitida", f.pos);
        const SqlOperand& a = *f.arg;
        if (a.kind == SqlOperand::Kind::Column) {
            if (!ColumnOf(a).IsText())
                Refuse(u"UPPER solo se aplica a columnas de texto", a.pos);
        } else if (a.kind != SqlOperand::Kind::Text && a.kind != SqlOperand::Kind::Param) {
            Refuse(u"UPPER solo se aplica a una columna de texto, un texto o un parámetro", a.pos);
        }
    }

    // The column an operand stands for (a column, or UPPER of one); null for values.
    const ColumnDef* ColumnExpr(const SqlOperand& o) const {
        if (o.kind == SqlOperand::Kind::Column)
            return &ColumnOf(o);
        if (o.kind == SqlOperand::Kind::Function) {
            CheckFunction(o);
            if (o.arg->kind == SqlOperand::Kind::Column)
                return &ColumnOf(*o.arg);
        }
        return nullptr;
    }

    static Variant Natural(const SqlOperand& o) {
        switch (o.kind) {
        case SqlOperand::Kind::Integer:
            return Variant(o.integer);
        case SqlOperand::Kind::Real:
            return Variant(o.real);
        case SqlOperand::Kind::Text:
            return Variant(o.text);
        default:
            return Variant::Null();
        }
    }

    // Records one value and returns its placeholder. A literal is converted here, so a bad one is
    // refused with its position; a parameter has no value yet, so its name, target and LIKE flag
    // are stored for conversion at binding.
    std::string Slot(const SqlOperand& o, const ColumnDef* target, bool like) {
        BindSlot s;
        s.Pos = o.pos;
        s.Target = target;
        s.Like = like;
        if (o.kind == SqlOperand::Kind::Param) {
            s.From = BindSlot::Source::Param;
            s.ParamName = o.name;
        } else {
            s.Value = Natural(o);
            if (target)
                s.Value = QueryValue(s.Value, *target, u"el valor" + Pos(o.pos));
            // This follows the conversion to the column's type, so a number used as a pattern on a
            // text column has already become text and passes the check.
            if (like) {
                if (s.Value.Type() != VarType::String)
                    Refuse(u"el patrón de LIKE debe ser un texto", o.pos);
                s.Value = Variant(d_.LikePattern(s.Value.AsString()));
            }
        }
        out_.Slots.push_back(std::move(s));
        // Placeholders count from 1 while Slots counts from 0: the slot just added at index 0 is
        // placeholder 1.
        return d_.Placeholder(static_cast<int>(out_.Slots.size()));
    }

    // SQL for an operand compared with `target` (null when no side is a column).
    std::string Operand(const SqlOperand& o, const ColumnDef* target, bool like = false) {
        switch (o.kind) {
        case SqlOperand::Kind::Column: {
            const ColumnDef& c = ColumnOf(o);
            if (c.Kind == ColKind::Blob)
                Refuse(u"no se puede comparar la columna '" + c.WName + u"'", o.pos);
            return c.Name;
        }
        case SqlOperand::Kind::Function: {
            CheckFunction(o);
            const SqlOperand& a = *o.arg;
            if (a.kind == SqlOperand::Kind::Column)
                return "UPPER(" + ColumnOf(a).Name + ")";
            // A value inside UPPER has to remain text, so a target that is not a text column is
            // dropped rather than used to convert it.
            const ColumnDef* t = target && target->IsText() ? target : nullptr;
            return "UPPER(" + Slot(a, t, like) + ")";
        }
        case SqlOperand::Kind::Null:
            Refuse(u"para comparar con NULL use IS NULL o IS NOT NULL", o.pos);
        default:
            return Slot(o, target, like);
        }
    }

    std::string Condition(const SqlCondition& c, bool topLevel) {
        using K = SqlCondition::Kind;
        switch (c.kind) {
        // Slots are numbered in the order they are made, so each side is written in its own
        // statement: the operands of one expression may be evaluated in any order.
        case K::And:
        case K::Or: {
            // Only AND hands the top-level mark down. In "COD_EMPR = 1 OR X = 2" a row can pass
            // without meeting the first part, so neither side counts as a condition on every row;
            // NOT clears the mark too.
            const bool top = topLevel && c.kind == K::And;
            std::string l = Condition(*c.left, top);
            std::string r = Condition(*c.right, top);
            return "(" + l + (c.kind == K::And ? " AND " : " OR ") + r + ")";
        }
        case K::Not:
            return "(NOT " + Condition(*c.left, false) + ")";
        case K::Compare:
            return Compare(c, topLevel);
        case K::Like: {
            const SqlOperand& l = c.operands[0];
            const ColumnDef* col = ColumnExpr(l);
            if (!col || !col->IsText())
                Refuse(u"LIKE solo se aplica a columnas de texto", l.pos);
            const SqlOperand& r = c.operands[1];
            bool valueSide =
                IsValue(r) || (r.kind == SqlOperand::Kind::Function && r.arg && IsValue(*r.arg));
            if (!valueSide)
                Refuse(u"el patrón de LIKE debe ser un texto o un parámetro", r.pos);
            std::string left = Operand(l, nullptr);
            std::string pattern = Operand(r, col, true);
            return "(" + d_.Like(left, pattern, c.negated) + ")";
        }
        case K::Between: {
            // The first operand that is a column sets the type for the values: in "5 BETWEEN A AND
            // B", the 5 is converted for column A.
            const ColumnDef* col = ColumnExpr(c.operands[0]);
            for (int k = 1; k < 3 && !col; ++k)
                col = ColumnExpr(c.operands[static_cast<std::size_t>(k)]);
            std::string x = Operand(c.operands[0], col);
            std::string a = Operand(c.operands[1], col);
            std::string b = Operand(c.operands[2], col);
            return "(" + x + (c.negated ? " NOT" : "") + " BETWEEN " + a + " AND " + b + ")";
        }
        case K::In: {
            // Only the operand before IN sets the type; when it is a plain value, the list's
            // literals keep their own types.
            const ColumnDef* col = ColumnExpr(c.operands[0]);
            std::string s = "(" + Operand(c.operands[0], col) + (c.negated ? " NOT IN (" : " IN (");
            for (std::size_t k = 1; k < c.operands.size(); ++k) {
                if (k > 1)
                    s += ", ";
                s += Operand(c.operands[k], col);
            }
            return s + "))";
        }
        case K::IsNull: {
            const SqlOperand& o = c.operands[0];
            // A column is named directly here instead of through Operand, which refuses Blob
            // columns: testing one for NULL is allowed, comparing it is not. A literal NULL is
            // likewise accepted only here.
            std::string x = o.kind == SqlOperand::Kind::Null     ? std::string("NULL")
                            : o.kind == SqlOperand::Kind::Column ? ColumnOf(o).Name
                                                                 : Operand(o, nullptr);
            return "(" + x + (c.negated ? " IS NOT NULL)" : " IS NULL)");
        }
        }
        return "";
    }

    std::string Compare(const SqlCondition& c, bool topLevel) {
        const SqlOperand& l = c.operands[0];
        const SqlOperand& r = c.operands[1];
        const ColumnDef* col = ColumnExpr(l);
        if (!col)
            col = ColumnExpr(r);
        std::string a = Operand(l, col);
        // Taken between the two sides: it is the index the right side's slot will get, and one
        // past the left side's if that made one.
        std::size_t before = out_.Slots.size();
        std::string b = Operand(r, col);
        // "COD_EMPR = value" that every row must meet: rights are checked on the value.
        if (topLevel && c.op == CompareOp::Eq && out_.CompanySlot < 0 &&
            out_.Table->CompanyColumn >= 0) {
            const ColumnDef& company =
                out_.Table->Columns[static_cast<std::size_t>(out_.Table->CompanyColumn)];
            // Comparing addresses works because both references point into the same Columns
            // vector. UPPER of the column does not count.
            auto isCompany = [&](const SqlOperand& o) {
                return o.kind == SqlOperand::Kind::Column && &ColumnOf(o) == &company;
            };
            // For "FEC = :D AND COD_EMPR = :E", :D takes slot 0, so before is 1 and CompanySlot
            // becomes 1. Written as ":E = COD_EMPR", the left side has already made slot 1, before
            // is 2, and the result is again 1. Only the first such comparison is recorded.
            if (isCompany(l) && IsValue(r))
                out_.CompanySlot = static_cast<int>(before);
            else if (isCompany(r) && IsValue(l))
                out_.CompanySlot = static_cast<int>(before) - 1;
        }
        // Indexed by the numeric value of CompareOp, so the order here must match that enum.
        static const char* ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
        return "(" + a + ops[static_cast<int>(c.op)] + b + ")";
    }

    const SqlSelect& q_;
    const QueryGrants& g_;
    const SqlDialect& d_;
    const TableGrant* grant_ = nullptr;
    CompiledQuery out_;
};

} // namespace

// Null passes for every kind of column, even Blob, because it is handled before the switch. `what`
// names the value at the start of the error message.
Variant QueryValue(const Variant& v, const ColumnDef& col, const UnicodeString& what) {
    if (v.IsNullOrEmpty())
        return Variant::Null();
    auto refuse = [&]() -> Variant {
        throw ESqlRefused(what + u" no es válido para la columna " + col.WName);
    };
    switch (col.Kind) {
    case ColKind::SmallInt:
    case ColKind::Integer:
        switch (v.Type()) {
        case VarType::SmallInt:
        case VarType::Integer:
        case VarType::Int64:
            return Variant(v.AsInt64());
        case VarType::Double:
            return IntegerOrReal(v.AsDouble());
        case VarType::String: {
            // Text that does not fit a 32-bit integer gets a second try as a double, so
            // "5000000000" can still end as an Int64. The column's own size is not checked: 70000
            // stays 70000 for a SmallInt column.
            std::int32_t i;
            if (ustr::TryStrToInt(v.AsString(), i))
                return Variant(static_cast<std::int64_t>(i));
            double d;
            if (TextToDouble(v.AsString(), d))
                return IntegerOrReal(d);
            return refuse();
        }
        default:
            return refuse();
        }
    case ColKind::Float:
        if (v.IsNumeric())
            return Variant(v.AsDouble());
        if (v.Type() == VarType::String) {
            double d;
            if (TextToDouble(v.AsString(), d))
                return Variant(d);
        }
        return refuse();
    case ColKind::DateTime:
        if (v.Type() == VarType::Date)
            return v;
        // A number is taken as TDateTime's own numeric value; text must parse as a date literal.
        if (v.IsNumeric())
            return Variant(TDateTime(v.AsDouble()));
        if (v.Type() == VarType::String) {
            TDateTime t;
            if (ParseDateLiteral(v.AsString(), t))
                return Variant(t);
        }
        return refuse();
    case ColKind::FixedChar:
    case ColKind::VarChar:
        if (v.Type() == VarType::String)
            return v;
        if (v.IsNumeric())
            return Variant(v.AsString());
        return refuse();
    case ColKind::Blob:
        return refuse();
    }
    return refuse();
}

CompiledQuery CompileQuery(const SqlSelect& q, const QueryGrants& grants, const SqlDialect& d) {
    return Compiler(q, grants, d).Run();
}

} // namespace zsrv
