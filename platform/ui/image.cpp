/*
 * Keeps the picture in a field while the label base displays it, and turns a left-button release
 * inside the control into OnClick.
 */
#include "platform/ui/image.h"
#include <QMouseEvent>

TImage::TImage(TComponent* owner, QWidget* parent) : TControl<QLabel>(owner, parent) {
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    setPixmap(picture);
}

void TImage::SetCenter(bool v) {
    center_ = v;
    setAlignment(v ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    // Accepted for every button, so the release does not go on to the parent widget.
    event->accept();
    if (OnClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        Guarded([&] { OnClick(this); });
}
