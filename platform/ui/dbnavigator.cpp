/*
 * Builds ten tool buttons, keeps them in step with the dataset behind a data link, and turns
 * clicks and shortcut keys into dataset calls. Notices from the link end in UpdateButtons, which
 * works out every button's enabled state afresh. A mouse click and a key both go through BtnClick,
 * which runs the hooks around OwnAction or DoAction. Names, hints and the button array are indexed
 * by the enum's value, so those tables and TNavigateBtn must change together.
 */
#include "platform/ui/dbnavigator.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/glyphs.h"
#include <QPointer>
#include <QShortcut>
#include <QToolButton>

namespace {

// The loops below visit the buttons in this order, so it is also their order from left to right. A
// button left out here would never be created, and Button() would return null for it.
constexpr TNavigateBtn kAll[kNavigateButtonCount] = {
    TNavigateBtn::nbFirst,  TNavigateBtn::nbPrior,  TNavigateBtn::nbNext, TNavigateBtn::nbLast,
    TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit, TNavigateBtn::nbPost,
    TNavigateBtn::nbCancel, TNavigateBtn::nbRefresh};

// There is no default case, so a compiler that warns about unhandled enum values points here when
// a button is added. The return after the switch serves only a value outside the enum.
TGlyph GlyphOf(TNavigateBtn b) {
    switch (b) {
    case TNavigateBtn::nbFirst:
        return TGlyph::First;
    case TNavigateBtn::nbPrior:
        return TGlyph::Prior;
    case TNavigateBtn::nbNext:
        return TGlyph::Next;
    case TNavigateBtn::nbLast:
        return TGlyph::Last;
    case TNavigateBtn::nbInsert:
        return TGlyph::Insert;
    case TNavigateBtn::nbDelete:
        return TGlyph::Delete;
    case TNavigateBtn::nbEdit:
        return TGlyph::Edit;
    case TNavigateBtn::nbPost:
        return TGlyph::Post;
    case TNavigateBtn::nbCancel:
        return TGlyph::Cancel;
    case TNavigateBtn::nbRefresh:
        return TGlyph::Refresh;
    }
    return TGlyph::First;
}

QColor ColorOf(TNavigateBtn b) {
    switch (b) {
    case TNavigateBtn::nbPost:
        return QColor(0, 128, 0);
    case TNavigateBtn::nbCancel:
    case TNavigateBtn::nbDelete:
        return QColor(176, 0, 0);
    default:
        return QColor(0, 0, 96);
    }
}

} // namespace

// Passes the dataset's notices to the navigator. It holds a plain pointer, so it must not outlive
// the navigator.
class TDBNavigator::Link : public TDataLink {
public:
    explicit Link(TDBNavigator* nav) : nav_(nav) {}

protected:
    void ActiveChanged() override { nav_->UpdateButtons(); }
    void StateChanged() override { nav_->UpdateButtons(); }
    void DataChanged(TField* field) override {
        // A null field means the change is not confined to one field, so position or row count may
        // differ. A change of one field leaves the buttons as they are.
        if (!field)
            nav_->UpdateButtons();
    }

private:
    TDBNavigator* nav_;
};

QString TDBNavigator::ButtonName(TNavigateBtn b) {
    // Indexed by the enum's value: nbPost is 7 and takes the eighth name.
    static const char* const names[kNavigateButtonCount] = {
        "nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
        "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    return QString::fromLatin1(names[static_cast<int>(b)]);
}

UnicodeString TDBNavigator::DefaultHint(TNavigateBtn b) {
    switch (b) {
    case TNavigateBtn::nbFirst:
        return u"Primer registro";
    case TNavigateBtn::nbPrior:
        return u"Registro anterior";
    case TNavigateBtn::nbNext:
        return u"Registro siguiente";
    case TNavigateBtn::nbLast:
        return u"Último registro";
    case TNavigateBtn::nbInsert:
        return u"Insertar registro";
    case TNavigateBtn::nbDelete:
        return u"Eliminar registro";
    case TNavigateBtn::nbEdit:
        return u"Modificar registro";
    case TNavigateBtn::nbPost:
        return u"Grabar cambios";
    case TNavigateBtn::nbCancel:
        return u"Cancelar cambios";
    case TNavigateBtn::nbRefresh:
        return u"Refrescar datos";
    }
    return {};
}

// Both the shortcuts and the tooltips take their keys from here, so the two agree.
QKeySequence TDBNavigator::KeyOf(TNavigateBtn b) {
    switch (b) {
    case TNavigateBtn::nbFirst:
        return QKeySequence(Qt::CTRL | Qt::Key_Home);
    case TNavigateBtn::nbPrior:
        return QKeySequence(Qt::CTRL | Qt::Key_PageUp);
    case TNavigateBtn::nbNext:
        return QKeySequence(Qt::CTRL | Qt::Key_PageDown);
    case TNavigateBtn::nbLast:
        return QKeySequence(Qt::CTRL | Qt::Key_End);
    case TNavigateBtn::nbInsert:
        return QKeySequence(Qt::CTRL | Qt::Key_N);
    case TNavigateBtn::nbDelete:
        return QKeySequence(Qt::CTRL | Qt::Key_Delete);
    case TNavigateBtn::nbEdit:
        return QKeySequence(Qt::CTRL | Qt::Key_E);
    case TNavigateBtn::nbPost:
        return QKeySequence(Qt::CTRL | Qt::Key_S);
    case TNavigateBtn::nbCancel:
        return QKeySequence(Qt::Key_Escape);
    case TNavigateBtn::nbRefresh:
        return QKeySequence(Qt::Key_F5);
    }
    return {};
}

// Adds shortcuts on each call and removes none. Give an area a button only once: Qt treats two
// enabled shortcuts with the same key and scope as ambiguous and does not emit activated for them.
void TDBNavigator::SetShortcutsIn(QWidget* area, TButtonSet buttons) {
    QPointer<TDBNavigator> self(this);
    for (TNavigateBtn b : kAll) {
        if (!buttons.Contains(b))
            continue;
        // The shortcut belongs to area and dies with it. If the navigator goes first, the
        // connection, whose context is the navigator, goes too.
        auto* shortcut = new QShortcut(KeyOf(b), area);
        // The default context is the whole window, where navigators with the same keys would
        // compete.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [self, b] {
            // Tests the set of visible buttons, not the widget's visibility, so the keys still
            // work when the navigator itself is hidden.
            if (self && self->visible_.Contains(b) && self->Button(b)->isEnabled())
                self->BtnClick(b);
        });
        keyed_.Include(b);
    }
    UpdateHints();
}

void TDBNavigator::NameKeysOf(TButtonSet buttons) {
    for (TNavigateBtn b : kAll)
        if (buttons.Contains(b))
            keyed_.Include(b);
    UpdateHints();
}

TDBNavigator::TDBNavigator(TComponent* owner, QWidget* parent)
    : TControl<QWidget>(owner, parent), link_(std::make_unique<Link>(this)) {
    setFocusPolicy(Qt::NoFocus);
    // The three updates after this loop reach every button through Button(), so they must come
    // after it.
    for (TNavigateBtn b : kAll) {
        auto* button = new QToolButton(this);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(QIcon(DrawGlyph(GlyphOf(b), 16, ColorOf(b))));
        button->setIconSize(QSize(16, 16));
        button->setObjectName(ButtonName(b));
        QObject::connect(button, &QToolButton::clicked, this, [this, b] { BtnClick(b); });
        buttons_[static_cast<std::size_t>(b)] = button;
        visible_.Include(b);
    }
    UpdateHints();
    LayoutButtons();
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
    // link_ is declared before keyed_ and hints_, so by default it would be destroyed after them.
    // Dropping it here ends the notices while the navigator is still whole.
    link_.reset();
}

TDataSource* TDBNavigator::DataSource() const {
    return link_->DataSource();
}

void TDBNavigator::SetDataSource(TDataSource* source) {
    link_->SetDataSource(source);
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons) {
    // Enabled states need no update: UpdateButtons maintains them for hidden buttons too.
    visible_ = buttons;
    LayoutButtons();
}

void TDBNavigator::SetFlat(bool v) {
    flat_ = v;
    for (QToolButton* b : buttons_)
        b->setAutoRaise(v);
}

void TDBNavigator::SetHints(const TStringList& hints) {
    hints_ = hints;
    UpdateHints();
}

// With the hints "Inicio" and "", first shows "Inicio", prior falls back to "Registro anterior",
// and so do the rest to their defaults. A keyed post button reads like "Grabar cambios (Ctrl+S)".
void TDBNavigator::UpdateHints() {
    for (TNavigateBtn b : kAll) {
        const int i = static_cast<int>(b);
        const UnicodeString own = i < hints_.Count() ? hints_[i] : UnicodeString();
        QString tip = ToQString(own.empty() ? DefaultHint(b) : own);
        if (keyed_.Contains(b))
            tip += QStringLiteral(" (%1)").arg(KeyOf(b).toString(QKeySequence::NativeText));
        Button(b)->setToolTip(tip);
    }
}

void TDBNavigator::NameChanged() {
    // Built from objectName(), which must already hold the new name when this runs.
    for (TNavigateBtn b : kAll)
        Button(b)->setObjectName(objectName() + QLatin1Char('_') + ButtonName(b));
}

void TDBNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutButtons();
}

// Shares the width without gaps. With 103 pixels and ten buttons, w is 10 and extra is 3: three
// buttons of 11 and seven of 10 fill the 103. With no visible button, the count test avoids a
// division by zero.
void TDBNavigator::LayoutButtons() {
    int count = 0;
    for (TNavigateBtn b : kAll)
        if (visible_.Contains(b))
            ++count;
    const int w = count ? width() / count : 0;
    int extra = count ? width() - w * count : 0; // the first buttons take one pixel more each
    int x = 0;
    for (TNavigateBtn b : kAll) {
        QToolButton* button = Button(b);
        if (!visible_.Contains(b)) {
            button->hide();
            continue;
        }
        const int bw = w + (extra > 0 ? 1 : 0);
        if (extra > 0)
            --extra;
        button->setGeometry(x, 0, bw, height());
        button->show();
        x += bw;
    }
}

void TDBNavigator::UpdateButtons() {
    TDataSet* ds = link_->DataSet();
    // The later tests rely on this one short-circuiting: ds is used only once active is known to
    // be true.
    const bool active = isEnabled() && ds && ds->Active();
    const bool editing = active && link_->Editing();
    const bool bof = active && ds->Bof();
    const bool eof = active && ds->Eof();
    auto set = [&](TNavigateBtn b, bool on) {
        // While the dataset is closed bof is false, so !bof would enable first and prior; active
        // holds them back. AlsoEnabled can override the dataset's state but not a disabled
        // navigator.
        Button(b)->setEnabled((active && on) || (isEnabled() && AlsoEnabled && AlsoEnabled(b)));
    };
    set(TNavigateBtn::nbFirst, !bof);
    set(TNavigateBtn::nbPrior, !bof);
    set(TNavigateBtn::nbNext, !eof);
    set(TNavigateBtn::nbLast, !eof);
    const bool modifiable = active && !ds->ReadOnly();
    set(TNavigateBtn::nbInsert, modifiable);
    set(TNavigateBtn::nbDelete, modifiable && !ds->IsEmpty());
    set(TNavigateBtn::nbEdit, modifiable && !editing);
    set(TNavigateBtn::nbPost, editing);
    set(TNavigateBtn::nbCancel, editing);
    set(TNavigateBtn::nbRefresh, !editing);
}

void TDBNavigator::DoAction(TNavigateBtn b) {
    TDataSet* ds = link_->DataSet();
    if (!ds || !ds->Active())
        return;
    switch (b) {
    case TNavigateBtn::nbFirst:
        ds->First();
        break;
    case TNavigateBtn::nbPrior:
        ds->Prior();
        break;
    case TNavigateBtn::nbNext:
        ds->Next();
        break;
    case TNavigateBtn::nbLast:
        ds->Last();
        break;
    case TNavigateBtn::nbInsert:
        ds->Insert();
        break;
    case TNavigateBtn::nbDelete:
        ds->Delete();
        break;
    case TNavigateBtn::nbEdit:
        ds->Edit();
        break;
    case TNavigateBtn::nbPost:
        ds->Post();
        break;
    case TNavigateBtn::nbCancel:
        ds->Cancel();
        break;
    case TNavigateBtn::nbRefresh:
        // Only a client dataset is refreshed; for another kind this case does nothing.
        if (auto* cds = dynamic_cast<TClientDataSet*>(ds))
            cds->Refresh();
        break;
    }
}

// With no open dataset it returns before any hook runs. The hooks, the dialog and the dataset's
// own events may destroy the navigator, so self is tested again before members are used after
// them.
bool TDBNavigator::BtnClick(TNavigateBtn b) {
    QPointer<TDBNavigator> self(this);
    return Guarded([&] {
        TDataSet* ds = link_->DataSet();
        if (!ds || !ds->Active())
            return;
        if (BeforeAction)
            BeforeAction(this, b);
        if (!self)
            return;
        // The question comes before OwnAction, so a replacement delete is confirmed too. Declining
        // skips the action and both later hooks, but raises nothing.
        if (b == TNavigateBtn::nbDelete && confirmDelete_ &&
            Application().Dialogs().MessageDlg(
                u"¿Eliminar el registro?", TMsgDlgType::mtConfirmation,
                {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) == mrCancel)
            return;
        if (!self)
            return;
        // DoAction asks the link for the dataset again, so if BeforeAction closed it, the action
        // does nothing.
        if (!(OwnAction && OwnAction(b)))
            DoAction(b);
        if (self && AfterAction)
            AfterAction(this, b);
        if (self && OnClick)
            OnClick(this, b);
    });
}
