// The lookup dialog driven as the user drives it, against the real server object on a demo
// database: listing, searching, accepting and cancelling, the dialog's messages, what reaches the
// caller's record and the lookup button.
#include "framework/rclientdataset.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "framework/zpfield.h"
#include "framework/zscmbcodigo.h"
#include "framework/zsdbqbe.h"
#include "module/lookup/captura.h"
#include "module/lookup/tests/lookuptest.h"
#include "platform/core/datetime.h"
#include "platform/data/datasource.h"
#include "platform/ui/button.h"
#include "platform/ui/edit.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include <QFontMetrics>
#include <QTest>

namespace {

int CurrentCode(TCaptura& c) {
    return c.CdsTmp->FieldByName(u"COD_TNOM")->AsInteger();
}
// Sends the text key by key, so the press and change handlers run for each character. Setting the
// text in one go would skip the key press that saves the text to return to.
void Type(TEdit* e, const char* text) {
    QTest::keyClicks(e, QString::fromUtf8(text));
}
// Call it before filling the search boxes: a pick runs CmbCamposClick, which empties both. Home
// goes to column 0 and each Down moves one further.
void ChooseColumn(TCaptura& c, int index) {
    // Picked with the keyboard: the combo box reports the pick as a click.
    QTest::keyClick(c.CmbCampos, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(c.CmbCampos, Qt::Key_Down);
}
// A failed ASSERT leaves just this helper, not the test that called it, so the test goes on from
// whatever row is current.
void GoTo(TCaptura& c, int code) {
    ASSERT_TRUE(c.CdsTmp->Locate(u"COD_TNOM", Variant(code), 0));
}
// The grid row of the class `code` double-clicked.
void DoubleClickRow(TCaptura& c, int row) {
    // Rows count from 0 in the grid's model; the tests use row 6 for class 7.
    const QRect r = c.DBGrid1->visualRect(c.DBGrid1->model()->index(row, 1));
    QTest::mouseDClick(c.DBGrid1->viewport(), Qt::LeftButton, {}, r.center());
}

// Fixture with the parts of a real lookup: the dialog, a master dataset on the demo server as the
// caller's record, and a lookup button that writes into it. Tests change the button or the master
// and then call Lookup.
class LookupDialog : public LookupSuite {
protected:
    void SetUp() override {
        LookupSuite::SetUp();
        Captura = new TCaptura(nullptr);

        master.SetName(u"QryNmGotra");
        master.SetProviderName(u"DtsPNmGotra");
        master.SetRemoteServer(demo->session);
        master.SetCommandText(zsrvtest::kGotraText);
        master.Open();
        // The master is placed on company 1, the row whose fields the accept tests write and
        // check.
        ASSERT_TRUE(master.Locate(u"COD_EMPR", Variant(1), 0));

        // Set up as the screen's payroll-class buttons are.
        button.SetName(u"ZPFPrueba");
        button.SetTitulo(u"Clase Nómina");
        button.Titulos() = {u"Código", u"Nombre"};
        button.Variables() = {u"COD_TNOM"};
        button.Destino() = {u"COD_TNO1"};
        button.SetDataSet(&master);
        button.SetRemoteServer([] { return demo->session; });
        button.AssignSQL = PayrollClasses;
    }
    // Writes the query afresh at each call, with the company taken from the application's Tag at
    // that moment. The WHERE in its last line makes AbrirCaptura join the empty-opening condition
    // with AND.
    static void PayrollClasses(TObject* sender) {
        auto* b = dynamic_cast<TZPField*>(sender);
        b->SQL().Clear();
        b->SQL().Add(u"SELECT COD_TNOM, NOM_TNOM");
        b->SQL().Add(u"  FROM NM_TNOMI");
        b->SQL().Add(u" WHERE COD_EMPR = " + ustr::IntToStr(Application().Tag()));
    }
    void TearDown() override {
        // The dialog goes before the suite's own teardown, the reverse of the order in SetUp.
        delete Captura;
        Captura = nullptr;
        LookupSuite::TearDown();
    }

    // One lookup; act runs while the dialog is up and should end it (the dialog is cancelled if
    // it does not).
    bool Lookup(std::function<void(TCaptura&)> act) {
        // Refills the SQL through AssignSQL on each lookup, so a test that wants another query
        // replaces AssignSQL and not the SQL lines.
        button.DoAssignSQL();
        // Registered before the lookup starts, because AbrirCaptura does not return until the
        // dialog is closed. A dialog still at mrNone after act is cancelled, or the test would
        // wait forever.
        WhenModalNamed(QStringLiteral("Captura"), [act](QWidget*) {
            act(*Captura);
            if (Captura->ModalResult() == mrNone)
                Captura->SetModalResult(mrCancel);
        });
        return AbrirCaptura(&button);
    }

    RClientDataSet master;
    TZPField button{nullptr, nullptr};
};

// The button's Tag is left at 0, so the rows are there as soon as the dialog is up. A full record
// count also shows that the opening without rows has been replaced by the real query.
TEST_F(LookupDialog, TagZeroListsEveryClassAtOnceUnderItsTitles) {
    const bool accepted = Lookup([](TCaptura& c) {
        EXPECT_TRUE(c.CdsTmp->Active());
        EXPECT_EQ(c.CdsTmp->RecordCount(), LookupDemo::kClasses);
        EXPECT_EQ(c.Caption(), u"Clase Nómina");
        EXPECT_EQ(c.DBGrid1->Columns().Items(0)->Title().Caption(), u"Código");
        EXPECT_EQ(c.DBGrid1->Columns().Items(1)->Title().Caption(), u"Nombre");
        EXPECT_EQ(c.CmbCampos->Items().ToStringList(), (TStringList{u"Código", u"Nombre"}));
        EXPECT_EQ(c.CmbCampos->Codes(), (TStringList{u"COD_TNOM", u"NOM_TNOM"}));
        EXPECT_EQ(c.CmbCampos->ItemIndex(), 0);
        EXPECT_TRUE(c.BitBtnAceptar->isEnabled());
        EXPECT_FALSE(c.ZSDBQbe1->Flat());
        const int year = dt::YearOf(dt::Date());
        // Adding 100 and dropping the first digit keeps the leading zero: 2007 gives 107, then
        // "07". The expected text is built another way than in the dialog, so the two check each
        // other.
        EXPECT_EQ(U8(c.LblVersion->Caption()), "Versión " +
                                                   std::to_string(year % 100 + 100).substr(1) +
                                                   ".0 " + std::to_string(year));
        // Drawn whole, inside its panel.
        const QFontMetrics metrics(c.LblVersion->font());
        EXPECT_LE(metrics.horizontalAdvance(c.LblVersion->text()),
                  c.LblVersion->contentsRect().width());
        EXPECT_LE(metrics.height(), c.LblVersion->contentsRect().height());
        EXPECT_TRUE(c.sistemas->rect().contains(c.LblVersion->geometry()));
        // "Ayuda" does nothing; Escape cancels.
        QTest::mouseClick(c.BitBtn3, Qt::LeftButton);
        EXPECT_EQ(c.ModalResult(), mrNone);
        EXPECT_TRUE(c.isVisible());
        // The key goes to the search box, not to the Cancelar button, so this checks that Escape
        // cancels from within a text field.
        QTest::keyClick(c.edtBusqueda, Qt::Key_Escape);
        EXPECT_EQ(c.ModalResult(), mrCancel);
    });
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(Captura->CdsTmp->Active());
    // The class query holds a WHERE, which AbrirCaptura records as 1 in this tag.
    EXPECT_EQ(Captura->ZSDBQbe1->Tag(), 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

// Uses no fixture, since the layout needs no server. GuiApp comes first because Qt widgets cannot
// be made without an application object. The query is never opened here, which is why no fields
// and empty lists are expected further down.
TEST(LookupDialogLayout, ComponentsSitWhereDesignedInTheDesignedTabOrder) {
    GuiApp();
    TCaptura c(nullptr);
    EXPECT_EQ(c.objectName(), QStringLiteral("Captura"));
    EXPECT_EQ(c.ClientArea()->size(), QSize(721, 409));
    struct Place {
        const char* name;
        QRect geometry;
        int tabOrder; // -1: not in the keyboard order
    };
    // Geometry and tab order are relative to each parent, so the buttons inside Panel2 have small
    // coordinates and start again at 0.
    const Place places[] = {
        {"CmbCampos", {13, 23, 190, 21}, 2}, {"edtBusqueda", {203, 23, 356, 21}, 3},
        {"edtValor", {560, 23, 121, 21}, 4}, {"SpeedButton1", {681, 19, 28, 28}, -1},
        {"DBGrid1", {13, 50, 546, 327}, 6},  {"ZNavegador1", {291, 378, 268, 28}, 5},
        {"Panel2", {565, 50, 145, 148}, 0},  {"BitBtnAceptar", {26, 13, 92, 29}, 0},
        {"BitBtn2", {26, 44, 92, 29}, 1},    {"ZSDBQbe1", {26, 76, 92, 29}, -1},
        {"BitBtn3", {26, 107, 92, 29}, 2},   {"sistemas", {565, 199, 145, 117}, 1},
        {"ImgZorvan", {3, 15, 138, 48}, -1},
    };
    for (const Place& p : places) {
        // Widgets are found by object name, so this also checks that SetName has reached Qt's
        // object name.
        QWidget* w = c.findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->geometry(), p.geometry) << p.name;
        EXPECT_EQ(TabOrderOf(w), p.tabOrder) << p.name;
    }
    const std::pair<TLabel*, const char16_t*> captions[] = {{c.Label3, u"Campo"},
                                                            {c.Label4, u"Busqueda Incremental"},
                                                            {c.Label5, u"Busqueda por Valor"},
                                                            {c.LblNmVersion, u"by Lirvane"}};
    for (const auto& [label, caption] : captions)
        EXPECT_EQ(label->Caption(), caption);
    EXPECT_EQ(c.BitBtnAceptar->Caption(), u"Aceptar");
    EXPECT_TRUE(c.BitBtnAceptar->Default());
    EXPECT_EQ(c.BitBtnAceptar->ModalResult(), mrOk);
    EXPECT_EQ(c.BitBtn2->Caption(), u"Cancelar");
    EXPECT_TRUE(c.BitBtn2->Cancel());
    EXPECT_EQ(c.BitBtn2->ModalResult(), mrCancel);
    EXPECT_EQ(c.BitBtn3->Caption(), u"Ayuda");
    EXPECT_EQ(c.BitBtn3->ModalResult(), mrNone);
    EXPECT_EQ(c.ZSDBQbe1->Caption(), u"Query     ");
    EXPECT_EQ(c.ZSDBQbe1->Hint(), u"Query By Example");
    EXPECT_TRUE(c.ZSDBQbe1->SQLUpperCase());
    EXPECT_FALSE(c.ZSDBQbe1->PermiteFiltro());
    EXPECT_TRUE(c.ZSDBQbe1->Refrescar());
    EXPECT_EQ(c.ImgZorvan->Hint(), u"Acerca de Zorvan");
    EXPECT_EQ(c.CmbCampos->DropDownCount(), 15);
    EXPECT_EQ(c.CdsTmp->ProviderName(), u"DtsPTemporal");
    EXPECT_EQ(c.CdsTmp->FieldCount(), 0);
    EXPECT_EQ(c.DBGrid1->DataSource(), c.Datos1);
    EXPECT_EQ(c.Datos1->DataSet(), c.CdsTmp);
    EXPECT_EQ(c.ZNavegador1->VisibleButtons(),
              (TButtonSet{TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                          TNavigateBtn::nbLast}));
    EXPECT_FALSE(c.DBGrid1->Options().Contains(TDBGridOption::dgEditing));
    EXPECT_TRUE(c.FValores->Empty() && c.FVariables->Empty() && c.FDestino->Empty());
}

// With a Tag other than 0, FormShow opens the query by example while the lookup dialog is being
// shown. Its handler therefore has to be registered before Lookup is called. The typed value holds
// an apostrophe and lower-case letters; it must reach the server as plain text and still match the
// one class, 9.
TEST_F(LookupDialog, NonZeroTagAsksForConditionsFirstAndAQuoteFindsItsRow) {
    button.SetTag(1);
    WhenModalNamed(QStringLiteral("QbeDialog"), [](QWidget* w) {
        QTest::keyClicks(w->findChild<TEdit*>(QStringLiteral("EdtValorNOM_TNOM")),
                         QStringLiteral("o'hig"));
        QTest::mouseClick(w->findChild<TBitBtn*>(QStringLiteral("BtnAceptar")), Qt::LeftButton);
    });
    std::vector<int> listed;
    const bool accepted = Lookup([&](TCaptura& c) {
        for (c.CdsTmp->First(); !c.CdsTmp->Eof(); c.CdsTmp->Next())
            listed.push_back(CurrentCode(c));
        // Listing the rows leaves the cursor at the end, so it goes back to the first row, which
        // is the one to be accepted.
        c.CdsTmp->First();
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(listed, (std::vector<int>{9}));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(button.Valores(), (TStringList{u"9"}));
}

// ---------------------------------------------------------------- incremental search

struct SearchCase {
    const char* name;
    int column; // 0 COD_TNOM, 1 NOM_TNOM
    const char* typed;
    const char16_t* text; // the search box afterwards
    int code;             // the current class afterwards
};
// GoogleTest uses this to name the case in its messages; without it the struct would be printed as
// raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class IncrementalSearch : public LookupDialog, public ::testing::WithParamInterface<SearchCase> {};

// Types into the search box and compares the row reached and the text left. The results are copied
// out of the lambda because AbrirCaptura closes the query before Lookup returns.
TEST_P(IncrementalSearch, MovesToTheFirstMatchingClass) {
    const SearchCase& s = GetParam();
    int code = 0;
    UnicodeString text, value;
    Lookup([&](TCaptura& c) {
        ChooseColumn(c, s.column);
        // A marker that shows whether a key was undone, as only then does the search empty this
        // box. It is set after the column is chosen, because that choice empties it too.
        c.edtValor->SetText(u"12");
        Type(c.edtBusqueda, s.typed);
        code = CurrentCode(c);
        text = c.edtBusqueda->Text();
        value = c.edtValor->Text();
    });
    EXPECT_EQ(code, s.code);
    EXPECT_EQ(U8(text), U8(s.text));
    // The text differs from what was typed exactly when the dialog has put an earlier text back.
    const bool undone = text != ustr::FromUtf8(s.typed);
    EXPECT_EQ(value.empty(), undone) << "the value box is emptied only by an undone key";
    EXPECT_TRUE(dialogs.shown.empty());
}

// The accent counts in a match: "n" stops at class 1, "Nómina Quincenal", while "no" passes it and
// reaches class 7, "NOVEDADES Planta". For "8x" the first key moves to class 8; the second makes a
// text that is no number, so the box returns to "8" and the row stays. A first key "x" returns to
// the empty text and class 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncrementalSearch,
    ::testing::Values(SearchCase{"first_letter", 1, "n", u"n", 1},
                      SearchCase{"two_letters_any_case", 1, "no", u"no", 7},
                      SearchCase{"upper_case_typed", 1, "NOC", u"NOC", 8},
                      SearchCase{"no_match_stays", 1, "zz", u"zz", 1},
                      SearchCase{"number_column", 0, "7", u"7", 7},
                      SearchCase{"letter_in_number_column_undone", 0, "8x", u"8", 8},
                      SearchCase{"letter_first_in_number_column", 0, "x", u"", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupDialog, ChoosingAColumnEmptiesBothBoxes) {
    Lookup([](TCaptura& c) {
        ChooseColumn(c, 1);
        Type(c.edtBusqueda, "nov");
        c.edtValor->SetText(u"x");
        // Going back to column 0 empties the boxes through the combo's click. The row found by
        // "nov", class 7, must stay current.
        ChooseColumn(c, 0);
        EXPECT_EQ(c.CmbCampos->ItemIndex(), 0);
        EXPECT_EQ(c.edtBusqueda->Text(), u"");
        EXPECT_EQ(c.edtValor->Text(), u"");
        EXPECT_EQ(CurrentCode(c), 7) << "an empty search box moves nothing";
    });
}

// Checks both column kinds. "aux" replaces "no" in the search box, and "no" is kept as the text to
// return to; then "8" is searched as a number in the code column.
TEST_F(LookupDialog, SearchByValueSearchesForTheValueBoxText) {
    Lookup([](TCaptura& c) {
        ChooseColumn(c, 1);
        Type(c.edtBusqueda, "no");
        c.edtValor->SetText(u"aux");
        QTest::mouseClick(c.SpeedButton1, Qt::LeftButton);
        EXPECT_EQ(c.edtBusqueda->Text(), u"aux");
        EXPECT_EQ(gStBusquedaAnterior, u"no");
        EXPECT_EQ(CurrentCode(c), 6);
        ChooseColumn(c, 0);
        c.edtValor->SetText(u"8");
        QTest::mouseClick(c.SpeedButton1, Qt::LeftButton);
        EXPECT_EQ(CurrentCode(c), 8);
    });
}

// ---------------------------------------------------------------- accepting and cancelling

struct AcceptCase {
    const char* name;
    std::function<void(TCaptura&)> how; // with class 7 current
    bool accepted;
};
void PrintTo(const AcceptCase& c, std::ostream* os) {
    *os << c.name;
}

class AcceptWays : public LookupDialog, public ::testing::WithParamInterface<AcceptCase> {};

// Markers show what a lookup has touched. The field's tag is 5 before and must be 5 after; the
// list holds "anterior", which only an acceptance may replace. The master is put in edit first, so
// the write does not depend on the dialog opening the row.
TEST_P(AcceptWays, ReturnWhetherARowWasAccepted) {
    const AcceptCase& a = GetParam();
    master.Edit();
    TField* dest = master.FieldByName(u"COD_TNO1");
    dest->SetTag(5);
    const int before = dest->AsInteger();
    button.Valores() = {u"anterior"};
    const bool accepted = Lookup([&](TCaptura& c) {
        GoTo(c, 7);
        a.how(c);
    });
    EXPECT_EQ(accepted, a.accepted);
    EXPECT_EQ(dest->AsInteger(), a.accepted ? 7 : before);
    EXPECT_EQ(dest->Tag(), 5);
    EXPECT_EQ(button.Valores(), a.accepted ? TStringList{u"7"} : TStringList{u"anterior"});
    EXPECT_FALSE(Captura->CdsTmp->Active());
    // Drops the edited row, so nothing is posted to the demo database.
    master.Cancel();
}

// Each way starts on class 7 and either returns true with 7 written or false with nothing changed.
// Enter in the grid accepts, while Enter in a search box leaves the dialog open and the helper
// then cancels it.
INSTANTIATE_TEST_SUITE_P(
    Ways, AcceptWays,
    ::testing::Values(
        AcceptCase{"button",
                   [](TCaptura& c) { QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton); }, true},
        AcceptCase{"enter_in_a_search_box_only_searches",
                   [](TCaptura& c) {
                       QTest::keyClick(c.edtBusqueda, Qt::Key_Return);
                       // The value box is empty here, so the search box gets an empty text and no
                       // row moves.
                       QTest::keyClick(c.edtValor, Qt::Key_Return);
                       EXPECT_EQ(c.ModalResult(), mrNone);
                   },
                   false},
        AcceptCase{"double_click",
                   [](TCaptura& c) {
                       DoubleClickRow(c, 6);
                       // The modal result alone would read as a cancel; AbrirCaptura returns true
                       // because of the flag checked next.
                       EXPECT_EQ(c.ModalResult(), mrCancel) << "a double click closes as cancel";
                       EXPECT_TRUE(gBoDobleClic);
                   },
                   true},
        AcceptCase{"cancel_button",
                   [](TCaptura& c) { QTest::mouseClick(c.BitBtn2, Qt::LeftButton); }, false},
        AcceptCase{"escape", [](TCaptura& c) { QTest::keyClick(c.edtBusqueda, Qt::Key_Escape); },
                   false},
        AcceptCase{"enter_in_grid", [](TCaptura& c) { QTest::keyClick(c.DBGrid1, Qt::Key_Return); },
                   true},
        AcceptCase{"escape_in_grid",
                   [](TCaptura& c) { QTest::keyClick(c.DBGrid1, Qt::Key_Escape); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Three lookups in a row on one button. The first collects 8, the second is cancelled on class 2,
// and the third is accepted but collects nothing; after each, the list must still read 8.
TEST_F(LookupDialog, ValuesListKeepsThePreviousAcceptedLookupUnlessValuesWereCollected) {
    auto accept = [](TCaptura& c) {
        GoTo(c, 8);
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    };
    ASSERT_TRUE(Lookup(accept));
    EXPECT_EQ(button.Valores(), (TStringList{u"8"}));

    EXPECT_FALSE(Lookup([](TCaptura& c) {
        GoTo(c, 2);
        QTest::mouseClick(c.BitBtn2, Qt::LeftButton);
    }));
    EXPECT_EQ(button.Valores(), (TStringList{u"8"}));

    // Accepted, but the first variable line stops the accept before anything is collected.
    button.Variables() = {u"  "};
    // Still true, because the button's own mrOk stands even though its click handler stopped at
    // the blank line.
    EXPECT_TRUE(Lookup(accept));
    EXPECT_EQ(button.Valores(), (TStringList{u"8"}));
    EXPECT_EQ(dialogs.shown,
              (std::vector<UnicodeString>{u"[Error en VARIABLES][Linea (1) vacia ]"}));
}

// The value typed into "Busqueda por Valor" is what Enter looks for; Aceptar then takes it.
TEST_F(LookupDialog, EnterInTheValueBoxFindsTheTypedClassAndAcceptingTakesIt) {
    master.Edit();
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        ChooseColumn(c, 0);
        // Starting on class 1 makes sure that the later 4 comes from the search.
        ASSERT_EQ(CurrentCode(c), 1);
        // Typing in this box moves no row by itself; the text is searched when Enter passes it to
        // the search box.
        Type(c.edtValor, "4");
        QTest::keyClick(c.edtValor, Qt::Key_Return);
        EXPECT_EQ(c.ModalResult(), mrNone) << "Enter in the value box accepted";
        EXPECT_EQ(c.edtBusqueda->Text(), u"4");
        EXPECT_EQ(CurrentCode(c), 4);
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    }));
    EXPECT_EQ(master.FieldByName(u"COD_TNO1")->AsInteger(), 4);
    EXPECT_EQ(button.Valores(), (TStringList{u"4"}));
    master.Cancel();
}

// A class picked for a browsed row opens the row for edit with it, as typing it would; with no
// row to take it, the dialog says so.
TEST_F(LookupDialog, AcceptWhileTheMasterIsBrowsedOpensTheRowForEditWithTheValue) {
    // The field must not hold 7 beforehand, or the check after the lookup would prove nothing.
    ASSERT_NE(master.FieldByName(u"COD_TNO1")->AsInteger(), 7);
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 7);
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    }));
    EXPECT_EQ(button.Valores(), (TStringList{u"7"}));
    EXPECT_EQ(master.State(), TDataSetState::dsEdit);
    // The company is checked as well, to show that opening the row for edit did not move the
    // master to another one.
    EXPECT_EQ(master.FieldByName(u"COD_EMPR")->AsInteger(), 1);
    EXPECT_EQ(master.FieldByName(u"COD_TNO1")->AsInteger(), 7);
    EXPECT_TRUE(master.Modified());
    EXPECT_TRUE(dialogs.shown.empty());
    master.Cancel();

    // A closed master cannot take the value. It is still collected for the button, and one message
    // says that it was not written.
    master.Close();
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 7);
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    }));
    EXPECT_EQ(button.Valores(), (TStringList{u"7"}));
    EXPECT_EQ(dialogs.shown,
              (std::vector<UnicodeString>{
                  u"El valor elegido no se escribió: no hay un registro que lo reciba."}));
}

// No class has a code above 100, so the query opens with no rows. Aceptar must then be off, and
// neither a double click nor Enter in the search box may end the dialog or set the flag.
TEST_F(LookupDialog, NoRowsDisablesAcceptAndADoubleClickDoesNothing) {
    button.AssignSQL = [](TObject* s) {
        static_cast<TZPField*>(s)->SQL() = {u"SELECT COD_TNOM, NOM_TNOM", u"  FROM NM_TNOMI",
                                            u" WHERE COD_EMPR = 1 AND COD_TNOM > 100"};
    };
    EXPECT_FALSE(Lookup([](TCaptura& c) {
        EXPECT_EQ(c.CdsTmp->RecordCount(), 0);
        EXPECT_FALSE(c.BitBtnAceptar->isEnabled());
        QTest::mouseDClick(c.DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
        QTest::keyClick(c.edtBusqueda, Qt::Key_Return);
        EXPECT_EQ(c.ModalResult(), mrNone);
        EXPECT_FALSE(gBoDobleClic);
        QTest::mouseClick(c.BitBtn2, Qt::LeftButton);
    }));
}

// ---------------------------------------------------------------- the accept step's messages

struct MessageCase {
    // One faulty or untidy button setting with its full outcome: the messages in order, the fields
    // written, and the values handed back. An empty list means that nothing of that kind may
    // happen.
    const char* name;
    std::function<void(TZPField&)> settings;
    std::vector<UnicodeString> messages;
    std::vector<std::pair<const char16_t*, int>> written; // destination field, class code
    TStringList values;
};
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class AcceptMessages : public LookupDialog, public ::testing::WithParamInterface<MessageCase> {};

// Keeps the earlier value of three possible destination fields and replaces just those the case
// says are written. Comparing all three then also catches a write to a field that should have been
// left alone.
TEST_P(AcceptMessages, AreShownAndTheDialogStillClosesAsAccepted) {
    const MessageCase& m = GetParam();
    m.settings(button);
    master.Edit();
    std::map<UnicodeString, Variant> before;
    for (const char16_t* f : {u"COD_TNO1", u"COD_TNO2", u"COD_TADM"})
        before[f] = master.FieldByName(f)->Value();
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 7);
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    }));
    EXPECT_EQ(dialogs.shown, m.messages);
    // The code is given as a 16-bit integer, to compare with the values of these small-integer
    // fields.
    for (const auto& [f, code] : m.written)
        before[f] = Variant(static_cast<std::int16_t>(code));
    for (const auto& [f, v] : before)
        EXPECT_EQ(master.FieldByName(f)->Value(), v) << U8(f);
    EXPECT_EQ(button.Valores(), m.values);
    master.Cancel();
}

// The field name appears with its blanks, as set on the button; the dialog trims it for the search
// but not for the message.
const UnicodeString kLookUpError = u" Error de parametrización de componente [ZPFPrueba] campo "
                                   u"LookUpField [ FALTA ] no encontrado en query de consulta ";

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptMessages,
    ::testing::Values(MessageCase{"second_variable_blank",
                                  [](TZPField& b) {
                                      b.Variables() = {u"COD_TNOM", u" \t "};
                                      b.Destino() = {u"COD_TNO1", u"COD_TNO2"};
                                  },
                                  {u"[Error en VARIABLES][Linea (2) vacia ]"},
                                  {{u"COD_TNO1", 7}},
                                  {u"7"}},
                      MessageCase{
                          "variable_not_in_query",
                          [](TZPField& b) { b.Variables() = {u" no_existe"}; },
                          {u"[Error en VARIABLES][no existe variable <NO_EXISTE> en Query ]"},
                          {},
                          {}},
                      MessageCase{"destination_blank",
                                  [](TZPField& b) { b.Destino() = {u"  "}; },
                                  {u"[Error en DESTINO][Linea (1) vacia ]"},
                                  {},
                                  {u"7"}},
                      MessageCase{"variable_cleaned",
                                  [](TZPField& b) { b.Variables() = {u"  cod_tnom\t"}; },
                                  {},
                                  {{u"COD_TNO1", 7}},
                                  {u"7"}},
                      MessageCase{"lookup_field_missing_once_per_written_line",
                                  [](TZPField& b) {
                                      b.SetLookUpField(u" FALTA ");
                                      // The same column is taken twice, so two lines are written
                                      // and the missing LookUpField is reported twice. Both writes
                                      // still go through.
                                      b.Variables() = {u"COD_TNOM", u"COD_TNOM"};
                                      b.Destino() = {u"COD_TNO1", u"COD_TADM"};
                                  },
                                  {kLookUpError, kLookUpError},
                                  {{u"COD_TNO1", 7}, {u"COD_TADM", 7}},
                                  {u"7", u"7"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the lists after the dialog has closed, which works because they keep their lines until
// the next lookup clears them.
TEST_F(LookupDialog, CleanedLinesAreStoredBackAndTheLookUpValueIsSet) {
    button.Variables() = {u" cod_tnom "};
    button.Destino() = {u"cod_tno2 "};
    // This name is trimmed but not upper-cased by the dialog, so the case also shows that a
    // lower-case field name is found.
    button.SetLookUpField(u" nom_tnom");
    button.SetLookUpValue(u"antes");
    master.Edit();
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 7);
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    }));
    EXPECT_EQ(*Captura->FVariables, (TStringList{u"COD_TNOM"}));
    EXPECT_EQ(*Captura->FDestino, (TStringList{u"COD_TNO2"}));
    EXPECT_EQ(button.LookUpValue(), u"NOVEDADES Planta");
    EXPECT_EQ(master.FieldByName(u"COD_TNO2")->AsInteger(), 7);
    EXPECT_TRUE(dialogs.shown.empty());
    // Browsing: the row opens for edit and takes the first class, and so does the looked-up value.
    master.Cancel();
    // The marker is set again, so the second check cannot pass on the value left by the first
    // lookup.
    button.SetLookUpValue(u"antes");
    // Accepts without moving, so the first listed row is taken: class 1. After the Cancel above,
    // the master is only browsed, and the dialog has to open the row itself.
    Lookup([](TCaptura& c) { QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton); });
    EXPECT_EQ(button.LookUpValue(), u"Nómina Quincenal");
    EXPECT_EQ(master.FieldByName(u"COD_TNO2")->AsInteger(), 1);
    master.Cancel();
}

// Three titles for two columns. The grid keeps the field names, while the column list takes the
// first two titles. The message comes twice, as the query opens twice in one lookup.
TEST_F(LookupDialog, TitleLinesThatDoNotMatchTheColumnsAreReportedAtEveryOpen) {
    button.Titulos() = {u"Uno", u"Dos", u"Tres"};
    Lookup([](TCaptura& c) {
        EXPECT_EQ(c.DBGrid1->Columns().Items(0)->Title().Caption(), u"COD_TNOM");
        EXPECT_EQ(c.CmbCampos->Items().ToStringList(), (TStringList{u"Uno", u"Dos"}));
    });
    const UnicodeString e = u"[Error en TITULOS][Falta definicion de titulos]";
    EXPECT_EQ(dialogs.shown, (std::vector<UnicodeString>{e, e}))
        << "the empty opening and the show";
}

TEST_F(LookupDialog, TheFieldTagIsRaisedDuringTheWriteAndGivenBackWhenItFails) {
    master.Edit();
    TField* dest = master.FieldByName(u"COD_TNO1");
    dest->SetTag(5);
    std::vector<std::intptr_t> seen;
    // Validation runs inside the write, so it sees the tag as it stands at that moment: 5 + 1000 =
    // 1005.
    dest->OnValidate = [&](TField* f) { seen.push_back(f->Tag()); };
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 7);
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    }));
    EXPECT_EQ(seen, (std::vector<std::intptr_t>{1005}));
    EXPECT_EQ(dest->Tag(), 5);

    // A name for a small-integer field: the write fails, the error is shown, the tag comes back.
    button.Variables() = {u"NOM_TNOM"};
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 7);
        QTest::mouseClick(c.BitBtnAceptar, Qt::LeftButton);
    }));
    EXPECT_EQ(dest->Tag(), 5);
    // The field still holds 7 from the first lookup: the failed write changed nothing.
    EXPECT_EQ(dest->AsInteger(), 7);
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // The name was collected before the write was tried, so the button receives it even though the
    // field refused it.
    EXPECT_EQ(button.Valores(), (TStringList{u"NOVEDADES Planta"}));

    // The same failure on a double click keeps the dialog open and the flag clear.
    Lookup([](TCaptura& c) {
        // Row 6 is class 7 again. The error leaves the double-click handler before it reaches
        // Close, so the modal result is still mrNone and the helper cancels the dialog afterwards.
        DoubleClickRow(c, 6);
        EXPECT_EQ(c.ModalResult(), mrNone);
        EXPECT_FALSE(gBoDobleClic);
    });
    EXPECT_EQ(dest->Tag(), 5);
    master.Cancel();
}

// ---------------------------------------------------------------- the lookup request

struct WhereCase {
    // A query, the tag that tells whether it has a WHERE, and the text AbrirCaptura must add to
    // open it without rows.
    const char* name;
    TStringList sql;
    int qbeTag;
    const char16_t* emptyOpening;
};
void PrintTo(const WhereCase& c, std::ostream* os) {
    *os << c.name;
}

class WhereDetection : public LookupDialog, public ::testing::WithParamInterface<WhereCase> {};

TEST_P(WhereDetection, ChoosesHowTheQueryIsOpenedEmpty) {
    const WhereCase& w = GetParam();
    button.AssignSQL = [&w](TObject* s) { static_cast<TZPField*>(s)->SQL() = w.sql; };
    button.SetTag(0);
    std::vector<UnicodeString> opened;
    // Records the command text at each opening. Two are expected: the one without rows made by
    // AbrirCaptura, and the plain query run by FormShow as the dialog appears.
    Captura->CdsTmp->BeforeOpen = [&](TDataSet* ds) {
        opened.push_back(static_cast<TClientDataSet*>(ds)->CommandText());
    };
    // The action does nothing; the helper cancels the dialog, which is enough as both openings
    // have happened by then.
    Lookup([](TCaptura&) {});
    EXPECT_EQ(Captura->ZSDBQbe1->Tag(), w.qbeTag);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(U8(opened[0]), U8(w.sql.Text() + w.emptyOpening));
    EXPECT_EQ(U8(opened[1]), U8(w.sql.Text())) << "the show lists every row again";
}

// A query with a WHERE goes on with AND, one without it gets its own WHERE. The lower-case case
// shows that the word is found whatever its letters' case; it has one column against two titles,
// so the title message appears too, which this test does not look at.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhereDetection,
    ::testing::Values(
        WhereCase{"payroll_classes",
                  {u"SELECT COD_TNOM, NOM_TNOM", u"  FROM NM_TNOMI", u" WHERE COD_EMPR = 1"},
                  1,
                  u" AND 1=0"},
        WhereCase{"no_where", {u"SELECT COD_TNOM, NOM_TNOM", u"  FROM NM_TNOMI"}, 0, u" WHERE 1=0"},
        WhereCase{"lower_case_where",
                  {u"select cod_tnom from nm_tnomi where cod_empr = 2"},
                  1,
                  u" AND 1=0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupDialog, BlankShortDateFormatBecomesTheFallbackForTheWholeProcess) {
    // A reference into the process-wide settings, so the test sees what the lookup changes there
    // and must put the old format back at the end.
    UnicodeString& fmt = dt::FormatSettings().ShortDateFormat;
    const UnicodeString saved = fmt;
    fmt = u" \t ";
    Lookup([](TCaptura&) {});
    EXPECT_EQ(fmt, u"dd/MM/yyyy");
    EXPECT_EQ(Captura->ZSDBQbe1->DateFormat(), u"dd/MM/yyyy");
    // A format that is not blank must pass through unchanged, both in the settings and in the
    // query-by-example button.
    fmt = u"yyyy-MM-dd";
    Lookup([](TCaptura&) {});
    EXPECT_EQ(fmt, u"yyyy-MM-dd");
    EXPECT_EQ(Captura->ZSDBQbe1->DateFormat(), u"yyyy-MM-dd");
    fmt = saved;
}

TEST_F(LookupDialog, ARefusedQueryEndsTheRequestBeforeTheDialogShows) {
    button.AssignSQL = [](TObject* s) {
        static_cast<TZPField*>(s)->SQL() = {u"SELECT NO_COLUMNA FROM NM_TNOMI"};
    };
    // The SQL is assigned and AbrirCaptura called directly, not through Lookup, because no dialog
    // will appear for the helper to act on.
    button.DoAssignSQL();
    // The server refuses the unknown column at the opening without rows, which comes before
    // ShowModal, so the error reaches the caller.
    EXPECT_THROW(AbrirCaptura(&button), EServerError);
    EXPECT_FALSE(Captura->isVisible());
    // The next request sets its command text and runs as usual.
    button.AssignSQL = PayrollClasses;
    // The same dialog instance is used again: the failed request must leave nothing behind that
    // hinders the next one.
    EXPECT_FALSE(
        Lookup([](TCaptura& c) { EXPECT_EQ(c.CdsTmp->RecordCount(), LookupDemo::kClasses); }));
}

} // namespace
