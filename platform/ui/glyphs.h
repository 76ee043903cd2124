#pragma once
// The small images the controls draw for themselves (navigator arrows, button kinds, the
// calendar of the date button), painted in code so that nothing depends on image files.
#include <QPixmap>

enum class TGlyph {
    First,
    Prior,
    Next,
    Last,
    Insert,
    Delete,
    Edit,
    Post,
    Cancel,
    Refresh, // navigator
    Ok,
    Close,
    Help,
    Calendar,
    Indicator,
    IndicatorEdit,
    IndicatorInsert
};

// A size x size image of g in color (one state).
QPixmap DrawGlyph(TGlyph g, int size, const QColor& color);

// The suite's icon for windows without one of their own (the login and first-run dialogs, the
// query by example): the mark of the main window, 48 x 48.
QPixmap SuiteIcon();
