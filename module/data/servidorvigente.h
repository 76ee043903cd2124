#pragma once
// TServidorVigente: the session the parameter datasets read from while the screen shows the
// parameters as they stood at a moment. The fetches of the master, detail and subdetail
// providers are answered from the rows rebuilt from the change history (ParametrosVigentes),
// as the server would answer them then: the master's with the current company's row, the
// detail's and the subdetail's with the rows of their parameters. Their applies are refused.
// Everything else (the payroll-class names of those rows, the notes, the company) goes to the
// live session, whose getter is asked at every call; the lookups nested in a master's fetch go
// there together, in one request.
#include "module/data/listadovigente.h"
#include "platform/data/clientdataset.h"
#include <functional>

class TServidorVigente : public IAppServer {
public:
    // What one provider answers: its command text as its dataset sends it, the fields of its
    // packets (as the dataset's persistent fields are) and the rows as they stood.
    struct Proveedor {
        UnicodeString Nombre;
        UnicodeString CommandText;
        std::vector<PacketField> Campos;
        TFilasVigentes Filas;
    };
    // `empresa` reads the current company at each master fetch.
    TServidorVigente(TAppServerGetter vivo, TDateTime instante, std::vector<Proveedor> proveedores,
                     std::function<std::int16_t()> empresa);

    TDateTime Instante() const { return instante_; }
    // Whether `provider` is answered from the rows as they stood.
    bool Responde(const UnicodeString& provider) const;

    // A command text other than the dataset's raises EServerError: the rows as they stood answer
    // only the screen's own reads.
    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override;
    BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                          const std::vector<InvokeRequest>& reads) override;
    // Raises EServerError "Los parámetros vigentes al ... son de solo lectura." for the three
    // providers.
    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override;
    ApplyResult AS_ApplyUpdatesThen(const UnicodeString& provider, const Delta& delta,
                                    std::int32_t maxErrors, const std::vector<RecordsRequest>& then,
                                    BatchAnswers& answers) override;
    SessionInfo Session() const override;
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override;

private:
    const Proveedor* Buscar(const UnicodeString& provider) const;
    DataPacket Responder(const RecordsRequest& request) const;
    // The fetches nested under `request` (answered with `packet`) that go to the live session,
    // bound to their rows; those of the providers answered here are followed down.
    void Vivas(const RecordsRequest& request, const DataPacket& packet,
               std::vector<RecordsRequest>& out) const;
    std::shared_ptr<IAppServer> Vivo() const;

    TAppServerGetter vivo_;
    TDateTime instante_;
    std::vector<Proveedor> proveedores_;
    std::function<std::int16_t()> empresa_;
};
