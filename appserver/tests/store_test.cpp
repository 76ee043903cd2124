// The store behind the providers: the module's texts fetch the designed field lists and typed
// rows; the schema is created, migrated or refused with a clear message.
#include "appserver/auth.h"
#include "appserver/errors.h"
#include "appserver/store/demodata.h"
#include "appserver/store/isodate.h"
#include "appserver/store/pgstore.h"
#include "appserver/store/schema.h"
#include "appserver/tests/storeparam.h"

using namespace zsrvtest;

namespace {

using FT = TFieldType;
constexpr std::uint8_t kKey = pfInUpdate | pfInWhere | pfInKey;

PacketField F(const char16_t* name, FT type, int size = 0, bool required = false,
              bool key = false) {
    return PacketField{name, type, size, required || key, key ? kKey : kDefaultProviderFlags};
}

std::vector<PacketField> Audit() {
    return {F(u"ACT_USUA", FT::ftFixedChar, 8), F(u"ACT_HORA", FT::ftDateTime),
            F(u"ACT_ESTA", FT::ftFixedChar, 1)};
}

std::vector<PacketField> Concat(std::vector<PacketField> a, const std::vector<PacketField>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<PacketField> kGotraFields =
    Concat(Audit(), {F(u"COD_EMPR", FT::ftSmallint, 0, true, true), F(u"FEC_MINI", FT::ftDateTime),
                     F(u"COD_TNO1", FT::ftSmallint), F(u"COD_TNO2", FT::ftSmallint),
                     F(u"COD_TNO3", FT::ftSmallint), F(u"COD_TADM", FT::ftSmallint),
                     F(u"NUM_CONF", FT::ftSmallint)});
const std::vector<PacketField> kGodtrFields =
    Concat(Audit(), {F(u"COD_EMPR", FT::ftSmallint, 0, true, true),
                     F(u"FEC_CONV", FT::ftDateTime, 0, true, true),
                     F(u"TIP_DIAS", FT::ftFixedChar, 1), F(u"DIA_PERI", FT::ftSmallint)});
const std::vector<PacketField> kGostrFields = Concat(
    Audit(),
    {F(u"COD_EMPR", FT::ftSmallint, 0, true, true), F(u"FEC_CONV", FT::ftDateTime, 0, true, true),
     F(u"ANO_PARA", FT::ftSmallint, 0, true, true), F(u"FEC_INIC", FT::ftDateTime, 0, true, true),
     F(u"FEC_FINA", FT::ftDateTime)});
const std::vector<PacketField> kEmpreFields = {
    F(u"COD_EMPR", FT::ftSmallint, 0, true, true), F(u"INI_EMPR", FT::ftFixedChar, 10, true),
    F(u"NOM_EMPR", FT::ftFixedChar, 80, true),     F(u"BMP_REPO", FT::ftBlob),
    F(u"NIT_EMPR", FT::ftFloat, 0, true),          F(u"PAI_EMPR", FT::ftSmallint)};

struct FetchCase {
    const char* Label;
    const char16_t* Provider;
    UnicodeString Text;
    std::vector<ParamValue> Params;
    std::vector<PacketField> Fields;
    std::size_t Rows;
};

class ProviderFetch : public ::testing::TestWithParam<std::tuple<StoreKind, FetchCase>> {
protected:
    void SetUp() override { ZV_REQUIRE_STORE(std::get<0>(GetParam())); }
    static void TearDownTestSuite() {
        for (auto& d : demos_)
            d.reset();
    }
    // One demo database per store for the whole table.
    static DemoServer& Demo(StoreKind kind) {
        auto& d = demos_[static_cast<int>(kind)];
        if (!d)
            d = std::make_unique<DemoServer>(kind, 3, 20);
        return *d;
    }
    static std::unique_ptr<DemoServer> demos_[2];
};
std::unique_ptr<DemoServer> ProviderFetch::demos_[2];


const FetchCase kFetchCases[] = {
    {"master", u"DtsPNmGotra", kGotraText, {}, kGotraFields, 3},
    {"payroll_class_name",
     u"DtsPNmTNomi",
     kTNomiText,
     {Param(u"PSMCOD_EMPR", S(2)), Param(u"PSMCOD_TNOM", S(2))},
     {F(u"NOM_TNOM", FT::ftString, 40, false, false)},
     1},
    {"detail", u"DtsPNmGodtr", kGodtrText, {Param(u"COD_EMPR", S(2))}, kGodtrFields, 20},
    {"subdetail",
     u"DtsPNmGostr",
     kGostrText,
     {Param(u"COD_EMPR", S(2)),
      Param(u"FEC_CONV", Variant(dt::EncodeDate(2024, 1, 1)), FT::ftDateTime)},
     kGostrFields,
     2},
    {"company_own_query", u"DtsGnEmpre", u"", {Param(u"PSM_COD_EMPR", S(2))}, kEmpreFields, 1},
    {"user_companies",
     u"DtsPGnUempr",
     u"",
     {},
     {F(u"COD_EMPR", FT::ftSmallint, 0, true, true), F(u"NOM_EMPR", FT::ftFixedChar, 80, true)},
     3},
    {"errors",
     u"DtsPError",
     u"",
     {},
     {F(u"COD_ERRO", FT::ftSmallint, 0, true, true), F(u"MEN_ERRO", FT::ftString, 200, true)},
     zsrv::ErrorCatalogue().size()},
    {"lookup",
     u"DtsPTemporal",
     LookupText(2),
     {},
     {F(u"COD_TNOM", FT::ftSmallint, 0, true, true), F(u"NOM_TNOM", FT::ftString, 40)},
     5},
    {"lookup_opened_empty",
     u"DtsPTemporal",
     LookupText(2) + u" AND 1=0",
     {},
     {F(u"COD_TNOM", FT::ftSmallint, 0, true, true), F(u"NOM_TNOM", FT::ftString, 40)},
     0},
    {"lookup_without_where_opened_empty",
     u"DtsPTemporal",
     u"SELECT COD_TNOM, NOM_TNOM\r\n  FROM NM_TNOMI\r\n WHERE 1=0",
     {},
     {F(u"COD_TNOM", FT::ftSmallint, 0, true, true), F(u"NOM_TNOM", FT::ftString, 40)},
     0},
};

TEST_P(ProviderFetch, ReturnsTheDesignedFieldListAndRows) {
    const FetchCase& c = std::get<1>(GetParam());
    auto s = Demo(std::get<0>(GetParam())).Ana();
    DataPacket p = s->AS_GetRecords(c.Provider, c.Text, c.Params);
    EXPECT_EQ(p.Fields, c.Fields);
    ASSERT_EQ(p.Rows.size(), c.Rows);
    for (const auto& row : p.Rows)
        ASSERT_EQ(row.size(), p.Fields.size());
}

INSTANTIATE_TEST_SUITE_P(Module, ProviderFetch,
                         ::testing::Combine(Stores(), ::testing::ValuesIn(kFetchCases)),
                         StoreCaseName<FetchCase>);

TEST(ModuleTexts, HaveTheirDesignedLengths) {
    EXPECT_EQ(kGotraText.size(), 27u);
    EXPECT_EQ(kTNomiText.size(), 94u);
    EXPECT_EQ(kGodtrText.size(), 56u);
    EXPECT_EQ(kGostrText.size(), 81u);
}

using ProviderValues = EachStore;

TEST_P(ProviderValues, KeepTheirTypesAndText) {
    DemoServer demo(Kind(), 2, 3);
    auto s = demo.Ana();
    DataPacket d = Detail(*s, 2);
    ASSERT_EQ(d.Rows.size(), 3u);
    const PacketRow& first = d.Rows[0]; // key order: the oldest convention date first
    EXPECT_EQ(first[3].Type(), VarType::SmallInt);
    EXPECT_EQ(first[3].AsInteger(), 2);
    EXPECT_EQ(first[4].Type(), VarType::Date);
    EXPECT_EQ(first[4].AsDateTime(), dt::EncodeDate(2022, 1, 1));
    EXPECT_EQ(first[1].AsDateTime(), dt::EncodeDateTime(2024, 1, 15, 8, 30, 0, 0));
    EXPECT_EQ(first[5].AsString(), u"F");
    EXPECT_TRUE(first[6].IsNull());
    EXPECT_EQ(d.Rows[1][5].AsString(), u"D");
    EXPECT_EQ(d.Rows[1][6].AsInteger(), 15);

    DataPacket name = s->AS_GetRecords(u"DtsPNmTNomi", kTNomiText,
                                       {Param(u"PSMCOD_EMPR", S(2)), Param(u"PSMCOD_TNOM", S(4))});
    EXPECT_EQ(name.Rows.at(0)[0].AsString(), u"Nómina Administrativa");

    DataPacket company =
        s->AS_GetRecords(u"DtsGnEmpre", u"", {Param(u"PSM_COD_EMPR", S(2), FT::ftSmallint)});
    const PacketRow& e = company.Rows.at(0);
    EXPECT_EQ(e[2].AsString(), zsrv::DemoCompanyName(2));
    EXPECT_EQ(e[4].Type(), VarType::Double);
    const Blob& logo = e[3].AsBlob();
    ASSERT_GT(logo.size(), 8u);
    EXPECT_EQ(Blob(logo.begin(), logo.begin() + 4), (Blob{0x89, 'P', 'N', 'G'}));
}

TEST_P(ProviderValues, AcceptedQueriesFilterAsWritten) {
    DemoServer demo(Kind(), 2, 6);
    auto s = demo.Ana();
    struct Case {
        UnicodeString Text;
        std::size_t Rows;
    } cases[] = {
        {LookupText(1) + u" AND UPPER(NOM_TNOM) LIKE '%MENSUAL%'", 1},
        {LookupText(1) + u" AND UPPER(NOM_TNOM) LIKE UPPER('nómina%')", 5},
        {LookupText(1) + u" AND NOM_TNOM LIKE 'nómina%'", 0}, // LIKE keeps letter case
        {LookupText(1) + u" AND (COD_TNOM = 1 OR COD_TNOM = 3)", 2},
        {LookupText(1) + u" AND COD_TNOM BETWEEN 2 AND 4", 3},
        {LookupText(1) + u" AND NOT COD_TNOM IN (1, 2)", 3},
        {LookupText(1) + u" AND NOM_TNOM LIKE '%\\_%'", 0},
        {LookupText(1) + u" ORDER BY COD_TNOM DESC", 5},
        {u"SELECT * FROM NM_GODTR WHERE COD_EMPR = 1 AND FEC_CONV >= '2021-01-01'", 4},
        {u"SELECT * FROM NM_GODTR WHERE COD_EMPR = 1 AND FEC_CONV = '01/01/2020'", 1},
        {u"SELECT * FROM NM_GODTR T WHERE T.COD_EMPR = 1 AND T.DIA_PERI IS NULL", 3},
        {u"SELECT * FROM NM_GODTR WHERE COD_EMPR = 1 AND DIA_PERI IS NOT NULL", 3},
        {u"select cod_tnom from nm_tnomi where cod_empr = -1 or cod_tnom = 5", 2},
    };
    for (const auto& c : cases) {
        DataPacket p = s->AS_GetRecords(u"DtsPTemporal", c.Text, {});
        EXPECT_EQ(p.Rows.size(), c.Rows) << ustr::ToUtf8(c.Text);
    }
    DataPacket sorted =
        s->AS_GetRecords(u"DtsPTemporal", LookupText(1) + u" ORDER BY COD_TNOM DESC", {});
    EXPECT_EQ(sorted.Rows.front()[0].AsInteger(), 5);
}

INSTANTIATE_TEST_SUITE_P(Stores, ProviderValues, Stores(), StoreOnlyName);

using StoreValues = EachStore;

// What is written reads back exactly and, sent back as an original, finds its row again.
TEST_P(StoreValues, RoundTripExactly) {
    TestDatabase db(Kind());
    zsrv::StoreOptions create;
    create.Create = true;
    auto c = zsrv::OpenStore(db.Uri(), create)->Connect();
    zsrv::MigrateSchema(*c);
    Blob bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    struct Row {
        std::int16_t Code;
        UnicodeString Initials, Name;
        Variant Logo;
        double Nit;
        TDateTime Stamp;
    } rows[] = {
        {-32768, u"A  ", u"Ñandú ÿ Œ \U0001F600 tab\t fin  ", Variant(bytes), 0.1,
         dt::EncodeDateTime(2024, 2, 29, 23, 59, 59, 999)},
        {32767, u"", u"x", Variant::Null(), 1e300, dt::EncodeDate(1, 1, 1)},
        {7, u"'\"%_\\", u"\u00e1", Variant(Blob{}), -123456789.123456789,
         dt::EncodeDateTime(9999, 12, 31, 0, 0, 0, 1)},
    };
    const auto& d = c->Dialect();
    for (const Row& r : rows) {
        zsrv::ExecuteBound(
            *c,
            "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR) "
            "VALUES (" +
                d.Placeholder(1) + ", " + d.Placeholder(2) + ", " + d.Placeholder(3) + ", " +
                d.Placeholder(4) + ", " + d.Placeholder(5) + ")",
            {Variant(r.Code), Variant(r.Initials), Variant(r.Name), r.Logo, Variant(r.Nit)});
        zsrv::ExecuteBound(*c,
                           "INSERT INTO NM_GOTRA (COD_EMPR, ACT_HORA) VALUES (" + d.Placeholder(1) +
                               ", " + d.Placeholder(2) + ")",
                           {Variant(r.Code), Variant(r.Stamp)});
    }
    auto st = c->Prepare("SELECT E.COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR, "
                         "ACT_HORA FROM GN_EMPRE E, NM_GOTRA G WHERE E.COD_EMPR = G.COD_EMPR "
                         "ORDER BY E.COD_EMPR");
    using K = zsrv::ColKind;
    const K kinds[] = {K::SmallInt, K::FixedChar, K::FixedChar, K::Blob,
                       K::Float,    K::SmallInt,  K::DateTime};
    std::vector<PacketRow> read;
    while (st->Step()) {
        read.emplace_back();
        st->ReadRow(kinds, 7, read.back());
    }
    ASSERT_EQ(read.size(), 3u);
    const std::size_t order[] = {0, 2, 1}; // by code
    for (std::size_t k = 0; k < 3; ++k) {
        const Row& r = rows[order[k]];
        const PacketRow& got = read[k];
        EXPECT_EQ(got[0].Type(), VarType::SmallInt);
        EXPECT_EQ(got[0].AsInteger(), r.Code);
        EXPECT_EQ(got[1].AsString(), r.Initials);
        EXPECT_EQ(got[2].AsString(), r.Name);
        if (r.Logo.IsNull())
            EXPECT_TRUE(got[3].IsNull());
        else
            EXPECT_EQ(got[3].AsBlob(), r.Logo.AsBlob());
        EXPECT_EQ(got[4].AsDouble(), r.Nit);
        EXPECT_TRUE(got[5].IsNull());
        EXPECT_EQ(got[6].AsDateTime(), r.Stamp);
        auto find =
            c->Prepare("SELECT COUNT(*) FROM NM_GOTRA WHERE ACT_HORA = " + d.Placeholder(1) +
                       " AND COD_EMPR = " + d.Placeholder(2));
        find->Bind(0, got[6]);
        find->Bind(1, got[0]);
        ASSERT_TRUE(find->Step());
        EXPECT_EQ(find->Column(0, K::Integer).AsInteger(), 1);
    }
}

// Texts a store may give for a date: a date alone, and times with and without a fraction.
TEST_P(StoreValues, DateTextsOfEveryLengthReadAsTheirDates) {
    TestDatabase db(Kind());
    zsrv::StoreOptions create;
    create.Create = true;
    auto c = zsrv::OpenStore(db.Uri(), create)->Connect();
    auto st = c->Prepare("SELECT '2024-01-15', '2024-01-15 10:23:45', '2024-01-15 10:23:45.5', "
                         "'1899-12-29 06:00:00.005'");
    ASSERT_TRUE(st->Step());
    const std::vector<zsrv::ColKind> kinds(4, zsrv::ColKind::DateTime);
    PacketRow row;
    st->ReadRow(kinds.data(), 4, row);
    const TDateTime expected[] = {dt::EncodeDate(2024, 1, 15),
                                  dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 0),
                                  dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 500),
                                  dt::EncodeDateTime(1899, 12, 29, 6, 0, 0, 5)};
    ASSERT_EQ(row.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(row[i].AsDateTime(), expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreValues, Stores(), StoreOnlyName);

TEST(IsoDates, RoundTripToTheMillisecond) {
    const TDateTime cases[] = {dt::EncodeDateTime(2024, 2, 29, 23, 59, 59, 999),
                               dt::EncodeDate(1899, 12, 30), dt::EncodeDate(1, 1, 1),
                               dt::EncodeDateTime(9999, 12, 31, 0, 0, 0, 1),
                               dt::EncodeDateTime(1850, 6, 1, 12, 0, 0, 500)};
    for (TDateTime t : cases) {
        std::string text;
        zsrv::FormatIsoDate(t, text);
        TDateTime back;
        ASSERT_TRUE(zsrv::ParseIsoDate(text, back)) << text;
        EXPECT_EQ(back, t) << text;
        // Noise below the millisecond does not change the stored text.
        std::string noisy;
        zsrv::FormatIsoDate(TDateTime(t.Val + (t.Val >= 0 ? 1e-9 : -1e-9)), noisy);
        EXPECT_EQ(noisy, text);
    }
    TDateTime out;
    for (const char* bad : {"2024-02-30", "2024-13-01", "2024-01-01 25:00", "20240101", "",
                            "2024-01-01 10:00:00.1234"})
        EXPECT_FALSE(zsrv::ParseIsoDate(bad, out)) << bad;
}

using StoreSettings = EachStore;

TEST_P(StoreSettings, AreDurableAndWaitForOtherWriters) {
    DemoServer demo(Kind(), 1, 1);
    auto c = demo.Connect();
    auto value = [&](const char* query) {
        auto st = c->Prepare(query);
        st->Step();
        return st->Column(0, zsrv::ColKind::VarChar).AsString();
    };
    if (Kind() == StoreKind::Sqlite) {
        EXPECT_EQ(value("PRAGMA journal_mode"), u"wal");
        EXPECT_EQ(value("PRAGMA synchronous"), u"2"); // FULL
        EXPECT_EQ(value("PRAGMA foreign_keys"), u"1");
        EXPECT_NE(value("PRAGMA busy_timeout"), u"0");
    } else {
        EXPECT_EQ(value("SHOW synchronous_commit"), u"on");
        EXPECT_EQ(value("SHOW client_encoding"), u"UTF8");
        EXPECT_EQ(value("SHOW DateStyle"), u"ISO, YMD");
        EXPECT_EQ(value("SHOW lock_timeout"), u"10s");
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreSettings, Stores(), StoreOnlyName);

// Long command texts, each distinct: a list of 2,200 numbers that no row has and a value
// `excluded` that decides the answer, about 18 KB (a text may have 20,000 characters).
std::string LongCondition(int n, int excluded) {
    std::string s = "DIA_PERI <> " + std::to_string(excluded) + " AND DIA_PERI NOT IN (";
    for (int k = 0; k < 2200; ++k)
        s += (k ? ", " : "") + std::to_string(100000 + n * 2200 + k);
    return s + ")";
}

using Caches = EachStore;

TEST_P(Caches, PreparedStatementsOfLongTextsStayWithinTheByteLimitAndAnswerRight) {
    DemoServer demo(Kind(), 2, 6);
    auto c = demo.Connect();
    const std::string p1 = c->Dialect().Placeholder(1);
    auto expected = [&](int excluded) {
        return demo.Count("SELECT COUNT(*) FROM NM_GODTR WHERE COD_EMPR = 1 AND DIA_PERI <> " +
                          std::to_string(excluded));
    };
    auto count = [&](int n, int excluded) {
        auto st = c->Prepare("SELECT COUNT(*) FROM NM_GODTR WHERE COD_EMPR = " + p1 + " AND " +
                             LongCondition(n, excluded));
        st->Bind(0, Variant(std::int16_t{1}));
        EXPECT_TRUE(st->Step());
        return st->Column(0, zsrv::ColKind::Integer).AsInt64();
    };
    const int values[] = {0, 15, 30};
    const int texts = 40;
    for (int n = 0; n < texts; ++n) {
        const int excluded = values[n % 3];
        ASSERT_EQ(count(n, excluded), expected(excluded)) << n;
        const zsrv::CacheUse use = c->StatementCacheUse();
        ASSERT_LE(use.Bytes, use.Limits.Bytes) << n;
    }
    const zsrv::CacheUse use = c->StatementCacheUse();
    EXPECT_LT(use.Entries, static_cast<std::size_t>(texts)); // the oldest went
    EXPECT_GT(use.Bytes, use.Limits.Bytes / 2);              // and only as many as needed
    EXPECT_EQ(count(0, 0), expected(0));                     // the first text, prepared again
}

TEST_P(Caches, CompiledCommandTextsStayWithinTheByteLimitAndAnswerRight) {
    DemoServer demo(Kind(), 2, 6);
    ZNmGotraDmr server(zsrv::OpenStore(demo.Uri));
    auto s = server.Login(u"ana", demo.AnaPassword);
    const DataPacket all = Detail(*s, 1);
    const int period = FieldIndex(all, u"DIA_PERI");
    auto expected = [&](int excluded) {
        std::size_t n = 0;
        for (const auto& row : all.Rows)
            n += !row[static_cast<std::size_t>(period)].IsNull() &&
                 row[static_cast<std::size_t>(period)].AsInteger() != excluded;
        return n;
    };
    const int values[] = {0, 15, 30};
    const int texts = 140;
    for (int n = 0; n < texts; ++n) {
        const int excluded = values[n % 3];
        const UnicodeString text = ustr::FromUtf8("SELECT * FROM NM_GODTR WHERE COD_EMPR = 1 AND " +
                                                  LongCondition(n, excluded));
        ASSERT_EQ(s->AS_GetRecords(u"DtsPTemporal", text, {}).Rows.size(), expected(excluded)) << n;
        const zsrv::CacheUse use = server.PlanCacheUse();
        ASSERT_LE(use.Bytes, use.Limits.Bytes) << n;
    }
    const zsrv::CacheUse use = server.PlanCacheUse();
    EXPECT_LT(use.Entries, static_cast<std::size_t>(texts));
    EXPECT_GT(use.Bytes, use.Limits.Bytes / 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, Caches, Stores(), StoreOnlyName);

using Schema = EachStore;

TEST_P(Schema, OlderDatabaseIsMigratedAndKeepsItsRows) {
    TestDatabase db(Kind());
    zsrv::StoreOptions create;
    create.Create = true;
    auto store = zsrv::OpenStore(db.Uri(), create);
    {
        auto c = store->Connect();
        zsrv::MigrateSchema(*c, 1);
        zsrv::ExecuteBound(*c,
                           "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) "
                           "VALUES (9, 'X', 'Empresa Antigua', 1)",
                           {});
        EXPECT_FALSE(c->TableExists("GN_NOTAS"));
        EXPECT_EQ(zsrv::ReadSchemaVersion(*c), 1);
    }
    ZNmGotraDmr server(store);
    auto c = store->Connect();
    EXPECT_EQ(zsrv::ReadSchemaVersion(*c), zsrv::kSchemaVersion);
    EXPECT_TRUE(c->TableExists("GN_NOTAS"));
    auto st = c->Prepare("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 9");
    ASSERT_TRUE(st->Step());
    EXPECT_EQ(st->Column(0, zsrv::ColKind::FixedChar).AsString(), u"Empresa Antigua");
}

// Names stored before names were folded (a to z raised only) are rewritten by the upgrade, with
// the addresses their users logged in from; two that become one refuse it, naming both.
TEST_P(Schema, UpgradeFoldsUserNamesOrRefusesTwins) {
    zsrv::StoreOptions create;
    create.Create = true;
    auto addUser = [](zsrv::IStoreConnection& c, const char* code, const char16_t* name) {
        zsrv::ExecuteBound(
            c,
            "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, HAS_CLAV) VALUES (" +
                c.Dialect().Placeholder(1) + ", " + c.Dialect().Placeholder(2) + ", 'U', " +
                c.Dialect().Placeholder(3) + ")",
            {Variant(ustr::FromUtf8(code)), Variant(UnicodeString(name)),
             Variant(ustr::FromUtf8(
                 zsrv::HashPassword(u"clave de josé", zsrv::PasswordCost::Minimal())))});
    };
    TestDatabase db(Kind());
    auto store = zsrv::OpenStore(db.Uri(), create);
    {
        auto c = store->Connect();
        zsrv::MigrateSchema(*c, 8);
        addUser(*c, "JOSE", u"JOSé NúñEZ");
        addUser(*c, "ANA", u"ANA");
        zsrv::ExecuteBound(*c,
                           "INSERT INTO GN_UDIRE (NOM_USUA, DIR_CLIE, SEG_ULTI) VALUES "
                           "('JOSé NúñEZ', '10.0.0.7', 100)",
                           {});
        zsrv::MigrateSchema(*c);
        EXPECT_EQ(zsrv::ReadSchemaVersion(*c), zsrv::kSchemaVersion);
        auto names = c->Prepare("SELECT NOM_USUA FROM GN_USUAR ORDER BY COD_USUA");
        std::vector<UnicodeString> got;
        while (names->Step())
            got.push_back(names->Column(0, zsrv::ColKind::VarChar).AsString());
        EXPECT_EQ(got, (std::vector<UnicodeString>{u"ANA", u"JOSÉ NÚÑEZ"}));
        auto known = c->Prepare("SELECT NOM_USUA FROM GN_UDIRE WHERE DIR_CLIE = '10.0.0.7'");
        ASSERT_TRUE(known->Step());
        EXPECT_EQ(known->Column(0, zsrv::ColKind::VarChar).AsString(), u"JOSÉ NÚÑEZ");
        EXPECT_EQ(zsrv::Authenticate(*c, u"josé núñez", u"clave de josé").UserCode, u"JOSE");
    }

    TestDatabase twins(Kind());
    auto c = zsrv::OpenStore(twins.Uri(), create)->Connect();
    zsrv::MigrateSchema(*c, 8);
    addUser(*c, "JOSE", u"JOSé");
    addUser(*c, "JOSE2", u"JOSÉ");
    try {
        zsrv::MigrateSchema(*c);
        ADD_FAILURE() << "upgraded with two users of one name";
    } catch (const zsrv::EStoreError& e) {
        EXPECT_EQ(e.Message(),
                  u"No se puede actualizar la base de datos: los usuarios «JOSé» (código JOSE) y "
                  u"«JOSÉ» (código JOSE2) tienen el mismo nombre si no se distinguen mayúsculas y "
                  u"minúsculas, y este servidor no los distingue. Cambie el nombre de uno de "
                  u"ellos con el servidor anterior y vuelva a intentarlo.");
    }
    EXPECT_EQ(zsrv::ReadSchemaVersion(*c), 8);
}

void ExpectRefused(const UnicodeString& uri, const char* fragment) {
    try {
        OpenServerObject(uri);
        ADD_FAILURE() << "opened " << ustr::ToUtf8(uri);
    } catch (const EServerError& e) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
}

TEST_P(Schema, DatabasesThatCannotBeUsedAreRefusedClearly) {
    zsrv::StoreOptions create;
    create.Create = true;
    TestDatabase empty(Kind());
    zsrv::OpenStore(empty.Uri(), create)->Connect();
    ExpectRefused(empty.Uri(), "zorvan-appserver init");

    TestDatabase newer(Kind());
    {
        auto c = zsrv::OpenStore(newer.Uri(), create)->Connect();
        zsrv::MigrateSchema(*c);
        zsrv::ExecuteBound(*c, "UPDATE GN_VERSI SET NUM_VERS = 99", {});
    }
    ExpectRefused(newer.Uri(), "versión 99");

    TestDatabase foreign(Kind());
    zsrv::OpenStore(foreign.Uri(), create)->Connect()->Execute("CREATE TABLE OTRA (X INTEGER)");
    ExpectRefused(foreign.Uri(), "no es una base de datos de este servidor");

    ExpectRefused(empty.MissingUri(), "No existe");
}

INSTANTIATE_TEST_SUITE_P(Stores, Schema, Stores(), StoreOnlyName);

TEST(DatabaseAddress, UnknownOrUnreachableIsRefusedWithoutItsPassword) {
    ExpectRefused(u"oracle://usuario:secreto@localhost/zorvan", "no es válida");
    // Nothing listens on port 1 of loopback.
    const UnicodeString unreachable = u"postgresql://usuario:secreto@127.0.0.1:1/zorvan";
    ExpectRefused(unreachable, "No se pudo conectar");
    for (const UnicodeString& uri :
         {UnicodeString(u"oracle://usuario:secreto@localhost/zorvan"), unreachable}) {
        try {
            OpenServerObject(uri);
        } catch (const EServerError& e) {
            EXPECT_EQ(std::string(e.what()).find("secreto"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(zsrv::ShownPgUri("postgresql://ana:se:cr@et@db.local:5433/nomina?sslmode=require"),
              "postgresql://ana@db.local:5433/nomina");
    EXPECT_EQ(zsrv::ShownPgUri("postgres://db.local/nomina"), "postgres://db.local/nomina");
}

using DemoData = EachStore;

TEST_P(DemoData, RefusesToOverwriteADatabase) {
    DemoServer demo(Kind(), 1, 1);
    zsrv::DemoOptions o;
    o.Companies = 1;
    EXPECT_THROW(zsrv::CreateDemoDatabase(demo.Uri, o), EServerError);
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM GN_EMPRE"), 1);
}

TEST_P(DemoData, BuildsTheAskedNumberOfCompanies) {
    DemoServer demo(Kind(), 14, 2);
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM GN_EMPRE"), 14);
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM NM_GOTRA"), 14);
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM NM_GODTR"), 28);
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM NM_GOSTR"), 56);
    EXPECT_EQ(demo.Count("SELECT COUNT(DISTINCT INI_EMPR) FROM GN_EMPRE"), 14);
    EXPECT_EQ(
        demo.Count("SELECT COUNT(*) FROM NM_GODTR WHERE TIP_DIAS = 'F' AND DIA_PERI IS NOT NULL"),
        0);
}

INSTANTIATE_TEST_SUITE_P(Stores, DemoData, Stores(), StoreOnlyName);

} // namespace
