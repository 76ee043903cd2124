/*
 * Holds tab sheets in a QTabWidget and separates page changes made by the user from those made by
 * code. setting_ is up around addTab, removeTab and setCurrentIndex, which can emit currentChanged
 * before they return, and the handler skips OnChange while it is up.
 */
#include "platform/ui/pagecontrol.h"
#include "platform/core/exceptions.h"

TTabSheet::TTabSheet(TComponent* owner, TPageControl* pageControl)
    : TControl<QWidget>(owner, nullptr), pageControl_(pageControl) {
    setFocusPolicy(Qt::NoFocus);
    pageControl->setting_ = true;
    // The first page added becomes current, which emits the signal. The tab stays without text
    // until SetCaption.
    pageControl->addTab(this, QString());
    pageControl->setting_ = false;
}

TTabSheet::~TTabSheet() {
    // Taking the page away is not the user's choice of another page.
    if (!pageControl_)
        return;
    int i = PageIndex();
    if (i < 0)
        return;
    pageControl_->setting_ = true;
    pageControl_->removeTab(i);
    pageControl_->setting_ = false;
}

void TTabSheet::SetCaption(const UnicodeString& caption) {
    caption_ = caption;
    int i = PageIndex();
    if (i >= 0 && pageControl_)
        pageControl_->setTabText(i, ToQString(caption));
}

int TTabSheet::PageIndex() const {
    // Looked up afresh, since removing a page shifts the later ones: with page 0 gone, page 2
    // becomes 1.
    return pageControl_ ? pageControl_->indexOf(const_cast<TTabSheet*>(this)) : -1;
}

TPageControl::TPageControl(TComponent* owner, QWidget* parent)
    : TControl<QTabWidget>(owner, parent) {
    QObject::connect(this, &QTabWidget::currentChanged, this, [this](int) {
        if (!setting_ && OnChange)
            Guarded([&] { OnChange(this); });
    });
}

TTabSheet* TPageControl::Pages(int index) const {
    if (index < 0 || index >= count())
        throw EListError(u"Índice de página fuera de límites (" + ustr::IntToStr(index) + u")");
    return dynamic_cast<TTabSheet*>(widget(index));
}

void TPageControl::SetActivePageIndex(int index) {
    // Called for its range check alone; it throws before setting_ is raised, so the flag cannot
    // stay up.
    Pages(index);
    setting_ = true;
    setCurrentIndex(index);
    setting_ = false;
}

TTabSheet* TPageControl::ActivePage() const {
    return currentIndex() < 0 ? nullptr : dynamic_cast<TTabSheet*>(currentWidget());
}

void TPageControl::SetActivePage(TTabSheet* page) {
    int i = indexOf(page);
    // A sheet that is not on this control has index -1 and changes nothing.
    if (i >= 0)
        SetActivePageIndex(i);
}
