#include "module/lookup/conexionmodulo.h"
#include "framework/rdcomconnection.h"
#include "module/screen/frmnmgotra.h"
#include "platform/core/exceptions.h"

TAppServerGetter ConexionModulo() {
    return []() -> std::shared_ptr<IAppServer> {
        if (!FrmNmGotra || !FrmNmGotra->DCOMCnction)
            throw EServerError(u"No hay conexión con el servidor de aplicaciones.");
        return FrmNmGotra->DCOMCnction->AppServer();
    };
}
