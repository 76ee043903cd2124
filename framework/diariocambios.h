#pragma once
// TDiarioCambios: the local journal of a screen's changes posted and not yet taken by the server,
// so that a desktop that dies (a crash, a power cut, kill -9) loses none of them.
//
// One file per screen, user, server and company, in the user's data folder
// ($XDG_DATA_HOME/zorvan/pendientes/, by default ~/.local/share/zorvan/pendientes/, kept 0700).
// The file's name holds the screen's name, a digest of the user and the server (neither text
// reaches a path) and the company code. The file (0600) holds the moment it was written and, per
// dataset, its change log as the provider would receive it: no password, no token. It is
// written to a temporary file, flushed to disk and renamed over the old one, so a crash in the
// middle leaves either the old journal or the new one. A file that cannot be read (damaged, of
// another version, of another user or server) is moved aside, never deleted.
#include "platform/core/datetime.h"
#include "platform/core/exceptions.h"
#include "platform/data/packet.h"
#include <functional>
#include <vector>

// A journal that is there but cannot be read: damaged, of another version or of another user,
// server or company. The message says why.
class EDiarioIlegible : public Exception {
    using Exception::Exception;
};

class TDiarioCambios {
public:
    // The change log of one dataset, by the dataset's name.
    struct Conjunto {
        UnicodeString Nombre;
        Delta Cambios;
    };
    struct Contenido {
        TDateTime Hora; // when it was written, local time
        std::vector<Conjunto> Conjuntos;
    };

    // `pantalla` is the screen's own name (letters and digits); the user and the server are the
    // login's, as typed.
    TDiarioCambios(UnicodeString pantalla, const UnicodeString& usuario,
                   const UnicodeString& servidor);

    // The folder the journals live in, now (it follows XDG_DATA_HOME).
    static UnicodeString Carpeta();
    // The journal's file for company `empresa`.
    UnicodeString Archivo(int empresa) const;
    bool Existe(int empresa) const;
    // Writes the journal of `empresa` with `conjuntos`, stamped with the clock's time. Raises
    // Exception saying why when the folder or the file cannot be written; the journal written
    // before then stays as it was.
    void Escribir(int empresa, const std::vector<Conjunto>& conjuntos);
    // Removes the journal of `empresa`, when there is one. Raises Exception when it stays.
    void Borrar(int empresa);
    // The journal of `empresa`. Raises EDiarioIlegible when it cannot be read or is not this
    // user's, server's and company's, Exception when there is none.
    Contenido Leer(int empresa) const;
    // Moves the journal of `empresa` aside (its name with ".ilegible-" and the time) and returns
    // the new path. Raises Exception when it cannot be moved.
    UnicodeString Apartar(int empresa);

    // The time the journals are stamped with; the local time by default.
    std::function<TDateTime()> Reloj = [] { return dt::Now(); };

private:
    UnicodeString pantalla_;
    std::string clave_; // hex digest of the user and the server
};

// "04/01/2027 09:05": the journal's time as a clerk reads it.
UnicodeString HoraDeDiario(TDateTime t);
