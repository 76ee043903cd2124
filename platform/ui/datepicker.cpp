/*
 * Provides the replaceable date picker service, a calendar dialog as its default, and the
 * conversions between TDateTime and QDate. PickDate converts the caller's date, runs the dialog
 * and converts the selected day back only when it was accepted. The installed picker is a plain
 * pointer shared by the whole program, with neither ownership nor locking.
 */
#include "platform/ui/datepicker.h"
#include <QCalendarWidget>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QtDatePicker& QtPicker() {
    static QtDatePicker picker;
    return picker;
}

IDatePicker* installed = nullptr;

} // namespace

IDatePicker& DatePicker() {
    return installed ? *installed : QtPicker();
}

IDatePicker* SetDatePicker(IDatePicker* picker) {
    // The result is never null: with nothing installed it is the Qt picker itself, so passing it
    // back later restores what was in use.
    IDatePicker* before = installed ? installed : &QtPicker();
    installed = picker;
    return before;
}

QDate ToQDate(TDateTime t) {
    int y = 0, m = 0, d = 0;
    try {
        dt::DecodeDate(t, y, m, d);
    } catch (...) {
        // A date that cannot be decoded becomes an invalid QDate, which PickDate replaces with
        // today.
        return QDate();
    }
    return QDate(y, m, d);
}

TDateTime FromQDate(const QDate& d) {
    // Nothing is caught here: an invalid QDate has year, month and day 0, and whatever EncodeDate
    // raises for that reaches the caller.
    return dt::EncodeDate(d.year(), d.month(), d.day());
}

TDatePickerDialog::TDatePickerDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DatePickerDialog"));
    setWindowTitle(QStringLiteral("Seleccione la fecha"));
    setModal(true);
    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName(QStringLiteral("Calendar"));
    calendar_->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setGridVisible(true);
    ok_ = new QPushButton(QStringLiteral("Aceptar"), this);
    ok_->setObjectName(QStringLiteral("btnAceptar"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel_->setObjectName(QStringLiteral("btnCancelar"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(calendar_);
    layout->addLayout(buttons);
    QObject::connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Enter on the calendar and a double click on a day choose that day.
    QObject::connect(calendar_, &QCalendarWidget::activated, this, [this](QDate) { accept(); });
    // Wide enough for the whole title as the window manager writes it, with the program's name
    // after it, in a bold font a little larger than ours, beside the icon and the buttons.
    QString shown = windowTitle();
    if (!QGuiApplication::applicationDisplayName().isEmpty())
        shown += QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    QFont title = font();
    title.setBold(true);
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead, in
    // whole numbers: 13 becomes 78 / 5 = 15.
    if (title.pointSizeF() > 0)
        title.setPointSizeF(title.pointSizeF() * 1.2);
    else
        title.setPixelSize(title.pixelSize() * 6 / 5);
    const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // Five title bar heights stand for the icon and the buttons: a bar of 30 adds 150 pixels. The
    // layout's own width is the lower limit.
    setMinimumWidth(
        std::max(sizeHint().width(), QFontMetrics(title).horizontalAdvance(shown) + 5 * bar));
}

QDate TDatePickerDialog::SelectedDate() const {
    return calendar_->selectedDate();
}

void TDatePickerDialog::SetSelectedDate(const QDate& d) {
    calendar_->setSelectedDate(d);
}

bool QtDatePicker::PickDate(TDateTime& date, QWidget* parent) {
    TDatePickerDialog dialog(parent ? parent->window() : nullptr);
    QDate start = ToQDate(date);
    dialog.SetSelectedDate(start.isValid() ? start : QDate::currentDate());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    date = FromQDate(dialog.SelectedDate());
    return true;
}
