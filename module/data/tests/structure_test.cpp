// What the data module holds when it is created: its components in order, each dataset's
// provider, command text, parameters, handlers and persistent fields.
#include "module/data/dtmnmgotra.h"
#include <gtest/gtest.h>
#include <set>

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own newly
// created module, and nothing a test opens or sets reaches the next one.
class Structure : public ::testing::Test {
protected:
    Structure() : dm(nullptr) {}
    TDtmNmGotra dm;
};

TEST_F(Structure, ComponentsAreCreatedInOrderAndFoundByName) {
    // The names are compared as one whole list, so a missing, extra or moved component fails the
    // test. Adding a component to the module means adding its name here at the position where it
    // is created.
    const std::vector<UnicodeString> order = {
        u"QryNmGotra",      u"QryNmTNomi",      u"QryNmGodtr",      u"DtsNmGotra",
        u"DtsNmGodtr",      u"QryNmGostr",      u"DtsNmGostr",      u"QryGnEmpre",
        u"frxRNmGotra",     u"frxDBQryGnEmpre", u"frxDBQryNmGotra", u"frxDBQryNmGodtr",
        u"frxDBQryNmGostr", u"frxPDFExport1",   u"frxDesigner1"};
    std::vector<UnicodeString> names;
    for (int i = 0; i < dm.ComponentCount(); ++i)
        names.push_back(dm.Components(i)->Name());
    EXPECT_EQ(names, order);
    EXPECT_EQ(dm.Name(), u"DtmNmGotra");
    // Lookup by name must give the very object that the typed member points at, not merely one
    // with the same name. The PDF export is checked for null with ASSERT first because the line
    // after it dereferences the result.
    EXPECT_EQ(dm.FindComponent(u"QryNmGodtr"), dm.QryNmGodtr);
    ASSERT_NE(dm.FindComponent(u"frxPDFExport1"), nullptr);
    EXPECT_EQ(dm.FindComponent(u"frxPDFExport1")->Name(), u"frxPDFExport1");

    // Three of the five datasets have a data source. A swapped link would still compile, so each
    // pair is compared by pointer.
    EXPECT_EQ(dm.DtsNmGotra->DataSet(), dm.QryNmGotra);
    EXPECT_EQ(dm.DtsNmGodtr->DataSet(), dm.QryNmGodtr);
    EXPECT_EQ(dm.DtsNmGostr->DataSet(), dm.QryNmGostr);
    for (RClientDataSet* ds :
         {dm.QryNmGotra, dm.QryNmTNomi, dm.QryNmGodtr, dm.QryNmGostr, dm.QryGnEmpre}) {
        // Creating the module must not open a dataset: opening needs a connection, which this
        // fixture does not supply.
        EXPECT_FALSE(ds->Active()) << ustr::ToUtf8(ds->Name());
        // The cast checks the class as well as the identity: a component of another class found
        // under this name would give null and fail the comparison.
        EXPECT_EQ(dynamic_cast<RClientDataSet*>(dm.FindComponent(ds->Name())), ds);
    }
}

// One expected parameter of a dataset, matched by position as well as by name, type and direction.
struct ParamDef {
    const char16_t* name;
    TFieldType type;
    TParamType paramType;
};

// The expected design-time settings of one dataset. A new dataset in the module needs its own case
// here, since the test only visits the datasets listed.
struct DataSetCase {
    const char* name;
    // A pointer to member rather than a pointer to a dataset, because the cases are built before a
    // test's module exists. The test body applies it to its own module.
    RClientDataSet* TDtmNmGotra::*dataset;
    const char16_t* provider;
    const char16_t* mainTable;
    std::vector<UnicodeString> lines;
    // The length of the command text, counted separately from the lines so that a slip in them
    // shows up. Each line adds two characters for its CR LF: "SELECT *" is 8 + 2 and "  FROM
    // NM_GOTRA" is 15 + 2, which gives 27.
    std::size_t length;
    std::vector<ParamDef> params;
    // Dataset events appear by name and field events as COLUMN.Event, for example
    // TIP_DIAS.OnChange. Being a set, it ignores the order in which they are written.
    std::set<std::string> handlers;
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const DataSetCase& c, std::ostream* os) {
    *os << c.name;
}

// Collects the names of the events that have a handler assigned. It shows that an event is wired,
// not which method it calls. Both directions are covered when the result is compared: a lost
// handler and an unexpected one each change the set.
std::set<std::string> WiredHandlers(const RClientDataSet& d) {
    std::set<std::string> r;
    // An event left out of this table is invisible to the test, so a new event on the dataset
    // class needs a row here too.
    const std::pair<const char*, bool> events[] = {
        {"BeforeOpen", bool(d.BeforeOpen)},
        {"AfterOpen", bool(d.AfterOpen)},
        {"BeforeClose", bool(d.BeforeClose)},
        {"AfterClose", bool(d.AfterClose)},
        {"BeforeInsert", bool(d.BeforeInsert)},
        {"AfterInsert", bool(d.AfterInsert)},
        {"OnNewRecord", bool(d.OnNewRecord)},
        {"BeforeEdit", bool(d.BeforeEdit)},
        {"AfterEdit", bool(d.AfterEdit)},
        {"BeforePost", bool(d.BeforePost)},
        {"AfterPost", bool(d.AfterPost)},
        {"BeforeCancel", bool(d.BeforeCancel)},
        {"AfterCancel", bool(d.AfterCancel)},
        {"BeforeDelete", bool(d.BeforeDelete)},
        {"AfterDelete", bool(d.AfterDelete)},
        {"BeforeScroll", bool(d.BeforeScroll)},
        {"AfterScroll", bool(d.AfterScroll)},
        {"OnCalcFields", bool(d.OnCalcFields)},
        {"BeforeRefresh", bool(d.BeforeRefresh)},
        {"AfterRefresh", bool(d.AfterRefresh)},
        {"BeforeApplyUpdates", bool(d.BeforeApplyUpdates)},
        {"AfterApplyUpdates", bool(d.AfterApplyUpdates)},
        {"OnReconcileError", bool(d.OnReconcileError)},
    };
    for (const auto& [name, set] : events)
        if (set)
            r.insert(name);
    // This works on a closed dataset because the fields are persistent: they exist from creation
    // and are not built from the server's answer.
    for (int i = 0; i < d.FieldCount(); ++i) {
        const TField* f = d.Fields(i);
        if (f->OnChange)
            r.insert(ustr::ToUtf8(f->FieldName()) + ".OnChange");
        if (f->OnValidate)
            r.insert(ustr::ToUtf8(f->FieldName()) + ".OnValidate");
    }
    return r;
}

// Structure already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class DataSetSettings : public Structure, public ::testing::WithParamInterface<DataSetCase> {};

TEST_P(DataSetSettings, ProviderTextParametersAndHandlersAreThoseOfTheDesign) {
    const DataSetCase& c = GetParam();
    RClientDataSet& d = *(dm.*c.dataset);
    EXPECT_EQ(d.ProviderName(), c.provider);
    EXPECT_EQ(d.RMainTable(), c.mainTable);
    // No company and no audit fields are expected of every dataset at creation, so these two stand
    // in the body and not in the cases.
    EXPECT_EQ(d.Company(), 0);
    EXPECT_FALSE(d.RAuditFields());
    // The same text is checked in two forms: as a list of lines in SQL, and as one string in
    // CommandText with CR LF after every line, the last included. QryGnEmpre has no lines, so its
    // list and text are empty and its length is 0.
    TStringList lines;
    UnicodeString text;
    for (const auto& l : c.lines) {
        lines.Add(l);
        text += l + u"\r\n";
    }
    EXPECT_EQ(d.SQL(), lines);
    EXPECT_EQ(d.CommandText(), text);
    EXPECT_EQ(d.CommandText().size(), c.length);
    // ASSERT stops the test here on a wrong count, because the loop below indexes the dataset's
    // parameters by the expected count.
    ASSERT_EQ(d.Params().Count(), static_cast<int>(c.params.size()));
    for (std::size_t i = 0; i < c.params.size(); ++i) {
        const TParam* p = d.Params().Items(static_cast<int>(i));
        EXPECT_EQ(p->Name(), c.params[i].name);
        EXPECT_EQ(p->DataType(), c.params[i].type) << ustr::ToUtf8(p->Name());
        EXPECT_EQ(p->ParamType(), c.params[i].paramType) << ustr::ToUtf8(p->Name());
        // Parameters carry a type from the design but no value until something sets one.
        EXPECT_TRUE(p->IsNull());
    }
    EXPECT_EQ(WiredHandlers(d), c.handlers);
}

using T = TFieldType;
using P = TParamType;

// The lambda at the end names each test after its dataset, so the names must be unique and hold
// only letters, digits and underscores. QryGnEmpre is the odd case: it declares an input parameter
// although its command text is empty.
INSTANTIATE_TEST_SUITE_P(
    DataSets, DataSetSettings,
    ::testing::Values(DataSetCase{"QryNmGotra",
                                  &TDtmNmGotra::QryNmGotra,
                                  u"DtsPNmGotra",
                                  u"NM_GOTRA",
                                  {u"SELECT *", u"  FROM NM_GOTRA"},
                                  27,
                                  {},
                                  {"AfterEdit", "BeforeDelete", "AfterScroll", "OnCalcFields",
                                   "OnNewRecord", "OnReconcileError"}},
                      DataSetCase{"QryNmTNomi",
                                  &TDtmNmGotra::QryNmTNomi,
                                  u"DtsPNmTNomi",
                                  u"",
                                  {u"SELECT NOM_TNOM", u"  FROM NM_TNOMI",
                                   u" WHERE COD_EMPR = :PSMCOD_EMPR AND COD_TNOM = :PSMCOD_TNOM"},
                                  94,
                                  {{u"PSMCOD_EMPR", T::ftSmallint, P::ptUnknown},
                                   {u"PSMCOD_TNOM", T::ftSmallint, P::ptUnknown}},
                                  {}},
                      DataSetCase{"QryNmGodtr",
                                  &TDtmNmGotra::QryNmGodtr,
                                  u"DtsPNmGodtr",
                                  u"NM_GODTR",
                                  {u"SELECT *", u"  FROM NM_GODTR", u" WHERE COD_EMPR = :COD_EMPR"},
                                  56,
                                  {{u"COD_EMPR", T::ftSmallint, P::ptUnknown}},
                                  {"AfterEdit", "BeforePost", "BeforeDelete", "AfterScroll",
                                   "OnNewRecord", "OnReconcileError", "AfterApplyUpdates",
                                   "TIP_DIAS.OnChange", "DIA_PERI.OnValidate"}},
                      DataSetCase{"QryNmGostr",
                                  &TDtmNmGotra::QryNmGostr,
                                  u"DtsPNmGostr",
                                  u"NM_GOSTR",
                                  {u"SELECT *", u"  FROM NM_GOSTR",
                                   u" WHERE COD_EMPR = :COD_EMPR AND FEC_CONV = :FEC_CONV"},
                                  81,
                                  {{u"COD_EMPR", T::ftSmallint, P::ptUnknown},
                                   {u"FEC_CONV", T::ftDateTime, P::ptUnknown}},
                                  // BeforePost: the checks of a year range's dates.
                                  {"AfterEdit", "BeforePost", "OnNewRecord"}},
                      DataSetCase{"QryGnEmpre",
                                  &TDtmNmGotra::QryGnEmpre,
                                  u"DtsGnEmpre",
                                  u"",
                                  {},
                                  0,
                                  {{u"PSM_COD_EMPR", T::ftSmallint, P::ptInput}},
                                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text and Fixed are both TStringField and differ only in FixedChar. Each of the other kinds
// stands for a field class of its own.
enum class Kind { Text, Fixed, Small, Date, Float, Blob };

// The expected state of one persistent field. Required and key are separate: COD_EMPR of
// QryGnEmpre is required without being marked as a key.
struct FieldDef {
    const char16_t* column;
    Kind kind;
    // The width of a string field. The other kinds have 0 in these tables.
    int size;
    const char16_t* label; // null: none, the column name shows
    bool required;
    bool key;
    // Defaults to false and stands last, so that rows for ordinary columns can leave it out.
    bool calculated = false;
};

struct FieldsCase {
    const char* name;
    RClientDataSet* TDtmNmGotra::*dataset;
    // The order matters: entry i is compared with the dataset's field i.
    std::vector<FieldDef> fields;
};

void PrintTo(const FieldsCase& c, std::ostream* os) {
    *os << c.name;
}

class PersistentFields : public Structure, public ::testing::WithParamInterface<FieldsCase> {};

TEST_P(PersistentFields, InFieldOrderWithClassWidthLabelRequiredAndProviderFlags) {
    const FieldsCase& c = GetParam();
    RClientDataSet& d = *(dm.*c.dataset);
    // A wrong count ends the test at once, since the loop would otherwise ask for fields that do
    // not exist.
    ASSERT_EQ(d.FieldCount(), static_cast<int>(c.fields.size()));
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
        const FieldDef& e = c.fields[i];
        const TField* f = d.Fields(static_cast<int>(i));
        // Adds the column's name to the failures in this pass of the loop, which would otherwise
        // not say which field they concern.
        SCOPED_TRACE(ustr::ToUtf8(e.column));
        EXPECT_EQ(f->FieldName(), e.column);
        // A field component is named after its dataset and column together: QryNmGodtr and
        // TIP_DIAS give QryNmGodtrTIP_DIAS.
        EXPECT_EQ(f->Name(), d.Name() + e.column);
        switch (e.kind) {
        case Kind::Text:
        case Kind::Fixed: {
            auto* s = dynamic_cast<const TStringField*>(f);
            // Must be ASSERT, as the next line dereferences the result. It leaves the whole test
            // body, so later columns of the same dataset go unchecked after such a failure.
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->FixedChar(), e.kind == Kind::Fixed);
            break;
        }
        case Kind::Small:
            EXPECT_NE(dynamic_cast<const TSmallintField*>(f), nullptr);
            break;
        case Kind::Date:
            EXPECT_NE(dynamic_cast<const TDateTimeField*>(f), nullptr);
            break;
        case Kind::Float:
            EXPECT_NE(dynamic_cast<const TFloatField*>(f), nullptr);
            break;
        case Kind::Blob:
            EXPECT_NE(dynamic_cast<const TBlobField*>(f), nullptr);
            break;
        }
        EXPECT_EQ(f->Size(), e.size);
        // With no label, the column name is expected: ACT_USUA shows as itself in QryNmGodtr, but
        // as Usuario in QryNmGotra, which sets a label.
        EXPECT_EQ(f->DisplayLabel(), e.label ? UnicodeString(e.label) : UnicodeString(e.column));
        EXPECT_EQ(f->Required(), e.required);
        EXPECT_EQ(f->Calculated(), e.calculated);
        // Provider flags are compared only for columns that are not calculated. A key column adds
        // pfInKey to the two common flags, as COD_EMPR does in QryNmGotra, while FEC_MINI there
        // has just pfInUpdate and pfInWhere.
        if (!e.calculated) {
            EXPECT_EQ(f->ProviderFlags(),
                      e.key ? (pfInUpdate | pfInWhere | pfInKey) : (pfInUpdate | pfInWhere));
        }
    }
}

// Shared by QryNmGodtr and QryNmGostr, where these columns have no labels. QryNmGotra labels them
// and so spells out its own three rows.
const FieldDef kAudit[] = {{u"ACT_USUA", Kind::Fixed, 8, nullptr, false, false},
                           {u"ACT_HORA", Kind::Date, 0, nullptr, false, false},
                           {u"ACT_ESTA", Kind::Fixed, 1, nullptr, false, false}};

// The key grows with the level of detail: COD_EMPR for QryNmGotra, then FEC_CONV as well for
// QryNmGodtr, then ANO_PARA and FEC_INIC too for QryNmGostr. Calculated fields occur only in
// QryNmGotra.
INSTANTIATE_TEST_SUITE_P(
    DataSets, PersistentFields,
    ::testing::Values(
        FieldsCase{"QryNmGotra",
                   &TDtmNmGotra::QryNmGotra,
                   {{u"ACT_USUA", Kind::Fixed, 8, u"Usuario", false, false},
                    {u"ACT_HORA", Kind::Date, 0, u"Hora", false, false},
                    {u"ACT_ESTA", Kind::Fixed, 1, u"Operación", false, false},
                    {u"COD_EMPR", Kind::Small, 0, u"Código Empresa", true, true},
                    {u"FEC_MINI", Kind::Date, 0, u"Fecha Mínima", false, false},
                    {u"COD_TNO1", Kind::Small, 0, u"Clase Nómina 1", false, false},
                    {u"COD_TNO2", Kind::Small, 0, u"Clase Nómina 2", false, false},
                    {u"COD_TNO3", Kind::Small, 0, u"Clase Nómina 3", false, false},
                    {u"COD_TADM", Kind::Small, 0, u"Clase Nómina Administrativos", false, false},
                    {u"NUM_CONF", Kind::Small, 0, u"Número Configuración", false, false},
                    {u"DtfNmbTNomi1", Kind::Text, 40, u"Nombre Tipo Nómina 1", false, false, true},
                    {u"DtfNmbTNomi2", Kind::Text, 40, u"Nombre Tipo Nómina 2", false, false, true},
                    {u"DtfNmbTNomi3", Kind::Text, 40, u"Nombre Tipo Nómina 3", false, false, true},
                    {u"DtfNmbTNomiAdmin", Kind::Text, 40, u"Nombre Tipo Nómina Administrativos",
                     false, false, true},
                    {u"DtfNmbEmpresa", Kind::Text, 80, u"Nombre Empresa", false, false, true}}},
        FieldsCase{"QryNmTNomi",
                   &TDtmNmGotra::QryNmTNomi,
                   {{u"NOM_TNOM", Kind::Text, 40, nullptr, false, false}}},
        FieldsCase{"QryNmGodtr",
                   &TDtmNmGotra::QryNmGodtr,
                   {kAudit[0],
                    kAudit[1],
                    kAudit[2],
                    {u"COD_EMPR", Kind::Small, 0, nullptr, true, true},
                    {u"FEC_CONV", Kind::Date, 0, u"Fecha de Convención", true, true},
                    {u"TIP_DIAS", Kind::Fixed, 1, u"Tipo Días", false, false},
                    {u"DIA_PERI", Kind::Small, 0, u"Días Período", false, false}}},
        FieldsCase{"QryNmGostr",
                   &TDtmNmGotra::QryNmGostr,
                   {kAudit[0],
                    kAudit[1],
                    kAudit[2],
                    {u"COD_EMPR", Kind::Small, 0, nullptr, true, true},
                    {u"FEC_CONV", Kind::Date, 0, nullptr, true, true},
                    {u"ANO_PARA", Kind::Small, 0, u"Año", true, true},
                    {u"FEC_INIC", Kind::Date, 0, u"Fecha Inicial", true, true},
                    {u"FEC_FINA", Kind::Date, 0, u"Fecha Final", false, false}}},
        FieldsCase{"QryGnEmpre",
                   &TDtmNmGotra::QryGnEmpre,
                   {{u"COD_EMPR", Kind::Small, 0, nullptr, true, false},
                    {u"INI_EMPR", Kind::Fixed, 10, nullptr, true, false},
                    {u"NOM_EMPR", Kind::Fixed, 80, nullptr, true, false},
                    {u"BMP_REPO", Kind::Blob, 0, nullptr, false, false},
                    {u"NIT_EMPR", Kind::Float, 0, nullptr, true, false},
                    {u"PAI_EMPR", Kind::Small, 0, nullptr, false, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Samples one field member from each dataset. The datasets are still closed, so this also shows
// that the members can be used before opening.
TEST_F(Structure, MembersPointAtTheFieldsOfTheirDatasets) {
    EXPECT_EQ(dm.QryNmGodtrTIP_DIAS, dm.QryNmGodtr->FieldByName(u"TIP_DIAS"));
    EXPECT_EQ(dm.QryNmGotraDtfNmbTNomiAdmin, dm.QryNmGotra->FieldByName(u"DtfNmbTNomiAdmin"));
    EXPECT_EQ(dm.QryNmGostrFEC_FINA, dm.QryNmGostr->FieldByName(u"FEC_FINA"));
    EXPECT_EQ(dm.QryGnEmpreNOM_EMPR, dm.QryGnEmpre->FieldByName(u"NOM_EMPR"));
    EXPECT_EQ(dm.QryNmTNomiNOM_TNOM, dm.QryNmTNomi->FieldByName(u"NOM_TNOM"));
}

// Only EServerError is caught, so an exception of another type escapes and fails the test. If Open
// returns normally, FAIL leaves the body at once.
TEST_F(Structure, ADataSetWithoutConnectionOrMainFormSaysSoWhenItOpens) {
    try {
        dm.QryNmGotra->Open();
        FAIL() << "opened";
    } catch (const EServerError& e) {
        EXPECT_EQ(e.Message(), u"No hay conexión con el servidor de aplicaciones.");
    }
    // A failed open must leave the dataset closed, not half open.
    EXPECT_FALSE(dm.QryNmGotra->Active());
}

} // namespace
