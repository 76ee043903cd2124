/*
 * Builds a table with titled columns and no rows, which the caller adds; there are as many columns
 * as titles, and the widget belongs to the given parent.
 */
#include "module/screen/tablalectura.h"
#include "platform/ui/qtstring.h"
#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>

QTableWidget* NuevaTablaDeLectura(QWidget* parent, const QString& objectName,
                                  const QString& accessibleName,
                                  std::span<const char16_t* const> titulos) {
    auto* tabla = new QTableWidget(parent);
    tabla->setObjectName(objectName);
    tabla->setAccessibleName(accessibleName);
    // Set before the labels, because setHorizontalHeaderLabels fills only columns that already
    // exist.
    tabla->setColumnCount(static_cast<int>(titulos.size()));
    QStringList titles;
    for (const char16_t* t : titulos)
        titles << ToQString(t);
    tabla->setHorizontalHeaderLabels(titles);
    tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabla->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabla->setSelectionMode(QAbstractItemView::SingleSelection);
    tabla->verticalHeader()->setVisible(false);
    tabla->horizontalHeader()->setStretchLastSection(true);
    return tabla;
}
