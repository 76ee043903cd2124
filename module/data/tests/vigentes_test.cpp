// The listing as of a moment of the past, rebuilt from the change history: after a sequence of
// change sets at known server times (rows created, modified, a key moved, rows deleted, a refused
// row, a rolled-back set), the listing as of each moment between them is the listing the data
// module printed then.
#include "appserver/tests/testdb.h"
#include "framework/rclientdataset.h"
#include "module/data/listadovigente.h"
#include "module/data/listing.h"
#include "module/data/tests/dmtestsupport.h"
#include "platform/report/prepared.h"
#include "platform/ui/tests/guiapp.h"

using namespace zsrvtest;

namespace {


class Vigentes : public DataModuleTest {
protected:
    Vigentes() {
        GuiApp();
        dynamic_cast<ZNmGotraDmr&>(*demo.Server).SetClock([this] { return now_; });
        writer_ = demo.Ana();
    }
    // The pages' texts, without what differs by when it was built (date, time, the as-of line).
    static QStringList Texts(const zrep::Report& report) {
        QStringList out;
        const zrep::PreparedReport& p = report.Prepared();
        for (int page = 0; page < p.PageCount(); ++page)
            for (const QString& line : p.PageText(page).split(QLatin1Char('\n')))
                if (!line.startsWith(QStringLiteral("Fecha:")) &&
                    !line.startsWith(QStringLiteral("Hora:")) &&
                    !line.startsWith(QStringLiteral("Vigentes al")))
                    out << line;
        return out;
    }
    // The listing the data module prints now, for company 1.
    QStringList PrintedNow() {
        dm->QryGnEmpre->Close();
        dm->QryGnEmpre->ParamByName(u"PSM_COD_EMPR")->SetAsSmallInt(1);
        dm->QryGnEmpre->Open();
        dm->QryNmGotra->Close();
        OpenMasterAt(1);
        EXPECT_TRUE(dm->frxRNmGotra->PrepareReport(true));
        return Texts(dm->frxRNmGotra->Report());
    }
    QStringList AsOf(TDateTime instant) {
        TListadoVigente listing(*server, 1, instant, ParametrosVigentes(*server, instant),
                                [this](const UnicodeString& name, Variant& value) {
                                    dm->frxRNmGotraGetValue(name, value);
                                });
        EXPECT_TRUE(listing.Prepare());
        return Texts(listing.Report());
    }
    // Applies one change set at `when`; the refusals it had.
    int Apply(TDateTime when, const char16_t* provider, const Delta& d, int maxErrors = 0) {
        now_ = when;
        return writer_->AS_ApplyUpdates(provider, d, maxErrors).ErrorCount;
    }
    static TDateTime At(int day, int hour) {
        return dt::EncodeDateTime(2031, 3, day, hour, 0, 0, 0);
    }

    TDateTime now_ = At(1, 0);
    std::shared_ptr<IAppServer> writer_;
};

TEST_F(Vigentes, AtEveryMomentTheListingAsOfThenIsTheListingPrintedThen) {
    const TDateTime conv = dt::EncodeDate(2030, 1, 1), moved = dt::EncodeDate(2030, 6, 1);
    std::vector<std::pair<TDateTime, QStringList>> printed;
    auto print = [&](TDateTime at) { printed.emplace_back(at, PrintedNow()); };
    print(At(1, 0)); // as the history began

    // A convention date and its year range created.
    DataPacket detail = Detail(*writer_, 1);
    Delta d = EmptyDelta(detail);
    d.Rows.push_back(InsertRow(detail, {{u"COD_EMPR", S(1)},
                                        {u"FEC_CONV", Variant(conv)},
                                        {u"TIP_DIAS", Variant(UnicodeString(u"D"))},
                                        {u"DIA_PERI", S(10)}}));
    ASSERT_EQ(Apply(At(2, 9), u"DtsPNmGodtr", d), 0);
    DataPacket sub = Subdetail(*writer_, 1, conv);
    Delta s = EmptyDelta(sub);
    s.Rows.push_back(InsertRow(sub, {{u"COD_EMPR", S(1)},
                                     {u"FEC_CONV", Variant(conv)},
                                     {u"ANO_PARA", S(2030)},
                                     {u"FEC_INIC", Variant(conv)},
                                     {u"FEC_FINA", Variant(dt::EncodeDate(2030, 12, 31))}}));
    ASSERT_EQ(Apply(At(2, 10), u"DtsPNmGostr", s), 0);
    print(At(2, 10));

    // The master's minimum date and another convention date's days modified.
    DataPacket master = writer_->AS_GetRecords(u"DtsPNmGotra", u"SELECT * FROM NM_GOTRA", {});
    Delta m = EmptyDelta(master);
    m.Rows.push_back(ModifyRow(
        master, 0, {{u"FEC_MINI", Variant(dt::EncodeDate(2005, 5, 5))}, {u"NUM_CONF", S(7)}}));
    ASSERT_EQ(Apply(At(3, 8), u"DtsPNmGotra", m), 0);
    detail = Detail(*writer_, 1);
    d = EmptyDelta(detail);
    for (std::size_t i = 0; i < detail.Rows.size(); ++i)
        if (detail.Rows[i][5].AsString() == u"D" && detail.Rows[i][4].AsDateTime() != conv) {
            d.Rows.push_back(ModifyRow(detail, i, {{u"DIA_PERI", S(45)}}));
            break;
        }
    ASSERT_EQ(Apply(At(3, 9), u"DtsPNmGodtr", d), 0);
    print(At(3, 9));

    // A refused row, and a set rolled back by its refused second row: nothing changes.
    detail = Detail(*writer_, 1);
    d = EmptyDelta(detail);
    DeltaRow stale = ModifyRow(detail, 0, {{u"DIA_PERI", S(99)}});
    stale.OldValues[0] = Variant(UnicodeString(u"OTRO"));
    d.Rows.push_back(stale);
    ASSERT_EQ(Apply(At(4, 9), u"DtsPNmGodtr", d), 1);
    d = EmptyDelta(detail);
    d.Rows.push_back(ModifyRow(detail, 1, {{u"DIA_PERI", S(98)}}, 1));
    stale.Id = 2;
    d.Rows.push_back(stale);
    ASSERT_EQ(Apply(At(4, 10), u"DtsPNmGodtr", d), 1);
    print(At(4, 10));

    // The year range deleted, then its convention date moved to another date.
    sub = Subdetail(*writer_, 1, conv);
    s = EmptyDelta(sub);
    s.Rows.push_back(DeleteRow(sub, 0));
    ASSERT_EQ(Apply(At(5, 9), u"DtsPNmGostr", s), 0);
    detail = Detail(*writer_, 1);
    d = EmptyDelta(detail);
    for (std::size_t i = 0; i < detail.Rows.size(); ++i)
        if (detail.Rows[i][4].AsDateTime() == conv)
            d.Rows.push_back(ModifyRow(detail, i, {{u"FEC_CONV", Variant(moved)}}));
    ASSERT_EQ(d.Rows.size(), 1u);
    ASSERT_EQ(Apply(At(5, 10), u"DtsPNmGodtr", d), 0);
    print(At(5, 10));

    // And deleted.
    detail = Detail(*writer_, 1);
    d = EmptyDelta(detail);
    for (std::size_t i = 0; i < detail.Rows.size(); ++i)
        if (detail.Rows[i][4].AsDateTime() == moved)
            d.Rows.push_back(DeleteRow(detail, i));
    ASSERT_EQ(Apply(At(6, 9), u"DtsPNmGodtr", d), 0);
    print(At(6, 9));

    // Every moment from each print to just before the next change: that print.
    for (std::size_t k = 0; k < printed.size(); ++k) {
        const auto& [at, expected] = printed[k];
        for (TDateTime t : {at, TDateTime(at.Val + 0.25 / 24)}) {
            SCOPED_TRACE(dt::ToIso(t));
            EXPECT_EQ(AsOf(t), expected);
        }
    }
    // The listings differ from each other, so each comparison saw a change.
    for (std::size_t k = 1; k < printed.size(); ++k)
        if (k != 3) {
            EXPECT_NE(printed[k].second, printed[k - 1].second) << k;
        }
    EXPECT_EQ(printed[3].second, printed[2].second); // the refused and rolled-back sets
}

TEST_F(Vigentes, HeaderSaysTheMomentAndAMomentBeforeTheHistoryIsRefused) {
    const TDateTime instant = At(31, 18);
    now_ = instant;
    TListadoVigente listing(*server, 1, At(31, 18), ParametrosVigentes(*server, dt::Now()),
                            [](const UnicodeString&, Variant&) {});
    ASSERT_TRUE(listing.Prepare());
    EXPECT_TRUE(listing.Report().Prepared().PageText(0).contains(
        QStringLiteral("Vigentes al 31/03/2031 18:00")));
    EXPECT_EQ(TextoVigentes(dt::EncodeDateTime(2026, 3, 31, 18, 0, 0, 0)),
              u"Vigentes al 31/03/2026 18:00");
    try {
        ParametrosVigentes(*server, dt::EncodeDateTime(2001, 1, 1, 0, 0, 0, 0));
        ADD_FAILURE() << "a moment before the history was accepted";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(u"El historial de cambios comienza el"), UnicodeString::npos);
    }
}

} // namespace
