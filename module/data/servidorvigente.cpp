/*
 * Answers a session's server calls with parameters as they stood at a past moment. Record requests
 * for the providers given at construction are served from rows in memory, filtered as their
 * queries would filter them, and updates to those providers are refused. Other providers, method
 * calls and session data go to the live session, which is obtained through a getter at each call.
 * Batches are divided between the two, and the live fetches that depend on the in-memory rows are
 * worked out here and sent along.
 */
#include "module/data/servidorvigente.h"
#include "module/data/historiatexto.h"
#include "platform/core/exceptions.h"
#include <algorithm>

namespace {

// Names are compared without regard to case. The result points into `params`, and is null when the
// parameter was not sent.
const ParamValue* Parametro(const std::vector<ParamValue>& params, const char16_t* name) {
    for (const ParamValue& p : params)
        if (ustr::SameTextAZ(p.Name, name))
            return &p;
    return nullptr;
}

// Whether a row's value equals a parameter's (dates to the millisecond, numbers as numbers).
bool Igual(const Variant& fila, const Variant& param) {
    // As in SQL, an empty value equals nothing, not even another empty one: a detail asked for
    // with a null key gets no rows.
    if (fila.IsNullOrEmpty() || param.IsNullOrEmpty())
        return false;
    return TextoHistoria(fila) == TextoHistoria(param) ||
           (fila.IsNumeric() && param.IsNumeric() && fila.AsInt64() == param.AsInt64());
}

// "los parámetros vigentes al 31/03/2026 18:00".
UnicodeString LosParametros(TDateTime instante) {
    // TextoVigentes gives "Vigentes al 31/03/2026 18:00"; its first 12 characters, "Vigentes al ",
    // are cut and the date and time kept.
    return u"Los parámetros vigentes al " + TextoVigentes(instante).substr(12);
}

} // namespace

// The company is taken as a function and not as a value, so a master request is filtered by the
// company current when it is made.
TServidorVigente::TServidorVigente(TAppServerGetter vivo, TDateTime instante,
                                   std::vector<Proveedor> proveedores,
                                   std::function<std::int16_t()> empresa)
    : vivo_(std::move(vivo)), instante_(instante), proveedores_(std::move(proveedores)),
      empresa_(std::move(empresa)) {}

// The result points into proveedores_, so that vector must not change while it is in use.
const TServidorVigente::Proveedor* TServidorVigente::Buscar(const UnicodeString& provider) const {
    for (const Proveedor& p : proveedores_)
        if (ustr::SameTextAZ(p.Nombre, provider))
            return &p;
    return nullptr;
}

bool TServidorVigente::Responde(const UnicodeString& provider) const {
    return Buscar(provider) != nullptr;
}

std::shared_ptr<IAppServer> TServidorVigente::Vivo() const {
    if (!vivo_)
        throw EServerError(u"No hay conexión con el servidor de aplicaciones.");
    return vivo_();
}

// Requires that Responde(request.Provider) holds, which each caller checks first. Fields come out
// in the order of the provider's Campos, whatever the order of the columns in memory.
DataPacket TServidorVigente::Responder(const RecordsRequest& request) const {
    const Proveedor* p = Buscar(request.Provider);
    // No SQL is run here, so only the provider's own query can be answered; another text is
    // refused instead of getting rows that do not match it.
    if (request.CommandText != p->CommandText)
        throw EServerError(LosParametros(instante_) +
                           u" se muestran como los lee la pantalla: esa consulta no está "
                           u"disponible.");
    // The rows' filter: the current company for the master, the parameters for the others.
    std::vector<std::pair<std::size_t, Variant>> filtro;
    auto columna = [&](const UnicodeString& name) {
        const auto at = std::find(p->Filas.Columnas.begin(), p->Filas.Columnas.end(), name);
        // A filter that cannot be applied must fail: left out, it would let other companies' rows
        // through.
        if (at == p->Filas.Columnas.end())
            throw EServerError(u"El historial no tiene la columna " + name + u".");
        return static_cast<std::size_t>(at - p->Filas.Columnas.begin());
    };
    if (request.Params.empty()) {
        filtro.emplace_back(columna(u"COD_EMPR"), Variant(empresa_()));
    } else {
        // Each parameter present narrows the rows: COD_EMPR alone gives a company's rows, and
        // FEC_CONV with it those of one convention date. Parameters with other names do not
        // filter.
        for (const char16_t* name : {u"COD_EMPR", u"FEC_CONV"}) {
            const ParamValue* v = Parametro(request.Params, name);
            if (v)
                filtro.emplace_back(columna(name), v->Value);
        }
    }
    DataPacket out;
    out.Fields = p->Campos;
    std::vector<std::size_t> de; // each field's column in the rows
    for (const PacketField& f : p->Campos) {
        const auto at =
            std::find_if(p->Filas.Columnas.begin(), p->Filas.Columnas.end(),
                         [&](const UnicodeString& c) { return ustr::SameTextAZ(c, f.Name); });
        // A field without a column gets the index one past the last column, which the copy below
        // turns into Null.
        de.push_back(static_cast<std::size_t>(at - p->Filas.Columnas.begin()));
    }
    for (const auto& fila : p->Filas.Filas) {
        if (!std::all_of(filtro.begin(), filtro.end(),
                         [&](const auto& f) { return Igual(fila[f.first], f.second); }))
            continue;
        PacketRow& row = out.Rows.emplace_back();
        for (std::size_t at : de)
            row.push_back(at < fila.size() ? fila[at] : Variant::Null());
    }
    return out;
}

DataPacket TServidorVigente::AS_GetRecords(const UnicodeString& provider,
                                           const UnicodeString& commandText,
                                           const std::vector<ParamValue>& params) {
    if (!Responde(provider))
        return Vivo()->AS_GetRecords(provider, commandText, params);
    return Responder({provider, commandText, params, {}});
}

// Collects in `out` the live fetches that will follow from `packet`, row by row. A nested fetch of
// a provider answered here is resolved in memory only to go down another level: master to detail
// to subdetail, for instance.
void TServidorVigente::Vivas(const RecordsRequest& request, const DataPacket& packet,
                             std::vector<RecordsRequest>& out) const {
    for (const NestedFetch& nested : request.Nested)
        for (std::size_t row : NestedRows(nested, packet)) {
            RecordsRequest bound;
            if (!BindNested(nested, packet, row, bound))
                continue;
            if (Responde(bound.Provider)) {
                try {
                    Vivas(bound, Responder(bound), out);
                } catch (const Exception&) {
                    // its dataset asks for itself and meets the error
                }
                continue;
            }
            // Cleared before the comparison, so that equal fetches count as one: ten rows asking
            // for the same lookup add it once.
            bound.Nested.clear();
            if (std::find(out.begin(), out.end(), bound) == out.end())
                out.push_back(std::move(bound));
        }
}

BatchAnswers TServidorVigente::AS_Batch(const std::vector<RecordsRequest>& fetches,
                                        const std::vector<InvokeRequest>& reads) {
    BatchAnswers out;
    // Sized at once so that each answer sits at its fetch's index; a fetch that fails leaves its
    // place without a packet.
    out.Packets.resize(fetches.size());
    std::vector<RecordsRequest> vivas;
    std::vector<std::size_t> donde; // of the fetches asked of the live session
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        if (!Responde(fetches[i].Provider)) {
            donde.push_back(i);
            vivas.push_back(fetches[i]);
            continue;
        }
        try {
            out.Packets[i] = Responder(fetches[i]);
            Vivas(fetches[i], *out.Packets[i], vivas);
        } catch (const Exception&) {
            // no answer: asked alone it says why
        }
    }
    // With nothing to ask of the live session, the batch ends without needing a connection.
    if (vivas.empty() && reads.empty())
        return out;
    // The live session keeps what it is asked for the datasets that ask next.
    BatchAnswers live = Vivo()->AS_Batch(vivas, reads);
    for (std::size_t k = 0; k < donde.size() && k < live.Packets.size(); ++k)
        out.Packets[donde[k]] = std::move(live.Packets[k]);
    out.Reads = std::move(live.Reads);
    return out;
}

ApplyResult TServidorVigente::AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                              std::int32_t maxErrors) {
    // The rows are a rebuilt past state, so a change to them has nowhere to be saved.
    if (Responde(provider))
        throw EServerError(LosParametros(instante_) + u" son de solo lectura.");
    return Vivo()->AS_ApplyUpdates(provider, delta, maxErrors);
}

ApplyResult TServidorVigente::AS_ApplyUpdatesThen(const UnicodeString& provider, const Delta& delta,
                                                  std::int32_t maxErrors,
                                                  const std::vector<RecordsRequest>& then,
                                                  BatchAnswers& answers) {
    // Passed on only for its refusal: it raises, so `then` is not run and `answers` stays
    // untouched.
    if (Responde(provider))
        return AS_ApplyUpdates(provider, delta, maxErrors);
    return Vivo()->AS_ApplyUpdatesThen(provider, delta, maxErrors, then, answers);
}

SessionInfo TServidorVigente::Session() const {
    return Vivo()->Session();
}

// Methods run on the live session whatever the moment shown, so their results are of now. `args`
// is handed over by reference.
Variant TServidorVigente::Invoke(const UnicodeString& method, std::vector<Variant>& args) {
    return Vivo()->Invoke(method, args);
}
