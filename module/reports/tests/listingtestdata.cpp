/*
 * Builds the listing's tables in memory, so that a report can be tested without a server. Fill
 * writes the company row and the nested rows and then links the levels, Bind registers the tables
 * with a report, and AnswerGlobals supplies two of its variables. The report is given the tables'
 * addresses, so the tables must outlive it.
 */
#include "module/reports/tests/listingtestdata.h"
#include "platform/core/datetime.h"
#include "platform/report/report.h"
#include <QBuffer>
#include <QImage>

namespace listingtest {

Blob Png(unsigned rgb, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor::fromRgb(rgb));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return Blob(bytes.begin(), bytes.end());
}

void MemoryListing::Fill(int masters, int detailsPer, int subsPer) {
    Company.Clear();
    Master.Clear();
    Detail.Clear();
    Sub.Clear();
    Company.AddRow({"Compañía de Prueba S.A."_us, Variant(900123456.0), Png(0x1E5AC8, 120, 80)});
    int conv = 0;
    for (int m = 1; m <= masters; ++m) {
        const auto cod = static_cast<std::int16_t>(m);
        // The remainders keep dates valid for any count: the month stays within 1 to 12 and the
        // day within 1 to 28. Row 1 gets 2 February 2020.
        Master.AddRow({Variant(cod), Variant(dt::EncodeDate(2020, 1 + m % 12, 1 + m % 28)),
                       Variant(std::int16_t(m % 7)), Variant(std::int16_t(1)),
                       Variant(std::int16_t(2)), Variant(std::int16_t(3)), Variant(std::int16_t(4)),
                       "Mensual"_us, "Quincenal"_us, "Semanal"_us, "Administrativos"_us});
        for (int d = 0; d < detailsPer; ++d) {
            // Runs on across masters, so no two details share a date. Subdetails are linked by
            // that date alone, and a repeated one would mix their rows.
            ++conv;
            const TDateTime fec(dt::EncodeDate(1990, 1, 1).Val + conv);
            const bool days = d % 2 == 0;
            Detail.AddRow({Variant(cod), Variant(fec), days ? "D"_us : "F"_us,
                           days ? Variant(std::int16_t(30)) : Variant::Null()});
            for (int s = 0; s < subsPer; ++s)
                Sub.AddRow({Variant(cod), Variant(fec), Variant(std::int16_t(2000 + s)),
                            Variant(dt::EncodeDate(2000 + s, 1, 1)),
                            Variant(dt::EncodeDate(2000 + s, 12, 31))});
        }
    }
    Detail.LinkTo(&Master, u"COD_EMPR", u"COD_EMPR");
    Sub.LinkTo(&Detail, u"FEC_CONV", u"FEC_CONV");
}

void MemoryListing::Bind(zrep::Report& report) {
    report.AddDataset(u"QryGnEmpre", &Company);
    report.AddDataset(u"QryNmGodtr", &Detail);
    report.AddDataset(u"QryNmGotra", &Master);
    report.AddDataset(u"QryNmGostr", &Sub);
}

void AnswerGlobals(zrep::Report& report, const UnicodeString& user) {
    // The user is captured by copy because the callback runs after this function has returned.
    // Other names leave the value untouched.
    report.SetOnGetValue([user](const UnicodeString& name, Variant& value) {
        if (name == u"gStNomProg")
            value = UnicodeString(u"ZNmGotra");
        if (name == u"gStCodUsua")
            value = user;
    });
}

} // namespace listingtest
