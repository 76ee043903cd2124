#pragma once
// Small pieces the host's own dialogs share.
#include <QLabel>
#include <QString>

// A caption with its name, whose mnemonic focuses buddy.
inline QLabel* Caption(QWidget* parent, const char* name, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    return l;
}
