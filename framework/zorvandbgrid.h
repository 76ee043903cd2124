#pragma once
// TZorvanDBgrid: the suite's data grid. Rows alternate between ColorFilaA (first, third, ...)
// and ColorFilaB; the current cell takes ColorFoco while the grid shows its selection. An invalid
// colour falls back to the plain grid's colour for that cell.
#include "platform/ui/dbgrid.h"

class TZorvanDBgrid : public TDBGrid {
public:
    TZorvanDBgrid(TComponent* owner, QWidget* parent);

    QColor ColorFilaA() const { return colorFilaA_; }
    void SetColorFilaA(const QColor& c);
    QColor ColorFilaB() const { return colorFilaB_; }
    void SetColorFilaB(const QColor& c);
    QColor ColorFoco() const { return colorFoco_; }
    void SetColorFoco(const QColor& c);

    void GetCellColors(int row, int column, bool selected, QColor& background,
                       QColor& foreground) const override;

private:
    QColor colorFilaA_{255, 255, 255};
    QColor colorFilaB_{235, 242, 250};
    QColor colorFoco_{255, 236, 160};
};
