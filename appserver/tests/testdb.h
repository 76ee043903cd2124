#pragma once
// A demo database with two users of random passwords, on either store, and helpers to build
// change sets from fetched packets the way a client dataset does.
//
// PostgreSQL cases run on the instance named by ZV_TEST_PG_URI (scripts/test.sh starts a
// throwaway one and sets it); each database is a schema of its own there, dropped afterwards.
// Without the variable those cases are skipped, saying why.
#include "appserver/history.h"
#include "appserver/serverobject.h"
#include "appserver/store/store.h"
#include <map>
#include <string>

namespace zsrvtest {

std::string RandomPassword();

// A test process keeps the history's key and witnesses in a configuration folder of its own: a
// temporary folder that XDG_CONFIG_HOME names for it and for the programs it starts (set before
// its tests begin), never the user's.
const std::string& TestConfigHome();
// The key there (made by the first database a test creates).
const zsrv::HistoryKey& TestHistoryKey();
// The database's history verified with that key, against its witness there.
zsrv::HistoryCheck VerifyWithKey(zsrv::IStoreConnection& c, bool replay = true);
// Every finding's message, one a line.
std::string Said(const zsrv::HistoryCheck& check);

enum class StoreKind { Sqlite, Postgres };

inline constexpr StoreKind kAllStores[] = {StoreKind::Sqlite, StoreKind::Postgres};
// "sqlite" or "postgresql", for test names.
std::string StoreName(StoreKind kind);
// Why cases of `kind` cannot run here, or "" when they can.
std::string StoreMissing(StoreKind kind);
// In a test body or SetUp: skips the test when `kind` cannot run here.
#define ZV_REQUIRE_STORE(kind)                                                                     \
    if (const std::string zvWhy = ::zsrvtest::StoreMissing(kind); !zvWhy.empty())                  \
    GTEST_SKIP() << zvWhy

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A new empty database of `kind`: a file name in a temporary folder, or a schema of its own on the
// PostgreSQL test instance (dropped with this object, whatever it holds then), whose connections
// carry the schema's name as application_name.
class TestDatabase {
public:
    explicit TestDatabase(StoreKind kind);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    StoreKind Kind() const { return kind_; }
    const UnicodeString& Uri() const { return uri_; }
    // An address of the same kind where no database exists.
    UnicodeString MissingUri() const;
    // The schema on PostgreSQL ("" for SQLite).
    const std::string& Schema() const { return schema_; }

private:
    StoreKind kind_;
    TempDir dir_;
    UnicodeString uri_;
    std::string schema_;
};

// Companies 1..companies. ANA (code ANA, type A) may open all of them, LUIS (code LUIS, type U)
// only company 1.
struct DemoServer {
    explicit DemoServer(int companies = 3, int detailRows = 20)
        : DemoServer(StoreKind::Sqlite, companies, detailRows) {}
    // The last `withoutParameters` companies have no parameter row, dates or ranges yet.
    DemoServer(StoreKind kind, int companies, int detailRows, int withoutParameters = 0);
    std::shared_ptr<IAppServer> Ana() const;
    std::shared_ptr<IAppServer> Luis() const;
    // A connection of the tests' own, to look at the database behind the server's back.
    std::unique_ptr<zsrv::IStoreConnection> Connect() const;
    std::int64_t Count(const std::string& sqlCount) const;
    // From now on the database itself marks every convention date inserted or changed with
    // ACT_ESTA 'S', whatever was sent: a value a client never sent, set by the store.
    void StoreMarksDetails() const;

    TestDatabase Db; // first: dropped after everything that uses it
    UnicodeString Uri;
    UnicodeString AnaPassword, LuisPassword;
    std::shared_ptr<zsrv::IStore> Store;
    std::unique_ptr<IServerObject> Server;
};

// The module's command texts, exactly as its datasets send them.
// Defined here, so that they are made before any test file's own constants that use them.
inline const UnicodeString kGotraText = u"SELECT *\r\n  FROM NM_GOTRA\r\n";
inline const UnicodeString kTNomiText =
    u"SELECT NOM_TNOM\r\n  FROM NM_TNOMI\r\n WHERE COD_EMPR = :PSMCOD_EMPR AND COD_TNOM = "
    u":PSMCOD_TNOM\r\n";
inline const UnicodeString kGodtrText =
    u"SELECT *\r\n  FROM NM_GODTR\r\n WHERE COD_EMPR = :COD_EMPR\r\n";
inline const UnicodeString kGostrText =
    u"SELECT *\r\n  FROM NM_GOSTR\r\n WHERE COD_EMPR = :COD_EMPR AND FEC_CONV = :FEC_CONV\r\n";
// The payroll-class lookup text for company `code`.
UnicodeString LookupText(int code);

// Short spellings of the values the tests write: a smallint and a text.
inline Variant S(int v) {
    return Variant(static_cast<std::int16_t>(v));
}
inline Variant T(const char16_t* s) {
    return Variant(UnicodeString(s));
}

ParamValue Param(const char16_t* name, Variant v, TFieldType type = TFieldType::ftSmallint);
int FieldIndex(const DataPacket& p, std::u16string_view name);

// Change-set rows as a client dataset builds them from a fetched packet.
Delta EmptyDelta(const DataPacket& p);
DeltaRow ModifyRow(const DataPacket& p, std::size_t row,
                   const std::map<UnicodeString, Variant>& changes, std::int32_t id = 1);
DeltaRow InsertRow(const DataPacket& p, const std::map<UnicodeString, Variant>& values,
                   std::int32_t id = 1);
DeltaRow DeleteRow(const DataPacket& p, std::size_t row, std::int32_t id = 1);

DataPacket Detail(IAppServer& s, int company);
DataPacket Subdetail(IAppServer& s, int company, TDateTime conv);

} // namespace zsrvtest
