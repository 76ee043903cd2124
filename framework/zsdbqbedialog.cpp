/*
 * Builds a modal query form from a dataset's fields and turns what the user picks into conditions.
 * The constructor makes one row of widgets per queryable field, wires the change handlers, then
 * refills the rows from the conditions last accepted. Accept hands Conditions() to qbe_ for a
 * trial build and sets mrOk only when that returns, which is what Execute reports. The handlers
 * point into rows_, so the vector must not change size once they are wired.
 */
#include "framework/zsdbqbedialog.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/button.h"
#include "platform/ui/combobox.h"
#include "platform/ui/edit.h"
#include "platform/ui/glyphs.h"
#include "platform/ui/label.h"
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The position here is the combo index that OperatorIndex computes, the enum value plus one, with
// 0 for no condition. Reordering this list without the enum would make Conditions() cast an index
// to the wrong operator.
const char16_t* const kOperators[] = {u"", u"Igual a", u"Empieza con", u"Entre", u"Vacío"};

// A field refused here gets no row, so Conditions() cannot return it and an earlier condition on
// it finds nothing to fill.
bool Queryable(const TField* f) {
    return !f->Calculated() && f->DataType() != TFieldType::ftBlob &&
           f->DataType() != TFieldType::ftUnknown && f->DataType() != TFieldType::ftBoolean;
}

} // namespace

TZSDBQbeDialog::TZSDBQbeDialog(TZSDBQbe* qbe) : TForm(nullptr), qbe_(qbe) {
    SetName(u"QbeDialog");
    SetCaption(u"Consulta por ejemplo");
    // The window it queries for, when that has an icon; the suite's otherwise.
    QWidget* over =
        qbe && qbe->window() && !qbe->window()->windowIcon().isNull() ? qbe->window() : nullptr;
    setWindowIcon(over ? over->windowIcon() : QIcon(SuiteIcon()));
    SetBounds(0, 0, 620, 420);
    SetPosition(TPosition::poOwnerFormCenter);

    auto* outer = new QVBoxLayout(ClientArea());
    auto* scroll = new QScrollArea(ClientArea());
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    scroll->setWidget(inner);
    outer->addWidget(scroll);

    int line = 0;
    auto heading = [&](int col, const char16_t* text) {
        auto* l = new TLabel(this, inner);
        l->SetCaption(text);
        grid->addWidget(l, line, col);
    };
    heading(0, u"Campo");
    heading(1, u"Condición");
    heading(2, u"Valor");
    heading(3, u"Hasta");
    ++line;

    TClientDataSet* ds = qbe_->Dataset();
    for (int i = 0; ds && i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields(i);
        if (!Queryable(f))
            continue;
        // Name, label and type are kept in the row, so Conditions() need not go back to the
        // dataset.
        Row r{f->FieldName(), f->DisplayLabel(), f->DataType(), nullptr, nullptr, nullptr};
        auto* l = new TLabel(this, inner);
        l->SetCaption(r.Label);
        r.Operator = new TComboBox(this, inner);
        r.Operator->SetStyle(TComboBoxStyle::csDropDownList);
        r.Operator->SetName(u"CmbOperador" + r.FieldName);
        for (const char16_t* op : kOperators)
            r.Operator->Items().Add(op);
        r.Operator->SetItemIndex(0);
        r.Value = new TEdit(this, inner);
        r.Value->SetName(u"EdtValor" + r.FieldName);
        r.Value2 = new TEdit(this, inner);
        r.Value2->SetName(u"EdtHasta" + r.FieldName);
        l->SetFocusControl(r.Operator);
        grid->addWidget(l, line, 0);
        grid->addWidget(r.Operator, line, 1);
        grid->addWidget(r.Value, line, 2);
        grid->addWidget(r.Value2, line, 3);
        ++line;
        rows_.push_back(r);
    }
    // line is now one past the last row; stretching that empty line keeps the rows together at the
    // top of a tall window.
    grid->setRowStretch(line, 1);

    // Wired in a second pass because push_back can move the rows while the vector grows, which
    // would leave the captured addresses dangling.
    for (Row& r : rows_) {
        const Row* row = &r;
        r.Operator->OnChange = [this, row](TObject*) { UpdateRow(*row); };
        // Typing a value with no operator chosen means "equals" (or "starts with" for text).
        r.Value->OnChange = [this, row](TObject*) {
            // An operator already chosen is left alone, and erasing the value does not reset it.
            if (row->Operator->ItemIndex() <= 0 && !row->Value->Text().empty()) {
                const bool text = row->DataType == TFieldType::ftString ||
                                  row->DataType == TFieldType::ftFixedChar;
                row->Operator->SetItemIndex(
                    OperatorIndex(text ? TQbeOperator::StartsWith : TQbeOperator::Equals));
                UpdateRow(*row);
            }
        };
    }
    for (const TQbeCondition& c : qbe_->LastConditions()) {
        for (Row& r : rows_) {
            if (r.FieldName != c.FieldName)
                continue;
            // The operator is set after the values, so it replaces whatever the handler above may
            // have chosen when the text changed.
            r.Value->SetText(c.Value);
            r.Value2->SetText(c.Value2);
            r.Operator->SetItemIndex(OperatorIndex(c.Operator));
        }
    }
    for (const Row& r : rows_)
        UpdateRow(r);

    auto* bottom = new QHBoxLayout;
    // Without PermiteFiltro within_ stays null, and WithinResult() then answers false.
    if (qbe_->PermiteFiltro()) {
        within_ = new QCheckBox(QStringLiteral("Dentro del resultado actual"), ClientArea());
        within_->setObjectName(QStringLiteral("ChkDentro"));
        bottom->addWidget(within_);
    }
    bottom->addStretch(1);
    auto* clear = new TBitBtn(this, ClientArea());
    clear->SetName(u"BtnLimpiar");
    clear->SetCaption(u"Limpiar");
    clear->OnClick = [this](TObject*) { Clear(); };
    auto* ok = new TBitBtn(this, ClientArea());
    ok->SetName(u"BtnAceptar");
    ok->SetCaption(u"Aceptar");
    ok->SetDefault(true);
    // Has no modal result of its own, unlike the cancel button: Accept must first see the
    // conditions build.
    ok->OnClick = [this](TObject*) { Accept(); };
    auto* cancel = new TBitBtn(this, ClientArea());
    cancel->SetName(u"BtnCancelar");
    cancel->SetCaption(u"Cancelar");
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    bottom->addWidget(clear);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);
}

TZSDBQbeDialog::~TZSDBQbeDialog() = default;

// Value stays enabled at index 0, because typing there is what picks an operator.
void TZSDBQbeDialog::UpdateRow(const Row& r) {
    const int op = r.Operator->ItemIndex();
    r.Value->SetEnabled(op != OperatorIndex(TQbeOperator::Empty));
    r.Value2->SetEnabled(op == OperatorIndex(TQbeOperator::Between));
}

// Resets the rows only; qbe_ keeps its last conditions and the check box its state.
void TZSDBQbeDialog::Clear() {
    for (const Row& r : rows_) {
        r.Operator->SetItemIndex(0);
        r.Value->SetText(u"");
        r.Value2->SetText(u"");
        UpdateRow(r);
    }
}

std::vector<TQbeCondition> TZSDBQbeDialog::Conditions() const {
    std::vector<TQbeCondition> out;
    for (const Row& r : rows_) {
        const int op = r.Operator->ItemIndex();
        // Covers both the blank entry and -1, no selection; text in the value boxes does not count
        // then.
        if (op <= 0)
            continue;
        TQbeCondition c;
        c.FieldName = r.FieldName;
        c.Label = r.Label;
        c.DataType = r.DataType;
        // Undoes OperatorIndex: index 3, "Entre", becomes enum value 2.
        c.Operator = static_cast<TQbeOperator>(op - 1);
        // Text left over in a disabled box is not passed on: after a change from Between to Equals
        // the second box may still hold text, but Value2 goes out empty.
        if (c.Operator != TQbeOperator::Empty)
            c.Value = r.Value->Text();
        if (c.Operator == TQbeOperator::Between)
            c.Value2 = r.Value2->Text();
        out.push_back(std::move(c));
    }
    return out;
}

bool TZSDBQbeDialog::WithinResult() const {
    return within_ && within_->isChecked();
}

// The result of BuildPredicates is not used; what counts is whether it raises, since that skips
// SetModalResult and leaves the form open.
void TZSDBQbeDialog::Accept() {
    // Builds the text once here so that a bad value is shown while the user can still fix it.
    qbe_->BuildPredicates(Conditions());
    SetModalResult(mrOk);
}

bool TZSDBQbeDialog::Execute() {
    return ShowModal() == mrOk;
}
