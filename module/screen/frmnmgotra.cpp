/*
 * Builds the screen that edits a company's seniority-bonus parameters, on top of the shared master
 * form. The constructor lays out a General page for the master row and a Detalle page with the
 * convention dates and year ranges, and adds the other pages through further Build methods.
 * FormCreate then ties the controls to the data module, which must exist by then, and adds the
 * rule of one row per company. A company change runs through cmbEmpresaChange, which reloads the
 * company's data and asks the server for the help paths. The current company travels in
 * Application().Tag() and gStCodiEmpr, and the user in the login globals, which the server's
 * answer may replace.
 */
#include "module/screen/frmnmgotra.h"
#include "framework/loginglobals.h"
#include "framework/rclientdataset.h"
#include "framework/rdcomconnection.h"
#include "framework/serveridentity.h"
#include "framework/zinfoayuda.h"
#include "framework/znavegador.h"
#include "framework/znotas.h"
#include "framework/zorvandbgrid.h"
#include "framework/zpfield.h"
#include "framework/zscmbcodigo.h"
#include "framework/zsdbqbe.h"
#include "framework/zsfecha.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/listadovigente.h"
#include "platform/core/application.h"
#include "platform/core/dispatch.h"
#include "platform/core/stringlist.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/glyphs.h"
#include "platform/ui/groupbox.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/panel.h"
#include "platform/ui/scrollbox.h"
#include "platform/ui/speedbutton.h"
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>

TFrmNmGotra* FrmNmGotra = nullptr;

// One string with four quoted names separated by commas, as many as the payroll labels that get a
// help path in cmbEmpresaChange.
const char16_t kProgramasAyuda[] = u"\"ZNmTnomi\",\"ZNmTnomi\",\"ZNmTnomi\",\"ZNmTnomi\"";

namespace {

// The login text for the company of code `codiEmpr`.
UnicodeString TextoLoginAyudaDe(const UnicodeString& codiEmpr) {
    // The globals are read at the moment of the call, so a request built after a company change
    // carries the user code and type that the last answer left there.
    return gStCodiUsua + u" " + gStPassUsua + u" " + codiEmpr + gStTipoUsuario;
}

} // namespace

namespace {

const char16_t kBuscarPath[] = u"BuscarPathProgramaArreglo";

// The program-path call for the company of code `codiEmpr`: the list of programs, the login
// text, the user type and code, and the paths it writes back.
InvokeRequest LecturaAyuda(const UnicodeString& codiEmpr) {
    // The bounds are inclusive, so (0, 0) makes an array of one element, which holds the whole
    // list of names as a single text.
    Variant programas = Variant::CreateArray(0, 0);
    programas[0] = Variant(UnicodeString(kProgramasAyuda));
    // The order of the arguments is a contract with cmbEmpresaChange, which reads the answers back
    // by position: 2 for the user type, 3 for the user code and 4, sent empty, for the paths.
    return {kBuscarPath,
            {programas, Variant(TextoLoginAyudaDe(codiEmpr)), Variant(gStTipoUsuario),
             Variant(gStCodiUsua), Variant()}};
}

// Creates a component and names it in one step. In this file the first argument is the form as
// owner, which frees the component, so the returned pointer must not be deleted by hand.
template <class T, class... Args> T* Make(const char16_t* name, Args&&... args) {
    T* c = new T(std::forward<Args>(args)...);
    c->SetName(name);
    return c;
}

// The lookup buttons' glyph: a magnifier in two 16 x 16 states side by side (normal, disabled),
// in a few solid colours.
QPixmap LookupGlyph() {
    // Wide enough for two states of 16 pixels. The buttons are told so with SetNumGlyphs(2), and
    // the two numbers must change together.
    QPixmap pm(32, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor inks[2][2] = {{QColor(0, 0, 128), QColor(0, 255, 255)},
                               {QColor(128, 128, 128), QColor(192, 192, 192)}};
    for (int state = 0; state < 2; ++state) {
        // The second state is the same drawing moved 16 pixels to the right: its lens starts at x
        // = 18 and its handle runs from (26, 10) to (30, 14).
        const int x = 16 * state;
        p.setPen(QPen(inks[state][0], 2));
        p.setBrush(inks[state][1]);
        p.drawEllipse(QRect(x + 2, 2, 8, 8));
        p.setPen(QPen(inks[state][0], 3));
        p.drawLine(x + 10, 10, x + 14, 14);
    }
    return pm;
}

TFont PanelFont(bool bold) {
    TFont f;
    f.Name = u"Arial";
    f.Height = 11;
    if (bold)
        f.Style.Include(TFontStyle::fsBold);
    f.Color = clBlack;
    return f;
}

// Adds a column and returns it, so a caller can go on with settings such as the pick list. A
// negative width, the default, leaves the column's own width alone, while 0 is passed on as a real
// width.
TColumn* AddColumn(TDBGrid* grid, const char16_t* field, int width = -1,
                   TColumnButtonStyle button = TColumnButtonStyle::cbsAuto) {
    TColumn* c = grid->Columns().Add();
    c->SetFieldName(field);
    if (width >= 0)
        c->SetWidth(width);
    c->SetButtonStyle(button);
    return c;
}

} // namespace

TFrmNmGotra::TFrmNmGotra(TComponent* owner) : TfrmFormaMaestro(owner) {
    SetName(u"FrmNmGotra");
    SetCaption(u"GESTION ADMON. REC. HUMANOS - Nómina - Parámetros Prima de Antiguedad");
    setWindowIcon(QIcon(SuiteIcon())); // 48 x 48, 32 bits per pixel
    // Arial at 10 pixels keeps every designed caption inside its designed width.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    setFont(font);
    SetBounds(248, 102, 866, 522);
    SetClientHeight(502);

    // Inherited components, as this screen changes them.
    spbReporte->OnClick = [this](TObject* s) { spbPreviewClick(s); };
    // The preview button, the report button and two menu entries share one handler, so a change to
    // spbPreviewClick reaches the four of them.
    spbPreview->OnClick = [this](TObject* s) { spbPreviewClick(s); };
    Imprimir3->OnClick = [this](TObject* s) { spbPreviewClick(s); };
    Imprimir1->OnClick = [this](TObject* s) { spbPreviewClick(s); };
    PrepararPgina1->OnClick = [this](TObject* s) { PrepararPgina1Click(s); };
    DBQbe1->SetSQLUpperCase(true);
    NotasZorvan->SetTituloForma(u"Parámetros prima de antigüedad");
    cmbEmpresa->SetLeft(9);
    ZNvgdrFrm->SetHints(TStringList());
    // Gives the base form a way to build the help-path request for a given company code.
    // cmbEmpresaChange builds its own request with the same helper, so the method and the layout
    // of the arguments cannot drift apart.
    AddLecturaEmpresa([](std::int16_t empresa) { return LecturaAyuda(ustr::IntToStr(empresa)); });
    DCOMCnction->SetServerName(serveridentity::kServerName);
    DCOMCnction->SetServerGUID(serveridentity::kServerGUID);
    PnlFrmPrncpal->SetHeight(437);
    Panel2->SetHeight(435);
    ImgZorvan->SetHeight(61);

    // Master grid columns, titles from the fields' display labels; the company code first, since
    // the grid holds a row per company.
    AddColumn(DBGFrm, u"COD_EMPR");
    AddColumn(DBGFrm, u"FEC_MINI");
    AddColumn(DBGFrm, u"COD_TNO1");
    AddColumn(DBGFrm, u"COD_TNO2");
    AddColumn(DBGFrm, u"COD_TNO3");
    AddColumn(DBGFrm, u"COD_TADM");
    AddColumn(DBGFrm, u"NUM_CONF", 116);

    SetAvisoSinRegistro(u"La empresa %1 no tiene parámetros todavía: se muestran los valores "
                        u"iniciales; complételos y grábelos para crearlos.");

    ZInfoAyuda1 = Make<TZInfoAyuda>(u"ZInfoAyuda1", this);

    PctNmGotra = Make<TPageControl>(u"PctNmGotra", this, ScBFrm->ClientArea());
    PctNmGotra->SetBounds(0, 0, 848, 410);
    PctNmGotra->SetAlign(TAlign::alClient);
    PctNmGotra->SetTabOrder(0);
    TabGeneral = Make<TTabSheet>(u"TabGeneral", this, PctNmGotra);
    TabGeneral->SetCaption(u"General");
    TabDetalle = Make<TTabSheet>(u"TabDetalle", this, PctNmGotra);
    TabDetalle->SetCaption(u"Detalle");
    // The two tab sheets must exist before these calls, since BuildGeneral and BuildDetalle place
    // their controls on them.
    BuildGeneral();
    BuildDetalle();
    BuildHistorial();
    BuildHistorialDeCampo();
    BuildVigentes();
    BuildVerAl();
    BuildImportar();
    BuildCopia();
    PctNmGotra->SetActivePageIndex(0);

    // What a screen reader says for the grids, which have no caption of their own.
    DBGFrm->setAccessibleName(QStringLiteral("Parámetros prima de antigüedad"));
    PctNmGotra->setAccessibleName(QStringLiteral("Páginas"));
    // Must follow BuildDetalle, which creates the panels and their captions; a screen reader then
    // hears the title seen above each grid.
    DBGDetalle->setAccessibleName(ToQString(Panel1->Caption()));
    DBGSubDetalle->setAccessibleName(ToQString(Panel3->Caption()));

    // The navigators' keys where their rows are edited; a grid keeps Escape for its own editor.
    // Ctrl+S is the window's own (every pending change, wherever the focus is).
    TButtonSet keyed = ZNavegadorBotonesEdicion();
    // Both sets leave out the post button because saving already has Ctrl+S for the window as a
    // whole. The set for grids is a copy that also leaves out cancel.
    keyed.Exclude(TNavigateBtn::nbPost);
    TButtonSet inGrid = keyed;
    inGrid.Exclude(TNavigateBtn::nbCancel);
    // The General page has plain edits and no grid editor that needs Escape, so there the key may
    // cancel the row. The three grids get the smaller set.
    ZNvgdrFrm->SetShortcutsIn(TabGeneral, keyed);
    ZNavegador1->NameKeysOf({TNavigateBtn::nbPost});
    ZNavegador2->NameKeysOf({TNavigateBtn::nbPost});
    ZNvgdrFrm->SetShortcutsIn(DBGFrm, inGrid);
    ZNavegador1->SetShortcutsIn(DBGDetalle, inGrid);
    ZNavegador2->SetShortcutsIn(DBGSubDetalle, inGrid);

    // Client datasets of the form without a place on the screen.
    for (const char16_t* name : {u"qryError", u"QryGnUempr"}) {
        auto* ds = Make<RClientDataSet>(name, this);
        // Compared as text through a string view, because `name` is a pointer and two equal
        // literals need not have the same address.
        ds->SetProviderName(name == std::u16string_view(u"qryError") ? u"DtsPError"
                                                                     : u"DtsPGnUempr");
        ds->SetRemoteServerGetter(DCOMCnction->AppServerGetter());
        ds->SetCompany(0);
        ds->SetRAuditFields(false);
    }
    // Set last: AmpliarControles returns early until then, so a resize that arrives during
    // construction does not touch panels and grids that are still missing.
    construido_ = true;
}

void TFrmNmGotra::BuildGeneral() {
    QWidget* page = TabGeneral;
    // The form can be built without the data module; the notes and lookup buttons then get a null
    // dataset. The edits do not depend on it here, as they are bound to dtsFrm, which receives its
    // dataset in FormCreate.
    TDataSet* master = DtmNmGotra ? DtmNmGotra->QryNmGotra : nullptr;

    Label1 = Make<TLabel>(u"Label1", this, page);
    Label1->SetBounds(23, 16, 65, 14);
    Label1->SetCaption(u"Fecha Mínima");
    Label3 = Make<TLabel>(u"Label3", this, page);
    Label3->SetBounds(135, 16, 94, 14);
    Label3->SetCaption(u"Núm. Configuración");

    ZsFecha1 = Make<TZsFecha>(u"ZsFecha1", this, page);
    // The date button sits just right of its edit, which ends at 23 + 81 = 104.
    ZsFecha1->SetBounds(106, 31, 22, 23);
    ZsFecha1->SetDatField(u"FEC_MINI");
    ZsFecha1->SetDataSource(dtsFrm);
    ZsFecha1->SetFlat(true);

    ZNotas1 = Make<TZNotas>(u"ZNotas1", this, page);
    ZNotas1->SetBounds(235, 30, 22, 23);
    ZNotas1->SetFlat(true);
    ZNotas1->SetDataSet(master);
    ZNotas1->SetTituloForma(u"Parámetros Prima de Antiguedad");
    ZNotas1->SetForma(u"FrmNmGotra");
    ZNotas1->SetCampo(u"NUM_CONF");

    DBEdit1 = Make<TDBEdit>(u"DBEdit1", this, page);
    DBEdit1->SetBounds(23, 32, 81, 22);
    DBEdit1->SetDataSource(dtsFrm);
    DBEdit1->SetDataField(u"FEC_MINI");
    DBEdit1->SetTabOrder(0);
    DBEdit3 = Make<TDBEdit>(u"DBEdit3", this, page);
    DBEdit3->SetBounds(135, 32, 99, 22);
    DBEdit3->SetDataSource(dtsFrm);
    DBEdit3->SetDataField(u"NUM_CONF");
    DBEdit3->SetTabOrder(1);
    // Can only be done here, once the edits exist, as the labels were created before them.
    Label1->SetFocusControl(DBEdit1);
    Label3->SetFocusControl(DBEdit3);
    ZsFecha1->SetHint(u"Elegir la Fecha Mínima");
    // F4 in the date edit works the button beside it, so the date can be chosen without the mouse.
    // The payroll lookups use the same key.
    ZsFecha1->SetShortcutFrom(DBEdit1, QKeySequence(Qt::Key_F4));

    GroupBox1 = Make<TGroupBox>(u"GroupBox1", this, page);
    GroupBox1->SetBounds(24, 71, 633, 229);
    GroupBox1->SetCaption(u"  Clases de  Nómina  ");
    GroupBox1->SetTabOrder(2);

    // One payroll class: a label, a code edit, a name edit and a lookup button. The control
    // members are references to the form's own pointers, so filling a row in the loop below sets
    // the form's fields.
    struct Row {
        TLabel*& label;
        const char16_t* labelName;
        int labelTop, labelWidth;
        const char16_t* caption;
        TDBEdit*& code;
        const char16_t* codeName;
        TDBEdit*& name;
        const char16_t* nameName;
        int editTop;
        const char16_t* codeField;
        const char16_t* nameField;
        TZPField*& button;
        const char16_t* buttonName;
        int buttonTop;
    };
    // The four classes differ only in what this table holds. The row order is also the tab order,
    // so moving a row changes how the keyboard goes through the box.
    const Row rows[] = {
        {LblTipoNomina1, u"LblTipoNomina1", 24, 74, u"Clase Nómina 1", DBEdit2, u"DBEdit2", DBEdit4,
         u"DBEdit4", 40, u"COD_TNO1", u"DtfNmbTNomi1", ZPFCOD_TNOM, u"ZPFCOD_TNOM", 40},
        {LblTipoNomina2, u"LblTipoNomina2", 72, 74, u"Clase Nómina 2", DBEdit5, u"DBEdit5", DBEdit6,
         u"DBEdit6", 88, u"COD_TNO2", u"DtfNmbTNomi2", ZPField1, u"ZPField1", 88},
        {LblTipoNomina3, u"LblTipoNomina3", 120, 74, u"Clase Nómina 3", DBEdit7, u"DBEdit7",
         DBEdit8, u"DBEdit8", 136, u"COD_TNO3", u"DtfNmbTNomi3", ZPField2, u"ZPField2", 136},
        {LblTipoNominaAdmin, u"LblTipoNominaAdmin", 163, 156, u"Clase de Nómina Administrativos",
         DBEdit9, u"DBEdit9", DBEdit10, u"DBEdit10", 179, u"COD_TADM", u"DtfNmbTNomiAdmin",
         ZPField3, u"ZPField3", 180},
    };
    // Runs on across the rows, two numbers for each: the first row takes 0 and 1, the last 6 and
    // 7.
    int tab = 0;
    for (const Row& r : rows) {
        r.label = Make<TLabel>(r.labelName, this, GroupBox1);
        r.label->SetBounds(134, r.labelTop, r.labelWidth, 14);
        r.label->SetCaption(r.caption);
        r.code = Make<TDBEdit>(r.codeName, this, GroupBox1);
        // The three controls of a row join up: the code ends at 134 + 64 = 198, where the name
        // begins, and the name ends at 479, just before the button at 482.
        r.code->SetBounds(134, r.editTop, 64, 22);
        r.code->SetDataSource(dtsFrm);
        r.code->SetDataField(r.codeField);
        r.code->SetTabOrder(tab++);
        r.name = Make<TDBEdit>(r.nameName, this, GroupBox1);
        r.name->SetBounds(198, r.editTop, 281, 22);
        r.name->SetDataSource(dtsFrm);
        r.name->SetDataField(r.nameField);
        r.name->SetTabOrder(tab++);
        r.label->SetFocusControl(r.code);

        r.button = Make<TZPField>(r.buttonName, this, GroupBox1);
        TZPField* b = r.button;
        b->SetBounds(482, r.buttonTop, 24, 21);
        b->SetFlat(true);
        b->SetNumGlyphs(2);
        b->SetGlyph(LookupGlyph());
        // The search is always by COD_TNOM, but the target is the row's own field, such as
        // COD_TNO2 for the second class. Taking the target from the table is what keeps one button
        // from filling another's code.
        b->Variables().Add(u"COD_TNOM");
        b->Destino().Add(r.codeField);
        b->SetTitulo(u"Clase Nómina");
        b->Titulos().Add(u"Código");
        b->Titulos().Add(u"Nombre");
        b->SetDataSet(master);
        b->SetDataBaseName(u"DBZorvan");
        // The four buttons share two handlers named after the first one, so these must tell the
        // buttons apart by the sender. Capturing `this` is sound because the form owns the
        // buttons.
        b->AssignSQL = [this](TObject* s) { ZPFCOD_TNOMAssignSQL(s); };
        b->OnClick = [this](TObject* s) { ZPFCOD_TNOMClick(s); };
        b->SetHint(u"Buscar " + UnicodeString(r.caption));
        // F4 opens the same lookup from the code and from the name, so the user need not go back
        // to the code edit first.
        b->SetShortcutFrom(r.code, QKeySequence(Qt::Key_F4));
        b->SetShortcutFrom(r.name, QKeySequence(Qt::Key_F4));
    }
}

void TFrmNmGotra::BuildDetalle() {
    QWidget* page = TabDetalle;
    // As on the General page, a missing data module gives null sources, and the grids are then
    // simply built without data.
    TDataSource* detalle = DtmNmGotra ? DtmNmGotra->DtsNmGodtr : nullptr;
    TDataSource* subdetalle = DtmNmGotra ? DtmNmGotra->DtsNmGostr : nullptr;

    // These local helpers take the form's pointer by reference and fill it, so each call below
    // creates one control and sets its member. They capture local variables by reference and must
    // not be kept beyond this method.
    auto caption = [&](TPanel*& panel, const char16_t* name, const char16_t* text, int top,
                       int tab) {
        panel = Make<TPanel>(name, this, page);
        panel->SetBounds(4, top, 673, 23);
        panel->SetCaption(text);
        panel->SetBevelInner(TPanelBevel::bvRaised);
        panel->SetBevelOuter(TPanelBevel::bvLowered);
        panel->SetFont(PanelFont(true));
        panel->SetTabOrder(tab);
    };
    auto grid = [&](TDBGrid*& g, const char16_t* name, int top, int height, TDataSource* source,
                    int tab) {
        g = Make<TDBGrid>(name, this, page);
        g->SetBounds(4, top, 673, height);
        g->SetDataSource(source);
        g->SetColor(clInfoBk);
        g->SetTitleFont(PanelFont(false));
        g->SetTabOrder(tab);
    };
    auto fecha = [&](TZsFecha*& b, const char16_t* name, int left, int top, const char16_t* field,
                     TDataSource* source) {
        b = Make<TZsFecha>(name, this, page);
        b->SetBounds(left, top, 22, 23);
        b->SetDatField(field);
        b->SetDataSource(source);
        b->SetFlat(true);
        // Hidden on purpose: the user presses the ellipsis in a grid cell, and the grid's handler
        // clicks this button from code.
        b->SetVisible(false);
    };
    auto navegador = [&](TZNavegador*& n, const char16_t* name, int top, TDataSource* source,
                         int tab) {
        n = Make<TZNavegador>(name, this, page);
        n->SetBounds(443, top, 234, 25);
        n->SetDataSource(source);
        n->SetFlat(true);
        n->SetVisibleButtons(ZNavegadorBotonesEdicion());
        n->SetTabOrder(tab);
    };

    // The panels take the last tab numbers, 4 and 5, so the keyboard goes from the upper grid to
    // its navigator, then to the lower grid and its navigator, 0 to 3.
    caption(Panel1, u"Panel1", u"Detalle", 3, 4);
    // The grid ends at 27 + 125 = 152 and its navigator starts at 153. AmpliarControles repeats
    // these design numbers, so a change here must be made there too.
    grid(DBGDetalle, u"DBGDetalle", 27, 125, detalle, 0);
    // The ellipsis style gives the cell the button that raises OnEditButtonClick, where the date
    // is chosen.
    AddColumn(DBGDetalle, u"FEC_CONV", 119, TColumnButtonStyle::cbsEllipsis);
    AddColumn(DBGDetalle, u"TIP_DIAS", 207)->SetPickList(TStringList{u"Fijo", u"Días del Período"});
    AddColumn(DBGDetalle, u"DIA_PERI", 196);
    DBGDetalle->OnEditButtonClick = [this](TObject* s) { DBGDetalleEditButtonClick(s); };
    fecha(ZsFecConvencion, u"ZsFecConvencion", 420, 155, u"FEC_CONV", detalle);
    navegador(ZNavegador1, u"ZNavegador1", 153, detalle, 1);

    caption(Panel3, u"Panel3", u"Subdetalle", 184, 5);
    grid(DBGSubDetalle, u"DBGSubDetalle", 208, 84, subdetalle, 2);
    AddColumn(DBGSubDetalle, u"ANO_PARA");
    AddColumn(DBGSubDetalle, u"FEC_INIC", -1, TColumnButtonStyle::cbsEllipsis);
    AddColumn(DBGSubDetalle, u"FEC_FINA", 64, TColumnButtonStyle::cbsEllipsis);
    DBGSubDetalle->OnEditButtonClick = [this](TObject* s) { DBGSubDetalleEditButtonClick(s); };
    fecha(ZsFecInicial, u"ZsFecInicial", 236, 293, u"FEC_INIC", subdetalle);
    fecha(ZsFecFinal, u"ZsFecFinal", 300, 293, u"FEC_FINA", subdetalle);
    navegador(ZNavegador2, u"ZNavegador2", 293, subdetalle, 3);
}

// Spreads extra room over the Detalle page. `ancho` and `alto` are the pixels beyond the design
// size, not totals, and the bounds are worked out afresh from the design numbers, so repeated
// calls do not add up and (0, 0) restores the design.
void TFrmNmGotra::AmpliarControles(int ancho, int alto) {
    if (!construido_)
        return;
    // The height is shared in proportion to the design heights of the grids, 125 and 84. For alto
    // = 100 the upper one gets 100 * 125 / 209 = 59, rounded down.
    const int detalle = alto * 125 / (125 + 84);
    // Taken as the remainder and not by a second division, so the two shares add up to `alto`
    // exactly: 100 - 59 = 41 in the same example.
    const int anos = alto - detalle;
    Panel1->SetBounds(4, 3, 673 + ancho, 23);
    DBGDetalle->SetBounds(4, 27, 673 + ancho, 125 + detalle);
    ZsFecConvencion->SetBounds(420 + ancho, 155 + detalle, 22, 23);
    // Navigators keep their size and only move. The right edge, 443 + 234 = 677, is also that of
    // the grid, 4 + 673, and both shift by `ancho`.
    ZNavegador1->SetBounds(443 + ancho, 153 + detalle, 234, 25);
    // The lower block moves down only by what the upper grid gained; its own growth goes into the
    // grid, and the buttons beneath it move by both shares.
    Panel3->SetBounds(4, 184 + detalle, 673 + ancho, 23);
    DBGSubDetalle->SetBounds(4, 208 + detalle, 673 + ancho, 84 + anos);
    ZsFecInicial->SetBounds(236 + ancho, 293 + detalle + anos, 22, 23);
    ZsFecFinal->SetBounds(300 + ancho, 293 + detalle + anos, 22, 23);
    ZNavegador2->SetBounds(443 + ancho, 293 + detalle + anos, 234, 25);
}

// ---------------------------------------------------------------- start-up and company change

void TFrmNmGotra::FormCreate(TObject* Sender) {
    // From here on the data module is required, unlike in the Build methods, which accept a null
    // one.
    DtmNmGotra->SetConnection(DCOMCnction);
    // The rules stamp the user code through this form while it lives, the login global after.
    DtmNmGotra->SetUserCode(
        [form = QPointer<TFrmNmGotra>(this)] { return form ? form->CodiUsua() : gStCodiUsua; });
    // The General page's edits were bound to dtsFrm in the constructor, so this one assignment
    // gives them their data.
    dtsFrm->SetDataSet(DtmNmGotra->QryNmGotra);
    DBQbe1->SetDataset(DtmNmGotra->QryNmGotra);
    // One row of parameters per company: a second one is refused before it is made, not by the
    // server when it is saved.
    TDataSet* master = DtmNmGotra->QryNmGotra;
    // Keeps the handler that was there and runs it first, so its own checks and effects are not
    // lost when this one takes its place.
    master->BeforeInsert = [previous = master->BeforeInsert](TDataSet* d) {
        if (previous)
            previous(d);
        const std::intptr_t code = Application().Tag();
        TField* company = d->FindField(u"COD_EMPR");
        // Rows count from 1. Without a COD_EMPR field the loop does not run and the insert goes
        // ahead unchecked.
        for (int r = 1; company && r <= d->RecordCount(); ++r) {
            // While this view lives, `company` reads the values of row r, so it must stay a named
            // variable until the comparison is done.
            TRecordView view = d->ViewRecord(r, false);
            // With company 5 current, a loaded row with code 5 raises the exception, which stops
            // the insert before a new row exists. Rows with a null code are passed over.
            if (!company->IsNull() && company->AsInteger() == code)
                throw Exception(u"La empresa " + ustr::IntToStr(code) + u" ya tiene parámetros");
        }
    };
    gStNombProg = WideString(u"ZNmGotra");
    NombrarRegistros(DtmNmGotra->QryNmGotra, u"registro de parámetros", u"registros de parámetros");
    NombrarRegistros(DtmNmGotra->QryNmGodtr, u"fecha de convención", u"fechas de convención");
    NombrarRegistros(DtmNmGotra->QryNmGostr, u"año", u"años");
    // Runs after the connection, the datasets, the insert rule and the record names are in place,
    // so the base start-up works on a form that is already tied to its data.
    TfrmFormaMaestro::FormCreate(Sender);
    ZNotas1->SetCodigoUsuario(WideString(CodiUsua()));
    PctNmGotra->SetActivePageIndex(0);
}

void TFrmNmGotra::cmbEmpresaChange(TObject* Sender) {
    // Goes first because the rest of the method reads Application().Tag() and gStCodiEmpr as the
    // company just chosen.
    TfrmFormaMaestro::cmbEmpresaChange(Sender);
    MostrarVista(); // the company's row at the moment shown, or that it had none

    RClientDataSet* empresa = DtmNmGotra->QryGnEmpre;
    // Closed before the parameter changes, so that Open() below runs the query again for the new
    // company.
    empresa->Close();
    empresa->ParamByName(u"PSM_COD_EMPR")
        ->SetAsSmallInt(static_cast<std::int16_t>(Application().Tag()));
    empresa->Open();
    // The master's row shows the names of the company just made current.
    RecalcularFilaMaestra();

    Variant paths;
    {
        TStringList list; // freed at the end of this block whatever happens inside it
        InvokeRequest call = LecturaAyuda(gStCodiEmpr);
        // A reference into `call`, not a copy: the dispatch writes its answers into these same
        // elements, and the lines below read them there.
        std::vector<Variant>& args = call.Args;
        DispatchCall(*DCOMCnction->AppServer(), call.Method, args);
        // The server may answer with another user type and code, and these replace the login
        // globals. If the call throws, they keep their old values and the help set-up below is not
        // reached.
        gStTipoUsuario = args[2].AsString();
        gStCodiUsua = args[3].AsString();
        const UnicodeString text = args[4][0].AsString();
        // The paths travel as 8-bit text in the system's code page.
        list.SetCommaText(ustr::FromUtf8(ustr::ToUtf8(text)));
        // The upper bound is inclusive, hence the minus one: four paths make an array from 0 to 3.
        paths = Variant::CreateArray(0, list.Count() - 1);
        for (int i = 0; i < list.Count(); ++i)
            paths[i] = Variant(list[i]);
    }
    ZInfoAyuda1->AsignarEventosMouseDown(
        {LblTipoNomina1, LblTipoNomina2, LblTipoNomina3, LblTipoNominaAdmin}, paths);
    // The help knows the key as COD_TNOM, while the master holds it in four fields; each label is
    // tied to the one field its edit shows.
    ZInfoAyuda1->CrearLlavesInformacion(u"COD_TNOM", u"COD_TNO1", LblTipoNomina1);
    ZInfoAyuda1->CrearLlavesInformacion(u"COD_TNOM", u"COD_TNO2", LblTipoNomina2);
    ZInfoAyuda1->CrearLlavesInformacion(u"COD_TNOM", u"COD_TNO3", LblTipoNomina3);
    ZInfoAyuda1->CrearLlavesInformacion(u"COD_TNOM", u"COD_TADM", LblTipoNominaAdmin);
}

// Reads the global on each call and keeps no copy, so a user code replaced in cmbEmpresaChange
// reaches the data module's stamping from the next call on.
UnicodeString TFrmNmGotra::CodiUsua() const {
    return gStCodiUsua;
}

// ---------------------------------------------------------------- grid date buttons

void TFrmNmGotra::DBGDetalleEditButtonClick(TObject* Sender) {
    // Only the date column leads to the hidden date button; a click that comes from another column
    // does nothing.
    if (DBGDetalle->SelectedField() == DtmNmGotra->QryNmGodtrFEC_CONV)
        ZsFecConvencion->Click();
}

void TFrmNmGotra::DBGSubDetalleEditButtonClick(TObject* Sender) {
    // Two date columns share this handler, so the selected field decides which hidden button is
    // clicked, and each button writes to its own field.
    TField* selected = DBGSubDetalle->SelectedField();
    if (selected == DtmNmGotra->QryNmGostrFEC_INIC) {
        ZsFecInicial->Click();
        return;
    }
    if (selected == DtmNmGotra->QryNmGostrFEC_FINA)
        ZsFecFinal->Click();
}

// Puts an item right after `anterior` by taking off what follows it, adding the item and putting
// the rest back in order. With A, B, C and `anterior` A the result is A, item, B, C. If `anterior`
// is not in the menu nothing is taken off, and the item ends up last.
void TFrmNmGotra::AgregarAlArchivoTras(TMenuItem* anterior, TMenuItem* item) {
    std::vector<TMenuItem*> despues;
    bool pasado = false;
    for (int i = 0; i < Archivo1->Count(); ++i) {
        if (pasado)
            despues.push_back(Archivo1->Items(i));
        // Updated after the test above, so `anterior` itself stays in the menu and only the items
        // behind it are collected.
        pasado = pasado || Archivo1->Items(i) == anterior;
    }
    // Removal waits until the scan is over, because taking items off during it would shift the
    // indexes and skip some.
    for (TMenuItem* it : despues)
        Archivo1->Remove(it);
    Archivo1->Add(item);
    for (TMenuItem* it : despues)
        Archivo1->Add(it);
}

// Keeps N2 and Salir1 at the end of the menu. Items added by successive calls stand in the order
// of the calls, just above N2.
void TFrmNmGotra::AgregarAlArchivoAntesDeSalir(TMenuItem* item) {
    Archivo1->Remove(N2);
    Archivo1->Remove(Salir1);
    Archivo1->Add(item);
    Archivo1->Add(N2);
    Archivo1->Add(Salir1);
}
