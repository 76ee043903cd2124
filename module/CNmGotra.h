/* The module's entry: the twelve functions libCNmGotra.so exports, with C linkage, and their
 * ordinals. Errors raised inside an entry reach the caller unchanged as C++ exceptions of the
 * platform (Exception and its subclasses, declared in platform/core/exceptions.h).
 *
 * Strings: a BSTR comes from the platform's allocator (SysAllocString...) and is freed only by
 * SysFreeString; a wide pointer is a zero-terminated UTF-16 text. A null BSTR or pointer is the
 * empty text. Handles are native window ids.
 *
 * Calling order: one load entry, then getters and resize entries, then ZOpUnLoadDll once, then the
 * library may be unloaded. The getters need no load; resize calls outside a completed load do
 * nothing.
 *
 * Version and date: the last load argument is split at its first ";": the text before it is the
 * version, everything after it (further ";" included) is the date. Without a ";" the whole text is
 * the version and the date is empty. */
#ifndef CNMGOTRA_H
#define CNMGOTRA_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#include <uchar.h>
#endif

typedef char16_t* BSTR;

/* Ordinals, as numbered in the module's export table. */
enum CNmGotraOrdinal {
    CNmGotraOrd_CambiarTamanoW = 1,
    CNmGotraOrd_CambiarTamano = 2,
    CNmGotraOrd_CambiarAltura = 3,
    CNmGotraOrd_getServerPublicTW = 4,
    CNmGotraOrd_getServerNameNetW = 5,
    CNmGotraOrd_getServerGuidNetW = 6,
    CNmGotraOrd_ZOpLoadDllW = 7,
    CNmGotraOrd_getServerPublicT = 8,
    CNmGotraOrd_getServerNameNet = 9,
    CNmGotraOrd_getServerGuidNet = 10,
    CNmGotraOrd_ZOpUnLoadDll = 11,
    CNmGotraOrd_ZOpLoadDll = 12
};

/* Stores the login values, splits the parameter string, creates the module's data modules and
 * forms, and returns the main form's window handle. The first argument is not read. The caller
 * keeps its strings. */
uintptr_t ZOpLoadDll(int32_t reserved, BSTR protocol, BSTR alias, BSTR server, BSTR user,
                     BSTR password, BSTR company, BSTR params, BSTR versionAndDate);
uintptr_t ZOpLoadDllW(int32_t reserved, const char16_t* protocol, const char16_t* alias,
                      const char16_t* server, const char16_t* user, const char16_t* password,
                      const char16_t* company, const char16_t* params,
                      const char16_t* versionAndDate);
/* Frees what the load created; without a load it does nothing. */
void ZOpUnLoadDll(void);

/* Free the BSTR *var holds, store a new one with the value there and return it; the caller owns
 * it. With var null, only return it. */
BSTR getServerGuidNet(BSTR* var);
BSTR getServerNameNet(BSTR* var);
BSTR getServerPublicT(BSTR* var);

/* Store a pointer to the module's constant text in *var (when var is not null) and return it. The
 * text stays valid while the library is loaded and is never freed. */
const char16_t* getServerGuidNetW(const char16_t** var);
const char16_t* getServerNameNetW(const char16_t** var);
const char16_t* getServerPublicTW(const char16_t** var);

/* Resize the main form's window: height; width then height. CambiarTamanoW reads two decimal
 * integers and raises the platform's conversion error, resizing nothing, when either is not. */
void CambiarAltura(int32_t alto);
void CambiarTamano(int32_t ancho, int32_t alto);
void CambiarTamanoW(const char16_t* ancho, const char16_t* alto);

/* Pointer types for dlsym. */
typedef uintptr_t (*ZOpLoadDllFn)(int32_t, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR);
typedef uintptr_t (*ZOpLoadDllWFn)(int32_t, const char16_t*, const char16_t*, const char16_t*,
                                   const char16_t*, const char16_t*, const char16_t*,
                                   const char16_t*, const char16_t*);
typedef void (*ZOpUnLoadDllFn)(void);
typedef BSTR (*GetServerBstrFn)(BSTR*);
typedef const char16_t* (*GetServerWideFn)(const char16_t**);
typedef void (*CambiarAlturaFn)(int32_t);
typedef void (*CambiarTamanoFn)(int32_t, int32_t);
typedef void (*CambiarTamanoWFn)(const char16_t*, const char16_t*);

#ifdef __cplusplus
}
#endif

#endif
