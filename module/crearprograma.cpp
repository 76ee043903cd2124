/*
 * Turns a host's login values into a loaded module and takes it down again. CrearPrograma fills
 * the login globals before it creates the data modules and forms, so their start-up code can read
 * this load's values; LiberarPrograma releases the same objects from the last created to the
 * first. The resize pointer is set last on load and cleared first on unload.
 */
#include "module/crearprograma.h"
#include "framework/dtmgnlibre.h"
#include "framework/loginglobals.h"
#include "framework/serveridentity.h"
#include "module/data/dtmnmgotra.h"
#include "module/hostparameters.h"
#include "module/lookup/captura.h"
#include "module/reports/rptnmgotra.h"
#include "module/screen/frmnmgotra.h"
#include "platform/core/application.h"
#include <exception>

namespace {

TFrmNmGotra* gResizeTarget = nullptr;

} // namespace

// With "7.1;01/02/2024" the separator is at index 3, so the version is "7.1" and the date
// "01/02/2024".
void SplitVersionAndDate(std::u16string_view text, UnicodeString& version, UnicodeString& date) {
    const std::size_t sep = text.find(u';');
    if (sep == std::u16string_view::npos) {
        version.assign(text);
        date.clear();
    } else {
        version.assign(text.substr(0, sep));
        date.assign(text.substr(sep + 1));
    }
}

std::uintptr_t CrearPrograma(const LoginValues& v) {
    gStParSrv = v.Server;
    gStParUsu = v.User;
    gStParPas = v.Password;
    gStParEmp = v.Company;
    gStParHpv = v.Params;
    gStAliasCnx = v.Alias;
    // A blank parameter string is kept as the host sent it, and the list stays as it was.
    if (!ustr::Trim(gStParHpv).empty())
        gSlParams = ParseHostParameters(gStParHpv);
    gStProtocolo = v.Protocol;
    gStServerGUID = serveridentity::kServerGUID;
    gStServerName = serveridentity::kServerName;
    gStServerGUIDNet = serveridentity::kServerGUIDNet;
    gStServerNameNet = serveridentity::kServerNameNet;
    gStPublicKeyToken = serveridentity::kPublicKeyToken;
    SplitVersionAndDate(v.VersionAndDate, gStVersionCliente, gStFechaCliente);

    TApplication& app = Application();
    app.CreateForm(DtmGnLibre);
    app.CreateForm(DtmNmGotra);
    app.CreateForm(FrmNmGotra);
    app.CreateForm(RptNmGotra);
    app.CreateForm(Captura);
    gResizeTarget = FrmNmGotra;
    return FrmNmGotra->Handle();
}

void LiberarPrograma() {
    gResizeTarget = nullptr;
    std::exception_ptr first;
    // Keeps only the first error, so a later failure neither hides it nor stops the steps after
    // it.
    auto step = [&first](auto&& f) {
        try {
            f();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    };
    // Clears the variable before the delete, so code run by the destructor finds null there, not
    // an object half destroyed.
    auto release = [](auto*& p) {
        auto* obj = p;
        p = nullptr;
        delete obj;
    };
    if (Captura)
        step([&] { release(Captura); });
    if (RptNmGotra)
        step([&] { release(RptNmGotra); });
    if (FrmNmGotra) {
        // Closing is a step of its own: if it raises, the form is still freed by the next.
        step([&] { FrmNmGotra->Close(); });
        step([&] { release(FrmNmGotra); });
    }
    if (DtmNmGotra)
        step([&] { release(DtmNmGotra); });
    if (DtmGnLibre)
        step([&] { release(DtmGnLibre); });
    if (first)
        std::rethrow_exception(first);
}

TFrmNmGotra* ResizeTarget() {
    return gResizeTarget;
}
