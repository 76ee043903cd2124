#pragma once
// The parameter listing as the parameters stood at a moment of the past, rebuilt
// from the server's change history (provider DtsPGnHisto): every change to the master, detail and
// subdetail rows up to that moment is replayed from the history's start, in the order the server
// applied them. The listing is the same template over those rows, with "Vigentes al dd/mm/aaaa
// hh:mm" in its page header. The company's own row (name, logo, tax number) and the payroll-class
// names are the ones the server holds now: the history keeps the parameters, not those.
#include "platform/core/datetime.h"
#include "platform/data/packet.h"
#include "platform/report/report.h"
#include "platform/report/reportdata.h"
#include <functional>
#include <memory>

class QWidget;

// Rows of one table as they stood, in key order: values by column name of the table.
struct TFilasVigentes {
    std::vector<UnicodeString> Columnas;
    std::vector<std::vector<Variant>> Filas;
};

struct TParametrosVigentes {
    TFilasVigentes Maestro, Detalle, Subdetalle;
};

// The rows of NM_GOTRA, NM_GODTR and NM_GOSTR of the session's companies at `instante` (changes
// at that very millisecond included), as the listing walks them: every master row the session
// sees. Raises Exception when the history begins after `instante` (nothing is known then) and
// what the server raises.
TParametrosVigentes ParametrosVigentes(IAppServer& server, TDateTime instante);

// "Vigentes al 31/03/2026 18:00".
UnicodeString TextoVigentes(TDateTime instante);

// The listing over rows that the caller gives (ParametrosVigentes), with the row of the current
// company `company` for its header and the class names that company gives, read through `server`.
class TListadoVigente {
public:
    // `getValue` answers the listing's variables (the user code and program name).
    TListadoVigente(IAppServer& server, std::int16_t company, TDateTime instante,
                    const TParametrosVigentes& filas,
                    std::function<void(const UnicodeString&, Variant&)> getValue);

    zrep::Report& Report() { return report_; }
    // Builds the pages; false when the build was cancelled.
    bool Prepare();
    // Builds it and shows it in the preview window (non-modal); this object must outlive it.
    zrep::ReportPreview* Show(QWidget* parent);

private:
    zrep::MemoryReportData company_{
        {u"COD_EMPR", u"INI_EMPR", u"NOM_EMPR", u"BMP_REPO", u"NIT_EMPR", u"PAI_EMPR"}};
    zrep::MemoryReportData master_, detail_, sub_;
    zrep::Report report_;
};
