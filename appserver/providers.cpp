#include "appserver/providers.h"

namespace zsrv {
namespace {

TableGrant Grant(const char* table, std::vector<std::string> columns = {}) {
    return TableGrant{&TableNamed(table), std::move(columns)};
}

ProviderDef Provider(const char16_t* name, std::vector<TableGrant> tables, const char* edits,
                     const char16_t* defaultText = nullptr) {
    ProviderDef p;
    p.Name = name;
    p.Grants.Tables = std::move(tables);
    if (edits)
        p.Edits = &TableNamed(edits);
    if (defaultText)
        p.DefaultText = defaultText;
    else
        p.DefaultText = u"SELECT * FROM " + p.Grants.Tables.front().Table->WName;
    return p;
}

std::vector<ProviderDef> Build() {
    std::vector<ProviderDef> v;
    // The module's datasets.
    v.push_back(Provider(u"DtsPNmGotra", {Grant("NM_GOTRA")}, "NM_GOTRA"));
    v.push_back(Provider(u"DtsPNmTNomi", {Grant("NM_TNOMI")}, nullptr));
    v.push_back(Provider(u"DtsPNmGodtr", {Grant("NM_GODTR")}, "NM_GODTR"));
    v.push_back(Provider(u"DtsPNmGostr", {Grant("NM_GOSTR")}, "NM_GOSTR"));
    // The current company's row, for the listing header and the company name.
    v.push_back(Provider(u"DtsGnEmpre", {Grant("GN_EMPRE")}, nullptr,
                         u"SELECT * FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
    // The companies the session may open (the rights filter leaves only those), for the company
    // box of the base form.
    v.push_back(Provider(u"DtsPGnUempr", {Grant("GN_EMPRE", {"COD_EMPR", "NOM_EMPR"})}, nullptr,
                         u"SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY COD_EMPR"));
    // The server's messages by code.
    v.push_back(Provider(u"DtsPError", {Grant("GN_ERROR")}, nullptr));
    // Lookups and exports: any read of the module's tables.
    {
        ProviderDef p = Provider(
            u"DtsPTemporal",
            {Grant("NM_TNOMI"), Grant("NM_GOTRA"), Grant("NM_GODTR"), Grant("NM_GOSTR"),
             Grant("GN_EMPRE", {"COD_EMPR", "INI_EMPR", "NOM_EMPR", "NIT_EMPR", "PAI_EMPR"})},
            nullptr, u"");
        p.DefaultText.clear();
        v.push_back(std::move(p));
    }
    // The change history of the session's companies, read only: no provider writes or deletes
    // history.
    v.push_back(
        Provider(u"DtsPGnHisto", {Grant("GN_HISTO")}, nullptr,
                 u"SELECT * FROM GN_HISTO ORDER BY FEC_HIST DESC, NUM_CADE, NUM_HIST DESC"));
    // Notes of the notes buttons: per company, form, field, record key and user.
    {
        ProviderDef p = Provider(u"DtsPGnNotas", {Grant("GN_NOTAS")}, "GN_NOTAS");
        p.OwnRowsOnly = true;
        v.push_back(std::move(p));
    }
    return v;
}

} // namespace

const std::vector<ProviderDef>& AllProviders() {
    static const std::vector<ProviderDef> list = Build();
    return list;
}

const ProviderDef* FindProvider(std::u16string_view name) {
    for (const auto& p : AllProviders())
        if (ustr::SameTextAZ(p.Name, name))
            return &p;
    return nullptr;
}

} // namespace zsrv
