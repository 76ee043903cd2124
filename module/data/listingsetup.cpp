// The listing's components as the data module holds them: its value handler and the binding of
// the report datasets to the data module's datasets.
#include "module/data/dtmnmgotra.h"
#include "module/data/listing.h"
#include "platform/core/application.h"

void TDtmNmGotra::frxRNmGotraGetValue(const UnicodeString& VarName, Variant& Value) {
    if (VarName == u"gStCodUsua")
        Value = UserCode();
    if (VarName == u"gStNomProg")
        Value = UnicodeString(u"ZNmGotra");
}

void SetUpParameterListing(TDtmNmGotra& dm) {
    struct Link {
        TListingDataSet* component;
        const char16_t* userName;
        TDataSet* dataSet;
    };
    for (const Link& l : {Link{dm.frxDBQryGnEmpre, u"QryGnEmpre", dm.QryGnEmpre},
                          Link{dm.frxDBQryNmGotra, u"QryNmGotra", dm.QryNmGotra},
                          Link{dm.frxDBQryNmGodtr, u"QryNmGodtr", dm.QryNmGodtr},
                          Link{dm.frxDBQryNmGostr, u"QryNmGostr", dm.QryNmGostr}}) {
        l.component->UserName = l.userName;
        l.component->SetDataSet(l.dataSet);
    }
    dm.frxDBQryNmGotra->SetCompanyField(u"COD_EMPR");
    TListingReport& rep = *dm.frxRNmGotra;
    BuildParameterListing(rep.Report());
    rep.SetDataSets(
        {dm.frxDBQryGnEmpre, dm.frxDBQryNmGodtr, dm.frxDBQryNmGotra, dm.frxDBQryNmGostr});
    rep.PdfExport = dm.frxPDFExport1;
    rep.Designer = dm.frxDesigner1;
    // The walk goes over the current company's master row and every detail row under it.
    rep.BeforeWalk = [&dm] {
        dm.QryNmGotra->PreverRecorrido(u"COD_EMPR",
                                       Variant(static_cast<std::int16_t>(Application().Tag())));
        return nullptr;
    };
    rep.OnGetValue = [&dm](const UnicodeString& name, Variant& value) {
        dm.frxRNmGotraGetValue(name, value);
    };
}
