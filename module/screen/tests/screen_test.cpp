// The maintenance screen as the host gets it (screentest.h), on a demo database through protocol
// local: its layout, bindings, the Detalle page, the company change and its help links.
#include "framework/frmformamaestro.h"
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
#include "module/CNmGotra.h"
#include "module/screen/tests/screentest.h"
#include "platform/data/tests/forwardingserver.h"
#include "platform/ui/datepicker.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/groupbox.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/panel.h"
#include "platform/ui/scrollbox.h"
#include "platform/ui/tests/widgettest.h"
#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <optional>

using namespace zsrvtest;

namespace {

// dd/mm/yyyy, as the screen writes a date into its messages.
UnicodeString DateText(TDateTime d) {
    int y = 0, m = 0, day = 0;
    dt::DecodeDate(d, y, m, day);
    auto two = [](int v) { return (v < 10 ? u"0" : u"") + ustr::IntToStr(v); };
    return two(day) + u"/" + two(m) + u"/" + ustr::IntToStr(y);
}

// Every call goes to the real session; the server method's arguments are kept as they were sent,
// and the user type and code it hands back may be replaced.
class MethodRecorder : public ForwardingServer {
public:
    using ForwardingServer::ForwardingServer;
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        methods.push_back(method);
        sent.push_back(args);
        if (fail)
            throw EServerError(u"El servidor de aplicaciones no responde.");
        Variant r = ForwardingServer::Invoke(method, args);
        if (!userType.empty())
            args[2] = Variant(userType);
        if (!userCode.empty())
            args[3] = Variant(userCode);
        if (result)
            args[4] = *result;
        return r;
    }
    std::vector<UnicodeString> methods;
    std::vector<std::vector<Variant>> sent;
    UnicodeString userType, userCode;
    std::optional<Variant> result; // replaces what the server returns in position 5
    bool fail = false;
};

// ---- start-up

TEST_F(Screen, StartUpBindsTheMasterOpensOnTheHostsCompanyAndShowsTheGeneralPage) {
    EXPECT_EQ(gStNombProg.ToString(), u"ZNmGotra");
    EXPECT_EQ(gStCodiUsua, u"ANA");
    EXPECT_EQ(Application().Tag(), 2);
    TDataSet* master = form->dtsFrm->DataSet();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->Name(), u"QryNmGotra");
    EXPECT_TRUE(master->Active());
    EXPECT_EQ(master->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_EQ(static_cast<TDataSet*>(form->DBQbe1->Dataset()), master);
    EXPECT_EQ(W<TPageControl>("PctNmGotra")->ActivePageIndex(), 0);
    EXPECT_EQ(W<TPageControl>("PctNmGotra")->ActivePage(), W<TTabSheet>("TabGeneral"));
    EXPECT_EQ(W<TZNotas>("ZNotas1")->CodigoUsuario().ToString(), u"ANA");
    auto* empresa = dynamic_cast<TDataSet*>(InDataModule(u"QryGnEmpre"));
    ASSERT_NE(empresa, nullptr);
    ASSERT_TRUE(empresa->Active());
    EXPECT_EQ(empresa->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_TRUE(Detail()->Active());
    EXPECT_TRUE(dialogs.shown.empty());
}

// The company code first: the grid holds a row per company.
TEST_F(Screen, TheMasterGridShowsTheCompanyAndTheSixColumnsInOrder) {
    auto* grid = W<TZorvanDBgrid>("DBGFrm");
    const std::vector<std::pair<UnicodeString, UnicodeString>> expected = {
        {u"COD_EMPR", u"Código Empresa"},      {u"FEC_MINI", u"Fecha Mínima"},
        {u"COD_TNO1", u"Clase Nómina 1"},      {u"COD_TNO2", u"Clase Nómina 2"},
        {u"COD_TNO3", u"Clase Nómina 3"},      {u"COD_TADM", u"Clase Nómina Administrativos"},
        {u"NUM_CONF", u"Número Configuración"}};
    ASSERT_EQ(grid->Columns().Count(), 7);
    for (int i = 0; i < 7; ++i) {
        const TColumn* c = grid->Columns()[i];
        EXPECT_EQ(c->FieldName(), expected[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(c->Title().Caption(), expected[static_cast<std::size_t>(i)].second) << i;
        EXPECT_TRUE(c->Visible()) << i;
        EXPECT_EQ(c->WidthIsSet(), i == 6) << i;
    }
    EXPECT_EQ(grid->Columns()[6]->Width(), 116);
    EXPECT_EQ(grid->DataSource(), form->dtsFrm);
}

// ---- layout

struct Placed {
    const char* name;
    const char* parent;
    QRect rect;
    int tabOrder; // -1: none given
    const char16_t* caption;
};

class ScreenLayout : public Screen, public ::testing::WithParamInterface<Placed> {};

TEST_P(ScreenLayout, EachControlHasItsDesignedPlaceSizeTabOrderAndCaption) {
    const Placed& p = GetParam();
    QWidget* w = W(p.name);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->parentWidget(), nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.parent));
    EXPECT_EQ(w->geometry(), p.rect);
    EXPECT_EQ(TabOrderOf(w), p.tabOrder);
    if (!p.caption)
        return;
    UnicodeString caption;
    if (auto* l = dynamic_cast<TLabel*>(w))
        caption = l->Caption();
    else if (auto* g = dynamic_cast<TGroupBox*>(w))
        caption = g->Caption();
    else if (auto* pn = dynamic_cast<TPanel*>(w))
        caption = pn->Caption();
    EXPECT_EQ(caption, p.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ScreenLayout,
    ::testing::Values(
        Placed{"Label1", "TabGeneral", {23, 16, 65, 14}, -1, u"Fecha Mínima"},
        Placed{"Label3", "TabGeneral", {135, 16, 94, 14}, -1, u"Núm. Configuración"},
        Placed{"DBEdit1", "TabGeneral", {23, 32, 81, 22}, 0, nullptr},
        Placed{"ZsFecha1", "TabGeneral", {106, 31, 22, 23}, -1, nullptr},
        Placed{"DBEdit3", "TabGeneral", {135, 32, 99, 22}, 1, nullptr},
        Placed{"ZNotas1", "TabGeneral", {235, 30, 22, 23}, -1, nullptr},
        Placed{"GroupBox1", "TabGeneral", {24, 71, 633, 229}, 2, u"  Clases de  Nómina  "},
        Placed{"LblTipoNomina1", "GroupBox1", {134, 24, 74, 14}, -1, u"Clase Nómina 1"},
        Placed{"DBEdit2", "GroupBox1", {134, 40, 64, 22}, 0, nullptr},
        Placed{"DBEdit4", "GroupBox1", {198, 40, 281, 22}, 1, nullptr},
        Placed{"ZPFCOD_TNOM", "GroupBox1", {482, 40, 24, 21}, -1, nullptr},
        Placed{"LblTipoNomina2", "GroupBox1", {134, 72, 74, 14}, -1, u"Clase Nómina 2"},
        Placed{"DBEdit5", "GroupBox1", {134, 88, 64, 22}, 2, nullptr},
        Placed{"DBEdit6", "GroupBox1", {198, 88, 281, 22}, 3, nullptr},
        Placed{"ZPField1", "GroupBox1", {482, 88, 24, 21}, -1, nullptr},
        Placed{"LblTipoNomina3", "GroupBox1", {134, 120, 74, 14}, -1, u"Clase Nómina 3"},
        Placed{"DBEdit7", "GroupBox1", {134, 136, 64, 22}, 4, nullptr},
        Placed{"DBEdit8", "GroupBox1", {198, 136, 281, 22}, 5, nullptr},
        Placed{"ZPField2", "GroupBox1", {482, 136, 24, 21}, -1, nullptr},
        Placed{"LblTipoNominaAdmin",
               "GroupBox1",
               {134, 163, 156, 14},
               -1,
               u"Clase de Nómina Administrativos"},
        Placed{"DBEdit9", "GroupBox1", {134, 179, 64, 22}, 6, nullptr},
        Placed{"DBEdit10", "GroupBox1", {198, 179, 281, 22}, 7, nullptr},
        Placed{"ZPField3", "GroupBox1", {482, 180, 24, 21}, -1, nullptr},
        Placed{"Panel1", "TabDetalle", {4, 3, 673, 23}, 4, u"Detalle"},
        Placed{"DBGDetalle", "TabDetalle", {4, 27, 673, 125}, 0, nullptr},
        Placed{"ZsFecConvencion", "TabDetalle", {420, 155, 22, 23}, -1, nullptr},
        Placed{"ZNavegador1", "TabDetalle", {443, 153, 234, 25}, 1, nullptr},
        Placed{"Panel3", "TabDetalle", {4, 184, 673, 23}, 5, u"Subdetalle"},
        Placed{"DBGSubDetalle", "TabDetalle", {4, 208, 673, 84}, 2, nullptr},
        Placed{"ZsFecInicial", "TabDetalle", {236, 293, 22, 23}, -1, nullptr},
        Placed{"ZsFecFinal", "TabDetalle", {300, 293, 22, 23}, -1, nullptr},
        Placed{"ZNavegador2", "TabDetalle", {443, 293, 234, 25}, 3, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Screen, TheFrameAndThePagesAreAsDesigned) {
    Show();
    EXPECT_EQ(form->size(), QSize(866, 522));
    EXPECT_EQ(form->ClientHeight(), 502);
    EXPECT_EQ(form->PnlFrmPrncpal->Height(), 437);
    EXPECT_EQ(form->Panel2->Height(), 435);
    EXPECT_EQ(form->ImgZorvan->Height(), 61);
    EXPECT_EQ(form->cmbEmpresa->Left(), 9);
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(form->windowIcon().availableSizes(), QList<QSize>{QSize(48, 48)});

    auto* pages = W<TPageControl>("PctNmGotra");
    EXPECT_EQ(pages->Align(), TAlign::alClient);
    EXPECT_EQ(pages->geometry(), form->ScBFrm->ClientArea()->rect());
    EXPECT_EQ(TabOrderOf(pages), 0);
    ASSERT_EQ(pages->PageCount(), 2);
    EXPECT_EQ(pages->Pages(0)->Caption(), u"General");
    EXPECT_EQ(pages->Pages(1)->Caption(), u"Detalle");

    for (const char* name : {"Panel1", "Panel3"}) {
        auto* p = W<TPanel>(name);
        EXPECT_EQ(p->BevelInner(), TPanelBevel::bvRaised);
        EXPECT_EQ(p->BevelOuter(), TPanelBevel::bvLowered);
        EXPECT_EQ(p->Font().Name, u"Arial");
        EXPECT_EQ(p->Font().Height, 11);
        EXPECT_TRUE(p->Font().Style.Contains(TFontStyle::fsBold));
    }
    for (const char* name : {"DBGDetalle", "DBGSubDetalle"}) {
        auto* g = W<TDBGrid>(name);
        EXPECT_EQ(g->Color(), clInfoBk);
        EXPECT_EQ(g->TitleFont().Name, u"Arial");
        EXPECT_EQ(g->TitleFont().Height, 11);
        EXPECT_TRUE(g->TitleFont().Style.Empty());
    }
    const TButtonSet nine = ZNavegadorBotonesEdicion();
    for (const char* name : {"ZNavegador1", "ZNavegador2"}) {
        auto* n = W<TZNavegador>(name);
        EXPECT_EQ(n->VisibleButtons(), nine);
        EXPECT_TRUE(n->Flat());
    }
}

TEST_F(Screen, ControlsAreBoundAsDesigned) {
    struct Edit {
        const char* name;
        const char16_t* field;
    } edits[] = {{"DBEdit1", u"FEC_MINI"}, {"DBEdit3", u"NUM_CONF"},
                 {"DBEdit2", u"COD_TNO1"}, {"DBEdit4", u"DtfNmbTNomi1"},
                 {"DBEdit5", u"COD_TNO2"}, {"DBEdit6", u"DtfNmbTNomi2"},
                 {"DBEdit7", u"COD_TNO3"}, {"DBEdit8", u"DtfNmbTNomi3"},
                 {"DBEdit9", u"COD_TADM"}, {"DBEdit10", u"DtfNmbTNomiAdmin"}};
    for (const Edit& e : edits) {
        auto* edit = W<TDBEdit>(e.name);
        EXPECT_EQ(edit->DataSource(), form->dtsFrm) << e.name;
        EXPECT_EQ(edit->DataField(), e.field) << e.name;
    }
    struct Focus {
        const char* label;
        const char* edit;
    } focus[] = {{"Label1", "DBEdit1"},         {"Label3", "DBEdit3"},
                 {"LblTipoNomina1", "DBEdit2"}, {"LblTipoNomina2", "DBEdit5"},
                 {"LblTipoNomina3", "DBEdit7"}, {"LblTipoNominaAdmin", "DBEdit9"}};
    for (const Focus& f : focus)
        EXPECT_EQ(W<TLabel>(f.label)->FocusControl(), W(f.edit)) << f.label;

    struct Date {
        const char* name;
        const char16_t* field;
        const char16_t* source;
        bool hidden;
    } dates[] = {{"ZsFecha1", u"FEC_MINI", u"dtsFrm", false},
                 {"ZsFecConvencion", u"FEC_CONV", u"DtsNmGodtr", true},
                 {"ZsFecInicial", u"FEC_INIC", u"DtsNmGostr", true},
                 {"ZsFecFinal", u"FEC_FINA", u"DtsNmGostr", true}};
    for (const Date& d : dates) {
        auto* b = W<TZsFecha>(d.name);
        EXPECT_EQ(b->DatField(), d.field) << d.name;
        EXPECT_EQ(b->DataSource()->Name(), d.source) << d.name;
        EXPECT_TRUE(b->Flat()) << d.name;
        EXPECT_EQ(b->NumGlyphs(), 2) << d.name;
        EXPECT_EQ(b->Visible(), !d.hidden) << d.name;
    }
    EXPECT_EQ(W<TDBGrid>("DBGDetalle")->DataSource()->Name(), u"DtsNmGodtr");
    EXPECT_EQ(W<TDBGrid>("DBGSubDetalle")->DataSource()->Name(), u"DtsNmGostr");
    EXPECT_EQ(W<TZNavegador>("ZNavegador1")->DataSource()->Name(), u"DtsNmGodtr");
    EXPECT_EQ(W<TZNavegador>("ZNavegador2")->DataSource()->Name(), u"DtsNmGostr");

    struct Lookup {
        const char* name;
        const char16_t* destino;
    } lookups[] = {{"ZPFCOD_TNOM", u"COD_TNO1"},
                   {"ZPField1", u"COD_TNO2"},
                   {"ZPField2", u"COD_TNO3"},
                   {"ZPField3", u"COD_TADM"}};
    for (const Lookup& l : lookups) {
        auto* b = W<TZPField>(l.name);
        EXPECT_EQ(b->Variables().Items(), std::vector<UnicodeString>{u"COD_TNOM"}) << l.name;
        EXPECT_EQ(b->Destino().Items(), std::vector<UnicodeString>{l.destino}) << l.name;
        EXPECT_EQ(b->Titulo(), u"Clase Nómina") << l.name;
        EXPECT_EQ(b->Titulos().Items(), (std::vector<UnicodeString>{u"Código", u"Nombre"}))
            << l.name;
        EXPECT_EQ(b->DataSet(), form->dtsFrm->DataSet()) << l.name;
        EXPECT_EQ(b->DataBaseName(), u"DBZorvan") << l.name;
        EXPECT_TRUE(b->Flat()) << l.name;
        EXPECT_EQ(b->NumGlyphs(), 2) << l.name;
        EXPECT_TRUE(static_cast<bool>(b->AssignSQL)) << l.name;
        EXPECT_TRUE(static_cast<bool>(b->OnClick)) << l.name;
    }

    auto* notas = W<TZNotas>("ZNotas1");
    EXPECT_EQ(notas->DataSet(), form->dtsFrm->DataSet());
    EXPECT_EQ(notas->TituloForma(), u"Parámetros Prima de Antiguedad");
    EXPECT_EQ(notas->Forma(), u"FrmNmGotra");
    EXPECT_EQ(notas->Campo(), u"NUM_CONF");
    EXPECT_TRUE(notas->Flat());
    EXPECT_EQ(form->NotasZorvan->TituloForma(), u"Parámetros prima de antigüedad");
    EXPECT_TRUE(form->DBQbe1->SQLUpperCase());
    EXPECT_EQ(form->ZNvgdrFrm->Hints().Count(), 0);
    EXPECT_EQ(form->DCOMCnction->ServerName(), u"ZNmGotra.ZNmGotraDmr");
    EXPECT_EQ(form->DCOMCnction->ServerGUID(), serveridentity::kServerGUID);
    EXPECT_EQ(form->DCOMCnction->ServerGUID().size(), 38u);

    struct Remote {
        const char16_t* name;
        const char16_t* provider;
    } remotes[] = {{u"qryError", u"DtsPError"}, {u"QryGnUempr", u"DtsPGnUempr"}};
    for (const Remote& r : remotes) {
        auto* ds = dynamic_cast<RClientDataSet*>(form->FindComponent(r.name));
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(ds->ProviderName(), r.provider);
        EXPECT_EQ(ds->Company(), 0);
        EXPECT_FALSE(ds->RAuditFields());
        EXPECT_TRUE(ds->CommandText().empty());
        EXPECT_EQ(ds->Params().Count(), 0);
        EXPECT_EQ(ds->FieldCount(), 0);
        EXPECT_FALSE(ds->Active());
        EXPECT_TRUE(ds->HasRemoteServer());
    }
}

// ---- the Detalle page

TEST_F(Screen, TheDayTypeCellOffersExactlyFixedAndDaysOfThePeriod) {
    ShowDetail();
    auto* grid = W<TDBGrid>("DBGDetalle");
    ASSERT_EQ(grid->Columns().Count(), 3);
    const TColumn* fec = grid->Columns()[0];
    const TColumn* tip = grid->Columns()[1];
    const TColumn* dia = grid->Columns()[2];
    EXPECT_EQ(fec->FieldName(), u"FEC_CONV");
    EXPECT_EQ(fec->Width(), 119);
    EXPECT_EQ(fec->ButtonStyle(), TColumnButtonStyle::cbsEllipsis);
    EXPECT_EQ(tip->FieldName(), u"TIP_DIAS");
    EXPECT_EQ(tip->Width(), 207);
    EXPECT_EQ(tip->PickList().Items(), (std::vector<UnicodeString>{u"Fijo", u"Días del Período"}));
    EXPECT_EQ(dia->FieldName(), u"DIA_PERI");
    EXPECT_EQ(dia->Width(), 196);
    EXPECT_TRUE(dia->PickList().Empty());

    // The cell's own editor offers the same two and stores their first letters.
    struct Choice {
        int item;
        const char16_t* stored;
    } choices[] = {{1, u"D"}, {0, u"F"}};
    for (const Choice& c : choices) {
        grid->setFocus();
        grid->SetSelectedIndex(1);
        grid->edit(grid->currentIndex());
        auto* combo = qobject_cast<QComboBox*>(Editor(grid));
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("Fijo"));
        EXPECT_EQ(combo->itemText(1), QStringLiteral("Días del Período"));
        combo->setCurrentIndex(c.item);
        emit combo->activated(c.item);
        QApplication::processEvents();
        EXPECT_EQ(Detail()->FieldByName(u"TIP_DIAS")->AsString(), c.stored);
    }
    Detail()->Cancel();
}

TEST_F(Screen, TheHiddenDatePickersStayHiddenInEveryStateOfTheScreen) {
    const char* names[] = {"ZsFecConvencion", "ZsFecInicial", "ZsFecFinal"};
    auto allHidden = [&](const char* when) {
        for (const char* n : names) {
            EXPECT_TRUE(W(n)->isHidden()) << n << " " << when;
            EXPECT_FALSE(W(n)->isVisible()) << n << " " << when;
        }
    };
    allHidden("loaded");
    Show();
    allHidden("shown");
    ShowDetail();
    allHidden("Detalle page");
    auto* det = W<TDBGrid>("DBGDetalle");
    det->SetSelectedIndex(0);
    det->EditButtonClick();
    allHidden("after the ellipsis");
    ASSERT_TRUE(W<TZNavegador>("ZNavegador1")->BtnClick(TNavigateBtn::nbCancel));
    ASSERT_TRUE(W<TZNavegador>("ZNavegador2")->BtnClick(TNavigateBtn::nbInsert));
    allHidden("inserting a subdetail row");
    ASSERT_TRUE(W<TZNavegador>("ZNavegador2")->BtnClick(TNavigateBtn::nbCancel));
    form->cmbEmpresa->SetCode(u"3");
    form->cmbEmpresaChange(form->cmbEmpresa);
    allHidden("after a company change");
}

struct EllipsisCase {
    const char* name;
    const char* grid;
    const char16_t* field;
    const char* picker; // null: no picker opens
};

class ScreenEllipsis : public Screen, public ::testing::WithParamInterface<EllipsisCase> {};

TEST_P(ScreenEllipsis, OpensOnlyThePickerOfTheSelectedDateColumn) {
    const EllipsisCase& c = GetParam();
    ShowDetail();
    auto* grid = W<TDBGrid>(c.grid);
    TField* field = grid->DataSet()->FieldByName(c.field);
    grid->setFocus();
    grid->SetSelectedField(field);
    QToolButton* button = grid->EditButton();
    if (c.picker) {
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(picker.askedBy, std::vector<QString>{QString::fromLatin1(c.picker)});
        EXPECT_EQ(field->AsDateTime(), picker.answer);
        EXPECT_EQ(grid->DataSet()->State(), TDataSetState::dsEdit);
    } else {
        EXPECT_FALSE(button->isVisible());
        grid->EditButtonClick(); // as Ctrl+Enter would
        EXPECT_TRUE(picker.askedBy.empty());
        EXPECT_EQ(grid->DataSet()->State(), TDataSetState::dsBrowse);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ScreenEllipsis,
    ::testing::Values(EllipsisCase{"ConventionDate", "DBGDetalle", u"FEC_CONV", "ZsFecConvencion"},
                      EllipsisCase{"StartDate", "DBGSubDetalle", u"FEC_INIC", "ZsFecInicial"},
                      EllipsisCase{"EndDate", "DBGSubDetalle", u"FEC_FINA", "ZsFecFinal"},
                      EllipsisCase{"DaysOfThePeriod", "DBGDetalle", u"DIA_PERI", nullptr},
                      EllipsisCase{"Year", "DBGSubDetalle", u"ANO_PARA", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Screen, AnEditTypedIntoTheDetailGridAndPostedWithTheNavigatorIsOnTheServer) {
    ShowDetail();
    ToDaysOfPeriodRow();
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    auto* grid = W<TDBGrid>("DBGDetalle");
    TypeIntoCell(grid, "DIA_PERI", QStringLiteral("23"));
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    QTest::mouseClick(W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbPost), Qt::LeftButton);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(ServerDays(conv).AsInteger(), 23);
    // The audit stamp of the row is the session's user.
    DataPacket p = Detail2();
    for (const auto& row : p.Rows) {
        if (row[static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime() != conv)
            continue;
        EXPECT_EQ(
            ustr::TrimRight(row[static_cast<std::size_t>(FieldIndex(p, u"ACT_USUA"))].AsString()),
            u"ANA");
    }
}

TEST_F(Screen, ARefusedPostLeavesTheRowInEditWithTheUsersValuesAndShowsTheMessage) {
    ShowDetail();
    ToDaysOfPeriodRow();
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    const int before = Detail()->FieldByName(u"DIA_PERI")->AsInteger();
    // Someone else changes the same row first.
    {
        auto other = demo->Ana();
        DataPacket p = zsrvtest::Detail(*other, 2);
        Delta d = EmptyDelta(p);
        for (std::size_t r = 0; r < p.Rows.size(); ++r)
            if (p.Rows[r][static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime() ==
                conv)
                d.Rows.push_back(
                    ModifyRow(p, r, {{u"DIA_PERI", Variant(std::int16_t(before + 1))}}));
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    }
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("27"));
    QTest::mouseClick(W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbPost), Qt::LeftButton);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), conv);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 27);
    EXPECT_EQ(ServerDays(conv).AsInteger(), before + 1);
    bool reason = false;
    for (const UnicodeString& m : dialogs.shown)
        reason = reason || m.find(u"El registro fue modificado o eliminado por otro usuario.") !=
                               UnicodeString::npos;
    EXPECT_TRUE(reason) << "the server's reason was not shown";
    EXPECT_TRUE(form->HayCambiosPendientes());
}

// The server's refusals as the clerk reads them: the row's own dates, one full stop each.
TEST_F(Screen, RefusedRowsAreExplainedByTheirDatesInOneSentenceEach) {
    ShowDetail();
    const std::size_t details = Detail2().Rows.size();
    auto* nav = W<TZNavegador>("ZNavegador1");
    auto* grid = W<TDBGrid>("DBGDetalle");
    QTest::mouseClick(nav->Button(TNavigateBtn::nbInsert), Qt::LeftButton);
    picker.answer = dt::EncodeDate(2023, 1, 1);
    grid->setFocus();
    grid->SetSelectedField(Detail()->FieldByName(u"FEC_CONV"));
    QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
    QTest::mouseClick(nav->Button(TNavigateBtn::nbPost), Qt::LeftButton);
    bool said = false;
    for (const UnicodeString& m : dialogs.shown)
        said =
            said ||
            m.find(
                u": Ya existe una fecha de convención 01/01/2023 para esta empresa. El cambio") !=
                UnicodeString::npos;
    EXPECT_TRUE(said) << "the clash was not named by its date";
    EXPECT_EQ(Detail2().Rows.size(), details);
    QTest::mouseClick(nav->Button(TNavigateBtn::nbCancel), Qt::LeftButton);

    ASSERT_TRUE(Detail()->Locate(u"FEC_CONV", Variant(dt::EncodeDate(2024, 1, 1)), 0));
    const std::size_t years =
        zsrvtest::Subdetail(*demo->Ana(), 2, dt::EncodeDate(2024, 1, 1)).Rows.size();
    dialogs.shown.clear();
    auto* sub = W<TDBGrid>("DBGSubDetalle");
    QTest::mouseClick(W<TZNavegador>("ZNavegador2")->Button(TNavigateBtn::nbInsert),
                      Qt::LeftButton);
    TypeIntoCell(sub, "ANO_PARA", QStringLiteral("2024"));
    picker.answer = dt::EncodeDate(2024, 7, 1);
    sub->SetSelectedField(Subdetail()->FieldByName(u"FEC_INIC"));
    QTest::mouseClick(sub->EditButton(), Qt::LeftButton);
    // The clerk is first asked about the overlap with the stored range, and says yes.
    dialogs.answer = mrYes;
    QTest::mouseClick(W<TZNavegador>("ZNavegador2")->Button(TNavigateBtn::nbPost), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0], u"El período del 01/07/2024 al " + DateText(dt::Date()) +
                                    u" se cruza con el período del 01/07/2024 al 31/12/2024 del "
                                    u"año 2024.\n¿Grabar de todos modos?");
    EXPECT_EQ(dialogs.shown[1],
              u"Los cambios no se guardaron en el servidor. Ya existe un período del año 2024 con "
              u"fecha inicial 01/07/2024 para la fecha de convención 01/01/2024. Siguen "
              u"pendientes (Año 2024, Fecha Inicial 01/07/2024): corríjalos y grábelos de nuevo, "
              u"o cancélelos.");
    EXPECT_EQ(zsrvtest::Subdetail(*demo->Ana(), 2, dt::EncodeDate(2024, 1, 1)).Rows.size(), years);
    dialogs.answer = mrOk;
    EXPECT_TRUE(form->HayCambiosPendientes());
}

// ---- company change

TEST_F(Screen, ACompanyChangeSendsTheLoginTextAndProgramListAndTakesTheUserBack) {
    auto recording = std::make_shared<MethodRecorder>(form->DCOMCnction->AppServer());
    recording->userCode = u"ANA2";
    recording->userType = u"B";
    form->DCOMCnction->Attach(recording);
    Show();
    form->cmbEmpresa->setFocus();
    QTest::keyClick(form->cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(Application().Tag(), 3);
    ASSERT_EQ(recording->methods, std::vector<UnicodeString>{u"BuscarPathProgramaArreglo"});
    const std::vector<Variant>& a = recording->sent[0];
    ASSERT_EQ(a.size(), 5u);
    ASSERT_TRUE(a[0].IsArray());
    EXPECT_EQ(a[0].LowBound(), 0);
    ASSERT_EQ(a[0].Count(), 1);
    const UnicodeString programs = a[0][0].AsString();
    EXPECT_EQ(programs, u"\"ZNmTnomi\",\"ZNmTnomi\",\"ZNmTnomi\",\"ZNmTnomi\"");
    EXPECT_EQ(programs.size(), 43u);
    EXPECT_EQ(a[1].AsString(), u"ANA " + demo->AnaPassword + u" 3A");
    EXPECT_EQ(a[2].AsString(), u"A");
    EXPECT_EQ(a[3].AsString(), u"ANA");
    EXPECT_TRUE(a[4].IsEmpty());
    EXPECT_EQ(gStTipoUsuario, u"B");
    EXPECT_EQ(gStCodiUsua, u"ANA2");
    auto* empresa = dynamic_cast<TDataSet*>(InDataModule(u"QryGnEmpre"));
    EXPECT_EQ(empresa->FieldByName(u"COD_EMPR")->AsInteger(), 3);

    // The captions' help keys: the server's path and the master's class code.
    TDataSet* master = form->dtsFrm->DataSet();
    auto* label = W<TLabel>("LblTipoNominaAdmin");
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back(), u"Programa: Nomina/Tablas/ZNmTnomi\nLlave: COD_TNOM = " +
                                        master->FieldByName(u"COD_TADM")->AsString());
    auto* help = dynamic_cast<TZInfoAyuda*>(form->FindComponent(u"ZInfoAyuda1"));
    ASSERT_NE(help, nullptr);
    const char* labels[] = {"LblTipoNomina1", "LblTipoNomina2", "LblTipoNomina3",
                            "LblTipoNominaAdmin"};
    const char16_t* fields[] = {u"COD_TNO1", u"COD_TNO2", u"COD_TNO3", u"COD_TADM"};
    for (int i = 0; i < 4; ++i) {
        const TZInfoAyuda::Informacion info = help->InformacionDe(W<TLabel>(labels[i]));
        EXPECT_EQ(info.Path, u"Nomina/Tablas/ZNmTnomi") << labels[i];
        EXPECT_EQ(info.KeyColumn, u"COD_TNOM") << labels[i];
        EXPECT_EQ(info.FieldName, fields[i]) << labels[i];
    }
}

TEST_F(Screen, TheLookupQueryIsRebuiltForTheCurrentCompanyAtEveryAssign) {
    auto* button = W<TZPField>("ZPField2");
    button->DoAssignSQL();
    button->DoAssignSQL();
    EXPECT_EQ(button->SQL().Items(),
              (std::vector<UnicodeString>{u"SELECT COD_TNOM, NOM_TNOM", u"  FROM NM_TNOMI",
                                          u" WHERE COD_EMPR = 2"}));
    form->cmbEmpresa->SetCode(u"3");
    form->cmbEmpresaChange(form->cmbEmpresa);
    button->DoAssignSQL();
    EXPECT_EQ(button->SQL().Count(), 3);
    EXPECT_EQ(button->SQL()[2], u" WHERE COD_EMPR = 3");
}

// What the server returns as element 0 becomes the captions' paths by the comma-text rule; a
// failing call leaves the captions as the previous change set them, the company changed.
struct PathsCase {
    const char* name;
    const char16_t* element0;         // null: the call fails
    std::vector<UnicodeString> paths; // of the four captions, in order
};

class ScreenPaths : public Screen, public ::testing::WithParamInterface<PathsCase> {};

TEST_P(ScreenPaths, TheCommaTextOfElementZeroGivesTheCaptionsTheirPaths) {
    const PathsCase& c = GetParam();
    auto recording = std::make_shared<MethodRecorder>(form->DCOMCnction->AppServer());
    if (c.element0) {
        Variant r = Variant::CreateArray(0, 0);
        r[0] = Variant(UnicodeString(c.element0));
        recording->result = r;
    } else {
        recording->fail = true;
    }
    form->DCOMCnction->Attach(recording);
    form->cmbEmpresa->SetCode(u"3");
    const bool ok = Application().Guard([&] { form->cmbEmpresaChange(form->cmbEmpresa); });
    EXPECT_EQ(ok, c.element0 != nullptr);
    EXPECT_EQ(Application().Tag(), 3);
    auto* empresa = dynamic_cast<TDataSet*>(InDataModule(u"QryGnEmpre"));
    EXPECT_EQ(empresa->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    auto* help = dynamic_cast<TZInfoAyuda*>(form->FindComponent(u"ZInfoAyuda1"));
    const char* labels[] = {"LblTipoNomina1", "LblTipoNomina2", "LblTipoNomina3",
                            "LblTipoNominaAdmin"};
    for (int i = 0; i < 4; ++i) {
        const TZInfoAyuda::Informacion info = help->InformacionDe(W<TLabel>(labels[i]));
        EXPECT_EQ(info.Path, c.paths[static_cast<std::size_t>(i)]) << labels[i];
        EXPECT_EQ(info.KeyColumn, u"COD_TNOM") << labels[i];
    }
    if (!c.element0) {
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0], u"El servidor de aplicaciones no responde.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, ScreenPaths,
    ::testing::Values(
        PathsCase{"BlankSeparatesAsACommaDoes", u"a,b c", {u"a", u"b", u"c", u""}},
        PathsCase{"QuotedItemKeepsBlanksAndCommas", u"\"x, y\",z,", {u"x, y", u"z", u"", u""}},
        PathsCase{"EmptyTextGivesNoPath", u"", {u"", u"", u"", u""}},
        PathsCase{"FailedCallKeepsTheEarlierPaths", nullptr,
                  std::vector<UnicodeString>(4, u"Nomina/Tablas/ZNmTnomi")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
