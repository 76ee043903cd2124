#include "appserver/store/schema.h"
#include "appserver/errors.h"
#include "appserver/history.h"
#include "appserver/historykey.h"
#include "appserver/store/store.h"
#include "appserver/witness.h"
#include "platform/core/usercode.h"
#include <map>
#include <stdexcept>

namespace zsrv {
namespace {

// Size matters for text columns only: Field reports 0 for other kinds and CreateTableSql adds a
// length check only to text. A key column need not be passed as required, because Table sets that.
ColumnDef Col(const char* name, ColKind kind, int size = 0, bool required = false) {
    ColumnDef c;
    c.Name = name;
    c.WName = ustr::FromUtf8(name);
    c.Kind = kind;
    c.Size = size;
    c.Required = required;
    return c;
}

// Audit columns that every edited table carries first.
void Audit(std::vector<ColumnDef>& cols) {
    cols.push_back(Col("ACT_USUA", ColKind::FixedChar, 8));
    cols.push_back(Col("ACT_HORA", ColKind::DateTime));
    cols.push_back(Col("ACT_ESTA", ColKind::FixedChar, 1));
}

// Key names are resolved to column indexes in the order given, and that order becomes the PRIMARY
// KEY order. Key columns are forced to be required, so COD_TNOM in NM_TNOMI comes out NOT NULL
// although its Col call does not say so. A misspelt key name throws as soon as the definitions are
// built. CompanyColumn is -1 for a table without COD_EMPR, such as GN_VERSI.
TableDef Table(const char* name, std::vector<ColumnDef> cols, std::vector<std::string> key,
               std::vector<ForeignKeyDef> fks = {},
               std::vector<std::vector<std::string>> unique = {}) {
    TableDef t;
    t.Name = name;
    t.WName = ustr::FromUtf8(name);
    t.Columns = std::move(cols);
    for (const auto& k : key) {
        int i = t.Find(std::string_view(k));
        if (i < 0)
            throw std::logic_error("key column missing: " + k);
        t.Columns[static_cast<std::size_t>(i)].Key = true;
        t.Columns[static_cast<std::size_t>(i)].Required = true;
        t.Key.push_back(i);
    }
    t.CompanyColumn = t.Find(std::string_view("COD_EMPR"));
    t.ForeignKeys = std::move(fks);
    t.UniqueKeys = std::move(unique);
    return t;
}

// Columns pair up by position: the first of cols refers to the first of refCols, and so on.
ForeignKeyDef Fk(std::vector<std::string> cols, const char* ref, std::vector<std::string> refCols) {
    return ForeignKeyDef{std::move(cols), ref, std::move(refCols)};
}

std::vector<TableDef> BuildTables() {
    using K = ColKind;
    std::vector<TableDef> t;
    // Companies.
    t.push_back(
        Table("GN_EMPRE",
              {Col("COD_EMPR", K::SmallInt, 0, true), Col("INI_EMPR", K::FixedChar, 10, true),
               Col("NOM_EMPR", K::FixedChar, 80, true), Col("BMP_REPO", K::Blob),
               Col("NIT_EMPR", K::Float, 0, true), Col("PAI_EMPR", K::SmallInt)},
              {"COD_EMPR"}));
    // Payroll classes of a company.
    t.push_back(Table("NM_TNOMI",
                      {Col("COD_EMPR", K::SmallInt), Col("COD_TNOM", K::SmallInt),
                       Col("NOM_TNOM", K::VarChar, 40)},
                      {"COD_EMPR", "COD_TNOM"}, {Fk({"COD_EMPR"}, "GN_EMPRE", {"COD_EMPR"})}));
    // Seniority-bonus parameters: master, detail, subdetail.
    {
        std::vector<ColumnDef> c;
        Audit(c);
        c.push_back(Col("COD_EMPR", K::SmallInt));
        c.push_back(Col("FEC_MINI", K::DateTime));
        c.push_back(Col("COD_TNO1", K::SmallInt));
        c.push_back(Col("COD_TNO2", K::SmallInt));
        c.push_back(Col("COD_TNO3", K::SmallInt));
        c.push_back(Col("COD_TADM", K::SmallInt));
        c.push_back(Col("NUM_CONF", K::SmallInt));
        t.push_back(Table("NM_GOTRA", std::move(c), {"COD_EMPR"},
                          {Fk({"COD_EMPR"}, "GN_EMPRE", {"COD_EMPR"})}));
    }
    {
        std::vector<ColumnDef> c;
        Audit(c);
        c.push_back(Col("COD_EMPR", K::SmallInt));
        c.push_back(Col("FEC_CONV", K::DateTime));
        c.push_back(Col("TIP_DIAS", K::FixedChar, 1));
        c.push_back(Col("DIA_PERI", K::SmallInt));
        t.push_back(Table("NM_GODTR", std::move(c), {"COD_EMPR", "FEC_CONV"},
                          {Fk({"COD_EMPR"}, "GN_EMPRE", {"COD_EMPR"})}));
    }
    {
        std::vector<ColumnDef> c;
        Audit(c);
        c.push_back(Col("COD_EMPR", K::SmallInt));
        c.push_back(Col("FEC_CONV", K::DateTime));
        c.push_back(Col("ANO_PARA", K::SmallInt));
        c.push_back(Col("FEC_INIC", K::DateTime));
        c.push_back(Col("FEC_FINA", K::DateTime));
        // A subdetail row belongs to its detail row; deleting a detail that still has subdetail
        // rows is refused, nothing cascades.
        t.push_back(Table("NM_GOSTR", std::move(c),
                          {"COD_EMPR", "FEC_CONV", "ANO_PARA", "FEC_INIC"},
                          {Fk({"COD_EMPR", "FEC_CONV"}, "NM_GODTR", {"COD_EMPR", "FEC_CONV"})}));
        t.back().NotAfter = {{"FEC_INIC", "FEC_FINA"}};
    }
    // Users: login name (kept upper case), user code, user type, Argon2id hash of the password.
    t.push_back(Table("GN_USUAR",
                      {Col("COD_USUA", K::FixedChar, 8), Col("NOM_USUA", K::VarChar, 40, true),
                       Col("TIP_USUA", K::FixedChar, 1, true),
                       Col("HAS_CLAV", K::VarChar, 255, true), Col("ACT_HORA", K::DateTime)},
                      {"COD_USUA"}, {}, {{"NOM_USUA"}}));
    // The companies each user may open.
    t.push_back(Table(
        "GN_UEMPR", {Col("COD_USUA", K::FixedChar, 8), Col("COD_EMPR", K::SmallInt)},
        {"COD_USUA", "COD_EMPR"},
        {Fk({"COD_USUA"}, "GN_USUAR", {"COD_USUA"}), Fk({"COD_EMPR"}, "GN_EMPRE", {"COD_EMPR"})}));
    // Paths of the suite's programs, for the help links.
    t.push_back(Table("GN_PROGR",
                      {Col("NOM_PROG", K::VarChar, 40), Col("PAT_PROG", K::VarChar, 255, true)},
                      {"NOM_PROG"}));
    t.push_back(Table("GN_VERSI", {Col("NUM_VERS", K::Integer)}, {"NUM_VERS"}));
    // Version 2: notes, network sessions, the error catalogue.
    t.push_back(Table(
        "GN_NOTAS",
        {Col("COD_EMPR", K::SmallInt), Col("NOM_FORM", K::VarChar, 40),
         Col("NOM_CAMP", K::VarChar, 40), Col("LLA_REGI", K::VarChar, 200),
         Col("COD_USUA", K::FixedChar, 8), Col("FEC_NOTA", K::DateTime),
         Col("TEX_NOTA", K::VarChar, 4000)},
        {"COD_EMPR", "NOM_FORM", "NOM_CAMP", "LLA_REGI", "COD_USUA"},
        {Fk({"COD_EMPR"}, "GN_EMPRE", {"COD_EMPR"}), Fk({"COD_USUA"}, "GN_USUAR", {"COD_USUA"})}));
    // A session is found by the hash of its token; the token itself is never stored. Since
    // version 8 it keeps its own idle limit (DIA_INAC, in days, as the server that opened it was
    // told) and when it expires unless used (FEC_VENC): every server judges it by its own.
    t.push_back(Table("GN_SESIO",
                      {Col("HAS_SESI", K::VarChar, 64), Col("COD_USUA", K::FixedChar, 8, true),
                       Col("FEC_INIC", K::DateTime, 0, true), Col("FEC_ULTI", K::DateTime, 0, true),
                       Col("DIA_INAC", K::Float), Col("FEC_VENC", K::DateTime)},
                      {"HAS_SESI"}, {Fk({"COD_USUA"}, "GN_USUAR", {"COD_USUA"})}));
    t.push_back(Table("GN_ERROR",
                      {Col("COD_ERRO", K::SmallInt), Col("MEN_ERRO", K::VarChar, 200, true)},
                      {"COD_ERRO"}));
    // Version 3: the change history and the heads of its hash chains (see history.h); since
    // version 5 one chain per company (NUM_CADE), before it one chain in all. No foreign keys: the
    // history outlives the rows and companies it tells about.
    t.push_back(Table("GN_HISTO",
                      {Col("NUM_CADE", K::SmallInt), Col("NUM_HIST", K::Integer),
                       Col("FEC_HIST", K::DateTime, 0, true), Col("COD_USUA", K::FixedChar, 8),
                       Col("DIR_CLIE", K::VarChar, 64), Col("NOM_TABL", K::VarChar, 30, true),
                       Col("COD_EMPR", K::SmallInt), Col("LLA_REGI", K::VarChar, 1000),
                       Col("OPE_HIST", K::FixedChar, 1, true), Col("CAM_HIST", K::VarChar, 20000),
                       Col("HAS_HIST", K::VarChar, 64, true)},
                      {"NUM_CADE", "NUM_HIST"}));
    t.push_back(Table("GN_HISTC",
                      {Col("NUM_CADE", K::SmallInt), Col("NUM_HIST", K::Integer, 0, true),
                       Col("FEC_HIST", K::DateTime), Col("HAS_HIST", K::VarChar, 64)},
                      {"NUM_CADE"}));
    // Version 4: whether a user may log in (IND_ACTI "S" or "N") and when it last did. A user
    // without a row here may log in and has not yet.
    t.push_back(Table("GN_USEST",
                      {Col("COD_USUA", K::FixedChar, 8), Col("IND_ACTI", K::FixedChar, 1, true),
                       Col("FEC_ULOG", K::DateTime)},
                      {"COD_USUA"}, {Fk({"COD_USUA"}, "GN_USUAR", {"COD_USUA"})}));
    // Version 6: failed logins, shared by every server process on the database (see
    // rpc/loginthrottle.h): a count per key (a user name from an address, a user name, an
    // address), with the user name it is of, and its last failure in seconds since 1970; and the
    // addresses each user name has logged in from.
    t.push_back(Table("GN_INTEN",
                      {Col("CLA_INTE", K::VarChar, 200), Col("NOM_USUA", K::VarChar, 160),
                       Col("NUM_FALL", K::Integer, 0, true), Col("SEG_ULTI", K::Float, 0, true)},
                      {"CLA_INTE"}));
    t.push_back(Table("GN_UDIRE",
                      {Col("NOM_USUA", K::VarChar, 160), Col("DIR_CLIE", K::VarChar, 64),
                       Col("SEG_ULTI", K::Float, 0, true)},
                      {"NOM_USUA", "DIR_CLIE"}));
    // Version 7: the identity of the database's history, for its witness outside it, with its
    // hash keyed by the history's key (historykey.h), and when the chains were keyed.
    t.push_back(Table("GN_HISTK",
                      {Col("IDE_BASE", K::VarChar, 32), Col("HUE_BASE", K::VarChar, 64, true),
                       Col("FEC_CLAV", K::DateTime)},
                      {"IDE_BASE"}));
    return t;
}

// Folds only the ASCII letters a to z, whatever the locale: 'a' is 97 and becomes 65, 'A'. Other
// bytes, including those of accented UTF-8 letters, must match exactly.
bool SameAZ(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// One schema version and the tables that it creates; work on rows is in RunStep, chosen by the
// version number.
struct Step {
    int Version;
    std::vector<const char*> Tables;
};

const std::vector<Step>& Steps() {
    static const std::vector<Step> steps = {
        {1,
         {"GN_EMPRE", "NM_TNOMI", "NM_GOTRA", "NM_GODTR", "NM_GOSTR", "GN_USUAR", "GN_UEMPR",
          "GN_PROGR", "GN_VERSI"}},
        {2, {"GN_NOTAS", "GN_SESIO", "GN_ERROR"}},
        {3, {"GN_HISTO", "GN_HISTC"}},
        {4, {"GN_USEST"}},
        {5, {}},
        {6, {"GN_INTEN", "GN_UDIRE"}},
        {7, {"GN_HISTK"}},
        {8, {}},
        {9, {}},
    };
    return steps;
}

// Columns a later version added to a table made before it (last in its description, after its
// key columns, whose places the description keeps): the table's own step makes it
// without them, the later step adds them (ALTER TABLE), so every database goes the same way.
struct AddedColumn {
    const char* Table;
    const char* Column;
    int Version;
};
constexpr AddedColumn kAddedColumns[] = {
    {"GN_SESIO", "DIA_INAC", 8},
    {"GN_SESIO", "FEC_VENC", 8},
};

TableDef AsOfVersion(const TableDef& t, int version) {
    TableDef out = t;
    for (const auto& a : kAddedColumns)
        if (t.Name == a.Table && a.Version > version)
            std::erase_if(out.Columns, [&](const ColumnDef& col) { return col.Name == a.Column; });
    return out;
}

void FoldUserNames(IStoreConnection& c);

// `from`: the version the database had before the upgrade began.
void RunStep(IStoreConnection& c, const Step& step, int from, const std::string& keyFile) {
    for (const char* name : step.Tables)
        c.Execute(CreateTableSql(c, AsOfVersion(TableNamed(name), step.Version)));
    for (const auto& a : kAddedColumns)
        if (a.Version == step.Version) {
            const TableDef& t = TableNamed(a.Table);
            c.Execute("ALTER TABLE " + t.Name + " ADD COLUMN " + a.Column + " " +
                      c.Dialect().ColumnType(
                          t.Columns[static_cast<std::size_t>(t.Find(std::string_view(a.Column)))]));
        }
    const auto& d = c.Dialect();
    if (step.Version == 2) {
        std::string sql = "INSERT INTO GN_ERROR (COD_ERRO, MEN_ERRO) VALUES (" + d.Placeholder(1) +
                          ", " + d.Placeholder(2) + ")";
        for (const auto& e : ErrorCatalogue())
            ExecuteBound(c, sql, {Variant(static_cast<std::int16_t>(e.Code)), Variant(e.Text)});
    }
    // The rows the database holds now are where its history starts.
    if (step.Version == 3)
        WriteInitialHistory(c, ChangeOrigin{});
    // A history begun above is chained per company already; one begun by version 3 or 4 is one
    // chain in all.
    if (step.Version == 5 && from >= 3)
        ChainHistoryPerCompany(c);
    // The chains as they are, checked as they were hashed, are keyed once.
    if (step.Version == 7) {
        const std::string file = keyFile.empty() ? DefaultHistoryKeyFile() : keyFile;
        const HistoryKey key = ReadOrMakeHistoryKey(file);
        std::vector<HistoryHead> heads = KeyHistoryChains(c, key);
        // The witness starts with the chains as keyed (a transaction undone later leaves it
        // under an identity no database has).
        const TDateTime now = dt::Now();
        for (auto& h : heads)
            h.When = now;
        AppendWitness(WitnessFileFor(file, MakeHistoryIdentity(c, key)), heads);
    }
    // Sessions keep their idle limit; those open now get the default one.
    if (step.Version == 8) {
        std::vector<std::pair<Variant, TDateTime>> open;
        {
            auto st = c.Prepare("SELECT HAS_SESI, FEC_ULTI FROM GN_SESIO");
            while (st->Step())
                open.emplace_back(st->Column(0, ColKind::VarChar),
                                  st->Column(1, ColKind::DateTime).AsDateTime());
        }
        for (const auto& [hash, last] : open)
            ExecuteBound(c,
                         "UPDATE GN_SESIO SET DIA_INAC = " + d.Placeholder(1) + ", FEC_VENC = " +
                             d.Placeholder(2) + " WHERE HAS_SESI = " + d.Placeholder(3),
                         {Variant(kDefaultSessionIdleDays),
                          Variant(TDateTime(last.Val + kDefaultSessionIdleDays)), hash});
    }
    if (step.Version == 9)
        FoldUserNames(c);
}

// Version 9 compares user names by Unicode case folding (UserNameKey), where they were raised
// from a to z only: every stored name is rewritten so, unless two of them become one.
void FoldUserNames(IStoreConnection& c) {
    const auto& d = c.Dialect();
    struct Named {
        UnicodeString Code, Name, Key;
    };
    std::vector<Named> users;
    {
        auto st = c.Prepare("SELECT COD_USUA, NOM_USUA FROM GN_USUAR ORDER BY COD_USUA");
        while (st->Step()) {
            Named u{st->Column(0, ColKind::FixedChar).AsString(),
                    st->Column(1, ColKind::VarChar).AsString(),
                    {}};
            u.Key = UserNameKey(u.Name);
            users.push_back(std::move(u));
        }
    }
    std::map<UnicodeString, const Named*> byKey;
    for (const Named& u : users) {
        auto [it, fresh] = byKey.emplace(u.Key, &u);
        if (!fresh)
            throw EStoreError(
                StoreErrorKind::Schema,
                u"No se puede actualizar la base de datos: los usuarios «" + it->second->Name +
                    u"» (código " + ustr::Trim(it->second->Code) + u") y «" + u.Name +
                    u"» (código " + ustr::Trim(u.Code) +
                    u") tienen el mismo nombre si no se distinguen mayúsculas y minúsculas, y "
                    u"este servidor no los distingue. Cambie el nombre de uno de ellos con el "
                    u"servidor anterior y vuelva a intentarlo.");
        if (u.Key.size() > 40)
            throw EStoreError(StoreErrorKind::Schema,
                              u"No se puede actualizar la base de datos: el nombre del usuario «" +
                                  u.Name +
                                  u"» pasa de 40 caracteres al compararlo sin "
                                  u"mayúsculas. Acórtelo con el servidor anterior.");
    }
    for (const Named& u : users)
        if (u.Key != u.Name)
            ExecuteBound(c,
                         "UPDATE GN_USUAR SET NOM_USUA = " + d.Placeholder(1) +
                             " WHERE COD_USUA = " + d.Placeholder(2),
                         {Variant(u.Key), Variant(u.Code)});
    // The guess counts of a name written otherwise start again; the addresses a user logged in
    // from are kept under the name as it is now written (the latest of two that become one).
    std::vector<Variant> counted;
    {
        auto st = c.Prepare("SELECT DISTINCT NOM_USUA FROM GN_INTEN WHERE NOM_USUA IS NOT NULL");
        while (st->Step())
            if (const Variant v = st->Column(0, ColKind::VarChar);
                UserNameKey(v.AsString()) != v.AsString())
                counted.push_back(v);
    }
    for (const Variant& v : counted)
        ExecuteBound(c, "DELETE FROM GN_INTEN WHERE NOM_USUA = " + d.Placeholder(1), {v});
    struct Known {
        Variant Name, Address;
        double Last;
    };
    std::vector<Known> known;
    {
        auto st = c.Prepare("SELECT NOM_USUA, DIR_CLIE, SEG_ULTI FROM GN_UDIRE");
        while (st->Step()) {
            Known k{st->Column(0, ColKind::VarChar), st->Column(1, ColKind::VarChar),
                    st->Column(2, ColKind::Float).AsDouble()};
            if (UserNameKey(k.Name.AsString()) != k.Name.AsString())
                known.push_back(std::move(k));
        }
    }
    for (const Known& k : known) {
        ExecuteBound(c,
                     "DELETE FROM GN_UDIRE WHERE NOM_USUA = " + d.Placeholder(1) +
                         " AND DIR_CLIE = " + d.Placeholder(2),
                     {k.Name, k.Address});
        const Variant key(UserNameKey(k.Name.AsString()));
        ExecuteBound(c,
                     "DELETE FROM GN_UDIRE WHERE NOM_USUA = " + d.Placeholder(1) +
                         " AND DIR_CLIE = " + d.Placeholder(2) + " AND SEG_ULTI < " +
                         d.Placeholder(3),
                     {key, k.Address, Variant(k.Last)});
        auto left = c.Prepare("SELECT 1 FROM GN_UDIRE WHERE NOM_USUA = " + d.Placeholder(1) +
                              " AND DIR_CLIE = " + d.Placeholder(2));
        left->Bind(0, key);
        left->Bind(1, k.Address);
        if (!left->Step())
            ExecuteBound(c,
                         "INSERT INTO GN_UDIRE (NOM_USUA, DIR_CLIE, SEG_ULTI) VALUES (" +
                             d.Placeholder(1) + ", " + d.Placeholder(2) + ", " + d.Placeholder(3) +
                             ")",
                         {key, k.Address, Variant(k.Last)});
    }
}

UnicodeString NotOurs() {
    return u"La base de datos no es una base de datos de este servidor (le falta la tabla de "
           u"versión del esquema).";
}

} // namespace

// The field type under which a column of this kind is described in a packet. A new ColKind needs
// its own case here, or its columns come out as ftUnknown.
TFieldType ColumnDef::FieldType() const {
    switch (Kind) {
    case ColKind::SmallInt:
        return TFieldType::ftSmallint;
    case ColKind::Integer:
        return TFieldType::ftInteger;
    case ColKind::Float:
        return TFieldType::ftFloat;
    case ColKind::DateTime:
        return TFieldType::ftDateTime;
    case ColKind::FixedChar:
        return TFieldType::ftFixedChar;
    case ColKind::VarChar:
        return TFieldType::ftString;
    case ColKind::Blob:
        return TFieldType::ftBlob;
    }
    return TFieldType::ftUnknown;
}

// Describes the column for a data packet. Key columns get the flag that marks them as part of the
// key, besides those for update and where; the rest take the default flags. Required follows the
// definition, which Table has already set for key columns.
PacketField ColumnDef::Field() const {
    PacketField f;
    f.Name = WName;
    f.DataType = FieldType();
    f.Size = IsText() ? Size : 0;
    f.Required = Required;
    f.ProviderFlags =
        Key ? static_cast<std::uint8_t>(pfInUpdate | pfInWhere | pfInKey) : kDefaultProviderFlags;
    return f;
}

// Returns the column's index, or -1 when there is none; letter case does not matter. This overload
// compares with WName, the other with the UTF-8 Name, so neither has to convert its argument.
int TableDef::Find(std::u16string_view name) const {
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (ustr::SameTextAZ(Columns[i].WName, name))
            return static_cast<int>(i);
    return -1;
}

// Table relies on the -1 twice: to detect a bad key name, and as the value of CompanyColumn when
// the table has no company.
int TableDef::Find(std::string_view name) const {
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (SameAZ(Columns[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

// Built on the first call, and C++ makes that safe when several threads arrive together. The list
// never changes afterwards, so the pointers and references that FindTable and TableNamed hand out
// stay valid while the program runs.
const std::vector<TableDef>& AllTables() {
    static const std::vector<TableDef> tables = BuildTables();
    return tables;
}

// An unknown name gives nullptr and the caller must test for it; TableNamed throws instead, for
// names the program itself takes to exist.
const TableDef* FindTable(std::u16string_view name) {
    for (const auto& t : AllTables())
        if (ustr::SameTextAZ(t.WName, name))
            return &t;
    return nullptr;
}

// A miss is a programming error, such as a name in Steps that BuildTables does not define, so it
// raises logic_error and not EStoreError.
const TableDef& TableNamed(std::string_view name) {
    for (const auto& t : AllTables())
        if (SameAZ(t.Name, name))
            return t;
    throw std::logic_error("unknown table " + std::string(name));
}

// Builds the statement but does not run it. The dialect supplies column types and table options,
// the rest is common SQL. For NM_TNOMI the parts come in this order: three columns with their
// checks, PRIMARY KEY (COD_EMPR, COD_TNOM), then the foreign key to GN_EMPRE. Names go in
// unquoted, so they must be plain identifiers.
std::string CreateTableSql(IStoreConnection& c, const TableDef& t) {
    const SqlDialect& d = c.Dialect();
    std::string sql = "CREATE TABLE " + t.Name + " (";
    bool first = true;
    // Writes a comma before every item but the first; columns and constraints share it, since they
    // form one list.
    auto sep = [&] {
        if (!first)
            sql += ", ";
        first = false;
    };
    for (const auto& col : t.Columns) {
        sep();
        sql += col.Name + " " + d.ColumnType(col);
        if (col.Required)
            sql += " NOT NULL";
        // The limits are spelt out as checks, so they hold even where the dialect's column type
        // does not enforce them. A check passes on NULL, so an optional column may still be left
        // empty.
        if (col.IsText())
            sql += " CHECK (LENGTH(" + col.Name + ") <= " + std::to_string(col.Size) + ")";
        if (col.Kind == ColKind::SmallInt)
            sql += " CHECK (" + col.Name + " BETWEEN -32768 AND 32767)";
    }
    auto list = [](const std::vector<std::string>& cols) {
        std::string s;
        for (const auto& x : cols)
            s += (s.empty() ? "" : ", ") + x;
        return s;
    };
    // Takes the names in the order of t.Key, which can differ from the order of the columns.
    std::vector<std::string> key;
    for (int k : t.Key)
        key.push_back(t.Columns[static_cast<std::size_t>(k)].Name);
    sep();
    sql += "PRIMARY KEY (" + list(key) + ")";
    for (const auto& u : t.UniqueKeys) {
        sep();
        sql += "UNIQUE (" + list(u) + ")";
    }
    for (const auto& fk : t.ForeignKeys) {
        sep();
        sql += "FOREIGN KEY (" + list(fk.Columns) + ") REFERENCES " + fk.RefTable + " (" +
               list(fk.RefColumns) + ")";
    }
    sql += ")";
    // Options belong after the closing parenthesis; a dialect with none for this table returns an
    // empty string.
    std::string options = d.TableOptions(t);
    if (!options.empty())
        sql += " " + options;
    return sql;
}

// Returns 0 for an empty database, which MigrateSchema takes as the point before step 1. A
// database that has other contents but no GN_VERSI belongs to something else and is refused, so
// that no tables are created in it.
int ReadSchemaVersion(IStoreConnection& c) {
    if (!c.TableExists("GN_VERSI")) {
        if (c.IsEmpty())
            return 0;
        throw EStoreError(StoreErrorKind::Schema, NotOurs());
    }
    // MAX yields one row even over an empty table, with NULL in it. So a GN_VERSI without rows
    // shows up as the null below and is refused, not taken for version 0.
    auto st = c.Prepare("SELECT MAX(NUM_VERS) FROM GN_VERSI");
    if (!st->Step())
        return 0;
    Variant v = st->Column(0, ColKind::Integer);
    if (v.IsNull())
        throw EStoreError(StoreErrorKind::Schema, NotOurs());
    return v.AsInteger();
}

void MigrateSchema(IStoreConnection& c, int target, const std::string& keyFile) {
    const bool own = !c.InTransaction();
    if (own)
        c.BeginWrite();
    try {
        // Two servers starting on one older database: the second waits here for the first's
        // upgrade and then finds nothing left to do.
        if (c.TableExists("GN_VERSI"))
            ExecuteBound(c, "UPDATE GN_VERSI SET NUM_VERS = NUM_VERS", {});
        int version = ReadSchemaVersion(c);
        if (version > kSchemaVersion)
            throw EStoreError(
                StoreErrorKind::Schema,
                u"La base de datos tiene la versión " + ustr::IntToStr(version) +
                    u" del esquema, más nueva que la versión " + ustr::IntToStr(kSchemaVersion) +
                    u" que conoce este servidor. Actualice el servidor para abrirla.");
        for (const auto& step : Steps()) {
            if (step.Version <= version || step.Version > target)
                continue;
            RunStep(c, step, version, keyFile);
        }
        if (target > version) {
            const auto& d = c.Dialect();
            ExecuteBound(c, "DELETE FROM GN_VERSI", {});
            ExecuteBound(c, "INSERT INTO GN_VERSI (NUM_VERS) VALUES (" + d.Placeholder(1) + ")",
                         {Variant(static_cast<std::int32_t>(target))});
        }
        if (own)
            c.Commit();
    } catch (...) {
        if (own)
            c.Rollback();
        throw;
    }
}

void OpenSchema(IStoreConnection& c, const std::string& keyFile) {
    int version = ReadSchemaVersion(c);
    if (version == 0)
        throw EStoreError(StoreErrorKind::Schema,
                          u"La base de datos está vacía. Créela con \"zorvan-appserver init\".");
    if (version != kSchemaVersion)
        MigrateSchema(c, kSchemaVersion, keyFile);
}

// Tries a real write on the version table, because beginning a transaction can succeed for a user
// who may not change any row. The update sets the column to itself and is rolled back even when it
// succeeds, so nothing changes.
void CheckWritable(IStoreConnection& c) {
    try {
        c.BeginWrite();
        ExecuteBound(c, "UPDATE GN_VERSI SET NUM_VERS = NUM_VERS", {});
        c.Rollback();
    } catch (const EStoreError& e) {
        c.Rollback();
        // Busy only means that another writer holds the lock, so advice about permissions would
        // mislead; it passes on unchanged. Other errors keep their kind and detail, and only the
        // message is extended.
        if (e.Kind() == StoreErrorKind::Busy)
            throw;
        throw EStoreError(e.Kind(),
                          u"No se puede escribir en la base de datos (" + e.Message() +
                              u"). Revise los permisos del archivo y de su carpeta, o los del "
                              u"usuario de la base de datos.",
                          e.Detail());
    }
}

} // namespace zsrv
