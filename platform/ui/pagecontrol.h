#pragma once
// TPageControl and its pages. A TTabSheet is made on its page control, which shows it as a tab;
// controls of the page go on the sheet itself, at positions relative to the sheet.
// OnChange fires when the user picks another page, not when code sets the active page.
#include "platform/ui/controls.h"
#include <QPointer>
#include <QTabWidget>

class TPageControl;

class TTabSheet : public TControl<QWidget> {
public:
    // Adds the sheet as the last page of pageControl.
    TTabSheet(TComponent* owner, TPageControl* pageControl);
    ~TTabSheet() override;

    TPageControl* PageControl() const { return pageControl_.data(); }
    UnicodeString Caption() const { return caption_; }
    void SetCaption(const UnicodeString& caption);
    int PageIndex() const;

private:
    QPointer<TPageControl> pageControl_;
    UnicodeString caption_;
};

class TPageControl : public TControl<QTabWidget> {
public:
    TPageControl(TComponent* owner, QWidget* parent);

    int PageCount() const { return count(); }
    // Raises EListError out of range.
    TTabSheet* Pages(int index) const;
    int ActivePageIndex() const { return currentIndex(); }
    // Raises EListError out of range.
    void SetActivePageIndex(int index);
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* page);

    TNotifyEvent OnChange;

private:
    friend class TTabSheet;
    bool setting_ = false;
};
