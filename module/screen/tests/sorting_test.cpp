// A click on a grid's column title orders the grid by that column, a second click the other way:
// on each grid of the screen with a change pending, and in the lookup. The rows stay the same
// rows, the current row stays current, and what is pending is saved as it was typed.
#include "framework/zpfield.h"
#include "module/screen/tests/screentest.h"
#include "platform/data/clientdataset.h"
#include <QHeaderView>
#include <QPushButton>
#include <set>

using namespace zsrvtest;

namespace {

using Sorting = Screen;

void ClickTitle(TDBGrid* grid, int column) {
    QHeaderView* h = grid->horizontalHeader();
    grid->scrollTo(grid->model()->index(std::max(grid->currentIndex().row(), 0), column));
    ASSERT_TRUE(h->sectionViewportPosition(column) + h->sectionSize(column) / 2 < h->width());
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2,
                    h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

int ColumnOf(TDBGrid* grid, const char16_t* field) {
    for (int c = 0; c < grid->Columns().Count(); ++c)
        if (ustr::SameTextAZ(grid->Columns()[c]->FieldName(), field))
            return c;
    ADD_FAILURE() << "no column of " << U8(field);
    return -1;
}

// The values of `field` down the grid, as numbers (dates as days; null as -1).
std::vector<double> Column(TDataSet* ds, const char16_t* field) {
    std::vector<double> out;
    for (int r = 1; r <= ds->RecordCount(); ++r) {
        TRecordView v = ds->ViewRecord(r, false);
        TField* f = ds->FieldByName(field);
        out.push_back(f->IsNull() ? -1 : f->Value().AsDouble());
    }
    return out;
}

// Every row's data, whatever its place: the same rows before and after a sort.
std::multiset<std::string> Rows(TClientDataSet* ds) {
    std::multiset<std::string> out;
    for (const PacketRow& r : ds->Data().Rows) {
        std::string s;
        for (const Variant& v : r)
            s += U8(v.AsString()) + "|";
        out.insert(s);
    }
    return out;
}

struct GridCase {
    const char* name;
    const char* grid;
    bool detailPage;
    const char16_t* sortField;
    const char16_t* editField;
    // the text typed into the current row's cell of editField, from its value now
    std::function<QString(TField*)> typed;
};
void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.name;
}

const GridCase kGrids[] = {
    {"Master", "DBGFrm", false, u"NUM_CONF", u"NUM_CONF",
     [](TField*) { return QStringLiteral("77"); }},
    {"Detail", "DBGDetalle", true, u"DIA_PERI", u"DIA_PERI",
     [](TField*) { return QStringLiteral("45"); }},
    // The year range's end a day earlier: still inside its year, overlapping nothing.
    {"Subdetail", "DBGSubDetalle", true, u"FEC_FINA", u"FEC_FINA",
     [](TField* f) {
         return ToQString(dt::FormatDate(TDateTime(f->AsDateTime().Val - 1), u"dd/mm/yyyy"));
     }},
};

class SortingGrids : public Screen, public ::testing::WithParamInterface<GridCase> {};

TEST_P(SortingGrids, ATitleClickSortsTheGridKeepingItsRowsTheCurrentOneAndWhatIsPending) {
    const GridCase& c = GetParam();
    if (c.detailPage)
        ShowDetail();
    else
        Show();
    auto* grid = W<TDBGrid>(c.grid);
    auto* ds = dynamic_cast<TClientDataSet*>(grid->DataSet());
    ASSERT_NE(ds, nullptr);
    ASSERT_GE(ds->RecordCount(), 2);
    if (std::string(c.grid) == "DBGDetalle")
        ToDaysOfPeriodRow();
    const QString typed = c.typed(ds->FieldByName(c.editField));
    TypeIntoCell(grid, U8(c.editField).c_str(), typed);
    ASSERT_EQ(ds->State(), TDataSetState::dsEdit);
    const Variant edited = ds->FieldByName(c.editField)->Value();
    auto key = [&] {
        std::string k;
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (ds->Fields(i)->ProviderFlags() & pfInKey)
                k += U8(ds->Fields(i)->AsString()) + "|";
        return k;
    };
    const std::string current = key();
    const int column = ColumnOf(grid, c.sortField);
    const int masterCompany = form->dtsFrm->DataSet()->FieldByName(u"COD_EMPR")->AsInteger();

    for (const bool descending : {false, true}) {
        const auto before = Rows(ds);
        ClickTitle(grid, column);
        EXPECT_TRUE(dialogs.shown.empty()) << U8(dialogs.shown.front());
        EXPECT_EQ(ds->State(), TDataSetState::dsEdit); // still pending, not saved
        const std::vector<double> values = Column(ds, c.sortField);
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        if (descending)
            std::reverse(sorted.begin(), sorted.end());
        EXPECT_EQ(values, sorted) << (descending ? "descending" : "ascending");
        EXPECT_EQ(Rows(ds), before);
        EXPECT_EQ(key(), current);
        EXPECT_EQ(ds->FieldByName(c.editField)->Value(), edited);
        EXPECT_EQ(grid->currentIndex().row(), ds->RecNo() - 1);
        EXPECT_TRUE(grid->horizontalHeader()->isSortIndicatorShown());
        EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), column);
        EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(),
                  descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        EXPECT_TRUE(ds->HasPendingChanges());
        // The rows that follow this one are still this one's; the company has not changed.
        EXPECT_EQ(form->dtsFrm->DataSet()->FieldByName(u"COD_EMPR")->AsInteger(), masterCompany);
        EXPECT_EQ(Application().Tag(), masterCompany);
    }

    // What was pending is saved as typed, in its own row.
    QTest::keyClick(form->focusWidget() ? form->focusWidget() : form, Qt::Key_S,
                    Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.empty()) << U8(dialogs.shown.front());
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(key(), current);
    ds->Refresh();
    ASSERT_TRUE(ds->Locate(c.editField, edited, 0));
    EXPECT_EQ(key(), current);
}

INSTANTIATE_TEST_SUITE_P(Grids, SortingGrids, ::testing::ValuesIn(kGrids),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sorting, TheLookupSortsByItsTitlesAndAcceptsTheRowThatWasCurrent) {
    Show();
    std::vector<UnicodeString> ascending, descending;
    UnicodeString chosenName;
    WhenModal([&](QWidget* w) {
        auto* cds =
            dynamic_cast<TClientDataSet*>(dynamic_cast<TComponent*>(w)->FindComponent(u"CdsTmp"));
        auto* grid = w->findChild<TDBGrid*>(QStringLiteral("DBGrid1"));
        ASSERT_NE(cds, nullptr);
        ASSERT_NE(grid, nullptr);
        ASSERT_GE(cds->RecordCount(), 3);
        cds->SetRecNo(2);
        chosenName = cds->FieldByName(u"NOM_TNOM")->AsString();
        auto names = [&] {
            std::vector<UnicodeString> out;
            for (int r = 1; r <= cds->RecordCount(); ++r) {
                TRecordView v = cds->ViewRecord(r, false);
                out.push_back(cds->FieldByName(u"NOM_TNOM")->AsString());
            }
            return out;
        };
        const int column = ColumnOf(grid, u"NOM_TNOM");
        ClickTitle(grid, column);
        ascending = names();
        EXPECT_EQ(cds->FieldByName(u"NOM_TNOM")->AsString(), chosenName);
        ClickTitle(grid, column);
        descending = names();
        EXPECT_EQ(cds->FieldByName(u"NOM_TNOM")->AsString(), chosenName);
        EXPECT_EQ(grid->currentIndex().row(), cds->RecNo() - 1);
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("BitBtnAceptar")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(W<TZPField>("ZPFCOD_TNOM"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_GE(ascending.size(), 3u);
    std::vector<UnicodeString> reversed(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(descending, reversed);
    // Ascending as a clerk reads names: letter case and accents aside.
    auto plain = [](const UnicodeString& s) {
        QString out;
        for (QChar ch : ToQString(s).normalized(QString::NormalizationForm_D))
            if (ch.category() != QChar::Mark_NonSpacing)
                out += ch.toLower();
        return out;
    };
    for (std::size_t i = 1; i < ascending.size(); ++i)
        EXPECT_LE(plain(ascending[i - 1]).compare(plain(ascending[i])), 0)
            << U8(ascending[i - 1]) << " / " << U8(ascending[i]);
    EXPECT_EQ(form->dtsFrm->DataSet()->FieldByName(u"DtfNmbTNomi1")->AsString(), chosenName);
}

} // namespace
