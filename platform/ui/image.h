/*
 * Shows a pixmap through QLabel: stretching lives in the label's own scaled-contents flag, while
 * picture and centring are also kept in fields that the getters read.
 */
#pragma once
// TImage: a picture, drawn at its size or stretched to the control.
#include "platform/ui/controls.h"
#include <QLabel>
#include <QPixmap>

class TImage : public TControl<QLabel> {
public:
    TImage(TComponent* owner, QWidget* parent);

    const QPixmap& Picture() const { return picture_; }
    void SetPicture(const QPixmap& picture);
    bool Stretch() const { return hasScaledContents(); }
    void SetStretch(bool v) { setScaledContents(v); }
    bool Center() const { return center_; }
    void SetCenter(bool v);

    TNotifyEvent OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    // Matches the top-left alignment set by the constructor.
    bool center_ = false;
};
