/*
 * Creates a database filled with made-up companies, payroll classes, parameters, programs and
 * users. CreateDemoDatabase opens the store, refuses one that already has tables, and does the
 * rest in a single write transaction: the schema up to version 2, the rows from FillDemoData, then
 * the remaining schema steps. FillDemoData derives names, initials, logos and figures from the
 * company code, so equal options give equal company rows. It begins no transaction of its own and
 * leaves that to its caller.
 */
#include "appserver/store/demodata.h"
#include "appserver/store/png.h"
#include "appserver/store/store.h"

namespace zsrv {
namespace {

struct CompanyName {
    const char16_t* Name;
    const char16_t* Initials;
};

// Initials must not exceed 10 characters, the length FillDemoData keeps when it works a number
// into them.
const CompanyName kNames[] = {
    {u"Industrias Andinas S.A.", u"INDANDINAS"},
    {u"Comercializadora del Valle Ltda.", u"COMVALLE"},
    {u"Transportes La Sabana S.A.S.", u"TRASABANA"},
    {u"Confecciones Montaña Azul S.A.", u"CONFMONTAZ"},
    {u"Alimentos El Trigal Ltda.", u"ALIMTRIGAL"},
    {u"Constructora Río Claro S.A.", u"CONSRIOCLA"},
    {u"Laboratorios Santa Lucía S.A.", u"LABSLUCIA"},
    {u"Servicios Técnicos del Caribe S.A.S.", u"SERTCARIBE"},
    {u"Distribuidora La Ceiba Ltda.", u"DISTCEIBA"},
    {u"Agroindustrial Los Pinos S.A.", u"AGROPINOS"},
    {u"Editorial Nuevo Horizonte S.A.", u"EDITHORIZ"},
    {u"Cooperativa de Ahorro San José", u"COOPSJOSE"},
};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

// FillDemoData reads exactly five entries, with the count written in its loop, and numbers them
// from 1.
const char16_t* const kPayrollClasses[] = {u"Nómina Quincenal", u"Nómina Mensual",
                                           u"Nómina Semanal", u"Nómina Administrativa",
                                           u"Nómina de Pensionados"};

// A 96 x 48 logo: a band of the company's colour, a disc and a bar whose sizes vary by code.
Blob Logo(int code) {
    const int w = 96, h = 48;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
    // Each channel stays between 40 and 219, so neither the colour nor its inverse, used for the
    // bar, can be pure black or white. Code 1 gives 113, 191, 77 and a bar of 142, 64, 178.
    const std::uint8_t r = static_cast<std::uint8_t>(40 + (code * 73) % 180);
    const std::uint8_t g = static_cast<std::uint8_t>(40 + (code * 151) % 180);
    const std::uint8_t b = static_cast<std::uint8_t>(40 + (code * 37) % 180);
    // From 10 to 17, so the disc around (24, 24) reaches 41 at most and touches neither the bar,
    // which starts at x = 44, nor the band, which starts at y = 42.
    const int radius = 10 + code % 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
            int dx = x - 24, dy = y - 24;
            bool disc = dx * dx + dy * dy <= radius * radius;
            bool bar = x >= 44 && x < 90 && y >= 18 && y < 18 + 6 + code % 12;
            bool band = y >= h - 6;
            if (disc || band) {
                p[0] = r, p[1] = g, p[2] = b;
            } else if (bar) {
                p[0] = static_cast<std::uint8_t>(255 - r),
                p[1] = static_cast<std::uint8_t>(255 - g),
                p[2] = static_cast<std::uint8_t>(255 - b);
            } else {
                p[0] = p[1] = p[2] = 255;
            }
        }
    return EncodePng(w, h, rgb);
}

// Gives n placeholders numbered from 1 and separated by commas. n must match both the statement's
// column list and the number of values bound to it.
std::string Marks(const SqlDialect& d, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += (i > 1 ? ", " : "") + d.Placeholder(i);
    return s;
}

} // namespace

// Codes start at 1. Past the end of the table the names start over with the code added, which
// keeps them distinct: 13 gives 'Industrias Andinas S.A. 13'.
UnicodeString DemoCompanyName(int code) {
    const CompanyName& n = kNames[(code - 1) % kNameCount];
    UnicodeString name = n.Name;
    if (code > kNameCount)
        name += u" " + ustr::IntToStr(code);
    return name;
}

void FillDemoData(IStoreConnection& c, const DemoOptions& o) {
    // Company codes are bound as 16-bit integers, hence the upper limit.
    if (o.Companies < 1 || o.Companies > 32767)
        throw EServerError(u"El número de empresas de demostración debe estar entre 1 y 32767.");
    if (o.CompaniesWithoutParameters < 0 || o.CompaniesWithoutParameters > o.Companies)
        throw EServerError(u"Las empresas sin parámetros no pueden ser más que las empresas.");
    // The companies without parameters are the last ones: with 10 companies and 3 without, codes 1
    // to 7 get parameter rows.
    const int lastWithParameters = o.Companies - o.CompaniesWithoutParameters;
    const SqlDialect& d = c.Dialect();
    // A fixed moment, so the ACT_HORA values do not depend on when the data is made.
    const TDateTime stamp = dt::EncodeDateTime(2024, 1, 15, 8, 30, 0, 0);
    const Variant user(UnicodeString(u"SISTEMA"));
    const Variant created(UnicodeString(u"A"));
    auto i16 = [](int v) { return Variant(static_cast<std::int16_t>(v)); };

    // The statements are built once and run for each company; the values bound in the loop must
    // follow the column order written here.
    const std::string empre = "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, "
                              "NIT_EMPR, PAI_EMPR) VALUES (" +
                              Marks(d, 6) + ")";
    const std::string tnomi =
        "INSERT INTO NM_TNOMI (COD_EMPR, COD_TNOM, NOM_TNOM) VALUES (" + Marks(d, 3) + ")";
    const std::string gotra = "INSERT INTO NM_GOTRA (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, "
                              "FEC_MINI, COD_TNO1, COD_TNO2, COD_TNO3, COD_TADM, NUM_CONF) "
                              "VALUES (" +
                              Marks(d, 10) + ")";
    const std::string godtr = "INSERT INTO NM_GODTR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, "
                              "FEC_CONV, TIP_DIAS, DIA_PERI) VALUES (" +
                              Marks(d, 7) + ")";
    const std::string gostr = "INSERT INTO NM_GOSTR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, "
                              "FEC_CONV, ANO_PARA, FEC_INIC, FEC_FINA) VALUES (" +
                              Marks(d, 8) + ")";

    for (int code = 1; code <= o.Companies; ++code) {
        const CompanyName& n = kNames[(code - 1) % kNameCount];
        UnicodeString initials = n.Initials;
        if (code > kNameCount) {
            // The code replaces the end of the initials so that they stay within 10 characters: 13
            // turns INDANDINAS into INDANDIN13.
            UnicodeString suffix = ustr::IntToStr(code);
            initials = initials.substr(0, 10 - suffix.size()) + suffix;
        }
        ExecuteBound(c, empre,
                     {i16(code), Variant(initials), Variant(DemoCompanyName(code)),
                      Variant(Logo(code)), Variant(800000000.0 + code * 10037.0), i16(57)});
        for (int k = 0; k < 5; ++k)
            ExecuteBound(c, tnomi, {i16(code), i16(k + 1), Variant(kPayrollClasses[k])});
        // The company and its classes are already written, so it exists but has no rows in
        // NM_GOTRA, NM_GODTR or NM_GOSTR.
        if (code > lastWithParameters)
            continue;
        // The values 1 to 4 match class codes inserted just above for the same company.
        ExecuteBound(c, gotra,
                     {user, Variant(stamp), created, i16(code), Variant(dt::EncodeDate(2000, 1, 1)),
                      i16(1), i16(2), i16(3), i16(4), i16(1 + code % 3)});
        // Goes back one year per step, alternating F without a day count and D with 15 or 30: k =
        // 0 gives 2024 F null, 1 gives 2023 D 15, 2 gives 2022 F null, 3 gives 2021 D 30. Each
        // year also gets two NM_GOSTR rows, one per half.
        for (int k = 0; k < o.DetailRowsPerCompany; ++k) {
            const int year = 2024 - k;
            const TDateTime conv = dt::EncodeDate(year, 1, 1);
            const bool days = k % 2 == 1;
            ExecuteBound(c, godtr,
                         {user, Variant(stamp), created, i16(code), Variant(conv),
                          Variant(UnicodeString(days ? u"D" : u"F")),
                          days ? i16(k % 4 == 1 ? 15 : 30) : Variant::Null()});
            ExecuteBound(c, gostr,
                         {user, Variant(stamp), created, i16(code), Variant(conv), i16(year),
                          Variant(conv), Variant(dt::EncodeDate(year, 6, 30))});
            ExecuteBound(c, gostr,
                         {user, Variant(stamp), created, i16(code), Variant(conv), i16(year),
                          Variant(dt::EncodeDate(year, 7, 1)),
                          Variant(dt::EncodeDate(year, 12, 31))});
        }
    }

    const std::string progr =
        "INSERT INTO GN_PROGR (NOM_PROG, PAT_PROG) VALUES (" + Marks(d, 2) + ")";
    const std::pair<const char16_t*, const char16_t*> programs[] = {
        {u"ZNmTnomi", u"Nomina/Tablas/ZNmTnomi"},
        {u"ZNmGotra", u"Nomina/Parametros/ZNmGotra"},
        {u"ZGnEmpre", u"General/Tablas/ZGnEmpre"},
        {u"ZGnUsuar", u"General/Seguridad/ZGnUsuar"},
    };
    for (const auto& [name, path] : programs)
        ExecuteBound(c, progr, {Variant(name), Variant(path)});

    for (const auto& u : o.Users) {
        // Works on a copy because the options are const; a user listed without companies gets all
        // of them.
        NewUser copy = u;
        if (copy.Companies.empty())
            for (int code = 1; code <= o.Companies; ++code)
                copy.Companies.push_back(static_cast<std::int16_t>(code));
        CreateUser(c, copy, o.Cost);
    }
}

std::shared_ptr<IStore> CreateDemoDatabase(const UnicodeString& uri, const DemoOptions& options) {
    StoreOptions so;
    so.Create = true;
    auto store = OpenStore(uri, so);
    auto c = store->Connect();
    // Tested before the transaction begins, so existing tables are not written to.
    if (!c->IsEmpty())
        throw EStoreError(StoreErrorKind::Schema,
                          u"La base de datos ya existe y tiene tablas; no se sobrescribe.");
    // Stays outside the try: if the transaction cannot begin, there is nothing to roll back.
    c->BeginWrite();
    try {
        // The demo rows are filled in as of version 2, and the later steps start their history
        // and key it.
        MigrateSchema(*c, 2);
        FillDemoData(*c, options);
        MigrateSchema(*c, kSchemaVersion, options.HistoryKeyFile);
        c->Commit();
    } catch (...) {
        c->Rollback();
        throw;
    }
    // Opened again with default options, so the store handed back does not carry the Create flag.
    return OpenStore(uri, StoreOptions{});
}

} // namespace zsrv
