/*
 * Builds SQL conditions from what the user typed and runs them on a client dataset by appending
 * them to its base command. A click goes through the dialog to RunConditions, which has
 * BuildPredicates turn each typed value into a checked literal and then hands the text to Zquery.
 * The command text is expected to equal base_ + condition_; SyncBase compares the two and adopts a
 * foreign text as the new base, so it must run before base_ is used. The helpers at the top do the
 * parsing and raise EConvertError through Refuse, before the dataset is touched.
 */
#include "framework/zsdbqbe.h"
#include "framework/rclientdataset.h"
#include "framework/zsdbqbedialog.h"
#include "platform/core/datetime.h"
#include "platform/data/clientdataset.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsText(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar;
}
bool IsInteger(TFieldType t) {
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftLargeint;
}

bool IsNameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
bool IsNameChar(char16_t c) {
    return IsNameStart(c) || (c >= u'0' && c <= u'9');
}

// "WHERE" as a word outside quoted text.
bool HasWhereWord(std::u16string_view text) {
    const UnicodeString up = ustr::UpperAZ(text);
    bool quoted = false;
    for (std::size_t i = 0; i < up.size(); ++i) {
        const char16_t c = up[i];
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || !IsNameStart(c) || (i > 0 && IsNameChar(up[i - 1])))
            continue;
        std::size_t j = i;
        while (j < up.size() && IsNameChar(up[j]))
            ++j;
        if (std::u16string_view(up).substr(i, j - i) == u"WHERE")
            return true;
        // Resumes at the last character of the word just read, since the loop's own increment then
        // steps past it.
        i = j - 1;
    }
    return false;
}

// Doubling each quote keeps the typed text inside its literal: O'Neil becomes 'O''Neil'.
UnicodeString Quoted(std::u16string_view v) {
    UnicodeString out = u"'";
    for (char16_t c : v) {
        out += c;
        if (c == u'\'')
            out += u'\'';
    }
    return out + u"'";
}

const UnicodeString& LabelOf(const TQbeCondition& c) {
    return c.Label.empty() ? c.FieldName : c.Label;
}

[[noreturn]] void Refuse(const TQbeCondition& c, const UnicodeString& what) {
    throw EConvertError(what + u" en el campo '" + LabelOf(c) + u"'.");
}

// A whole number, digits with an optional sign, written back without leading zeros.
UnicodeString IntegerLiteral(const TQbeCondition& c, std::u16string_view typed) {
    const UnicodeString t = ustr::Trim(typed);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    // At most 18 digits, leading zeros included, so the accumulation below cannot overflow 64
    // bits. A lone sign or an empty text is refused here as well.
    if (i == t.size() || t.size() - i > 18)
        Refuse(c, u"'" + t + u"' no es un número entero válido");
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            Refuse(c, u"'" + t + u"' no es un número entero válido");
        v = v * 10 + (t[i] - u'0');
    }
    return ustr::IntToStr(negative ? -v : v);
}

// A decimal number; the decimal separator may be '.' or ','.
UnicodeString RealLiteral(const TQbeCondition& c, std::u16string_view typed) {
    const UnicodeString t = ustr::Trim(typed);
    std::string s;
    bool digits = false, point = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char16_t ch = t[i];
        if (ch >= u'0' && ch <= u'9') {
            digits = true;
            s += static_cast<char>(ch);
        } else if ((ch == u'-' || ch == u'+') && i == 0) {
            s += static_cast<char>(ch);
        } else if ((ch == u'.' || ch == u',') && !point) {
            point = true;
            s += '.';
        } else {
            Refuse(c, u"'" + t + u"' no es un número válido");
        }
    }
    if (!digits)
        Refuse(c, u"'" + t + u"' no es un número válido");
    const double d = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(d))
        Refuse(c, u"'" + t + u"' no es un número válido");
    // This bound also keeps the fixed notation short: 18 integer digits, a sign, the point and ten
    // decimals fit well within the buffer.
    if (std::fabs(d) >= 1e18)
        Refuse(c, u"'" + t + u"' no es un número válido");
    // Plain digits with a decimal point: the server's parser reads no exponent.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10f", d);
    std::string out = buf;
    // The printed text always has a decimal point, which stops the stripping before the integer
    // digits: "100.0000000000" becomes "100." and then "100".
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    // A negative zero, or a negative value that rounds to zero at ten decimals, would otherwise
    // keep its sign.
    if (out == "-0")
        out = "0";
    return ustr::FromUtf8(out);
}

// A date typed in `format` (order of d, M and y taken from it), optionally followed by a time
// of day. Parts are split at any character that is not a digit.
bool ParseTypedDate(std::u16string_view typed, std::u16string_view format, TDateTime& out,
                    bool& hasTime) {
    std::vector<int> parts;
    std::vector<std::size_t> widths;
    int current = -1;
    std::size_t width = 0;
    for (char16_t ch : typed) {
        if (ch >= u'0' && ch <= u'9') {
            // No part may exceed four digits, so a date typed without separators, such as
            // 20240131, is refused.
            if (width >= 4)
                return false;
            current = (current < 0 ? 0 : current * 10) + (ch - u'0');
            ++width;
        } else if (current >= 0) {
            parts.push_back(current);
            widths.push_back(width);
            current = -1;
            width = 0;
        }
    }
    if (current >= 0) {
        parts.push_back(current);
        widths.push_back(width);
    }
    // Three parts are a date alone, five add hours and minutes, six add seconds; an hour without
    // minutes is refused.
    if (parts.size() != 3 && parts.size() != 5 && parts.size() != 6)
        return false;
    // Positions of day, month and year as the format orders them.
    int order[3] = {0, 1, 2}; // index of d, M, y among the first three parts
    int seen = 0;
    char16_t last = 0;
    for (char16_t ch : format) {
        const char16_t l = ch == u'm' ? u'M' : ch == u'D' ? u'd' : ch == u'Y' ? u'y' : ch;
        // Only the first letter of each run counts, and letter case is ignored. "MM/dd/yyyy" gives
        // month 0, day 1, year 2, so "03/25/2024" reads as 25 March. After three parts the rest is
        // skipped, which keeps the minutes of a format with a time from being taken for the month.
        if ((l == u'd' || l == u'M' || l == u'y') && l != last && seen < 3) {
            order[l == u'd' ? 0 : l == u'M' ? 1 : 2] = seen++;
        }
        if (l == u'd' || l == u'M' || l == u'y')
            last = l;
    }
    if (seen != 3)
        order[0] = 0, order[1] = 1, order[2] = 2;
    const int day = parts[static_cast<std::size_t>(order[0])];
    const int month = parts[static_cast<std::size_t>(order[1])];
    int year = parts[static_cast<std::size_t>(order[2])];
    // The test is on digits typed, not on the value: "24" becomes 2024 and "75" becomes 1975,
    // while "0024" stays the year 24.
    if (widths[static_cast<std::size_t>(order[2])] <= 2)
        year += year < 50 ? 2000 : 1900;
    int h = 0, mi = 0, s = 0;
    hasTime = parts.size() > 3;
    if (hasTime) {
        h = parts[3];
        mi = parts[4];
        s = parts.size() > 5 ? parts[5] : 0;
    }
    // The encoder does the range checks, so an impossible day such as 31/02 comes back as an
    // unreadable date.
    try {
        out = dt::EncodeDateTime(year, month, day, h, mi, s, 0);
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

} // namespace

TZSDBQbe::TZSDBQbe(TComponent* owner, QWidget* parent) : TSpeedButton(owner, parent) {}

void TZSDBQbe::SetDataset(TDataSet* dataset) {
    TClientDataSet* cds = nullptr;
    if (dataset) {
        // The type is checked before any member changes, so a refused dataset leaves the button
        // with its earlier one.
        cds = dynamic_cast<TClientDataSet*>(dataset);
        if (!cds)
            throw EInvalidCast(u"El conjunto de datos de la consulta debe ser un conjunto de datos "
                               u"cliente.");
    }
    dataset_ = cds;
    base_ = cds ? cds->CommandText() : UnicodeString();
    condition_.clear();
    filterPredicates_.clear();
    last_.clear();
}

void TZSDBQbe::Inicializar(bool abrir) {
    SetDataset(dataset_);
    if (abrir)
        Zquery(u"");
}

// The condition and the remembered predicates belonged to the old text, so they are dropped when a
// foreign one becomes the base; keeping them would append them to a command they were not written
// for.
void TZSDBQbe::SyncBase() {
    if (dataset_ && dataset_->CommandText() != base_ + condition_) {
        base_ = dataset_->CommandText();
        condition_.clear();
        filterPredicates_.clear();
    }
}

void TZSDBQbe::Zquery(const UnicodeString& condition) {
    if (!dataset_)
        throw EDatabaseError(u"El botón de consulta '" + Name() + u"' no tiene conjunto de datos.");
    SyncBase();
    dataset_->Close();
    // Recorded before the open, so that if the server refuses the text, base_ + condition_ still
    // matches the command text and the next SyncBase does not mistake it for a foreign change.
    condition_ = condition;
    filterPredicates_.clear();
    dataset_->SetCommandText(base_ + condition_);
    dataset_->Open();
}

void TZSDBQbe::PreverZquery(const UnicodeString& condition) {
    SyncBase();
    // Does nothing for a dataset of another class or when none is set.
    if (auto* r = dynamic_cast<RClientDataSet*>(dataset_))
        r->Prever(base_ + condition);
}

bool TZSDBQbe::BaseHasWhere() const {
    if (whereFromTag_)
        return Tag() != 0;
    return HasWhereWord(base_);
}

UnicodeString TZSDBQbe::BuildPredicates(const std::vector<TQbeCondition>& conditions) const {
    UnicodeString out;
    for (const TQbeCondition& c : conditions) {
        // The column name goes into the command unquoted, so only ASCII letters, digits and
        // underscores are accepted, with no digit first.
        if (c.FieldName.empty() || !IsNameStart(c.FieldName[0]))
            Refuse(c, u"Nombre de columna no válido");
        for (char16_t ch : c.FieldName)
            if (!IsNameChar(ch))
                Refuse(c, u"Nombre de columna no válido");
        const bool text = IsText(c.DataType);
        const bool upper = text && sqlUpperCase_;
        const UnicodeString col = upper ? u"UPPER(" + c.FieldName + u")" : c.FieldName;
        // Turns one typed value into a literal for the column's type, or raises. endOfDay matters
        // only for dates typed without a time.
        auto value = [&](const UnicodeString& typed, bool endOfDay) -> UnicodeString {
            if (text) {
                const UnicodeString q = Quoted(typed);
                return upper ? u"UPPER(" + q + u")" : q;
            }
            if (IsInteger(c.DataType))
                return IntegerLiteral(c, typed);
            if (c.DataType == TFieldType::ftFloat)
                return RealLiteral(c, typed);
            if (c.DataType == TFieldType::ftDateTime) {
                TDateTime d;
                bool hasTime = false;
                const UnicodeString fmt = dateFormat_.empty() ? u"dd/MM/yyyy" : dateFormat_;
                if (!ParseTypedDate(typed, fmt, d, hasTime))
                    Refuse(c,
                           u"'" + ustr::Trim(typed) + u"' no es una fecha válida (" + fmt + u")");
                // Moves the bound to the last millisecond of that day, 23:59:59.999, so that rows
                // with a time of day are included.
                if (endOfDay && !hasTime)
                    d = TDateTime(d.Val + (86400000.0 - 1.0) / 86400000.0);
                return Quoted(ustr::FromUtf8(dt::ToIso(d)));
            }
            Refuse(c, u"No se puede consultar por este tipo de dato");
        };
        auto needValue = [&](const UnicodeString& typed) {
            // Blanks are a legitimate value for a text column, but count as missing for the other
            // types.
            if (text ? typed.empty() : ustr::Trim(typed).empty())
                Refuse(c, u"Falta el valor");
        };
        UnicodeString p;
        switch (c.Operator) {
        case TQbeOperator::Equals:
            needValue(c.Value);
            if (c.DataType == TFieldType::ftDateTime) {
                bool hasTime = false;
                TDateTime d;
                // Parsed here only to learn whether a time was typed. The result can be ignored
                // because value() parses the same text again on either path and refuses it if
                // unreadable.
                ParseTypedDate(c.Value, dateFormat_.empty() ? u"dd/MM/yyyy" : dateFormat_, d,
                               hasTime);
                if (!hasTime) { // the whole day
                    p = col + u" BETWEEN " + value(c.Value, false) + u" AND " +
                        value(c.Value, true);
                    break;
                }
            }
            p = col + u" = " + value(c.Value, false);
            break;
        case TQbeOperator::StartsWith: {
            if (!text)
                Refuse(c, u"'Empieza con' solo se aplica a textos");
            needValue(c.Value);
            // Without wildcards, "AB" gives LIKE 'AB%'. With one, "A_" gives a range starting at
            // 'A_', so AB1 is not matched as it would be by LIKE.
            if (c.Value.find_first_of(u"%_") == UnicodeString::npos) {
                p = col + u" LIKE " + value(c.Value + u"%", false);
            } else {
                // The server's LIKE takes % and _ as wildcards with no escape: a prefix holding
                // them is the range of texts from the prefix up to the prefix followed by the
                // last code point. That holds where text compares by code point (SQLite; PostgreSQL
                // with a C collation).
                p = u"(" + col + u" >= " + value(c.Value, false) + u" AND " + col + u" < " +
                    value(c.Value + u"\U0010FFFF", false) + u")";
            }
            break;
        }
        case TQbeOperator::Between:
            needValue(c.Value);
            needValue(c.Value2);
            p = col + u" BETWEEN " + value(c.Value, false) + u" AND " + value(c.Value2, true);
            break;
        case TQbeOperator::Empty:
            // The parentheses keep the OR together once this is joined to other predicates with
            // AND. No literal is built here, so this operator also works for column types that
            // value() refuses.
            p = text ? u"(" + c.FieldName + u" IS NULL OR " + c.FieldName + u" = '')"
                     : c.FieldName + u" IS NULL";
            break;
        }
        if (!out.empty())
            out += u" AND ";
        out += p;
    }
    return out;
}

UnicodeString TZSDBQbe::BuildCondition(const std::vector<TQbeCondition>& conditions) const {
    const UnicodeString p = BuildPredicates(conditions);
    if (p.empty())
        return p;
    return (BaseHasWhere() ? u" AND " : u" WHERE ") + p;
}

void TZSDBQbe::RunConditions(const std::vector<TQbeCondition>& conditions, bool withinResult) {
    if (!dataset_)
        throw EDatabaseError(u"El botón de consulta '" + Name() + u"' no tiene conjunto de datos.");
    SyncBase();
    // Built before anything is sent: a bad value raises here, with the current rows and the
    // remembered predicates still in place.
    UnicodeString predicates = BuildPredicates(conditions);
    // With "A = 1" remembered and "B = 2" new, the result is "A = 1 AND B = 2". An empty dialog
    // within the result keeps the remembered predicates.
    if (withinResult && permiteFiltro_ && !filterPredicates_.empty() && !predicates.empty())
        predicates = filterPredicates_ + u" AND " + predicates;
    else if (withinResult && permiteFiltro_ && predicates.empty())
        predicates = filterPredicates_;
    const UnicodeString condition = predicates.empty()
                                        ? UnicodeString()
                                        : (BaseHasWhere() ? u" AND " : u" WHERE ") + predicates;
    if (dataset_->Active() || refrescar_) {
        Zquery(condition);
    } else {
        // Both halves are updated together, as in Zquery, so the next SyncBase does not take this
        // text for a new base.
        condition_ = condition;
        dataset_->SetCommandText(base_ + condition_);
    }
    // Stored after Zquery because that call clears it. If the open raises, these lines are not
    // reached: the remembered predicates stay empty and last_ keeps the previous dialog's
    // conditions.
    filterPredicates_ = predicates;
    last_ = conditions;
}

void TZSDBQbe::Click() {
    if (dataset_) {
        Guarded([&] {
            SyncBase();
            // The dialog lists the columns: a dataset that never opened is opened empty first.
            if (!dataset_->Active() && dataset_->FieldCount() == 0)
                Zquery(BaseHasWhere() ? u" AND 1=0" : u" WHERE 1=0");
            TZSDBQbeDialog dlg(this);
            if (dlg.Execute())
                RunConditions(dlg.Conditions(), dlg.WithinResult());
        });
    }
    TSpeedButton::Click();
}
