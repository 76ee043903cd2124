/*
 * Ties menu items to Qt actions and keeps two records in step: each container's item list and the
 * item's pointer back to its container. The Add methods detach an item first, so it sits in one
 * container at most, then record it on both sides and hand its action to the Qt widget.
 * Destructors undo both sides, which lets items and menus be freed in either order. The Qt objects
 * are held by QPointer, hence the null checks before use.
 */
#include "platform/ui/menus.h"
#include "platform/core/exceptions.h"
#include "platform/ui/form.h"
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {

// With three items, indexes 0 to 2 are valid; -1 and 3 raise EListError with the index in the
// message.
TMenuItem* ItemAt(const std::vector<TMenuItem*>& items, int index) {
    if (index < 0 || index >= static_cast<int>(items.size()))
        throw EListError(u"Índice de menú fuera de límites (" + ustr::IntToStr(index) + u")");
    return items[static_cast<std::size_t>(index)];
}

void Erase(std::vector<TMenuItem*>& items, TMenuItem* item) {
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

} // namespace

// ---------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {
    // The action has no Qt parent, so the item deletes it itself. It is also the context of the
    // connection, which therefore ends with it.
    action_ = new QAction;
    QObject::connect(action_.data(), &QAction::triggered, action_.data(), [this] { Click(); });
}

TMenuItem::~TMenuItem() {
    Detach();
    // Sub-items are not freed here, as they belong to their owners. Clearing their parent pointer
    // keeps a later Detach from reaching into this destroyed item.
    for (TMenuItem* child : items_)
        child->parent_ = nullptr;
    items_.clear();
    delete menu_.data();
    delete action_.data();
}

// Takes the action off each widget showing it, then the item out of its container's list; does
// nothing for an item that is in no menu.
void TMenuItem::Detach() {
    if (action_) {
        for (QObject* w : action_->associatedObjects())
            if (auto* widget = qobject_cast<QWidget*>(w))
                widget->removeAction(action_);
    }
    if (parent_)
        Erase(parent_->items_, this);
    if (bar_)
        Erase(bar_->items_, this);
    if (popup_)
        Erase(popup_->items_, this);
    parent_ = nullptr;
    bar_ = nullptr;
    popup_ = nullptr;
}

void TMenuItem::SetName(const UnicodeString& name) {
    TComponent::SetName(name);
    if (action_)
        action_->setObjectName(ToQString(name));
}

void TMenuItem::SetCaption(const UnicodeString& caption) {
    caption_ = caption;
    if (!action_)
        return;
    // A separator with a text draws as a titled section: it keeps none.
    const bool separator = caption == u"-";
    action_->setSeparator(separator);
    action_->setText(separator ? QString() : ToQString(caption));
    if (menu_)
        menu_->setTitle(ToQString(caption));
}

void TMenuItem::Add(TMenuItem* item) {
    if (!item || item == this)
        return;
    // Adding an item already here moves it to the end: with A and B, adding A again gives B, A.
    item->Detach();
    // The submenu takes the caption set so far; later changes reach it through SetCaption.
    if (!menu_) {
        menu_ = new QMenu;
        menu_->setTitle(ToQString(caption_));
        if (action_)
            action_->setMenu(menu_);
    }
    items_.push_back(item);
    item->parent_ = this;
    if (item->action_)
        menu_->addAction(item->action_);
}

void TMenuItem::Remove(TMenuItem* item) {
    if (item && item->parent_ == this)
        item->Detach();
}

TMenuItem* TMenuItem::Items(int index) const {
    return ItemAt(items_, index);
}

void TMenuItem::Click() {
    if (OnClick)
        Guarded([&] { OnClick(this); });
}

// ---------------------------------------------------------------- TMainMenu

TMainMenu::TMainMenu(TComponent* owner, TForm* form) : TComponent(owner), form_(form) {
    bar_ = new QMenuBar;
    if (form)
        form->SetMenuBar(bar_);
}

TMainMenu::~TMainMenu() {
    // Loops over a copy because Detach erases from items_.
    for (TMenuItem* item : std::vector<TMenuItem*>(items_))
        item->Detach();
    // The form lets go of the bar before it is deleted, but only if it still shows this one and
    // not a replacement.
    if (form_ && form_->MenuBar() == bar_.data())
        form_->SetMenuBar(nullptr);
    delete bar_.data();
}

void TMainMenu::SetName(const UnicodeString& name) {
    TComponent::SetName(name);
    if (bar_)
        bar_->setObjectName(ToQString(name));
}

void TMainMenu::Add(TMenuItem* item) {
    if (!item)
        return;
    item->Detach();
    items_.push_back(item);
    item->bar_ = this;
    if (bar_ && item->action_)
        bar_->addAction(item->action_);
}

// ---------------------------------------------------------------- TPopupMenu

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {
    menu_ = new QMenu;
}

TPopupMenu::~TPopupMenu() {
    for (TMenuItem* item : std::vector<TMenuItem*>(items_))
        item->Detach();
    delete menu_.data();
}

void TPopupMenu::Add(TMenuItem* item) {
    if (!item)
        return;
    item->Detach();
    items_.push_back(item);
    item->popup_ = this;
    if (menu_ && item->action_)
        menu_->addAction(item->action_);
}

void TPopupMenu::AttachTo(QWidget* control) {
    if (!control)
        return;
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // The handler captures the Qt menu and not this object. The requested point is in the
    // control's coordinates and popup needs screen ones.
    QPointer<QMenu> menu = menu_;
    QObject::connect(control, &QWidget::customContextMenuRequested, menu_.data(),
                     [menu, control](const QPoint& at) {
                         if (menu)
                             menu->popup(control->mapToGlobal(at));
                     });
}
