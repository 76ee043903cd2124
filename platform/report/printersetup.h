#pragma once
// The printer set-up: the system's printers (through CUPS), the paper, the orientation and, when
// asked, the margins of a QPrinter. With no printer installed the paper and the orientation can
// still be chosen, for what the preview prints or writes as PDF.
#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QPageSize;
class QPrinter;

namespace zrep {

// The name a clerk reads for a paper: Qt's own (in the language of Qt's translations installed)
// for a paper Qt knows, whatever the printer's driver calls it ("Envelope #10"); the driver's name
// for a paper of its own.
QString PaperName(const QPageSize& size);

// While alive, the papers listed in Qt's print dialogs (the print dialog's printer properties)
// carry PaperName instead of the printer driver's names.
class PaperNamesInDialogs : public QObject {
public:
    PaperNamesInDialogs();
    ~PaperNamesInDialogs() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Renames the papers of every combo box under `root` whose items carry a QPageSize.
    static void Rename(QWidget* root);
};

class PrinterSetupForm : public QDialog {
public:
    PrinterSetupForm(QPrinter& printer, QWidget* parent, bool margins);
    // Writes the choices into the printer, then closes.
    void accept() override;

private:
    void FillPapers();
    QPrinter& printer_;
    QComboBox* printers_ = nullptr;
    QComboBox* papers_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QDoubleSpinBox* margins_[4] = {}; // left, top, right, bottom, millimetres
};

} // namespace zrep
