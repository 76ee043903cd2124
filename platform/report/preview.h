#pragma once
// The preview window of a built report: page navigation, zoom, find across all pages, the outline
// of master rows, print, PDF export, page set-up and the designer. Every control has an objectName
// (btnPrint, btnExportPdf, btnPageSetup, btnEdit, btnFirst, btnPrior, btnNext, btnLast,
// spnPage, lblPageCount, btnZoomIn, btnZoomOut, cmbZoom, edtFind, btnFind, btnOutline,
// treeOutline, scrPage, pagView, lblStatus, btnClose). Errors are shown through the report's
// dialogs, never thrown into the event loop.
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QTreeWidget;

namespace zrep {

class Report;
class ReportDesigner;
struct PreparedItem;

class ReportPreview : public QWidget {
public:
    explicit ReportPreview(Report& report, QWidget* parent = nullptr);
    ~ReportPreview() override;

    Report& Rep() const { return report_; }
    // Takes the report's pages again (after a new build), keeping the page shown when it exists.
    void Refresh();

    int PageCount() const;
    int CurrentPage() const { return page_; } // 0-based
    void GoToPage(int page);                  // clamped to the pages there are
    void First();
    void Prior();
    void Next();
    void Last();

    double Zoom() const { return zoom_; }
    void SetZoom(double zoom); // 1.0 is the paper's own size at 96 dpi
    void ZoomIn();
    void ZoomOut();
    void ZoomPageWidth();
    void ZoomWholePage();

    // Finds the next text that contains `text` (letter case ignored), from the page shown on, and
    // shows and marks it. At the end the next search starts again at the first page.
    bool Find(const QString& text, bool fromStart = false);
    const PreparedItem* Found() const;
    int FoundPage() const { return foundPage_; }

    void PrintReport();
    void ExportToPdf();
    // The pages shown, to a file of prepared pages (.zvp) and back; the user picks the file.
    void SavePages();
    void LoadPages();
    // The PDF straight to the quick-export folder, named after the report, never over a file.
    void QuickExport();
    void PageSetup();
    void Edit();
    ReportDesigner* Designer() const;

protected:
    void keyPressEvent(class QKeyEvent* e) override;

private:
    class PageView;
    void Rebuild();
    void ShowPage();
    void FillOutline();
    void Status(const QString& text);

    Report& report_;
    int page_ = 0;
    double zoom_ = 1.0;
    int foundPage_ = -1;
    int foundItem_ = -1;
    QString lastFind_;
    bool restartFind_ = false;

    QToolButton *btnPrint_, *btnExport_, *btnSetup_, *btnEdit_, *btnFirst_, *btnPrior_, *btnNext_,
        *btnLast_, *btnZoomIn_, *btnZoomOut_, *btnFind_, *btnOutline_, *btnClose_, *btnOpen_,
        *btnSave_, *btnQuickExport_;
    QSpinBox* spnPage_;
    QLabel* lblCount_;
    QComboBox* cmbZoom_;
    QLineEdit* edtFind_;
    QTreeWidget* outline_;
    QScrollArea* scroll_;
    PageView* view_;
    QLabel* status_;
    QPointer<QWidget> designer_;
};

} // namespace zrep
