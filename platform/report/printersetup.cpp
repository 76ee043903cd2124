/*
 * Lets the user choose a QPrinter's printer, paper, orientation and, if asked, margins, and puts
 * readable paper names into other dialogs. The constructor loads the controls from the printer,
 * FillPapers rebuilds the paper list when another printer is picked, and accept writes the choices
 * back, so a cancelled form leaves the printer as it was. A disabled printer box is the shared
 * sign that no printer is installed. The renaming is separate: an event filter on the application
 * that works while its object lives.
 */
#include "platform/report/printersetup.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace zrep {

namespace {

// Offered when the printer says nothing of its papers (a PDF file, a raw queue).
const QPageSize::PageSizeId kCommonPapers[] = {QPageSize::Letter, QPageSize::Legal, QPageSize::A4,
                                               QPageSize::A5, QPageSize::Executive};

} // namespace

// The printer is kept by reference and must outlive the form.
PrinterSetupForm::PrinterSetupForm(QPrinter& printer, QWidget* parent, bool margins)
    : QDialog(parent), printer_(printer) {
    setMinimumWidth(380); // the caption whole in the title bar
    auto* form = new QFormLayout;
    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("cmbImpresora"));
    const QStringList names = QPrinterInfo::availablePrinterNames();
    printers_->addItems(names);
    // With PDF output the default printer is preselected instead. A name not in the list gives
    // indexOf -1, which max turns into entry 0.
    const QString current = printer.outputFormat() == QPrinter::NativeFormat
                                ? printer.printerName()
                                : QPrinterInfo::defaultPrinterName();
    printers_->setCurrentIndex(std::max(0, static_cast<int>(names.indexOf(current))));
    // FillPapers and accept test isEnabled, so this placeholder is not taken for a printer name.
    if (names.isEmpty()) {
        printers_->addItem(QStringLiteral("(no hay impresoras instaladas)"));
        printers_->setEnabled(false);
    }
    form->addRow(QStringLiteral("&Impresora:"), printers_);

    papers_ = new QComboBox(this);
    papers_->setObjectName(QStringLiteral("cmbPapel"));
    form->addRow(QStringLiteral("&Papel:"), papers_);
    orientation_ = new QComboBox(this);
    orientation_->setObjectName(QStringLiteral("cmbOrientacion"));
    orientation_->addItem(QStringLiteral("Vertical"), int(QPageLayout::Portrait));
    orientation_->addItem(QStringLiteral("Horizontal"), int(QPageLayout::Landscape));
    // The comparison serves as an index: false selects entry 0 (Vertical), true entry 1
    // (Horizontal), so the two entries must keep this order.
    orientation_->setCurrentIndex(printer.pageLayout().orientation() == QPageLayout::Landscape);
    form->addRow(QStringLiteral("&Orientación:"), orientation_);
    if (margins) {
        const QMarginsF m = printer.pageLayout().margins(QPageLayout::Millimeter);
        const double values[4] = {m.left(), m.top(), m.right(), m.bottom()};
        const char* names4[4] = {"edtMargenIzquierdo", "edtMargenSuperior", "edtMargenDerecho",
                                 "edtMargenInferior"};
        const char* labels[4] = {"Margen izquierdo (mm):", "Margen superior (mm):",
                                 "Margen derecho (mm):", "Margen inferior (mm):"};
        // One decimal is kept: a margin of 12.73 mm is shown, and written back, as 12.7.
        for (int i = 0; i < 4; ++i) {
            margins_[i] = new QDoubleSpinBox(this);
            margins_[i]->setObjectName(QLatin1String(names4[i]));
            margins_[i]->setRange(0, 100);
            margins_[i]->setDecimals(1);
            margins_[i]->setValue(values[i]);
            form->addRow(QString::fromUtf8(labels[i]), margins_[i]);
        }
    }
    FillPapers();
    // Connected only now, so filling the printer box above does not call FillPapers before the
    // paper box exists.
    QObject::connect(printers_, &QComboBox::currentIndexChanged, this, [this] { FillPapers(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    // accept is virtual, so this runs PrinterSetupForm::accept.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addWidget(buttons);
}

QString PaperName(const QPageSize& size) {
    return size.id() != QPageSize::Custom ? QPageSize::name(size.id()) : size.name();
}

PaperNamesInDialogs::PaperNamesInDialogs() {
    QCoreApplication::instance()->installEventFilter(this);
}

PaperNamesInDialogs::~PaperNamesInDialogs() {
    QCoreApplication::instance()->removeEventFilter(this);
}

// The filter gets the Show event before the dialog does, so papers already listed are renamed in
// time. Returning false lets the event go on to the dialog.
bool PaperNamesInDialogs::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show)
        if (auto* w = qobject_cast<QDialog*>(watched))
            Rename(w);
    return false;
}

void PaperNamesInDialogs::Rename(QWidget* root) {
    for (QComboBox* box : root->findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i) {
            // Only the text changes; the QPageSize in the item's data stays, so what the dialog
            // reads from a choice is the same.
            const QVariant data = box->itemData(i);
            if (data.metaType() == QMetaType::fromType<QPageSize>())
                box->setItemText(i, PaperName(data.value<QPageSize>()));
        }
}

void PrinterSetupForm::FillPapers() {
    // Read before clear() empties the box: the user's choice on a refill, the printer's own paper
    // on the first fill.
    const QPageSize wanted = papers_->count() > 0
                                 ? QPageSize(QPageSize::PageSizeId(papers_->currentData().toInt()))
                                 : printer_.pageLayout().pageSize();
    papers_->clear();
    QList<QPageSize> sizes;
    if (printers_->isEnabled())
        sizes = QPrinterInfo::printerInfo(printers_->currentText()).supportedPageSizes();
    if (sizes.isEmpty())
        for (QPageSize::PageSizeId id : kCommonPapers)
            sizes << QPageSize(id);
    // The chosen paper survives a change of printer: with A5 chosen and a printer listing Letter
    // and A4, A5 goes in first.
    if (!sizes.contains(wanted) && wanted.id() != QPageSize::Custom)
        sizes.prepend(wanted);
    // Custom papers are left out because an item holds just the id, from which accept rebuilds the
    // paper.
    for (const QPageSize& s : sizes)
        if (s.id() != QPageSize::Custom)
            papers_->addItem(PaperName(s), int(s.id()));
    papers_->setCurrentIndex(std::max(0, papers_->findData(int(wanted.id()))));
}

void PrinterSetupForm::accept() {
    if (printers_->isEnabled()) {
        printer_.setOutputFormat(QPrinter::NativeFormat);
        printer_.setPrinterName(printers_->currentText());
    }
    // Read after the printer is switched, so the choices are laid over the layout it has then.
    QPageLayout layout = printer_.pageLayout();
    layout.setPageSize(QPageSize(QPageSize::PageSizeId(papers_->currentData().toInt())));
    layout.setOrientation(QPageLayout::Orientation(orientation_->currentData().toInt()));
    // The margin boxes exist only when the form was asked for margins; otherwise the layout keeps
    // its own.
    if (margins_[0]) {
        layout.setUnits(QPageLayout::Millimeter);
        // setMargins refuses values under the layout's minimum, so the minimum is zeroed first.
        // The unit is set before both because margins are read in the layout's current unit.
        layout.setMinimumMargins(QMarginsF());
        layout.setMargins(QMarginsF(margins_[0]->value(), margins_[1]->value(),
                                    margins_[2]->value(), margins_[3]->value()));
    }
    printer_.setPageLayout(layout);
    QDialog::accept();
}

} // namespace zrep
