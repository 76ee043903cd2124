// The exported entries. They catch nothing: errors reach the host as they were raised.
#include "module/CNmGotra.h"
#include "framework/serveridentity.h"
#include "module/crearprograma.h"
#include "module/screen/frmnmgotra.h"
#include "platform/core/application.h"
#include "platform/core/bstr.h"
#include "platform/ui/qtdialogservice.h"
#include "platform/ui/qttranslations.h"
#include <QApplication>
#include <memory>

namespace {

// Inside a Qt application that shows no messages of its own, the module shows its messages in Qt
// dialogs, and Qt's own texts in Spanish when the host translated none; what it put in place it
// takes away again at unload, before its code goes. A host with a service of its own (the
// launcher, a script's console) keeps it.
class ModuleDesktop {
public:
    void Attach() {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        if (!Application().HasDialogService()) {
            Application().SetDialogService(&dialogs_);
            installedDialogs_ = true;
        }
        if (!translations_ && !QtTextsTranslated())
            translations_ = std::make_unique<QtSpanishTranslations>();
    }
    void Detach() {
        if (installedDialogs_ && &Application().Dialogs() == &dialogs_)
            Application().SetDialogService(nullptr);
        installedDialogs_ = false;
        translations_.reset();
    }
    ~ModuleDesktop() { Detach(); }

private:
    QtDialogService dialogs_;
    bool installedDialogs_ = false;
    std::unique_ptr<QtSpanishTranslations> translations_;
};

ModuleDesktop gDesktop;

UnicodeString FromWide(const char16_t* p) {
    return p ? UnicodeString(p) : UnicodeString();
}

BSTR StoreBstr(BSTR* var, const char16_t* value) {
    BSTR b = StringToBstr(value);
    if (var) {
        SysFreeString(*var);
        *var = b;
    }
    return b;
}

const char16_t* StoreWide(const char16_t** var, const char16_t* value) {
    if (var)
        *var = value;
    return value;
}

} // namespace

extern "C" {

uintptr_t ZOpLoadDll(int32_t, BSTR protocol, BSTR alias, BSTR server, BSTR user, BSTR password,
                     BSTR company, BSTR params, BSTR versionAndDate) {
    gDesktop.Attach();
    return CrearPrograma({BstrToString(protocol), BstrToString(alias), BstrToString(server),
                          BstrToString(user), BstrToString(password), BstrToString(company),
                          BstrToString(params), BstrToString(versionAndDate)});
}

uintptr_t ZOpLoadDllW(int32_t, const char16_t* protocol, const char16_t* alias,
                      const char16_t* server, const char16_t* user, const char16_t* password,
                      const char16_t* company, const char16_t* params,
                      const char16_t* versionAndDate) {
    gDesktop.Attach();
    return CrearPrograma({FromWide(protocol), FromWide(alias), FromWide(server), FromWide(user),
                          FromWide(password), FromWide(company), FromWide(params),
                          FromWide(versionAndDate)});
}

void ZOpUnLoadDll(void) {
    struct DetachAfter {
        ~DetachAfter() { gDesktop.Detach(); }
    } detach; // also when freeing raises
    LiberarPrograma();
}

BSTR getServerGuidNet(BSTR* var) {
    return StoreBstr(var, serveridentity::kServerGUIDNet);
}
BSTR getServerNameNet(BSTR* var) {
    return StoreBstr(var, serveridentity::kServerNameNet);
}
BSTR getServerPublicT(BSTR* var) {
    return StoreBstr(var, serveridentity::kPublicKeyToken);
}

const char16_t* getServerGuidNetW(const char16_t** var) {
    return StoreWide(var, serveridentity::kServerGUIDNet);
}
const char16_t* getServerNameNetW(const char16_t** var) {
    return StoreWide(var, serveridentity::kServerNameNet);
}
const char16_t* getServerPublicTW(const char16_t** var) {
    return StoreWide(var, serveridentity::kPublicKeyToken);
}

void CambiarAltura(int32_t alto) {
    if (TFrmNmGotra* form = ResizeTarget())
        form->CambiarAltura(alto);
}

void CambiarTamano(int32_t ancho, int32_t alto) {
    if (TFrmNmGotra* form = ResizeTarget())
        form->CambiarTamano(ancho, alto);
}

void CambiarTamanoW(const char16_t* ancho, const char16_t* alto) {
    const int32_t w = ustr::StrToInt(FromWide(ancho));
    const int32_t h = ustr::StrToInt(FromWide(alto));
    CambiarTamano(w, h);
}

} // extern "C"
