/*
 * Colours the cells of a data grid in alternating row bands with a focus colour; the base grid's
 * colours are fetched first, so they stand wherever a colour set here is invalid.
 */
#include "framework/zorvandbgrid.h"

TZorvanDBgrid::TZorvanDBgrid(TComponent* owner, QWidget* parent) : TDBGrid(owner, parent) {}

void TZorvanDBgrid::SetColorFilaA(const QColor& c) {
    colorFilaA_ = c;
    viewport()->update();
}

void TZorvanDBgrid::SetColorFilaB(const QColor& c) {
    colorFilaB_ = c;
    viewport()->update();
}

void TZorvanDBgrid::SetColorFoco(const QColor& c) {
    colorFoco_ = c;
    viewport()->update();
}

void TZorvanDBgrid::GetCellColors(int row, int column, bool selected, QColor& background,
                                  QColor& foreground) const {
    TDBGrid::GetCellColors(row, column, selected, background, foreground);
    if (selected) {
        if (colorFoco_.isValid()) {
            background = colorFoco_;
            foreground = palette().color(QPalette::Text);
        }
        // Leaving here keeps the row band off a selected cell, even without a valid focus colour.
        return;
    }
    const QColor& band = row % 2 == 0 ? colorFilaA_ : colorFilaB_;
    if (band.isValid())
        background = band;
}
