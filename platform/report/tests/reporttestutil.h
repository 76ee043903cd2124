#pragma once
// Shared by the report tests: a listing-shaped report over in-memory data, and the PDF tools.
#include "platform/report/report.h"
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace zrep::test {

// Runs a command-line tool and returns its standard output; the test fails when it cannot run.
QString RunTool(const QString& program, const QStringList& args);
// Text of a PDF (all pages when page is 0), optionally with its physical layout kept.
QString PdfText(const QString& pdf, int page = 0, bool layout = false);
int PdfPages(const QString& pdf);
QString PdfPageSize(const QString& pdf); // "612 x 792 pts" as pdfinfo prints it

// Texts printed by the named object, on all pages in order.
QStringList TextsOf(const PreparedReport& r, const QString& object);

// A picture of one colour in the given format ("PNG", "JPEG", "BMP").
Blob ImageBytes(const char* format, QColor color, int w = 40, int h = 20);

// Company, master, detail (linked by NUM_CONF) and subdetail (linked by FEC_CONV) rows. Detail
// rows alternate between day type "D" with 30 days and "F" with no days.
struct ListingData {
    MemoryReportData Company{{u"NOM_EMPR", u"NIT_EMPR", u"BMP_REPO"}};
    MemoryReportData Master{{u"COD_EMPR", u"NUM_CONF", u"FEC_MINI", u"COD_TNO1", u"DtfNmbTNomi1"}};
    MemoryReportData Detail{{u"NUM_CONF", u"FEC_CONV", u"TIP_DIAS", u"DIA_PERI"}};
    MemoryReportData Sub{{u"FEC_CONV", u"ANO_PARA", u"FEC_INIC", u"FEC_FINA"}};
    void Fill(int masters, int detailsPer, int subsPer);
};

// The listing's layout (page header with logo and page number, master block with its child,
// detail line with the day-type rule, subdetail line, summary count, footer with variables) bound
// to the data. detailPrints, when given, counts the runs of the detail band's handler.
void BuildListing(Report& rep, ListingData& data, int* detailPrints = nullptr);

struct TempDir {
    QTemporaryDir Dir;
    QString File(const QString& name) const { return Dir.filePath(name); }
};

} // namespace zrep::test
