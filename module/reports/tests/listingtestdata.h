#pragma once
// The listing's datasets in memory, under the data module's field names: companies' parameter rows
// with their convention dates (day types alternating "D" with 30 days and "F" with none) and year
// ranges. For the layout tests, which need no server.
#include "platform/report/reportdata.h"

namespace zrep {
class Report;
}

namespace listingtest {

struct MemoryListing {
    zrep::MemoryReportData Company{{u"NOM_EMPR", u"NIT_EMPR", u"BMP_REPO"}};
    zrep::MemoryReportData Master{{u"COD_EMPR", u"FEC_MINI", u"NUM_CONF", u"COD_TNO1", u"COD_TNO2",
                                   u"COD_TNO3", u"COD_TADM", u"DtfNmbTNomi1", u"DtfNmbTNomi2",
                                   u"DtfNmbTNomi3", u"DtfNmbTNomiAdmin"}};
    zrep::MemoryReportData Detail{{u"COD_EMPR", u"FEC_CONV", u"TIP_DIAS", u"DIA_PERI"}};
    zrep::MemoryReportData Sub{{u"COD_EMPR", u"FEC_CONV", u"ANO_PARA", u"FEC_INIC", u"FEC_FINA"}};

    // masters companies, each with detailsPer convention dates of subsPer year ranges.
    void Fill(int masters, int detailsPer, int subsPer);
    // Registers the four datasets on the report under the listing's user names.
    void Bind(zrep::Report& report);
};

// Answers the host's globals the listing prints: the program's name and the user's code.
void AnswerGlobals(zrep::Report& report, const UnicodeString& user);

// A one-colour PNG.
Blob Png(unsigned rgb, int w, int h);

} // namespace listingtest
