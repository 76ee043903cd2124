/*
 * Reads a client's query text into an SqlSelect tree, or throws ESqlRefused with a reason.
 * ParseSelect checks the length and runs a Parser, which pulls tokens one at a time from its Lexer
 * and decides on the current one alone. Select walks the clauses in order; a WHERE condition goes
 * down through Or, And, Not, Predicate and Operand, one method per precedence level, with a depth
 * passed along to bound the recursion. Names are checked for shape only: whether a table, column
 * or function exists or may be read is left to whoever receives the tree.
 */
#include "appserver/sql/sqlparser.h"
#include <array>
#include <cmath>
#include <string>

namespace zsrv {
namespace {

// Integer and Real tokens are never negative: a minus sign comes out as a Sym, and Operand applies
// it to the number that follows.
enum class Tok : std::uint8_t { End, Name, Integer, Real, Text, Param, Sym };

// Which member counts depends on t: s for Name, Text, Param and Sym, i for Integer, r for Real.
// pos is set for End too, so an error at the end of the text still has a position.
struct Token {
    Tok t = Tok::End;
    UnicodeString s; // upper-case name, text literal, parameter name or symbol
    std::int64_t i = 0;
    double r = 0;
    int pos = 0;
};

// Words that cannot serve as a table, column, function or alias name. Clauses outside the subset
// are listed too, so that they are not taken for an alias: in FROM T LIMIT 5, LIMIT would
// otherwise become the alias of T and the refusal would land on the 5. Adding a word means raising
// the array size.
constexpr std::array<std::u16string_view, 40> kKeywords = {
    u"SELECT", u"FROM",     u"WHERE",     u"AND",    u"OR",     u"NOT",    u"LIKE",   u"IS",
    u"NULL",   u"BETWEEN",  u"IN",        u"ORDER",  u"BY",     u"ASC",    u"DESC",   u"UNION",
    u"ALL",    u"DISTINCT", u"AS",        u"ESCAPE", u"JOIN",   u"INNER",  u"LEFT",   u"RIGHT",
    u"OUTER",  u"CROSS",    u"ON",        u"GROUP",  u"HAVING", u"LIMIT",  u"OFFSET", u"INTO",
    u"EXISTS", u"CASE",     u"INTERSECT", u"EXCEPT", u"INSERT", u"UPDATE", u"DELETE", u"WITH"};

bool IsKeyword(std::u16string_view s) {
    for (auto k : kKeywords)
        if (k == s)
            return true;
    return false;
}

// ASCII letters only, so an accented letter outside a text literal is refused.
bool NameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
bool NameChar(char16_t c) {
    return NameStart(c) || (c >= u'0' && c <= u'9');
}
bool Digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

UnicodeString Pos(int pos) {
    return u" (posición " + ustr::IntToStr(pos) + u")";
}

// Being noreturn lets switch cases that call it end without a break, and lets methods finish on a
// refusal without returning a value.
[[noreturn]] void Refuse(const UnicodeString& what, int pos) {
    throw ESqlRefused(what + Pos(pos));
}

// Keeps a view of the text, not a copy, so the text must outlive the lexer. Tokens own their
// strings.
class Lexer {
public:
    explicit Lexer(std::u16string_view s) : s_(s) {}

    // Once the text is used up, each further call gives End again, placed one past the last
    // character: for a text of 10 characters pos is 11.
    Token Next() {
        SkipBlanks();
        Token k;
        k.pos = static_cast<int>(i_) + 1;
        if (i_ >= s_.size())
            return k;
        char16_t c = s_[i_];
        if (NameStart(c)) {
            std::size_t b = i_;
            while (i_ < s_.size() && NameChar(s_[i_]))
                ++i_;
            k.t = Tok::Name;
            // Folding to upper case here lets the parser compare keywords directly and makes
            // letter case irrelevant in table and column names.
            k.s = ustr::UpperAZ(s_.substr(b, i_ - b));
            return k;
        }
        if (Digit(c))
            return Number(k);
        if (c == u'\'')
            return Text(k);
        // The name must follow the colon at once, so ': X' is refused. Unlike other names, it
        // keeps the letter case the client wrote.
        if (c == u':') {
            ++i_;
            std::size_t b = i_;
            if (i_ >= s_.size() || !NameStart(s_[i_]))
                Refuse(u"se esperaba el nombre de un parámetro después de ':'", k.pos);
            while (i_ < s_.size() && NameChar(s_[i_]))
                ++i_;
            k.t = Tok::Param;
            k.s = UnicodeString(s_.substr(b, i_ - b));
            return k;
        }
        auto next = [&](char16_t n) { return i_ + 1 < s_.size() && s_[i_ + 1] == n; };
        switch (c) {
        case u';':
            Refuse(u"no se permite más de una sentencia (';')", k.pos);
        case u'"':
        case u'`':
        case u'[':
            Refuse(u"no se permiten nombres entre comillas o corchetes", k.pos);
        // A lone minus or slash passes as a symbol, but '--' would open a comment, so 'A = --1' is
        // refused here and not read as a double negation.
        case u'-':
            if (next(u'-'))
                Refuse(u"no se permiten comentarios", k.pos);
            return Sym(k, 1);
        case u'/':
            if (next(u'*'))
                Refuse(u"no se permiten comentarios", k.pos);
            return Sym(k, 1);
        // Two-character operators are taken whole, so the parser sees '<=' as one symbol, not '<'
        // followed by '='.
        case u'<':
            return Sym(k, next(u'=') || next(u'>') ? 2 : 1);
        case u'>':
            return Sym(k, next(u'=') ? 2 : 1);
        case u'!':
            if (next(u'='))
                return Sym(k, 2);
            break;
        case u'=':
        case u'(':
        case u')':
        case u',':
        case u'*':
        case u'.':
        // Like '/' above, these become tokens although no grammar rule takes them; the parser then
        // refuses them where they stand, as in 'A = 1 + 2'.
        case u'+':
        case u'%':
        case u'|':
            return Sym(k, 1);
        default:
            break;
        }
        UnicodeString shown = c < 0x20 ? u"código " + ustr::IntToStr(c) : UnicodeString(1, c);
        Refuse(u"carácter no permitido '" + shown + u"'", k.pos);
    }

private:
    void SkipBlanks() {
        while (i_ < s_.size() &&
               (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\r' || s_[i_] == u'\n'))
            ++i_;
    }

    Token Sym(Token& k, std::size_t n) {
        k.t = Tok::Sym;
        k.s = UnicodeString(s_.substr(i_, n));
        i_ += n;
        return k;
    }

    // A point belongs to the number only when a digit follows it: '12.5' is a Real, while '12.' is
    // refused.
    Token Number(Token& k) {
        std::size_t b = i_;
        while (i_ < s_.size() && Digit(s_[i_]))
            ++i_;
        bool real = false;
        if (i_ + 1 < s_.size() && s_[i_] == u'.' && Digit(s_[i_ + 1])) {
            real = true;
            ++i_;
            while (i_ < s_.size() && Digit(s_[i_]))
                ++i_;
        }
        // Whatever touches the number must be able to end it: '12AB', '1.2.3' and '1e5' are
        // refused instead of being split into two tokens.
        if (i_ < s_.size() && (NameChar(s_[i_]) || s_[i_] == u'.'))
            Refuse(u"número mal escrito", k.pos);
        std::string digits = ustr::ToUtf8(s_.substr(b, i_ - b));
        // 18 digits always fit in 64 bits, whose largest value has 19, so stoll cannot overflow.
        // Longer whole numbers become Real and may lose precision; leading zeros count as digits.
        if (real || digits.size() > 18) {
            k.t = Tok::Real;
            k.r = std::strtod(digits.c_str(), nullptr);
            // strtod gives infinity on overflow. That takes over 300 digits, which the query
            // length limit still allows.
            if (!std::isfinite(k.r))
                Refuse(u"número demasiado grande", k.pos);
        } else {
            k.t = Tok::Integer;
            k.i = std::stoll(digits);
        }
        return k;
    }

    // Called on the opening quote. Inside, a doubled quote stands for one, so 'D''A' gives D'A;
    // other characters, line ends included, are kept as written. An unclosed text is reported at
    // its opening quote.
    Token Text(Token& k) {
        ++i_;
        UnicodeString out;
        for (;;) {
            if (i_ >= s_.size())
                Refuse(u"texto sin cerrar: falta una comilla", k.pos);
            char16_t c = s_[i_++];
            if (c == u'\'') {
                if (i_ < s_.size() && s_[i_] == u'\'') {
                    out += u'\'';
                    ++i_;
                    continue;
                }
                break;
            }
            out += c;
        }
        k.t = Tok::Text;
        k.s = std::move(out);
        return k;
    }

    std::u16string_view s_;
    std::size_t i_ = 0;
};

// cur_ is the token not yet consumed. The constructor reads the first one, so a bad first
// character is refused before Select runs, and each parsing method leaves cur_ on the first token
// it did not use.
class Parser {
public:
    explicit Parser(std::u16string_view s) : lex_(s) { Advance(); }

    SqlSelect Select() {
        SqlSelect q;
        if (!IsName(u"SELECT")) {
            // The list only picks a more precise message; these statements would be refused by the
            // next line anyway.
            if (cur_.t == Tok::Name &&
                (cur_.s == u"INSERT" || cur_.s == u"UPDATE" || cur_.s == u"DELETE" ||
                 cur_.s == u"DROP" || cur_.s == u"CREATE" || cur_.s == u"ALTER" ||
                 cur_.s == u"WITH" || cur_.s == u"PRAGMA" || cur_.s == u"ATTACH"))
                Refuse(u"solo se aceptan consultas SELECT", cur_.pos);
            Refuse(u"se esperaba SELECT al comienzo de la consulta", cur_.pos);
        }
        Advance();
        if (IsName(u"DISTINCT") || IsName(u"ALL"))
            Refuse(u"no se permite " + cur_.s + u" en la consulta", cur_.pos);
        if (IsSym(u"*")) {
            q.star = true;
            Advance();
        } else {
            // Runs at least once, so columns is never empty when star is false: 'SELECT FROM T'
            // fails in Column because FROM is a keyword.
            for (;;) {
                q.columns.push_back(Column(u"se esperaba el nombre de una columna o '*'"));
                if (cur_.t == Tok::Sym && cur_.s == u"(")
                    Refuse(u"en la lista de columnas solo se admiten nombres de columnas",
                           cur_.pos);
                if (IsName(u"AS") || (cur_.t == Tok::Name && !IsKeyword(cur_.s)))
                    Refuse(u"no se admiten alias de columnas", cur_.pos);
                if (!IsSym(u","))
                    break;
                Advance();
            }
        }
        if (!IsName(u"FROM"))
            Refuse(u"se esperaba FROM", cur_.pos);
        Advance();
        if (IsSym(u"("))
            Refuse(u"no se permiten subconsultas", cur_.pos);
        if (cur_.t != Tok::Name || IsKeyword(cur_.s))
            Refuse(u"se esperaba el nombre de una tabla", cur_.pos);
        q.table = cur_.s;
        q.tablePos = cur_.pos;
        Advance();
        if (IsSym(u"."))
            Refuse(u"no se admiten nombres de tabla con esquema", cur_.pos);
        // AS is optional. In the branch without it, the keyword test keeps a WHERE or ORDER right
        // after the table from being read as its alias.
        if (IsName(u"AS")) {
            Advance();
            if (cur_.t != Tok::Name || IsKeyword(cur_.s))
                Refuse(u"se esperaba el alias de la tabla", cur_.pos);
            q.alias = cur_.s;
            Advance();
        } else if (cur_.t == Tok::Name && !IsKeyword(cur_.s)) {
            q.alias = cur_.s;
            Advance();
        }
        if (IsSym(u",") || IsName(u"JOIN") || IsName(u"INNER") || IsName(u"LEFT") ||
            IsName(u"RIGHT") || IsName(u"CROSS") || IsName(u"OUTER"))
            Refuse(u"solo se permite una tabla en la consulta", cur_.pos);
        // where stays null when there is no WHERE clause.
        if (IsName(u"WHERE")) {
            Advance();
            q.where = Or(0);
        }
        if (IsName(u"ORDER")) {
            Advance();
            if (!IsName(u"BY"))
                Refuse(u"se esperaba BY después de ORDER", cur_.pos);
            Advance();
            for (;;) {
                SqlOrderItem item;
                item.column = Column(u"se esperaba el nombre de una columna en ORDER BY");
                if (IsName(u"ASC")) {
                    Advance();
                } else if (IsName(u"DESC")) {
                    item.descending = true;
                    Advance();
                }
                q.orderBy.push_back(std::move(item));
                if (!IsSym(u","))
                    break;
                Advance();
            }
        }
        // The whole text must be used up, so a valid query followed by anything else is refused.
        // The tests inside only choose the message.
        if (cur_.t != Tok::End) {
            if (IsName(u"UNION") || IsName(u"INTERSECT") || IsName(u"EXCEPT"))
                Refuse(u"no se permite " + cur_.s, cur_.pos);
            if (IsName(u"GROUP") || IsName(u"HAVING") || IsName(u"LIMIT") || IsName(u"OFFSET"))
                Refuse(u"no se permite " + cur_.s + u" en la consulta", cur_.pos);
            if (cur_.t == Tok::Sym)
                Refuse(u"no se esperaba '" + cur_.s + u"'", cur_.pos);
            Refuse(u"texto de más después de la consulta", cur_.pos);
        }
        return q;
    }

private:
    void Advance() { cur_ = lex_.Next(); }
    // k must be given in upper case. The token type is tested too, so the text 'FROM' or the
    // parameter :FROM is not taken for the keyword.
    bool IsName(std::u16string_view k) const { return cur_.t == Tok::Name && cur_.s == k; }
    bool IsSym(std::u16string_view k) const { return cur_.t == Tok::Sym && cur_.s == k; }

    // Each level of the descent calls this first, which bounds the stack whatever the client
    // sends. A pair of parentheses costs four levels (Or, And, Not, Predicate): the operands of a
    // plain comparison inside n pairs sit at depth 4 + 4n, so 15 pairs reach exactly 64 and a 16th
    // is refused.
    void Enter(int depth, int pos) const {
        if (depth > kMaxNesting)
            Refuse(u"la condición está anidada demasiado", pos);
    }

    // Used by the select list and ORDER BY. The first name is held as the column until a point
    // shows it was the qualifier: E.COD_EMPR ends with qualifier E and name COD_EMPR. A second
    // point is left unread, and the caller refuses it.
    SqlOperand Column(const UnicodeString& expected) {
        if (cur_.t != Tok::Name || IsKeyword(cur_.s))
            Refuse(expected, cur_.pos);
        SqlOperand c;
        c.kind = SqlOperand::Kind::Column;
        c.pos = cur_.pos;
        c.name = cur_.s;
        Advance();
        if (IsSym(u".")) {
            Advance();
            if (cur_.t != Tok::Name || IsKeyword(cur_.s))
                Refuse(u"se esperaba el nombre de una columna después de '.'", cur_.pos);
            c.qualifier = std::move(c.name);
            c.name = cur_.s;
            Advance();
        }
        return c;
    }

    std::unique_ptr<SqlCondition> Binary(SqlCondition::Kind kind, std::unique_ptr<SqlCondition> l,
                                         std::unique_ptr<SqlCondition> r, int pos) {
        auto n = std::make_unique<SqlCondition>();
        n->kind = kind;
        n->left = std::move(l);
        n->right = std::move(r);
        n->pos = pos;
        return n;
    }

    // Builds a left-leaning tree: A OR B OR C becomes Or(Or(A, B), C). Starting from depth 0, the
    // operands after the nth OR sit at depth n + 4, so a chain holds at most 61 plain comparisons.
    std::unique_ptr<SqlCondition> Or(int depth) {
        Enter(depth, cur_.pos);
        auto l = And(depth + 1);
        // Each link of a chain is one more level of the condition's tree, and of the statement
        // the store parses: a long chain is as deep as a long nesting.
        for (int link = 1; IsName(u"OR"); ++link) {
            int pos = cur_.pos;
            Enter(depth + link, pos);
            Advance();
            l = Binary(SqlCondition::Kind::Or, std::move(l), And(depth + link + 1), pos);
        }
        return l;
    }

    // Binds tighter than OR because Or asks it for each of its sides: A OR B AND C becomes Or(A,
    // And(B, C)).
    std::unique_ptr<SqlCondition> And(int depth) {
        Enter(depth, cur_.pos);
        auto l = Not(depth + 1);
        for (int link = 1; IsName(u"AND"); ++link) {
            int pos = cur_.pos;
            Enter(depth + link, pos);
            Advance();
            l = Binary(SqlCondition::Kind::And, std::move(l), Not(depth + link + 1), pos);
        }
        return l;
    }

    // Calls itself, so NOT NOT A is accepted at a level per NOT. It covers one predicate, not a
    // chain: NOT A AND B becomes And(Not(A), B).
    std::unique_ptr<SqlCondition> Not(int depth) {
        Enter(depth, cur_.pos);
        if (IsName(u"NOT")) {
            int pos = cur_.pos;
            Advance();
            auto n = std::make_unique<SqlCondition>();
            n->kind = SqlCondition::Kind::Not;
            n->pos = pos;
            n->left = Not(depth + 1);
            return n;
        }
        return Predicate(depth + 1);
    }

    std::unique_ptr<SqlCondition> Predicate(int depth) {
        Enter(depth, cur_.pos);
        if (IsName(u"EXISTS"))
            Refuse(u"no se permiten subconsultas", cur_.pos);
        // A parenthesis here always opens a nested condition, so '(A) = 1' is refused. The inner
        // tree is returned without a node of its own, since its shape already carries the
        // grouping.
        if (IsSym(u"(")) {
            Advance();
            if (IsName(u"SELECT"))
                Refuse(u"no se permiten subconsultas", cur_.pos);
            auto inner = Or(depth + 1);
            if (!IsSym(u")"))
                Refuse(u"se esperaba ')'", cur_.pos);
            Advance();
            return inner;
        }
        auto n = std::make_unique<SqlCondition>();
        n->pos = cur_.pos;
        // Read before the kind of predicate is known, so operands[0] is the tested value in every
        // form.
        n->operands.push_back(Operand(depth + 1));
        if (cur_.t == Tok::Sym) {
            static const std::pair<std::u16string_view, CompareOp> ops[] = {
                {u"=", CompareOp::Eq}, {u"<>", CompareOp::Ne}, {u"!=", CompareOp::Ne},
                {u"<", CompareOp::Lt}, {u">", CompareOp::Gt},  {u"<=", CompareOp::Le},
                {u">=", CompareOp::Ge}};
            // A symbol missing from the table ends in the refusal at the bottom of the method,
            // since the tests in between look for names.
            for (const auto& [sym, op] : ops) {
                if (cur_.s != sym)
                    continue;
                Advance();
                n->kind = SqlCondition::Kind::Compare;
                n->op = op;
                n->operands.push_back(Operand(depth + 1));
                return n;
            }
        }
        if (IsName(u"IS")) {
            Advance();
            if (IsName(u"NOT")) {
                n->negated = true;
                Advance();
            }
            if (!IsName(u"NULL"))
                Refuse(u"se esperaba NULL después de IS", cur_.pos);
            Advance();
            n->kind = SqlCondition::Kind::IsNull;
            return n;
        }
        // This NOT must be followed by LIKE, BETWEEN or IN; anything else, as in 'A NOT = 1',
        // reaches the final refusal.
        if (IsName(u"NOT")) {
            n->negated = true;
            Advance();
        }
        if (IsName(u"LIKE")) {
            Advance();
            n->kind = SqlCondition::Kind::Like;
            n->operands.push_back(Operand(depth + 1));
            if (IsName(u"ESCAPE"))
                Refuse(u"no se permite ESCAPE en LIKE", cur_.pos);
            return n;
        }
        if (IsName(u"BETWEEN")) {
            Advance();
            n->kind = SqlCondition::Kind::Between;
            // Operand never consumes AND, so the first AND separates the bounds and a later one
            // goes back to the And method: 'A BETWEEN 1 AND 5 AND B = 2' gives two terms.
            n->operands.push_back(Operand(depth + 1));
            if (!IsName(u"AND"))
                Refuse(u"se esperaba AND en BETWEEN", cur_.pos);
            Advance();
            n->operands.push_back(Operand(depth + 1));
            return n;
        }
        if (IsName(u"IN")) {
            Advance();
            if (!IsSym(u"("))
                Refuse(u"se esperaba '(' después de IN", cur_.pos);
            Advance();
            if (IsName(u"SELECT"))
                Refuse(u"no se permiten subconsultas", cur_.pos);
            n->kind = SqlCondition::Kind::In;
            // An empty list is refused, since Operand does not accept ')'. IN (1, 2, 3) leaves
            // four operands, the tested one first.
            for (;;) {
                n->operands.push_back(Operand(depth + 1));
                if (!IsSym(u","))
                    break;
                Advance();
            }
            if (!IsSym(u")"))
                Refuse(u"se esperaba ')'", cur_.pos);
            Advance();
            return n;
        }
        Refuse(u"se esperaba un operador de comparación", cur_.pos);
    }

    // Reads a single value, column or call, without arithmetic; the caller accepts or refuses what
    // follows. pos stays on the first token, so for -5 it points at the sign.
    SqlOperand Operand(int depth) {
        Enter(depth, cur_.pos);
        SqlOperand o;
        o.pos = cur_.pos;
        switch (cur_.t) {
        case Tok::Integer:
            o.kind = SqlOperand::Kind::Integer;
            o.integer = cur_.i;
            Advance();
            return o;
        case Tok::Real:
            o.kind = SqlOperand::Kind::Real;
            o.real = cur_.r;
            Advance();
            return o;
        case Tok::Text:
            o.kind = SqlOperand::Kind::Text;
            o.text = cur_.s;
            Advance();
            return o;
        case Tok::Param:
            o.kind = SqlOperand::Kind::Param;
            o.name = cur_.s;
            Advance();
            return o;
        case Tok::Sym:
            // Integer tokens have at most 18 digits, so negating one cannot overflow. Only one
            // sign is taken: '- -5' is refused.
            if (cur_.s == u"-") {
                Advance();
                if (cur_.t == Tok::Integer) {
                    o.kind = SqlOperand::Kind::Integer;
                    o.integer = -cur_.i;
                } else if (cur_.t == Tok::Real) {
                    o.kind = SqlOperand::Kind::Real;
                    o.real = -cur_.r;
                } else {
                    Refuse(u"se esperaba un número después de '-'", cur_.pos);
                }
                Advance();
                return o;
            }
            if (cur_.s == u"(")
                Refuse(u"no se permiten subconsultas ni expresiones", cur_.pos);
            Refuse(u"no se esperaba '" + cur_.s + u"'", cur_.pos);
        case Tok::Name:
            // NULL is a plain value here, so 'A = NULL' parses as a Compare and is not turned into
            // IsNull.
            if (cur_.s == u"NULL") {
                Advance();
                o.kind = SqlOperand::Kind::Null;
                return o;
            }
            if (cur_.s == u"SELECT")
                Refuse(u"no se permiten subconsultas", cur_.pos);
            if (IsKeyword(cur_.s))
                Refuse(u"no se esperaba " + cur_.s, cur_.pos);
            {
                // Copied before Advance overwrites cur_; only the next token tells a function from
                // a column.
                UnicodeString name = cur_.s;
                Advance();
                if (IsSym(u"(")) {
                    Advance();
                    if (IsName(u"SELECT"))
                        Refuse(u"no se permiten subconsultas", cur_.pos);
                    o.kind = SqlOperand::Kind::Function;
                    o.name = std::move(name);
                    // The argument is itself an operand, so calls may nest, at one level each.
                    o.arg = std::make_unique<SqlOperand>(Operand(depth + 1));
                    if (!IsSym(u")"))
                        Refuse(u"se esperaba ')': las funciones admiten un solo argumento",
                               cur_.pos);
                    Advance();
                    return o;
                }
                o.kind = SqlOperand::Kind::Column;
                o.name = std::move(name);
                if (IsSym(u".")) {
                    Advance();
                    if (cur_.t != Tok::Name || IsKeyword(cur_.s))
                        Refuse(u"se esperaba el nombre de una columna después de '.'", cur_.pos);
                    o.qualifier = std::move(o.name);
                    o.name = cur_.s;
                    Advance();
                }
                return o;
            }
        case Tok::End:
            Refuse(u"la consulta termina antes de tiempo", cur_.pos);
        }
        Refuse(u"se esperaba un valor o una columna", cur_.pos);
    }

    Lexer lex_;
    Token cur_;
};

} // namespace

// The length is tested before any scanning, which also keeps positions well within int; exactly
// kMaxQueryLength UTF-16 units still pass. The tree owns its strings, so the text may go away
// after the return.
SqlSelect ParseSelect(std::u16string_view text) {
    if (text.size() > kMaxQueryLength)
        throw ESqlRefused(u"la consulta es demasiado larga (más de " +
                          ustr::IntToStr(static_cast<std::int64_t>(kMaxQueryLength)) +
                          u" caracteres)");
    Parser p(text);
    return p.Select();
}

} // namespace zsrv
