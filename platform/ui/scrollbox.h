#pragma once
// TScrollBox: a container that scrolls when its children reach beyond it. Children go on
// ClientArea(), at positions relative to its top-left corner; an aligned child (alClient and the
// others) follows the visible area.
#include "platform/ui/controls.h"
#include <QScrollArea>

class TScrollBox : public TControl<QScrollArea> {
public:
    TScrollBox(TComponent* owner, QWidget* parent);

    QWidget* ClientArea() const { return client_; }
    // Recomputes the scrolled extent from the children (done on every child move or resize).
    void UpdateExtent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* client_;
};
