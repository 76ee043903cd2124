// "Copiar parámetros de otra empresa…" through the Archivo menu and its dialog, on both stores:
// the preview row by row (a payroll class the company lacks flagged and copied as empty), the
// copy as one change set of the user in the history, a copy refused as a whole when the server
// refuses one row, and what is pending on screen asked about first.
#include "appserver/tests/storeparam.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/menus.h"
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <set>

using namespace zsrvtest;

namespace {


// Company 1 alone gets this convention date, in SetUp, so the copy has to add it to company 2
// together with its ranges.
const TDateTime kNueva = dt::EncodeDate(2030, 1, 1);
// Both companies have this convention date. Its range from 01/07/2024 is the one that differs
// between them, by one day in FEC_FINA.
const TDateTime kConv = dt::EncodeDate(2024, 1, 1);

// SetUp leaves exactly five differences between company 1 (the source) and company 2 (the current
// company): the master row, one added date, two added ranges and one changed range. The expected
// counts, history rows and summary texts of the tests follow from these, so a change to SetUp
// means recounting them.
class Copia : public Screen, public ::testing::WithParamInterface<StoreKind> {
protected:
    void SetUp() override {
        ZV_REQUIRE_STORE(GetParam());
        OpenOn(GetParam());
        Show();
        // Company 1 gets a convention date of its own with two ranges and a range that ends a
        // day earlier; company 2 has no payroll class 4 (its master row still names it).
        auto ana = demo->Ana();
        // The fetched packet gives the delta its columns and InsertRow its layout, so it has to be
        // read before the row can be built.
        DataPacket detail = zsrvtest::Detail(*ana, 1);
        Delta d = EmptyDelta(detail);
        d.Rows.push_back(InsertRow(detail, {{u"ACT_USUA", T(u"ANA")},
                                            {u"ACT_ESTA", T(u"A")},
                                            {u"COD_EMPR", S(1)},
                                            {u"FEC_CONV", Variant(kNueva)},
                                            {u"TIP_DIAS", T(u"D")},
                                            {u"DIA_PERI", S(15)}}));
        ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
        // The packet is read for kConv although the two inserted ranges belong to kNueva: the
        // inserts need only its columns, while the modification further down needs the stored row
        // itself.
        DataPacket years = zsrvtest::Subdetail(*ana, 1, kConv);
        Delta y = EmptyDelta(years);
        for (const auto& [from, to] :
             {std::pair{kNueva, dt::EncodeDate(2030, 6, 30)},
              std::pair{dt::EncodeDate(2030, 7, 1), dt::EncodeDate(2030, 12, 31)}})
            y.Rows.push_back(InsertRow(years,
                                       {{u"ACT_USUA", T(u"ANA")},
                                        {u"ACT_ESTA", T(u"A")},
                                        {u"COD_EMPR", S(1)},
                                        {u"FEC_CONV", Variant(kNueva)},
                                        {u"ANO_PARA", S(2030)},
                                        {u"FEC_INIC", Variant(from)},
                                        {u"FEC_FINA", Variant(to)}},
                                       static_cast<std::int32_t>(y.Rows.size() + 1)));
        // FEC_FINA goes from 31/12/2024 to 30/12/2024 in company 1, so the same range differs by
        // one day from company 2's. The last argument, 9, stays clear of the 1 and 2 that the loop
        // gave the inserted rows.
        y.Rows.push_back(ModifyRow(years, SecondRange(years),
                                   {{u"FEC_FINA", Variant(dt::EncodeDate(2024, 12, 30))}}, 9));
        ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGostr", y, 0).ErrorCount, 0);
        auto c = demo->Connect();
        // This delete is plain SQL rather than a delta, and it leaves the 4 in company 2's
        // COD_TADM pointing at a class that is gone. That is what the preview has to flag.
        c->Prepare("DELETE FROM NM_TNOMI WHERE COD_EMPR = 2 AND COD_TNOM = 4")->Step();
        // Taken last, so that history written by the steps above lies at or below start_ and is
        // not counted as the copy's.
        start_ = LastHistory();
    }
    // Finds the range by its first day, 01/07/2024, so the order of the rows in the packet doesn't
    // matter. With no match it records a failure and still returns index 0, because a function
    // that returns a value can't use a fatal assertion; the test goes on but is already failed.
    static std::size_t SecondRange(const DataPacket& years) {
        for (std::size_t i = 0; i < years.Rows.size(); ++i)
            if (years.Rows[i][static_cast<std::size_t>(FieldIndex(years, u"FEC_INIC"))]
                    .AsDateTime() == dt::EncodeDate(2024, 7, 1))
                return i;
        ADD_FAILURE() << "no range from 01/07/2024";
        return 0;
    }
    std::int64_t LastHistory() const {
        // COALESCE turns the NULL that MAX gives on an empty chain into 0, so that comparisons and
        // "NUM_HIST >" still work.
        return demo->Count("SELECT COALESCE(MAX(NUM_HIST), 0) FROM GN_HISTO WHERE NUM_CADE = 2");
    }
    // The argument is pasted after FROM, so it starts with the table name and may go on with
    // WHERE.
    std::int64_t Count(const std::string& where) const {
        return demo->Count("SELECT COUNT(*) FROM " + where);
    }
    void ExpectIntact() const {
        auto c = demo->Connect();
        zsrv::HistoryCheck check = VerifyWithKey(*c);
        EXPECT_TRUE(check.Intact()) << Said(check);
    }
    // Triggers the menu entry and returns the dialog that is then a child of the form. The trigger
    // returns while the dialog is open, which lets the test work on its widgets. A null result
    // means no dialog came up, which is the expected outcome when the clerk cancels the question
    // about pending changes.
    QDialog* OpenDialog() {
        auto* entry = dynamic_cast<TMenuItem*>(form->FindComponent(u"CopiarParametros1"));
        EXPECT_NE(entry, nullptr);
        if (!entry)
            return nullptr;
        EXPECT_EQ(entry->Caption(), u"&Copiar parámetros de otra empresa…");
        EXPECT_EQ(entry->Parent()->Caption(), form->Archivo1->Caption());
        entry->Action()->trigger();
        QApplication::processEvents();
        return form->findChild<QDialog*>(QStringLiteral("FrmCopiaParametros"));
    }
    // The preview's rows, each "Acción | Tabla | Registro | Detalle | Aviso".
    static std::vector<std::string> Rows(QDialog* dialog) {
        // A missing grid gives an empty list, since the loop tests the pointer before the row
        // count. A row with no warning ends in " | ", so the expected strings must keep that
        // trailing separator.
        auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("grdPrevia"));
        std::vector<std::string> out;
        for (int r = 0; grid && r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << grid->item(r, c)->text();
            out.push_back(cells.join(QStringLiteral(" | ")).toStdString());
        }
        return out;
    }
    // Compares the whole row, so a changed value, an unexpected warning or a missing trailing
    // separator all make it fail.
    static bool Has(const std::vector<std::string>& rows, const std::string& row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }
    std::int64_t start_ = 0;
};

TEST_P(Copia, PreviewSaysRowByRowThenCopiesAsOneChangeOfTheUser) {
    QDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    auto* origen = dialog->findChild<QComboBox*>(QStringLiteral("cmbOrigen"));
    ASSERT_NE(origen, nullptr);
    // The companies the user may open, not the current one.
    ASSERT_EQ(origen->count(), 2);
    // The current company, 2, is missing from between these two, and the first entry, company 1,
    // is already selected, so the preview below compares 1 with 2 without a choice being made.
    EXPECT_TRUE(origen->itemText(0).startsWith(QStringLiteral("1 - ")));
    EXPECT_TRUE(origen->itemText(1).startsWith(QStringLiteral("3 - ")));
    EXPECT_EQ(origen->currentIndex(), 0);

    const auto rows = Rows(dialog);
    // Two fields differ: NUM_CONF goes from 3 to company 1's 2, and class 4 becomes empty because
    // SetUp deleted it from company 2. The last column explains the second one.
    const std::string master =
        "Se cambia | Parámetros | Empresa 2 | Tipo de nómina administrativa: 4 → (vacío); Nº de "
        "configuración: 3 → 2 | Tipo de nómina administrativa: la clase 4 (Nómina Administrativa) "
        "no existe en la empresa 2; se copia vacía.";
    EXPECT_TRUE(Has(rows, master)) << ::testing::PrintToString(rows);
    EXPECT_TRUE(Has(rows, "Se añade | Fecha de convención | 01/01/2030 | Tipo días: Días del "
                          "Período; Días del período: 15 | "));
    // Rows equal in both companies are listed too. They count towards the rows of the grid but not
    // towards the summary's total.
    EXPECT_TRUE(Has(rows, "Se deja | Fecha de convención | 01/01/2023 | Igual en las dos "
                          "empresas. | "));
    EXPECT_TRUE(Has(rows, "Se cambia | Rango de años | 01/01/2024, año 2024, desde 01/07/2024 | "
                          "Fecha final: 31/12/2024 → 30/12/2024 | "));
    EXPECT_TRUE(Has(rows, "Se añade | Rango de años | 01/01/2030, año 2030, desde 01/07/2030 | "
                          "Fecha final: 31/12/2030 | "));
    // One master row, five dates and ten ranges make 16. Five of them are written (the master, one
    // date, three ranges), so the other eleven are rows the copy leaves alone.
    EXPECT_EQ(rows.size(), 1u + 5u + 10u) << ::testing::PrintToString(rows);
    auto* resumen = dialog->findChild<QLabel*>(QStringLiteral("lblResumen"));
    EXPECT_TRUE(resumen->text().startsWith(QStringLiteral("5 registros se añaden o cambian.")))
        << resumen->text().toStdString();
    // Nothing written by the preview.
    EXPECT_EQ(LastHistory(), start_);
    // The picture in the documentation (scripts/screenshot.sh).
    if (const char* shot = std::getenv("ZV_COPY_SHOT"))
        dialog->grab().save(QString::fromUtf8(shot));

    // Without the dates, the ranges go too.
    auto* fechas = dialog->findChild<QCheckBox*>(QStringLiteral("chkFechas"));
    fechas->click();
    EXPECT_FALSE(dialog->findChild<QCheckBox*>(QStringLiteral("chkRangos"))->isEnabled());
    EXPECT_EQ(Rows(dialog).size(), 1u);
    // Ticking the box again brings back all 16 rows. The copy below depends on it, as it expects
    // the date and its ranges to be written.
    fechas->click();
    EXPECT_EQ(Rows(dialog).size(), 16u);

    auto* copiar = dialog->findChild<QPushButton*>(QStringLiteral("btnCopiar"));
    // A disabled button ignores the click, and the wait below would then run into its timeout
    // without telling why.
    ASSERT_TRUE(copiar->isEnabled());
    QTest::mouseClick(copiar, Qt::LeftButton);
    // Runs the event loop until the form no longer has the dialog as a child. Hiding it would not
    // be enough, because findChild also returns hidden widgets.
    QTRY_VERIFY(!form->findChild<QDialog*>(QStringLiteral("FrmCopiaParametros")));
    EXPECT_TRUE(dialogs.errors.empty()) << ::testing::PrintToString(dialogs.errors);

    EXPECT_EQ(demo->Count("SELECT NUM_CONF FROM NM_GOTRA WHERE COD_EMPR = 2"), 2);
    // The missing class has to arrive as NULL, neither as 0 nor as the 4 that was there before.
    EXPECT_EQ(Count("NM_GOTRA WHERE COD_EMPR = 2 AND COD_TADM IS NULL"), 1);
    EXPECT_EQ(Count("NM_GODTR WHERE COD_EMPR = 2 AND DIA_PERI = 15 AND FEC_CONV >= '2030-01-01'"),
              1);
    EXPECT_EQ(Count("NM_GOSTR WHERE COD_EMPR = 2 AND ANO_PARA = 2030"), 2);
    // The half-open interval matches 30/12/2024 whether or not the stored value carries a time of
    // day.
    EXPECT_EQ(Count("NM_GOSTR WHERE COD_EMPR = 2 AND ANO_PARA = 2024 AND FEC_FINA >= "
                    "'2024-12-30' AND FEC_FINA < '2024-12-31'"),
              1);
    // The history: five rows of ANA at one moment, the chain intact.
    auto c = demo->Connect();
    auto st = c->Prepare("SELECT COD_USUA, FEC_HIST, NOM_TABL FROM GN_HISTO WHERE NUM_CADE = 2 "
                         "AND NUM_HIST > " +
                         std::to_string(start_) + " ORDER BY NUM_HIST");
    std::vector<std::string> tables;
    // Equal timestamps collapse in the set, so a size of 1 at the end means the five rows share
    // one moment.
    std::set<double> moments;
    while (st->Step()) {
        // The column is read as fixed-width text, so trailing padding is cut before comparing.
        EXPECT_EQ(ustr::TrimRight(st->Column(0, zsrv::ColKind::FixedChar).AsString()), u"ANA");
        moments.insert(st->Column(1, zsrv::ColKind::DateTime).AsDateTime().Val);
        tables.push_back(ustr::ToUtf8(st->Column(2, zsrv::ColKind::VarChar).AsString()));
    }
    // Sorted by NUM_HIST, this is the order of writing: the master, then the added date, then its
    // two new ranges and the changed one.
    EXPECT_EQ(tables, (std::vector<std::string>{"NM_GOTRA", "NM_GODTR", "NM_GOSTR", "NM_GOSTR",
                                                "NM_GOSTR"}));
    EXPECT_EQ(moments.size(), 1u);
    ExpectIntact();
    // The screen shows the copied row and says what was done.
    TDataSet* master_ = static_cast<TDataSet*>(InDataModule(u"QryNmGotra"));
    EXPECT_EQ(master_->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_EQ(master_->FieldByName(u"NUM_CONF")->AsInteger(), 2);
    EXPECT_EQ(form->LblGuardado->text(), QStringLiteral("Copiado de la empresa 1: 5 registros"));
}

// The dialog must be open before the other session saves, so that the copy is sent from a preview
// that is already out of date.
TEST_P(Copia, OneRowRefusedByTheServerWritesNothingAndIsShown) {
    QDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // Behind the preview's back another desktop changes the range the copy changes, the last
    // row the copy sends.
    auto other = demo->Ana();
    DataPacket years = zsrvtest::Subdetail(*other, 2, kConv);
    Delta d = EmptyDelta(years);
    // The preview was built on 31/12/2024 as company 2's end date; the stored value is now
    // 29/12/2024, so the row the copy sends no longer matches the server's.
    d.Rows.push_back(ModifyRow(years, SecondRange(years),
                               {{u"FEC_FINA", Variant(dt::EncodeDate(2024, 12, 29))}}));
    ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGostr", d, 0).ErrorCount, 0);
    // Read after the other session's save, so that the comparison below covers the copy alone.
    const std::int64_t before = LastHistory();

    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCopiar")), Qt::LeftButton);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    // rfind with position 0 is a "starts with" test: the message must name the refused row, while
    // the server's own reason after the colon is left open.
    EXPECT_EQ(
        ustr::ToUtf8(dialogs.errors[0])
            .rfind("No se copió nada. Rango de años 01/01/2024, año 2024, desde 01/07/2024: ", 0),
        0u)
        << ustr::ToUtf8(dialogs.errors[0]);
    // Nothing of it written; the dialog stays, its preview made again from what is there now.
    EXPECT_EQ(demo->Count("SELECT NUM_CONF FROM NM_GOTRA WHERE COD_EMPR = 2"), 3);
    // The refused range is sent last, so these zeros show that the date and ranges sent ahead of
    // it left nothing behind.
    EXPECT_EQ(Count("NM_GODTR WHERE COD_EMPR = 2 AND FEC_CONV >= '2030-01-01'"), 0);
    EXPECT_EQ(Count("NM_GOSTR WHERE COD_EMPR = 2 AND ANO_PARA = 2030"), 0);
    EXPECT_EQ(LastHistory(), before);
    ExpectIntact();
    // The same pointer means the first dialog stayed open, not that a second one was made.
    ASSERT_EQ(form->findChild<QDialog*>(QStringLiteral("FrmCopiaParametros")), dialog);
    // The starting value is now 29/12/2024, the other session's, which shows that the preview was
    // read again after the refusal.
    EXPECT_TRUE(Has(Rows(dialog), "Se cambia | Rango de años | 01/01/2024, año 2024, desde "
                                  "01/07/2024 | Fecha final: 29/12/2024 → 30/12/2024 | "));
    dialog->reject();
}

TEST_P(Copia, WhatIsPendingOnScreenIsAskedAboutFirst) {
    TDataSet* master_ = static_cast<TDataSet*>(InDataModule(u"QryNmGotra"));
    // The 9 is set but not posted, so the row counts as pending when the menu entry is triggered.
    master_->Edit();
    master_->FieldByName(u"NUM_CONF")->SetAsInteger(9);
    dialogs.answer = mrCancel;
    EXPECT_EQ(OpenDialog(), nullptr);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], u"¿Desea guardar los cambios?");
    EXPECT_EQ(master_->State(), TDataSetState::dsEdit);

    dialogs.answer = mrNo; // dropped
    QDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(master_->State(), TDataSetState::dsBrowse);
    // 3 is the stored value; the 9 typed above is gone and did not reach the database, as the
    // unchanged history confirms below.
    EXPECT_EQ(master_->FieldByName(u"NUM_CONF")->AsInteger(), 3);
    dialog->reject();
    EXPECT_EQ(LastHistory(), start_);
}

TEST_P(Copia, ARangeThatWouldOverlapAnotherOfItsDateIsWarnedAbout) {
    // Company 2 has a range of its own that the changed range (01/07 to 30/12) would cross.
    auto ana = demo->Ana();
    DataPacket years = zsrvtest::Subdetail(*ana, 2, kConv);
    Delta d = EmptyDelta(years);
    // The new range starts on 30/12/2024, the very day on which the copied range will end. One
    // shared day is enough to count as crossing, because both ends belong to a period.
    d.Rows.push_back(InsertRow(years, {{u"ACT_USUA", T(u"ANA")},
                                       {u"ACT_ESTA", T(u"A")},
                                       {u"COD_EMPR", S(2)},
                                       {u"FEC_CONV", Variant(kConv)},
                                       {u"ANO_PARA", S(2025)},
                                       {u"FEC_INIC", Variant(dt::EncodeDate(2024, 12, 30))},
                                       {u"FEC_FINA", Variant(dt::EncodeDate(2025, 12, 31))}}));
    ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGostr", d, 0).ErrorCount, 0);
    QDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const auto rows = Rows(dialog);
    EXPECT_TRUE(Has(rows, "Se cambia | Rango de años | 01/01/2024, año 2024, desde 01/07/2024 | "
                          "Fecha final: 31/12/2024 → 30/12/2024 | El período del 01/07/2024 al "
                          "30/12/2024 se cruza con el período del 30/12/2024 al 31/12/2025 del "
                          "año 2025."))
        << ::testing::PrintToString(rows);
    // Rows the copy leaves are not warned about, nor are ranges it writes that cross nothing.
    EXPECT_TRUE(Has(rows, "Se deja | Rango de años | 01/01/2024, año 2025, desde 30/12/2024 | Solo "
                          "en la empresa 2; no se toca. | "));
    EXPECT_TRUE(Has(rows, "Se añade | Rango de años | 01/01/2030, año 2030, desde 01/07/2030 | "
                          "Fecha final: 31/12/2030 | "));
    auto* resumen = dialog->findChild<QLabel*>(QStringLiteral("lblResumen"));
    // The two warnings are the master's missing class 4 from SetUp and the crossing range added in
    // this test.
    EXPECT_TRUE(resumen->text().endsWith(
        QStringLiteral("2 registros llevan un aviso: revíselos en la columna Aviso antes de "
                       "copiar.")))
        << resumen->text().toStdString();
    dialog->reject();
}

INSTANTIATE_TEST_SUITE_P(Stores, Copia, Stores(), StoreOnlyName);

} // namespace
