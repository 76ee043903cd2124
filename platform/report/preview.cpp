/*
 * Shows a report's prepared pages in a window, one page at a time, and offers search, outline,
 * zoom, printing, PDF export, saving and loading of pages, paper setup and template editing. The
 * window holds no copy of the pages: it reads them through the report on each use and keeps only
 * indexes into them, so Refresh has to run whenever they are replaced. Paging and zooming settle
 * the current page or zoom first and then go through ShowPage, which brings the controls and the
 * drawn page into line. Changes to the template go through Rebuild, which prepares the report
 * again and then refreshes.
 */
#include "platform/report/preview.h"
#include "platform/report/designer.h"
#include "platform/report/dialogs.h"
#include "platform/report/output.h"
#include "platform/report/preparedfile.h"
#include "platform/report/render.h"
#include "platform/report/report.h"
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zrep {

namespace {
// The margin is in screen pixels and does not grow with the zoom, so the fit calculations take it
// off before dividing by the page size.
constexpr int kPageMargin = 10; // pixels of grey around the page
// Each outline row carries its target in column 0 under these two roles: a zero-based page index
// and a height in page units. FillOutline writes them and the click handler in the constructor
// reads them.
constexpr int kOutlinePage = Qt::UserRole;
constexpr int kOutlineY = Qt::UserRole + 1;
} // namespace

// The page shown, drawn at the zoom from a cached image, with the found text marked.
class ReportPreview::PageView : public QWidget {
public:
    // Built without a parent because the scroll area takes it over through setWidget. The owner is
    // kept as a plain reference, so the view must not outlive it.
    explicit PageView(ReportPreview& owner) : QWidget(nullptr), owner_(owner) {
        setObjectName(QStringLiteral("pagView"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        setPalette(pal);
    }

    // A page outside the report shrinks the view to one pixel, which leaves nothing to scroll.
    // ShowPage passes -1 for this when the report is empty.
    void SetPage(int page, double zoom) {
        const PreparedReport& rep = owner_.report_.Prepared();
        if (page < 0 || page >= rep.PageCount()) {
            image_ = QImage();
            resize(1, 1);
        } else {
            // Rendering is the costly part, so it is skipped while page and zoom stay the same.
            // The test sees only those two values: when the content behind the same page number
            // changes, Invalidate must be called first or the old picture stays.
            if (page != page_ || zoom != zoom_ || image_.isNull())
                image_ = RenderPageImage(rep, page, 96.0 * zoom);
            resize(image_.width() + 2 * kPageMargin, image_.height() + 2 * kPageMargin);
        }
        // Stored after the comparison above, which needs the previous values. Map and paintEvent
        // rely on them from here on.
        page_ = page;
        zoom_ = zoom;
        update();
    }
    // Only drops the picture. Nothing is drawn but the grey background until the next SetPage,
    // which then renders even for the same page and zoom.
    void Invalidate() { image_ = QImage(); }
    // Where a point of the page (units) is shown, in this widget's pixels.
    QPointF Map(QPointF units) const {
        // One page unit is one pixel at zoom 1, matching the 96 dpi used in SetPage. At zoom 1.5,
        // a point at x = 100 is shown at 10 + 150 = 160.
        return QPointF(kPageMargin + units.x() * zoom_, kPageMargin + units.y() * zoom_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (image_.isNull())
            return;
        p.drawImage(kPageMargin, kPageMargin, image_);
        // Found is asked at every paint because its pointer leads into the report's own items. The
        // page test keeps the mark off when the user has moved to another page since the search.
        if (const PreparedItem* it = owner_.Found(); it && owner_.foundPage_ == page_) {
            QRectF r(Map(it->Rect.topLeft()), Map(it->Rect.bottomRight()));
            // The fill is translucent, so the found text stays readable under it.
            p.fillRect(r, QColor(255, 230, 0, 110));
            p.setPen(QPen(QColor(230, 120, 0), 1.5));
            p.drawRect(r);
        }
    }

private:
    ReportPreview& owner_;
    QImage image_;
    int page_ = -1;
    double zoom_ = 0;
};

// Our own drawing of each button, for a desktop whose icon theme has none.
enum class Glyph {
    Print,
    Open,
    Save,
    Pdf,
    Quick,
    Setup,
    Edit,
    Outline,
    ZoomOut,
    ZoomIn,
    Find,
    First,
    Prior,
    Next,
    Last,
    Close
};

// Every shape is laid out on a 32 by 32 pixel square with a transparent ground. The small lambdas
// share the one painter, so the brush and pen that one leaves behind apply to whatever is drawn
// next.
static QIcon GlyphIcon(Glyph g) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 60, 100), paper(250, 250, 250), accent(200, 40, 40);
    p.setPen(QPen(ink, 2));
    auto page = [&](QRectF r) {
        p.setBrush(paper);
        p.drawRect(r);
        // Back to no brush, so lines and shapes drawn after a sheet are not filled with paper
        // colour.
        p.setBrush(Qt::NoBrush);
    };
    // Only the first character counts. Minus draws the horizontal bar, plus draws the same bar and
    // a vertical one across it, and a blank leaves the plain lens used for searching.
    auto lens = [&](const char* sign) {
        p.drawEllipse(QRectF(5, 5, 16, 16));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        if (sign[0] == '+' || sign[0] == '-')
            p.drawLine(QPointF(9, 13), QPointF(17, 13));
        if (sign[0] == '+')
            p.drawLine(QPointF(13, 9), QPointF(13, 17));
    };
    // The bar stands at the tip of the triangle, at x = 8 when pointing left and x = 24 when
    // pointing right, which sets first and last apart from prior and next.
    auto arrow = [&](bool left, bool bar) {
        QPolygonF t;
        if (left)
            t << QPointF(22, 7) << QPointF(10, 16) << QPointF(22, 25);
        else
            t << QPointF(10, 7) << QPointF(22, 16) << QPointF(10, 25);
        p.setBrush(ink);
        p.drawPolygon(t);
        if (bar)
            p.drawLine(QPointF(left ? 8 : 24, 7), QPointF(left ? 8 : 24, 25));
    };
    switch (g) {
    case Glyph::Print:
        // The order matters: the body is painted over the lower edge of the upper sheet, and the
        // second sheet over the body, as if coming out of it.
        page(QRectF(9, 4, 14, 10));
        p.setBrush(QColor(200, 205, 215));
        p.drawRoundedRect(QRectF(4, 13, 24, 11), 2, 2);
        page(QRectF(9, 20, 14, 8));
        break;
    case Glyph::Open:
        p.setBrush(QColor(230, 190, 90));
        p.drawPolygon(QPolygonF{QPointF(3, 9), QPointF(12, 9), QPointF(14, 12), QPointF(28, 12),
                                QPointF(28, 26), QPointF(3, 26)});
        break;
    case Glyph::Save:
        p.setBrush(QColor(90, 120, 180));
        p.drawRect(QRectF(5, 5, 22, 22));
        page(QRectF(9, 5, 14, 8));
        break;
    case Glyph::Pdf:
    case Glyph::Quick:
        page(QRectF(7, 3, 18, 26));
        p.setPen(QPen(accent, 2));
        p.drawText(QRectF(7, 10, 18, 12), Qt::AlignCenter, QStringLiteral("PDF"));
        // Quick export is the PDF sheet with a lightning bolt painted over its corner, so it must
        // come after the sheet and the letters.
        if (g == Glyph::Quick) {
            p.setBrush(QColor(240, 180, 0));
            p.setPen(QPen(ink, 1));
            p.drawPolygon(QPolygonF{QPointF(22, 14), QPointF(16, 24), QPointF(21, 24),
                                    QPointF(18, 31), QPointF(28, 20), QPointF(23, 20)});
        }
        break;
    case Glyph::Setup:
        page(QRectF(7, 3, 18, 26));
        p.drawLine(QPointF(11, 9), QPointF(21, 9));
        p.drawLine(QPointF(11, 23), QPointF(21, 23));
        break;
    case Glyph::Edit:
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 24), QPointF(24, 8));
        p.setPen(QPen(accent, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(22, 10), QPointF(25, 7));
        break;
    case Glyph::Outline:
        for (int y : {8, 16, 24}) {
            p.drawLine(QPointF(5, y), QPointF(8, y));
            p.drawLine(QPointF(12, y), QPointF(27, y));
        }
        break;
    case Glyph::ZoomOut:
        lens("-");
        break;
    case Glyph::ZoomIn:
        lens("+");
        break;
    case Glyph::Find:
        lens(" ");
        break;
    case Glyph::First:
        arrow(true, true);
        break;
    case Glyph::Prior:
        arrow(true, false);
        break;
    case Glyph::Next:
        arrow(false, false);
        break;
    case Glyph::Last:
        arrow(false, true);
        break;
    case Glyph::Close:
        p.setPen(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        break;
    }
    return QIcon(pm);
}

// A tool button with the desktop theme's icon, or our own drawing where the theme has none. The
// text stays the button's name for the keyboard and for screen readers; the tooltip says it.
static QToolButton* Button(QWidget* parent, QLayout* lay, const char* name, const QString& text,
                           const QString& tip, const char* themeIcon, Glyph glyph) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // The drawn icon is an ordinary argument, so it is made for each button even when the theme
    // supplies its own.
    b->setIcon(QIcon::fromTheme(QLatin1String(themeIcon), GlyphIcon(glyph)));
    b->setIconSize(QSize(22, 22));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    lay->addWidget(b);
    return b;
}

// Builds all the controls, then hides those the report does not allow, connects them, and fills
// them through Refresh. The report is held by reference and has to outlive the window.
ReportPreview::ReportPreview(Report& report, QWidget* parent) : QWidget(parent), report_(report) {
    setObjectName(QStringLiteral("ReportPreview"));
    // Named after what the user knows it by: the report's title, else its name.
    const UnicodeString& title = report.Title.empty() ? report.Name : report.Title;
    setWindowTitle(title.empty() ? QStringLiteral("Vista previa")
                                 : QStringLiteral("Vista previa - ") + ToQ(title));
    resize(900, 700);
    // A zoom of zero or less in the report's settings means none was chosen and gives 100%.
    zoom_ = report.Preview.Zoom > 0 ? report.Preview.Zoom : 1.0;

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tbPreview"));
    auto* lay = new QHBoxLayout(bar);
    lay->setContentsMargins(4, 2, 4, 2);
    lay->setSpacing(2);
    btnPrint_ = Button(bar, lay, "btnPrint", QStringLiteral("Imprimir"),
                       QStringLiteral("Imprimir el informe"), "document-print", Glyph::Print);
    btnOpen_ = Button(bar, lay, "btnOpen", QStringLiteral("Abrir"),
                      QStringLiteral("Abrir páginas guardadas"), "document-open", Glyph::Open);
    btnSave_ = Button(bar, lay, "btnSave", QStringLiteral("Guardar"),
                      QStringLiteral("Guardar las páginas"), "document-save", Glyph::Save);
    btnExport_ = Button(bar, lay, "btnExportPdf", QStringLiteral("PDF"),
                        QStringLiteral("Exportar a PDF"), "document-export", Glyph::Pdf);
    btnQuickExport_ =
        Button(bar, lay, "btnQuickExport", QStringLiteral("Exportación rápida"),
               QStringLiteral("Exportar a PDF en la carpeta de documentos, sin preguntar"),
               "document-send", Glyph::Quick);
    btnSetup_ = Button(bar, lay, "btnPageSetup", QStringLiteral("Página"),
                       QStringLiteral("Configurar página"), "document-page-setup", Glyph::Setup);
    btnEdit_ = Button(bar, lay, "btnEdit", QStringLiteral("Editar"),
                      QStringLiteral("Editar la plantilla"), "document-edit", Glyph::Edit);
    btnOutline_ = Button(bar, lay, "btnOutline", QStringLiteral("Índice"),
                         QStringLiteral("Mostrar el índice"), "view-list-tree", Glyph::Outline);
    btnOutline_->setCheckable(true);
    btnZoomOut_ = Button(bar, lay, "btnZoomOut", QStringLiteral("Alejar"), QStringLiteral("Alejar"),
                         "zoom-out", Glyph::ZoomOut);
    cmbZoom_ = new QComboBox(bar);
    cmbZoom_->setObjectName(QStringLiteral("cmbZoom"));
    cmbZoom_->setEditable(true);
    cmbZoom_->addItems({QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                        QStringLiteral("150%"), QStringLiteral("200%"),
                        QStringLiteral("Ancho de página"), QStringLiteral("Página completa")});
    // A typed value such as 130% is used without being added to the list.
    cmbZoom_->setInsertPolicy(QComboBox::NoInsert);
    lay->addWidget(cmbZoom_);
    btnZoomIn_ = Button(bar, lay, "btnZoomIn", QStringLiteral("Acercar"), QStringLiteral("Acercar"),
                        "zoom-in", Glyph::ZoomIn);
    edtFind_ = new QLineEdit(bar);
    edtFind_->setObjectName(QStringLiteral("edtFind"));
    edtFind_->setAccessibleName(QStringLiteral("Buscar texto"));
    edtFind_->setPlaceholderText(QStringLiteral("Buscar texto"));
    edtFind_->setClearButtonEnabled(true);
    lay->addWidget(edtFind_);
    btnFind_ = Button(bar, lay, "btnFind", QStringLiteral("Buscar"),
                      QStringLiteral("Buscar el siguiente"), "edit-find", Glyph::Find);
    lay->addStretch(1);
    btnFirst_ = Button(bar, lay, "btnFirst", QStringLiteral("Primera página"),
                       QStringLiteral("Primera página"), "go-first", Glyph::First);
    btnPrior_ = Button(bar, lay, "btnPrior", QStringLiteral("Página anterior"),
                       QStringLiteral("Página anterior"), "go-previous", Glyph::Prior);
    spnPage_ = new QSpinBox(bar);
    spnPage_->setObjectName(QStringLiteral("spnPage"));
    spnPage_->setAccessibleName(QStringLiteral("Página"));
    // Without tracking, the page changes when the number is finished. Typing 12 would otherwise go
    // to page 1 on the way.
    spnPage_->setKeyboardTracking(false);
    lay->addWidget(spnPage_);
    lblCount_ = new QLabel(bar);
    lblCount_->setObjectName(QStringLiteral("lblPageCount"));
    lay->addWidget(lblCount_);
    btnNext_ = Button(bar, lay, "btnNext", QStringLiteral("Página siguiente"),
                      QStringLiteral("Página siguiente"), "go-next", Glyph::Next);
    btnLast_ = Button(bar, lay, "btnLast", QStringLiteral("Última página"),
                      QStringLiteral("Última página"), "go-last", Glyph::Last);
    btnClose_ = Button(bar, lay, "btnClose", QStringLiteral("Cerrar"),
                       QStringLiteral("Cerrar la vista previa"), "window-close", Glyph::Close);

    // A bit mask with one bit for each button or group. Buttons that are switched off are hidden
    // but still created, so Refresh and ShowPage can use every pointer without testing it.
    const unsigned b = report.Preview.Buttons;
    btnPrint_->setVisible(b & PbPrint);
    btnExport_->setVisible(b & PbExport);
    btnOpen_->setVisible(b & PbLoad);
    btnSave_->setVisible(b & PbSave);
    btnQuickExport_->setVisible(b & PbQuickExport);
    btnSetup_->setVisible(b & PbPageSetup);
    btnEdit_->setVisible(b & PbEdit);
    btnOutline_->setVisible(b & PbOutline);
    // The casts give the list a single element type, since a braced list of different pointer
    // types cannot be deduced.
    for (QWidget* w : {static_cast<QWidget*>(btnZoomOut_), static_cast<QWidget*>(cmbZoom_),
                       static_cast<QWidget*>(btnZoomIn_)})
        w->setVisible(b & PbZoom);
    edtFind_->setVisible(b & PbFind);
    btnFind_->setVisible(b & PbFind);
    for (QWidget* w : {static_cast<QWidget*>(btnFirst_), static_cast<QWidget*>(btnPrior_),
                       static_cast<QWidget*>(spnPage_), static_cast<QWidget*>(lblCount_),
                       static_cast<QWidget*>(btnNext_), static_cast<QWidget*>(btnLast_)})
        w->setVisible(b & PbNavigator);
    btnClose_->setVisible(b & PbClose);

    auto* split = new QSplitter(this);
    split->setObjectName(QStringLiteral("splPreview"));
    outline_ = new QTreeWidget(split);
    outline_->setObjectName(QStringLiteral("treeOutline"));
    outline_->setHeaderHidden(true);
    // The outline needs both its setting and its button. Without the button the user would have no
    // way to close the panel.
    outline_->setVisible(report.Preview.OutlineVisible && (b & PbOutline));
    // isVisible would still be false here because the window itself is not shown yet; isVisibleTo
    // tells whether the panel will appear along with it. The toggled signal is connected further
    // down, so this does not trigger it.
    btnOutline_->setChecked(outline_->isVisibleTo(this));
    scroll_ = new QScrollArea(split);
    scroll_->setObjectName(QStringLiteral("scrPage"));
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PageView(*this);
    scroll_->setWidget(view_);
    // Index 1 is the scroll area: when the window grows, the page gets the extra width and the
    // outline keeps its own.
    split->setStretchFactor(1, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(bar);
    main->addWidget(split, 1);
    main->addWidget(status_);

    connect(btnPrint_, &QToolButton::clicked, this, [this] { PrintReport(); });
    connect(btnExport_, &QToolButton::clicked, this, [this] { ExportToPdf(); });
    connect(btnOpen_, &QToolButton::clicked, this, [this] { LoadPages(); });
    connect(btnSave_, &QToolButton::clicked, this, [this] { SavePages(); });
    connect(btnQuickExport_, &QToolButton::clicked, this, [this] { QuickExport(); });
    connect(btnSetup_, &QToolButton::clicked, this, [this] { PageSetup(); });
    connect(btnEdit_, &QToolButton::clicked, this, [this] { Edit(); });
    connect(btnFirst_, &QToolButton::clicked, this, [this] { First(); });
    connect(btnPrior_, &QToolButton::clicked, this, [this] { Prior(); });
    connect(btnNext_, &QToolButton::clicked, this, [this] { Next(); });
    connect(btnLast_, &QToolButton::clicked, this, [this] { Last(); });
    connect(btnZoomIn_, &QToolButton::clicked, this, [this] { ZoomIn(); });
    connect(btnZoomOut_, &QToolButton::clicked, this, [this] { ZoomOut(); });
    connect(btnClose_, &QToolButton::clicked, this, [this] { close(); });
    connect(btnFind_, &QToolButton::clicked, this, [this] { Find(edtFind_->text()); });
    connect(edtFind_, &QLineEdit::returnPressed, this, [this] { Find(edtFind_->text()); });
    connect(btnOutline_, &QToolButton::toggled, this,
            [this](bool on) { outline_->setVisible(on); });
    // The box counts from 1 and page_ from 0. The comparison drops values that already match the
    // page shown.
    connect(spnPage_, &QSpinBox::valueChanged, this, [this](int v) {
        if (v - 1 != page_)
            GoToPage(v - 1);
    });
    // Takes both the listed entries and typed text. "150%" loses its sign and becomes 1.5; "abc"
    // or "0" leaves the zoom as it is, and SetZoom still runs so that ShowPage rewrites the text.
    auto zoomText = [this](const QString& t) {
        if (t == QStringLiteral("Ancho de página"))
            return ZoomPageWidth();
        if (t == QStringLiteral("Página completa"))
            return ZoomWholePage();
        bool ok = false;
        const double pct = QString(t).remove(QLatin1Char('%')).trimmed().toDouble(&ok);
        SetZoom(ok && pct > 0 ? pct / 100.0 : zoom_); // anything else puts the zoom's text back
    };
    connect(cmbZoom_, &QComboBox::textActivated, this, zoomText);
    connect(cmbZoom_->lineEdit(), &QLineEdit::returnPressed, this,
            [this, zoomText] { zoomText(cmbZoom_->lineEdit()->text()); });
    // GoToPage comes first so that the view has the size of the target page before the scroll bar
    // is set.
    connect(outline_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        GoToPage(item->data(0, kOutlinePage).toInt());
        const QPointF at = view_->Map(QPointF(0, item->data(0, kOutlineY).toDouble()));
        // Map includes the margin and it is taken off again, so the entry lands just below the top
        // edge. With Y = 300 at zoom 1.5, Map gives 460 and the bar goes to 450, leaving 10 pixels
        // above the entry.
        scroll_->verticalScrollBar()->setValue(static_cast<int>(at.y()) - kPageMargin);
    });
    // Last, because it touches nearly every control made above.
    Refresh();
}

ReportPreview::~ReportPreview() = default;

int ReportPreview::PageCount() const {
    return report_.Prepared().PageCount();
}

// To be called after the prepared pages are replaced. It forgets everything tied to the old ones:
// the search hit, the cached picture, the outline and a page number that may no longer exist.
void ReportPreview::Refresh() {
    // Who may edit the template can change from one showing to the next (another user).
    btnEdit_->setVisible(report_.Preview.Buttons & PbEdit);
    // Both are positions in the old pages and could point at an unrelated item in the new ones.
    foundPage_ = foundItem_ = -1;
    view_->Invalidate();
    const int n = PageCount();
    // Changing the range can move the value, which would call GoToPage while page_ has not been
    // checked yet. An empty report gets the range 0 to 0.
    spnPage_->blockSignals(true);
    spnPage_->setRange(n > 0 ? 1 : 0, std::max(n, 0));
    spnPage_->blockSignals(false);
    lblCount_->setText(QStringLiteral("de %1").arg(n));
    FillOutline();
    // Keeps the reader's place where it can. On page index 7 with only 3 pages left, it falls back
    // to index 2; with none, to 0.
    if (page_ >= n)
        page_ = std::max(0, n - 1);
    ShowPage();
}

void ReportPreview::FillOutline() {
    outline_->clear();
    for (const OutlineEntry& e : report_.Prepared().Outline) {
        auto* item = new QTreeWidgetItem(outline_, QStringList{e.Text});
        item->setData(0, kOutlinePage, e.Page);
        item->setData(0, kOutlineY, e.Y);
    }
}

// Expects page_ and zoom_ to be valid already and changes neither. The callers clamp them first.
void ReportPreview::ShowPage() {
    const int n = PageCount();
    // Blocked so that writing the number does not come back through valueChanged as a request to
    // move.
    spnPage_->blockSignals(true);
    spnPage_->setValue(n > 0 ? page_ + 1 : 0);
    spnPage_->blockSignals(false);
    btnFirst_->setEnabled(page_ > 0);
    btnPrior_->setEnabled(page_ > 0);
    btnNext_->setEnabled(page_ + 1 < n);
    btnLast_->setEnabled(page_ + 1 < n);
    // The text is rounded while zoom_ keeps its exact value: 1.5625 is shown as 156%.
    cmbZoom_->setEditText(QStringLiteral("%1%").arg(qRound(zoom_ * 100)));
    view_->SetPage(n > 0 ? page_ : -1, zoom_);
}

void ReportPreview::GoToPage(int page) {
    const int n = PageCount();
    // Takes any number, which lets Prior, Next and Last pass one beyond the ends. The inner max
    // keeps the upper bound at 0 for an empty report; without it the bounds would be 0 and -1,
    // which std::clamp does not allow.
    page_ = std::clamp(page, 0, std::max(0, n - 1));
    ShowPage();
}

void ReportPreview::First() {
    GoToPage(0);
}
void ReportPreview::Prior() {
    GoToPage(page_ - 1);
}
void ReportPreview::Next() {
    GoToPage(page_ + 1);
}
void ReportPreview::Last() {
    GoToPage(PageCount() - 1);
}

void ReportPreview::SetZoom(double zoom) {
    // Limits the zoom to between 10% and 800%, which also bounds the size of the image rendered
    // for a page. The fit methods and the typed zoom pass through here too.
    zoom_ = std::clamp(zoom, 0.1, 8.0);
    ShowPage();
}

void ReportPreview::ZoomIn() {
    // Multiplying here and dividing in ZoomOut makes the two steps cancel out, except where the
    // limits cut one short: 7 goes up to 8, then down to 6.4.
    SetZoom(zoom_ * 1.25);
}
void ReportPreview::ZoomOut() {
    SetZoom(zoom_ / 1.25);
}

void ReportPreview::ZoomPageWidth() {
    // page_ is 0 even when there are no pages, so the index below is valid only after this test.
    if (PageCount() == 0)
        return;
    const double w = report_.Prepared().Pages[static_cast<std::size_t>(page_)].Width;
    // At zoom 1 a unit is a pixel, so pixels divided by units is the zoom. A viewport 836 wide and
    // a page of 816 give 1.0. A viewport narrower than the margins gives a negative result, which
    // SetZoom raises to its minimum.
    SetZoom((scroll_->viewport()->width() - 2 * kPageMargin) / w);
}

void ReportPreview::ZoomWholePage() {
    if (PageCount() == 0)
        return;
    const PreparedPage& pg = report_.Prepared().Pages[static_cast<std::size_t>(page_)];
    // The smaller ratio wins so that both sides fit. With 820 by 520 pixels and a page of 800 by
    // 1000 units, the ratios are 1.0 and 0.5, and the zoom becomes 0.5.
    SetZoom(std::min((scroll_->viewport()->width() - 2 * kPageMargin) / pg.Width,
                     (scroll_->viewport()->height() - 2 * kPageMargin) / pg.Height));
}

// Gives the item of the last hit, or null when there is none. Both indexes are checked against the
// pages as they are now, since the report can change before Refresh clears them. The pointer is
// good only until the pages are replaced, so it should not be stored.
const PreparedItem* ReportPreview::Found() const {
    if (foundPage_ < 0 || foundPage_ >= PageCount())
        return nullptr;
    const auto& items = report_.Prepared().Pages[static_cast<std::size_t>(foundPage_)].Items;
    return foundItem_ >= 0 && foundItem_ < static_cast<int>(items.size())
               ? &items[static_cast<std::size_t>(foundItem_)]
               : nullptr;
}

// Looks for the next text item containing the text, ignoring case, and leaves its position in
// foundPage_ and foundItem_ for Found and the page view. Items are tested one by one, so words
// split between two items are not matched. An empty text changes nothing, not even the previous
// hit.
bool ReportPreview::Find(const QString& text, bool fromStart) {
    if (text.isEmpty())
        return false;
    // A new text starts at the page shown, from its first item.
    int startPage = page_, startItem = 0;
    if (!fromStart && foundPage_ >= 0 && text.compare(lastFind_, Qt::CaseInsensitive) == 0) {
        // The same text again goes on just after the last hit, wherever the user has paged to
        // since. After a hit on item 5 of a page, the search resumes at item 6 of that page.
        startPage = foundPage_;
        startItem = foundItem_ + 1;
    } else if (fromStart || restartFind_) {
        // After a search that ran out, the next one begins at the first page, which also covers
        // the pages before the one where the earlier search began.
        startPage = 0;
    }
    restartFind_ = false;
    lastFind_ = text;
    const PreparedReport& rep = report_.Prepared();
    for (int p = startPage; p < rep.PageCount(); ++p) {
        const auto& items = rep.Pages[static_cast<std::size_t>(p)].Items;
        // The starting item applies only to the first page searched; the pages after it are read
        // from item 0.
        for (int i = p == startPage ? startItem : 0; i < static_cast<int>(items.size()); ++i) {
            const PreparedItem& it = items[static_cast<std::size_t>(i)];
            if (it.Kind != ItemKind::Text || !it.Text.contains(text, Qt::CaseInsensitive))
                continue;
            foundPage_ = p;
            foundItem_ = i;
            // The page has to be shown before Map and ensureVisible, which work with the view's
            // current zoom and size.
            GoToPage(p);
            const QPointF at = view_->Map(it.Rect.center());
            scroll_->ensureVisible(static_cast<int>(at.x()), static_cast<int>(at.y()), 50, 50);
            Status(QStringLiteral("Página %1").arg(p + 1));
            view_->update();
            return true;
        }
    }
    // Nothing more: the next search starts again at the first page.
    foundPage_ = foundItem_ = -1;
    restartFind_ = true;
    Status(QStringLiteral("No se encontró el texto \"%1\".").arg(text));
    view_->update();
    return false;
}

void ReportPreview::Status(const QString& text) {
    status_->setText(text);
}

namespace {

// Builds a name for files and print jobs from the first of these that is not empty: file name,
// title, report name, then "informe".
QString FileTitle(const Report& r) {
    const UnicodeString& title =
        !r.FileName.empty() ? r.FileName : (r.Title.empty() ? r.Name : r.Title);
    QString name = ToQ(title.empty() ? u"informe" : title);
    // These characters are path separators or are refused by some file systems. "Ventas 1/2"
    // becomes "Ventas 1-2", so the result stays a single name inside whatever folder it is joined
    // to.
    for (QChar bad : {u'/', u'\\', u':', u'*', u'?', u'"', u'<', u'>', u'|'})
        name.replace(bad, u'-');
    return name;
}

} // namespace

void ReportPreview::PrintReport() {
    if (PageCount() == 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(FileTitle(report_)); // the job's name in the printer's queue
    // The dialog offers the report's own paper, which each page is printed on anyway.
    const PreparedPage& first = report_.Prepared().Pages.front();
    printer.setPageLayout(QPageLayout(first.Size, first.Orientation, QMarginsF()));
    try {
        // The current page is handed over counting from 1. When the dialog returns false, nothing
        // is printed and the status line stays as it was.
        if (!report_.Printers().PrintSetup(this, printer, PageCount(), page_ + 1))
            return;
        report_.Print(printer);
        Status(QStringLiteral("El informe se envió a la impresora."));
    } catch (const Exception& e) {
        ShowReportError(ToQ(e.Message()));
    }
}

void ReportPreview::ExportToPdf() {
    if (PageCount() == 0)
        return;
    QString name = FileTitle(report_) + QStringLiteral(".pdf");
    QString path =
        AskSaveFile(QStringLiteral("Exportar a PDF"), name, QStringLiteral("Archivos PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // The name is put in its final form before the test for an existing file, so the question is
    // about the file that will be written.
    path = PdfFileName(path);
    if (report_.PdfSettings.OverwritePrompt && QFileInfo::exists(path) &&
        !AskConfirm(QStringLiteral("El archivo %1 ya existe. ¿Desea reemplazarlo?").arg(path)))
        return;
    try {
        // Declared inside the try block so that the progress window is gone before an error
        // message is shown. It stays null when progress is switched off.
        std::unique_ptr<QProgressDialog> progress;
        if (report_.PdfSettings.ShowProgress) {
            progress =
                std::make_unique<QProgressDialog>(QStringLiteral("Exportando a PDF..."),
                                                  QStringLiteral("Cancelar"), 0, PageCount(), this);
            progress->setObjectName(QStringLiteral("ExportProgress"));
            progress->setWindowModality(Qt::WindowModal);
            // An export that is done within half a second does not flash the window.
            progress->setMinimumDuration(500);
        }
        // Called with the page reached; returning false asks for the export to stop. On a modal
        // progress dialog setValue also processes events, which is how a click on Cancel gets
        // noticed. Without a dialog the answer is always to go on.
        const bool done = WritePdf(report_.Prepared(), path, report_.PdfSettings, [&](int page) {
            if (!progress)
                return true;
            progress->setValue(page);
            return !progress->wasCanceled();
        });
        Status(done ? QStringLiteral("Exportado a %1").arg(path)
                    : QStringLiteral("Exportación cancelada."));
    } catch (const Exception& e) {
        ShowReportError(ToQ(e.Message()));
    }
}

void ReportPreview::SavePages() {
    if (PageCount() == 0)
        return;
    const QString filter =
        QStringLiteral("Páginas de informe (*.%1)").arg(QLatin1String(kPreparedFileSuffix));
    QString path = AskSaveFile(
        QStringLiteral("Guardar las páginas"),
        FileTitle(report_) + QLatin1Char('.') + QLatin1String(kPreparedFileSuffix), filter);
    if (path.isEmpty())
        return;
    // Only a name without a suffix gets ours: "ventas" becomes "ventas.zvp", while "ventas.dat" is
    // kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + QLatin1String(kPreparedFileSuffix);
    try {
        SavePrepared(report_.Prepared(), path);
        Status(QStringLiteral("Páginas guardadas en %1").arg(path));
    } catch (const Exception& e) {
        ShowReportError(ToQ(e.Message()));
    }
}

void ReportPreview::LoadPages() {
    const QString path = AskOpenFile(
        QStringLiteral("Abrir páginas guardadas"),
        QStringLiteral("Páginas de informe (*.%1)").arg(QLatin1String(kPreparedFileSuffix)));
    if (path.isEmpty())
        return;
    try {
        // The file is read completely before the assignment, so a failed load leaves the pages on
        // show untouched.
        report_.Prepared() = LoadPrepared(path);
        // Clears the page position, search hit and picture that belonged to the previous pages.
        // The status text is set afterwards.
        Refresh();
        Status(QStringLiteral("Páginas de %1").arg(path));
    } catch (const Exception& e) {
        ShowReportError(ToQ(e.Message()));
    }
}

void ReportPreview::QuickExport() {
    if (PageCount() == 0)
        return;
    QString dir = report_.Preview.QuickExportDir;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Creates the folder with any missing parents; one that already exists is fine.
    QDir().mkpath(dir);
    const QString base = QDir(dir).filePath(FileTitle(report_));
    QString path = base + QStringLiteral(".pdf");
    // Never picks a name already in use: with "informe.pdf" and "informe (2).pdf" present, it
    // writes "informe (3).pdf". That is why no question about replacing is needed.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QStringLiteral(" (%1).pdf").arg(n);
    try {
        WritePdf(report_.Prepared(), path, report_.PdfSettings);
        Status(QStringLiteral("Exportado a %1").arg(path));
    } catch (const Exception& e) {
        ShowReportError(ToQ(e.Message()));
    }
}

// Works on the template's pages, not on the prepared ones. The dialog starts from the first page's
// paper, orientation and margins, and what is accepted goes to every page of the template.
void ReportPreview::PageSetup() {
    if (report_.Pages().empty())
        return;
    const ReportPage& first = *report_.Pages().front();
    QPrinter printer(QPrinter::HighResolution);
    // Other sizes are passed in millimetres with an exact match, so that a size close to a
    // standard one is not turned into it.
    QPageSize size = first.Paper() == PaperSize::Letter ? QPageSize(QPageSize::Letter)
                     : first.Paper() == PaperSize::A4   ? QPageSize(QPageSize::A4)
                     : first.Paper() == PaperSize::Legal
                         ? QPageSize(QPageSize::Legal)
                         : QPageSize(QSizeF(first.PaperWidthMm(), first.PaperHeightMm()),
                                     QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    printer.setPageLayout(QPageLayout(
        size,
        first.PageOrientation == Orientation::Portrait ? QPageLayout::Portrait
                                                       : QPageLayout::Landscape,
        QMarginsF(first.MarginLeft, first.MarginTop, first.MarginRight, first.MarginBottom),
        QPageLayout::Millimeter));
    if (!report_.Printers().PageSetup(this, printer))
        return;
    const QPageLayout l = printer.pageLayout();
    const QMarginsF m = l.margins(QPageLayout::Millimeter);
    // All pages receive the same values, so any that had their own paper or margins lose them.
    for (const auto& page : report_.Pages()) {
        switch (l.pageSize().id()) {
        case QPageSize::Letter:
            page->SetPaper(PaperSize::Letter);
            break;
        case QPageSize::A4:
            page->SetPaper(PaperSize::A4);
            break;
        case QPageSize::Legal:
            page->SetPaper(PaperSize::Legal);
            break;
        // Any other size is stored by its measurements: A5, for example, becomes a custom paper of
        // 148 by 210 mm.
        default: {
            QSizeF mm = l.pageSize().size(QPageSize::Millimeter);
            page->SetCustomPaper(mm.width(), mm.height());
        }
        }
        page->PageOrientation = l.orientation() == QPageLayout::Portrait ? Orientation::Portrait
                                                                         : Orientation::Landscape;
        page->MarginLeft = m.left();
        page->MarginTop = m.top();
        page->MarginRight = m.right();
        page->MarginBottom = m.bottom();
    }
    // The pages on show were laid out with the old paper, so they have to be prepared again.
    Rebuild();
}

void ReportPreview::Rebuild() {
    try {
        report_.PrepareReport(true);
    } catch (const Exception& e) {
        ShowReportError(ToQ(e.Message()));
    }
    // Runs after a failure too, so that the page number, the outline and the picture match
    // whatever pages the report holds now.
    Refresh();
}

void ReportPreview::Edit() {
    // A second click while the designer is open brings that one forward instead of opening another
    // on the same template. It also means the finished signal is connected once for each designer.
    if (!designer_) {
        auto* d = new ReportDesigner(report_, this);
        // The dialog frees itself when closed, so designer_ is tested before each use.
        d->setAttribute(Qt::WA_DeleteOnClose);
        // The preview shows the template as edited once the designer closes.
        connect(d, &QDialog::finished, this, [this] { Rebuild(); });
        designer_ = d;
    }
    designer_->show();
    designer_->raise();
}

ReportDesigner* ReportPreview::Designer() const {
    // The downcast holds because Edit puts nothing but a ReportDesigner in designer_.
    return static_cast<ReportDesigner*>(designer_.data());
}

// Handles the keys that the focused control has not used itself.
void ReportPreview::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_PageDown:
        Next();
        break;
    case Qt::Key_PageUp:
        Prior();
        break;
    case Qt::Key_Home:
        if (e->modifiers() & Qt::ControlModifier)
            First();
        else
            QWidget::keyPressEvent(e);
        break;
    case Qt::Key_End:
        if (e->modifiers() & Qt::ControlModifier)
            Last();
        else
            QWidget::keyPressEvent(e);
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

} // namespace zrep
