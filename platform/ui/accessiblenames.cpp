/*
 * Walks the widgets under a root and gives an accessible name to those with neither a name nor a
 * labelling buddy, taking the text from NameOf.
 */
#include "platform/ui/accessiblenames.h"
#include "platform/data/field.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/qtstring.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// The label that names w, as Qt finds it (a label of the same window whose buddy is w).
bool HasBuddy(QWidget* w) {
    // The search covers the whole window, so a label outside the root passed to NameControls
    // counts too.
    for (QLabel* label : w->window()->findChildren<QLabel*>())
        if (label->buddy() == w && !label->text().isEmpty())
            return true;
    return false;
}

QString NameOf(QWidget* w) {
    if (auto* edit = dynamic_cast<TDBEdit*>(w); edit && edit->Field())
        return ToQString(edit->Field()->DisplayLabel());
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
        return QString(); // Qt reads its caption
    // A button gets here only without a caption. An empty tooltip leaves the control unnamed.
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w))
        return w->toolTip();
    return QString();
}

} // namespace

void NameControls(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Names set by an earlier run count as given, so another run just fills gaps.
        if (!w->accessibleName().isEmpty() || HasBuddy(w))
            continue;
        const QString name = NameOf(w);
        if (!name.isEmpty())
            w->setAccessibleName(name);
    }
}
