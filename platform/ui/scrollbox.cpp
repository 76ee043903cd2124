/*
 * Keeps the client area's minimum size as large as its children reach, so that the scroll area
 * knows when to scroll. The event filter sits on the client area, adds itself to each child widget
 * that arrives, and calls UpdateExtent when one moves, resizes, appears, hides or leaves.
 */
#include "platform/ui/scrollbox.h"
#include <QChildEvent>
#include <QEvent>

TScrollBox::TScrollBox(TComponent* owner, QWidget* parent) : TControl<QScrollArea>(owner, parent) {
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::NoFocus);
    client_ = new QWidget;
    client_->setObjectName(QStringLiteral("ClientArea"));
    setWidget(client_);
    // The client area then fills the viewport but does not go below its minimum size.
    setWidgetResizable(true);
    client_->installEventFilter(this);
}

void TScrollBox::UpdateExtent() {
    int w = 0, h = 0;
    for (QWidget* c : client_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Aligned children take their size from the visible area; counting them would keep it from
        // shrinking again.
        if (AlignOf(c) != TAlign::alNone || c->isWindow())
            continue;
        // isHidden is also true for a child not shown yet; the attribute limits the skip to those
        // hidden on purpose.
        if (c->testAttribute(Qt::WA_WState_ExplicitShowHide) && c->isHidden())
            continue;
        // A child at x = 10 and 200 wide has right() = 209, so the area needs 210.
        w = std::max(w, c->geometry().right() + 1);
        h = std::max(h, c->geometry().bottom() + 1);
    }
    client_->setMinimumSize(w, h);
}

bool TScrollBox::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == client_) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            // The child may still be under construction here, so it is asked for its kind and not
            // cast.
            if (child->isWidgetType())
                child->installEventFilter(this);
        }
        break;
    case QEvent::ChildRemoved:
        if (watched == client_)
            UpdateExtent();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        if (watched != client_ && static_cast<QObject*>(watched)->parent() == client_)
            UpdateExtent();
        break;
    default:
        break;
    }
    return false;
}
