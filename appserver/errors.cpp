/*
 * Turns a refusal code into the Spanish text the user reads. ErrorMessage scans the list that
 * ErrorCatalogue builds on its first call, puts its argument in place of %1, and answers a code
 * that is not listed with the general database refusal.
 */
#include "appserver/errors.h"

namespace zsrv {

const std::vector<ServerErrorText>& ErrorCatalogue() {
    static const std::vector<ServerErrorText> list = {
        {kErrChanged, u"El registro fue modificado o eliminado por otro usuario."},
        {kErrDuplicate, u"Ya existe un registro con la misma llave (%1)."},
        {kErrRequired, u"El campo '%1' debe tener un valor."},
        {kErrTooLong, u"El valor del campo '%1' es más largo de lo que el campo admite."},
        {kErrOutOfRange, u"El valor del campo '%1' está fuera del rango permitido."},
        {kErrInvalid, u"El valor del campo '%1' no es válido para su tipo."},
        {kErrNoRights, u"No tiene derechos sobre la empresa %1."},
        {kErrReference,
         u"El registro hace referencia a un registro que no existe, o es referido por otros "
         u"registros (%1)."},
        {kErrDatabase, u"La base de datos rechazó el registro (%1)."},
        {kErrOwnNotes, u"Solo puede crear, modificar o eliminar sus propias notas."},
        {kErrBusy, u"La base de datos está ocupada por otro usuario; intente de nuevo."},
        {kErrDateOrder, u"La fecha '%1' es posterior a la fecha que la cierra."},
    };
    return list;
}

UnicodeString ErrorMessage(std::int32_t code, std::u16string_view arg) {
    for (const auto& e : ErrorCatalogue()) {
        if (e.Code != code)
            continue;
        UnicodeString text = e.Text;
        // Just the first %1 is replaced; a text without one, such as that of kErrBusy, drops
        // `arg`.
        auto at = text.find(u"%1");
        if (at != UnicodeString::npos)
            text.replace(at, 2, arg);
        return text;
    }
    // The second call ends the search because kErrDatabase is in the list; without that entry an
    // unknown code would recurse forever.
    return ErrorMessage(kErrDatabase, arg);
}

} // namespace zsrv
