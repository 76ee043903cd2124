/*
 * Lets the user edit a Report in place: a drawing of its bands and objects, a tree of the same
 * objects and a form of property editors all work on the report's own objects, with no copy in
 * between. Clicks in the drawing and the tree both end in Select, which records the selection,
 * marks it in the tree and refills the editors. Edits go the other way, from an editor's signal
 * into the selected object and then to Changed, which sets the modified flag and lays the drawing
 * out again. The drawing and the tree keep raw pointers into the report, so whatever adds, removes
 * or loads objects must call FillTree afterwards.
 */
#include "platform/report/designer.h"
#include "platform/report/dialogs.h"
#include "platform/report/report.h"
#include "platform/report/textlayout.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zrep {

namespace {

constexpr double kLeft = 12;    // pixels left of the bands
constexpr double kCaption = 18; // band caption strip
// Band items carry only kBandRole and object items carry both roles. Page items carry neither, so
// both read back as null pointers there.
constexpr int kBandRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

// The literals are UTF-8, so callers convert them with fromUtf8; a value outside the enum gives an
// empty string.
const char* KindName(BandKind k) {
    switch (k) {
    case BandKind::ReportTitle:
        return "Título del informe";
    case BandKind::PageHeader:
        return "Encabezado de página";
    case BandKind::ColumnHeader:
        return "Encabezado de columnas";
    case BandKind::MasterData:
        return "Datos maestros";
    case BandKind::DetailData:
        return "Datos de detalle";
    case BandKind::SubdetailData:
        return "Datos de subdetalle";
    case BandKind::Header:
        return "Encabezado";
    case BandKind::Footer:
        return "Pie";
    case BandKind::Child:
        return "Banda hija";
    case BandKind::ReportSummary:
        return "Resumen del informe";
    case BandKind::PageFooter:
        return "Pie de página";
    }
    return "";
}

const char* ObjectKindName(ObjectKind k) {
    switch (k) {
    case ObjectKind::Text:
        return "Texto";
    case ObjectKind::Picture:
        return "Imagen";
    case ObjectKind::Line:
        return "Línea";
    case ObjectKind::Shape:
        return "Figura";
    }
    return "";
}

} // namespace

// The bands one under the other at their design positions, the objects drawn in them.
class ReportDesigner::DesignView : public QWidget {
public:
    // Relayout reads the owner's report_, so the view can be made only once that reference is
    // bound. With mouse tracking off, move events arrive only while a button is held, which is
    // what dragging needs.
    explicit DesignView(ReportDesigner& owner) : QWidget(nullptr), d_(owner) {
        setObjectName(QStringLiteral("designView"));
        setMouseTracking(false);
        Relayout();
    }

    // The band pointer is borrowed from the report and goes stale when the bands are replaced;
    // Relayout rebuilds the whole list.
    struct Area {
        Band* band;
        QRectF rect; // the band's content, pixels (one per unit)
    };

    // Stacks the bands from the top down, each below its caption strip. Two bands of heights 40
    // and 20 with no Top set get their contents at 18 to 58 and, after a gap of 6, at 82 to 102.
    // Must run after any change to bands or sizes, since painting, hit testing and scrolling all
    // use areas_.
    void Relayout() {
        areas_.clear();
        double y = 0, width = 200;
        for (const auto& page : d_.report_.Pages()) {
            bool useTop = false;
            for (const auto& b : page->Bands())
                useTop = useTop || b->Top != 0;
            // The width starts at 200 and takes the widest page, so a report without pages still
            // gives a view of usable size.
            width = std::max(width, page->BandWidth());
            for (const auto& b : page->Bands()) {
                double top = y + kCaption;
                // A stored Top can only push a band further down, never up over the band before
                // it. If every Top on the page is 0, the bands are simply stacked.
                if (useTop)
                    top = std::max(top, b->Top);
                // A band of height 0 still gets 2 pixels, so it stays visible and the next caption
                // does not touch it.
                areas_.push_back(
                    {b.get(), QRectF(kLeft, top, page->BandWidth(), std::max(2.0, b->Height))});
                y = top + std::max(2.0, b->Height) + 6;
            }
            y += 24;
        }
        // The scroll area takes its range from the widget's size, so the size has to follow the
        // layout.
        setFixedSize(static_cast<int>(kLeft + width + 24), static_cast<int>(y + 24));
        update();
    }

    // Normalized, because a width or height may be negative: Left 50 with Width -30 covers 20 to
    // 50 within the band, and contains() and the selection frame need it that way round. An object
    // whose band is not in areas_ gives an empty rectangle at the origin.
    QRectF ObjectRect(const ReportObject& o) const {
        for (const Area& a : areas_)
            if (a.band == o.Owner())
                return QRectF(a.rect.left() + o.Left, a.rect.top() + o.Top, o.Width, o.Height)
                    .normalized();
        return {};
    }

    // Where an object of the band is shown; for tests and for scrolling it into view.
    QPointF ObjectCenter(const ReportObject& o) const { return ObjectRect(o).center(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xEE, 0xEE, 0xEE));
        p.setRenderHint(QPainter::Antialiasing);
        QFont caption = font();
        caption.setPointSizeF(8);
        for (const Area& a : areas_) {
            QRectF cap(a.rect.left(), a.rect.top() - kCaption, a.rect.width(), kCaption - 2);
            // The caption is highlighted only when the band itself is the selection; with an
            // object selected, the frame around the object shows it instead.
            p.fillRect(cap, a.band == d_.band_ && !d_.selected_ ? QColor(0xA8, 0xC8, 0xF0)
                                                                : QColor(0xD0, 0xD8, 0xE4));
            p.setPen(Qt::black);
            p.setFont(caption);
            p.drawText(cap.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("%1: %2").arg(ToQ(a.band->Name),
                                                    QString::fromUtf8(KindName(a.band->Kind()))));
            p.fillRect(a.rect, Qt::white);
            p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1, Qt::DashLine));
            p.drawRect(a.rect);
            p.save();
            // Objects are cut off at their band, with one pixel to spare so that lines lying on
            // the edge still show.
            p.setClipRect(a.rect.adjusted(-1, -1, 1, 1));
            for (const auto& o : a.band->Objects())
                DrawObject(p, *o);
            p.restore();
        }
        // Drawn last and outside the clip, so the frame is whole even when the object sticks out
        // of its band or lies under another one.
        if (d_.selected_) {
            QRectF r = ObjectRect(*d_.selected_).adjusted(-1, -1, 1, 1);
            p.setPen(QPen(QColor(0x20, 0x60, 0xE0), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
    }

    // Finds the topmost object under the pointer. Bands and objects are searched in the reverse of
    // the paint order, so where two overlap the one painted later wins. The caption strip counts
    // as part of its band, but an object can be caught only at points inside its own band's area.
    void mousePressEvent(QMouseEvent* e) override {
        const QPointF at = e->position();
        for (auto a = areas_.rbegin(); a != areas_.rend(); ++a) {
            if (!a->rect.adjusted(0, -kCaption, 0, 0).contains(at))
                continue;
            const auto& objs = a->band->Objects();
            for (auto o = objs.rbegin(); o != objs.rend(); ++o) {
                // Three pixels of margin on each side make a line of zero height or width possible
                // to hit.
                if (ObjectRect(**o).adjusted(-3, -3, 3, 3).contains(at)) {
                    d_.Select(o->get());
                    // Any button selects, but only the left one starts a drag. The start values
                    // are kept so that moves can be measured from the press.
                    dragging_ = e->button() == Qt::LeftButton;
                    pressAt_ = at;
                    startLeft_ = (*o)->Left;
                    startTop_ = (*o)->Top;
                    return;
                }
            }
            d_.Select(nullptr);
            // Select(nullptr) leaves band_ as it was, so the clicked band is set here; a new text
            // will then go into it.
            d_.band_ = a->band;
            update();
            return;
        }
        // A click outside the bands drops the object but keeps band_, so AddText still has a band
        // to use.
        d_.Select(nullptr);
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging_ || !d_.selected_)
            return;
        const QPointF delta = e->position() - pressAt_;
        // Worked out from the press, not from the previous move, so nothing adds up along the way.
        // With Left 10 and a press at x 100, the pointer at 107 gives 17, and back at 103 gives
        // 13.
        d_.selected_->Left = startLeft_ + delta.x();
        d_.selected_->Top = startTop_ + delta.y();
        moved_ = true;
        // Refills the spin boxes with their signals blocked, so the rounded numbers they show are
        // not written back over the dragged position.
        d_.ShowProperties();
        update();
    }

    void mouseReleaseEvent(QMouseEvent*) override {
        // The report counts as modified only once a drag has really moved something; a plain click
        // just selects.
        if (dragging_ && moved_)
            d_.Changed();
        dragging_ = moved_ = false;
    }

private:
    void DrawObject(QPainter& p, const ReportObject& o) {
        const QRectF r = ObjectRect(o);
        // Hidden objects are drawn in grey instead of being left out, so they can still be found
        // and selected.
        const QColor pen = o.Visible ? QColor(Qt::black) : QColor(0xB0, 0xB0, 0xB0);
        switch (o.Kind()) {
        case ObjectKind::Text: {
            const auto& t = static_cast<const TextObject&>(o);
            p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1, Qt::DotLine));
            p.drawRect(r);
            QFont f = MakeFont(t.Font);
            // Points are scaled so that text takes the same pixels as at 96 dpi, matching the one
            // pixel per unit of the layout. At 120 dpi a 10 point font is set to 8 points, and
            // both come to about 13.3 pixels.
            f.setPointSizeF(t.Font.Size * 96.0 / logicalDpiY());
            p.setFont(f);
            p.setPen(o.Visible ? QColor::fromRgba(t.Font.TextColor) : pen);
            int align = t.HorzAlign == HAlign::Left     ? Qt::AlignLeft
                        : t.HorzAlign == HAlign::Center ? Qt::AlignHCenter
                                                        : Qt::AlignRight;
            align |= t.VertAlign == VAlign::Top      ? Qt::AlignTop
                     : t.VertAlign == VAlign::Center ? Qt::AlignVCenter
                                                     : Qt::AlignBottom;
            // Shows the text as stored, with its field expressions unexpanded, since that is what
            // the user edits.
            p.drawText(r.adjusted(t.GapX, t.GapY, -t.GapX, -t.GapY),
                       align | (t.WordWrap ? Qt::TextWordWrap : 0), ToQ(t.Text));
            break;
        }
        case ObjectKind::Picture:
            p.setPen(QPen(pen, 1, Qt::DashLine));
            p.drawRect(r);
            p.drawText(r, Qt::AlignCenter, QStringLiteral("Imagen"));
            break;
        case ObjectKind::Line: {
            const auto& l = static_cast<const LineObject&>(o);
            // Pens thinner than one pixel are drawn as one, so that they remain visible in the
            // design.
            p.setPen(QPen(pen, std::max(1.0, l.PenWidth)));
            // Uses the rectangle that is not normalized, because the signs of Width and Height
            // give the line its direction. Normalized, a line rising to the right would be drawn
            // falling.
            const QRectF raw = ObjectRectRaw(o);
            p.drawLine(raw.topLeft(), raw.bottomRight());
            break;
        }
        case ObjectKind::Shape: {
            const auto& s = static_cast<const ShapeObject&>(o);
            p.setPen(QPen(pen, std::max(1.0, s.PenWidth)));
            switch (s.Shape) {
            case ShapeKind::Ellipse:
                p.drawEllipse(r);
                break;
            case ShapeKind::HorLine:
                p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
                break;
            case ShapeKind::VertLine:
                p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
                break;
            default:
                p.drawRect(r);
            }
            break;
        }
        }
    }

    QRectF ObjectRectRaw(const ReportObject& o) const {
        for (const Area& a : areas_)
            if (a.band == o.Owner())
                return QRectF(a.rect.left() + o.Left, a.rect.top() + o.Top, o.Width, o.Height);
        return {};
    }

    ReportDesigner& d_;
    std::vector<Area> areas_;
    bool dragging_ = false, moved_ = false;
    QPointF pressAt_;
    double startLeft_ = 0, startTop_ = 0;
};

static QDoubleSpinBox* Spin(QWidget* parent, const char* name, double lo, double hi, int decimals) {
    auto* s = new QDoubleSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    // The value is reported when the entry is finished, not at each key: typing 120 does not first
    // set the object to 1 and then to 12.
    s->setKeyboardTracking(false);
    return s;
}

ReportDesigner::ReportDesigner(Report& report, QWidget* parent) : QDialog(parent), report_(report) {
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowTitle(QStringLiteral("Diseñador de informes - ") + ToQ(report.Name));
    resize(1100, 720);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // In a dialog, push buttons are auto-default unless told otherwise, and Enter in a spin
        // box would then press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* btnOpen = button("btnOpen", QStringLiteral("Abrir..."));
    QPushButton* btnSave = button("btnSave", QStringLiteral("Guardar..."));
    QPushButton* btnAdd = button("btnAddText", QStringLiteral("Nuevo texto"));
    QPushButton* btnDelete = button("btnDelete", QStringLiteral("Eliminar"));
    buttons->addStretch(1);
    QPushButton* btnClose = button("btnClose", QStringLiteral("Cerrar"));

    auto* split = new QSplitter(this);
    split->setObjectName(QStringLiteral("splDesigner"));
    tree_ = new QTreeWidget(split);
    tree_->setObjectName(QStringLiteral("treeObjects"));
    tree_->setHeaderHidden(true);
    scroll_ = new QScrollArea(split);
    scroll_->setObjectName(QStringLiteral("scrDesign"));
    view_ = new DesignView(*this);
    scroll_->setWidget(view_);

    auto* props = new QWidget(split);
    props->setObjectName(QStringLiteral("pnlProperties"));
    auto* form = new QFormLayout(props);
    lblObject_ = new QLabel(props);
    lblObject_->setObjectName(QStringLiteral("lblObject"));
    form->addRow(lblObject_);
    edtText_ = new QPlainTextEdit(props);
    edtText_->setObjectName(QStringLiteral("edtText"));
    // Tab goes to the next editor instead of putting a tab character into the report text.
    edtText_->setTabChangesFocus(true);
    form->addRow(QStringLiteral("Texto"), edtText_);
    cmbFont_ = new QComboBox(props);
    cmbFont_->setObjectName(QStringLiteral("cmbFontName"));
    cmbFont_->setEditable(true);
    cmbFont_->addItems({QStringLiteral("Arial"), QStringLiteral("Times New Roman"),
                        QStringLiteral("Courier New")});
    form->addRow(QStringLiteral("Fuente"), cmbFont_);
    spnSize_ = Spin(props, "spnFontSize", 1, 200, 1);
    form->addRow(QStringLiteral("Tamaño"), spnSize_);
    chkBold_ = new QCheckBox(QStringLiteral("Negrita"), props);
    chkBold_->setObjectName(QStringLiteral("chkBold"));
    chkItalic_ = new QCheckBox(QStringLiteral("Cursiva"), props);
    chkItalic_->setObjectName(QStringLiteral("chkItalic"));
    form->addRow(chkBold_, chkItalic_);
    cmbAlign_ = new QComboBox(props);
    cmbAlign_->setObjectName(QStringLiteral("cmbAlign"));
    // The index is cast straight to HAlign and back, so the order of these entries must be that of
    // the enum's values.
    cmbAlign_->addItems(
        {QStringLiteral("Izquierda"), QStringLiteral("Centro"), QStringLiteral("Derecha")});
    form->addRow(QStringLiteral("Alineación"), cmbAlign_);
    spnLeft_ = Spin(props, "spnLeft", -5000, 5000, 2);
    spnTop_ = Spin(props, "spnTop", -5000, 5000, 2);
    spnWidth_ = Spin(props, "spnWidth", -5000, 5000, 2);
    spnHeight_ = Spin(props, "spnHeight", -5000, 5000, 2);
    form->addRow(QStringLiteral("Izquierda"), spnLeft_);
    form->addRow(QStringLiteral("Arriba"), spnTop_);
    form->addRow(QStringLiteral("Ancho"), spnWidth_);
    form->addRow(QStringLiteral("Alto"), spnHeight_);
    split->setStretchFactor(1, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));
    auto* main = new QVBoxLayout(this);
    main->addLayout(buttons);
    main->addWidget(split, 1);
    main->addWidget(status_);

    connect(btnOpen, &QPushButton::clicked, this, [this] { Open(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddText(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
    // Runs for the user's own moves in the tree; FillTree and Select block the tree's signals
    // while they change it. A page item has no band, so choosing one sets band_ to null and
    // AddText falls back to the first band it finds.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        auto* obj = reinterpret_cast<ReportObject*>(item->data(0, kObjectRole).value<quintptr>());
        auto* band = reinterpret_cast<Band*>(item->data(0, kBandRole).value<quintptr>());
        if (obj) {
            Select(obj);
        } else {
            Select(nullptr);
            band_ = band;
            view_->update();
        }
    });

    // Null unless a text object is selected, which turns the text and font handlers below into
    // no-ops for lines, shapes and pictures.
    auto text = [this]() -> TextObject* {
        return selected_ && selected_->Kind() == ObjectKind::Text
                   ? static_cast<TextObject*>(selected_)
                   : nullptr;
    };
    connect(edtText_, &QPlainTextEdit::textChanged, this, [this, text] {
        TextObject* t = text();
        if (!t || edtText_->signalsBlocked())
            return;
        // For dataset Items and field NAME the text that keeps the binding is exactly
        // [Items."NAME"]; one more character clears DataField. Typing the expression back does not
        // restore the binding, as DataField is empty by then.
        t->Text = FromQ(edtText_->toPlainText());
        // A text bound to a field prints the field; once its text says something else, it prints
        // that.
        if (!t->DataField.empty() &&
            t->Text != "["_us + t->DatasetName + u".\"" + t->DataField + u"\"]")
            t->DataField.clear();
        Changed();
    });
    connect(cmbFont_, &QComboBox::currentTextChanged, this, [this, text](const QString& f) {
        // A box emptied on the way to another name is ignored, so the object keeps its last family
        // and never gets a blank one.
        if (TextObject* t = text(); t && !f.trimmed().isEmpty()) {
            t->Font.Family = FromQ(f.trimmed());
            Changed();
        }
    });
    connect(spnSize_, &QDoubleSpinBox::valueChanged, this, [this, text](double v) {
        if (TextObject* t = text()) {
            t->Font.Size = v;
            Changed();
        }
    });
    connect(chkBold_, &QCheckBox::toggled, this, [this, text](bool on) {
        if (TextObject* t = text()) {
            t->Font.Bold = on;
            Changed();
        }
    });
    connect(chkItalic_, &QCheckBox::toggled, this, [this, text](bool on) {
        if (TextObject* t = text()) {
            t->Font.Italic = on;
            Changed();
        }
    });
    connect(cmbAlign_, &QComboBox::currentIndexChanged, this, [this, text](int i) {
        if (TextObject* t = text(); t && i >= 0) {
            t->HorzAlign = static_cast<HAlign>(i);
            Changed();
        }
    });
    // One handler serves the four geometry boxes, with the member to write passed as a pointer.
    // Unlike the handlers above, it works on objects of any kind.
    auto geometry = [this](QDoubleSpinBox* spin, double ReportObject::*field) {
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, field](double v) {
            if (!selected_)
                return;
            selected_->*field = v;
            Changed();
        });
    };
    geometry(spnLeft_, &ReportObject::Left);
    geometry(spnTop_, &ReportObject::Top);
    geometry(spnWidth_, &ReportObject::Width);
    geometry(spnHeight_, &ReportObject::Height);

    // Comes last because these two use the view, the tree and every editor made above.
    FillTree();
    ShowProperties();
}

ReportDesigner::~ReportDesigner() = default;

// In the view's own coordinates; an object that is not laid out gives the point 0, 0.
QPoint ReportDesigner::ViewPosition(const ReportObject& object) const {
    return view_->ObjectCenter(object).toPoint();
}

// May be null, for example just after a template is opened.
Band* ReportDesigner::SelectedBand() const {
    return selected_ ? selected_->Owner() : band_;
}

void ReportDesigner::FillTree() {
    // clear() and setCurrentItem() change the current item; unblocked, the handler would call
    // Select in the middle of the rebuild.
    QSignalBlocker block(tree_);
    tree_->clear();
    for (const auto& page : report_.Pages()) {
        auto* pi = new QTreeWidgetItem(tree_, QStringList{ToQ(page->Name)});
        for (const auto& b : page->Bands()) {
            auto* bi = new QTreeWidgetItem(pi, QStringList{ToQ(b->Name)});
            bi->setData(0, kBandRole, QVariant::fromValue(reinterpret_cast<quintptr>(b.get())));
            for (const auto& o : b->Objects()) {
                auto* oi = new QTreeWidgetItem(bi, QStringList{ToQ(o->Name)});
                oi->setData(0, kBandRole, QVariant::fromValue(reinterpret_cast<quintptr>(b.get())));
                oi->setData(0, kObjectRole,
                            QVariant::fromValue(reinterpret_cast<quintptr>(o.get())));
                // Only compared, not followed, so the selected object gets its mark back in the
                // new tree.
                if (o.get() == selected_)
                    tree_->setCurrentItem(oi);
            }
        }
    }
    tree_->expandAll();
    // The view's areas point at bands too, so they are rebuilt together with the tree.
    view_->Relayout();
}

// Null clears the object but leaves band_ alone; callers that mean a certain band set it
// afterwards. The object must belong to the report as it stands, since its owner and properties
// are read at once.
void ReportDesigner::Select(ReportObject* object) {
    selected_ = object;
    if (object)
        band_ = object->Owner();
    {
        QSignalBlocker block(tree_);
        // The check that object is not null matters: page and band items hold no object pointer,
        // so a search for null would match the first page item and make it current.
        for (QTreeWidgetItemIterator it(tree_); *it; ++it)
            if (reinterpret_cast<ReportObject*>((*it)->data(0, kObjectRole).value<quintptr>()) ==
                    object &&
                object) {
                tree_->setCurrentItem(*it);
                break;
            }
    }
    ShowProperties();
    if (object) {
        const QPointF c = view_->ObjectCenter(*object);
        scroll_->ensureVisible(static_cast<int>(c.x()), static_cast<int>(c.y()), 40, 40);
    }
    view_->update();
}

void ReportDesigner::ShowProperties() {
    // Each editor listed here is silenced while it is filled. Without that, setValue would fire
    // the handlers, which would mark the report modified and store the rounded value: a Left of
    // 10.126 would become 10.13.
    const QList<QWidget*> editors = {edtText_,  cmbFont_, spnSize_, chkBold_,  chkItalic_,
                                     cmbAlign_, spnLeft_, spnTop_,  spnWidth_, spnHeight_};
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    for (QWidget* w : editors)
        blocks.push_back(std::make_unique<QSignalBlocker>(w));
    const auto* t = selected_ && selected_->Kind() == ObjectKind::Text
                        ? static_cast<const TextObject*>(selected_)
                        : nullptr;
    for (QWidget* w : {static_cast<QWidget*>(edtText_), static_cast<QWidget*>(cmbFont_),
                       static_cast<QWidget*>(spnSize_), static_cast<QWidget*>(chkBold_),
                       static_cast<QWidget*>(chkItalic_), static_cast<QWidget*>(cmbAlign_)})
        w->setEnabled(t != nullptr);
    for (QWidget* w : {spnLeft_, spnTop_, spnWidth_, spnHeight_})
        w->setEnabled(selected_ != nullptr);
    // The spin boxes keep their last numbers here, but they are disabled, and no handler writes
    // without a selection.
    if (!selected_) {
        lblObject_->setText(QString());
        edtText_->setPlainText(QString());
        return;
    }
    lblObject_->setText(QStringLiteral("%1 (%2)").arg(
        ToQ(selected_->Name), QString::fromUtf8(ObjectKindName(selected_->Kind()))));
    if (t) {
        // Setting the same text again would send the cursor to the start and drop the undo
        // history.
        if (edtText_->toPlainText() != ToQ(t->Text))
            edtText_->setPlainText(ToQ(t->Text));
        // The box is editable, so a family that is not in its list is shown all the same.
        cmbFont_->setCurrentText(ToQ(t->Font.Family));
        spnSize_->setValue(t->Font.Size);
        chkBold_->setChecked(t->Font.Bold);
        chkItalic_->setChecked(t->Font.Italic);
        cmbAlign_->setCurrentIndex(static_cast<int>(t->HorzAlign));
    } else {
        edtText_->setPlainText(QString());
    }
    spnLeft_->setValue(selected_->Left);
    spnTop_->setValue(selected_->Top);
    spnWidth_->setValue(selected_->Width);
    spnHeight_->setValue(selected_->Height);
}

// Every edit of the report ends here. It does not refill the editors, so it can be called from
// their handlers without disturbing what is being typed.
void ReportDesigner::Changed() {
    modified_ = true;
    view_->Relayout();
}

void ReportDesigner::Status(const QString& text) {
    status_->setText(text);
}

// Suggests the file last opened or saved; failing that, the report's name, or "informe" if it has
// none, with the designer's extension. False when the user cancels or the write fails.
bool ReportDesigner::Save() {
    const QString ext = report_.Designer.Extension;
    const QString suggested =
        !fileName_.isEmpty()
            ? fileName_
            : ToQ(report_.Name.empty() ? u"informe" : report_.Name) + QLatin1Char('.') + ext;
    const QString path = AskSaveFile(QStringLiteral("Guardar plantilla"), suggested,
                                     QStringLiteral("Plantillas de informe (*.%1)").arg(ext));
    if (path.isEmpty())
        return false;
    return SaveAs(path);
}

bool ReportDesigner::SaveAs(const QString& path) {
    QString file = path;
    const QString ext = report_.Designer.Extension;
    // The extension is compared without case and added, not swapped: with extension abc, stock.ABC
    // stays as it is and stock.txt becomes stock.txt.abc.
    if (QFileInfo(file).suffix().compare(ext, Qt::CaseInsensitive) != 0)
        file += QLatin1Char('.') + ext;
    try {
        report_.SaveToFile(file);
    } catch (const Exception& e) {
        ShowReportError(ToQ(e.Message()));
        return false;
    }
    // Reached only after a successful write, so a failed save keeps the earlier file name and the
    // modified mark.
    fileName_ = file;
    modified_ = false;
    Status(QStringLiteral("Plantilla guardada en %1").arg(file));
    return true;
}

bool ReportDesigner::Open() {
    const QString path =
        AskOpenFile(QStringLiteral("Abrir plantilla"),
                    QStringLiteral("Plantillas de informe (*.%1)").arg(report_.Designer.Extension));
    if (path.isEmpty())
        return false;
    return OpenFile(path);
}

bool ReportDesigner::OpenFile(const QString& path) {
    try {
        report_.LoadFromFile(path);
    } catch (const Exception& e) {
        ShowReportError(ToQ(e.Message()));
        return false;
    }
    // Both may point at objects that the load has replaced. They are cleared before FillTree and
    // ShowProperties, because the latter reads through selected_.
    selected_ = nullptr;
    band_ = nullptr;
    fileName_ = path;
    modified_ = false;
    FillTree();
    ShowProperties();
    Status(QStringLiteral("Plantilla abierta: %1").arg(path));
    return true;
}

// Puts the text in the selected band, or else in the first band of the first page that has one.
// Returns null, after telling the user, when the report has no bands at all.
ReportObject* ReportDesigner::AddText() {
    Band* band = SelectedBand();
    if (!band) {
        for (const auto& page : report_.Pages())
            if (!page->Bands().empty()) {
                band = page->Bands().front().get();
                break;
            }
    }
    if (!band) {
        ShowReportError(QStringLiteral("La plantilla no tiene bandas donde poner el texto."));
        return nullptr;
    }
    UnicodeString name;
    // Takes the lowest free number in the whole report: with Memo1 and Memo3 present, the new one
    // is Memo2.
    for (int n = 1;; ++n) {
        name = "Memo"_us + ustr::IntToStr(n);
        if (!report_.FindObject(name))
            break;
    }
    TextObject& t = band->AddText(name, 0, 0, 96, 18, "Texto"_us);
    t.Font = report_.Designer.Font;
    selected_ = &t;
    Changed();
    // The tree is rebuilt before Select, which looks for the object's item there and needs the new
    // layout to scroll to it.
    FillTree();
    Select(&t);
    return &t;
}

void ReportDesigner::DeleteSelected() {
    if (!selected_)
        return;
    // The owner is read before Remove, as selected_ must not be followed after it. Keeping the
    // band selected lets the next new text go to the same place.
    Band* band = selected_->Owner();
    band->Remove(selected_);
    selected_ = nullptr;
    band_ = band;
    Changed();
    FillTree();
    ShowProperties();
}

} // namespace zrep
