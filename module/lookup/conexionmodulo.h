#pragma once
// The module's connection to the application server as the lookup's dataset reaches it: the one
// handed to the data module (TDtmNmGotra::SetConnection), asked at every call (the dialog is made
// before the main form connects, and lives after it).
#include "platform/data/clientdataset.h"

// Raises EServerError "No hay conexión con el servidor de aplicaciones." when called while the
// data module or its connection is not there.
TAppServerGetter ConexionModulo();
