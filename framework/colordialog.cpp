/*
 * Runs Qt's modal colour picker and keeps the accepted colour for next time.
 */
#include "framework/colordialog.h"
#include <QColorDialog>

bool TColorDialog::Execute(QWidget* parent) {
    const QColor chosen = QColorDialog::getColor(color_, parent, QStringLiteral("Color"));
    if (!chosen.isValid())
        return false;
    color_ = chosen;
    return true;
}
