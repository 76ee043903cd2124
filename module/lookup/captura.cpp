/*
 * Runs one modal lookup at a time: a button's query is listed, the user searches and picks a row,
 * and the picked values go back to the button and to the caller's dataset. AbrirCaptura loads the
 * button's settings into the long-lived dialog, opens the query without rows to learn its columns,
 * then shows the dialog. Showing it leads to FormShow, which fetches rows and fills the column
 * list. The search handlers move the cursor of CdsTmp, and the accept handler reads the row under
 * that cursor. Module globals carry the button, its titles and the double-click result between the
 * two sides.
 */
#include "module/lookup/captura.h"
#include "framework/rclientdataset.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "framework/zpfield.h"
#include "framework/zscmbcodigo.h"
#include "framework/zsdbqbe.h"
#include "module/lookup/conexionmodulo.h"
#include "platform/core/datetime.h"
#include "platform/data/datasource.h"
#include "platform/ui/button.h"
#include "platform/ui/edit.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include "platform/ui/speedbutton.h"
#include <QFontMetrics>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>

TCaptura* Captura = nullptr;
TZPField* gZPFieldActual = nullptr;
TStringList* gSlTitulos = nullptr;
bool gBoDobleClic = false;
UnicodeString gStBusquedaAnterior;

namespace {

// The product logo: a navy band with the product's name, 138 by 48 as designed.
QPixmap DrawLogo() {
    QPixmap p(138, 48);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(QRect(0, 8, 138, 32), QColor(0, 0, 128));
    g.setBrush(QColor(255, 200, 0));
    g.setPen(Qt::NoPen);
    g.drawEllipse(QRect(6, 12, 24, 24));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(20);
    f.setBold(true);
    g.setFont(f);
    // Text is drawn with the pen, so the pen removed for the disc has to be set again or the name
    // would not appear.
    g.setPen(Qt::white);
    g.drawText(QRect(36, 8, 100, 32), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Zorvan"));
    return p;
}

// A magnifying glass for the search-by-value button.
QPixmap DrawLens() {
    QPixmap p(20, 20);
    // A new pixmap holds undefined pixels, so it is cleared first; transparent lets the button's
    // own face show around the lens.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0, 0, 128), 2));
    g.setBrush(QColor(200, 225, 255));
    g.drawEllipse(QRectF(3, 3, 10, 10));
    g.setPen(QPen(QColor(0, 0, 128), 3, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(12, 12), QPointF(17, 17));
    return p;
}

// The owner holds the component and the parent is the widget it sits in, so left and top count
// from the parent's corner.
TLabel* MakeLabel(TComponent* owner, QWidget* parent, const char16_t* name, int left, int top,
                  const UnicodeString& caption) {
    auto* l = new TLabel(owner, parent);
    l->SetName(name);
    l->SetCaption(caption);
    l->SetAutoSize(true);
    l->move(left, top);
    return l;
}

// The buttons share left edge, width and height, and differ in top. The caption is set after the
// kind, so the Spanish text stands whatever caption the kind may bring. The tab order counts
// within the parent.
TBitBtn* MakeButton(TComponent* owner, QWidget* parent, const char16_t* name, TBitBtnKind kind,
                    const char16_t* caption, int top, int tabOrder) {
    auto* b = new TBitBtn(owner, parent);
    b->SetName(name);
    b->SetKind(kind);
    b->SetCaption(caption);
    b->SetBounds(26, top, 92, 29);
    b->SetTabOrder(tabOrder);
    return b;
}

const QRect kVersionBox(39, 83, 67, 11); // designed place of LblVersion in `sistemas`

} // namespace

UnicodeString LimpiarNombre(std::u16string_view name) {
    return ustr::Trim(ustr::UpperAZ(name));
}

// Builds the components first, then the dataset chain (CdsTmp to Datos1 to grid and navigator),
// then the lists, and hooks the handlers last, so that no handler runs before what it uses exists.
TCaptura::TCaptura(TComponent* AOwner) : TForm(AOwner) {
    SetName(u"Captura");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetBounds(0, 0, 721, 409);
    SetPosition(TPosition::poOwnerFormCenter);
    SetBorderIcons(false);
    TFont font;
    font.Name = u"MS Sans Serif";
    font.Height = 11;
    ApplyFont(this, font);
    QWidget* client = ClientArea();

    Label3 = MakeLabel(this, client, u"Label3", 13, 7, u"Campo");
    CmbCampos = new TZsCmbCodigo(this, client);
    CmbCampos->SetName(u"CmbCampos");
    CmbCampos->SetBounds(13, 23, 190, 21);
    CmbCampos->SetDropDownCount(15);
    Label4 = MakeLabel(this, client, u"Label4", 203, 7, u"Busqueda Incremental");
    edtBusqueda = new TEdit(this, client);
    edtBusqueda->SetName(u"edtBusqueda");
    edtBusqueda->SetBounds(203, 23, 356, 21);
    Label5 = MakeLabel(this, client, u"Label5", 560, 7, u"Busqueda por Valor");
    edtValor = new TEdit(this, client);
    edtValor->SetName(u"edtValor");
    edtValor->SetBounds(560, 23, 121, 21);
    SpeedButton1 = new TSpeedButton(this, client);
    SpeedButton1->SetName(u"SpeedButton1");
    SpeedButton1->SetBounds(681, 19, 28, 28);
    SpeedButton1->SetFlat(true);
    SpeedButton1->SetGlyph(DrawLens());
    // What a screen reader says: each field by its caption, the button and the grid by what
    // they are.
    Label3->SetFocusControl(CmbCampos);
    Label4->SetFocusControl(edtBusqueda);
    Label5->SetFocusControl(edtValor);
    CmbCampos->setAccessibleName(QStringLiteral("Campo"));
    edtBusqueda->setAccessibleName(QStringLiteral("Búsqueda incremental"));
    edtValor->setAccessibleName(QStringLiteral("Búsqueda por valor"));
    SpeedButton1->setAccessibleName(QStringLiteral("Buscar por valor"));
    if (SpeedButton1->Hint().empty())
        SpeedButton1->SetHint(u"Buscar por valor");

    DBGrid1 = new TZorvanDBgrid(this, client);
    DBGrid1->SetName(u"DBGrid1");
    DBGrid1->SetBounds(13, 50, 546, 327);
    DBGrid1->SetOptions({TDBGridOption::dgTitles, TDBGridOption::dgIndicator,
                         TDBGridOption::dgColumnResize, TDBGridOption::dgColLines,
                         TDBGridOption::dgRowLines, TDBGridOption::dgTabs});
    DBGrid1->SetReadOnly(true);
    DBGrid1->setAccessibleName(QStringLiteral("Resultados de la búsqueda"));
    DBGrid1->SetColorFilaA(clWhite);
    DBGrid1->SetColorFilaB(clInfoBk);
    DBGrid1->SetColorFoco(clHighlight);

    ZNavegador1 = new TZNavegador(this, client);
    ZNavegador1->SetName(u"ZNavegador1");
    ZNavegador1->SetBounds(291, 378, 268, 28);
    ZNavegador1->SetVisibleButtons(
        {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});
    ZNavegador1->SetFlat(true);

    Panel2 = new TPanel(this, client);
    Panel2->SetName(u"Panel2");
    Panel2->SetBounds(565, 50, 145, 148);
    Panel2->SetBevelOuter(TPanelBevel::bvLowered);
    BitBtnAceptar =
        MakeButton(this, Panel2, u"BitBtnAceptar", TBitBtnKind::bkOK, u"Aceptar", 13, 0);
    BitBtnAceptar->SetDefault(true);
    // The button itself ends the dialog with mrOk and the click handler copies the values. A
    // handler that stops early at a setting error therefore still leaves the lookup accepted.
    BitBtnAceptar->SetModalResult(mrOk);
    BitBtn2 = MakeButton(this, Panel2, u"BitBtn2", TBitBtnKind::bkCancel, u"Cancelar", 44, 1);
    BitBtn2->SetCancel(true);
    BitBtn2->SetModalResult(mrCancel);
    ZSDBQbe1 = new TZSDBQbe(this, Panel2);
    ZSDBQbe1->SetName(u"ZSDBQbe1");
    ZSDBQbe1->SetBounds(26, 76, 92, 29);
    ZSDBQbe1->SetCaption(u"Query     ");
    ZSDBQbe1->SetHint(u"Query By Example");
    ZSDBQbe1->SetPermiteFiltro(false);
    ZSDBQbe1->SetRefrescar(true);
    ZSDBQbe1->SetSQLUpperCase(true);
    ZSDBQbe1->SetFlat(true);
    BitBtn3 = MakeButton(this, Panel2, u"BitBtn3", TBitBtnKind::bkHelp, u"Ayuda", 107, 2);
    BitBtn3->SetModalResult(mrNone);

    sistemas = new TPanel(this, client);
    sistemas->SetName(u"sistemas");
    sistemas->SetBounds(565, 199, 145, 117);
    sistemas->SetBevelOuter(TPanelBevel::bvLowered);
    ImgZorvan = new TImage(this, sistemas);
    ImgZorvan->SetName(u"ImgZorvan");
    ImgZorvan->SetBounds(3, 15, 138, 48);
    ImgZorvan->SetStretch(true);
    ImgZorvan->SetPicture(DrawLogo());
    ImgZorvan->SetHint(u"Acerca de Zorvan");
    TFont small;
    small.Name = u"Arial";
    small.Height = 9;
    small.Color = clNavy;
    LblVersion = new TLabel(this, sistemas);
    LblVersion->SetName(u"LblVersion");
    LblVersion->SetFont(small);
    LblVersion->SetAlignment(TAlignment::taCenter);
    LblVersion->SetBounds(kVersionBox.x(), kVersionBox.y(), kVersionBox.width(),
                          kVersionBox.height());
    small.Style = {TFontStyle::fsBold, TFontStyle::fsItalic};
    LblNmVersion = MakeLabel(this, sistemas, u"LblNmVersion", 48, 94, u"by Lirvane");
    LblNmVersion->SetFont(small);

    // These numbers order the children of the client area. The buttons inside Panel2 carry their
    // own 0 to 2, so equal numbers in different parents do not clash.
    Panel2->SetTabOrder(0);
    sistemas->SetTabOrder(1);
    CmbCampos->SetTabOrder(2);
    edtBusqueda->SetTabOrder(3);
    edtValor->SetTabOrder(4);
    ZNavegador1->SetTabOrder(5);
    DBGrid1->SetTabOrder(6);

    CdsTmp = new RClientDataSet(this);
    CdsTmp->SetName(u"CdsTmp");
    CdsTmp->SetProviderName(u"DtsPTemporal");
    CdsTmp->SetCompany(0);
    CdsTmp->SetRAuditFields(false);
    // The getter is called when the dataset needs its server, so the dialog can be built before
    // there is a connection. AbrirCaptura sets the getter again for each lookup.
    CdsTmp->SetRemoteServerGetter(ConexionModulo());
    Datos1 = new TDataSource(this);
    Datos1->SetName(u"Datos1");
    Datos1->SetDataSet(CdsTmp);
    DBGrid1->SetDataSource(Datos1);
    ZNavegador1->SetDataSource(Datos1);

    FValores = std::make_unique<TStringList>();
    FVariables = std::make_unique<TStringList>();
    FDestino = std::make_unique<TStringList>();

    CdsTmp->AfterOpen = [this](TDataSet* ds) { CdsTmpAfterOpen(ds); };
    Datos1->OnDataChange = [this](TDataSource* s, TField* f) { Datos1DataChange(s, f); };
    CmbCampos->OnClick = [this](TObject* s) { CmbCamposClick(s); };
    edtBusqueda->OnChange = [this](TObject* s) { edtBusquedaChange(s); };
    edtBusqueda->OnKeyPress = [this](TObject* s, char16_t& k) { edtBusquedaKeyPress(s, k); };
    SpeedButton1->OnClick = [this](TObject* s) { SpeedButton1Click(s); };
    edtValor->OnKeyPress = [this](TObject*, char16_t& k) {
        if (k != 13)
            return;
        // Zeroing the key swallows it, as in the VCL convention for key-press handlers; otherwise
        // Enter could go on to the default button and accept a row.
        k = 0;
        SpeedButton1Click(SpeedButton1);
    };
    DBGrid1->OnDblClick = [this](TObject* s) { DBGrid1DblClick(s); };
    BitBtnAceptar->OnClick = [this](TObject* s) { BitBtnAceptarClick(s); };
    // No query is open yet. Datos1DataChange turns the button on once there are rows to accept.
    BitBtnAceptar->SetEnabled(false);
}

TCaptura::~TCaptura() {
    // The dialog lives until unload: the module string goes with it.
    gStBusquedaAnterior.clear();
    // Another instance may exist beside the module's one; its destruction must not clear a pointer
    // that is not its own.
    if (Captura == this)
        Captura = nullptr;
    FValores.reset();
    FVariables.reset();
    FDestino.reset();
    // The data source must not call back into a half-destroyed form.
    Datos1->OnDataChange = nullptr;
    CdsTmp->AfterOpen = nullptr;
}

// A spontaneous show event comes from the window system, for example when a minimised window is
// restored. Running FormShow then would repeat the query and wipe the search boxes. The call goes
// through Guard because an exception must not travel through Qt's event delivery.
void TCaptura::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    if (event->spontaneous())
        return;
    Application().Guard([&] { FormShow(this); });
}

// The query runs before the column list is filled, because the list is read from the fields of
// CdsTmp. The boxes are emptied last; edtBusquedaChange ignores an empty text, so this moves no
// row.
void TCaptura::FormShow(TObject*) {
    ZSDBQbe1->SetFlat(false);
    const int year = dt::YearOf(dt::Date());
    // The two-digit year is padded by hand: 2007 gives 7, then "07", and the caption reads
    // "Versión 07.0 2007".
    UnicodeString yy = ustr::IntToStr(year % 100);
    if (yy.size() < 2)
        yy = u"0" + yy;
    LblVersion->SetCaption(u"Versión " + yy + u".0 " + ustr::IntToStr(year));
    // Wider than its designed box in the fonts here: the box grows about its centre, so that
    // the text is never cut.
    const QFontMetrics metrics(LblVersion->font());
    // Two pixels are added to the text width, and the designed 67 is the minimum. A caption 80
    // pixels wide gives 82, and the left edge falls at 72 + 1 - 41 = 32.
    const int width = std::max(kVersionBox.width(),
                               metrics.horizontalAdvance(ToQString(LblVersion->Caption())) + 2);
    LblVersion->setGeometry(kVersionBox.center().x() + 1 - width / 2, kVersionBox.top(), width,
                            std::max(kVersionBox.height(), metrics.height()));
    if (FBoAbrir)
        ZSDBQbe1->Zquery(u"");
    else
        ZSDBQbe1->Click();
    // Codes and Items are filled in step: the same index gives the field name in one and the text
    // shown for it in the other. edtBusquedaChange relies on this to turn the chosen item into a
    // column.
    CmbCampos->Codes().Clear();
    CmbCampos->Items().Clear();
    const bool titles = gSlTitulos && gSlTitulos->Count() >= 1;
    for (int i = 0; i < CdsTmp->FieldCount(); ++i) {
        TField* f = CdsTmp->Fields(i);
        CmbCampos->Codes().Add(f->FieldName());
        CmbCampos->Items().Add(titles ? (*gSlTitulos)[i] : f->FieldName());
    }
    CmbCampos->SetItemIndex(0);
    edtBusqueda->SetText(u"");
    edtValor->SetText(u"");
}

// Runs at each opening of the query, so twice in a lookup that lists at once: for the opening
// without rows and for the real one. With no title lines the field names stay and nothing is
// reported; with a wrong count they stay as well, after the message.
void TCaptura::CdsTmpAfterOpen(TDataSet*) {
    const int lines = gSlTitulos ? gSlTitulos->Count() : 0;
    if (lines >= 1 && lines != CdsTmp->FieldCount()) {
        Application().Dialogs().ShowMessage(u"[Error en TITULOS][Falta definicion de titulos]");
    } else if (lines >= 1) {
        for (int i = 0; i < CdsTmp->FieldCount(); ++i)
            CdsTmp->Fields(i)->SetDisplayLabel((*gSlTitulos)[i]);
    }
    // The width ends as it was, but each call is a real change of size, so the grid goes through a
    // resize with the new columns in place.
    DBGrid1->SetWidth(DBGrid1->Width() + 1);
    DBGrid1->SetWidth(DBGrid1->Width() - 1);
}

void TCaptura::Datos1DataChange(TObject*, TField*) {
    // The button follows the rows: a closed or empty query turns it off. DBGrid1DblClick makes the
    // same test for itself, since a double click does not pass through the button's enabled state.
    BitBtnAceptar->SetEnabled(CdsTmp->Active() && !CdsTmp->IsEmpty());
}

void TCaptura::CmbCamposClick(TObject*) {
    // A text typed for one column need not fit the next one. Emptying the box fires
    // edtBusquedaChange, which returns at once, so the current row stays.
    edtBusqueda->SetText(u"");
    edtValor->SetText(u"");
}

// The key press arrives before the box changes, so this is the moment to keep the text that
// edtBusquedaChange puts back when the new one does not fit the column.
void TCaptura::edtBusquedaKeyPress(TObject*, char16_t& Key) {
    gStBusquedaAnterior = edtBusqueda->Text();
    // Enter in a search box searches; it never accepts a row the search has not found.
    if (Key == 13) {
        Key = 0;
        // Enter leaves the text as it is, so OnChange would not fire; the search is called
        // directly.
        edtBusquedaChange(edtBusqueda);
    }
}

// Converts the typed text to the type of the chosen column and moves to the first row that begins
// with it. If it cannot be converted, the change is undone: in a number column "8" moves to 8,
// then "8x" fails and the box returns to "8". Putting the text back fires this handler again, with
// a text that was already accepted or is empty.
void TCaptura::edtBusquedaChange(TObject*) {
    const UnicodeString text = edtBusqueda->Text();
    if (text.empty())
        return;
    TField* column = CdsTmp->FieldByName(CmbCampos->Codes()[CmbCampos->ItemIndex()]);
    Variant key;
    try {
        key = Variant(text).ConvertTo(column->Value().Type());
    } catch (const EVariantTypeCastError&) {
        // Setting the same text again would change nothing: the earlier text is back already.
        if (edtBusqueda->Text() != gStBusquedaAnterior)
            edtBusqueda->SetText(gStBusquedaAnterior);
        // The refused text may have come from this box through SpeedButton1Click, so it is emptied
        // too.
        edtValor->SetText(u"");
        return;
    }
    VariantArray keys;
    keys.Items.push_back(std::move(key));
    // The result is not used: when nothing matches, the cursor stays on its row. Letter case is
    // ignored and the beginning of a value is enough.
    CdsTmp->Locate(column->FieldName(), Variant(std::move(keys)), loCaseInsensitive | loPartialKey);
}

// Searches by handing the value to the search box, whose OnChange does the work. The old text is
// saved first, because no key press has saved it and a refused value must be undone to it.
void TCaptura::SpeedButton1Click(TObject*) {
    gStBusquedaAnterior = edtBusqueda->Text();
    edtBusqueda->SetText(edtValor->Text());
}

void TCaptura::DBGrid1DblClick(TObject*) {
    if (!CdsTmp->Active() || CdsTmp->IsEmpty())
        return;
    // Order matters here. If accepting raises an error, neither of the next two steps runs, so the
    // dialog stays open with the flag clear. Close ends the dialog as cancelled, and the flag is
    // what tells AbrirCaptura that a row was taken.
    BitBtnAceptarClick(BitBtnAceptar);
    Close();
    gBoDobleClic = true;
}

// Takes the variable lines one by one: clean the name, find the column, collect its value, then
// write it to the paired destination. A setting error ends the loop, but values collected and
// fields written by earlier lines remain.
void TCaptura::BitBtnAceptarClick(TObject*) {
    // Limits the read-only and no-record reports to one per acceptance, however many lines there
    // are.
    bool toldNoRecord = false;
    for (int i = 0; i < FVariables->Count(); ++i) {
        const UnicodeString line = ustr::IntToStr(i + 1);
        const UnicodeString variable = LimpiarNombre((*FVariables)[i]);
        if (variable.empty()) {
            Application().Dialogs().ShowMessage(u"[Error en VARIABLES][Linea (" + line +
                                                u") vacia ]");
            return;
        }
        FVariables->SetStrings(i, variable);

        TField* column = nullptr;
        if (FDataSet) {
            // Both names are cleaned before they are compared, so a column named in lower case is
            // found as well. The first match ends the scan.
            for (int c = 0; c < CdsTmp->FieldCount() && !column; ++c)
                if (LimpiarNombre(CdsTmp->Fields(c)->FieldName()) == variable)
                    column = CdsTmp->Fields(c);
            if (!column) {
                Application().Dialogs().ShowMessage(u"[Error en VARIABLES][no existe variable <" +
                                                    variable + u"> en Query ]");
                return;
            }
        } else {
            column = CdsTmp->FieldByName(variable);
        }
        // The value is collected before the destination is looked at, so it reaches the button
        // even when the write is skipped or its destination line is blank.
        FValores->Add(column->AsString());
        if (!FDataSet)
            continue;

        // Lines are paired by index, so FDestino needs a line for each line of FVariables whenever
        // there is a dataset to write to.
        const UnicodeString destino = LimpiarNombre((*FDestino)[i]);
        FDestino->SetStrings(i, destino);
        if (destino.empty()) {
            Application().Dialogs().ShowMessage(u"[Error en DESTINO][Linea (" + line +
                                                u") vacia ]");
            return;
        }
        if (FDataSet->ReadOnly()) {
            // Rows shown to be read: the lookup only shows the values.
            if (!toldNoRecord) {
                Application().Dialogs().ShowMessage(
                    u"El valor elegido no se escribió: los datos mostrados son de solo lectura.");
                toldNoRecord = true;
            }
            // Going on instead of returning lets the remaining values still be collected.
            continue;
        }
        TDataSetState state = FDataSet->State();
        if (state == TDataSetState::dsBrowse && !FDataSet->IsEmpty()) {
            // A value picked for a browsed row opens it for edit, as typing into its field does.
            FDataSet->Edit();
            // The state is read again because the test below must see the result of Edit. A closed
            // dataset, or a browsed one with no rows, fails that test and gets the message.
            state = FDataSet->State();
        }
        if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) {
            if (!toldNoRecord) {
                Application().Dialogs().ShowMessage(
                    u"El valor elegido no se escribió: no hay un registro que lo reciba.");
                toldNoRecord = true;
            }
            continue;
        }

        // Done for each line that is about to be written, so a LookUpField missing from the query
        // is reported once per such line. The report does not stop the write that follows.
        if (gZPFieldActual) {
            const UnicodeString& lookUp = gZPFieldActual->LookUpField();
            if (lookUp.empty()) {
                gZPFieldActual->SetLookUpValue(u"");
            } else if (TField* f = CdsTmp->FindField(ustr::Trim(lookUp))) {
                gZPFieldActual->SetLookUpValue(f->AsString());
            } else {
                Application().Dialogs().MessageDlg(u" Error de parametrización de componente [" +
                                                       gZPFieldActual->Name() +
                                                       u"] campo LookUpField [" + lookUp +
                                                       u"] no encontrado en query de consulta ",
                                                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
            }
        }

        TField* target = FDataSet->FieldByName(destino);
        const std::intptr_t tag = target->Tag();
        // Handlers of the target field that run during the write see its tag raised by 1000: 5
        // becomes 1005. The old tag is put back on failure too, or later writes would keep adding
        // to it.
        target->SetTag(tag + 1000);
        try {
            target->SetAsString(column->AsString());
        } catch (...) {
            target->SetTag(tag);
            throw;
        }
        target->SetTag(tag);
    }
}

// Needs the dialog to exist and the button's SQL to be filled in already. The settings are loaded
// first, the query is opened without rows next, and the dialog is shown after that.
bool AbrirCaptura(TZPField* Button) {
    TCaptura* c = Captura;
    c->FBoAbrir = Button->Tag() == 0;
    gZPFieldActual = Button;

    bool result = false;
    // Cleared for each lookup; a flag left from an earlier double click would make a cancelled
    // lookup count as accepted.
    gBoDobleClic = false;

    c->FVariables->Clear();
    c->FValores->Clear();
    c->FDestino->Clear();
    // The lines are copied into the dialog's own lists, so the cleaning at acceptance does not
    // touch the button's settings.
    for (const UnicodeString& s : Button->Variables())
        c->FVariables->Add(s);
    for (const UnicodeString& s : Button->Destino())
        c->FDestino->Add(s);

    c->FDataSet = Button->DataSet();
    c->SetCaption(Button->Titulo());

    // The source setting: another server only when the button names one.
    c->CdsTmp->SetRemoteServerGetter(Button->RemoteServer() ? Button->RemoteServer()
                                                            : ConexionModulo());
    c->CdsTmp->SetCommandText(u"");
    c->CdsTmp->SetCommandText(Button->SQL().Text());

    c->ZSDBQbe1->SetDataset(c->CdsTmp);
    // Set before the query opens, because CdsTmpAfterOpen reads the titles during that opening.
    gSlTitulos = &Button->Titulos();

    bool where = false;
    // The letters WHERE in a line of the query, in either case, decide whether a further condition
    // is joined with AND or starts its own WHERE.
    for (const UnicodeString& line : Button->SQL())
        if (ustr::UpperAZ(line).find(u"WHERE") != UnicodeString::npos) {
            where = true;
            break;
        }
    c->ZSDBQbe1->SetTag(where ? 1 : 0);

    dt::FormatSettingsT& fs = dt::FormatSettings();
    // The settings are held by reference, so the fallback format stays in force for the rest of
    // the process.
    if (ustr::Trim(fs.ShortDateFormat).empty())
        fs.ShortDateFormat = u"dd/MM/yyyy";
    c->ZSDBQbe1->SetDateFormat(fs.ShortDateFormat);

    c->ZSDBQbe1->SetWhereFromTag(true);
    c->ZSDBQbe1->Inicializar(false);

    // The dialog reads its rows as it shows: that fetch goes with this one.
    if (c->FBoAbrir)
        c->ZSDBQbe1->PreverZquery(u"");
    // A condition that is false brings the columns without rows. A query ending in WHERE COD_EMPR
    // = 1 goes on with AND 1=0; one with no WHERE gets WHERE 1=0.
    c->ZSDBQbe1->Zquery(c->ZSDBQbe1->Tag() == 0 ? u" WHERE 1=0" : u" AND 1=0");

    c->DBGrid1->SetEnabled(true);

    if (c->ShowModal() == mrOk)
        result = true;
    if (gBoDobleClic)
        result = true;

    if (c->FValores->Count() >= 1) {
        Button->Valores().Clear();
        for (const UnicodeString& v : *c->FValores)
            Button->Valores().Add(v);
    }

    c->CdsTmp->Close();
    return result;
}
