#pragma once
// Menus: TMainMenu (the form's menu bar), TPopupMenu and their TMenuItem entries.
//
// An item is a component (found by its Name through its owner) that stands for one QAction; an
// item with items of its own opens a submenu. A caption of "-" makes a separator. Items belong
// to their owner, which frees them; an item freed leaves its menu.
#include "platform/ui/controls.h"
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class TForm;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    void SetName(const UnicodeString& name) override; // the action's objectName follows
    UnicodeString Caption() const { return caption_; }
    void SetCaption(const UnicodeString& caption);

    // Appends item as a sub-item (taking it out of its previous menu).
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EListError out of range.
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const { return parent_; }

    // The user's choice of the item: OnClick through the error pump.
    void Click();

    QAction* Action() const { return action_.data(); }
    // The submenu, made when the first sub-item is added (null before).
    QMenu* SubMenu() const { return menu_.data(); }

    TNotifyEvent OnClick;

private:
    friend class TMainMenu;
    friend class TPopupMenu;
    void Detach();
    QPointer<QAction> action_;
    QPointer<QMenu> menu_;
    UnicodeString caption_;
    TMenuItem* parent_ = nullptr;
    class TMainMenu* bar_ = nullptr;
    class TPopupMenu* popup_ = nullptr;
    std::vector<TMenuItem*> items_;
};

class TMainMenu : public TComponent {
    friend class TMenuItem;

public:
    // Puts a new menu bar on form when one is given.
    TMainMenu(TComponent* owner, TForm* form);
    ~TMainMenu() override;

    void SetName(const UnicodeString& name) override;
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const;
    QMenuBar* MenuBar() const { return bar_.data(); }

private:
    QPointer<QMenuBar> bar_;
    QPointer<TForm> form_;
    std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
    friend class TMenuItem;

public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;

    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const;
    // Makes the menu the context menu of control.
    void AttachTo(QWidget* control);
    QMenu* Menu() const { return menu_.data(); }

private:
    QPointer<QMenu> menu_;
    std::vector<TMenuItem*> items_;
};
