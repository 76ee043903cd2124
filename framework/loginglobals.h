#pragma once
// The login globals of the base package: set by the module's load entry from the host's values,
// read by the base form and the module. Text is UnicodeString unless noted. Tests set them through
// ResetLoginGlobals and plain assignment, nothing else.
#include "platform/core/bstr.h"
#include "platform/core/stringlist.h"
#include <memory>

// From the host, at load.
extern UnicodeString gStProtocolo;
extern UnicodeString gStAliasCnx;
extern UnicodeString gStParSrv;
extern UnicodeString gStParUsu;
extern UnicodeString gStParPas; // the login password: never logged or shown
extern UnicodeString gStParEmp;
extern UnicodeString gStParHpv; // the parameter string, reduced by the parser to its AND item
extern UnicodeString gStVersionCliente;
extern UnicodeString gStFechaCliente;

// Identity of the application server.
extern UnicodeString gStServerGUID;
extern UnicodeString gStServerName;
extern UnicodeString gStServerGUIDNet;
extern UnicodeString gStServerNameNet;
extern UnicodeString gStPublicKeyToken;

// The split parameter string. Replacing the list frees the one held before; it is null until the
// first parse.
extern std::unique_ptr<TStringList> gSlParams;

// The program name, set by the main form before the base start-up.
extern WideString gStNombProg;

// Set by the base package at its start-up, read by the module.
extern UnicodeString gStCodiUsua;
extern UnicodeString gStTipoUsuario;
extern UnicodeString gStCodiEmpr;
extern UnicodeString gStPassUsua; // never logged or shown

// Every global back to empty (gSlParams null).
void ResetLoginGlobals();
