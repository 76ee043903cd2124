#pragma once
// A simple designer of a report's template: the bands and their objects as laid out, an object's
// text, font, position and size, new text objects, and saving and opening template files ("fr3").
// It edits the report's own template. Controls: treeObjects, scrDesign, designView, lblObject,
// edtText, cmbFontName, spnFontSize, chkBold, chkItalic, cmbAlign, spnLeft, spnTop, spnWidth,
// spnHeight, btnOpen, btnSave, btnAddText, btnDelete, btnClose, lblStatus.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTreeWidget;

namespace zrep {

class Band;
class Report;
class ReportObject;

class ReportDesigner : public QDialog {
public:
    explicit ReportDesigner(Report& report, QWidget* parent = nullptr);
    ~ReportDesigner() override;

    void Select(ReportObject* object); // null clears the selection
    ReportObject* Selected() const { return selected_; }
    Band* SelectedBand() const;

    // Save asks for a file name (suggesting the last one) and adds the extension when missing.
    // Both return false when nothing was written; errors are shown, never thrown.
    bool Save();
    bool SaveAs(const QString& path);
    bool Open();
    bool OpenFile(const QString& path);
    bool Modified() const { return modified_; }
    QString FileName() const { return fileName_; }
    ReportObject* AddText(); // in the selected band (or the first band)
    // Where the object is drawn in designView, in its pixels.
    QPoint ViewPosition(const ReportObject& object) const;
    void DeleteSelected();

private:
    class DesignView;
    friend class DesignView;
    void FillTree();
    void ShowProperties();
    void Changed();
    void Status(const QString& text);

    Report& report_;
    ReportObject* selected_ = nullptr;
    Band* band_ = nullptr;
    bool modified_ = false;
    QString fileName_;

    QTreeWidget* tree_;
    QScrollArea* scroll_;
    DesignView* view_;
    QLabel* lblObject_;
    QPlainTextEdit* edtText_;
    QComboBox* cmbFont_;
    QDoubleSpinBox* spnSize_;
    QCheckBox* chkBold_;
    QCheckBox* chkItalic_;
    QComboBox* cmbAlign_;
    QDoubleSpinBox *spnLeft_, *spnTop_, *spnWidth_, *spnHeight_;
    QLabel* status_;
};

} // namespace zrep
