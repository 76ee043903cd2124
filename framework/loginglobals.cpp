/*
 * Holds the login state shared by the base form and the module for the life of the process.
 * ResetLoginGlobals brings it back to its starting state, so nothing set for one start-up carries
 * into the next.
 */
#include "framework/loginglobals.h"

UnicodeString gStProtocolo;
UnicodeString gStAliasCnx;
UnicodeString gStParSrv;
UnicodeString gStParUsu;
UnicodeString gStParPas;
UnicodeString gStParEmp;
UnicodeString gStParHpv;
UnicodeString gStVersionCliente;
UnicodeString gStFechaCliente;

UnicodeString gStServerGUID;
UnicodeString gStServerName;
UnicodeString gStServerGUIDNet;
UnicodeString gStServerNameNet;
UnicodeString gStPublicKeyToken;

std::unique_ptr<TStringList> gSlParams;

WideString gStNombProg;

UnicodeString gStCodiUsua;
UnicodeString gStTipoUsuario;
UnicodeString gStCodiEmpr;
UnicodeString gStPassUsua;

void ResetLoginGlobals() {
    // A new text global has to be added to this list by hand, or it keeps its value across a
    // reset.
    for (UnicodeString* s :
         {&gStProtocolo, &gStAliasCnx, &gStParSrv, &gStParUsu, &gStParPas, &gStParEmp, &gStParHpv,
          &gStVersionCliente, &gStFechaCliente, &gStServerGUID, &gStServerName, &gStServerGUIDNet,
          &gStServerNameNet, &gStPublicKeyToken, &gStCodiUsua, &gStTipoUsuario, &gStCodiEmpr,
          &gStPassUsua})
        s->clear();
    gSlParams.reset();
    gStNombProg = WideString();
}
