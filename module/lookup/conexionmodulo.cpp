/*
 * Gives datasets a getter that reads the data module's server when called, raising EServerError
 * without a data module.
 */
#include "module/lookup/conexionmodulo.h"
#include "module/data/dtmnmgotra.h"
#include "platform/core/exceptions.h"

TAppServerGetter ConexionModulo() {
    return []() -> std::shared_ptr<IAppServer> {
        if (!DtmNmGotra)
            throw EServerError(u"No hay conexión con el servidor de aplicaciones.");
        return DtmNmGotra->Server();
    };
}
