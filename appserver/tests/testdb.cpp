#include "appserver/tests/testdb.h"
#include "appserver/historykey.h"
#include "appserver/store/demodata.h"
#include "appserver/witness.h"
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace zsrvtest {

// The company code is written into the text instead of being bound, so two companies give two
// different command texts.
UnicodeString LookupText(int code) {
    return u"SELECT COD_TNOM, NOM_TNOM\r\n  FROM NM_TNOMI\r\n WHERE COD_EMPR = " +
           ustr::IntToStr(code) + u"\r\n";
}

// Draws 20 characters from a set without l, o, I, O, 0 and 1. It holds no quote, space or line
// break, so a password can be sent as one line of standard input.
std::string RandomPassword() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789-_.";
    std::random_device rd;
    std::string s;
    // The -1 leaves out the array's closing NUL, which would otherwise be drawn as a character.
    for (int i = 0; i < 20; ++i)
        s += alphabet[rd() % (sizeof alphabet - 1)];
    return s;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zvsrv-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer,
    // and path_ is taken after the call.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code form reports a failed removal without throwing, as a destructor must not
    // throw.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// Made before main: every test of the process, and every program it starts, finds it.
struct ConfigHome {
    ConfigHome() { setenv("XDG_CONFIG_HOME", Dir.Path().c_str(), 1); }
    TempDir Dir;
};
const ConfigHome kConfigHome;

} // namespace

const std::string& TestConfigHome() {
    return kConfigHome.Dir.Path();
}

const zsrv::HistoryKey& TestHistoryKey() {
    static const zsrv::HistoryKey key = zsrv::ReadOrMakeHistoryKey(zsrv::DefaultHistoryKeyFile());
    return key;
}

zsrv::HistoryCheck VerifyWithKey(zsrv::IStoreConnection& c, bool replay) {
    const std::string witness = zsrv::WitnessFileFor(
        zsrv::DefaultHistoryKeyFile(), zsrv::ReadHistoryIdentity(c, TestHistoryKey()));
    const zsrv::WitnessedHeads heads = zsrv::ReadWitness(witness);
    zsrv::VerifyOptions o;
    o.Key = &TestHistoryKey();
    o.Witness = &heads;
    o.Replay = replay;
    return zsrv::VerifyHistory(c, o);
}

std::string Said(const zsrv::HistoryCheck& check) {
    std::string out;
    for (const auto& f : check.Findings)
        out += ustr::ToUtf8(f.Message) + "\n";
    return out;
}

namespace {

// An empty variable counts as unset: both give nullptr, which callers test before using the
// address.
const char* PgBase() {
    const char* uri = std::getenv("ZV_TEST_PG_URI");
    return uri && *uri ? uri : nullptr;
}

// One connection per test process for creating and dropping schemas.
zsrv::IStoreConnection& PgAdmin() {
    // Connects at the first call and keeps that connection for later ones. PgBase() must not be
    // null here; the constructor of TestDatabase checks it first.
    static std::mutex mutex;
    static std::unique_ptr<zsrv::IStoreConnection> admin;
    std::lock_guard lock(mutex);
    if (!admin)
        admin = zsrv::OpenStore(ustr::FromUtf8(PgBase()))->Connect();
    return *admin;
}

// The process id separates test processes, the counter separates calls in one process, and the
// random part helps when a process id comes round again. With "zvt_" it gives, say,
// zvt_4711_1_58213: lower case, digits and underscores, so it needs no quoting in SQL.
std::string UniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    std::random_device rd;
    return std::string(prefix) + std::to_string(::getpid()) + "_" + std::to_string(++counter) +
           "_" + std::to_string(rd() % 100000);
}

} // namespace

std::string StoreName(StoreKind kind) {
    return kind == StoreKind::Sqlite ? "sqlite" : "postgresql";
}

std::string StoreMissing(StoreKind kind) {
    if (kind == StoreKind::Postgres && !PgBase())
        return "PostgreSQL cases skipped: ZV_TEST_PG_URI is not set (scripts/test.sh starts a "
               "throwaway instance and sets it)";
    return {};
}

TestDatabase::TestDatabase(StoreKind kind) : kind_(kind) {
    // Only the file's name is chosen here; whoever opens the address makes the file.
    if (kind == StoreKind::Sqlite) {
        uri_ = u"sqlite:" + ustr::FromUtf8(dir_.Path() + "/demo.db");
        return;
    }
    if (!PgBase())
        throw std::runtime_error(StoreMissing(kind));
    schema_ = UniqueName("zvt_");
    PgAdmin().Execute("CREATE SCHEMA " + schema_);
    std::string base = PgBase();
    // A base with "?a=1" goes on with "&options=...", one without a query starts it with
    // "?options=...". The "%3D" is an encoded equals sign inside the value of options, which puts
    // the new schema on each connection's search path.
    base += base.find('?') == std::string::npos ? '?' : '&';
    // The schema's name also names the connections, to tell them apart on the shared instance.
    uri_ = ustr::FromUtf8(base + "options=-csearch_path%3D" + schema_ +
                          "&application_name=" + schema_);
}

TestDatabase::~TestDatabase() {
    // An empty schema_ means SQLite, where dir_ takes the file with it when the members are
    // destroyed.
    if (schema_.empty())
        return;
    try {
        PgAdmin().Execute("DROP SCHEMA " + schema_ + " CASCADE");
    } catch (...) {
        // left for the throwaway instance to take with it
    }
}

UnicodeString TestDatabase::MissingUri() const {
    if (kind_ == StoreKind::Sqlite)
        return u"sqlite:" + ustr::FromUtf8(dir_.Path() + "/missing.db");
    std::string base = PgBase();
    std::size_t host = base.find("://") + 3;
    std::size_t path = base.find('/', host);
    std::size_t end = base.find('?', host);
    std::string head = base.substr(0, path == std::string::npos ? end : path);
    std::string tail = end == std::string::npos ? "" : base.substr(end);
    return ustr::FromUtf8(head + "/" + UniqueName("zv_no_existe_") + tail);
}

DemoServer::DemoServer(StoreKind kind, int companies, int detailRows, int withoutParameters)
    : Db(kind) {
    Uri = Db.Uri();
    AnaPassword = ustr::FromUtf8(RandomPassword());
    LuisPassword = ustr::FromUtf8(RandomPassword());
    zsrv::DemoOptions o;
    o.Companies = companies;
    o.DetailRowsPerCompany = detailRows;
    o.CompaniesWithoutParameters = withoutParameters;
    o.Cost = zsrv::PasswordCost::Minimal();
    o.Users.push_back({u"Ana", u"ANA", u"A", AnaPassword, {}});
    o.Users.push_back({u"Luis", u"LUIS", u"U", LuisPassword, {1}});
    Store = zsrv::CreateDemoDatabase(Uri, o);
    Server = OpenServerObject(Uri);
}

std::shared_ptr<IAppServer> DemoServer::Ana() const {
    return Server->Login(u"ana", AnaPassword);
}
std::shared_ptr<IAppServer> DemoServer::Luis() const {
    return Server->Login(u"LUIS", LuisPassword);
}

std::unique_ptr<zsrv::IStoreConnection> DemoServer::Connect() const {
    return Store->Connect();
}

// Opens a new connection for each count, so it sees committed work. The query must give a row with
// an integer in its first column.
std::int64_t DemoServer::Count(const std::string& sqlCount) const {
    auto c = Connect();
    auto st = c->Prepare(sqlCount);
    st->Step();
    return st->Column(0, zsrv::ColKind::Integer).AsInt64();
}

void DemoServer::StoreMarksDetails() const {
    auto c = Connect();
    if (Db.Kind() == StoreKind::Sqlite) {
        for (const char* when : {"INSERT", "UPDATE"})
            c->Execute(std::string("CREATE TRIGGER ZV_MARCA_") + when + " AFTER " + when +
                       " ON NM_GODTR BEGIN UPDATE NM_GODTR SET ACT_ESTA = 'S' WHERE COD_EMPR = "
                       "NEW.COD_EMPR AND FEC_CONV = NEW.FEC_CONV; END");
        return;
    }
    c->Execute("CREATE FUNCTION ZV_MARCA() RETURNS trigger LANGUAGE plpgsql AS "
               "$$ BEGIN NEW.ACT_ESTA := 'S'; RETURN NEW; END $$");
    c->Execute("CREATE TRIGGER ZV_MARCA BEFORE INSERT OR UPDATE ON NM_GODTR FOR EACH ROW "
               "EXECUTE FUNCTION ZV_MARCA()");
}

ParamValue Param(const char16_t* name, Variant v, TFieldType type) {
    ParamValue p;
    p.Name = name;
    p.DataType = type;
    p.Value = std::move(v);
    return p;
}

// The comparison is exact, case included. An unknown name throws, so a misspelt column stops the
// test instead of changing another one.
int FieldIndex(const DataPacket& p, std::u16string_view name) {
    for (std::size_t i = 0; i < p.Fields.size(); ++i)
        if (p.Fields[i].Name == name)
            return static_cast<int>(i);
    throw std::logic_error("no such field");
}

Delta EmptyDelta(const DataPacket& p) {
    Delta d;
    d.Fields = p.Fields;
    return d;
}

// NewValues starts as a copy of the fetched row, and only named columns are replaced and flagged.
// Changing the second of three fields gives Changed = {false, true, false}. A column set to the
// value it already had is flagged too.
DeltaRow ModifyRow(const DataPacket& p, std::size_t row,
                   const std::map<UnicodeString, Variant>& changes, std::int32_t id) {
    DeltaRow r;
    r.Id = id;
    r.Kind = TUpdateKind::ukModify;
    r.OldValues = p.Rows.at(row);
    r.NewValues = r.OldValues;
    r.Changed.assign(p.Fields.size(), false);
    for (const auto& [name, value] : changes) {
        int i = FieldIndex(p, name);
        r.NewValues[static_cast<std::size_t>(i)] = value;
        r.Changed[static_cast<std::size_t>(i)] = true;
    }
    return r;
}

// Each column is flagged as changed, and those not named go as Null. OldValues stays empty, as
// there is no earlier row.
DeltaRow InsertRow(const DataPacket& p, const std::map<UnicodeString, Variant>& values,
                   std::int32_t id) {
    DeltaRow r;
    r.Id = id;
    r.Kind = TUpdateKind::ukInsert;
    r.NewValues.assign(p.Fields.size(), Variant::Null());
    r.Changed.assign(p.Fields.size(), true);
    for (const auto& [name, value] : values)
        r.NewValues[static_cast<std::size_t>(FieldIndex(p, name))] = value;
    return r;
}

// The old values alone identify the row; NewValues and Changed stay empty.
DeltaRow DeleteRow(const DataPacket& p, std::size_t row, std::int32_t id) {
    DeltaRow r;
    r.Id = id;
    r.Kind = TUpdateKind::ukDelete;
    r.OldValues = p.Rows.at(row);
    return r;
}

// The company is narrowed to 16 bits to match Param's default type, ftSmallint.
DataPacket Detail(IAppServer& s, int company) {
    return s.AS_GetRecords(u"DtsPNmGodtr", kGodtrText,
                           {Param(u"COD_EMPR", Variant(static_cast<std::int16_t>(company)))});
}

DataPacket Subdetail(IAppServer& s, int company, TDateTime conv) {
    return s.AS_GetRecords(u"DtsPNmGostr", kGostrText,
                           {Param(u"COD_EMPR", Variant(static_cast<std::int16_t>(company))),
                            Param(u"FEC_CONV", Variant(conv), TFieldType::ftDateTime)});
}

} // namespace zsrvtest
