// A fetch's rows go into the network answer as the store reads them, without the packet being
// built first: the text must be the very text the whole packet gives, on each store.
#include "appserver/rpc/jsoncodec.h"
#include "appserver/tests/storeparam.h"

using namespace zsrvtest;

namespace {

using StreamedFetch = EachStore;

std::string Streamed(IAppServer& s, const UnicodeString& provider, const UnicodeString& text,
                     const std::vector<ParamValue>& params) {
    zrpc::JsonWriter w;
    zrpc::JsonPacketWriter out(w);
    s.AS_GetRecordsTo(provider, text, params, out);
    return std::move(w.Text());
}

TEST_P(StreamedFetch, WritesTheTextTheWholePacketGives) {
    DemoServer demo(Kind(), 2, 6);
    {
        // Text the writer escapes or encodes, and floats of every shape.
        auto c = demo.Connect();
        auto at = [&](int n) { return c->Dialect().Placeholder(n); };
        const char16_t* names[] = {u"comillas \" y barra \\ / fin", u"salto\nde\tlínea\x01",
                                   u"Nómina ñandú € 😀", u"", u"123"};
        for (int i = 0; i < 5; ++i)
            zsrv::ExecuteBound(*c,
                               "UPDATE NM_TNOMI SET NOM_TNOM = " + at(1) +
                                   " WHERE COD_EMPR = 2 AND COD_TNOM = " + at(2),
                               {Variant(UnicodeString(names[i])), Variant(std::int16_t(i + 1))});
        zsrv::ExecuteBound(*c, "UPDATE GN_EMPRE SET NIT_EMPR = " + at(1) + " WHERE COD_EMPR = 2",
                           {Variant(-1234567.0625)});
        zsrv::ExecuteBound(*c,
                           "UPDATE GN_EMPRE SET NIT_EMPR = " + at(1) +
                               ", PAI_EMPR = NULL WHERE COD_EMPR = 1",
                           {Variant(0.1)});
    }
    auto s = demo.Ana();
    {
        // Times of day with every length of fraction the database may give, and a midnight.
        const DataPacket rows = Detail(*s, 2);
        const TDateTime stamps[] = {dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 0),
                                    dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 100),
                                    dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 120),
                                    dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 123),
                                    dt::EncodeDate(2024, 1, 16),
                                    dt::EncodeDateTime(1899, 12, 29, 6, 0, 0, 5)};
        auto c = demo.Connect();
        auto at = [&](int n) { return c->Dialect().Placeholder(n); };
        const int conv = FieldIndex(rows, u"FEC_CONV");
        for (std::size_t i = 0; i < rows.Rows.size() && i < std::size(stamps); ++i)
            zsrv::ExecuteBound(*c,
                               "UPDATE NM_GODTR SET ACT_HORA = " + at(1) +
                                   " WHERE COD_EMPR = 2 AND FEC_CONV = " + at(2),
                               {Variant(stamps[i]), rows.Rows[i][static_cast<std::size_t>(conv)]});
    }
    struct Case {
        const char16_t* Provider;
        UnicodeString Text;
        std::vector<ParamValue> Params;
    } cases[] = {
        {u"DtsPNmGodtr", kGodtrText, {Param(u"COD_EMPR", Variant(std::int16_t(2)))}},
        {u"DtsPNmGotra", kGotraText, {}},
        {u"DtsPTemporal", LookupText(2), {}},
        {u"DtsGnEmpre", u"", {Param(u"PSM_COD_EMPR", Variant(std::int16_t(1)))}},
        {u"DtsGnEmpre", u"", {Param(u"PSM_COD_EMPR", Variant(std::int16_t(2)))}},
        {u"DtsPTemporal", u"SELECT * FROM NM_GODTR WHERE COD_EMPR = 1 AND DIA_PERI IS NULL", {}},
        {u"DtsPTemporal", u"SELECT * FROM NM_GODTR WHERE COD_EMPR = 99", {}},
    };
    for (const auto& c : cases) {
        const DataPacket whole = s->AS_GetRecords(c.Provider, c.Text, c.Params);
        EXPECT_EQ(Streamed(*s, c.Provider, c.Text, c.Params), zrpc::ToJsonText(whole))
            << ustr::ToUtf8(c.Provider) << " " << ustr::ToUtf8(c.Text);
    }
    // The cases hold rows, nulls and the odd text above.
    EXPECT_EQ(s->AS_GetRecords(u"DtsPTemporal", LookupText(2), {}).Rows.size(), 5u);
    EXPECT_NE(Streamed(*s, u"DtsPTemporal", LookupText(2), {}).find(R"(\" y barra \\ /)"),
              std::string::npos);
}

// An error part way leaves the caller with the error, as the whole packet does.
TEST_P(StreamedFetch, RefusedQueryRaisesTheSameError) {
    DemoServer demo(Kind(), 2, 2);
    auto s = demo.Ana();
    const UnicodeString bad = u"DELETE FROM NM_GODTR";
    auto message = [&](auto&& call) {
        try {
            call();
        } catch (const Exception& e) {
            return ustr::ToUtf8(e.Message());
        }
        return std::string("(sin error)");
    };
    const std::string whole = message([&] { s->AS_GetRecords(u"DtsPTemporal", bad, {}); });
    EXPECT_NE(whole, "(sin error)");
    EXPECT_EQ(message([&] { Streamed(*s, u"DtsPTemporal", bad, {}); }), whole);
}

// Texts a store may give for a date: a date alone, and times with and without a fraction. Read
// straight into the answer they give the text their values give.
TEST_P(StreamedFetch, DateTextsOfEveryLengthWriteAsTheirValues) {
    DemoServer demo(Kind(), 1, 1);
    auto c = demo.Connect();
    auto st = c->Prepare("SELECT '2024-01-15', '2024-01-15 10:23:45', '2024-01-15 10:23:45.5', "
                         "'1899-12-29 06:00:00.005'");
    ASSERT_TRUE(st->Step());
    const std::vector<zsrv::ColKind> kinds(4, zsrv::ColKind::DateTime);
    std::vector<PacketField> fields;
    for (const char16_t* name : {u"A", u"B", u"C", u"D"})
        fields.push_back({name, TFieldType::ftDateTime, 0, false, 0});
    auto write = [&](auto&& rows) {
        zrpc::JsonWriter w;
        zrpc::JsonPacketWriter out(w);
        out.Fields(fields);
        out.BeginRow();
        rows(out);
        out.EndRow();
        out.End();
        return std::move(w.Text());
    };
    const std::string streamed = write([&](IPacketSink& out) { st->ReadRowTo(kinds.data(), 4, out); });
    PacketRow row;
    st->ReadRow(kinds.data(), 4, row);
    const std::string whole = write([&](IPacketSink& out) {
        for (const auto& v : row) out.Value(v);
    });
    EXPECT_EQ(streamed, whole);
    EXPECT_NE(streamed.find(R"([45306,"2024-01-15 10:23:45.000","2024-01-15 10:23:45.500",)"),
              std::string::npos)
        << streamed;
}

INSTANTIATE_TEST_SUITE_P(Stores, StreamedFetch, Stores(), StoreOnlyName);

} // namespace
