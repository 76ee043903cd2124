// The report dataset over platform datasets: the engine's moves are the dataset's own, so a
// master's scroll handler reopening its detail drives a master-detail listing.
#include "platform/core/datetime.h"
#include "platform/data/dataset.h"
#include "platform/report/datasetreportdata.h"
#include "platform/report/tests/reporttestutil.h"
#include <gtest/gtest.h>

namespace {

using namespace zrep;

// Rows in memory; a non-empty Filter keeps the rows whose first column equals it, as a detail
// query with a parameter would.
class TableDataSet : public TDataSet {
public:
    // InternalFetch copies from this table each time it runs, so the rows can be filled before the
    // first Open and Filter alone decides which of them a fetch returns.
    DataPacket Table;
    Variant Filter;
    // Counts the runs of InternalFetch, which lets a test prove that a closed dataset was never
    // queried.
    int Fetches = 0;

protected:
    // The key is compared as text, so the row's Smallint 1 matches a filter of 1 whatever numeric
    // type that carries. Fields are copied even when no row passes, so company 2 gets an empty
    // result that still knows its columns.
    DataPacket InternalFetch() override {
        ++Fetches;
        DataPacket p;
        p.Fields = Table.Fields;
        for (const PacketRow& r : Table.Rows)
            if (Filter.IsEmpty() || r[0].AsString() == Filter.AsString())
                p.Rows.push_back(r);
        return p;
    }
};

// The adapters are built from the addresses of the datasets declared before them, and the scroll
// handler captures this, so an instance has to stay where it was constructed.
struct MasterDetail {
    TableDataSet master, detail;
    DataSetReportData masterData{&master}, detailData{&detail};

    MasterDetail() {
        master.SetName(u"QryMaestro");
        master.Table.Fields = {{u"COD", TFieldType::ftSmallint},
                               {u"NOMBRE", TFieldType::ftString, 20}};
        for (int i = 1; i <= 3; ++i)
            master.Table.Rows.push_back(
                {Variant(std::int16_t(i)), Variant("Empresa "_us + ustr::IntToStr(i))});
        master.AddField<TSmallintField>(u"COD");
        master.AddField<TStringField>(u"NOMBRE")->SetSize(20);

        // Rows are kept in COD and then date order because the filter preserves table order, and
        // the tests expect the dates as 5, 6, 7.
        detail.Table.Fields = {{u"COD", TFieldType::ftSmallint},
                               {u"FECHA", TFieldType::ftDateTime}};
        // Company 2 has no rows; 1 has two, 3 has one.
        for (auto [cod, day] : {std::pair{1, 5}, std::pair{1, 6}, std::pair{3, 7}})
            detail.Table.Rows.push_back(
                {Variant(std::int16_t(cod)), Variant(dt::EncodeDate(2024, 3, day))});
        detail.AddField<TSmallintField>(u"COD");
        detail.AddField<TDateTimeField>(u"FECHA");

        // The rule a data module binds: every move of the master reopens the detail.
        master.AfterScroll = [this](TDataSet*) {
            detail.Close();
            detail.Filter = master.FieldByName(u"COD")->Value();
            detail.Open();
        };
    }
};

// No link between the two datasets is declared to the report. Moving QryMaestro fires AfterScroll,
// and that alone decides which rows QryDetalle offers. The report is handed pointers into md, so
// md must outlive rep.
void BuildReport(Report& rep, MasterDetail& md) {
    rep.AddDataset(u"QryMaestro", &md.masterData);
    rep.AddDataset(u"QryDetalle", &md.detailData);
    ReportPage& page = rep.AddPage(u"Page1");
    Band& m = page.AddBand(BandKind::MasterData, u"MasterData1", 20);
    m.DatasetName = u"QryMaestro";
    m.AddFieldText(u"Nombre", 0, 0, 200, 16, u"QryMaestro", u"NOMBRE");
    Band& d = page.AddBand(BandKind::DetailData, u"DetailData1", 16);
    d.DatasetName = u"QryDetalle";
    // COD leads the line so that the text itself shows which company the row came from: a row of
    // company 1 starts with "1:".
    d.AddText(u"Linea", 0, 0, 300, 16, u"[QryDetalle.\"COD\"]:[QryDetalle.\"FECHA\"]");
    d.AddFieldText(u"Fecha", 300, 0, 200, 16, u"QryDetalle", u"FECHA");
}

TEST(DataSetReportData, MasterMovesReopenTheDetailForEachRow) {
    MasterDetail md;
    md.master.Open();
    Report rep;
    BuildReport(rep, md);
    ASSERT_TRUE(rep.PrepareReport());

    // Company 2 appears although its detail is empty: a master row prints without detail rows by
    // default.
    const QStringList names = test::TextsOf(rep.Prepared(), QStringLiteral("Nombre"));
    EXPECT_EQ(names, (QStringList{"Empresa 1", "Empresa 2", "Empresa 3"}));
    // Each detail line belongs to the master row printed above it.
    const QString d5 = ToQ(dt::DateToStr(dt::EncodeDate(2024, 3, 5)));
    const QString d6 = ToQ(dt::DateToStr(dt::EncodeDate(2024, 3, 6)));
    const QString d7 = ToQ(dt::DateToStr(dt::EncodeDate(2024, 3, 7)));
    EXPECT_EQ(test::TextsOf(rep.Prepared(), QStringLiteral("Fecha")), (QStringList{d5, d6, d7}));
    const QString all = rep.Prepared().PageText(0);
    // Position in the page text stands for print order. The dates of days 5 and 6 must fall
    // between companies 1 and 2, and day 7 after company 3.
    EXPECT_LT(all.indexOf(QStringLiteral("Empresa 1")), all.indexOf(d5));
    EXPECT_LT(all.indexOf(d6), all.indexOf(QStringLiteral("Empresa 2")));
    EXPECT_LT(all.indexOf(QStringLiteral("Empresa 3")), all.indexOf(d7));
    for (const QString& line : test::TextsOf(rep.Prepared(), QStringLiteral("Linea")))
        EXPECT_TRUE(line.startsWith(QStringLiteral("1:")) || line.startsWith(QStringLiteral("3:")))
            << line.toStdString();
    // The walk ends past the last master row, which stays current.
    EXPECT_TRUE(md.master.Eof());
    EXPECT_EQ(md.master.FieldByName(u"COD")->AsInteger(), 3);
}

TEST(DataSetReportData, ReadsTheFieldsOfTheCurrentRow) {
    MasterDetail md;
    md.master.Open();
    // Open leaves the master on company 1, and this step moves it to company 2, whose reopened
    // detail is empty.
    md.master.Next();
    DataSetReportData& d = md.detailData;
    // Names are matched without regard to case, and an unknown one gives -1 instead of an
    // exception.
    EXPECT_EQ(d.FieldIndex(u"fecha"), 1);
    EXPECT_EQ(d.FieldIndex(u"NADA"), -1);
    EXPECT_EQ(d.FieldNames(), (std::vector<UnicodeString>{u"COD", u"FECHA"}));
    EXPECT_TRUE(d.Eof()) << "company 2 has no detail rows";
    // A known field without a current row reads as Null and displays as empty text.
    EXPECT_TRUE(d.Value(u"FECHA").IsNull());
    EXPECT_EQ(d.DisplayText(u"FECHA"), u"");
    md.master.Next();
    d.First();
    ASSERT_FALSE(d.Eof());
    EXPECT_EQ(d.Value(u"COD").AsInteger(), 3);
    // Compared with the field's own text rather than a literal, so the check does not depend on
    // the date format.
    EXPECT_EQ(d.DisplayText(u"FECHA"), md.detail.FieldByName(u"FECHA")->DisplayText());
    d.Next();
    EXPECT_TRUE(d.Eof());
    EXPECT_TRUE(d.Value(u"COD").IsNull()) << "no current row past the end";
    // An unknown name throws even past the end, where a known one gives Null, so a misspelled
    // field cannot pass for an empty value.
    EXPECT_THROW(d.Value(u"NADA"), EReportError);
    EXPECT_THROW(d.DisplayText(u"NADA"), EReportError);
}

TEST(DataSetReportData, ClosedOrMissingDatasetIsEmptyAndOpensNothing) {
    MasterDetail md;
    Report rep;
    BuildReport(rep, md);
    // The master is never opened in this test. The build still succeeds, and it must not open the
    // dataset by itself.
    ASSERT_TRUE(rep.PrepareReport());
    EXPECT_TRUE(test::TextsOf(rep.Prepared(), QStringLiteral("Nombre")).isEmpty());
    EXPECT_FALSE(md.master.Active());
    EXPECT_EQ(md.master.Fetches, 0);

    // An adapter without a dataset behaves as an empty one: it can be moved and is at its end, but
    // it has no fields, so Value throws.
    DataSetReportData none;
    none.First();
    EXPECT_TRUE(none.Eof());
    EXPECT_EQ(none.FieldIndex(u"COD"), -1);
    EXPECT_THROW(none.Value(u"COD"), EReportError);
}

} // namespace
