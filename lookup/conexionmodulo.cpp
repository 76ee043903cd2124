/*
 * Supplies a server getter that raises EServerError when called, not when obtained.
 */
#include "lookup/conexionmodulo.h"
#include "platform/core/exceptions.h"

TAppServerGetter ConexionModulo() {
    return []() -> std::shared_ptr<IAppServer> {
        throw EServerError(u"No hay conexión con el servidor de aplicaciones.");
    };
}
