/*
 * A lookup button whose AssignSQL may be left unassigned.
 */
#include "framework/zpfield.h"

TZPField::TZPField(TComponent* owner, QWidget* parent) : TSpeedButton(owner, parent) {}

void TZPField::DoAssignSQL() {
    if (AssignSQL)
        AssignSQL(this);
}
