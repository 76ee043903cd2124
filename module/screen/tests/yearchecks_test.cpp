// The checks of a year range typed on the Detalle page, through the subdetail's grid and
// navigator, against the demo database: a start after the end is refused and stays to be
// corrected; an overlap with a stored range is asked about, and the clerk's answer decides.
#include "framework/znavegador.h"
#include "module/screen/tests/screentest.h"
#include <QTest>
#include <QToolButton>

using namespace zsrvtest;

namespace {

const TDateTime kConv = dt::EncodeDate(2024, 1, 1); // company 2: 01/01-30/06 and 01/07-31/12

class YearChecks : public Screen {
protected:
    void SetUp() override {
        Screen::SetUp();
        ShowDetail();
        for (Detail()->First(); !Detail()->Eof(); Detail()->Next())
            if (Detail()->FieldByName(u"FEC_CONV")->AsDateTime() == kConv)
                break;
        ASSERT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), kConv);
        ASSERT_EQ(Ranges(), 2u);
    }
    void Click(TNavigateBtn b) {
        QToolButton* button = W<TZNavegador>("ZNavegador2")->Button(b);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    void Pick(const char16_t* field, TDateTime date) {
        auto* grid = W<TDBGrid>("DBGSubDetalle");
        grid->setFocus();
        grid->SetSelectedField(Subdetail()->FieldByName(field));
        picker.answer = date;
        QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
    }
    // A new range of `year` from `start` to `end`, posted with the navigator.
    void PostNewRange(int year, TDateTime start, TDateTime end) {
        Click(TNavigateBtn::nbInsert);
        TypeIntoCell(W<TDBGrid>("DBGSubDetalle"), "ANO_PARA", QString::number(year));
        Pick(u"FEC_INIC", start);
        Pick(u"FEC_FINA", end);
        dialogs.shown.clear();
        Click(TNavigateBtn::nbPost);
    }
    std::size_t Ranges() const { return zsrvtest::Subdetail(*demo->Ana(), 2, kConv).Rows.size(); }
};

TEST_F(YearChecks, AStartAfterItsEndIsRefusedAndStaysToBeCorrected) {
    PostNewRange(2025, dt::EncodeDate(2025, 3, 1), dt::EncodeDate(2025, 2, 28));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0],
              u"La Fecha Inicial 01/03/2025 es posterior a la Fecha Final 28/02/2025.");
    EXPECT_EQ(Subdetail()->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Ranges(), 2u);

    Pick(u"FEC_FINA", dt::EncodeDate(2025, 12, 31));
    dialogs.shown.clear();
    Click(TNavigateBtn::nbPost);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(Subdetail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Ranges(), 3u);
}

TEST_F(YearChecks, AnOverlapIsAskedAboutAndTheAnswerDecides) {
    const UnicodeString question =
        u"El período del 01/09/2024 al 30/09/2024 se cruza con el período del 01/07/2024 al "
        u"31/12/2024 del año 2024.\n¿Grabar de todos modos?";
    dialogs.answer = mrNo;
    PostNewRange(2024, dt::EncodeDate(2024, 9, 1), dt::EncodeDate(2024, 9, 30));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], question);
    EXPECT_EQ(Subdetail()->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Subdetail()->FieldByName(u"FEC_INIC")->AsDateTime(), dt::EncodeDate(2024, 9, 1));
    EXPECT_EQ(Ranges(), 2u);

    dialogs.answer = mrYes;
    dialogs.shown.clear();
    Click(TNavigateBtn::nbPost);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], question);
    EXPECT_EQ(Subdetail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Ranges(), 3u);
    dialogs.answer = mrOk;
}

} // namespace
