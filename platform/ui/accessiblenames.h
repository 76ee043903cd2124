#pragma once
// Names for assistive technology. Qt names a control by its caption, or by the label whose focus
// control it is; the rest get a name here: a data edit its field's display label, a button or a
// box without text its tooltip. A name given by hand is kept.
class QWidget;

// Names every control inside root that has no name yet. Run again after controls change.
void NameControls(QWidget* root);
