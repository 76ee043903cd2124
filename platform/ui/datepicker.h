#pragma once
// Choosing a date. Every date button asks the date picker service, so tests (and headless runs)
// answer for the user by installing their own; the Qt one shows TDatePickerDialog.
#include "platform/core/datetime.h"
#include <QDate>
#include <QDialog>

class QCalendarWidget;
class QPushButton;

class IDatePicker {
public:
    virtual ~IDatePicker() = default;
    // Asks for a date, starting at date (its time of day is ignored). True and date set to the
    // chosen day when the user accepts; false and date untouched otherwise.
    virtual bool PickDate(TDateTime& date, QWidget* parent) = 0;
};

// The picker in use: the Qt one until SetDatePicker installs another. The service is not owned
// and must outlive its installation; null puts the Qt one back. Returns the one installed before.
IDatePicker& DatePicker();
IDatePicker* SetDatePicker(IDatePicker* picker);

// A small modal dialog with a calendar: Enter, a double click on a day or "Aceptar" accept;
// Escape or "Cancelar" cancel. Object names: "DatePickerDialog", "Calendar", "btnAceptar",
// "btnCancelar".
class TDatePickerDialog : public QDialog {
public:
    explicit TDatePickerDialog(QWidget* parent = nullptr);
    QDate SelectedDate() const;
    void SetSelectedDate(const QDate& d);
    QCalendarWidget* Calendar() const { return calendar_; }

private:
    QCalendarWidget* calendar_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

class QtDatePicker : public IDatePicker {
public:
    bool PickDate(TDateTime& date, QWidget* parent) override;
};

// TDateTime <-> QDate (the date part only). An impossible date gives an invalid QDate.
QDate ToQDate(TDateTime t);
TDateTime FromQDate(const QDate& d);
