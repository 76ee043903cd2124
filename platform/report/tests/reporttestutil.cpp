/*
 * Drives external PDF tools for the report tests and builds an in-memory listing to print. The PDF
 * helpers all go through RunTool, which records a test failure without stopping the test, so
 * callers still get a string back. For a listing, Fill loads and links the rows, and BuildListing
 * binds a report to them by dataset name and installs the handlers that supply computed texts.
 * Those handlers and datasets refer to the caller's ListingData, which must therefore outlive
 * every run of the report.
 */
#include "platform/report/tests/reporttestutil.h"
#include "platform/core/datetime.h"
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace zrep::test {

// Failures are recorded with the non-fatal gtest macros because the fatal ones cannot be used in a
// function that returns a value. A tool that does not start gives an empty string; one that exits
// with an error still returns whatever it printed.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return {};
    }
    // Waiting comes before the checks because exit status, exit code and complete output are known
    // only once the process has ended.
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": "
                               << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString& pdf, int page, bool layout) {
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    // Pages count from 1 here, and the same number is first and last: page 2 becomes "-f 2 -l 2".
    // Zero adds no range, so the whole document is read.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    // The dash as output name makes pdftotext write to standard output, which is what RunTool
    // returns.
    args << pdf << QStringLiteral("-");
    return RunTool(QStringLiteral("pdftotext"), args);
}

static QString InfoField(const QString& pdf, const QString& field) {
    const QString info = RunTool(QStringLiteral("pdfinfo"), {pdf});
    // Multiline mode lets ^ and $ match at each line of the tool's output, and the colon after the
    // name keeps "Pages" from matching a longer label. A field that is not found gives an empty
    // string.
    QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(field),
                          QRegularExpression::MultilineOption);
    auto m = re.match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// A missing or non-numeric field converts to 0, so a failed tool run reads as zero pages.
int PdfPages(const QString& pdf) {
    return InfoField(pdf, QStringLiteral("Pages")).toInt();
}

QString PdfPageSize(const QString& pdf) {
    QString s = InfoField(pdf, QStringLiteral("Page size"));
    // Keeps the text through " pts" (four characters), dropping a trailing paper name: "612 x 792
    // pts (letter)" becomes "612 x 792 pts".
    return s.left(s.indexOf(QLatin1String(" pts")) + 4);
}

QStringList TextsOf(const PreparedReport& r, const QString& object) {
    QStringList out;
    // Pages count from 0 here, unlike in PdfText. An object printed several times gives one entry
    // per print, and one that never printed gives an empty list.
    for (int p = 0; p < r.PageCount(); ++p)
        for (const PreparedItem* it : r.ItemsOf(p, object))
            out << it->Text;
    return out;
}

Blob ImageBytes(const char* format, QColor color, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // The buffer writes into bytes, so the array is copied out only after saving. Quality 95 still
    // leaves JPEG lossy, so decoded pixels may differ slightly from the requested colour.
    img.save(&buf, format, 95);
    return Blob(bytes.begin(), bytes.end());
}

void ListingData::Fill(int masters, int detailsPer, int subsPer) {
    Company.Clear();
    Master.Clear();
    Detail.Clear();
    Sub.Clear();
    Company.AddRow({"Empresa Demostración S.A."_us, "900.123.456-7"_us,
                    ImageBytes("PNG", QColor(20, 90, 200))});
    // Runs on across masters instead of restarting, so each detail row gets its own FEC_CONV and
    // its subdetails link to that row alone. With 3 details per master, the first detail of master
    // 2 has conv 4, dated 5 January 2000.
    int conv = 0;
    for (int m = 1; m <= masters; ++m) {
        Master.AddRow({Variant(std::int16_t(1)), Variant(m),
                       Variant(dt::EncodeDate(2020, 1, 1 + m % 28)), Variant(std::int16_t(3)),
                       "Clase tres"_us});
        for (int d = 0; d < detailsPer; ++d) {
            ++conv;
            const bool daysType = d % 2 == 0;
            Detail.AddRow({Variant(m), Variant(TDateTime(dt::EncodeDate(2000, 1, 1).Val + conv)),
                           daysType ? "D"_us : "F"_us, daysType ? Variant(30) : Variant::Null()});
            for (int s = 0; s < subsPer; ++s)
                Sub.AddRow({Variant(TDateTime(dt::EncodeDate(2000, 1, 1).Val + conv)),
                            Variant(2020 + s), Variant(dt::EncodeDate(2020 + s, 1, 1)),
                            Variant(dt::EncodeDate(2020 + s, 12, 31))});
        }
    }
    Detail.LinkTo(&Master, u"NUM_CONF", u"NUM_CONF");
    Sub.LinkTo(&Detail, u"FEC_CONV", u"FEC_CONV");
}

void BuildListing(Report& rep, ListingData& data, int* detailPrints) {
    rep.Name = u"frxRNmGotra";
    // These names are the keys that bands, fields and bracketed expressions use below, so renaming
    // one means changing them all.
    rep.AddDataset(u"QryGnEmpre", &data.Company);
    rep.AddDataset(u"QryNmGodtr", &data.Detail);
    rep.AddDataset(u"QryNmGotra", &data.Master);
    rep.AddDataset(u"QryNmGostr", &data.Sub);
    rep.AddVariable(u" Globales", u"gStCodUsua");
    rep.AddVariable(u" Globales", u"gStDateFormat");
    rep.AddVariable(u" Globales", u"gStNomProg");
    rep.AddVariable(u" Reporte", u"gSmCodEmpr");

    ReportPage& page = rep.AddPage(u"Page1");
    page.SetPaper(PaperSize::Letter);
    // Both helpers return the object they were given, so alignment or shift can be set on the
    // result in the same statement.
    auto bold = [](TextObject& t, double size) -> TextObject& {
        t.Font.Size = size;
        t.Font.Bold = true;
        return t;
    };
    auto regular = [](TextObject& t, double size) -> TextObject& {
        t.Font.Size = size;
        return t;
    };

    Band& header = page.AddBand(BandKind::PageHeader, u"PageHeader1", 104);
    header.Top = 16;
    header.CanStretch = true;
    PictureObject& logo = header.AddPicture(u"Picture1", 0, 0, 151.1812, 94.48825);
    logo.DatasetName = u"QryGnEmpre";
    logo.DataField = u"BMP_REPO";
    logo.Center = true;
    TextObject& name = bold(header.AddFieldText(u"QryGnEmpreNOM_EMPR", 151.1812, 11.33859, 489.5436,
                                                34.89765, u"QryGnEmpre", u"NOM_EMPR"),
                            10);
    name.Stretch = StretchMode::ToBand;
    bold(header.AddText(u"QryGnEmpreNIT_EMPR", 415.7483, 48.23624, 188.9765, 15.11812,
                        u"NIT: [QryGnEmpre.\"NIT_EMPR\"]"),
         8)
        .Shift = ShiftMode::WhenOverlapped;
    // The three lines stack 15.11812 apart, each starting where the previous one ends. Their
    // strings become plain pointers inside the tuples, giving all three the same type, as the
    // braced list requires.
    for (auto [n, y, text] : {std::tuple{u"SysMemo1", 30.23624, u"Página: [PAGE#]"},
                              std::tuple{u"SysMemo2", 45.35436, u"Fecha: [DATE]"},
                              std::tuple{u"SysMemo3", 60.47248, u"Hora: [TIME]"}})
        bold(header.AddText(n, 642.5201, y, 98.26778, 15.11811024, text), 6).VertAlign =
            VAlign::Center;

    Band& master = page.AddBand(BandKind::MasterData, u"MasterData1", 60);
    master.Top = 180;
    master.DatasetName = u"QryNmGotra";
    bold(master.AddText(u"Memo7", 0, 0, 140, 20, u"Fecha Mínima"), 10);
    bold(master.AddText(u"Memo8", 140, 0, 144, 20, u"Núm. Configuración"), 10);
    regular(master.AddFieldText(u"QryNmGotraFEC_MINI", 0, 20, 140, 16, u"QryNmGotra", u"FEC_MINI"),
            10);
    regular(
        master.AddFieldText(u"QryNmGotraNUM_CONF", 140, 20, 144, 16, u"QryNmGotra", u"NUM_CONF"),
        10);
    regular(master.AddText(u"QryNmGotraCOD_TNO1", 8, 38, 376, 16,
                           u"[QryNmGotra.\"COD_TNO1\"] [QryNmGotra.\"DtfNmbTNomi1\"]"),
            8);
    master.AddLine(u"Line4", 0, 56, 741, 56);

    Band& child2 = page.AddBand(BandKind::Child, u"Child2", 16);
    child2.Top = 260;
    // Attaches the detail column headings to the master band. Their left edges, 8, 228 and 472,
    // match the detail fields below.
    master.Child = &child2;
    bold(child2.AddText(u"Memo16", 8, 0, 108, 16, u"Fecha Convención"), 8);
    bold(child2.AddText(u"Memo17", 228, 0, 80, 16, u"Tipo días"), 8);
    bold(child2.AddText(u"Memo18", 472, 0, 100, 16, u"Días Período"), 8);

    Band& detail = page.AddBand(BandKind::DetailData, u"DetailData1", 16);
    detail.Top = 300;
    detail.DatasetName = u"QryNmGodtr";
    regular(detail.AddFieldText(u"QryNmGodtrFEC_CONV", 8, 0, 220, 16, u"QryNmGodtr", u"FEC_CONV"),
            8);
    // Created without text; the before-print handler fills it from TIP_DIAS for each detail row.
    regular(detail.AddText(u"Memo19", 228, 0, 244, 16), 8);
    regular(detail.AddFieldText(u"QryNmGodtrDIA_PERI", 472, 0, 268, 16, u"QryNmGodtr", u"DIA_PERI"),
            8);

    Band& child1 = page.AddBand(BandKind::Child, u"Child1", 20);
    child1.Top = 336;
    // These headings belong to the detail band and share the subdetail columns: 228 + 164 = 392,
    // 392 + 188 = 580, 580 + 160 = 740.
    detail.Child = &child1;
    bold(child1.AddText(u"Memo20", 228, 0, 164, 16, u"Año"), 8);
    bold(child1.AddText(u"Memo21", 392, 0, 188, 16, u"Fecha Inicial"), 8);
    bold(child1.AddText(u"Memo22", 580, 0, 160, 16, u"Fecha Final"), 8);

    Band& sub = page.AddBand(BandKind::SubdetailData, u"SubdetailData1", 16);
    sub.Top = 376;
    sub.DatasetName = u"QryNmGostr";
    regular(sub.AddFieldText(u"QryNmGostrANO_PARA", 228, 0, 164, 16, u"QryNmGostr", u"ANO_PARA"),
            8);
    regular(sub.AddFieldText(u"QryNmGostrFEC_INIC", 392, 0, 188, 16, u"QryNmGostr", u"FEC_INIC"),
            8);
    regular(sub.AddFieldText(u"QryNmGostrFEC_FINA", 580, 0, 160, 16, u"QryNmGostr", u"FEC_FINA"),
            8);

    Band& summary = page.AddBand(BandKind::ReportSummary, u"ReportSummary1", 32);
    summary.Top = 416;
    // The count names the master band, so it follows master prints, not detail or subdetail rows.
    bold(summary.AddText(u"Memo23", 0, 12, 740, 20,
                         u"Número de Registros de Detalle: [COUNT(MasterData1,0)]"),
         10)
        .HorzAlign = HAlign::Right;

    Band& footer = page.AddBand(BandKind::PageFooter, u"PageFooter1", 15.11812);
    footer.Top = 468;
    regular(footer.AddText(u"Memo3", 0, 0, 151.1812, 15.11812, u"Zorvan: [gStNomProg]"), 8)
        .HorzAlign = HAlign::Right;
    regular(footer.AddText(u"Memo4", 226.7718, 0, 188.9765, 15.11812, u"Usuario: [gStCodUsua]"), 8);

    // Reads the day type from the current Detail row. Memo19 is assigned in every case, with an
    // empty text for unknown types, so nothing carries over from an earlier row. The counter goes
    // up before that choice and counts every run; its pointer must stay valid as long as the
    // report can run.
    rep.SetBeforePrint(u"DetailData1", [&data, detailPrints](BeforePrintEvent& e) {
        if (detailPrints)
            ++*detailPrints;
        const UnicodeString type = data.Detail.Value(u"TIP_DIAS").AsString();
        e.Rep.FindText(u"Memo19")->Text = type == u"F"   ? u"Fijo"
                                          : type == u"D" ? "Días del Período"_us
                                                         : UnicodeString();
    });
    // Answers the two variables the footer prints. Any other name leaves the value as it came in.
    rep.SetOnGetValue([](const UnicodeString& name, Variant& value) {
        if (name == u"gStCodUsua")
            value = "ADMIN"_us;
        if (name == u"gStNomProg")
            value = "ZNmGotra"_us;
    });
}

} // namespace zrep::test
