#pragma once
// TDBGrid: a table of the rows of a data source, one row per dataset row, one column per TColumn.
//
// Rows are read when they are painted, through TDataSet::ViewRecord, so a grid over thousands of
// rows costs what the visible rows cost; nothing is copied. The grid's current row is the
// dataset's current row: moving the dataset moves the grid, and choosing a row in the grid moves
// the dataset with its move events (a move the dataset refuses, such as a post that fails, is
// shown through the error pump and the grid stays where the dataset is).
//
// Editing (dgEditing, not ReadOnly): typing or F2 opens the cell's editor and puts the dataset
// in edit through the data source (AutoEdit); Enter, Tab or leaving the cell writes the text
// through the field. A value the field refuses is shown through the error pump and the editor
// stays open showing the field's value; the dataset keeps the values already written. Escape in
// the editor closes it, undoing the cell; Escape with no editor open cancels the row's edit
// (AfterCancel follows). Insert inserts a row,
// Down on the last row appends one, Ctrl+Delete deletes the row (confirmed when
// dgConfirmDelete). Before a post the dataset asks for what an open editor still holds.
//
// Columns: when none are added the grid shows the dataset's visible fields (default columns,
// rebuilt at each open); adding one makes the columns the grid's own. A column with a pick list
// edits with a drop-down of those texts (the chosen text is written as it is, so the field's own
// rules apply: a one-character field keeps the first letter). A column with cbsEllipsis shows a
// button in its current cell that raises OnEditButtonClick (also Ctrl+Enter).
//
// Sorting: over a client dataset, a click on a column's title orders the rows by the column's field
// (an index of the dataset, so the record rules, the links and the change log go on as before),
// letter case and accents aside; a second click orders them the other way. The title shows the
// order in use; the current row stays current.
//
// Colours: every cell asks GetCellColors, which derived grids override (alternating rows, a focus
// colour); the default is Color for cells and the palette's highlight for the current cell.
#include "platform/core/stringlist.h"
#include "platform/data/datasource.h"
#include "platform/ui/controls.h"
#include <QTableView>
#include <memory>
#include <vector>

class TDBGrid;
class QToolButton;

enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

class TColumn;

class TColumnTitle {
public:
    // The caption set, else the field's display label, else the field name.
    UnicodeString Caption() const;
    void SetCaption(const UnicodeString& caption);
    bool CaptionIsSet() const { return captionSet_; }

private:
    friend class TColumn;
    explicit TColumnTitle(TColumn* column) : column_(column) {}
    TColumn* column_;
    UnicodeString caption_;
    bool captionSet_ = false;
};

class TColumn {
public:
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;

    TDBGrid* Grid() const { return grid_; }
    const UnicodeString& FieldName() const { return fieldName_; }
    void SetFieldName(const UnicodeString& name);
    // The field of the grid's open dataset, else null.
    TField* Field() const { return field_; }
    TColumnTitle& Title() { return title_; }
    const TColumnTitle& Title() const { return title_; }
    // Pixels. Until set: wide enough for the field's display width and for the title.
    int Width() const;
    void SetWidth(int pixels);
    bool WidthIsSet() const { return width_ >= 0; }
    TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(TColumnButtonStyle s);
    const TStringList& PickList() const { return pickList_; }
    void SetPickList(const TStringList& items);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    // The text of the pick list that a stored value stands for: the item equal to it, else the
    // one whose first letters the field keeps (a one-character field stores "F" for "Fijo"); the
    // value itself when none.
    UnicodeString PickText(const UnicodeString& stored) const;
    // Whether the cell edits through a drop-down of the pick list.
    bool HasPickList() const {
        return buttonStyle_ == TColumnButtonStyle::cbsAuto && !pickList_.Empty();
    }

private:
    friend class TDBGridColumns;
    friend class TDBGrid;
    friend class TColumnTitle;
    explicit TColumn(TDBGrid* grid) : grid_(grid), title_(this) {}
    void Changed();

    TDBGrid* grid_;
    UnicodeString fieldName_;
    TField* field_ = nullptr;
    TColumnTitle title_;
    int width_ = -1;
    TColumnButtonStyle buttonStyle_ = TColumnButtonStyle::cbsAuto;
    TStringList pickList_;
    bool visible_ = true;
    bool readOnly_ = false;
};

enum class TDBGridColumnsState { csDefault, csCustomized };

class TDBGridColumns {
public:
    int Count() const { return static_cast<int>(columns_.size()); }
    // Raises EListError out of range.
    TColumn* Items(int index) const;
    TColumn* operator[](int index) const { return Items(index); }
    // A new column at the end; the first one added replaces the default columns.
    TColumn* Add();
    TDBGridColumnsState State() const { return state_; }

private:
    friend class TDBGrid;
    friend class TColumn;
    explicit TDBGridColumns(TDBGrid* grid) : grid_(grid) {}
    TDBGrid* grid_;
    std::vector<std::unique_ptr<TColumn>> columns_;
    TDBGridColumnsState state_ = TDBGridColumnsState::csDefault;
};

enum class TDBGridOption {
    dgEditing,
    dgAlwaysShowEditor,
    dgTitles,
    dgIndicator,
    dgColumnResize,
    dgColLines,
    dgRowLines,
    dgTabs,
    dgRowSelect,
    dgAlwaysShowSelection,
    dgConfirmDelete,
    dgCancelOnExit
};
using TDBGridOptions = TSet<TDBGridOption>;

class TDBGrid : public TControl<QTableView> {
public:
    TDBGrid(TComponent* owner, QWidget* parent);
    ~TDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;

    TDBGridColumns& Columns() { return columns_; }
    const TDBGridColumns& Columns() const { return columns_; }
    // Index of the current column, -1 when none.
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    // The field of the current column (null when none or not bound).
    TField* SelectedField() const;
    void SetSelectedField(TField* field);

    TDBGridOptions Options() const { return options_; }
    void SetOptions(TDBGridOptions options);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    const TFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFont& font);
    // Width of columns that have no field.
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int w) { defaultColWidth_ = w; }
    int RowHeight() const;
    // True: Tab at the last cell of a row (Shift+Tab at the first) leaves the grid instead of
    // going on to the next row; a grid whose rows belong to different companies wants it.
    bool TabLeavesAtRowEnd() const { return tabLeaves_; }
    void SetTabLeavesAtRowEnd(bool v) { tabLeaves_ = v; }

    // What a click on the column's title does (see Sorting above). An open cell editor writes
    // its text first (a row in edit stays in edit); a value the field refuses is shown through
    // the error pump and the order stays as it was.
    void TitleClick(int column);

    // The ellipsis button of the current cell (hidden when the column has none).
    QToolButton* EditButton() const { return editButton_; }
    // What the ellipsis button does: OnEditButtonClick through the error pump.
    void EditButtonClick();

    // Cell colours: background and text of the cell at row (0-based) in column; selected is true
    // for the current cell (the current row with dgRowSelect) while the grid shows its selection.
    virtual void GetCellColors(int row, int column, bool selected, QColor& background,
                               QColor& foreground) const;

    TNotifyEvent OnEditButtonClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnColEnter;
    // After Escape cancelled the row's edit (the framework's, as a navigator's AfterAction).
    TNotifyEvent AfterCancel;

    // For the grid's parts.
    class Model;
    class Delegate;
    class Link;

    using QTableView::edit;

protected:
    void NameChanged() override;
    void FontChanged() override;
    void changeEvent(QEvent* event) override;
    void ColorChanged() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void keyboardSearch(const QString&) override {}

private:
    friend class TColumn;
    friend class TDBGridColumns;
    bool Editable() const;
    bool ColumnEditable(int column) const;
    // The dataset follows a change of the grid's row; false (and shown) when it refused.
    bool MoveTo(int row);
    void SyncCurrent();
    int FirstVisibleColumn() const;
    void ColumnsChanged();
    void BuildDefaultColumns();
    void BindFields();
    void ApplyOptions();
    void UpdateRowHeights();
    void ApplyColumnLayout();
    void PlaceEditButton();
    bool BeginCellEdit(int row);
    void WriteCell(int row, int column, const QString& text);
    void UpdateSortIndicator();
    void LinkActiveChanged();
    void LinkDataChanged(TField* field);
    void LinkStateChanged();
    void LinkUpdateData();

    TDBGridColumns columns_;
    std::unique_ptr<Link> link_;
    Model* model_ = nullptr;
    Delegate* delegate_ = nullptr;
    QToolButton* editButton_ = nullptr;
    TDBGridOptions options_;
    TFont titleFont_;
    bool readOnly_ = false;
    int defaultColWidth_ = 64;
    int preferredColumn_ = 0;
    bool syncing_ = false;
    bool applyingLayout_ = false;
    bool tabLeaves_ = false;
};
