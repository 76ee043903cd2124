// The record rules at their edges, through the screen's widgets on the real server object, with the
// database read afterwards: what the user typed is either stored where it belongs or still on the
// screen and pending, never silently gone and never on another company's row.
#include "framework/znavegador.h"
#include "screen/tests/screentest.h"
#include <QToolButton>

using namespace zsrvtest;

namespace {

TDateTime Jan1(int year) {
    return dt::EncodeDate(year, 1, 1);
}

class Records : public Screen {
protected:
    TDataSet* Master() const { return form->dtsFrm->DataSet(); }
    TZNavegador* Nav(const char* name) const { return W<TZNavegador>(name); }
    // A click on a navigator's button, as the user's.
    void Click(const char* navigator, TNavigateBtn b) {
        QToolButton* button = Nav(navigator)->Button(b);
        ASSERT_TRUE(button->isEnabled()) << navigator << " " << TDBNavigator::ButtonName(b).toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Next with the navigator from the first row until `found` holds.
    template <class F> void MoveWith(const char* navigator, TDataSet* ds, F found) {
        if (Nav(navigator)->Button(TNavigateBtn::nbFirst)->isEnabled())
            Click(navigator, TNavigateBtn::nbFirst);
        for (int i = 0; i < 50 && !found(); ++i) Click(navigator, TNavigateBtn::nbNext);
        ASSERT_TRUE(found()) << navigator;
    }
    void MasterTo(int company) {
        MoveWith("ZNvgdrFrm", Master(),
                 [&] { return Master()->FieldByName(u"COD_EMPR")->AsInteger() == company; });
    }
    void DetailTo(TDateTime conv) {
        MoveWith("ZNavegador1", Detail(),
                 [&] { return Detail()->FieldByName(u"FEC_CONV")->AsDateTime() == conv; });
    }
    // The convention date through the grid's ellipsis and its date picker.
    void PickConventionDate(TDateTime date) {
        auto* grid = W<TDBGrid>("DBGDetalle");
        grid->setFocus();
        grid->SetSelectedField(Detail()->FieldByName(u"FEC_CONV"));
        picker.answer = date;
        QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
    }
    // The value of `column` in the server's detail row of that company and date (Empty: no row).
    Variant ServerDetail(int company, TDateTime conv, const char16_t* column) const {
        const DataPacket p = zsrvtest::Detail(*demo->Ana(), company);
        for (const auto& row : p.Rows)
            if (row[static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime() == conv)
                return row[static_cast<std::size_t>(FieldIndex(p, column))];
        return Variant();
    }
    std::size_t ServerYearRanges(int company, TDateTime conv) const {
        return zsrvtest::Subdetail(*demo->Ana(), company, conv).Rows.size();
    }
    bool Shown(std::u16string_view part) const {
        for (const UnicodeString& m : dialogs.shown)
            if (m.find(part) != UnicodeString::npos) return true;
        return false;
    }
};

TEST_F(Records, ANewChildRowTakesItsParentRowsCompany) {
    ShowDetail();
    ASSERT_EQ(Application().Tag(), 2);
    MasterTo(3);
    DetailTo(Jan1(2024));
    Click("ZNavegador2", TNavigateBtn::nbInsert);
    EXPECT_EQ(Subdetail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    Click("ZNavegador2", TNavigateBtn::nbPost);
    EXPECT_EQ(ServerYearRanges(3, Jan1(2024)), 3u);
    EXPECT_EQ(ServerYearRanges(2, Jan1(2024)), 2u);

    const TDateTime conv = dt::EncodeDate(2011, 3, 1);
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    PickConventionDate(conv);
    Click("ZNavegador1", TNavigateBtn::nbPost);
    EXPECT_EQ(ServerDetail(3, conv, u"TIP_DIAS").AsString(), u"F");
    EXPECT_TRUE(ServerDetail(2, conv, u"TIP_DIAS").IsEmpty());
    EXPECT_FALSE(Shown(u"no se guardaron"));
}

TEST_F(Records, ARefusedNewRowKeepsItsCreationStampUntilItIsApplied) {
    ShowDetail();
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    PickConventionDate(Jan1(2023)); // the company has that date already
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_TRUE(Shown(u"no se guardaron"));
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"ACT_ESTA")->AsString(), u"A");

    const TDateTime conv = dt::EncodeDate(2010, 5, 1);
    PickConventionDate(conv);
    Click("ZNavegador1", TNavigateBtn::nbPost);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ServerDetail(2, conv, u"ACT_ESTA").AsString(), u"A");
    EXPECT_FALSE(form->HayCambiosPendientes());
}

} // namespace
