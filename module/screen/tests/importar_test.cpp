// The "Detalle" page's grids out to a spreadsheet and back, through the widgets, on both stores:
// "Exportar…" writes the grid the clerk is in.
#include "framework/sheetreader.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/menus.h"
#include <QFile>

using namespace zsrvtest;

namespace {

const TDateTime kConv = dt::EncodeDate(2024, 1, 1); // company 2: 01/01-30/06 and 01/07-31/12

class Transfer : public Screen, public ::testing::WithParamInterface<StoreKind> {
protected:
    void SetUp() override {
        ZV_REQUIRE_STORE(GetParam());
        demo = std::make_unique<DemoServer>(GetParam(), 3, 4);
        LoadModule(u"local", demo->Uri, u"");
        ShowDetail();
    }
    void ToConvention(TDateTime conv) {
        for (Detail()->First(); !Detail()->Eof(); Detail()->Next())
            if (Detail()->FieldByName(u"FEC_CONV")->AsDateTime() == conv)
                return;
        FAIL() << "no convention date " << ustr::ToUtf8(dt::DateToStr(conv));
    }
    // "Exportar…" with the focus on `grid`, to `name` in a folder of the test's.
    UnicodeString Export(const char* grid, const char* name) {
        W<TDBGrid>(grid)->setFocus();
        QApplication::processEvents();
        const UnicodeString path = ustr::FromUtf8(dir.Path() + "/" + name);
        dialogs.files.push_back(path);
        dialogs.shown.clear();
        form->Exportar->Click();
        return path;
    }
    static QStringList CsvLines(const UnicodeString& path) {
        QFile f(ToQString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.takeLast(), QString()); // the end of the last line
        return lines;
    }
    TempDir dir;
};

TEST_P(Transfer, TheYearRangesExportWithTheConventionDateThatOwnsThem) {
    ToConvention(kConv);
    const UnicodeString path = Export("DBGSubDetalle", "anos.csv");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].Start, form->NombreArchivo() + u" - Años.csv");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], u"Se exportaron 2 registros a " + path + u".");
    EXPECT_EQ(CsvLines(path),
              (QStringList{QStringLiteral("Fecha de Convención;Año;Fecha Inicial;Fecha Final"),
                           QStringLiteral("01/01/2024;2024;01/01/2024;30/06/2024"),
                           QStringLiteral("01/01/2024;2024;01/07/2024;31/12/2024")}));
}

TEST_P(Transfer, TheConventionDatesExportAsTheGridShowsThem) {
    const UnicodeString csv = Export("DBGDetalle", "fechas.csv");
    EXPECT_EQ(dialogs.asked.back().Start, form->NombreArchivo() + u" - Fechas de convención.csv");
    const QStringList lines = CsvLines(csv);
    const DataPacket stored = Detail2();
    ASSERT_EQ(lines.size(), static_cast<int>(stored.Rows.size()) + 1);
    EXPECT_EQ(lines[0], QStringLiteral("Fecha de Convención;Tipo Días;Días Período"));

    const UnicodeString xlsx = Export("DBGDetalle", "fechas.xlsx");
    const SheetRows sheet = ReadSheetFile(xlsx);
    ASSERT_EQ(sheet.size(), stored.Rows.size() + 1);
    const auto conv = static_cast<std::size_t>(FieldIndex(stored, u"FEC_CONV"));
    const auto type = static_cast<std::size_t>(FieldIndex(stored, u"TIP_DIAS"));
    const auto days = static_cast<std::size_t>(FieldIndex(stored, u"DIA_PERI"));
    for (std::size_t r = 0; r < stored.Rows.size(); ++r) {
        const PacketRow& row = stored.Rows[r];
        const auto& cells = sheet[r + 1];
        ASSERT_GE(cells.size(), 2u);
        EXPECT_DOUBLE_EQ(cells[0].AsDouble(), row[conv].AsDateTime().Val); // a date cell
        const UnicodeString shown = row[type].AsString() == u"D" ? u"Días del Período" : u"Fijo";
        EXPECT_EQ(cells[1].AsString(), shown);
        EXPECT_EQ(lines[static_cast<int>(r) + 1].section(QLatin1Char(';'), 1, 1), ToQString(shown));
        if (row[days].IsNullOrEmpty())
            EXPECT_TRUE(cells.size() < 3 || cells[2].IsNullOrEmpty());
        else
            EXPECT_EQ(cells[2].AsDouble(), row[days].AsDouble()); // a number cell
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, Transfer, ::testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

} // namespace
