#pragma once
// The printer set-up: the system's printers (through CUPS), the paper, the orientation and, when
// asked, the margins of a QPrinter. With no printer installed the paper and the orientation can
// still be chosen, for what the preview prints or writes as PDF.
#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QPrinter;

namespace zrep {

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
