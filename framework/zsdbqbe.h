#pragma once
// TZSDBQbe: the query-by-example button of a client dataset.
//
// The dataset's command text at SetDataset or Inicializar is the base command. Zquery(cond) sets
// the command text to base + cond and opens the dataset again, so each condition replaces the
// previous one instead of piling up. When someone else changes the command text in between, that
// text becomes the new base.
//
// The click asks the user for conditions per column in a modal dialog (objectName "QbeDialog")
// and runs them through Zquery. What the user types never changes the shape of the query: text
// goes as a quoted literal (quotes doubled), numbers as numbers, dates as ISO literals read with
// DateFormat(); a value that is none of these for its column is refused with a message and the
// dataset is left as it was. "Starts with" is a LIKE prefix; a typed '%' or '_' is searched for as
// that character (the server's LIKE has no escape, so such a prefix goes as a range, see
// BuildCondition).
//
// Settings:
//   SQLUpperCase  text conditions compare UPPER(column) with UPPER('value'): letter case ignored.
//   PermiteFiltro the dialog offers "within the current result": the new conditions are joined
//                 to the dialog's previous ones instead of replacing them.
//   Refrescar     after the dialog, an inactive dataset is opened too; when false it only gets
//                 the new command text and opens whenever its owner opens it.
//   DateFormat    how dates are typed in the dialog ("dd/MM/yyyy" when empty).
//   WhereFromTag  true: Tag() says whether the base command has a WHERE (non-zero) or not (0);
//                 false: the button looks for "WHERE" in the base command itself.
#include "platform/core/stringlist.h"
#include "platform/data/field.h"
#include "platform/ui/speedbutton.h"
#include <vector>

class TDataSet;
class TClientDataSet;

// One condition of a query by example.
enum class TQbeOperator { Equals, StartsWith, Between, Empty };

struct TQbeCondition {
    UnicodeString FieldName; // the column's name in the dataset
    UnicodeString Label;     // what messages call it ("" : FieldName)
    TFieldType DataType = TFieldType::ftString;
    TQbeOperator Operator = TQbeOperator::Equals;
    UnicodeString Value;  // as typed
    UnicodeString Value2; // Between: the upper bound, as typed
};

class TZSDBQbe : public TSpeedButton {
public:
    TZSDBQbe(TComponent* owner, QWidget* parent);

    bool SQLUpperCase() const { return sqlUpperCase_; }
    void SetSQLUpperCase(bool v) { sqlUpperCase_ = v; }
    bool PermiteFiltro() const { return permiteFiltro_; }
    void SetPermiteFiltro(bool v) { permiteFiltro_ = v; }
    bool Refrescar() const { return refrescar_; }
    void SetRefrescar(bool v) { refrescar_ = v; }
    const UnicodeString& DateFormat() const { return dateFormat_; }
    void SetDateFormat(const UnicodeString& v) { dateFormat_ = v; }
    bool WhereFromTag() const { return whereFromTag_; }
    void SetWhereFromTag(bool v) { whereFromTag_ = v; }

    // The dataset must be a client dataset (EInvalidCast otherwise); null detaches. Not owned.
    // Takes its command text as the base and forgets any earlier condition.
    void SetDataset(TDataSet* dataset);
    TClientDataSet* Dataset() const { return dataset_; }
    // Takes the dataset's command text as the base again and forgets the earlier condition and
    // the dialog's remembered entries; abrir: also runs the base command (Zquery("")).
    void Inicializar(bool abrir);
    // Command text := base + condition; closes and opens the dataset. Errors of the open (a text
    // the server refuses) reach the caller with the dataset closed. Raises EDatabaseError when no
    // dataset is set.
    void Zquery(const UnicodeString& condition);
    // The fetch Zquery(condition) will send is about to be made in this action: it goes with the
    // action's next request (RClientDataSet::Prever).
    void PreverZquery(const UnicodeString& condition);

    const UnicodeString& BaseCommand() const { return base_; }
    // The condition of the last Zquery ("" after SetDataset / Inicializar).
    const UnicodeString& Condition() const { return condition_; }
    // Whether the base command has a WHERE (see WhereFromTag).
    bool BaseHasWhere() const;

    // The condition text for the given conditions: "" when there are none, else " WHERE " or
    // " AND " (as the base has no WHERE or has one) and the conditions joined by " AND ". Raises
    // EConvertError with a Spanish message naming the column when a value does not suit it.
    UnicodeString BuildCondition(const std::vector<TQbeCondition>& conditions) const;
    // The same conditions without the leading " WHERE " / " AND ".
    UnicodeString BuildPredicates(const std::vector<TQbeCondition>& conditions) const;

    // Opens the dialog; on OK runs the conditions through Zquery. Then OnClick.
    void Click() override;

    // What the dialog's OK does: runs the conditions (withinResult and PermiteFiltro: joined to
    // the earlier dialog's). A value that does not suit its column raises EConvertError before
    // anything changes.
    void RunConditions(const std::vector<TQbeCondition>& conditions, bool withinResult);

    // The conditions of the last accepted dialog, offered again at the next click.
    const std::vector<TQbeCondition>& LastConditions() const { return last_; }

private:
    // Follows a command text that someone else changed since the last Zquery.
    void SyncBase();

    TClientDataSet* dataset_ = nullptr;
    UnicodeString base_;
    UnicodeString condition_;
    UnicodeString filterPredicates_; // PermiteFiltro: what earlier dialogs asked for
    std::vector<TQbeCondition> last_;
    bool sqlUpperCase_ = false;
    bool permiteFiltro_ = false;
    bool refrescar_ = true;
    bool whereFromTag_ = false;
    UnicodeString dateFormat_ = u"dd/MM/yyyy";
};
