/*
 * Shows a dataset as an editable table and keeps Qt's current cell and the dataset's current
 * record in step. The model reads the cell texts, the delegate paints them and holds the open cell
 * editor, and the link passes dataset events to the grid. A user's move runs through
 * currentChanged, which writes the editor and then calls MoveTo; a dataset's move arrives in
 * SyncCurrent, where syncing_ keeps it from being taken for the user's. Model rows count from 0
 * and RecNo from 1. Binding columns, resetting the model and applying the layout happen in that
 * order, since each step uses the one before.
 */
#include "platform/ui/dbgrid.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/glyphs.h"
#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace {

constexpr int kIndicatorWidth = 11;
// The index a title click puts the grid's dataset in.
constexpr const char16_t* kTitleIndex = u"OrdenPorColumna";
// The flag is a dynamic property of the editor widget, so it disappears with the editor and works
// alike for a combo box and a line edit.
constexpr const char* kModifiedProperty = "zvModified";

bool IsNumeric(const TField* f) {
    switch (f->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
        return true;
    default:
        return false;
    }
}

bool IsText(const TField* f) {
    return f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar;
}

bool EditorModified(const QWidget* editor) {
    // A property that was not set yet reads as false, so a fresh editor counts as untouched, and
    // so does a null one.
    return editor && editor->property(kModifiedProperty).toBool();
}

void SetEditorModified(QWidget* editor, bool v) {
    if (editor)
        editor->setProperty(kModifiedProperty, v);
}

QString EditorText(const QWidget* editor) {
    if (auto* combo = qobject_cast<const QComboBox*>(editor))
        return combo->currentText();
    if (auto* line = qobject_cast<const QLineEdit*>(editor))
        return line->text();
    return QString();
}

} // namespace

// ---------------------------------------------------------------- the model

// Rows and columns of the grid over its dataset. Texts of rows other than the current one are
// read through ViewRecord, one row at a time, and the last row read is kept until the data
// changes (painting asks column after column of one row).
class TDBGrid::Model : public QAbstractTableModel {
public:
    explicit Model(TDBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // This is the count taken at the last Reset, not the dataset's count at this moment: Qt
        // must not see the number of rows change outside a model reset. A valid parent has no
        // rows, because a table has no nested items.
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : grid_->columns_.Count();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return CellText(index.row(), index.column(), role == Qt::EditRole);
        if (role == Qt::TextAlignmentRole) {
            TField* f = FieldOf(index.column());
            return static_cast<int>((f && IsNumeric(f) ? Qt::AlignRight : Qt::AlignLeft) |
                                    Qt::AlignVCenter);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < grid_->columns_.Count())
            return ToQString(grid_->columns_.Items(section)->Title().Caption());
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (grid_->ColumnEditable(index.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    // The dataset's rows or values changed: a new row count resets (true), otherwise a repaint.
    bool Refresh() {
        Forget();
        const int n = DataRows();
        // Equal counts do not prove equal rows, since one row may have gone and another come. The
        // signal for the whole table covers that case, because the row cache was dropped first and
        // the texts are read anew.
        if (n != rows_) {
            Reset();
            return true;
        }
        if (n > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(n - 1, columnCount() - 1));
        return false;
    }
    // Takes a row counted from 0. A dataset whose RecNo is 0 gives -1, which only drops the cache.
    void RowChanged(int row) {
        Forget();
        if (row >= 0 && row < rows_ && columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    void Reset() {
        beginResetModel();
        Forget();
        // The new count is taken between the begin and end calls, as Qt requires, so views do not
        // mix old indexes with the new size.
        rows_ = DataRows();
        endResetModel();
    }
    void Forget() {
        cachedRow_ = -1;
        cache_.clear();
    }

private:
    int DataRows() const {
        TDataSet* ds = grid_->DataSet();
        return ds && ds->Active() ? ds->RecordCount() : 0;
    }
    TField* FieldOf(int column) const {
        return column >= 0 && column < grid_->columns_.Count()
                   ? grid_->columns_.Items(column)->Field()
                   : nullptr;
    }

    // Gives the text of one cell, or an empty one when there is no open dataset, row or field. The
    // edit flag makes a difference only on the current row, which is the row where BeginCellEdit
    // lets an editor open.
    QString CellText(int row, int column, bool edit) const {
        TDataSet* ds = grid_->DataSet();
        if (!ds || !ds->Active() || row < 0 || row >= ds->RecordCount())
            return {};
        TField* f = FieldOf(column);
        if (!f)
            return {};
        try {
            const TColumn* col = grid_->columns_.Items(column);
            // The current row is read straight from the fields, so values not yet posted are
            // shown. With RecNo 3 this is row 2.
            if (row == ds->RecNo() - 1)
                return ToQString(edit ? f->Text() : col->PickText(f->DisplayText()));
            if (cachedRow_ != row) {
                // The cache is marked empty before it is filled and gets its row number only after
                // the last column. If a column raises halfway, the half-filled texts are not taken
                // for a complete row by the next call.
                cachedRow_ = -1;
                cache_.assign(static_cast<std::size_t>(columnCount()), QString());
                // The view is held until the end of this block, around the reading of all the
                // columns, so one view serves the whole row.
                TRecordView view = ds->ViewRecord(row + 1);
                for (int c = 0; c < columnCount(); ++c)
                    if (TField* cf = FieldOf(c))
                        cache_[static_cast<std::size_t>(c)] =
                            ToQString(grid_->columns_.Items(c)->PickText(cf->DisplayText()));
                cachedRow_ = row;
            }
            return cache_[static_cast<std::size_t>(column)];
        } catch (...) {
            // A row that cannot be read (a failing calculation) paints empty; painting must not
            // raise, and showing a message from a paint would paint again.
            cachedRow_ = -1;
            return {};
        }
    }

    TDBGrid* grid_;
    int rows_ = 0;
    mutable int cachedRow_ = -1;
    mutable std::vector<QString> cache_;
};

// ---------------------------------------------------------------- the delegate

// Paints cells with the grid's colours and makes the cell editors. It keeps track of the one
// open editor, whether the user changed it, and whether its last write was refused.
class TDBGrid::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* Editor() const { return editor_.data(); }
    QModelIndex EditorIndex() const { return editorIndex_; }
    // Reads and clears the flag in one step, so one refusal holds back one closeEditor call and
    // the next close goes through.
    bool TakeRefused() {
        bool r = refused_;
        refused_ = false;
        return r;
    }
    // Writes what the open editor holds when the user changed it; raises what the field raises,
    // and the editor then shows the field's value again, so the refused text is not sent anew
    // on every try to leave the cell.
    void WriteEditor() {
        QWidget* e = editor_.data();
        if (!e || !EditorModified(e) || writing_)
            return;
        // A write can make the dataset ask for pending data, which would lead back here; the flag
        // turns that nested call into nothing. Done clears it on the way out, also when WriteCell
        // raises.
        writing_ = true;
        struct Done {
            bool& w;
            ~Done() { w = false; }
        } done{writing_};
        try {
            grid_->WriteCell(editorIndex_.row(), editorIndex_.column(), EditorText(e));
        } catch (...) {
            // The write runs dataset code that may have closed the editor, so it is compared with
            // the tracked pointer before it is touched. The flag must be cleared before
            // setEditorData, which leaves a modified editor as it is.
            if (editor_.data() == e) {
                SetEditorModified(e, false);
                setEditorData(e, editorIndex_);
            }
            throw;
        }
        SetEditorModified(e, false);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        // The dataset goes into edit before any widget exists. When that fails, the null result
        // tells Qt that the cell has no editor.
        if (!grid_->BeginCellEdit(index.row()))
            return nullptr;
        TColumn* column = grid_->columns_.Items(index.column());
        QWidget* editor = nullptr;
        if (column->HasPickList()) {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            // Without this, Enter would add the typed text to the combo's list.
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setFrame(false);
            for (const UnicodeString& s : column->PickList())
                combo->addItem(ToQString(s));
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                             [combo](const QString&) { SetEditorModified(combo, true); });
            auto* self = const_cast<Delegate*>(this); // Qt's signals are not const
            QObject::connect(combo, &QComboBox::activated, combo, [self, combo](int) {
                // A choice from the list is written at once, as the text it shows.
                SetEditorModified(combo, true);
                // The order matters: setModelData skips an editor that is not marked as modified,
                // so the mark comes first. The commit then writes the text, and a refusal recorded
                // there makes the grid's closeEditor keep the combo open.
                emit self->commitData(combo);
                emit self->closeEditor(combo, QAbstractItemDelegate::SubmitModelCache);
            });
            editor = combo;
        } else {
            auto* line = new QLineEdit(parent);
            line->setFrame(false);
            TField* f = column->Field();
            if (f && IsText(f) && f->Size() > 0)
                line->setMaxLength(f->Size());
            QObject::connect(line, &QLineEdit::textEdited, line,
                             [line](const QString&) { SetEditorModified(line, true); });
            editor = line;
        }
        editor->setFont(grid_->font());
        // The delegate tracks the newest editor and its cell from here on. A refusal left from an
        // earlier editor is dropped, so it cannot hold this one open.
        editor_ = editor;
        editorIndex_ = index;
        refused_ = false;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // What the user typed stays until it is written or dropped.
        if (EditorModified(editor))
            return;
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // The combo's signals are blocked because this is not the user's choice. Clearing the
            // index empties the edit line, so the text has to be set after it.
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(-1);
            combo->setEditText(text);
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(text);
        }
        SetEditorModified(editor, false);
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
        // An untouched editor writes nothing, so opening and closing a cell leaves the field
        // alone. The other two tests pass over an editor that is no longer tracked and a commit
        // that arrives during a write.
        if (editor != editor_.data() || writing_ || !EditorModified(editor))
            return;
        // Qt cannot take an error from here, so it is shown at once and refused_ carries the news
        // to closeEditor.
        if (!Guarded([&] { const_cast<Delegate*>(this)->WriteEditor(); }))
            refused_ = true;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        QRect r = option.rect;
        // Leaves room for the button, with the same limit of 18 pixels as PlaceEditButton: a cell
        // 17 high gives up 17 pixels, one 30 high gives up 18.
        if (grid_->columns_.Items(index.column())->ButtonStyle() == TColumnButtonStyle::cbsEllipsis)
            r.setRight(r.right() - std::min(r.height(), 18));
        editor->setGeometry(r);
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        // Only the tracked editor clears the record; another one being destroyed must not make the
        // grid forget the open one.
        if (editor == editor_.data()) {
            editor_ = nullptr;
            editorIndex_ = QPersistentModelIndex();
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QModelIndex current = grid_->currentIndex();
        const bool rowSelect = grid_->options_.Contains(TDBGridOption::dgRowSelect);
        // With dgRowSelect the whole current row counts as current, otherwise the single cell. The
        // highlight also needs the focus or dgAlwaysShowSelection, which is why the focus events
        // repaint the viewport.
        const bool isCurrent = current.isValid() && current.row() == index.row() &&
                               (rowSelect || current.column() == index.column());
        const bool showing =
            grid_->hasFocus() || grid_->options_.Contains(TDBGridOption::dgAlwaysShowSelection);
        QColor background, foreground;
        grid_->GetCellColors(index.row(), index.column(), isCurrent && showing, background,
                             foreground);
        painter->save();
        painter->fillRect(option.rect, background);
        painter->setClipRect(option.rect);
        painter->setPen(foreground);
        painter->setFont(option.font);
        const int align = index.data(Qt::TextAlignmentRole).toInt();
        // The margin of 2 pixels on each side matches the 4 pixels that TColumn::Width adds to a
        // text.
        painter->drawText(option.rect.adjusted(2, 0, -2, 0), align | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // While a write shows its refusal, the editor loses the focus to the message: that is no
        // reason to write again or to close the editor.
        if (writing_ && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
            return false;
        // A click elsewhere in the grid: the change of cell that follows writes the editor (once).
        if (event->type() == QEvent::FocusOut && object == editor_.data()) {
            QWidget* now = QApplication::focusWidget();
            if (now && (now == grid_ || grid_->isAncestorOf(now)) && !editor_->isAncestorOf(now))
                return false;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TDBGrid* grid_;
    // Qt makes and drops editors through const calls.
    mutable QPointer<QWidget> editor_;
    mutable QPersistentModelIndex editorIndex_;
    mutable bool refused_ = false;
    bool writing_ = false;
};

// ---------------------------------------------------------------- the link

class TDBGrid::Link : public TDataLink {
public:
    explicit Link(TDBGrid* grid) : grid_(grid) {}

protected:
    void ActiveChanged() override { grid_->LinkActiveChanged(); }
    void StateChanged() override { grid_->LinkStateChanged(); }
    void DataChanged(TField* field) override { grid_->LinkDataChanged(field); }
    void UpdateData() override { grid_->LinkUpdateData(); }

private:
    TDBGrid* grid_;
};

// ---------------------------------------------------------------- the indicator column

namespace {

class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(TDBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
        setSectionResizeMode(QHeaderView::Fixed);
        // A larger minimum could keep the rows taller than the height the grid works out from its
        // font.
        setMinimumSectionSize(1);
        setFixedWidth(kIndicatorWidth);
    }

protected:
    // The marker goes over the painted sections: the current row's arrow, an I-beam while
    // editing, a star while inserting.
    void paintEvent(QPaintEvent* event) override {
        QHeaderView::paintEvent(event);
        TDataSet* ds = grid_->DataSet();
        // The dataset may already have more records than the header has sections, until the model
        // is reset; there is no section to mark then.
        if (!ds || !ds->Active() || ds->RecNo() <= 0 || ds->RecNo() > count())
            return;
        const int row = ds->RecNo() - 1;
        const QRect r(0, sectionViewportPosition(row), viewport()->width(), sectionSize(row));
        if (!r.intersects(viewport()->rect()))
            return;
        const TGlyph g = ds->State() == TDataSetState::dsInsert ? TGlyph::IndicatorInsert
                         : ds->State() == TDataSetState::dsEdit ? TGlyph::IndicatorEdit
                                                                : TGlyph::Indicator;
        // The glyph is a centred square. In a section 11 wide and 17 high its side is 11 and it
        // starts (17 - 11) / 2 = 3 pixels down.
        const int side = std::min(r.width(), r.height());
        QPainter painter(viewport());
        painter.drawPixmap(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2,
                           DrawGlyph(g, side, palette().color(QPalette::ButtonText)));
    }

private:
    TDBGrid* grid_;
};

} // namespace

// ---------------------------------------------------------------- columns

UnicodeString TColumnTitle::Caption() const {
    // A caption that was set wins even when it is empty, because the flag decides and not the
    // text. Otherwise the label comes from the bound field, then from the dataset's field of that
    // name, and last comes the field name itself.
    if (captionSet_)
        return caption_;
    if (TField* f = column_->Field())
        return f->DisplayLabel();
    // Closed: the dataset's own field still has its label.
    if (TDataSet* ds = column_->Grid()->DataSet())
        if (TField* f = ds->FindField(column_->FieldName()))
            return f->DisplayLabel();
    return column_->FieldName();
}

// Finds the list item that a stored value stands for when the field was too short for it. With
// size 3, a stored "Nor" gives "Norte", since min(3, 5) equals its length of 3. A stored "No"
// stays as it is: it would have had room for a third character. When several items share the
// beginning, the first in the list is taken.
UnicodeString TColumn::PickText(const UnicodeString& stored) const {
    if (stored.empty() || pickList_.Empty())
        return stored;
    for (const UnicodeString& s : pickList_)
        if (s == stored)
            return s;
    const int size = field_ ? field_->Size() : 0;
    if (size > 0 && static_cast<int>(stored.size()) <= size)
        for (const UnicodeString& s : pickList_)
            if (s.size() > stored.size() && s.compare(0, stored.size(), stored) == 0 &&
                static_cast<int>(stored.size()) == std::min<int>(size, s.size()))
                return s;
    return stored;
}

void TColumnTitle::SetCaption(const UnicodeString& caption) {
    caption_ = caption;
    captionSet_ = true;
    column_->Changed();
}

void TColumn::SetFieldName(const UnicodeString& name) {
    fieldName_ = name;
    grid_->BindFields();
    Changed();
}

int TColumn::Width() const {
    // A width of 0 counts as set; only a negative one is worked out from the field. With a
    // DisplayWidth of 10 and digits 7 pixels wide that gives 10 * 7 + 4 = 74, and a title 80
    // pixels wide raises it to 84.
    if (width_ >= 0)
        return width_;
    if (!field_)
        return grid_->DefaultColWidth();
    const QFontMetrics cells(grid_->font());
    int w = field_->DisplayWidth() * cells.horizontalAdvance(QLatin1Char('0')) + 4;
    if (grid_->Options().Contains(TDBGridOption::dgTitles)) {
        const QFontMetrics titles(grid_->horizontalHeader()->font());
        w = std::max(w, titles.horizontalAdvance(ToQString(title_.Caption())) + 4);
    }
    return w;
}

void TColumn::SetWidth(int pixels) {
    width_ = std::max(0, pixels);
    grid_->ApplyColumnLayout();
}

void TColumn::SetButtonStyle(TColumnButtonStyle s) {
    buttonStyle_ = s;
    grid_->PlaceEditButton();
}

void TColumn::SetPickList(const TStringList& items) {
    pickList_ = items;
}

void TColumn::SetVisible(bool v) {
    visible_ = v;
    grid_->ApplyColumnLayout();
}

void TColumn::Changed() {
    grid_->ColumnsChanged();
}

TColumn* TDBGridColumns::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(u"Índice de columna fuera de límites (" + ustr::IntToStr(index) + u")");
    return columns_[static_cast<std::size_t>(index)].get();
}

TColumn* TDBGridColumns::Add() {
    // The first column added by code throws away the ones built from the dataset. The state then
    // stays customized, so LinkActiveChanged no longer rebuilds the columns when the dataset opens
    // or closes.
    if (state_ == TDBGridColumnsState::csDefault) {
        columns_.clear();
        state_ = TDBGridColumnsState::csCustomized;
    }
    columns_.push_back(std::unique_ptr<TColumn>(new TColumn(grid_)));
    // The collection keeps ownership; the caller gets a plain pointer that is good as long as the
    // column stays in it.
    TColumn* c = columns_.back().get();
    grid_->ColumnsChanged();
    return c;
}

// ---------------------------------------------------------------- the grid

TDBGrid::TDBGrid(TComponent* owner, QWidget* parent)
    : TControl<QTableView>(owner, parent), columns_(this) {
    options_ = {TDBGridOption::dgEditing,     TDBGridOption::dgTitles,
                TDBGridOption::dgIndicator,   TDBGridOption::dgColumnResize,
                TDBGridOption::dgColLines,    TDBGridOption::dgRowLines,
                TDBGridOption::dgTabs,        TDBGridOption::dgConfirmDelete,
                TDBGridOption::dgCancelOnExit};
    model_ = new Model(this);
    delegate_ = new Delegate(this);
    setVerticalHeader(new IndicatorHeader(this));
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionsClickable(true);
    QObject::connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this](int section) { TitleClick(section); });
    UpdateRowHeights();
    QObject::connect(horizontalHeader(), &QHeaderView::sectionResized, this,
                     [this](int section, int, int size) {
                         // Setting widths from ApplyColumnLayout sends this signal too. Without
                         // the flag, a width worked out from the font would be stored as if the
                         // user had dragged it and would not follow later font changes.
                         if (!applyingLayout_ && section >= 0 && section < columns_.Count())
                             columns_.Items(section)->width_ = size;
                         PlaceEditButton();
                     });

    // As a child of the viewport, the button can use the rectangles of visualRect without
    // conversion.
    editButton_ = new QToolButton(viewport());
    editButton_->setText(QStringLiteral("..."));
    // A click on the button must not take the focus, or Qt would treat an open cell editor as
    // left.
    editButton_->setFocusPolicy(Qt::NoFocus);
    editButton_->setCursor(Qt::ArrowCursor);
    editButton_->hide();
    QObject::connect(editButton_, &QToolButton::clicked, this, [this] { EditButtonClick(); });

    // The link comes after the model, the delegate and the button, because its callbacks use all
    // three.
    link_ = std::make_unique<Link>(this);
    ApplyOptions();
}

TDBGrid::~TDBGrid() {
    // The link goes first: nothing the dataset says may reach a half-destroyed grid.
    link_.reset();
}

TDataSource* TDBGrid::DataSource() const {
    return link_->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* source) {
    link_->SetDataSource(source);
}

TDataSet* TDBGrid::DataSet() const {
    // Qt calls back into the grid while it is being built, and the destructor drops the link
    // first; in both cases the grid acts as if it had no dataset.
    return link_ ? link_->DataSet() : nullptr;
}

int TDBGrid::RowHeight() const {
    return QFontMetrics(font()).height() + 4;
}

void TDBGrid::NameChanged() {
    editButton_->setObjectName(objectName() + QStringLiteral("_EditButton"));
}

void TDBGrid::UpdateRowHeights() {
    verticalHeader()->setDefaultSectionSize(RowHeight());
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 5);
}

void TDBGrid::FontChanged() {
    UpdateRowHeights();
    ApplyColumnLayout();
}

void TDBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // A font taken from the form (not set on the grid) sizes the rows as well.
    if (event->type() == QEvent::FontChange) {
        UpdateRowHeights();
        ApplyColumnLayout();
    }
}

void TDBGrid::ColorChanged() {
    // The colour is the cells'; the titles and the indicator keep the usual look.
    setAutoFillBackground(false);
    const QPalette app = QApplication::palette(this);
    for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
        QPalette p = h->palette();
        p.setColor(QPalette::Window, app.color(QPalette::Window));
        p.setColor(QPalette::Base, app.color(QPalette::Base));
        h->setPalette(p);
    }
    viewport()->update();
}

void TDBGrid::SetTitleFont(const TFont& font) {
    titleFont_ = font;
    ApplyFont(horizontalHeader(), font);
    UpdateRowHeights();
    ApplyColumnLayout();
}

void TDBGrid::SetOptions(TDBGridOptions options) {
    options_ = options;
    ApplyOptions();
}

void TDBGrid::SetReadOnly(bool v) {
    readOnly_ = v;
    ApplyOptions();
}

void TDBGrid::ApplyOptions() {
    horizontalHeader()->setVisible(options_.Contains(TDBGridOption::dgTitles));
    verticalHeader()->setVisible(options_.Contains(TDBGridOption::dgIndicator));
    horizontalHeader()->setSectionResizeMode(options_.Contains(TDBGridOption::dgColumnResize)
                                                 ? QHeaderView::Interactive
                                                 : QHeaderView::Fixed);
    // QTableView has one switch for both directions, so either of the two options shows all the
    // lines.
    setShowGrid(options_.Contains(TDBGridOption::dgColLines) ||
                options_.Contains(TDBGridOption::dgRowLines));
    setTabKeyNavigation(options_.Contains(TDBGridOption::dgTabs));
    setSelectionBehavior(options_.Contains(TDBGridOption::dgRowSelect)
                             ? QAbstractItemView::SelectRows
                             : QAbstractItemView::SelectItems);
    // LinkActiveChanged and LinkStateChanged read the triggers back to find out whether Editable
    // has changed. NoEditTriggers must therefore mean exactly "not editable".
    setEditTriggers(Editable()
                        ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed
                        : QAbstractItemView::NoEditTriggers);
    PlaceEditButton();
    viewport()->update();
}

bool TDBGrid::Editable() const {
    const TDataSet* ds = DataSet();
    // A missing dataset does not count against editing here; BeginCellEdit refuses that case
    // itself.
    return options_.Contains(TDBGridOption::dgEditing) && !readOnly_ && !(ds && ds->ReadOnly());
}

bool TDBGrid::ColumnEditable(int column) const {
    if (!Editable() || column < 0 || column >= columns_.Count())
        return false;
    const TColumn* c = columns_.Items(column);
    const TField* f = c->Field();
    return !c->ReadOnly() && f && !f->Calculated() && !f->ReadOnly();
}

int TDBGrid::SelectedIndex() const {
    const QModelIndex cur = currentIndex();
    if (cur.isValid())
        return cur.column();
    // With no current cell the remembered column stands in, cut to the columns there are: column 5
    // of a grid with 3 gives 2. The result is -1 when there are no columns.
    return columns_.Count() > 0 ? std::min(preferredColumn_, columns_.Count() - 1) : -1;
}

void TDBGrid::SetSelectedIndex(int index) {
    if (index < 0 || index >= columns_.Count())
        return;
    // The column is remembered even when the dataset has no row, so SyncCurrent can return to it
    // when one appears.
    preferredColumn_ = index;
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && cur.column() != index) {
        // With syncing_ set, currentChanged neither writes the editor nor moves the dataset nor
        // runs OnColEnter.
        syncing_ = true;
        selectionModel()->setCurrentIndex(model_->index(cur.row(), index),
                                          QItemSelectionModel::ClearAndSelect);
        syncing_ = false;
    }
    PlaceEditButton();
}

TField* TDBGrid::SelectedField() const {
    const int i = SelectedIndex();
    return i >= 0 ? columns_.Items(i)->Field() : nullptr;
}

void TDBGrid::SetSelectedField(TField* field) {
    for (int i = 0; i < columns_.Count(); ++i)
        if (columns_.Items(i)->Field() == field) {
            SetSelectedIndex(i);
            return;
        }
}

int TDBGrid::FirstVisibleColumn() const {
    for (int i = 0; i < columns_.Count(); ++i)
        if (columns_.Items(i)->Visible())
            return i;
    return -1;
}

void TDBGrid::GetCellColors(int, int, bool selected, QColor& background, QColor& foreground) const {
    if (selected) {
        background = palette().color(QPalette::Highlight);
        foreground = palette().color(QPalette::HighlightedText);
        return;
    }
    background = Color().isValid() ? Color() : palette().color(QPalette::Base);
    foreground = palette().color(QPalette::Text);
}

// ---- columns and layout

void TDBGrid::BuildDefaultColumns() {
    columns_.columns_.clear();
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields(i);
        if (!f->Visible())
            continue;
        columns_.columns_.push_back(std::unique_ptr<TColumn>(new TColumn(this)));
        // The name is stored directly, because SetFieldName would run the whole of ColumnsChanged
        // for each column. The callers bind the fields and reset the model once the list is
        // complete.
        columns_.columns_.back()->fieldName_ = f->FieldName();
    }
}

void TDBGrid::BindFields() {
    TDataSet* ds = DataSet();
    const bool active = ds && ds->Active();
    // A closed dataset sets the pointers to null, so no column holds on to a field from before the
    // close.
    for (const auto& c : columns_.columns_)
        c->field_ = active && !c->fieldName_.empty() ? ds->FindField(c->fieldName_) : nullptr;
}

void TDBGrid::ColumnsChanged() {
    // Default columns are built here only when there are none yet; LinkActiveChanged builds them
    // anew each time the dataset opens or closes.
    if (columns_.state_ == TDBGridColumnsState::csDefault && columns_.columns_.empty())
        BuildDefaultColumns();
    BindFields();
    model_->Reset();
    ApplyColumnLayout();
    SyncCurrent();
    UpdateSortIndicator();
}

void TDBGrid::ApplyColumnLayout() {
    applyingLayout_ = true;
    for (int i = 0; i < columns_.Count(); ++i) {
        const TColumn* c = columns_.Items(i);
        setColumnWidth(i, c->Width());
        setColumnHidden(i, !c->Visible());
    }
    applyingLayout_ = false;
    PlaceEditButton();
}

void TDBGrid::PlaceEditButton() {
    if (!editButton_)
        return; // Qt lays out while the grid is being built
    const QModelIndex cur = currentIndex();
    const TDataSet* ds = DataSet();
    bool show = cur.isValid() && isEnabled() && options_.Contains(TDBGridOption::dgEditing) &&
                !(ds && ds->ReadOnly()) && cur.column() < columns_.Count() &&
                columns_.Items(cur.column())->ButtonStyle() == TColumnButtonStyle::cbsEllipsis;
    QRect r;
    if (show) {
        // A cell scrolled out of view still has a rectangle, so it is tested against the viewport
        // before the button is shown.
        r = visualRect(cur);
        show = r.isValid() && viewport()->rect().intersects(r);
    }
    if (!show) {
        editButton_->hide();
        return;
    }
    const int w = std::min(r.height(), 18);
    // QRect's right() is the last pixel inside, hence the + 1. A cell at 100 that is 50 wide ends
    // at 149, and a button 18 wide starts at 132 and covers 132 to 149.
    editButton_->setGeometry(r.right() - w + 1, r.top(), w, r.height());
    editButton_->show();
    editButton_->raise();
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    PlaceEditButton();
}

void TDBGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    PlaceEditButton();
}

void TDBGrid::updateGeometries() {
    QTableView::updateGeometries();
    PlaceEditButton();
}

void TDBGrid::EditButtonClick() {
    if (OnEditButtonClick)
        Guarded([&] { OnEditButtonClick(this); });
}

void TDBGrid::TitleClick(int column) {
    // Sorting needs a TClientDataSet; for another dataset, or none, the cast gives null and the
    // click only puts the arrow back.
    auto* ds = dynamic_cast<TClientDataSet*>(DataSet());
    TField* f =
        column >= 0 && column < columns_.Count() ? columns_.Items(column)->Field() : nullptr;
    if (ds && ds->Active() && f && f->DataType() != TFieldType::ftBlob) {
        // What the cell's editor holds goes into the row first; the row stays in edit.
        if (QWidget* editor = delegate_->Editor()) {
            // A refused text stops the sort: the arrow is restored and the focus goes back to the
            // editor.
            if (EditorModified(editor) && !Guarded([&] { delegate_->WriteEditor(); })) {
                UpdateSortIndicator();
                editor->setFocus();
                return;
            }
            // The qualified call goes past the grid's own closeEditor, which could keep the editor
            // open.
            QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        const std::vector<TIndexKey> now = ds->IndexKeys();
        // The order turns to descending only when this field is already the one ascending key.
        // From an unsorted dataset, repeated clicks on a title give ascending, descending,
        // ascending; a click on another title starts ascending again.
        const bool descending = now.size() == 1 && !now[0].Descending &&
                                ustr::SameTextAZ(now[0].FieldName, f->FieldName());
        Guarded([&] {
            ds->AddIndex(kTitleIndex, f->FieldName(),
                         ixCaseInsensitive | (descending ? ixDescending : 0));
            ds->SetIndexName(kTitleIndex);
        });
    }
    UpdateSortIndicator(); // the header turned its own arrow: it shows the dataset's order
}

void TDBGrid::UpdateSortIndicator() {
    QHeaderView* h = horizontalHeader();
    auto* ds = dynamic_cast<TClientDataSet*>(DataSet());
    const std::vector<TIndexKey> keys = ds ? ds->IndexKeys() : std::vector<TIndexKey>{};
    int section = -1;
    // Qt draws one arrow, so with several keys the first one decides. The loop stops at the first
    // column that shows that field; when no column does, the arrow is hidden.
    for (int c = 0; c < columns_.Count() && !keys.empty() && section < 0; ++c)
        if (ustr::SameTextAZ(columns_.Items(c)->FieldName(), keys[0].FieldName))
            section = c;
    h->setSortIndicatorShown(section >= 0);
    if (section >= 0)
        h->setSortIndicator(section, keys[0].Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// ---- following the dataset

void TDBGrid::LinkActiveChanged() {
    // Opening another dataset can change Editable through its read-only state, so the edit
    // triggers are compared and renewed first.
    if (Editable() != (editTriggers() != QAbstractItemView::NoEditTriggers))
        ApplyOptions();
    if (columns_.state_ == TDBGridColumnsState::csDefault)
        BuildDefaultColumns();
    BindFields();
    model_->Reset();
    ApplyColumnLayout();
    SyncCurrent();
    UpdateSortIndicator();
}

void TDBGrid::LinkStateChanged() {
    // A dataset that became read-only (or stopped being) opens no editor (or opens them again).
    const bool editable = Editable();
    if (editable != (editTriggers() != QAbstractItemView::NoEditTriggers))
        ApplyOptions();
    verticalHeader()->viewport()->update();
    viewport()->update();
}

void TDBGrid::LinkDataChanged(TField* field) {
    TDataSet* ds = DataSet();
    if (field && ds) {
        // A change in one field touches the current row alone, so only that row is repainted and
        // the current cell stays where it is.
        model_->RowChanged(ds->RecNo() - 1);
        return;
    }
    if (model_->Refresh())
        ApplyColumnLayout(); // a reset forgets the section sizes
    SyncCurrent();
    UpdateSortIndicator();
    verticalHeader()->viewport()->update();
}

void TDBGrid::LinkUpdateData() {
    // Nothing is guarded here: a refusal has to reach the code that asked the dataset for the
    // pending data, so that it can stop.
    delegate_->WriteEditor();
}

void TDBGrid::SyncCurrent() {
    TDataSet* ds = DataSet();
    // Keeps the current column, or the remembered one when there is no current cell. If that
    // column is gone or hidden, the first visible one is taken, and -1 means that none is visible.
    const int column = [&] {
        const QModelIndex cur = currentIndex();
        int c = cur.isValid() ? cur.column() : preferredColumn_;
        if (c < 0 || c >= columns_.Count() || !columns_.Items(c)->Visible())
            c = FirstVisibleColumn();
        return c;
    }();
    if (!ds || !ds->Active() || ds->RecNo() <= 0 || column < 0 || model_->rowCount() == 0) {
        PlaceEditButton();
        return;
    }
    const QModelIndex target = model_->index(ds->RecNo() - 1, column);
    if (currentIndex() != target) {
        // An editor left on another row gave what it held when the dataset asked before moving.
        if (QWidget* editor = delegate_->Editor())
            if (delegate_->EditorIndex().row() != target.row())
                QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        // This move follows the dataset, so currentChanged must not send it back as a move of the
        // user's.
        syncing_ = true;
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        syncing_ = false;
        scrollTo(target);
    }
    PlaceEditButton();
}

// Moves the dataset to a row counted from 0. The result is false only when the move raised an
// error, which has then been shown; having no open dataset or being on the row already counts as
// success.
bool TDBGrid::MoveTo(int row) {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return true;
    int target = row + 1;
    if (target == ds->RecNo())
        return true;
    // An untouched new row above the target goes away with the move, and the rows after it
    // move up by one.
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && ds->RecNo() < target)
        --target;
    return Guarded([&] { ds->SetRecNo(target); });
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (syncing_ || !current.isValid()) {
        QTableView::currentChanged(current, previous);
        PlaceEditButton();
        return;
    }
    // Leaving a cell writes its editor first; a refusal keeps the user in that cell.
    if (QWidget* editor = delegate_->Editor()) {
        if (EditorModified(editor) && !Guarded([&] { delegate_->WriteEditor(); })) {
            // Going back to the previous cell calls this method again; syncing_ sends that call
            // through the first branch, so the refused text is not written a second time.
            syncing_ = true;
            selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
            syncing_ = false;
            editor->setFocus();
            return;
        }
    }
    QTableView::currentChanged(current, previous);
    if (current.column() != previous.column()) {
        preferredColumn_ = current.column();
        if (OnColEnter)
            Guarded([&] { OnColEnter(this); });
    }
    // The move runs dataset handlers that may destroy the grid, so self is tested before members
    // are used again.
    QPointer<TDBGrid> self(this);
    TDataSet* ds = DataSet();
    // When the dataset refuses the move, SyncCurrent puts Qt's current cell back on the record the
    // dataset is still at.
    if (ds && ds->Active() && current.row() != ds->RecNo() - 1) {
        if (!previous.isValid())
            SyncCurrent(); // Qt chose a first cell: the dataset decides
        else if (!MoveTo(current.row()) && self)
            SyncCurrent();
    }
    if (self)
        PlaceEditButton();
}

// ---- editing

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // A user's trigger opens an editor only on the dataset's own row. Calls made from code pass
    // through, and BeginCellEdit makes the same test for them.
    if (trigger != QAbstractItemView::NoEditTriggers && index.isValid()) {
        TDataSet* ds = DataSet();
        if (!ds || !ds->Active() || index.row() != ds->RecNo() - 1)
            return false;
    }
    return QTableView::edit(index, trigger, event);
}

bool TDBGrid::BeginCellEdit(int row) {
    TDataSet* ds = DataSet();
    if (!Editable() || !ds || !ds->Active() || row != ds->RecNo() - 1)
        return false;
    if (link_->Editing())
        return true;
    TDataSource* source = DataSource();
    if (!source)
        return false;
    // An error is shown here, and the link then still reports no edit, so createEditor gets false
    // and makes no widget.
    Guarded([&] { source->Edit(); });
    return link_->Editing();
}

void TDBGrid::WriteCell(int row, int column, const QString& text) {
    TDataSet* ds = DataSet();
    // The text belongs to the record the editor was opened on. If the dataset stands on another
    // row by now, it is dropped rather than written into the wrong record.
    if (!ds || !ds->Active() || row != ds->RecNo() - 1 || column < 0 || column >= columns_.Count())
        return;
    TField* f = columns_.Items(column)->Field();
    if (!f)
        return;
    // The dataset may have left its edit state while the editor stayed open, so the edit is
    // started again before the write. Errors go up to WriteEditor.
    if (!link_->Editing() && DataSource())
        DataSource()->Edit();
    f->SetText(FromQString(text));
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // setModelData has left its result in this flag just before Qt asks for the close.
    if (delegate_->TakeRefused()) {
        // The field refused what was typed: the editor stays with the user's text.
        editor->setFocus();
        return;
    }
    // Escape in the editor undoes the cell only; a second Escape cancels the row.
    QTableView::closeEditor(editor, hint);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    TDataSet* ds = DataSet();
    const bool active = ds && ds->Active();
    // Keys on the numeric pad carry an extra modifier; without it, the pad's Insert, Delete and
    // Enter match the tests below like the main ones.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab moves between the cells; Ctrl+Tab leaves the grid, so the keyboard is never
        // kept in it.
        if (mods & Qt::ControlModifier) {
            // The qualified call avoids the item view's own version, which would turn the step
            // back into a Tab key press in the grid.
            QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
            event->accept();
            return;
        }
        if (tabLeaves_) {
            const bool forward = event->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
            // Finds the visible column at the end Tab is heading for: the last one going forward,
            // the first one going back. With columns 0 to 3 and 3 hidden, that is 2 or 0.
            int edge = -1;
            for (int c = 0; c < columns_.Count(); ++c)
                if (!isColumnHidden(c) && (edge < 0 || forward))
                    edge = c;
            if (edge >= 0 && currentIndex().column() == edge) {
                QWidget::focusNextPrevChild(forward);
                event->accept();
                return;
            }
        }
        break;
    case Qt::Key_Escape:
        if (active && link_->Editing()) {
            // Both calls share one guard, so AfterCancel does not run when Cancel raises.
            Guarded([&] {
                ds->Cancel();
                if (AfterCancel)
                    AfterCancel(this);
            });
            event->accept();
        } else {
            event->ignore(); // the form's cancel button may want it
        }
        return;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier && active && Editable()) {
            Guarded([&] { ds->Insert(); });
            event->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier && active && Editable() && !ds->IsEmpty()) {
            // The question is asked inside the guard as well, so leaving the lambda on Cancel
            // skips the delete, and an error from either step is shown.
            Guarded([&] {
                if (options_.Contains(TDBGridOption::dgConfirmDelete) &&
                    Application().Dialogs().MessageDlg(
                        u"¿Eliminar el registro?", TMsgDlgType::mtConfirmation,
                        {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) == mrCancel)
                    return;
                ds->Delete();
            });
            event->accept();
            return;
        }
        break;
    case Qt::Key_Down:
        if (mods == Qt::NoModifier && active && Editable() && ds->RecNo() == ds->RecordCount()) {
            // Below the last row a new one; only one untouched new row at a time.
            if (!(ds->State() == TDataSetState::dsInsert && !ds->Modified()))
                Guarded([&] { ds->Append(); });
            // The key counts as handled even when no row was added, so the view does not act on it
            // too.
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::ControlModifier) {
            const int c = SelectedIndex();
            if (c >= 0 && columns_.Items(c)->ButtonStyle() == TColumnButtonStyle::cbsEllipsis) {
                EditButtonClick();
                event->accept();
                return;
            }
        }
        break;
    default:
        break;
    }
    // Keys that were not used above, such as the arrows and the characters that open an editor,
    // get the view's usual handling.
    QTableView::keyPressEvent(event);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The inherited handler may open an editor and run dataset code, so the grid is checked before
    // its event is used.
    QPointer<TDBGrid> self(this);
    QTableView::mouseDoubleClickEvent(event);
    if (self && OnDblClick)
        Guarded([&] { OnDblClick(this); });
}

void TDBGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
    const Qt::FocusReason reason = event->reason();
    // Switching to another window or opening a menu is not leaving the grid, so a new row survives
    // it.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    QWidget* now = QApplication::focusWidget();
    if (now && isAncestorOf(now))
        return; // into the cell's editor
    TDataSet* ds = DataSet();
    // Only a new row without changes is cancelled on leaving; one that was typed into stays in its
    // insert state.
    if (options_.Contains(TDBGridOption::dgCancelOnExit) && ds && ds->Active() &&
        ds->State() == TDataSetState::dsInsert && !ds->Modified())
        Guarded([&] { ds->Cancel(); });
}
