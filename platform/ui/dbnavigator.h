#pragma once
// TDBNavigator: the row of buttons that moves through and edits a data source's dataset.
//
// Buttons, always in this order: first, prior, next, last, insert, delete, edit, post, cancel,
// refresh; VisibleButtons says which show, and the visible ones share the width. Each button is a
// QToolButton named "<navigator name>_nbFirst" and so on; none takes the focus, so a control
// being edited keeps it (and writes back when the dataset posts). Enabled as the dataset allows:
// first and prior not at Bof, next and last not at Eof, delete with rows, edit in browse, post
// and cancel while editing, refresh while not editing; all disabled while the dataset is closed;
// insert, delete and edit disabled while it is read-only.
//
// A click runs, through the error pump: BeforeAction (raising there stops the click), the
// action (delete asks "¿Eliminar el registro?" first when ConfirmDelete), AfterAction, then
// OnClick. AfterAction and OnClick run only when the action went through; AfterAction is the
// framework's (the base form applies the change set there after a post or a delete), OnClick the
// screen's.
#include "platform/core/stringlist.h"
#include "platform/data/datasource.h"
#include "platform/ui/controls.h"
#include <QKeySequence>
#include <QWidget>
#include <array>
#include <memory>

class QToolButton;

enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};
using TButtonSet = TSet<TNavigateBtn>;
constexpr int kNavigateButtonCount = 10;

using TNavClickEvent = std::function<void(TObject* Sender, TNavigateBtn Button)>;

class TDBNavigator : public TControl<QWidget> {
public:
    TDBNavigator(TComponent* owner, QWidget* parent);
    ~TDBNavigator() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    TButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TButtonSet buttons);
    bool Flat() const { return flat_; }
    void SetFlat(bool v);
    // One hint per button in the order above; a missing or empty entry gives the default text.
    const TStringList& Hints() const { return hints_; }
    void SetHints(const TStringList& hints);
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool v) { confirmDelete_ = v; }

    QToolButton* Button(TNavigateBtn b) const { return buttons_[static_cast<std::size_t>(b)]; }
    // The click of button b as the user's (through the error pump); false when something raised.
    bool BtnClick(TNavigateBtn b);
    // Runs b's action on the dataset and raises what it raises (no hooks, no error pump).
    void DoAction(TNavigateBtn b);

    // "nbPost" and so on.
    static QString ButtonName(TNavigateBtn b);
    static UnicodeString DefaultHint(TNavigateBtn b);
    // The key of each button: Ctrl+Home, Ctrl+PgUp, Ctrl+PgDown and Ctrl+End move,
    // Ctrl+N inserts, Ctrl+Delete deletes, Ctrl+E edits, Ctrl+S posts, Escape cancels, F5
    // refreshes. An edit keeps the keys it has for its text (Ctrl+Delete deletes a word there).
    static QKeySequence KeyOf(TNavigateBtn b);
    // While the focus is in area (or a control inside it), the keys of buttons click them as the
    // user's click does, when the button shows and is enabled; the tooltips name the keys. A
    // grid keeps Escape for its own editor: leave nbCancel out there.
    void SetShortcutsIn(QWidget* area, TButtonSet buttons);
    // The tooltips of these buttons name their keys, which the window handles itself.
    void NameKeysOf(TButtonSet buttons);
    // A button the dataset's state leaves disabled is enabled all the same when this says so (a
    // frame's post and cancel acting on every dataset of the window). Refresh asks again.
    std::function<bool(TNavigateBtn)> AlsoEnabled;
    void Refresh() { UpdateButtons(); }
    // Does a click's action in place of the one on the dataset when it returns true (after
    // BeforeAction; AfterAction and OnClick follow as usual).
    std::function<bool(TNavigateBtn)> OwnAction;

    TNavClickEvent BeforeAction;
    TNavClickEvent AfterAction;
    TNavClickEvent OnClick;

protected:
    void NameChanged() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Link;
    friend class Link;
    void LayoutButtons();
    void UpdateButtons();
    void UpdateHints();

    std::unique_ptr<Link> link_;
    std::array<QToolButton*, kNavigateButtonCount> buttons_{};
    TButtonSet visible_;
    TButtonSet keyed_; // buttons with a key somewhere
    TStringList hints_;
    bool flat_ = false;
    bool confirmDelete_ = true;
};
