/*
 * Builds three linked client datasets, a company's parameter row, its convention dates and their
 * year ranges, and enforces the rules for moving through, editing, deleting and posting their
 * rows. The constructor wires the fields, server getters and event handlers; after that, control
 * arrives through dataset events. A master scroll reopens the detail and a detail scroll reopens
 * the subdetail, so opening the master brings up the rest. The shared `vigente_` decides whether
 * those three read the live server or a fixed set of rows, and it changes only while they are
 * closed.
 */
#include "module/data/dtmnmgotra.h"
#include "framework/dtmgnlibre.h"
#include "framework/loginglobals.h"
#include "framework/rdcomconnection.h"
#include "module/data/listing.h"
#include "module/data/servidorvigente.h"
#include "module/data/yearranges.h"
#include "platform/core/application.h"
#include "platform/core/datetime.h"
#include <limits>

// The constructor does not set this pointer, so it stays null until the code that creates the
// module assigns it.
TDtmNmGotra* DtmNmGotra = nullptr;

namespace {

// Fields created with key=true carry these flags, which mark the column as updated, matched in the
// WHERE clause and part of the key. The others get kDefaultProviderFlags.
constexpr std::uint8_t kKeyFlags = pfInUpdate | pfInWhere | pfInKey;

// Creates one typed column and names it after its dataset, so column COD_EMPR of QryNmGotra
// becomes the component QryNmGotraCOD_EMPR, the same name as the member that points at it. A null
// label leaves the display label unset. The dataset must already have its name when this runs.
template <class F>
F* AddField(RClientDataSet* ds, const char16_t* column, const char16_t* label, bool required,
            bool key, TFieldKind kind = TFieldKind::fkData) {
    F* f = ds->AddField<F>(column, kind);
    f->SetName(ds->Name() + column);
    if (label)
        f->SetDisplayLabel(label);
    f->SetRequired(required);
    f->SetProviderFlags(key ? kKeyFlags : kDefaultProviderFlags);
    return f;
}

TStringField* AddText(RClientDataSet* ds, const char16_t* column, int size, bool fixed,
                      const char16_t* label, bool required = false, bool key = false,
                      TFieldKind kind = TFieldKind::fkData) {
    auto* f = AddField<TStringField>(ds, column, label, required, key, kind);
    f->SetSize(size);
    f->SetFixedChar(fixed);
    return f;
}

// An empty mainTable marks the lookups, which are only read. The framework's audit fields are
// switched off because Stamp and StampEdit fill ACT_USUA, ACT_HORA and ACT_ESTA here. The owner
// passed in owns the dataset, so callers keep a plain pointer and must not delete it.
RClientDataSet* AddDataSet(TComponent* owner, const char16_t* name, const char16_t* provider,
                           const char16_t* mainTable, std::initializer_list<UnicodeString> sql) {
    auto* ds = new RClientDataSet(owner);
    ds->SetName(name);
    ds->SetProviderName(provider);
    ds->SetRMainTable(mainTable);
    ds->SetCompany(0);
    ds->SetRAuditFields(false);
    ds->SetSQL(TStringList(sql));
    return ds;
}

TDataSource* AddSource(TComponent* owner, const char16_t* name, TDataSet* ds) {
    auto* s = new TDataSource(owner, ds);
    s->SetName(name);
    return s;
}

template <class C> C* AddComponent(TComponent* owner, const char16_t* name) {
    auto* c = new C(owner);
    c->SetName(name);
    return c;
}

// The current company: the code the base form keeps in the application object's Tag.
std::int32_t CurrentCompany() {
    return static_cast<std::int32_t>(Application().Tag());
}

// The same as a small-integer parameter value. A Tag that is no company code is refused rather
// than cut into some other company's code.
std::int16_t CurrentCompanyParam() {
    // The range is tested on the full-width Tag before the cast. A Tag of 40000 is above 32767 and
    // raises; a bare cast would have turned it into -25536 and queried under that code.
    const std::intptr_t tag = Application().Tag();
    if (tag < std::numeric_limits<std::int16_t>::min() ||
        tag > std::numeric_limits<std::int16_t>::max())
        throw Exception(u"El código de la empresa actual (" + ustr::IntToStr(tag) +
                        u") no es un código de empresa válido.");
    return static_cast<std::int16_t>(tag);
}

// Used here only on TSmallintField columns, whose values already fit 16 bits, so the cast loses
// nothing. A wider field would need a range check like the one in CurrentCompanyParam.
std::int16_t SmallOf(TField* f) {
    return static_cast<std::int16_t>(f->AsInteger());
}

// The audit stamp: all three fields together, in this order.
void Stamp(const TDtmNmGotra& dm, TField* user, TField* time, TField* operation,
           const char16_t* code) {
    user->SetAsString(dm.UserCode());
    time->SetAsDateTime(dt::Now());
    operation->SetAsString(code);
}

// The stamp of an edit. A row whose change the server has not taken yet (a new row, or one put
// back in edit after a refusal) keeps the stamp of that change: a new row stays "A" until it is
// applied, and the time stays that of the start of the change.
void StampEdit(const TDtmNmGotra& dm, TDataSet* ds, TField* user, TField* time, TField* operation) {
    if (ds->UpdateStatus() == TUpdateStatus::usUnmodified)
        Stamp(dm, user, time, operation, u"M");
}

const char16_t* const kDetailExists = u"Existen datos en el detalle. No se puede eliminar.";
const char16_t* const kSubdetailExists = u"Existen datos en el Subdetalle. No se puede eliminar.";
const char16_t* const kDayTypeMustBeNull = u"Tipo días debe ser nulo.";

} // namespace

// The order matters: the dataset and field members have no initial value, so each must be assigned
// before a source, link or handler uses it. No dataset is opened here, so the module can be built
// before a connection exists.
TDtmNmGotra::TDtmNmGotra(TComponent* owner) : TDataModule(owner) {
    SetName(u"DtmNmGotra");

    QryNmGotra = AddDataSet(this, u"QryNmGotra", u"DtsPNmGotra", u"NM_GOTRA",
                            {u"SELECT *", u"  FROM NM_GOTRA"});
    QryNmGotraACT_USUA = AddText(QryNmGotra, u"ACT_USUA", 8, true, u"Usuario");
    QryNmGotraACT_HORA = AddField<TDateTimeField>(QryNmGotra, u"ACT_HORA", u"Hora", false, false);
    QryNmGotraACT_ESTA = AddText(QryNmGotra, u"ACT_ESTA", 1, true, u"Operación");
    QryNmGotraCOD_EMPR =
        AddField<TSmallintField>(QryNmGotra, u"COD_EMPR", u"Código Empresa", true, true);
    QryNmGotraFEC_MINI =
        AddField<TDateTimeField>(QryNmGotra, u"FEC_MINI", u"Fecha Mínima", false, false);
    QryNmGotraCOD_TNO1 =
        AddField<TSmallintField>(QryNmGotra, u"COD_TNO1", u"Clase Nómina 1", false, false);
    QryNmGotraCOD_TNO2 =
        AddField<TSmallintField>(QryNmGotra, u"COD_TNO2", u"Clase Nómina 2", false, false);
    QryNmGotraCOD_TNO3 =
        AddField<TSmallintField>(QryNmGotra, u"COD_TNO3", u"Clase Nómina 3", false, false);
    QryNmGotraCOD_TADM = AddField<TSmallintField>(QryNmGotra, u"COD_TADM",
                                                  u"Clase Nómina Administrativos", false, false);
    QryNmGotraNUM_CONF =
        AddField<TSmallintField>(QryNmGotra, u"NUM_CONF", u"Número Configuración", false, false);
    // Calculated columns exist only on the client. QryNmGotraCalcFields fills them, and
    // MostrarVigentes leaves them out of the column list it hands to the fixed-rows server.
    const TFieldKind calc = TFieldKind::fkCalculated;
    QryNmGotraDtfNmbTNomi1 = AddText(QryNmGotra, u"DtfNmbTNomi1", 40, false,
                                     u"Nombre Tipo Nómina 1", false, false, calc);
    QryNmGotraDtfNmbTNomi2 = AddText(QryNmGotra, u"DtfNmbTNomi2", 40, false,
                                     u"Nombre Tipo Nómina 2", false, false, calc);
    QryNmGotraDtfNmbTNomi3 = AddText(QryNmGotra, u"DtfNmbTNomi3", 40, false,
                                     u"Nombre Tipo Nómina 3", false, false, calc);
    QryNmGotraDtfNmbTNomiAdmin = AddText(QryNmGotra, u"DtfNmbTNomiAdmin", 40, false,
                                         u"Nombre Tipo Nómina Administrativos", false, false, calc);
    QryNmGotraDtfNmbEmpresa =
        AddText(QryNmGotra, u"DtfNmbEmpresa", 80, false, u"Nombre Empresa", false, false, calc);

    // Gives a single name for a company and class code. ClassName sets both parameters before each
    // opening, and QryNmGotraCalcFields is what asks for the names.
    QryNmTNomi = AddDataSet(this, u"QryNmTNomi", u"DtsPNmTNomi", u"",
                            {u"SELECT NOM_TNOM", u"  FROM NM_TNOMI",
                             u" WHERE COD_EMPR = :PSMCOD_EMPR AND COD_TNOM = :PSMCOD_TNOM"});
    QryNmTNomi->Params().CreateParam(TFieldType::ftSmallint, u"PSMCOD_EMPR", TParamType::ptUnknown);
    QryNmTNomi->Params().CreateParam(TFieldType::ftSmallint, u"PSMCOD_TNOM", TParamType::ptUnknown);
    QryNmTNomiNOM_TNOM = AddText(QryNmTNomi, u"NOM_TNOM", 40, false, nullptr);

    QryNmGodtr = AddDataSet(this, u"QryNmGodtr", u"DtsPNmGodtr", u"NM_GODTR",
                            {u"SELECT *", u"  FROM NM_GODTR", u" WHERE COD_EMPR = :COD_EMPR"});
    QryNmGodtr->Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptUnknown);
    QryNmGodtrACT_USUA = AddText(QryNmGodtr, u"ACT_USUA", 8, true, nullptr);
    QryNmGodtrACT_HORA = AddField<TDateTimeField>(QryNmGodtr, u"ACT_HORA", nullptr, false, false);
    QryNmGodtrACT_ESTA = AddText(QryNmGodtr, u"ACT_ESTA", 1, true, nullptr);
    QryNmGodtrCOD_EMPR = AddField<TSmallintField>(QryNmGodtr, u"COD_EMPR", nullptr, true, true);
    QryNmGodtrFEC_CONV =
        AddField<TDateTimeField>(QryNmGodtr, u"FEC_CONV", u"Fecha de Convención", true, true);
    QryNmGodtrTIP_DIAS = AddText(QryNmGodtr, u"TIP_DIAS", 1, true, u"Tipo Días");
    QryNmGodtrDIA_PERI =
        AddField<TSmallintField>(QryNmGodtr, u"DIA_PERI", u"Días Período", false, false);

    DtsNmGotra = AddSource(this, u"DtsNmGotra", QryNmGotra);
    DtsNmGodtr = AddSource(this, u"DtsNmGodtr", QryNmGodtr);

    // Both parameters come from the detail row and are set together in OpenSubdetailOfDetail. They
    // also record which detail row the loaded year ranges belong to, and that method relies on
    // this to protect unsaved changes.
    QryNmGostr = AddDataSet(
        this, u"QryNmGostr", u"DtsPNmGostr", u"NM_GOSTR",
        {u"SELECT *", u"  FROM NM_GOSTR", u" WHERE COD_EMPR = :COD_EMPR AND FEC_CONV = :FEC_CONV"});
    QryNmGostr->Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptUnknown);
    QryNmGostr->Params().CreateParam(TFieldType::ftDateTime, u"FEC_CONV", TParamType::ptUnknown);
    QryNmGostrACT_USUA = AddText(QryNmGostr, u"ACT_USUA", 8, true, nullptr);
    QryNmGostrACT_HORA = AddField<TDateTimeField>(QryNmGostr, u"ACT_HORA", nullptr, false, false);
    QryNmGostrACT_ESTA = AddText(QryNmGostr, u"ACT_ESTA", 1, true, nullptr);
    QryNmGostrCOD_EMPR = AddField<TSmallintField>(QryNmGostr, u"COD_EMPR", nullptr, true, true);
    QryNmGostrFEC_CONV = AddField<TDateTimeField>(QryNmGostr, u"FEC_CONV", nullptr, true, true);
    // With COD_EMPR, FEC_CONV and FEC_INIC this completes a four-column key, so one year can hold
    // several ranges as long as their start dates differ. FEC_FINA is neither key nor required, so
    // a range may have no end.
    QryNmGostrANO_PARA = AddField<TSmallintField>(QryNmGostr, u"ANO_PARA", u"Año", true, true);
    QryNmGostrFEC_INIC =
        AddField<TDateTimeField>(QryNmGostr, u"FEC_INIC", u"Fecha Inicial", true, true);
    QryNmGostrFEC_FINA =
        AddField<TDateTimeField>(QryNmGostr, u"FEC_FINA", u"Fecha Final", false, false);

    DtsNmGostr = AddSource(this, u"DtsNmGostr", QryNmGostr);

    // No text: the provider runs its own query for the company in PSM_COD_EMPR.
    QryGnEmpre = AddDataSet(this, u"QryGnEmpre", u"DtsGnEmpre", u"", {});
    QryGnEmpre->Params().CreateParam(TFieldType::ftSmallint, u"PSM_COD_EMPR", TParamType::ptInput);
    QryGnEmpreCOD_EMPR = AddField<TSmallintField>(QryGnEmpre, u"COD_EMPR", nullptr, true, false);
    QryGnEmpreINI_EMPR = AddText(QryGnEmpre, u"INI_EMPR", 10, true, nullptr, true);
    QryGnEmpreNOM_EMPR = AddText(QryGnEmpre, u"NOM_EMPR", 80, true, nullptr, true);
    QryGnEmpreBMP_REPO = AddField<TBlobField>(QryGnEmpre, u"BMP_REPO", nullptr, false, false);
    QryGnEmpreNIT_EMPR = AddField<TFloatField>(QryGnEmpre, u"NIT_EMPR", nullptr, true, false);
    QryGnEmprePAI_EMPR = AddField<TSmallintField>(QryGnEmpre, u"PAI_EMPR", nullptr, false, false);

    frxRNmGotra = AddComponent<TListingReport>(this, u"frxRNmGotra");
    frxDBQryGnEmpre = AddComponent<TListingDataSet>(this, u"frxDBQryGnEmpre");
    frxDBQryNmGotra = AddComponent<TListingDataSet>(this, u"frxDBQryNmGotra");
    frxDBQryNmGodtr = AddComponent<TListingDataSet>(this, u"frxDBQryNmGodtr");
    frxDBQryNmGostr = AddComponent<TListingDataSet>(this, u"frxDBQryNmGostr");
    frxPDFExport1 = AddComponent<TListingPdfExport>(this, u"frxPDFExport1");
    frxDesigner1 = AddComponent<TListingDesigner>(this, u"frxDesigner1");
    // Receives the whole module, so it runs only after the datasets and the listing components
    // have been created.
    SetUpParameterListing(*this);

    // These two lookups go to the live connection even while the parameters of a past moment are
    // shown. The getter is a callable and not a stored server, so a connection handed in later is
    // picked up at the next fetch.
    for (RClientDataSet* ds : {QryNmTNomi, QryGnEmpre})
        ds->SetRemoteServerGetter([this] { return Server(); });
    // The parameters read the rows of a moment while one is shown.
    for (RClientDataSet* ds : {QryNmGotra, QryNmGodtr, QryNmGostr})
        ds->SetRemoteServerGetter([this]() -> std::shared_ptr<IAppServer> {
            // Tested at every request, so switching between fixed and live rows needs no rewiring
            // of the datasets; changing `vigente_` is enough.
            if (vigente_)
                return vigente_;
            return Server();
        });
    // The rules below reopen the detail for the master's row and the subdetail for the detail's,
    // read the names of the master row's payroll classes under the current company, and the
    // main form reads the company's row when the company changes.
    QryNmGotra->AddDetalle(QryNmGodtr, {{u"COD_EMPR", u"COD_EMPR"}});
    QryNmGodtr->AddDetalle(QryNmGostr, {{u"COD_EMPR", u"COD_EMPR"}, {u"FEC_CONV", u"FEC_CONV"}});
    QryNmGotra->AddBusqueda(QryNmTNomi, u"PSMCOD_TNOM",
                            {u"COD_TNO1", u"COD_TNO2", u"COD_TNO3", u"COD_TADM"});
    QryNmTNomi->SetParametroEmpresa(u"PSMCOD_EMPR");
    QryGnEmpre->SetParametroEmpresa(u"PSM_COD_EMPR");

    QryNmGotra->AfterEdit = [this](TDataSet* d) { QryNmGotraAfterEdit(d); };
    QryNmGotra->BeforeDelete = [this](TDataSet* d) { QryNmGotraBeforeDelete(d); };
    QryNmGotra->AfterScroll = [this](TDataSet* d) { QryNmGotraAfterScroll(d); };
    QryNmGotra->OnCalcFields = [this](TDataSet* d) { QryNmGotraCalcFields(d); };
    QryNmGotra->OnNewRecord = [this](TDataSet* d) { QryNmGotraNewRecord(d); };
    QryNmGotra->OnReconcileError = [this](TClientDataSet* d, EReconcileError* e, TUpdateKind k,
                                          TReconcileAction& a) {
        QryNmGotraReconcileError(d, e, k, a);
    };

    QryNmGodtr->AfterEdit = [this](TDataSet* d) { QryNmGodtrAfterEdit(d); };
    QryNmGodtr->BeforePost = [this](TDataSet* d) { QryNmGodtrBeforePost(d); };
    QryNmGodtr->BeforeDelete = [this](TDataSet* d) { QryNmGodtrBeforeDelete(d); };
    QryNmGodtr->AfterScroll = [this](TDataSet* d) { QryNmGodtrAfterScroll(d); };
    QryNmGodtr->OnNewRecord = [this](TDataSet* d) { QryNmGodtrNewRecord(d); };
    QryNmGodtr->OnReconcileError = [this](TClientDataSet* d, EReconcileError* e, TUpdateKind k,
                                          TReconcileAction& a) {
        QryNmGodtrReconcileError(d, e, k, a);
    };
    // Only the detail has this handler. Applying it can change the key under which its year ranges
    // are looked up, so the subdetail must be matched to it again.
    QryNmGodtr->AfterApplyUpdates = [this](TClientDataSet* s, Variant& o) {
        QryNmGodtrAfterApplyUpdates(s, o);
    };
    // Three rules keep TIP_DIAS and DIA_PERI consistent: this one clears the days when the type
    // becomes "F", the next refuses days typed under a type other than "D", and the detail's
    // BeforePost checks the pair once more.
    QryNmGodtrTIP_DIAS->OnChange = [this](TField* f) { QryNmGodtrTIP_DIASChange(f); };
    QryNmGodtrDIA_PERI->OnValidate = [this](TField* f) { QryNmGodtrDIA_PERIValidate(f); };

    // The subdetail has no delete or scroll rule because no dataset in this module hangs below it.
    QryNmGostr->AfterEdit = [this](TDataSet* d) { QryNmGostrAfterEdit(d); };
    QryNmGostr->OnNewRecord = [this](TDataSet* d) { QryNmGostrNewRecord(d); };
    QryNmGostr->BeforePost = [this](TDataSet* d) { QryNmGostrBeforePost(d); };
}

void TDtmNmGotra::SetConnection(const RDCOMConnection* connection) {
    // Keeps only the connection's getter, not the pointer. A null connection stores an empty
    // getter, which Server() turns into an exception at the next request.
    server_ = connection ? connection->AppServerGetter() : TAppServerGetter();
}

void TDtmNmGotra::SetUserCode(std::function<UnicodeString()> read) {
    userCode_ = std::move(read);
}

UnicodeString TDtmNmGotra::UserCode() const {
    return userCode_ ? userCode_() : gStCodiUsua;
}

std::shared_ptr<IAppServer> TDtmNmGotra::Server() const {
    // Checks only that a getter was handed in. Whatever that getter returns or throws passes on to
    // the caller unchanged.
    if (!server_)
        throw EServerError(u"No hay conexión con el servidor de aplicaciones.");
    return server_();
}

// ---------------------------------------------------------------- the rows of a moment

void TDtmNmGotra::CerrarParametros(bool soloLectura) {
    // Children close before their parents. The read-only flag is set in a second loop, so if a
    // Close throws, no dataset has had its flag changed.
    for (RClientDataSet* ds : {QryNmGostr, QryNmGodtr, QryNmGotra})
        ds->Close();
    for (RClientDataSet* ds : {QryNmGostr, QryNmGodtr, QryNmGotra})
        ds->SetReadOnly(soloLectura);
}

void TDtmNmGotra::MostrarVigentes(TDateTime instante, const TParametrosVigentes& filas) {
    // Describes one dataset to the fixed-rows server by the provider name, command text and
    // columns that the dataset itself uses, so a column added in the constructor is included
    // without a change here.
    auto proveedor = [](RClientDataSet* ds, const TFilasVigentes& rows) {
        TServidorVigente::Proveedor p;
        p.Nombre = ds->ProviderName();
        p.CommandText = ds->CommandText();
        for (int i = 0; i < ds->FieldCount(); ++i) {
            const TField* f = ds->Fields(i);
            // Only stored columns are described. For the master that means 10 of its 15 fields,
            // since the five name fields are calculated on the client.
            if (f->FieldKind() == TFieldKind::fkData)
                p.Campos.push_back(
                    {f->FieldName(), f->DataType(), f->Size(), f->Required(), f->ProviderFlags()});
        }
        p.Filas = rows;
        return p;
    };
    // The new server is built before anything is closed, so an exception while building it leaves
    // the datasets and the moment on show as they were. The connection and the company are passed
    // as callables, not as values read now.
    auto servidor = std::make_shared<TServidorVigente>(
        [this] { return Server(); }, instante,
        std::vector<TServidorVigente::Proveedor>{proveedor(QryNmGotra, filas.Maestro),
                                                 proveedor(QryNmGodtr, filas.Detalle),
                                                 proveedor(QryNmGostr, filas.Subdetalle)},
        [] { return CurrentCompanyParam(); });
    // Closing comes before the swap, so no dataset is still open on rows from the previous source
    // when `vigente_` changes.
    CerrarParametros(true);
    vigente_ = std::move(servidor);
}

void TDtmNmGotra::MostrarActuales() {
    // Closed first for the same reason as in MostrarVigentes. Once `vigente_` is empty, the
    // getters fall through to Server().
    CerrarParametros(false);
    vigente_.reset();
}

// ---------------------------------------------------------------- master

void TDtmNmGotra::QryNmGotraNewRecord(TDataSet* DataSet) {
    // The class codes are not set here, so they start null and their calculated names stay blank
    // until the user enters a code.
    QryNmGotraCOD_EMPR->SetAsInteger(CurrentCompany());
    Stamp(*this, QryNmGotraACT_USUA, QryNmGotraACT_HORA, QryNmGotraACT_ESTA, u"A");
    QryNmGotraFEC_MINI->SetAsDateTime(dt::Date());
    QryNmGotraNUM_CONF->SetAsInteger(0);
}

void TDtmNmGotra::QryNmGotraAfterEdit(TDataSet* DataSet) {
    StampEdit(*this, QryNmGotra, QryNmGotraACT_USUA, QryNmGotraACT_HORA, QryNmGotraACT_ESTA);
}

// Serves both the master's scroll and its delete rule. A failure to read the detail is not caught,
// so it reaches the scroll or delete that caused it.
void TDtmNmGotra::OpenDetailOfMaster() {
    // The subdetail goes with the detail: with rows, the detail's own scroll reopens it; without
    // any, or when the detail cannot be read, no detail row owns what it showed. A detail that
    // holds this company's rows as read keeps them, and the subdetail follows its first row.
    const std::int16_t company = SmallOf(QryNmGotraCOD_EMPR);
    QryNmGodtr->Reabrir([&] { QryNmGodtr->ParamByName(u"COD_EMPR")->SetAsSmallInt(company); });
    if (QryNmGodtr->IsEmpty())
        QryNmGostr->Close();
}

void TDtmNmGotra::QryNmGotraAfterScroll(TDataSet* DataSet) {
    OpenDetailOfMaster();
}

void TDtmNmGotra::QryNmGotraBeforeDelete(TDataSet* DataSet) {
    // A detail that is not open (its last reopen failed) says nothing about the company's rows.
    if (!QryNmGodtr->Active())
        OpenDetailOfMaster();
    // Throwing in BeforeDelete stops the delete while the master row is still there. An error from
    // the reopening above stops it in the same way, so a detail that cannot be read never counts
    // as an empty one.
    if (QryNmGodtr->RecordCount() > 0)
        throw Exception(kDetailExists);
}

void TDtmNmGotra::QryNmGotraCalcFields(TDataSet* DataSet) {
    // The names are blanked first because the loop below skips null codes. Without this, a code
    // that has been cleared could go on showing its old name.
    QryNmGotraDtfNmbTNomi1->SetAsString(u"");
    QryNmGotraDtfNmbTNomi2->SetAsString(u"");
    QryNmGotraDtfNmbTNomi3->SetAsString(u"");
    QryNmGotraDtfNmbTNomiAdmin->SetAsString(u"");
    // Taken from the current-company lookup, not searched by the row's own COD_EMPR, so it shows
    // whatever row QryGnEmpre holds at that moment.
    QryNmGotraDtfNmbEmpresa->SetAsString(QryGnEmpreNOM_EMPR->AsString());
    const std::pair<TField*, TField*> names[] = {
        {QryNmGotraCOD_TNO1, QryNmGotraDtfNmbTNomi1},
        {QryNmGotraCOD_TNO2, QryNmGotraDtfNmbTNomi2},
        {QryNmGotraCOD_TNO3, QryNmGotraDtfNmbTNomi3},
        {QryNmGotraCOD_TADM, QryNmGotraDtfNmbTNomiAdmin},
    };
    for (const auto& [code, name] : names)
        if (!code->IsNull())
            name->SetAsString(ClassName(CurrentCompanyParam(), SmallOf(code)));
}

// Calculated fields are worked out again often, so each code is asked of the server once per
// master fetch. Codes 1, 2, 1 and 3 cost three queries; the second 1 comes from the map.
UnicodeString TDtmNmGotra::ClassName(std::int16_t company, std::int16_t code) {
    // Another company or rows fetched anew (a search, a refresh, the screen opened again): the
    // names are asked again, so a class renamed meanwhile shows its new name.
    if (classNames_.Company != company || classNames_.MasterFetch != QryNmGotra->FetchCount()) {
        classNames_.ByCode.clear();
        classNames_.Company = company;
        classNames_.MasterFetch = QryNmGotra->FetchCount();
    }
    if (auto known = classNames_.ByCode.find(code); known != classNames_.ByCode.end())
        return known->second;
    // Closed before the parameters change, so that Open runs the query with the new values instead
    // of keeping the previous answer.
    QryNmTNomi->Close();
    QryNmTNomi->ParamByName(u"PSMCOD_EMPR")->SetAsSmallInt(company);
    QryNmTNomi->ParamByName(u"PSMCOD_TNOM")->SetAsSmallInt(code);
    QryNmTNomi->Open();
    // The right-hand side is evaluated before the map entry is created, so a failure leaves no
    // entry behind and the next call asks again. A blank name is stored like any other and is not
    // asked for again until the cache is cleared.
    return classNames_.ByCode[code] = QryNmTNomiNOM_TNOM->AsString();
}

void TDtmNmGotra::QryNmGotraReconcileError(TClientDataSet* DataSet, EReconcileError* E,
                                           TUpdateKind UpdateKind, TReconcileAction& Action) {
    QryNmGotra->RumboReconcileError(DataSet, E, UpdateKind, Action);
}

// ---------------------------------------------------------------- detail

void TDtmNmGotra::QryNmGodtrNewRecord(TDataSet* DataSet) {
    // A detail row belongs to the company of the master row it is shown under.
    QryNmGodtrCOD_EMPR->SetAsInteger(QryNmGotra->Active() && !QryNmGotra->IsEmpty()
                                         ? QryNmGotraCOD_EMPR->AsInteger()
                                         : CurrentCompany());
    Stamp(*this, QryNmGodtrACT_USUA, QryNmGodtrACT_HORA, QryNmGodtrACT_ESTA, u"A");
    QryNmGodtrFEC_CONV->SetAsDateTime(dt::Date());
    // "F" with null days is a pair that the post rule accepts, so a new row can be saved without
    // touching either field.
    QryNmGodtrTIP_DIAS->SetAsString(u"F");
    QryNmGodtrDIA_PERI->Clear();
}

void TDtmNmGotra::QryNmGodtrAfterEdit(TDataSet* DataSet) {
    StampEdit(*this, QryNmGodtr, QryNmGodtrACT_USUA, QryNmGodtrACT_HORA, QryNmGodtrACT_ESTA);
}

void TDtmNmGotra::QryNmGodtrTIP_DIASChange(TField* Sender) {
    // Clearing the days writes to the row, which is allowed only in edit or insert. Changes
    // signalled in other states are ignored.
    const TDataSetState s = QryNmGodtr->State();
    if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert)
        return;
    // Only "F" clears the days. With "D" and 30 stored, changing to "F" empties the 30 and the row
    // posts; changing to a third value leaves the 30 in place, and BeforePost refuses it.
    if (QryNmGodtrTIP_DIAS->AsString() == u"F")
        QryNmGodtrDIA_PERI->Clear();
}

void TDtmNmGotra::QryNmGodtrDIA_PERIValidate(TField* Sender) {
    // Inside the validation the field reads the value proposed for it.
    if (QryNmGodtrTIP_DIAS->AsString() != u"D" && !Sender->IsNull())
        throw Exception(kDayTypeMustBeNull);
}

void TDtmNmGotra::QryNmGodtrBeforePost(TDataSet* DataSet) {
    // Repeats the field check because the type can change after the days were accepted. Type "D"
    // with no days passes, since neither rule requires a number.
    if (QryNmGodtrTIP_DIAS->AsString() != u"D" && !QryNmGodtrDIA_PERI->IsNull())
        throw Exception(kDayTypeMustBeNull);
}

// Loads the year ranges of the current detail row. It gives up early in two cases: no detail row,
// which closes the subdetail, and unsaved ranges already held for this same row, which are left
// alone.
void TDtmNmGotra::OpenSubdetailOfDetail(bool reread) {
    // No detail row: nothing owns a subdetail row, so it stays closed.
    if (!QryNmGodtr->Active() || QryNmGodtr->IsEmpty()) {
        QryNmGostr->Close();
        return;
    }
    // The year ranges of the detail row as the server holds it: a key change not yet taken by the
    // server does not hide the rows still stored under the old key.
    const bool stored = QryNmGodtr->UpdateStatus() != TUpdateStatus::usInserted;
    // If the user moves FEC_CONV from 1 January to 1 February and has not applied it, the stored
    // ranges still carry 1 January, so the old value is the one that finds them. An inserted row
    // has no stored key, so its current values are used.
    const Variant company = stored ? QryNmGodtrCOD_EMPR->OldValue() : QryNmGodtrCOD_EMPR->Value();
    const Variant conv = stored ? QryNmGodtrFEC_CONV->OldValue() : QryNmGodtrFEC_CONV->Value();
    // Year ranges typed or not yet applied under this same row stay as they are (an apply of
    // the detail, a move that comes back to it): reading it again would drop them.
    TParam* companyParam = QryNmGostr->ParamByName(u"COD_EMPR");
    TParam* convParam = QryNmGostr->ParamByName(u"FEC_CONV");
    // The parameters still hold the key of the ranges now loaded, so comparing them with the
    // wanted key tells whether the unsaved changes belong to this row. The empty checks come first
    // because the parameters have no value before the first opening.
    if (QryNmGostr->HasPendingChanges() && !companyParam->Value().IsNullOrEmpty() &&
        !convParam->Value().IsNullOrEmpty() &&
        companyParam->Value().AsInteger() == company.AsInteger() &&
        convParam->Value().AsDateTime() == conv.AsDateTime())
        return;
    // Reabrir may keep rows already read for the same key, and closing first forces a new read.
    // The test for unsaved ranges stands above this line, so they survive even when `reread` is
    // true.
    if (reread)
        QryNmGostr->Close();
    QryNmGostr->Reabrir([&] {
        companyParam->SetAsSmallInt(static_cast<std::int16_t>(company.AsInteger()));
        convParam->SetAsDateTime(conv.AsDateTime());
    });
}

void TDtmNmGotra::QryNmGodtrAfterScroll(TDataSet* DataSet) {
    OpenSubdetailOfDetail(false);
}

void TDtmNmGotra::QryNmGodtrBeforeDelete(TDataSet* DataSet) {
    // As for the master: a subdetail that failed to open is asked again before anything goes.
    if (!QryNmGostr->Active())
        OpenSubdetailOfDetail(false);
    // Works like the master's rule one level down: the convention date can go only once its year
    // ranges are gone, and a failed reopening also stops the delete.
    if (QryNmGostr->RecordCount() > 0)
        throw Exception(kSubdetailExists);
}

void TDtmNmGotra::QryNmGodtrAfterApplyUpdates(TClientDataSet* Sender, Variant& OwnerData) {
    // Read again even for the same row: the subdetail as the server holds it after the apply.
    OpenSubdetailOfDetail(true);
}

void TDtmNmGotra::QryNmGodtrReconcileError(TClientDataSet* DataSet, EReconcileError* E,
                                           TUpdateKind UpdateKind, TReconcileAction& Action) {
    QryNmGodtr->RumboReconcileError(DataSet, E, UpdateKind, Action);
}

// ---------------------------------------------------------------- subdetail

void TDtmNmGotra::QryNmGostrNewRecord(TDataSet* DataSet) {
    // A year range belongs to its convention date's company.
    QryNmGostrCOD_EMPR->SetAsInteger(QryNmGodtr->Active() && !QryNmGodtr->IsEmpty()
                                         ? QryNmGodtrCOD_EMPR->AsInteger()
                                         : CurrentCompany());
    Stamp(*this, QryNmGostrACT_USUA, QryNmGostrACT_HORA, QryNmGostrACT_ESTA, u"A");
    QryNmGostrFEC_CONV->SetValue(QryNmGodtrFEC_CONV->Value());
    if (!DtmGnLibre)
        throw Exception(u"No se ha creado el módulo de datos general del sistema.");
    // Read once, so the year, start and end agree even if midnight passes in between. A new row
    // begins as a one-day range, for example 14 March to 14 March under that same year.
    const TDateTime today = dt::Date();
    QryNmGostrANO_PARA->SetAsInteger(DtmGnLibre->Year(today));
    QryNmGostrFEC_INIC->SetAsDateTime(today);
    QryNmGostrFEC_FINA->SetAsDateTime(today);
}

void TDtmNmGotra::QryNmGostrAfterEdit(TDataSet* DataSet) {
    StampEdit(*this, QryNmGostr, QryNmGostrACT_USUA, QryNmGostrACT_HORA, QryNmGostrACT_ESTA);
}

void TDtmNmGotra::SellarAuditoria(TDataSet* ds) const {
    TField* user = ds->FieldByName(u"ACT_USUA");
    TField* time = ds->FieldByName(u"ACT_HORA");
    TField* operation = ds->FieldByName(u"ACT_ESTA");
    // Insertion must be told apart first, because StampEdit can only write "M" and writes nothing
    // for a row that already has a pending change. The caller must have the row in edit or insert,
    // since both branches write to its fields.
    if (ds->State() == TDataSetState::dsInsert)
        Stamp(*this, user, time, operation, u"A");
    else
        StampEdit(*this, ds, user, time, operation);
}

void TDtmNmGotra::QryNmGostrBeforePost(TDataSet* DataSet) {
    // The required fields are the platform's to refuse; the range is checked once it is whole.
    if (QryNmGostrANO_PARA->IsNull() || QryNmGostrFEC_INIC->IsNull())
        return;
    // Reads whichever row the field members currently point at, so the same code serves the row
    // being posted and, inside the loop, each stored row. A null FEC_FINA leaves End unset.
    auto range = [this] {
        TYearRange r;
        r.Year = QryNmGostrANO_PARA->AsInteger();
        r.Start = QryNmGostrFEC_INIC->AsDateTime();
        if (!QryNmGostrFEC_FINA->IsNull())
            r.End = QryNmGostrFEC_FINA->AsDateTime();
        return r;
    };
    // Taken before the loop, while the fields still show the values being posted.
    const TYearRange posted = range();
    // Every row the subdetail holds belongs to the same convention date.
    std::vector<TYearRange> others;
    // The row being posted is skipped by its position. Otherwise an edited range would be compared
    // with itself and reported as an overlap.
    const int self = QryNmGostr->RecNo();
    for (int r = 1; r <= QryNmGostr->RecordCount(); ++r) {
        if (r == self)
            continue;
        // While `view` lives, the field members read row r. It is destroyed at the end of each
        // turn, which gives the fields back to the current row, so it must stay inside the loop.
        TRecordView view = QryNmGostr->ViewRecord(r, false);
        if (!QryNmGostrANO_PARA->IsNull() && !QryNmGostrFEC_INIC->IsNull())
            others.push_back(range());
    }
    const TYearRangeCheck check = CheckYearRange(posted, others);
    // A refusal is final and is raised before any question, so the user is not asked to confirm a
    // range that cannot be saved.
    if (!check.Refusal.empty())
        throw Exception(check.Refusal);
    // With no warnings the dialog is skipped and the post goes on. Any answer but Yes, including
    // closing the dialog, raises EAbort, which cancels the post without an error message and
    // leaves the row in edit.
    if (!check.Warnings.empty() &&
        Application().Dialogs().MessageDlg(YearRangeQuestion(check.Warnings),
                                           TMsgDlgType::mtConfirmation,
                                           {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
        throw EAbort();
}
