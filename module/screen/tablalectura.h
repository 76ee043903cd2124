#pragma once
// The read-only list the screen's dialogs show their rows in: whole rows selected one at a time,
// no row numbers, the last column stretched to the width.
#include <QString>
#include <span>

class QTableWidget;
class QWidget;

QTableWidget* NuevaTablaDeLectura(QWidget* parent, const QString& objectName,
                                  const QString& accessibleName,
                                  std::span<const char16_t* const> titulos);
