// Reading back what the export writes (both kinds of file), and refusing files that would make
// the reader hold too much or expand what it reads.
#include "appserver/tests/testdb.h"
#include "framework/csvfile.h"
#include "framework/sheetreader.h"
#include "framework/xlsxfile.h"
#include "platform/core/datetime.h"
#include "platform/core/exceptions.h"
#include <QFile>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <zip.h>

using zsrvtest::TempDir;

namespace {

// An archive of `parts` (name -> contents), as bytes.
QByteArray Zip(const std::map<std::string, std::string>& parts) {
    // The archive is built as a file in a scratch directory and then read back whole, so callers
    // only handle bytes.
    TempDir dir;
    const std::string path = dir.Path() + "/a.zip";
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, text] : parts) {
        // The final 0 tells libzip not to free the buffer. It keeps only a pointer to `text`, so
        // the strings have to stay in place until the archive is closed. Iterating by reference
        // matters here: a copy of each pair would die at the end of its turn.
        zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
    }
    // libzip writes the archive at the close, so the file can be opened for reading only after
    // this.
    EXPECT_EQ(zip_close(z), 0); // reads the buffers, which `parts` still holds
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The workbook part names one sheet by relationship id. The reader has to follow rId1 through
// kRels to reach the sheet's part, so the id must stay the same in both texts.
const std::string kWorkbook =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Hoja" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// The target is relative to xl/, which makes it xl/worksheets/hoja.xml, the name under which
// Workbook() stores the sheet.
const std::string kRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/hoja.xml"/></Relationships>)";

// `rows` is pasted in unescaped, which lets a test pass broken XML. `prolog` goes between the XML
// declaration and the root element, the only place where a DOCTYPE may stand.
std::string Sheet(const std::string& rows, const std::string& prolog = {}) {
    return R"(<?xml version="1.0"?>)" + prolog +
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

// Wraps a sheet in the smallest set of parts these tests read. With `shared` empty the shared
// strings part is left out of the archive altogether, rather than written empty; the MissingText
// case depends on that.
QByteArray Workbook(const std::string& sheet, const std::string& shared = {}) {
    std::map<std::string, std::string> parts{{"xl/workbook.xml", kWorkbook},
                                             {"xl/_rels/workbook.xml.rels", kRels},
                                             {"xl/worksheets/hoja.xml", sheet}};
    if (!shared.empty())
        parts["xl/sharedStrings.xml"] = shared;
    return Zip(parts);
}

// Turns a refusal into its message so that tests can compare text. A read that succeeds gives a
// fixed phrase that matches no expected message, so the comparison fails and shows why. Exceptions
// of other types pass through and fail the test themselves.
UnicodeString Refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no lo rechazó)";
}

} // namespace

TEST(SheetReader, ReadsBackWhatTheSpreadsheetExportWrites) {
    TempDir dir;
    const UnicodeString path = ustr::FromUtf8(dir.Path() + "/fechas.xlsx");
    // One date without a time and one with a time: the first is a whole number and can be compared
    // exactly, the second has a fraction.
    const TDateTime conv = dt::EncodeDate(2024, 3, 1);
    const TDateTime stamp = dt::EncodeDateTime(2024, 5, 10, 9, 30, 15, 0);
    WriteXlsxFile(path, {{u"Fecha de Convención", true}, {u"Tipo Días"}, {u"Días Período"}},
                  {{Variant(conv), Variant(u"Días del Período"), Variant(std::int16_t(30))},
                   {Variant(stamp), Variant(u"Fijo"), Variant::Null()}});
    // Three rows are expected because the titles come back as row 0, ahead of the two data rows.
    const SheetRows rows = ReadSheetFile(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].AsString(), u"Fecha de Convención");
    EXPECT_EQ(rows[0][2].AsString(), u"Días Período");
    // A date is its serial number, which counts days as TDateTime does.
    EXPECT_DOUBLE_EQ(rows[1][0].AsDouble(), conv.Val);
    // The tolerance of 1e-8 days is a little under one millisecond (86400 s x 1e-8 = 0.000864 s),
    // enough for rounding in the fraction but not for a wrong second.
    EXPECT_NEAR(rows[2][0].AsDouble(), stamp.Val, 1e-8);
    EXPECT_EQ(rows[1][1].AsString(), u"Días del Período");
    EXPECT_EQ(rows[1][2].AsDouble(), 30.0);
    // A null at the end of a row may be missing or come back empty; both are accepted. The size is
    // tested first so that the index stays in range.
    EXPECT_TRUE(rows[2].size() < 3 || rows[2][2].IsNullOrEmpty());
}

TEST(SheetReader, ReadsBackWhatTheCsvExportWritesAndPlainerCsv) {
    TempDir dir;
    const UnicodeString path = ustr::FromUtf8(dir.Path() + "/fechas.csv");
    // The values hold the separator, quotes and a line break, so they survive only if the writer
    // quotes them and the reader undoes it. Split naively, the last line would become two rows and
    // the count below would be wrong.
    const std::vector<std::vector<UnicodeString>> lines{
        {u"Año", u"Nota"}, {u"2024", u"uno; dos"}, {u"", u"dice \"sí\"\r\nen dos líneas"}};
    WriteCsvFile(path, lines);
    const SheetRows rows = ReadSheetFile(path);
    ASSERT_EQ(rows.size(), 3u);
    // A row may come back shorter than it was written, so a missing cell counts as an empty text.
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_EQ(c < rows[r].size() ? rows[r][c].AsString() : UnicodeString(), lines[r][c])
                << r << "," << c;
    // Without the byte-order mark, LF line ends, no end at the last line.
    const SheetRows plain = ReadCsvBytes("A\xC3\xB1o;B\n1;\n;2", u"x.csv");
    // The text after the last LF is a row of its own even though no line end follows it.
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0][0].AsString(), u"Año");
    EXPECT_EQ(plain[1][0].AsString(), u"1");
    EXPECT_TRUE(plain[1].size() < 2 || plain[1][1].IsNullOrEmpty());
    // The empty value before the semicolon keeps its place, so the 2 lands in the second column.
    EXPECT_EQ(plain[2][1].AsString(), u"2");
}

TEST(SheetReader, ReadsSharedTextsInlineTextsAndA1904Workbook) {
    // The second item is split into two formatted runs, which must be joined into "Fecha Final".
    // Its rPh element is a phonetic hint and not part of the text; reading every t element would
    // give "Fecha Finalx".
    const std::string shared =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Año</t></si><si><r><t>Fecha </t></r><r><t>Final</t></r><rPh><t>x</t></rPh></si></sst>)";
    const QByteArray book = Workbook(
        Sheet(
            R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>)"
            R"(<row r="3"><c r="A3" t="inlineStr"><is><t>2024</t></is></c><c r="C3"><v>45352</v></c></row>)"),
        shared);
    const SheetRows rows = ReadXlsxBytes(book, u"x.xlsx");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].AsString(), u"Año");
    // The sheet has no B1. The reader places cells by their reference, so C1 is still at index 2
    // and the gap reads as empty.
    EXPECT_TRUE(rows[0][1].IsNullOrEmpty());
    EXPECT_EQ(rows[0][2].AsString(), u"Fecha Final");
    EXPECT_TRUE(rows[1].empty()); // row 2 has no cell, and stays in its place
    EXPECT_EQ(rows[2][0].AsString(), u"2024");
    EXPECT_EQ(rows[2][2].AsDouble(), 45352.0);

    // The 8 is the length of "<sheets>", which is put back after the inserted workbookPr element.
    // If kWorkbook no longer held that exact tag, find would give npos and replace would throw.
    std::string w1904 = kWorkbook;
    w1904.replace(w1904.find("<sheets>"), 8, R"(<workbookPr date1904="1"/><sheets>)");
    const SheetRows dated = ReadXlsxBytes(
        Zip({{"xl/workbook.xml", w1904},
             {"xl/_rels/workbook.xml.rels", kRels},
             {"xl/worksheets/hoja.xml", Sheet(R"(<row r="1"><c r="A1"><v>43890</v></c></row>)")}}),
        u"x.xlsx");
    // Serials in the 1904 system start 1462 days later than in the usual one, so the reader adds
    // the difference: 43890 + 1462 = 45352, the same day as in the first book.
    EXPECT_EQ(dated[0][0].AsDouble(), 43890.0 + 1462.0);
}

// `bytes` is a function so that each file is built when its test runs, not while the cases are
// registered; Zip() holds expectations that belong to a running test. `xlsx` picks the reader, and
// `says` is the part of the message that tells one refusal from another.
struct HostileCase {
    const char* name;
    std::function<QByteArray()> bytes;
    bool xlsx;
    const char16_t* says;
};

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, AreRefusedWithAClearMessage) {
    const HostileCase& c = GetParam();
    SheetLimits limits;
    // Lowered to 1 MiB so that 8 MiB of blanks are enough to pass it; this is also the "1 MB" in
    // the expected message. The other limits keep their defaults.
    limits.MaxPartBytes = 1u << 20;
    // Built outside Refusal(), so an exception while making the file is not taken for the reader's
    // refusal.
    const QByteArray bytes = c.bytes();
    const UnicodeString said = Refusal([&] {
        c.xlsx ? ReadXlsxBytes(bytes, u"hoja", limits) : ReadCsvBytes(bytes, u"hoja", limits);
    });
    // rfind from position 0 can match only at the start, so this checks the prefix. It must carry
    // the name given to the reader.
    EXPECT_EQ(said.rfind(u"No se puede importar el archivo hoja: ", 0), 0u) << ustr::ToUtf8(said);
    EXPECT_NE(said.find(c.says), UnicodeString::npos) << ustr::ToUtf8(said);
}

// Sizes are chosen against the limits of 10000 rows and 64 columns. HugeRowNumber has a single row
// whose number alone is too high, XFD is column 16384, and the 64 semicolons of CsvTooWide
// separate 65 values.
INSTANTIATE_TEST_SUITE_P(
    Sheets, HostileFiles,
    ::testing::Values(
        HostileCase{"NotAnArchive", [] { return QByteArray("Año;Fecha\r\n"); }, true,
                    u"no es una hoja de cálculo XLSX"},
        // 8 MiB of blanks compress to a few kilobytes; the reader stops at the limit.
        HostileCase{"ZipBomb",
                    [] {
                        // The blanks lie inside sheetData, so the sheet is well-formed and only
                        // its size gives a reason to refuse it.
                        return Workbook(Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" +
                                              std::string(8u << 20, ' ')));
                    },
                    true, u"pasa de 1 MB al descomprimirla"},
        HostileCase{"EntityExpansion",
                    [] {
                        // Each entity holds the previous one twice, so a9 expands to 10 x 512 =
                        // 5120 characters. That is far below the part limit: the expected message
                        // is about the declaration, not about size.
                        std::string dtd = "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">";
                        for (int i = 1; i < 10; ++i)
                            dtd += "<!ENTITY a" + std::to_string(i) + " \"&a" +
                                   (i > 1 ? std::to_string(i - 1) : std::string()) + ";&a" +
                                   (i > 1 ? std::to_string(i - 1) : std::string()) + ";\">";
                        dtd += "]>";
                        return Workbook(
                            Sheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>&a9;</v></c></row>", dtd));
                    },
                    true, u"declara un tipo de documento"},
        HostileCase{"ExternalEntity",
                    [] {
                        // The entity points outside the archive, yet the expected refusal is the
                        // same as for internal entities: the document type alone is enough.
                        return Workbook(Sheet(
                            "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>&x;</v></c></row>",
                            "<!DOCTYPE worksheet [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"));
                    },
                    true, u"declara un tipo de documento"},
        HostileCase{"HugeRowNumber",
                    [] { return Workbook(Sheet(R"(<row r="1048576"><c><v>1</v></c></row>)")); },
                    true, u"tiene más de 10000 filas"},
        HostileCase{"TooManyRows",
                    [] {
                        // These rows carry no number, so the reader has to count them; 10001 is
                        // one more than it allows.
                        std::string rows;
                        for (int r = 0; r < 10001; ++r)
                            rows += "<row><c><v>1</v></c></row>";
                        return Workbook(Sheet(rows));
                    },
                    true, u"tiene más de 10000 filas"},
        HostileCase{"FarColumn",
                    [] { return Workbook(Sheet(R"(<row r="1"><c r="XFD1"><v>1</v></c></row>)")); },
                    true, u"tiene más de 64 columnas"},
        HostileCase{"BrokenXml",
                    [] { return Workbook(Sheet(R"(<row r="1"><c r="A1"><v>1</c></row>)")); }, true,
                    u"no es XML válido"},
        HostileCase{
            "MissingText",
            [] { return Workbook(Sheet(R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)")); },
            true, u"remite a un texto que no existe"},
        HostileCase{"NoWorkbook",
                    [] {
                        // A readable archive without the workbook part, unlike NotAnArchive, whose
                        // bytes are no archive at all. Each has its own message.
                        return Zip({{"hola.txt", "hola"}});
                    },
                    true, u"le falta la parte xl/workbook.xml"},
        HostileCase{"CsvInLatin1", [] { return QByteArray("A\xF1o;Fecha\r\n"); }, false,
                    u"no está en UTF-8"},
        HostileCase{"CsvOpenQuote", [] { return QByteArray("A;\"abc\r\n"); }, false,
                    u"valor entre comillas que no se cierra"},
        HostileCase{"CsvTooWide", [] { return QByteArray(std::string(64, ';').c_str()); }, false,
                    u"tiene más de 64 columnas"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SheetReader, AFileLargerThanTheLimitIsNotRead) {
    TempDir dir;
    const UnicodeString path = ustr::FromUtf8(dir.Path() + "/grande.csv");
    // 4096 characters take at least 4096 bytes, twice the limit set below.
    WriteCsvFile(path, {{UnicodeString(4096, u'x')}});
    SheetLimits limits;
    limits.MaxFileBytes = 2048;
    // The whole message is compared: reading from disk names the full path, and the limit of 2048
    // bytes is given as 2 KB.
    EXPECT_EQ(Refusal([&] { ReadSheetFile(path, limits); }),
              u"No se puede importar el archivo " + path + u": pasa de 2 KB.");
}
