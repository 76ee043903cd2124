// When something goes wrong the screen still tells the truth: what it shows as saved is what the
// database holds, what the clerk typed is saved, visibly pending or dropped by the clerk's own
// answer, and everything shown belongs to the company in the box. Through the screen's widgets on
// the real server object, on both stores where the store matters, with the database read after.
#include "appserver/store/demodata.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "framework/zscmbcodigo.h"
#include "module/screen/tests/screentest.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/ui/speedbutton.h"
#include <QTimer>
#include <QToolButton>

using namespace zsrvtest;

namespace {

TDateTime Jan1(int year) {
    return dt::EncodeDate(year, 1, 1);
}

class Failures : public Screen {
protected:
    TDataSet* Master() const { return form->dtsFrm->DataSet(); }
    void Click(const char* navigator, TNavigateBtn b) {
        QToolButton* button = W<TZNavegador>(navigator)->Button(b);
        ASSERT_TRUE(button->isEnabled())
            << navigator << " " << TDBNavigator::ButtonName(b).toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    void ChooseCompanyInTheBox(int company) {
        auto* box = static_cast<QComboBox*>(form->cmbEmpresa);
        const int i = static_cast<int>(form->cmbEmpresa->Codes().IndexOf(ustr::IntToStr(company)));
        ASSERT_GE(i, 0);
        box->setFocus();
        box->setCurrentIndex(i);
        emit box->activated(i);
        QApplication::processEvents();
    }
    std::int64_t Count(const std::string& sql) const { return demo->Count(sql); }
    // A convention date of its own for `company`, saved by another session.
    void AddConventionDate(int company, TDateTime conv) {
        auto other = demo->Ana();
        const DataPacket detail = zsrvtest::Detail(*other, company);
        Delta d = EmptyDelta(detail);
        d.Rows.push_back(InsertRow(detail, {{u"ACT_USUA", Variant(UnicodeString(u"ANA"))},
                                            {u"ACT_HORA", Variant(conv)},
                                            {u"ACT_ESTA", Variant(UnicodeString(u"A"))},
                                            {u"COD_EMPR", Variant(std::int16_t(company))},
                                            {u"FEC_CONV", Variant(conv)},
                                            {u"TIP_DIAS", Variant(UnicodeString(u"F"))}}));
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    }
};

// ---- the listing

// The preview of company 3 prints company 3's row, dates and ranges, nothing of another company.
TEST_F(Failures, TheListingPrintsOnlyTheCurrentCompany) {
    const TDateTime onlyOne = dt::EncodeDate(2011, 3, 1);
    AddConventionDate(1, onlyOne);
    Show();
    ChooseCompanyInTheBox(3);
    ASSERT_EQ(Application().Tag(), 3);
    zrep::ReportPreview* preview = nullptr;
    QTimer::singleShot(0, form, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<zrep::ReportPreview*>(w); p && p->isVisible())
                preview = p;
    });
    QTest::mouseClick(form->spbPreview, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_NE(preview, nullptr) << (dialogs.shown.empty() ? "" : U8(dialogs.shown.back()));
    QString text;
    for (int p = 0; p < preview->Rep().Prepared().PageCount(); ++p)
        text += preview->Rep().Prepared().PageText(p);
    preview->close();
    EXPECT_TRUE(text.contains(ToQString(zsrv::DemoCompanyName(3))));
    EXPECT_TRUE(text.contains(QStringLiteral("Número de Registros de Detalle: 1")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(ToQString(dt::DateTimeToStr(onlyOne)))) << "company 1's date";
    // 2023's convention date and the start of its first year range, once.
    EXPECT_EQ(text.count(ToQString(dt::DateTimeToStr(Jan1(2023)))), 2) << text.toStdString();
    // The screen is where it was.
    EXPECT_EQ(Application().Tag(), 3);
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
}

// ---- a second row of parameters

TEST_F(Failures, CtrlNInTheMasterGridOfACompanyWithParametersSaysSoAndMakesNoRow) {
    Show();
    const int rows = Master()->RecordCount();
    auto* grid = W<TZorvanDBgrid>("DBGFrm");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(dialogs.shown, std::vector<UnicodeString>{u"La empresa 2 ya tiene parámetros"});
    EXPECT_EQ(Master()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Master()->RecordCount(), rows);
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_FALSE(form->HayCambiosPendientes());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM NM_GOTRA"), 3);
}

} // namespace
