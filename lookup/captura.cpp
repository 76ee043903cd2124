/*
 * Defines the lookup dialog's global pointer, null until a load creates it.
 */
#include "lookup/captura.h"

TCaptura* Captura = nullptr;

TCaptura::TCaptura(TComponent* owner) : TForm(owner) {
    SetName(u"Captura");
}
