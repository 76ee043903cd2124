#pragma once
// TColorDialog: asks the user for a colour (Qt's colour dialog), starting at Color.
#include "platform/core/component.h"
#include <QColor>

class QWidget;

class TColorDialog : public TComponent {
public:
    explicit TColorDialog(TComponent* owner) : TComponent(owner) {}

    QColor Color() const { return color_; }
    void SetColor(const QColor& c) { color_ = c; }
    // True and Color set when the user accepts a colour; false and nothing changed otherwise.
    bool Execute(QWidget* parent = nullptr);

private:
    QColor color_{255, 255, 255};
};
