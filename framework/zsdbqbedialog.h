#pragma once
// The dialog of the query-by-example button: one row per data column of the button's dataset,
// with an operator (none, equals, starts with, between, empty) and the values. Names for people
// and tests: the form "QbeDialog"; per column <FIELD>: "CmbOperador<FIELD>", "EdtValor<FIELD>",
// "EdtHasta<FIELD>"; "ChkDentro" (within the current result, only with PermiteFiltro),
// "BtnAceptar", "BtnCancelar", "BtnLimpiar".
#include "framework/zsdbqbe.h"
#include "platform/ui/form.h"
#include <vector>

class TComboBox;
class TEdit;
class QCheckBox;

class TZSDBQbeDialog : public TForm {
public:
    // Rows for the data columns of qbe's dataset, filled with qbe's last accepted conditions.
    explicit TZSDBQbeDialog(TZSDBQbe* qbe);
    ~TZSDBQbeDialog() override;

    // Shows the dialog modally; true when the user accepted with conditions that build (a value
    // that does not suit its column is shown and the dialog stays open).
    bool Execute();
    // The stated conditions, in column order (rows without an operator left out).
    std::vector<TQbeCondition> Conditions() const;
    bool WithinResult() const;

    // Index of an operator in the operator boxes (0: no condition).
    static int OperatorIndex(TQbeOperator op) { return static_cast<int>(op) + 1; }

private:
    struct Row {
        UnicodeString FieldName, Label;
        TFieldType DataType;
        TComboBox* Operator;
        TEdit* Value;
        TEdit* Value2;
    };
    void Accept();
    void Clear();
    void UpdateRow(const Row& r);

    TZSDBQbe* qbe_;
    std::vector<Row> rows_;
    QCheckBox* within_ = nullptr;
};
