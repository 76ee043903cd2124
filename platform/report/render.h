#pragma once
// Drawing prepared pages on any paint device: the painter's (0, 0) is the paper's top left corner
// and sx, sy give device pixels per unit. Fonts are sized from the device's resolution, so a page
// drawn at any scale keeps its proportions.
#include "platform/report/prepared.h"

class QPainter;

namespace zrep {

void RenderPage(QPainter& painter, const PreparedReport& report, int page, double sx, double sy);
// The page on a white image of the given resolution (96 gives one pixel per unit).
QImage RenderPageImage(const PreparedReport& report, int page, double dpi);

} // namespace zrep
