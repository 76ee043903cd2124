/*
 * Turns the bytes of a spreadsheet or CSV file into rows of Variant cells, or throws a message
 * naming the file. ReadSheetFile caps the size, then picks a reader by the name's ending. For XLSX
 * the workbook part leads to the first sheet, and the shared texts are loaded before the sheet is
 * walked, because its cells refer to them by number. CSV is decoded whole and split character by
 * character. Both readers store cells through Put, which grows the rows and applies the row and
 * column limits.
 */
#include "framework/sheetreader.h"
#include "platform/core/exceptions.h"
#include "platform/ui/qtstring.h"
#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>
#include <zip.h>

namespace {

// It does not return, so callers may use it as the last statement of a function that has a result.
[[noreturn]] void Refuse(const UnicodeString& path, const UnicodeString& why) {
    throw Exception(u"No se puede importar el archivo " + path + u": " + why + u".");
}

UnicodeString Count(std::size_t n) {
    return ustr::IntToStr(static_cast<long long>(n));
}

// Rounds down to whole units: 16777216 bytes give "16 MB", 1572864 give "1 MB" and 524288 give
// "512 KB".
UnicodeString Megabytes(std::size_t bytes) {
    return bytes >= (1u << 20) ? Count(bytes >> 20) + u" MB" : Count(bytes >> 10) + u" KB";
}

// Stores `value` at row `row`, column `column` (both from 0), refusing a sheet past the limits.
void Put(SheetRows& rows, std::size_t row, std::size_t column, Variant value,
         const UnicodeString& path, const SheetLimits& limits) {
    // Both limits are tested before anything grows, so a far position costs no memory. They are
    // counts set against indexes from 0: with 64 columns, index 63 fits and 64 is refused.
    if (row >= limits.MaxRows)
        Refuse(path, u"tiene más de " + Count(limits.MaxRows) + u" filas");
    if (column >= limits.MaxColumns)
        Refuse(path, u"tiene más de " + Count(limits.MaxColumns) + u" columnas");
    // Growing fills gaps: a first value at column 2 leaves columns 0 and 1 as empty Variants.
    // Neither resize shrinks, so earlier cells stay.
    if (rows.size() <= row)
        rows.resize(row + 1);
    if (rows[row].size() <= column)
        rows[row].resize(column + 1);
    rows[row][column] = std::move(value);
}

// ------------------------------------------------------------------ the archive

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Owns the libzip handle but not the bytes, and turns each libzip failure into a refusal naming
// the file.
class Archive {
public:
    Archive(const QByteArray& bytes, const UnicodeString& path, const SheetLimits& limits)
        : path_(path), limits_(limits) {
        zip_error_t error;
        zip_error_init(&error);
        // The buffer is not copied: `bytes` outlives the archive (both live in ReadXlsxBytes).
        zip_source_t* source = zip_source_buffer_create(
            bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
        // Once opened, the archive takes over the source and frees it with itself. When opening
        // fails the source still belongs to the caller, hence the separate release below.
        if (source)
            zip_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!zip_) {
            if (source)
                zip_source_free(source);
            zip_error_fini(&error);
            Refuse(path, u"no es una hoja de cálculo XLSX (no se puede abrir como archivo ZIP)");
        }
        zip_error_fini(&error);
    }

    bool Has(const char* name) const { return zip_name_locate(zip_.get(), name, 0) >= 0; }

    // The part uncompressed, never more than the limit whatever the archive says of its size.
    QByteArray Read(const char* name) const {
        const zip_int64_t index = zip_name_locate(zip_.get(), name, 0);
        if (index < 0)
            Refuse(path_, u"le falta la parte " + ustr::FromUtf8(name));
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0));
        if (!file)
            Refuse(path_, u"no se puede leer la parte " + ustr::FromUtf8(name) + u" (" +
                              ustr::FromUtf8(zip_strerror(zip_.get())) + u")");
        QByteArray out;
        char chunk[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
            if (n < 0)
                Refuse(path_, u"no se puede leer la parte " + ustr::FromUtf8(name) + u" (" +
                                  ustr::FromUtf8(zip_file_strerror(file.get())) + u")");
            if (n == 0)
                break;
            // Counts the bytes really unpacked, before the chunk joins the result. A part of
            // exactly MaxPartBytes passes; one byte more is refused.
            if (static_cast<std::size_t>(out.size()) + static_cast<std::size_t>(n) >
                limits_.MaxPartBytes)
                Refuse(path_, u"la parte " + ustr::FromUtf8(name) + u" pasa de " +
                                  Megabytes(limits_.MaxPartBytes) + u" al descomprimirla");
            out.append(chunk, static_cast<qsizetype>(n));
        }
        return out;
    }

private:
    std::unique_ptr<zip_t, ZipCloser> zip_;
    UnicodeString path_;
    SheetLimits limits_;
};

// ------------------------------------------------------------------ XML

// A reader that refuses what an XLSX part never holds: a document type declaration (entities).
class Xml {
public:
    Xml(const QByteArray& bytes, const UnicodeString& path, const char* part)
        : reader_(bytes), path_(path), part_(part) {}

    // The next start element, false at the end. Raises for malformed XML or a DTD.
    bool NextStart() {
        while (!reader_.atEnd()) {
            const QXmlStreamReader::TokenType t = reader_.readNext();
            if (t == QXmlStreamReader::DTD)
                Refuse(path_, u"la parte " + ustr::FromUtf8(part_) +
                                  u" declara un tipo de documento, que una hoja de cálculo no "
                                  u"lleva");
            if (t == QXmlStreamReader::StartElement)
                return true;
        }
        // The loop also ends when the reader meets an error, so without this check a damaged part
        // would pass for a short one.
        Check();
        return false;
    }
    // Reads to the end of the current element: its text, its children's included.
    QString Text() {
        QString out;
        // Each child is entered, so its characters join the result: an element with two runs
        // holding "a" and "b" gives "ab".
        ReadInside([] { return false; }, [] {}, [&] { out += reader_.text(); });
        return out;
    }
    // Reads to the end of the current element. `start` is called at each element inside it and
    // returns true when it read that element through its end (with Text), false to go into it;
    // `end` is called at each end of an element, the current one's included; `text` at each run
    // of characters.
    template <class Start, class End, class Chars>
    void ReadInside(Start start, End end, Chars text) {
        // Counts the open elements, the current one included. The reader must stand on that
        // element's start when this is called.
        int depth = 1;
        while (depth > 0 && !reader_.atEnd()) {
            switch (reader_.readNext()) {
            case QXmlStreamReader::StartElement:
                // An element that `start` read through has already used up its end, so counting it
                // would carry the loop past the current element. For the same reason `end` is not
                // called for it.
                if (!start())
                    ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                end();
                break;
            case QXmlStreamReader::Characters:
                text();
                break;
            case QXmlStreamReader::DTD:
                Refuse(path_, u"la hoja declara un tipo de documento");
            default:
                break;
            }
        }
        Check();
    }
    void Check() const {
        if (reader_.hasError())
            Refuse(path_, u"la parte " + ustr::FromUtf8(part_) + u" no es XML válido (línea " +
                              ustr::IntToStr(static_cast<long long>(reader_.lineNumber())) + u": " +
                              FromQString(reader_.errorString()) + u")");
    }
    QXmlStreamReader& R() { return reader_; }
    QStringView Name() const { return reader_.name(); }
    QString Attr(const char* name) const {
        return reader_.attributes().value(QLatin1String(name)).toString();
    }

private:
    QXmlStreamReader reader_;
    UnicodeString path_;
    // Not copied: the name must outlive this object. Callers pass literals or a string that lives
    // as long as the reading.
    const char* part_;
};

// "worksheets/sheet1.xml" under xl/, or an absolute "/xl/..." target.
std::string PartPath(const QString& target) {
    // Names in the archive have no leading slash: "/xl/worksheets/sheet1.xml" and
    // "worksheets/sheet1.xml" both give "xl/worksheets/sheet1.xml".
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1).toStdString();
    return "xl/" + target.toStdString();
}

// The first sheet's part and whether dates count from 1904.
std::string FirstSheet(const Archive& zip, const UnicodeString& path, bool& date1904) {
    date1904 = false;
    QString relId;
    {
        Xml xml(zip.Read("xl/workbook.xml"), path, "xl/workbook.xml");
        while (xml.NextStart()) {
            if (xml.Name() == u"workbookPr") {
                const QString v = xml.Attr("date1904");
                date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (xml.Name() == u"sheet" && relId.isEmpty()) {
                // The reference is matched by local name, because the namespace prefix is up to
                // the program that wrote the file. The attribute "sheetId" has another local name
                // and does not match.
                for (const QXmlStreamAttribute& a : xml.R().attributes())
                    if (a.name() == u"id")
                        relId = a.value().toString();
            }
        }
    }
    if (!relId.isEmpty() && zip.Has("xl/_rels/workbook.xml.rels")) {
        Xml xml(zip.Read("xl/_rels/workbook.xml.rels"), path, "xl/_rels/workbook.xml.rels");
        while (xml.NextStart())
            if (xml.Name() == u"Relationship" && xml.Attr("Id") == relId)
                return PartPath(xml.Attr("Target"));
    }
    // Reached when the workbook gives no reference or no relationship carries it: the customary
    // name is tried before refusing.
    if (zip.Has("xl/worksheets/sheet1.xml"))
        return "xl/worksheets/sheet1.xml";
    Refuse(path, u"no tiene ninguna hoja");
}

std::vector<QString> SharedStrings(const Archive& zip, const UnicodeString& path,
                                   const SheetLimits& limits) {
    std::vector<QString> out;
    if (!zip.Has("xl/sharedStrings.xml"))
        return out;
    Xml xml(zip.Read("xl/sharedStrings.xml"), path, "xl/sharedStrings.xml");
    // With the default limits, 10000 * 64 = 640000 texts: one for each cell the sheet may hold.
    const std::size_t most = limits.MaxRows * limits.MaxColumns;
    while (xml.NextStart()) {
        if (xml.Name() != u"si")
            continue;
        if (out.size() >= most)
            Refuse(path, u"tiene más de " + Count(most) + u" textos");
        // The texts of the runs (<r><t>), leaving out the phonetic readings (<rPh>).
        QString text;
        // Holds from the start to the end of a phonetic reading. Texts met meanwhile are entered
        // instead of taken, and their characters go to the empty handler.
        bool phonetic = false;
        xml.ReadInside(
            [&] {
                if (xml.Name() == u"t" && !phonetic) {
                    text += xml.Text(); // reads through its end
                    return true;
                }
                phonetic = phonetic || xml.Name() == u"rPh";
                return false;
            },
            [&] {
                if (xml.Name() == u"rPh")
                    phonetic = false;
            },
            [] {});
        // Stored even when empty: cells refer to texts by position, so leaving one out would shift
        // those after it.
        out.push_back(std::move(text));
    }
    return out;
}

// "C12" -> column 2 (from 0); -1 when it holds no letters.
long long ColumnOf(const QString& ref) {
    long long column = 0;
    int letters = 0;
    for (QChar c : ref) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            // Letters count as digits from 1 to 26: "AB7" gives 1, then 1 * 26 + 2 = 28, which is
            // column 27 from 0.
            column = column * 26 + (c.unicode() - u'A' + 1);
            // A fourth letter gives 2^40, far past the default column limit, and stops a long run
            // of letters from overflowing the sum.
            if (++letters > 3)
                return 1LL << 40;
        } else {
            break;
        }
    }
    return letters == 0 ? -1 : column - 1;
}

} // namespace

SheetRows ReadXlsxBytes(const QByteArray& bytes, const UnicodeString& path,
                        const SheetLimits& limits) {
    const Archive zip(bytes, path, limits);
    bool date1904 = false;
    const std::string sheetPart = FirstSheet(zip, path, date1904);
    const std::vector<QString> shared = SharedStrings(zip, path, limits);

    SheetRows rows;
    Xml xml(zip.Read(sheetPart.c_str()), path, sheetPart.c_str());
    long long row = -1;
    long long column = -1;
    while (xml.NextStart()) {
        if (xml.Name() == u"row") {
            bool ok = false;
            const long long r = xml.Attr("r").toLongLong(&ok);
            // A row number is used when it moves forward: r = 5 after index 0 gives index 4 and
            // leaves 1 to 3 empty. A missing, unreadable, repeated or lower number takes the next
            // index instead, so a row does not overwrite an earlier one.
            row = ok && r - 1 > row ? r - 1 : row + 1;
            if (row < 0 || static_cast<unsigned long long>(row) >= limits.MaxRows)
                Refuse(path, u"tiene más de " + Count(limits.MaxRows) + u" filas");
            column = -1;
            // Done before a cell is seen, so that a row without cells keeps its place.
            if (rows.size() <= static_cast<std::size_t>(row))
                rows.resize(static_cast<std::size_t>(row) + 1);
            continue;
        }
        if (xml.Name() != u"c" || row < 0)
            continue;
        const long long c = ColumnOf(xml.Attr("r"));
        // A cell without a usable reference follows the previous one; the row's start set `column`
        // to -1, so the first such cell gets 0.
        column = c >= 0 ? c : column + 1;
        if (static_cast<unsigned long long>(column) >= limits.MaxColumns)
            Refuse(path, u"tiene más de " + Count(limits.MaxColumns) + u" columnas");
        const QString type = xml.Attr("t");
        // The value: <v> for most kinds, <is><t> for an inline text.
        QString value;
        bool hasValue = false;
        xml.ReadInside(
            [&] {
                // Other children, such as a formula, are entered but their text is dropped, so a
                // computed cell gives its stored result.
                if (xml.Name() != u"v" && xml.Name() != u"is")
                    return false;
                value += xml.Text();
                hasValue = true;
                return true;
            },
            [] {}, [] {});
        if (!hasValue)
            continue;
        Variant cell;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const qulonglong i = value.trimmed().toULongLong(&ok);
            if (!ok || i >= shared.size())
                Refuse(path, u"la celda " + FromQString(xml.Attr("r")) +
                                 u" remite a un texto que no existe");
            cell = Variant(FromQString(shared[i]));
        } else if (type == QLatin1String("str") || type == QLatin1String("inlineStr") ||
                   type == QLatin1String("d") || type == QLatin1String("e")) {
            // Dates in text form and error results stay texts; they are not converted.
            cell = Variant(FromQString(value));
        } else if (type == QLatin1String("b")) {
            cell = Variant(value.trimmed() == QLatin1String("1"));
        } else {
            bool ok = false;
            double d = value.trimmed().toDouble(&ok);
            // The conversion also accepts "nan" and "inf", hence the second test. An empty value
            // fails the first.
            if (!ok || !std::isfinite(d))
                Refuse(path,
                       u"la celda " + FromQString(xml.Attr("r")) + u" no tiene un número válido");
            // Serial numbers of a 1904 workbook count 1,462 days fewer.
            cell = Variant(d);
            if (date1904)
                cell = Variant(d + 1462.0);
        }
        Put(rows, static_cast<std::size_t>(row), static_cast<std::size_t>(column), std::move(cell),
            path, limits);
    }
    return rows;
}

SheetRows ReadCsvBytes(const QByteArray& bytes, const UnicodeString& path,
                       const SheetLimits& limits) {
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens as the result becomes a QString, so hasError must be asked afterwards.
    // Stateless makes a sequence cut off at the end count as an error too.
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        Refuse(path, u"no está en UTF-8 (guárdelo como «CSV UTF-8» y vuelva a importarlo)");
    SheetRows rows;
    std::size_t row = 0, column = 0;
    QString value;
    // `quoted` holds between an opening and a closing quote. `any` remembers that the value had
    // quotes, so an empty quoted value still takes up its cell.
    bool quoted = false, any = false, lineHasCells = false;
    // Bare empty values skip Put: a;;b gives three cells with the middle one empty, but a;; gives
    // a single cell. The column limit is therefore tested here too, and 64 bare separators, which
    // make 65 values, are refused under the default limits.
    auto endValue = [&] {
        if (column >= limits.MaxColumns)
            Refuse(path, u"tiene más de " + Count(limits.MaxColumns) + u" columnas");
        // An empty value is an empty cell, as an empty cell of the sheet.
        if (!value.isEmpty() || any)
            Put(rows, row, column, value.isEmpty() ? Variant() : Variant(FromQString(value)), path,
                limits);
        lineHasCells = true;
        value.clear();
        any = false;
        ++column;
    };
    auto endLine = [&] {
        endValue();
        // A line that stored no value has no row yet; adding it keeps blank lines in the result.
        if (rows.size() <= row) {
            if (row >= limits.MaxRows)
                Refuse(path, u"tiene más de " + Count(limits.MaxRows) + u" filas");
            rows.resize(row + 1);
        }
        ++row;
        column = 0;
        lineHasCells = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one: "a""b" gives a"b. The second is skipped so that
                // it does not close the value.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    value += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                value += c;
            }
        } else if (c == QLatin1Char('"') && value.isEmpty()) {
            // A quote opens a quoted value when nothing precedes it; after other characters it is
            // kept as an ordinary one.
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(';')) {
            endValue();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF is a single line end; taking each alone would add an empty row after every
            // such line. A lone CR also ends a line.
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endLine();
        } else {
            value += c;
        }
    }
    // An unclosed quote has taken in every separator and line end after it, so the remaining text
    // cannot be split into cells.
    if (quoted)
        Refuse(path, u"tiene un valor entre comillas que no se cierra");
    // Closes a last line that has no line end. After a final line end nothing is pending, so no
    // extra row appears.
    if (!value.isEmpty() || any || column > 0 || lineHasCells)
        endLine();
    return rows;
}

SheetRows ReadSheetFile(const UnicodeString& path, const SheetLimits& limits) {
    QFile file(ToQString(path));
    if (!file.open(QIODevice::ReadOnly))
        Refuse(path, FromQString(file.errorString()));
    if (static_cast<std::size_t>(file.size()) > limits.MaxFileBytes)
        Refuse(path, u"pasa de " + Megabytes(limits.MaxFileBytes));
    // Read no more than the limit even when the file grows meanwhile.
    const QByteArray bytes = file.read(static_cast<qint64>(limits.MaxFileBytes) + 1);
    // The extra byte read tells a file of exactly the limit from a longer one: at 16 MB, 16777216
    // bytes pass and 16777217 are refused.
    if (static_cast<std::size_t>(bytes.size()) > limits.MaxFileBytes)
        Refuse(path, u"pasa de " + Megabytes(limits.MaxFileBytes));
    const bool xlsx = ToQString(path).endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
    return xlsx ? ReadXlsxBytes(bytes, path, limits) : ReadCsvBytes(bytes, path, limits);
}
