/*
 * Builds the common window of the master screens and runs its life: the session with the server,
 * the current company, the saving of rows and the local journal of what is still pending. The
 * frame is built in the constructor; FormCreate then connects, fills the company box, hooks the
 * datasets' events and opens the master. From there a change in the box reopens the master, and a
 * move of the master to another company's row changes the box. Posts and deletes go to the server
 * at once through AplicarCambios, which writes the journal before and after asking. The flags
 * ajustando_, siguiendo_ and recuperando_ tell the handlers that a move or a post is the form's
 * own doing, and alive_ tells chained handlers and timers whether the form still stands.
 */
#include "framework/frmformamaestro.h"
#include "framework/colordialog.h"
#include "framework/csvfile.h"
#include "framework/loginglobals.h"
#include "framework/rbatchingsession.h"
#include "framework/rclientdataset.h"
#include "framework/rdcomconnection.h"
#include "framework/xlsxfile.h"
#include "framework/zdatasetlog.h"
#include "framework/znavegador.h"
#include "framework/znotas.h"
#include "framework/zorvandbgrid.h"
#include "framework/zscmbcodigo.h"
#include "framework/zsdbqbe.h"
#include "platform/core/application.h"
#include "platform/data/datasource.h"
#include "platform/ui/datebutton.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/image.h"
#include "platform/ui/menus.h"
#include "platform/ui/panel.h"
#include "platform/ui/scrollbox.h"
#include "platform/ui/speedbutton.h"
#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <map>

namespace {

constexpr int kMenuPanelHeight = 65;
constexpr int kLogoWidth = 180;
// The least height of the master grid's panel: Redistribuir adds to it when the window grows and
// never goes below it.
constexpr int kGridHeight = 88;
constexpr int kButtonTop = 35;
constexpr int kButtonSize = 26;
// 866 is the width the constructor gives the window, so this is 866 - 180 - 4 = 682. A change of
// the designed width has to be made in both places.
constexpr int kEstadoDerecha = 866 - kLogoWidth - 4; // the status areas end before the logo

// ---- glyphs of the menu panel's buttons, drawn so that nothing depends on image files

enum class FrameGlyph { Print, Preview, Export, Query, Exit };

// Draws on an 18 by 18 transparent pixmap in painting order: a later shape covers the earlier
// ones, so the sheet coming out of the printer has to follow its body, and the lens has to follow
// the page.
QPixmap DrawFrameGlyph(FrameGlyph g) {
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(50, 50, 60);
    p.setPen(QPen(ink, 1.2));
    switch (g) {
    case FrameGlyph::Print:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 2, 8, 5));
        p.setBrush(QColor(150, 160, 175));
        p.drawRoundedRect(QRectF(2, 7, 14, 6), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 11, 8, 5));
        break;
    case FrameGlyph::Preview:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2, 1, 10, 13));
        p.setBrush(QColor(200, 225, 250));
        p.drawEllipse(QRectF(7, 7, 7, 7));
        p.setPen(QPen(ink, 2.2));
        p.drawLine(QPointF(13, 13), QPointF(16.5, 16.5));
        break;
    case FrameGlyph::Export: {
        p.setBrush(QColor(225, 245, 225));
        p.drawRect(QRectF(1.5, 2, 10, 13));
        p.setPen(QPen(QColor(40, 130, 60), 1));
        // Three lines of text, at y = 5, 8 and 11; the next step, 14, is past the limit.
        for (int y = 5; y <= 13; y += 3)
            p.drawLine(QPointF(3, y), QPointF(10, y));
        p.setPen(QPen(QColor(30, 90, 180), 2));
        p.drawLine(QPointF(9, 9), QPointF(16, 9));
        QPainterPath head;
        head.moveTo(17, 9);
        head.lineTo(13, 5.5);
        head.lineTo(13, 12.5);
        head.closeSubpath();
        p.fillPath(head, QColor(30, 90, 180));
        break;
    }
    case FrameGlyph::Query: {
        QPainterPath funnel;
        funnel.moveTo(2, 3);
        funnel.lineTo(16, 3);
        funnel.lineTo(10.5, 9.5);
        funnel.lineTo(10.5, 15.5);
        funnel.lineTo(7.5, 13.5);
        funnel.lineTo(7.5, 9.5);
        funnel.closeSubpath();
        p.setBrush(QColor(120, 170, 230));
        p.drawPath(funnel);
        break;
    }
    case FrameGlyph::Exit:
        p.setBrush(QColor(205, 170, 120));
        p.drawRect(QRectF(3, 1.5, 9, 15));
        p.setPen(QPen(QColor(170, 30, 30), 2));
        p.drawLine(QPointF(8, 9), QPointF(16, 9));
        p.drawLine(QPointF(13, 6), QPointF(16, 9));
        p.drawLine(QPointF(13, 12), QPointF(16, 9));
        break;
    }
    return pm;
}

// The suite's mark, shown when the company has no logo of its own.
QPixmap SuiteLogo(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(QColor(24, 58, 110));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(255, 255, 255));
    QFont f(QStringLiteral("Liberation Sans"));
    // The letters take half the height: the frame asks for 176 by 61, which gives 30 pixels.
    f.setPixelSize(h / 2);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("ZORVAN"));
    return pm;
}

// Holds a flag up for a scope and then puts back what it was.
class FlagUp {
public:
    // The value found is kept before the flag goes up, so scopes can nest: when ajustando_ is
    // already true, the inner scope puts back true and only the outer one puts back false. Being a
    // destructor, the restore also runs when an exception leaves the scope.
    explicit FlagUp(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~FlagUp() { flag_ = was_; }
    // A copy would put the old value back a second time, at the end of some other scope.
    FlagUp(const FlagUp&) = delete;
    FlagUp& operator=(const FlagUp&) = delete;

private:
    bool& flag_;
    bool was_;
};

// Creates a component and names it in one step. What follows the name goes to T's constructor as
// it stands, so the owner comes first and the rest depends on T: a parent widget for a panel, a
// dataset for a data source. The names matter later: the journal finds its datasets by them.
template <class T, class... Args> T* Make(const char16_t* name, Args&&... args) {
    T* c = new T(std::forward<Args>(args)...);
    c->SetName(name);
    return c;
}

} // namespace

// Nothing here touches the server: the frame is built and sized, and the connection waits for
// OnCreate. By then the screen can have set the master's dataset.
TfrmFormaMaestro::TfrmFormaMaestro(TComponent* owner) : TForm(owner) {
    SetName(u"frmFormaMaestro");
    BuildFrame();
    SetBounds(0, 0, 866, 522);
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    // A false answer keeps the window open; it comes when the question gets neither Yes nor No. If
    // the user says Yes and the save fails, the exception leaves before canClose is assigned.
    OnCloseQuery = [this](TObject*, bool& canClose) { canClose = ConfirmarCambiosPendientes(); };
}

// Lowers alive_ before anything else. The handlers chained onto datasets and data sources hold a
// weak pointer to it, which could still be locked while the form's parts are being destroyed; the
// false value is what stops them then.
TfrmFormaMaestro::~TfrmFormaMaestro() {
    *alive_ = false;
    // The navigator outlives this part of the form: it must not ask for what is pending any more.
    ZNvgdrFrm->AlsoEnabled = nullptr;
    ZNvgdrFrm->OwnAction = nullptr;
}

// The order counts: the connection and dtsFrm come before whatever is tied to them, the panels
// before their contents, and CrearTeclas goes last because it adds key names to hints and menu
// items made here.
void TfrmFormaMaestro::BuildFrame() {
    DCOMCnction = Make<RDCOMConnection>(u"DCOMCnction", this);
    // The master's data source gets no dataset here. FormCreate reads the dataset when it hooks
    // the events, so the screen has to set it before OnCreate; one set later is neither watched
    // for its company nor registered for saving by that pass.
    dtsFrm = Make<TDataSource>(u"dtsFrm", this);

    // ---- main menu
    MMnFrm = Make<TMainMenu>(u"MMnFrm", this, this);
    // With a null parent the item is left loose, for the caller to add to the main menu or to a
    // popup.
    auto item = [this](const char16_t* name, const char16_t* caption, TMenuItem* parent) {
        auto* it = Make<TMenuItem>(name, this);
        it->SetCaption(caption);
        if (parent)
            parent->Add(it);
        return it;
    };
    Archivo1 = item(u"Archivo1", u"&Archivo", nullptr);
    MMnFrm->Add(Archivo1);
    Imprimir1 = item(u"Imprimir1", u"&Imprimir...", Archivo1);
    Imprimir3 = item(u"Imprimir3", u"&Vista preliminar", Archivo1);
    PrepararPgina1 = item(u"PrepararPgina1", u"&Preparar página...", Archivo1);
    N1 = item(u"N1", u"-", Archivo1);
    Exportar = item(u"Exportar", u"E&xportar…", Archivo1);
    N2 = item(u"N2", u"-", Archivo1);
    Salir1 = item(u"Salir1", u"&Salir", Archivo1);
    Exportar->OnClick = [this](TObject*) { ExportarClick(); };
    Salir1->OnClick = [this](TObject*) { Close(); };

    QWidget* client = ClientArea();

    // ---- menu panel: company box, buttons, main navigator; logo at its right
    PnlMenu = Make<TPanel>(u"PnlMenu", this, client);
    PnlMenu->SetHeight(kMenuPanelHeight);
    PnlMenu->SetAlign(TAlign::alTop);

    PnlZorvan = Make<TPanel>(u"PnlZorvan", this, PnlMenu);
    PnlZorvan->SetBevelOuter(TPanelBevel::bvLowered);
    PnlZorvan->setContentsMargins(2, 2, 2, 2);
    PnlZorvan->SetWidth(kLogoWidth);
    PnlZorvan->SetAlign(TAlign::alRight);
    ImgZorvan = Make<TImage>(u"ImgZorvan", this, PnlZorvan);
    ImgZorvan->SetCenter(true);
    ImgZorvan->SetAlign(TAlign::alClient);

    cmbEmpresa = Make<TZsCmbCodigo>(u"cmbEmpresa", this, PnlMenu);
    cmbEmpresa->SetBounds(9, 6, 330, 24);
    cmbEmpresa->SetHint(u"Empresa");
    cmbEmpresa->setAccessibleName(QStringLiteral("Empresa"));
    cmbEmpresa->SetTabOrder(0);
    // The box already shows the new company when this runs, so what is pending is settled first.
    // An answer that stops the change, or a save that fails, puts the box back to the company
    // still current; otherwise the screen would show one company and save for another.
    cmbEmpresa->OnChange = [this](TObject* sender) {
        bool goOn = false;
        try {
            goOn = ConfirmarCambiosPendientes();
        } catch (...) {
            VolverEmpresaActual();
            throw;
        }
        if (!goOn) {
            VolverEmpresaActual();
            return;
        }
        // Outside the try on purpose of order: cmbEmpresaChange puts the box back by itself when
        // the new company's rows cannot be read. The journal is offered once the new company is
        // the current one, since OfrecerDiario takes the company from the application's tag.
        cmbEmpresaChange(sender);
        OfrecerDiario();
    };

    // Left edge of the next button, moved on by 26 + 2 = 28 each time: the three report buttons
    // fall at 9, 37 and 65, the query at 93, the notes at 121 and the exit at 149. That leaves x
    // at 177 and the navigator at 191. A button added in between pushes the later ones.
    int x = 9;
    auto button = [&](const char16_t* name, const char16_t* hint, const QPixmap& glyph) {
        auto* b = Make<TSpeedButton>(name, this, PnlMenu);
        b->SetBounds(x, kButtonTop, kButtonSize, kButtonSize);
        b->SetFlat(true);
        b->SetGlyph(glyph);
        b->SetHint(hint);
        x += kButtonSize + 2;
        return b;
    };
    spbReporte = button(u"spbReporte", u"Imprimir", DrawFrameGlyph(FrameGlyph::Print));
    spbPreview = button(u"spbPreview", u"Vista preliminar", DrawFrameGlyph(FrameGlyph::Preview));
    spbExportar = button(u"spbExportar", u"Exportar…", DrawFrameGlyph(FrameGlyph::Export));
    spbExportar->OnClick = [this](TObject*) { ExportarClick(); };

    DBQbe1 = Make<TZSDBQbe>(u"DBQbe1", this, PnlMenu);
    DBQbe1->SetBounds(x, kButtonTop, kButtonSize, kButtonSize);
    DBQbe1->SetFlat(true);
    // The hint and the glyph the component brings are kept; these stand in when it has none.
    // CrearTeclas adds the key to whichever hint results.
    if (DBQbe1->Hint().empty())
        DBQbe1->SetHint(u"Consultar");
    if (DBQbe1->Glyph().isNull())
        DBQbe1->SetGlyph(DrawFrameGlyph(FrameGlyph::Query));
    x += kButtonSize + 2;

    NotasZorvan = Make<TZNotas>(u"NotasZorvan", this, PnlMenu);
    NotasZorvan->SetBounds(x, kButtonTop, kButtonSize, kButtonSize);
    NotasZorvan->SetFlat(true);
    x += kButtonSize + 2;

    spbSalir = button(u"spbSalir", u"Salir", DrawFrameGlyph(FrameGlyph::Exit));
    spbSalir->OnClick = [this](TObject*) { Close(); };

    ZNvgdrFrm = Make<TZNavegador>(u"ZNvgdrFrm", this, PnlMenu);
    ZNvgdrFrm->SetBounds(x + 14, kButtonTop, 260, kButtonSize);
    ZNvgdrFrm->SetDataSource(dtsFrm);

    // ---- what the window says of itself, in the menu panel's free room beside the company box
    // and under it beside the buttons: the last save and what is pending; the company, the user
    // and the server
    auto area = [this](const char* name, int left, int top, int width, int height) {
        // A plain widget placed by fixed coordinates inside the menu panel, with its labels
        // stacked without margins so that two lines fit in about 30 pixels.
        auto* w = new QWidget(PnlMenu);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(left, top, width, height);
        auto* lines = new QVBoxLayout(w);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        return w;
    };
    auto line = [](QWidget* in, const char* name) {
        auto* l = new QLabel(in);
        l->setObjectName(QLatin1String(name));
        // Company, user and server names are data: as plain text, a "<" or "&" in them shows as
        // typed and is not read as markup.
        l->setTextFormat(Qt::PlainText);
        // The cast holds because `area` gives its widgets a QVBoxLayout; a widget from elsewhere
        // must not be passed here.
        static_cast<QVBoxLayout*>(in->layout())->addWidget(l);
        return l;
    };
    // Starts after the company box, which ends at 9 + 330 = 339, and is 682 - 345 = 337 wide. The
    // session's area below starts at 520, past the navigator's end at 191 + 260 = 451, and is 162
    // wide.
    StbFrm = area("StbFrm", 345, 4, kEstadoDerecha - 345, 30);
    StbFrm->setAccessibleName(QStringLiteral("Estado de los cambios"));
    LblGuardado = line(StbFrm, "LblGuardado");
    LblPendiente = line(StbFrm, "LblPendiente");
    LblPendiente->setStyleSheet(QStringLiteral("color: #9a3c00"));
    StbSesion = area("StbSesion", 520, 35, kEstadoDerecha - 520, 28);
    StbSesion->setAccessibleName(QStringLiteral("Sesión"));
    LblEmpresa = line(StbSesion, "LblEmpresa");
    auto* who = new QWidget(StbSesion);
    auto* row = new QHBoxLayout(who);
    row->setContentsMargins(0, 0, 0, 0);
    LblUsuario = new QLabel(who);
    LblUsuario->setObjectName(QStringLiteral("LblUsuario"));
    LblServidor = new QLabel(who);
    LblServidor->setObjectName(QStringLiteral("LblServidor"));
    row->addWidget(LblUsuario);
    // The stretch gives the server's label the width the user's label leaves.
    row->addWidget(LblServidor, 1);
    static_cast<QVBoxLayout*>(StbSesion->layout())->addWidget(who);

    // ---- main panel: master grid over the screen's scroll box
    PnlFrmPrncpal = Make<TPanel>(u"PnlFrmPrncpal", this, client);
    PnlFrmPrncpal->SetBevelOuter(TPanelBevel::bvLowered);
    PnlFrmPrncpal->setContentsMargins(1, 1, 1, 1);
    PnlFrmPrncpal->SetAlign(TAlign::alClient);
    Panel2 = Make<TPanel>(u"Panel2", this, PnlFrmPrncpal);
    Panel2->SetBevelOuter(TPanelBevel::bvNone);
    Panel2->SetAlign(TAlign::alClient);

    GridPanel1 = Make<TPanel>(u"GridPanel1", this, Panel2);
    GridPanel1->SetBevelOuter(TPanelBevel::bvNone);
    GridPanel1->SetHeight(kGridHeight);
    GridPanel1->SetAlign(TAlign::alTop);
    DBGFrm = Make<TZorvanDBgrid>(u"DBGFrm", this, GridPanel1);
    DBGFrm->SetAlign(TAlign::alClient);
    DBGFrm->SetDataSource(dtsFrm);
    DBGFrm->SetTabOrder(1);

    // The notice for a company without a master row of its own. It lies between the grid and the
    // scroll box, hidden until ActualizarAviso shows it and has Panel2 laid out again.
    PnlSinRegistro = Make<TPanel>(u"PnlSinRegistro", this, Panel2);
    PnlSinRegistro->SetHeight(24);
    PnlSinRegistro->SetAlign(TAlign::alTop);
    PnlSinRegistro->SetBevelOuter(TPanelBevel::bvNone);
    PnlSinRegistro->SetColor(clInfoBk);
    PnlSinRegistro->setAutoFillBackground(true);
    PnlSinRegistro->SetVisible(false);

    ScBFrm = Make<TScrollBox>(u"ScBFrm", this, Panel2);
    ScBFrm->setFrameShape(QFrame::NoFrame);
    ScBFrm->SetAlign(TAlign::alClient);
    ScBFrm->SetTabOrder(2);

    // ---- components without a place
    ZDtstLgFrm = Make<TZDatasetLog>(u"ZDtstLgFrm", this);
    // With a null provider the dataset is tied to no server at all, as CdsTmpExpExcel.
    auto remote = [this](const char16_t* name, const char16_t* provider) {
        auto* ds = Make<RClientDataSet>(name, this);
        if (provider) {
            ds->SetProviderName(provider);
            // A getter and not the server itself, because the connection is made later, in
            // FormCreate.
            ds->SetRemoteServerGetter(DCOMCnction->AppServerGetter());
        }
        return ds;
    };
    CdsGnEmpre = remote(u"CdsGnEmpre", u"DtsGnEmpre");
    CdsGnEmpre->Params().CreateParam(TFieldType::ftSmallint, u"PSM_COD_EMPR", TParamType::ptInput);
    // Naming the company parameter also makes DataSetsDeEmpresa pick this dataset, so the read of
    // the logo is announced along with the others when the company changes.
    CdsGnEmpre->SetParametroEmpresa(u"PSM_COD_EMPR");
    DtsGnEmpre = Make<TDataSource>(u"DtsGnEmpre", this, CdsGnEmpre);
    CdsTemporal = remote(u"CdsTemporal", u"DtsPTemporal");
    CdsGnUempr = remote(u"CdsGnUempr", u"DtsPGnUempr");
    CdsTmpExpExcel = remote(u"CdsTmpExpExcel", nullptr);
    ApplicationEvents = Make<TComponent>(u"ApplicationEvents", this);

    PpFiltro = Make<TPopupMenu>(u"PpFiltro", this);
    // These two are made without a parent because they belong to the query button's popup and not
    // to the main menu.
    Filtrar1 = item(u"Filtrar1", u"&Consultar...", nullptr);
    QuitarFiltro1 = item(u"QuitarFiltro1", u"&Quitar la consulta", nullptr);
    PpFiltro->Add(Filtrar1);
    PpFiltro->Add(QuitarFiltro1);
    PpFiltro->AttachTo(DBQbe1);
    // A query button the screen disabled offers no query.
    Filtrar1->OnClick = [this](TObject*) {
        if (DBQbe1->isEnabled())
            DBQbe1->Click();
    };
    QuitarFiltro1->OnClick = [this](TObject*) {
        if (DBQbe1->Dataset())
            DBQbe1->Inicializar(true);
    };

    ColorGrilla = Make<TColorDialog>(u"ColorGrilla", this);
    PpMGrilla = Make<TPopupMenu>(u"PpMGrilla", this);
    ExportarGrilla1 = item(u"ExportarGrilla1", u"E&xportar…", nullptr);
    ColorFilas1 = item(u"ColorFilas1", u"&Color de las filas...", nullptr);
    PpMGrilla->Add(ExportarGrilla1);
    PpMGrilla->Add(ColorFilas1);
    PpMGrilla->AttachTo(DBGFrm);
    ExportarGrilla1->OnClick = [this](TObject*) { ExportarClick(); };
    ColorFilas1->OnClick = [this](TObject*) {
        ColorGrilla->SetColor(DBGFrm->ColorFilaB());
        if (ColorGrilla->Execute(this))
            DBGFrm->SetColorFilaB(ColorGrilla->Color());
    };

    // A first picture until MostrarLogo has read the company's own. The margins of PnlZorvan take
    // 2 pixels on each side, hence the 4 less in both directions.
    ImgZorvan->SetPicture(SuiteLogo(kLogoWidth - 4, kMenuPanelHeight - 4));
    // The resizes of the client area reach Redistribuir through eventFilter.
    ClientArea()->installEventFilter(this);
    DBGFrm->SetTabLeavesAtRowEnd(true);
    CrearTeclas();
}

// Must run once per form: a second call would add the key names to the hints again and create each
// shortcut twice, and Qt runs neither of two shortcuts that clash.
void TfrmFormaMaestro::CrearTeclas() {
    auto key = [this](QKeySequence k, std::function<void()> f) {
        auto* s = new QShortcut(k, this);
        // Window context, so the key works whichever control of the window has the focus.
        s->setContext(Qt::WindowShortcut);
        QObject::connect(s, &QShortcut::activated, this, [f] { Guarded(f); });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { GuardarTodo(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_P), [this] { spbPreview->Click(); });
    // The same condition as the popup's item: a query button the screen disabled answers neither
    // of them.
    key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        if (DBQbe1->isEnabled())
            DBQbe1->Click();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { Close(); });
    key(QKeySequence(Qt::ALT | Qt::Key_F4), [this] { Close(); });
    key(QKeySequence(Qt::Key_F1), [this] { MostrarAyuda(); });
    ZNvgdrFrm->NameKeysOf({TNavigateBtn::nbPost});
    spbPreview->SetHint(spbPreview->Hint() + u" (Ctrl+P)");
    DBQbe1->SetHint(DBQbe1->Hint() + u" (Ctrl+F)");
    spbSalir->SetHint(spbSalir->Hint() + u" (Ctrl+Q)");
    // The menu item carries the key for show. If it were active in the whole window too, it would
    // clash with the shortcut made above for the same key.
    Salir1->Action()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Salir1->Action()->setShortcutContext(Qt::WidgetShortcut); // named in the menu; the key is above

    // ✓ and ✗ of the menu panel act on whatever the window has pending.
    ZNvgdrFrm->AlsoEnabled = [this](TNavigateBtn b) {
        return (b == TNavigateBtn::nbPost || b == TNavigateBtn::nbCancel) && HayAlgoPendiente();
    };
    // True means the button was dealt with here; false leaves the navigator to do what it does by
    // itself. So post and cancel act on the whole window, while moving, inserting and deleting
    // stay with the master.
    ZNvgdrFrm->OwnAction = [this](TNavigateBtn b) {
        if (b == TNavigateBtn::nbPost)
            GuardarTodo();
        else if (b == TNavigateBtn::nbCancel)
            CancelarTodo();
        else
            return false;
        return true;
    };
}

// An open edit counts here even with nothing typed in it, so ✗ can close it. ActualizarEstado is
// stricter and counts an edit once it is modified, so the button can be enabled while the label
// says nothing is pending.
bool TfrmFormaMaestro::HayAlgoPendiente() const {
    return std::any_of(guardados_.begin(), guardados_.end(), [](const TClientDataSet* ds) {
        return ds->Active() && (ds->State() == TDataSetState::dsEdit ||
                                ds->State() == TDataSetState::dsInsert || ds->ChangeCount() > 0);
    });
}

// Both parts depend on the same states, so whoever changes the pending rows calls this and not
// just one half: the navigator's buttons ask HayAlgoPendiente again and the labels are rewritten.
void TfrmFormaMaestro::ActualizarBotonesGuardar() {
    ZNvgdrFrm->Refresh();
    ActualizarEstado();
}

// The names are added and not replaced; if a dataset is named twice, ContarRegistros uses the
// later pair.
void TfrmFormaMaestro::NombrarRegistros(TClientDataSet* ds, UnicodeString singular,
                                        UnicodeString plural) {
    nombres_.push_back({ds, std::move(singular), std::move(plural)});
}

// One record takes the singular and other counts the plural: 1 gives "1 registro", and 0 or 3 give
// "0 registros" or "3 registros", with the dataset's own words when NombrarRegistros gave them.
UnicodeString TfrmFormaMaestro::ContarRegistros(TClientDataSet* ds, int count) const {
    UnicodeString uno = u"registro", varios = u"registros";
    for (const Nombres& n : nombres_)
        if (n.ds == ds) {
            uno = n.uno;
            varios = n.varios;
        }
    return ustr::IntToStr(count) + u" " + (count == 1 ? uno : varios);
}

// Adds `count` rows of ds to the "Guardado" text. AplicarCambios passes the change count before
// less the count after, so 0 means the server took nothing, and the text of the last successful
// save stays.
void TfrmFormaMaestro::AnotarGuardado(TClientDataSet* ds, int count) {
    if (count <= 0)
        return;
    // What one action of the user saved: the applies of one turn of the event loop.
    if (!guardando_) {
        // The first save of a turn starts a new tally. The timer of 0 ms lowers guardando_ once
        // control is back in the event loop, so a Ctrl+S that saves a master row and two detail
        // rows shows them together, and the next Ctrl+S starts again.
        guardado_.clear();
        guardando_ = true;
        std::weak_ptr<bool> alive = alive_;
        QTimer::singleShot(0, this, [this, alive] {
            if (const auto a = alive.lock(); a && *a)
                guardando_ = false;
        });
    }
    // A dataset applied more than once in the same turn has its counts added up.
    auto it = std::find_if(guardado_.begin(), guardado_.end(),
                           [ds](const auto& g) { return g.first == ds; });
    if (it == guardado_.end())
        guardado_.emplace_back(ds, count);
    else
        it->second += count;
    UnicodeString text;
    // Follows the order of guardados_ and not the order of the saves, so the text reads the same
    // way each time. A dataset that is not registered there gets no mention.
    for (TClientDataSet* d : guardados_)
        for (const auto& g : guardado_)
            if (g.first == d)
                text += (text.empty() ? u"" : u", ") + ContarRegistros(d, g.second);
    LblGuardado->setText(ToQString(u"Guardado: " + text));
}

void TfrmFormaMaestro::ActualizarEstado() {
    UnicodeString pendiente;
    for (TClientDataSet* ds : guardados_) {
        if (!ds->Active())
            continue;
        // Posted rows the server has not taken, plus the row still open: an insertion counts from
        // its start, an edit once something in it was modified. Two refused rows and a new one
        // being typed give 3.
        int n = ds->ChangeCount();
        if ((ds->State() == TDataSetState::dsEdit && ds->Modified()) ||
            ds->State() == TDataSetState::dsInsert)
            ++n;
        if (n > 0)
            pendiente += (pendiente.empty() ? u"" : u", ") + ContarRegistros(ds, n);
    }
    LblPendiente->setText(pendiente.empty() ? QString() : ToQString(u"Sin guardar: " + pendiente));
    const UnicodeString empresa = cmbEmpresa->Code();
    LblEmpresa->setText(empresa.empty() ? QString()
                                        : ToQString(u"Empresa " + empresa + u" - " +
                                                    ustr::Trim(cmbEmpresa->Text())));
    LblUsuario->setText(ToQString(u"Usuario " + ustr::TrimRight(gStCodiUsua)));
    // Read from the login globals at each call. An empty protocol counts as the local server, the
    // same as "local".
    const RConnectionValues login = RConnectionValues::FromLoginGlobals();
    const UnicodeString protocolo = ustr::Trim(login.Protocol);
    LblServidor->setText(
        ToQString(protocolo == u"local" || protocolo.empty()
                      ? u"Servidor local"
                      : u"Servidor " + ustr::Trim(login.Server) + u" (" + protocolo + u")"));
}

void TfrmFormaMaestro::GuardarTodo() {
    // The refresh sits in a destructor so that it also runs when GuardarCambios raises: a refused
    // row must leave the buttons and the pending count right.
    struct Update {
        TfrmFormaMaestro* f;
        ~Update() { f->ActualizarBotonesGuardar(); }
    } update{this};
    GuardarCambios();
}

// Undoes what the window has pending on the current row of each dataset. Other rows posted and
// refused earlier stay in the log, unlike DescartarCambios, which empties it.
void TfrmFormaMaestro::CancelarTodo() {
    struct Update {
        TfrmFormaMaestro* f;
        ~Update() { f->ActualizarBotonesGuardar(); }
    } update{this};
    // Details first: cancelling a parent's row may move it and reopen them.
    for (auto it = guardados_.rbegin(); it != guardados_.rend(); ++it) {
        TClientDataSet* ds = *it;
        if (!ds->Active())
            continue;
        // The open edit has to be cancelled first, because DeshacerRegistro acts on a dataset in
        // browse state. Cancelling drops what was typed since the last post; the call below then
        // takes back the post itself, if the server never took it.
        if (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert)
            ds->Cancel();
        DeshacerRegistro(ds);
    }
}

// A tab parts each key from its meaning. The text is written by hand, so a key added or changed in
// CrearTeclas has to be changed here too.
UnicodeString TfrmFormaMaestro::TextoAyuda() {
    return u"Teclas de la pantalla:\n"
           u"Ctrl+S\tgrabar los cambios pendientes\n"
           u"Escape\tcancelar la edición del registro\n"
           u"Ctrl+N\tnuevo registro; Ctrl+Supr eliminarlo; Ctrl+E editarlo\n"
           u"Ctrl+Inicio, Ctrl+RePág, Ctrl+AvPág, Ctrl+Fin\tprimero, anterior, siguiente, último\n"
           u"F4\tbuscar la clase de nómina o elegir la fecha del campo\n"
           u"Ctrl+P\tvista preliminar del listado\n"
           u"Ctrl+F\tconsulta por ejemplo\n"
           u"Ctrl+H\thistorial de cambios del registro\n"
           u"Ctrl+Tab\tsalir de una grilla\n"
           u"Ctrl+Q, Alt+F4\tsalir\n"
           u"F1\testa ayuda";
}

void TfrmFormaMaestro::MostrarAyuda() {
    Application().Dialogs().MessageDlg(TextoAyuda(), TMsgDlgType::mtInformation,
                                       {TMsgDlgBtn::mbOK});
}

// Watches without consuming: the base class still gets the event and its answer is the one
// returned.
bool TfrmFormaMaestro::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ClientArea() && event->type() == QEvent::Resize)
        Redistribuir();
    return TForm::eventFilter(watched, event);
}

// Does nothing at this level. Redistribuir calls it with the width and height over the designed
// size, once the master grid has taken its share of the height.
void TfrmFormaMaestro::AmpliarControles(int, int) {}

// Shares out the room beyond the designed size. Both extras stop at 0, so a window smaller than
// designed leaves the grid at its least height and asks nobody to shrink.
void TfrmFormaMaestro::Redistribuir() {
    const QSize designed = DesignedClientSize();
    const int ancho = std::max(0, ClientArea()->width() - designed.width());
    const int alto = std::max(0, ClientArea()->height() - designed.height());
    // The master grid up to every row it holds, with at most half of the extra room.
    int filas = 0;
    // Without an open dataset the grid counts as having no rows.
    if (TDataSet* ds = DBGFrm->DataSet(); ds && ds->Active())
        filas = ds->RecordCount();
    // Header, rows, both frame edges and 2 pixels to spare. With a header of 24, 10 rows of 20 and
    // a frame of 1 it needs 24 + 200 + 2 + 2 = 228, which is 140 more than the 88 it has.
    const int necesita = DBGFrm->horizontalHeader()->sizeHint().height() +
                         filas * DBGFrm->RowHeight() + 2 * DBGFrm->frameWidth() + 2;
    // For those 140: with 400 of extra height it gets all 140 and 260 are left for
    // AmpliarControles; with 200 it gets half, 100, and the other rows are reached by scrolling.
    const int grilla = std::clamp(necesita - kGridHeight, 0, alto / 2);
    // Laid out again only when the height changes, since this runs at each resize of the window.
    if (GridPanel1->height() != kGridHeight + grilla) {
        GridPanel1->SetHeight(kGridHeight + grilla);
        RealignChildren(Panel2);
    }
    AmpliarControles(ancho, alto - grilla);
}

// ---------------------------------------------------------------- start-up and company

void TfrmFormaMaestro::FormCreate(TObject* Sender) {
    // Start-up, in an order the steps depend on: the session first, then the journal, whose key
    // comes from the login, then the companies, then the event hooks, and only then the first
    // opening of the master, so that its events already pass through them.
    Realinear();
    try {
        DCOMCnction->Connect(RConnectionValues::FromLoginGlobals());
    } catch (const Exception& e) {
        throw EServerError(u"No se pudo iniciar la sesión en el servidor de aplicaciones: " +
                           e.Message());
    }
    // From here on the user's code is the one the server answers with, not the one typed; the
    // journal, by contrast, keeps to the login's values.
    const SessionInfo session = DCOMCnction->AppServer()->Session();
    gStCodiUsua = session.UserCode;
    gStTipoUsuario = session.UserType;
    gStPassUsua = gStParPas;
    {
        const RConnectionValues login = RConnectionValues::FromLoginGlobals();
        // The protocol is trimmed and lowercased so that "LOCAL " and "local" lead to the same
        // journal. The line breaks keep the parts apart: without them alias "ab" with server "c"
        // would give the same text as "a" with "bc".
        diario_ = std::make_unique<TDiarioCambios>(Name(), login.User,
                                                   ustr::LowerAZ(ustr::Trim(login.Protocol)) +
                                                       u"\n" + login.Alias + u"\n" + login.Server);
    }

    // The host's company, or the first one when it names none; never another one in its place.
    const UnicodeString wanted = ustr::Trim(gStParEmp);
    // Company codes are handed on as 16-bit numbers, hence the range checks before the casts:
    // 40000 would turn into -25536, another company's code.
    std::int32_t wantedCode = 0;
    // What the start will read for the host's company goes with the list of companies.
    if (ustr::TryStrToInt(wanted, wantedCode) && wantedCode >= -32768 && wantedCode <= 32767)
        PreverCambioEmpresa(static_cast<std::int16_t>(wantedCode), true);
    LlenarEmpresas();
    if (wanted.empty()) {
        // There is a first item: LlenarEmpresas raises when the list is empty.
        cmbEmpresa->SetItemIndex(0);
    } else if (!ustr::TryStrToInt(wanted, wantedCode) || wantedCode < -32768 ||
               wantedCode > 32767) {
        throw Exception(u"\"" + wanted + u"\" no es un código de empresa.");
    } else if (!cmbEmpresa->SetCode(ustr::IntToStr(wantedCode))) {
        throw Exception(u"La empresa " + ustr::IntToStr(wantedCode) + u" no existe o el usuario " +
                        ustr::TrimRight(gStCodiUsua) + u" no puede abrirla.");
    }

    // Before VigilarMaestro, because both wrap the master's handlers and the later one ends up
    // outside. After a scroll the saving hooks therefore run first and the company is followed
    // last; after a delete, borrado_ is raised before the delete is sent. Swapping the two calls
    // would turn both orders round.
    RegistrarControles();
    VigilarMaestro();
    NotasZorvan->SetDataSet(dtsFrm->DataSet());
    NotasZorvan->SetForma(Name());
    NotasZorvan->SetCodigoUsuario(WideString(gStCodiUsua));
    if (NotasZorvan->TituloForma().empty())
        NotasZorvan->SetTituloForma(Caption());

    cmbEmpresaChange(Sender);
    ActualizarEstado();
    // Last, with the master open on the current company, because a recovery looks for its rows in
    // the open datasets.
    OfrecerDiario();
}

void TfrmFormaMaestro::LlenarEmpresas() {
    CdsGnUempr->Close();
    CdsGnUempr->Open();
    cmbEmpresa->ClearItems();
    TField* code = CdsGnUempr->FieldByName(u"COD_EMPR");
    TField* name = CdsGnUempr->FieldByName(u"NOM_EMPR");
    // Records are numbered from 1. While `view` lives, the two fields fetched above read record r.
    for (int r = 1; r <= CdsGnUempr->RecordCount(); ++r) {
        TRecordView view = CdsGnUempr->ViewRecord(r, false);
        cmbEmpresa->AddItem(ustr::TrimRight(name->AsString()), ustr::IntToStr(code->AsInteger()));
    }
    CdsGnUempr->Close();
    // FormCreate counts on this check when it selects the first item.
    if (cmbEmpresa->Items().Count() == 0)
        throw EServerError(
            u"El usuario no tiene empresas asignadas en el servidor de aplicaciones.");
}

// Makes the box's company the current one. The application's tag and gStCodiEmpr hold it and must
// change together, before anything is read: MostrarLogo and MostrarEmpresaActual take the company
// from the tag.
void TfrmFormaMaestro::cmbEmpresaChange(TObject* Sender) {
    int code = 0;
    if (!cmbEmpresa->CodigoEntero(code))
        throw Exception(u"No hay una empresa elegida.");
    // Kept so that the catch below can go back to them.
    const std::intptr_t before = Application().Tag();
    const UnicodeString beforeText = gStCodiEmpr;
    Application().SetTag(code);
    gStCodiEmpr = ustr::IntToStr(code);
    ActualizarEstado();
    // When the change comes from following the master's row, its scroll handler has already
    // announced the reads.
    if (!siguiendo_ && code >= -32768 && code <= 32767)
        PreverCambioEmpresa(static_cast<std::int16_t>(code), true);
    try {
        MostrarLogo();
        TDataSet* ds = dtsFrm->DataSet();
        if (!ds)
            return;
        // The master already stands on the right row, and closing and opening it would lose that
        // row, so only the notice is brought up to date.
        if (siguiendo_) {
            ActualizarAviso();
            return;
        }
        {
            // An opening lands on the dataset's first row, whatever its company. With company 3
            // chosen and the first row of company 1, the scroll handler would take the box back to
            // 1; the flag keeps it still until MostrarEmpresaActual has looked for the row of 3.
            const FlagUp adjusting(ajustando_);
            ds->Close();
            ds->Open();
        }
        MostrarEmpresaActual();
    } catch (...) {
        // A company whose rows could not be read is not the one shown: the one before stays
        // current, so nothing typed next lands on a row of a company the box does not show. (A
        // master already on the new company's row keeps it current.)
        if (!siguiendo_) {
            Application().SetTag(before);
            gStCodiEmpr = beforeText;
            VolverEmpresaActual();
            ActualizarEstado();
        }
        throw;
    }
}

// ---------------------------------------------------------------- the company of the master row

namespace {

// Null for no dataset, a closed or empty one, or one without the field. The field returned can
// itself be null, which callers check apart.
TField* CompanyOf(TDataSet* ds) {
    return ds && ds->Active() && !ds->IsEmpty() ? ds->FindField(u"COD_EMPR") : nullptr;
}

// The rows of `delta`, changes of ds, each by its labelled key fields (label and value; the
// current company's code left out), "; " between rows.
UnicodeString FilasDe(const TClientDataSet& ds, const Delta& delta) {
    UnicodeString out;
    for (const DeltaRow& row : delta.Rows) {
        // A deleted row is named by the values it had; inserted and changed rows by their new
        // ones.
        const PacketRow& values = row.Kind == TUpdateKind::ukDelete ? row.OldValues : row.NewValues;
        UnicodeString keys;
        // Bounded by both lists, so a row with fewer values than fields is read as far as it goes.
        for (std::size_t k = 0; k < delta.Fields.size() && k < values.size(); ++k) {
            const PacketField& f = delta.Fields[k];
            if (!(f.ProviderFlags & pfInKey))
                continue;
            // With company 3 current, a key of company 3 and concept 12 reads "Concepto 12" when
            // that is the field's label; a row of company 5 does say its company.
            if (f.Name == u"COD_EMPR" && !values[k].IsNullOrEmpty() &&
                values[k].AsInteger() == Application().Tag())
                continue;
            // A key without a label of its own (the parent's, on a child) is the parent's to say.
            TField* field = ds.FindField(f.Name);
            if (!field || field->DisplayLabel() == field->FieldName())
                continue;
            UnicodeString text;
            if (values[k].IsNullOrEmpty())
                text = u"(vacío)";
            else if (values[k].Type() == VarType::Date)
                text = dt::DateTimeToStr(values[k].AsDateTime());
            else
                text = values[k].AsString();
            if (!keys.empty())
                keys += u", ";
            keys += field->DisplayLabel() + u" " + text;
        }
        // No labelled key was left to name the row by, so it is still counted in words.
        if (keys.empty())
            keys = u"un registro";
        if (!out.empty())
            out += u"; ";
        out += keys;
    }
    return out;
}

// The rows of ds's change log, as FilasDe says them.
UnicodeString FilasPendientes(const TClientDataSet& ds) {
    return FilasDe(ds, ds.GetDelta());
}

// False also for a row whose company is null, so a new row without a company belongs to none.
bool RowOfCompany(TDataSet* ds, std::intptr_t code) {
    TField* company = CompanyOf(ds);
    return company && !company->IsNull() && company->AsInteger() == code;
}

} // namespace

void TfrmFormaMaestro::VigilarMaestro() {
    TDataSet* ds = dtsFrm->DataSet();
    // A dataset is hooked once, since a second pass would wrap the handlers again and follow each
    // scroll twice. A master without COD_EMPR is not watched: the box alone decides its company.
    if (!ds || ds == vigilado_ || !ds->FindField(u"COD_EMPR"))
        return;
    vigilado_ = ds;
    std::weak_ptr<bool> alive = alive_;
    // Tested in the handlers below before they touch the form, because the dataset they hang on
    // may outlast it.
    auto live = [alive] {
        const auto a = alive.lock();
        return a && *a;
    };
    // Each handler set here calls the one it found. A handler assigned to the dataset afterwards
    // takes the place of the whole chain, so the screen's own must be set before this or chain in
    // the same way.
    ds->AfterOpen = [this, live, previous = ds->AfterOpen](TDataSet* d) {
        if (previous)
            previous(d);
        // Tells the scroll that follows an open that the row it landed on was nobody's choice. An
        // opening made by cmbEmpresaChange does not count, since that one looks for its row
        // itself.
        if (live())
            abierto_ = !ajustando_;
    };
    ds->AfterScroll = [this, live, previous = ds->AfterScroll](TDataSet* d) {
        // Counts the scrolls, so that the deferred step after a cancel can tell whether the master
        // has moved since.
        if (live())
            ++desplazamientos_;
        // Expected before the master's own handlers run, so that the company change goes in the
        // request of what they fetch.
        if (live() && SeguiraFilaMaestra(d))
            PreverCambioEmpresa(static_cast<std::int16_t>(CompanyOf(d)->AsInteger()), false);
        // Tells which of the two calls below failed. If the earlier handler failed, the company
        // still has to be followed; if SeguirFilaMaestra itself failed, it is not tried twice.
        bool followed = false;
        try {
            if (previous)
                previous(d);
            followed = true;
            if (live())
                SeguirFilaMaestra(d);
        } catch (...) {
            // The row is another company's all the same, whatever could not be read for it: the
            // box says so (best effort; the first failure is the one to show).
            if (!followed && live()) {
                // A second failure is dropped here so that the throw below shows the first one.
                try {
                    SeguirFilaMaestra(d);
                } catch (...) {
                }
            }
            throw;
        }
    };
    ds->AfterDelete = [this, live, previous = ds->AfterDelete](TDataSet* d) {
        // The delete's own scroll follows: the company keeps its place, without its row.
        if (live())
            borrado_ = !ajustando_;
        try {
            if (previous)
                previous(d);
        } catch (...) {
            // A failed handler, such as a delete the server refused, must not leave the flag up
            // for some later scroll that has nothing to do with it.
            if (live())
                borrado_ = false;
            throw;
        }
    };
    ds->BeforeCancel = [this, live, previous = ds->BeforeCancel](TDataSet* d) {
        if (previous)
            previous(d);
        // Noted before the cancel because afterwards the dataset has already left the insert state
        // and the two kinds of cancel look the same.
        if (live())
            insercionCancelada_ = d->State() == TDataSetState::dsInsert;
    };
    ds->AfterCancel = [this, live, previous = ds->AfterCancel](TDataSet* d) {
        // Read and cleared before the earlier handler runs, which may itself cancel something.
        const bool insercion = insercionCancelada_;
        insercionCancelada_ = false;
        if (previous)
            previous(d);
        // A cancelled new row leaves the master on the row it stood on before, without a scroll:
        // that row's company is then the current one, and what follows the master's row (its
        // detail, their subdetail) follows that row, as after a move. A cancel that is part of
        // an insert or a move is over only once that has run (and its own scroll followed), so
        // the row is looked at when the cancel's event is.
        if (live() && !ajustando_ && !d->ControlsDisabled()) {
            // The count at the time of the cancel. If it is still the same when the timer fires,
            // no scroll has taken care of the row the master stands on.
            const std::uint64_t visto = desplazamientos_;
            QTimer::singleShot(0, this, [this, live, d, insercion, visto] {
                if (!live() || d != dtsFrm->DataSet())
                    return;
                Application().Guard([this, d, insercion, visto] {
                    // After a cancelled insertion without a scroll, the master's own AfterScroll
                    // is run as if the user had moved there, so details and company both follow.
                    // In the other cases the details are already right and only the company is
                    // looked at.
                    if (insercion && visto == desplazamientos_ && d->Active() && !d->IsEmpty() &&
                        d->State() == TDataSetState::dsBrowse && d->AfterScroll)
                        d->AfterScroll(d);
                    else
                        SeguirFilaMaestra(d);
                });
            });
        }
    };
    dtsFrm->OnStateChange = [this, live, previous = dtsFrm->OnStateChange](TDataSource* s) {
        if (previous)
            previous(s);
        if (!live())
            return;
        // Once the master leaves the insert state the company is no longer without a row: the new
        // row was posted or given up, and the notice goes.
        TDataSet* d = s->DataSet();
        if (!d || d->State() != TDataSetState::dsInsert)
            sinRegistro_ = false;
        ActualizarAviso();
    };
}

namespace {

// Walks the component tree and gathers the remote datasets that name a company parameter. Those
// whose Sigue() is true are passed over, but their own components are still searched.
void DataSetsDeEmpresa(TComponent* c, std::vector<RClientDataSet*>& out) {
    for (int i = 0; i < c->ComponentCount(); ++i) {
        TComponent* child = c->Components(i);
        if (auto* r = dynamic_cast<RClientDataSet*>(child);
            r && !r->ParametroEmpresa().empty() && !r->Sigue())
            out.push_back(r);
        DataSetsDeEmpresa(child, out);
    }
}

} // namespace

// Announces to the batching session the reads a change to `empresa` is about to make, so they can
// share a request. It changes nothing on the screen: without a connection, or with a session that
// does not batch, it returns and the reads are made unannounced. `reabrir` says whether the master
// will be opened again or already stands on the row.
void TfrmFormaMaestro::PreverCambioEmpresa(std::int16_t empresa, bool reabrir) {
    if (!DCOMCnction->Connected())
        return;
    RBatchingSession* session = BatchingSessionOf(DCOMCnction->AppServer());
    if (!session)
        return;
    std::vector<RClientDataSet*> datasets;
    DataSetsDeEmpresa(Owner() ? Owner() : this, datasets);
    if (Owner())
        DataSetsDeEmpresa(this, datasets);
    std::vector<RecordsRequest> fetches;
    // A dataset without a provider has nothing to ask the server for.
    for (RClientDataSet* ds : datasets)
        if (!ds->ProviderName().empty())
            fetches.push_back(ds->PeticionAnidada(empresa, {}));
    if (auto* master = dynamic_cast<RClientDataSet*>(dtsFrm->DataSet());
        master && !master->ProviderName().empty()) {
        // For a reopen the request names COD_EMPR and the company, the same pair
        // MostrarEmpresaActual then locates. For a row already reached it leaves the details out.
        RClientDataSet::Anidar como;
        if (reabrir) {
            como.Campo = u"COD_EMPR";
            como.Valor = Variant(empresa);
        } else {
            como.Detalles = false;
        }
        fetches.push_back(master->PeticionAnidada(empresa, como));
    }
    // Reads that are not datasets: the functions in lecturas_ build a request each for the company
    // given.
    std::vector<InvokeRequest> reads;
    for (const LecturaEmpresa& lectura : lecturas_)
        reads.push_back(lectura(empresa));
    session->Expect(fetches, reads);
}

// Foretells, without changing anything, whether SeguirFilaMaestra will change the company. Its
// conditions mirror that method's, so a change in one has to be carried to the other, or reads
// would be announced that are not made. An opening answers no, because it may yet go back to the
// current company's row.
bool TfrmFormaMaestro::SeguiraFilaMaestra(TDataSet* ds) const {
    if (abierto_ || ajustando_ || siguiendo_ || borrado_ || ds->ControlsDisabled() ||
        ds->State() != TDataSetState::dsBrowse)
        return false;
    // Only a company of the box is followed.
    TField* company = CompanyOf(ds);
    // With company 3 current and 1, 3 and 5 in the box, a row of 5 is followed, while a row of 3
    // or of 7 is not.
    return company && !company->IsNull() && company->AsInteger() != Application().Tag() &&
           cmbEmpresa->Codes().IndexOf(ustr::IntToStr(company->AsInteger())) >= 0;
}

void TfrmFormaMaestro::SeguirFilaMaestra(TDataSet* ds) {
    // Cleared even when the method returns early, so the mark serves the first scroll after an
    // opening and no later one.
    const bool opened = abierto_;
    abierto_ = false;
    if (ajustando_ || siguiendo_ || ds->ControlsDisabled())
        return;
    // After a delete the company does not change to that of the row the master fell on: the screen
    // stays with it, on a new row if it has none left.
    if (borrado_) {
        borrado_ = false;
        MostrarEmpresaActual();
        return;
    }
    if (ds->State() != TDataSetState::dsBrowse)
        return;
    TField* company = CompanyOf(ds);
    // The row belongs to the current company or to none, so there is nothing to follow.
    if (!company || company->IsNull() || company->AsInteger() == Application().Tag()) {
        ActualizarAviso();
        return;
    }
    // Opened again by a query: the current company's row when the query kept it.
    if (opened) {
        // A query that leaves companies 1, 3 and 5 with 3 current lands on 1; the Locate goes to 3
        // and the box does not change. If it leaves 1 and 5, nothing is found and the company
        // becomes 1 below. The flag keeps the Locate's own scroll from being followed.
        const FlagUp adjusting(ajustando_);
        if (ds->Locate(u"COD_EMPR", Variant(static_cast<std::int16_t>(Application().Tag())), 0)) {
            ActualizarAviso();
            return;
        }
    }
    // A company the box does not list is not opened: the current one stays as it was.
    if (!cmbEmpresa->SetCode(ustr::IntToStr(company->AsInteger())))
        return;
    // Makes cmbEmpresaChange keep the master open on this row and let its errors out without going
    // back to the earlier company.
    const FlagUp following(siguiendo_);
    cmbEmpresaChange(cmbEmpresa);
}

// Puts the master on the current company's row or, if there is none and the master can be written,
// on a new row for it. Without a master, or with one that has no COD_EMPR, only the notice is
// looked at.
void TfrmFormaMaestro::MostrarEmpresaActual() {
    TDataSet* ds = dtsFrm->DataSet();
    if (!ds || !ds->Active() || !ds->FindField(u"COD_EMPR")) {
        ActualizarAviso();
        return;
    }
    const std::intptr_t code = Application().Tag();
    const bool editing =
        ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
    // Already there: moving again would read the details once more and disturb a row being edited.
    if (RowOfCompany(ds, code) && (editing || ds->State() == TDataSetState::dsBrowse)) {
        ActualizarAviso();
        return;
    }
    {
        const FlagUp adjusting(ajustando_);
        const bool found =
            !ds->IsEmpty() && ds->Locate(u"COD_EMPR", Variant(static_cast<std::int16_t>(code)), 0);
        // A read-only master shows no row for a company without one.
        if (!found && !ds->ReadOnly()) {
            ds->Insert();
            // Taken from the state and not assumed, because the insertion may not have stood after
            // the dataset's own handlers ran.
            sinRegistro_ = ds->State() == TDataSetState::dsInsert;
        }
    }
    ActualizarAviso();
}

// The mark alone is not enough: the new row must still be open and carry the current company. A
// new row the user starts by hand does not raise it.
bool TfrmFormaMaestro::SinRegistro() const {
    TDataSet* ds = dtsFrm->DataSet();
    return sinRegistro_ && ds && ds->State() == TDataSetState::dsInsert &&
           RowOfCompany(ds, Application().Tag());
}

void TfrmFormaMaestro::ActualizarAviso() {
    const bool show = SinRegistro();
    if (show) {
        // Works on a copy, so the text keeps its %1 for the next company. With "Sin datos de %1"
        // and company 3 the notice ends in "3 - " and the name in the box.
        UnicodeString text = avisoSinRegistro_;
        const auto at = text.find(u"%1");
        if (at != UnicodeString::npos)
            text.replace(at, 2, cmbEmpresa->Code() + u" - " + cmbEmpresa->Text());
        PnlSinRegistro->SetCaption(text);
    }
    // True just when the panel has to change. isHidden and not isVisible, because Qt reports the
    // children of a window not yet shown as not visible even when they are set to appear.
    if (PnlSinRegistro->isHidden() == show) {
        PnlSinRegistro->SetVisible(show);
        RealignChildren(Panel2);
    }
}

void TfrmFormaMaestro::RecalcularFilaMaestra() {
    TDataSet* ds = dtsFrm->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    { TRecordView view = ds->ViewRecord(ds->RecNo(), true); }
    // Every control hears that the row changed.
    ds->DisableControls();
    ds->EnableControls();
}

void TfrmFormaMaestro::MostrarLogo() {
    // Closed first so that the opening below reads with the new parameter.
    CdsGnEmpre->Close();
    CdsGnEmpre->ParamByName(u"PSM_COD_EMPR")
        ->SetAsSmallInt(static_cast<std::int16_t>(Application().Tag()));
    CdsGnEmpre->Open();
    QPixmap logo;
    if (TField* f = CdsGnEmpre->FindField(u"BMP_REPO");
        f && !CdsGnEmpre->IsEmpty() && !f->IsNull()) {
        const Variant v = f->Value();
        // Without a field, a row, a value or bytes Qt can decode, `logo` stays null and the
        // suite's mark is shown.
        if (v.Type() == VarType::Blob) {
            const Blob& bytes = v.AsBlob();
            logo.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
        }
    }
    // A logo is made smaller when it does not fit and never larger. One of 400 by 100 in the 176
    // by 61 available is scaled by 0.44, to 176 by 44; one of 100 by 40 stays as it is.
    const QSize area(kLogoWidth - 4, kMenuPanelHeight - 4);
    if (logo.isNull())
        logo = SuiteLogo(area.width(), area.height());
    else if (logo.width() > area.width() || logo.height() > area.height())
        logo = logo.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ImgZorvan->SetPicture(logo);
}

// The tag is what rules here: the box is made to agree with it, never the other way round.
void TfrmFormaMaestro::VolverEmpresaActual() {
    cmbEmpresa->SetCode(ustr::IntToStr(Application().Tag()));
}

void TfrmFormaMaestro::CambiarTamano(int ancho, int alto) {
    SetBounds(Left(), Top(), ancho, alto);
    Realinear();
}

void TfrmFormaMaestro::CambiarAltura(int alto) {
    SetHeight(alto);
    Realinear();
}

// A hidden window hears no resize: its aligned panels are laid out here for the size it has.
void TfrmFormaMaestro::Realinear() {
    // From the outside in, because a panel gets its size when its container is laid out, and its
    // own contents can be placed only after that.
    for (QWidget* w : {ClientArea(), static_cast<QWidget*>(PnlMenu),
                       static_cast<QWidget*>(PnlZorvan), static_cast<QWidget*>(PnlFrmPrncpal),
                       static_cast<QWidget*>(Panel2), static_cast<QWidget*>(GridPanel1)})
        RealignChildren(w);
}

// ---------------------------------------------------------------- saving

void TfrmFormaMaestro::RegistrarControles() {
    // Gathers the data sources behind the form's grids, navigators, edits and date buttons. Their
    // client datasets get the saving hooks, and the sources then report their changes to the
    // status labels.
    std::vector<TDataSource*> fuentes;
    auto add = [this, &fuentes](TDataSource* source) {
        if (!source)
            return;
        if (auto* cds = dynamic_cast<TClientDataSet*>(source->DataSet()))
            GuardarAlGrabar(cds);
        // A source shared by ten edits enters once; otherwise its handlers would be chained ten
        // times and run as often at each change.
        if (std::find(fuentes.begin(), fuentes.end(), source) == fuentes.end())
            fuentes.push_back(source);
    };
    // The master goes first so that it comes ahead of the datasets found in the loop.
    // GuardarCambios walks the list in that order and CancelarTodo backwards.
    add(dtsFrm);
    for (int i = 0; i < ComponentCount(); ++i) {
        TComponent* c = Components(i);
        if (auto* g = dynamic_cast<TDBGrid*>(c)) {
            add(g->DataSource());
            // A cancel in the grid drops the open edit; if the row underneath had been posted and
            // refused, that post is taken back as well.
            g->AfterCancel = [this, g](TObject*) {
                if (auto* cds = dynamic_cast<TClientDataSet*>(g->DataSet()))
                    DeshacerRegistro(cds);
            };
        } else if (auto* n = dynamic_cast<TDBNavigator*>(c)) {
            add(n->DataSource());
            n->AfterAction = [this, n](TObject*, TNavigateBtn b) {
                TDataSource* s = n->DataSource();
                auto* cds = s ? dynamic_cast<TClientDataSet*>(s->DataSet()) : nullptr;
                if (b == TNavigateBtn::nbCancel && cds)
                    DeshacerRegistro(cds);
            };
            // The main navigator is left out because CrearTeclas gave it handlers that act on the
            // whole window.
            if (n != ZNvgdrFrm) {
                // Rows posted and not yet taken by the server keep ✓ enabled, and it sends them
                // again.
                auto unsent = [n] {
                    TDataSource* s = n->DataSource();
                    auto* cds = s ? dynamic_cast<TClientDataSet*>(s->DataSet()) : nullptr;
                    return cds && cds->Active() && cds->State() == TDataSetState::dsBrowse &&
                                   cds->ChangeCount() > 0
                               ? cds
                               : nullptr;
                };
                n->AlsoEnabled = [unsent](TNavigateBtn b) {
                    return b == TNavigateBtn::nbPost && unsent() != nullptr;
                };
                // With something unsent the press is spent on sending it again; otherwise false
                // lets the navigator post as usual.
                n->OwnAction = [this, unsent](TNavigateBtn b) {
                    TClientDataSet* cds = b == TNavigateBtn::nbPost ? unsent() : nullptr;
                    if (cds)
                        AplicarCambios(cds);
                    return cds != nullptr;
                };
            }
        } else if (auto* e = dynamic_cast<TDBEdit*>(c))
            add(e->DataSource());
        else if (auto* d = dynamic_cast<TDateButton*>(c))
            add(d->DataSource());
    }
    // Chained in a second pass, when the list is complete. A data change rewrites just the labels;
    // a change of state also refreshes the navigator, whose buttons depend on it.
    std::weak_ptr<bool> alive = alive_;
    for (TDataSource* s : fuentes)
        s->OnDataChange = [this, alive, previous = s->OnDataChange](TDataSource* src, TField* f) {
            if (previous)
                previous(src, f);
            const auto a = alive.lock();
            if (a && *a)
                ActualizarEstado();
        };
    for (TDataSource* s : fuentes)
        s->OnStateChange = [this, alive, previous = s->OnStateChange](TDataSource* src) {
            if (previous)
                previous(src);
            const auto a = alive.lock();
            if (a && *a)
                ActualizarBotonesGuardar();
        };
}

// Hooks a dataset so that a post or a delete goes to the server at once, and so that no move or
// close drops pending rows unasked. A dataset already in the list is left alone, because hooking
// it twice would send and ask twice.
void TfrmFormaMaestro::GuardarAlGrabar(TClientDataSet* ds) {
    if (!ds || std::find(guardados_.begin(), guardados_.end(), ds) != guardados_.end())
        return;
    guardados_.push_back(ds);
    std::weak_ptr<bool> alive = alive_;
    // Moving the parent makes the details read again, so their pending rows are settled before.
    // The dataset's own are not asked about, since a scroll keeps them. ConfirmarDetalles raises
    // EAbort when the user backs out, and that stops the move.
    ds->BeforeScroll = [this, alive, ds, previous = ds->BeforeScroll](TDataSet* d) {
        if (previous)
            previous(d);
        const auto a = alive.lock();
        if (a && *a)
            ConfirmarDetalles(ds, false);
    };
    // A row still waiting for the server shows so whenever it is the current row: in edit, with
    // the user's values, to be corrected and posted again or cancelled.
    ds->AfterScroll = [this, alive, ds, previous = ds->AfterScroll](TDataSet* d) {
        if (previous)
            previous(d);
        const auto a = alive.lock();
        if (a && *a && ds->State() == TDataSetState::dsBrowse && !ds->IsEmpty() &&
            ds->UpdateStatus() != TUpdateStatus::usUnmodified)
            ds->Edit();
    };
    // A close drops the rows it holds (a new query, a reopen for another parent row).
    ds->BeforeClose = [this, alive, ds, previous = ds->BeforeClose](TDataSet* d) {
        if (previous)
            previous(d);
        const auto a = alive.lock();
        if (a && *a)
            ConfirmarDetalles(ds, true);
    };
    // Builds the handler shared by AfterPost and AfterDelete. During a recovery nothing is sent:
    // the rows put back stay pending until the user saves them.
    auto chain = [this, alive, ds](TDataSetNotifyEvent previous) {
        return [this, alive, ds, previous](TDataSet* d) {
            if (previous)
                previous(d);
            const auto a = alive.lock();
            if (a && *a && !recuperando_)
                AplicarCambios(ds);
        };
    };
    ds->AfterPost = chain(ds->AfterPost);
    ds->AfterDelete = chain(ds->AfterDelete);
}

// Sends ds's change log and raises when something of it is left pending. With an empty log it
// returns at once, so callers can pass datasets that may have nothing to send.
void TfrmFormaMaestro::AplicarCambios(TClientDataSet* ds) {
    if (!ds->Active() || ds->ChangeCount() == 0)
        return;
    // Kept on this desktop before the server is asked, until it answers.
    AnotarDiario();
    std::vector<UnicodeString> reasons;
    const TReconcileErrorEvent own = ds->OnReconcileError;
    // Stands in front of the dataset's own handler just for this call, to collect the server's
    // reasons; the own one, if there is one, still decides the action.
    ds->OnReconcileError = [&reasons, own](TClientDataSet* d, EReconcileError* e, TUpdateKind k,
                                           TReconcileAction& action) {
        reasons.push_back(e->Message());
        if (own)
            own(d, e, k, action);
    };
    // The temporary handler refers to `reasons`, a local. This guard is declared after it and so
    // is destroyed before it, which takes the handler off while the vector still exists.
    struct Restore {
        TClientDataSet* ds;
        const TReconcileErrorEvent& own;
        ~Restore() { ds->OnReconcileError = own; }
    } restore{ds, own};
    struct Update {
        TfrmFormaMaestro* f;
        TClientDataSet* ds;
        int before;
        ~Update() {
            // Rows taken are the count before less the count left: 3 sent and 1 refused note 2
            // saved. A dataset that was closed meanwhile counts 0. This runs on success and on
            // failure alike, and the journal written next holds just what is still pending, or
            // goes when nothing is.
            f->AnotarGuardado(ds, before - (ds->Active() ? ds->ChangeCount() : before));
            f->AnotarDiario();
            f->ActualizarBotonesGuardar();
        }
    } update{this, ds, ds->ChangeCount()};
    // Still pending: the user's row goes back to edit so nothing typed is lost from view.
    auto backToEdit = [ds] {
        if (ds->Active() && ds->State() == TDataSetState::dsBrowse && !ds->IsEmpty() &&
            ds->UpdateStatus() != TUpdateStatus::usUnmodified)
            ds->Edit();
    };
    // Each row stands on its own: a row refused earlier and still pending does not hold back the
    // rows posted since (with no limit of errors the server keeps what it takes).
    try {
        // Either sign is enough: errors may have been reported and yet no change be left in the
        // log.
        if (ds->ApplyUpdates(-1) == 0 || ds->ChangeCount() == 0)
            return;
    } catch (const EAbort&) {
        // Caught ahead of Exception so that a silent stop is not reworded as a failure of the
        // server.
        throw;
    } catch (const Exception& e) {
        // Not taken: the server was not reached or did not answer. Nothing left the log.
        backToEdit();
        throw EDatabaseError(e.Message() +
                             u" Los cambios no se guardaron en el servidor; siguen "
                             u"pendientes (" +
                             FilasPendientes(*ds) +
                             u"): grábelos de nuevo cuando el servidor responda, o cancélelos.");
    }
    backToEdit();
    // The server's reason is a sentence of its own, with its own full stop.
    UnicodeString message = u"Los cambios no se guardaron en el servidor.";
    // A dataset with a handler of its own has already been given the reasons there. Without one,
    // the first is quoted and the others are left out.
    if (!own && !reasons.empty())
        message += u" " + reasons.front();
    message += u" Siguen pendientes (" + FilasPendientes(*ds) +
               u"): corríjalos y grábelos de nuevo, o cancélelos.";
    throw EDatabaseError(message);
}

void TfrmFormaMaestro::DeshacerRegistro(TClientDataSet* ds) {
    if (!ds->Active() || ds->IsEmpty() || ds->State() != TDataSetState::dsBrowse)
        return;
    // Taken before the revert, which changes it, or takes the row away if it was an insertion.
    const TUpdateStatus status = ds->UpdateStatus();
    if (status == TUpdateStatus::usUnmodified)
        return;
    // Takes back this row alone. The journal is written again straight after, so that a crash does
    // not bring the undone change back.
    ds->RevertRecord();
    AnotarDiario();
    // The originals are what the server held when the row was read; a refusal often means it
    // holds something else now.
    if (status == TUpdateStatus::usModified && ds->ChangeCount() == 0)
        ds->Refresh();
}

bool TfrmFormaMaestro::HayCambiosPendientes(const std::vector<TClientDataSet*>& datasets) {
    return std::any_of(datasets.begin(), datasets.end(),
                       [](const TClientDataSet* ds) { return ds->HasPendingChanges(); });
}

// Two passes: the first closes open edits, whose posts are sent at once by the AfterPost hook; the
// second sends again what was refused earlier and had no edit open. The first failure raises and
// leaves the datasets after it untouched.
void TfrmFormaMaestro::GuardarCambios(const std::vector<TClientDataSet*>& datasets) {
    for (TClientDataSet* ds : datasets)
        if (ds->Active())
            ds->CheckBrowseMode();
    for (TClientDataSet* ds : datasets)
        AplicarCambios(ds);
}

// Drops the open edit and the whole change log of each dataset. The journal is not touched here,
// so the caller writes it afterwards.
void TfrmFormaMaestro::DescartarCambios(const std::vector<TClientDataSet*>& datasets) {
    for (TClientDataSet* ds : datasets) {
        if (!ds->Active())
            continue;
        if (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert)
            ds->Cancel();
        ds->CancelUpdates();
    }
}

// Asks about the pending rows of the details of ds at every depth, and about its own too with
// `tambienEste`.
void TfrmFormaMaestro::ConfirmarDetalles(TClientDataSet* ds, bool tambienEste) {
    std::vector<TClientDataSet*> afectados;
    if (tambienEste)
        afectados.push_back(ds);
    if (auto* r = dynamic_cast<RClientDataSet*>(ds)) {
        std::vector<RClientDataSet*> detalles(r->Detalles().begin(), r->Detalles().end());
        // The list grows while it is walked, hence an index and not an iterator. With details B
        // and C, and D under B, it starts as B, C; D is added while B is visited and comes last.
        for (std::size_t i = 0; i < detalles.size(); ++i) {
            afectados.push_back(detalles[i]);
            for (RClientDataSet* d : detalles[i]->Detalles())
                detalles.push_back(d);
        }
    }
    // EAbort stops the scroll or the close that asked, with the rows still there.
    if (!ConfirmarCambiosPendientes(afectados))
        throw EAbort();
}

// True means the caller may go on: nothing was pending, or it was saved or discarded. A save that
// fails does not return false but raises.
bool TfrmFormaMaestro::ConfirmarCambiosPendientes(const std::vector<TClientDataSet*>& datasets) {
    if (!HayCambiosPendientes(datasets))
        return true;
    // Saving or discarding may move the master; the company stays the one being left.
    const FlagUp adjusting(ajustando_);
    switch (Application().Dialogs().MessageDlg(
        u"¿Desea guardar los cambios?", TMsgDlgType::mtConfirmation,
        {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel})) {
    case mrYes:
        GuardarCambios(datasets);
        return true;
    case mrNo:
        DescartarCambios(datasets);
        // Without this the journal would offer the discarded changes again after a crash.
        AnotarDiario();
        return true;
    // Closing the dialog without choosing counts as Cancel: nothing is saved or dropped.
    default:
        return false;
    }
}

// ---------------------------------------------------------------- the local journal

namespace {

// The company a change of the log belongs to: its COD_EMPR, the current company without one.
int EmpresaDe(const Delta& delta, const DeltaRow& row) {
    // The same choice as in FilasDe: a delete carries its company in the old values.
    const PacketRow& values = row.Kind == TUpdateKind::ukDelete ? row.OldValues : row.NewValues;
    for (std::size_t k = 0; k < delta.Fields.size() && k < values.size(); ++k)
        if (delta.Fields[k].Name == u"COD_EMPR" && !values[k].IsNullOrEmpty())
            return values[k].AsInteger();
    return static_cast<int>(Application().Tag());
}

// Null and empty count as the same. Dates are compared as dates and the rest as text, so a 5 read
// as a small integer equals a 5 from the journal kept as a wider one.
bool MismoValor(const Variant& a, const Variant& b) {
    if (a.IsNullOrEmpty() || b.IsNullOrEmpty())
        return a.IsNullOrEmpty() && b.IsNullOrEmpty();
    if (a.Type() == VarType::Date || b.Type() == VarType::Date)
        return a.AsDateTime() == b.AsDateTime();
    return a.AsString() == b.AsString();
}

// Upper and lower case count as the same; -1 when the log has no such field.
int IndiceDe(const Delta& delta, const UnicodeString& name) {
    for (std::size_t k = 0; k < delta.Fields.size(); ++k)
        if (ustr::SameTextAZ(delta.Fields[k].Name, name))
            return static_cast<int>(k);
    return -1;
}

// Moves ds to the row whose `fields` hold `values`, unless it is there already (a move to the
// row it stands on reads its details again). False when there is no such row.
bool IrA(TDataSet* ds, const std::vector<UnicodeString>& fields,
         const std::vector<Variant>& values) {
    // Without fields to look for, the row the dataset stands on will do, if there is one.
    if (fields.empty())
        return ds->Active() && !ds->IsEmpty();
    if (ds->Active() && !ds->IsEmpty()) {
        bool here = true;
        for (std::size_t i = 0; i < fields.size() && here; ++i)
            here = MismoValor(ds->FieldByName(fields[i])->Value(), values[i]);
        if (here)
            return true;
    }
    // Names are joined by semicolons with an array of values in the same order: A and B give "A;B"
    // and two values. A single field passes its value bare, not an array of one.
    UnicodeString keys;
    Variant keyValues = Variant::CreateArray(0, static_cast<int>(fields.size()) - 1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        keys += (i ? u";" : u"") + fields[i];
        keyValues[static_cast<int>(i)] = values[i];
    }
    return ds->Active() && ds->Locate(keys, fields.size() == 1 ? values[0] : keyValues, 0);
}

// Writes the journal's value of every field of `delta` that `which` marks into ds's row.
void Escribir(TDataSet* ds, const Delta& delta, const PacketRow& values,
              const std::vector<bool>& which) {
    // `which` holds the change's marks; fields past its end count as unmarked. Calculated fields
    // are skipped, and a null in the journal clears the field, which is also a change the user
    // made.
    for (std::size_t k = 0; k < delta.Fields.size(); ++k) {
        if (k >= which.size() || !which[k])
            continue;
        TField* f = ds->FindField(delta.Fields[k].Name);
        if (!f || f->Calculated())
            continue;
        if (values[k].IsNullOrEmpty())
            f->Clear();
        else
            f->SetValue(values[k]);
    }
}

// 0 for a dataset without a master, 1 for its details and 2 for theirs. RecuperarDiario sorts by
// it.
int Profundidad(TClientDataSet* ds) {
    int n = 0;
    for (auto* r = dynamic_cast<RClientDataSet*>(ds); r && r->Maestro(); r = r->Maestro())
        ++n;
    return n;
}

} // namespace

// Writes the journal anew from the change logs, so it can be called after any step that alters
// them. It does nothing before FormCreate has made the journal, nor during a recovery, when a log
// half put back would replace the file being recovered.
void TfrmFormaMaestro::AnotarDiario() {
    if (!diario_ || recuperando_)
        return;
    // A journal belongs to one company, while a log can hold rows of several: changes of 3 and 5
    // end up in two files.
    std::map<int, std::vector<TDiarioCambios::Conjunto>> porEmpresa;
    for (TClientDataSet* ds : guardados_) {
        if (!ds->Active() || ds->ChangeCount() == 0)
            continue;
        const Delta delta = ds->GetDelta();
        std::map<int, Delta> partes;
        for (const DeltaRow& row : delta.Rows) {
            Delta& parte = partes[EmpresaDe(delta, row)];
            // Each part carries the whole field list, because the values in its rows are matched
            // to fields by position.
            parte.Fields = delta.Fields;
            parte.Rows.push_back(row);
        }
        for (auto& [empresa, parte] : partes)
            porEmpresa[empresa].push_back({ds->Name(), std::move(parte)});
    }
    try {
        for (auto& [empresa, conjuntos] : porEmpresa) {
            // A journal of a desktop that died, not offered yet, is kept rather than replaced.
            if (!diarioEscrito_.count(empresa) && !diarioOfrecido_.count(empresa) &&
                diario_->Existe(empresa))
                diario_->Apartar(empresa);
            // Noted before the write: if Escribir fails, a later call must not take the file for
            // one a dead desktop left and set it aside.
            diarioEscrito_.insert(empresa);
            diario_->Escribir(empresa, conjuntos);
        }
        // Companies written before that have nothing pending now lose their file. If Borrar
        // raises, the company stays in the set and the next call tries again.
        for (auto it = diarioEscrito_.begin(); it != diarioEscrito_.end();) {
            if (porEmpresa.count(*it)) {
                ++it;
                continue;
            }
            diario_->Borrar(*it);
            it = diarioEscrito_.erase(it);
        }
    } catch (const Exception& e) {
        // Said once per screen: the journal is an extra, and its failure stops neither the save
        // nor the user at each post.
        if (avisoDiario_)
            return;
        avisoDiario_ = true;
        Application().Dialogs().MessageDlg(
            e.Message() + u" Los cambios se siguen enviando al servidor, pero si este equipo se "
                          u"apaga antes de que los guarde, se perderán.",
            TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
    }
}

// Offers the changes a former run left for the current company, at the start and after each change
// of company in the box.
void TfrmFormaMaestro::OfrecerDiario() {
    if (!diario_)
        return;
    const int empresa = static_cast<int>(Application().Tag());
    // The order of the tests counts. A file this screen wrote is not an old one; the insert then
    // marks the company as offered and fails if it already was, so the question is put once per
    // company; the disk is looked at last.
    if (diarioEscrito_.count(empresa) || !diarioOfrecido_.insert(empresa).second ||
        !diario_->Existe(empresa))
        return;
    IDialogService& dialogs = Application().Dialogs();
    const UnicodeString deEmpresa = u" de la empresa " + ustr::IntToStr(empresa);
    // Moves the file aside and tells the user why and where it is. If it cannot be moved, that is
    // said too and nothing is raised, so the screen goes on.
    auto apartar = [&](const UnicodeString& porque) {
        UnicodeString aparte;
        try {
            aparte = diario_->Apartar(empresa);
        } catch (const Exception& e) {
            dialogs.MessageDlg(porque + u" " + e.Message(), TMsgDlgType::mtWarning,
                               {TMsgDlgBtn::mbOK});
            return;
        }
        dialogs.MessageDlg(porque + u" El archivo se guardó aparte, tal como estaba: " + aparte +
                               u".",
                           TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
    };
    TDiarioCambios::Contenido contenido;
    // The narrower exception has to come first. A journal that makes no sense is set aside; after
    // another kind of failure the file stays where it is.
    try {
        contenido = diario_->Leer(empresa);
    } catch (const EDiarioIlegible& e) {
        apartar(u"Los cambios sin guardar" + deEmpresa + u" no se pueden leer: " + e.Message() +
                u".");
        return;
    } catch (const Exception& e) {
        dialogs.MessageDlg(u"Los cambios sin guardar" + deEmpresa + u" no se pueden leer: " +
                               e.Message(),
                           TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        return;
    }
    const UnicodeString hora = HoraDeDiario(contenido.Hora);
    const TModalResult answer =
        dialogs.MessageDlg(u"Hay cambios sin guardar del " + hora + u": ¿recuperarlos?",
                           TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
    // Only a clear No removes the changes for good.
    if (answer == mrNo) {
        try {
            diario_->Borrar(empresa);
        } catch (const Exception& e) {
            dialogs.MessageDlg(e.Message(), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
            return;
        }
        dialogs.MessageDlg(u"Se descartaron los cambios sin guardar del " + hora + u".",
                           TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
        return;
    }
    // The dialog was closed without an answer, which is not a refusal: the file is set aside
    // instead of deleted.
    if (answer != mrYes) {
        apartar(u"Los cambios sin guardar del " + hora + u" no se recuperaron.");
        return;
    }
    std::vector<UnicodeString> fallos;
    {
        // The first flag keeps the posts below from being sent and the journal from being
        // rewritten; the second keeps the company from following the master's moves. Both must be
        // down again before AnotarDiario is called further on, or it would return without writing.
        const FlagUp recovering(recuperando_);
        const FlagUp adjusting(ajustando_);
        RecuperarDiario(contenido, fallos);
    }
    // The file is moved whole, rows recovered included, and before AnotarDiario writes a new one
    // under the same name. What could not be put back is thus still there to be consulted.
    if (!fallos.empty()) {
        UnicodeString lista;
        for (const UnicodeString& f : fallos)
            lista += (lista.empty() ? u"" : u"; ") + f;
        apartar(u"De los cambios sin guardar del " + hora + u" no se pudieron recuperar " +
                (fallos.size() == 1 ? UnicodeString(u"uno") : ustr::IntToStr(fallos.size())) +
                u" (" + lista + u").");
    }
    // From here the journal is what the screen holds (written before the old one goes, so a
    // crash in between loses nothing); rows recovered show as pending.
    diarioOfrecido_.insert(empresa);
    AnotarDiario();
    if (!diarioEscrito_.count(empresa) && diario_->Existe(empresa)) {
        // Nothing was left to post again (a row deleted meanwhile, say): nothing is pending.
        try {
            diario_->Borrar(empresa);
        } catch (const Exception& e) {
            dialogs.MessageDlg(e.Message(), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        }
    }
    for (TClientDataSet* ds : guardados_)
        if (ds->Active() && ds->State() == TDataSetState::dsBrowse && !ds->IsEmpty() &&
            ds->UpdateStatus() != TUpdateStatus::usUnmodified)
            ds->Edit();
    ActualizarBotonesGuardar();
}

void TfrmFormaMaestro::RecuperarDiario(const TDiarioCambios::Contenido& contenido,
                                       std::vector<UnicodeString>& fallos) {
    struct Paso {
        TClientDataSet* ds;
        const TDiarioCambios::Conjunto* conjunto;
    };
    // The steps point into `contenido` and guardados_, neither of which changes during the
    // recovery.
    std::vector<Paso> pasos;
    for (const TDiarioCambios::Conjunto& c : contenido.Conjuntos) {
        // Matched by component name: renaming a dataset makes the journals written before unable
        // to find it. The other datasets of the journal are still recovered.
        auto it = std::find_if(guardados_.begin(), guardados_.end(),
                               [&](TClientDataSet* ds) { return ds->Name() == c.Nombre; });
        if (it == guardados_.end()) {
            fallos.push_back(u"«" + c.Nombre + u"»: no es de esta pantalla");
            continue;
        }
        pasos.push_back({*it, &c});
    }
    // Parents before their details, so a child finds the row it belongs to.
    std::stable_sort(pasos.begin(), pasos.end(), [](const Paso& a, const Paso& b) {
        // Within the same depth the sort, being stable, keeps the order of the journal.
        return Profundidad(a.ds) < Profundidad(b.ds);
    });
    for (const Paso& paso : pasos) {
        TClientDataSet* ds = paso.ds;
        const Delta& delta = paso.conjunto->Cambios;
        for (const DeltaRow& row : delta.Rows) {
            // The row on its own, so that a failure can be named by FilasDe.
            Delta una{delta.Fields, {row}};
            // Tried row by row: one that fails goes to `fallos` and the next ones still have their
            // turn.
            try {
                for (const PacketField& f : delta.Fields)
                    if (!ds->FindField(f.Name))
                        throw Exception(u"el campo " + f.Name + u" ya no existe");
                const PacketRow& values =
                    row.Kind == TUpdateKind::ukDelete ? row.OldValues : row.NewValues;
                // The row it belongs to, in its master.
                auto* r = dynamic_cast<RClientDataSet*>(ds);
                // A detail shows the rows of its master's current row, so the master moves first.
                // Each link says which field of the master answers to which parameter; the value
                // is taken from the journal's row under the parameter's name. Links the journal
                // has no field for are left out of the search.
                if (r && r->Maestro()) {
                    std::vector<UnicodeString> fields;
                    std::vector<Variant> keys;
                    for (const RClientDataSet::Vinculo& v : r->VinculosConMaestro()) {
                        const int k = IndiceDe(delta, v.Parametro);
                        if (k < 0)
                            continue;
                        fields.push_back(v.Campo);
                        keys.push_back(values[static_cast<std::size_t>(k)]);
                    }
                    if (!IrA(r->Maestro(), fields, keys))
                        throw Exception(u"no se encontró el registro al que pertenece");
                }
                if (!ds->Active())
                    throw Exception(u"no se pudieron leer sus registros");
                // A row as read: by its key, as it was read.
                std::vector<UnicodeString> keyFields;
                std::vector<Variant> keyValues;
                // Changed and deleted rows are looked for by their old key: if the user changed
                // the key itself, the server still knows the row by the one before.
                if (row.Kind != TUpdateKind::ukInsert)
                    for (std::size_t k = 0; k < delta.Fields.size(); ++k)
                        if (delta.Fields[k].ProviderFlags & pfInKey) {
                            keyFields.push_back(delta.Fields[k].Name);
                            keyValues.push_back(row.OldValues[k]);
                        }
                switch (row.Kind) {
                case TUpdateKind::ukInsert:
                    // A company without a row of its own already stands on a new one.
                    if (ds->State() != TDataSetState::dsInsert || ds->Modified())
                        ds->Append();
                    // Only the fields marked as changed are written; the others keep what the new
                    // row was given when it was opened.
                    Escribir(ds, delta, row.NewValues, row.Changed);
                    ds->Post();
                    break;
                case TUpdateKind::ukModify:
                    if (keyFields.empty() || !IrA(ds, keyFields, keyValues))
                        throw Exception(u"el registro ya no existe en el servidor");
                    ds->Edit();
                    // The fields the user did not change keep the values just read from the
                    // server, which may be newer than the journal's.
                    Escribir(ds, delta, row.NewValues, row.Changed);
                    ds->Post();
                    // Gives the change just posted the original values of the journal in place of
                    // those read a moment ago, so the log says again what the user had started
                    // from.
                    ds->SetLastOriginal(row.OldValues);
                    break;
                case TUpdateKind::ukDelete:
                    // Gone already: nothing is left to delete.
                    if (keyFields.empty() || !IrA(ds, keyFields, keyValues))
                        break;
                    ds->Delete();
                    ds->SetLastOriginal(row.OldValues);
                    break;
                }
            } catch (const Exception& e) {
                // A row left half written would get in the way of the next one, so it is dropped
                // before the failure is noted.
                if (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert)
                    ds->Cancel();
                fallos.push_back(FilasDe(*ds, una) + u": " + e.Message());
            }
        }
    }
    // Whatever moved, the master stays on the current company's row.
    TDataSet* master = dtsFrm->DataSet();
    if (master && master->Active() && !RowOfCompany(master, Application().Tag()) &&
        master->State() == TDataSetState::dsBrowse)
        MostrarEmpresaActual();
}

// ---------------------------------------------------------------- export

std::vector<TfrmFormaMaestro::TColumnaExportada>
TfrmFormaMaestro::ColumnasDeGrilla(const TDBGrid* grid) {
    // Visible columns tied to a field, in the grid's order. The entries point to the grid's own
    // columns and fields, so they serve only while those exist.
    std::vector<TColumnaExportada> columns;
    for (int i = 0; i < grid->Columns().Count(); ++i) {
        const TColumn* c = grid->Columns()[i];
        if (c->Visible() && c->Field())
            columns.push_back({c->Title().Caption(), c->Field(), c});
    }
    return columns;
}

// The master grid's data. The empty name means that ExportarClick adds no suffix to the file's
// name.
TfrmFormaMaestro::TExportacion TfrmFormaMaestro::Exportacion() {
    return {DBGFrm->DataSet(), ColumnasDeGrilla(DBGFrm), {}};
}

// Writes the titles and the rows to `path` and returns how many rows went out, titles not counted.
// An open dataset without rows gives a file with just the titles and 0; a closed one raises.
int TfrmFormaMaestro::ExportarGrilla(const UnicodeString& path) {
    const TExportacion exportacion = Exportacion();
    TDataSet* ds = exportacion.DataSet;
    if (!ds || !ds->Active())
        throw Exception(u"No hay datos que exportar.");
    const auto& columns = exportacion.Columnas;
    // What the grid shows: the field's display text or, in a column with a pick list, the text the
    // list has for it.
    auto text = [](const TColumnaExportada& c) {
        const UnicodeString shown = c.Campo->DisplayText();
        return c.Columna && c.Columna->HasPickList() ? c.Columna->PickText(shown) : shown;
    };
    const int rows = ds->RecordCount();
    // The text after the last dot decides, in upper or lower case: "altas.2027.xlsx" goes out as a
    // workbook, and whatever else is written as CSV.
    if (ustr::UpperAZ(ToQString(path).section(QLatin1Char('.'), -1).toStdU16String()) == u"XLSX") {
        // Each value in its kind of cell.
        std::vector<XlsxColumn> titles;
        for (const TColumnaExportada& c : columns)
            titles.push_back({c.Titulo, c.Campo->DataType() == TFieldType::ftDateTime});
        std::vector<std::vector<Variant>> values;
        for (int r = 1; r <= rows; ++r) {
            // Has to stay alive while the line is filled: it is what makes the fields read record
            // r.
            TRecordView view = ds->ViewRecord(r);
            auto& line = values.emplace_back();
            // Numbers and dates go as values and not as text. A pick list column goes as the text
            // shown, since its stored code would say little to the reader; a null in it stays
            // null.
            for (const TColumnaExportada& c : columns)
                line.push_back(c.Columna && c.Columna->HasPickList() && !c.Campo->IsNull()
                                   ? Variant(text(c))
                                   : c.Campo->Value());
        }
        WriteXlsxFile(path, titles, values, TituloPantalla());
        return rows;
    }
    // Starts with one line, the one for the titles.
    std::vector<std::vector<UnicodeString>> lines(1);
    for (const TColumnaExportada& c : columns)
        lines[0].push_back(c.Titulo);
    for (int r = 1; r <= rows; ++r) {
        TRecordView view = ds->ViewRecord(r);
        auto& line = lines.emplace_back();
        for (const TColumnaExportada& c : columns)
            line.push_back(text(c));
    }
    WriteCsvFile(path, lines);
    return rows;
}

// The first that is not empty: the title set for the notes, the window's caption, the component's
// name.
UnicodeString TfrmFormaMaestro::TituloPantalla() const {
    UnicodeString title = NotasZorvan->TituloForma();
    if (title.empty())
        title = Caption();
    return title.empty() ? Name() : title;
}

UnicodeString TfrmFormaMaestro::NombreArchivo() const {
    UnicodeString name = TituloPantalla();
    const UnicodeString company = ustr::Trim(cmbEmpresa->Text());
    if (!company.empty())
        name += u" - " + company;
    // Characters that file systems refuse or give a meaning to become hyphens: title "Altas/Bajas"
    // with company "Uno" gives "Altas-Bajas - Uno".
    for (char16_t& c : name)
        if (std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos)
            c = u'-';
    return name;
}

// The name proposed ends in .csv; if the user changes it to .xlsx, ExportarGrilla goes by that
// ending.
void TfrmFormaMaestro::ExportarClick() {
    const UnicodeString nombre = Exportacion().Nombre;
    const UnicodeString path = Application().Dialogs().SaveFileName(
        u"Exportar",
        NombreArchivo() + (nombre.empty() ? UnicodeString() : u" - " + nombre) + u".csv",
        u"Archivos CSV (*.csv);;Hojas de cálculo XLSX (*.xlsx)");
    // An empty path means the user gave up the dialog.
    if (path.empty())
        return;
    const int rows = ExportarGrilla(path);
    Application().Dialogs().ShowMessage(u"Se exportaron " + ustr::IntToStr(rows) +
                                        u" registros a " + path + u".");
}
