#pragma once
// The host's style: the platform's own (Fusion where there is no desktop's) with a focus mark a
// clerk sees at a glance on page tabs and combo boxes, where the plain one is a faint outline: a
// two-pixel frame in the palette's highlight colour.
#include <QProxyStyle>

class FocusMarkStyle : public QProxyStyle {
public:
    // `base`: the style to draw everything else (owned); null for the application's default.
    explicit FocusMarkStyle(QStyle* base = nullptr);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

    // The mark itself, inside `rect`.
    static void DrawMark(QPainter* painter, const QRect& rect, const QPalette& palette);
};
