/*
 * Keeps a line edit and one dataset field in step. Bind looks the field up, Reset copies its value
 * into the edit and UpdateRecord writes typed text back; the data link calls them as the dataset
 * opens, changes or asks for pending text. modified_ marks text not yet written, while keepText_
 * protects a user's change when starting an edit makes the dataset announce itself.
 */
#include "platform/ui/dbedit.h"
#include <QFocusEvent>
#include <QPointer>
#include <QTimer>

class TDBEdit::Link : public TDataLink {
public:
    explicit Link(TDBEdit* edit) : edit_(edit) {}

protected:
    void ActiveChanged() override { edit_->Bind(); }
    void StateChanged() override { edit_->UpdateReadOnly(); }
    // A null field stands for a change wider than one field, so the field is looked up again; a
    // named one matters only when it is the bound field or the bound field is calculated.
    void DataChanged(TField* field) override {
        // A calculated field is computed again after every write to the row.
        if (!field)
            edit_->Bind();
        else if ((field == edit_->field_ || (edit_->field_ && edit_->field_->Calculated())) &&
                 !edit_->keepText_)
            edit_->Reset();
    }
    void UpdateData() override { edit_->UpdateRecord(); }

private:
    TDBEdit* edit_;
};

TDBEdit::TDBEdit(TComponent* owner, QWidget* parent)
    : TEdit(owner, parent), link_(std::make_unique<Link>(this)) {
    // textEdited is sent for the user's changes and not for setText, so Reset does not come back
    // as typing.
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString&) { UserEdited(); });
    Bind();
}

TDBEdit::~TDBEdit() {
    link_.reset();
}

TDataSource* TDBEdit::DataSource() const {
    return link_->DataSource();
}

void TDBEdit::SetDataSource(TDataSource* source) {
    link_->SetDataSource(source);
    Bind();
}

void TDBEdit::SetDataField(const UnicodeString& name) {
    dataField_ = name;
    Bind();
}

void TDBEdit::SetReadOnly(bool v) {
    readOnly_ = v;
    UpdateReadOnly();
}

void TDBEdit::Bind() {
    TDataSet* ds = link_->DataSet();
    // field_ is null while the dataset is closed or no name is set; the other methods test it
    // before use.
    field_ = ds && ds->Active() && !dataField_.empty() ? ds->FindField(dataField_) : nullptr;
    // 32767 is QLineEdit's own default, kept for fields that are not text or have size 0.
    int max = 32767;
    if (field_ &&
        (field_->DataType() == TFieldType::ftString ||
         field_->DataType() == TFieldType::ftFixedChar) &&
        field_->Size() > 0)
        max = field_->Size();
    // Setting the length sets the text again and drops the selection: only when it changes.
    if (maxLength() != max)
        setMaxLength(max);
    UpdateReadOnly();
    if (!keepText_)
        Reset();
}

void TDBEdit::UpdateReadOnly() {
    setReadOnly(readOnly_ || !field_ || field_->Calculated() || field_->ReadOnly() ||
                (field_->DataSet() && field_->DataSet()->ReadOnly()));
    // Never typed into: Tab passes it by. Unbound it may get its field later: it stays one.
    const bool never = readOnly_ || (field_ && (field_->Calculated() || field_->ReadOnly()));
    setFocusPolicy(never ? Qt::ClickFocus : Qt::StrongFocus);
}

void TDBEdit::Reset() {
    resetting_ = true;
    QString shown;
    if (field_)
        shown = ToQString(hasFocus() ? field_->Text() : field_->DisplayText());
    // setText moves the cursor and clears the undo history, so an equal text is left alone.
    if (shown != text())
        setText(shown);
    setModified(false);
    modified_ = false;
    resetting_ = false;
}

bool TDBEdit::BeginEdit() {
    if (!field_ || isReadOnly())
        return false;
    if (link_->Editing())
        return true;
    TDataSource* source = link_->DataSource();
    if (!source)
        return false;
    source->Edit();
    // Edit may return without starting an edit, so the link's state is the answer.
    return link_->Editing();
}

// The inherited call comes first and may change the key or set it to 0; the tests below use what
// it leaves.
void TDBEdit::KeyPress(char16_t& key) {
    TEdit::KeyPress(key);
    if (key == 0 || !field_)
        return;
    if (key == 27) {
        if (modified_) {
            Reset();
            selectAll();
            key = 0;
        }
    } else if (key == 13) {
        // A refusal keeps the text and the focus here; the error pump shows the message.
        QPointer<TDBEdit> self(this);
        if (!Guarded([&] { UpdateRecord(); })) {
            if (self)
                selectAll();
            key = 0;
        }
    } else if (key >= 0x20) {
        // Codes below 0x20, such as Backspace (8), start no edit here; the change they make
        // reaches UserEdited.
        if (!BeginEdit())
            key = 0;
    }
}

void TDBEdit::UserEdited() {
    if (resetting_ || !field_)
        return;
    if (!link_->Editing()) {
        // A change that no typed character announced (paste, delete): start the edit now and
        // keep what the user did.
        keepText_ = true;
        QPointer<TDBEdit> self(this);
        const bool ok = Guarded([&] { BeginEdit(); });
        if (!self)
            return;
        keepText_ = false;
        if (!ok || !link_->Editing()) {
            Reset();
            return;
        }
    }
    modified_ = true;
}

void TDBEdit::UpdateRecord() {
    if (!modified_ || !field_)
        return;
    // The flags are cleared only after SetText returns: when it raises, the text still counts as
    // typed and the next Enter or post tries again.
    field_->SetText(FromQString(text()));
    modified_ = false;
    setModified(false);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
    TEdit::focusInEvent(event);
    if (!modified_ && field_) {
        Reset();
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            selectAll();
    }
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    const bool leaving = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    QPointer<TDBEdit> self(this);
    bool written = true;
    if (leaving && modified_)
        written = Guarded([&] { UpdateRecord(); });
    if (!self)
        return;
    if (!written) {
        // Back into the edit once Qt has finished moving the focus.
        selectAll();
        // With the edit as context object, the call is dropped if the edit is destroyed before it
        // runs.
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    }
    TEdit::focusOutEvent(event);
    // The focus is gone by now, so this swaps the field's Text for its DisplayText.
    if (self && written && !modified_ && field_)
        Reset();
}
