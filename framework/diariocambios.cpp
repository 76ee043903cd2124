/*
 * Keeps a screen's unsaved changes in a JSON file under the user's data folder, so they can be
 * read back later. The constructor derives the screen part and the key that, with the company
 * number, name the file, and reading checks the key and company again inside it. Escribir builds
 * the whole text first, then goes through a temporary file and a rename. Leer turns content it
 * cannot accept into EDiarioIlegible, while a file that cannot be opened or read raises a plain
 * Exception. Apartar renames a file out of the way without deleting it.
 */
#include "framework/diariocambios.h"
#include "platform/ui/qtstring.h"
#include "wire/jsoncodec.h"
#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace json = boost::json;

namespace {

// What a journal says it is: a file of another kind or version is not read as this one.
constexpr const char* kTipo = "cambios sin guardar";
// Leer accepts exactly this number, so raising it makes journals already on disk unreadable to the
// new program.
constexpr std::int64_t kVersion = 1;

std::string Local(const UnicodeString& path) {
    return QFile::encodeName(ToQString(path)).toStdString();
}

// Takes the errno value as an argument because a later call, such as close, may overwrite errno.
UnicodeString Razon(int err) {
    return ustr::FromUtf8(std::strerror(err));
}

// The folder, made owner-only; raises saying why it cannot be.
std::string CarpetaLista() {
    const UnicodeString carpeta = TDiarioCambios::Carpeta();
    if (carpeta.empty())
        throw Exception(u"No hay una carpeta de datos del usuario donde guardar los cambios.");
    const std::string dir = Local(carpeta);
    // The result of mkpath is not used: the lstat below decides. Since lstat does not follow
    // links, a symbolic link in the folder's place is refused too.
    QDir().mkpath(ToQString(carpeta));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Exception(u"No se pudo crear la carpeta " + carpeta + u".");
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        throw Exception(u"No se pudo proteger la carpeta " + carpeta + u": " + Razon(errno));
    return dir;
}

// A rename or unlink changes the folder's own entries, so the folder is synced for the change to
// survive a power cut. This is best effort: the change is already done, and a failure here is not
// reported.
void SyncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
std::string LeerArchivo(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw Exception(u"No se pudo abrir " + ustr::FromUtf8(path) + u": " + Razon(errno));
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal arrived before any data was read; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw Exception(u"No se pudo leer " + ustr::FromUtf8(path) + u": " + Razon(err));
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The reference points into `o`, so it is valid only while that object lives. A field present with
// a null value is returned, not refused.
const json::value& Campo(const json::object& o, const char* nombre) {
    const json::value* v = o.if_contains(nombre);
    if (!v)
        throw EDiarioIlegible(u"le falta «" + ustr::FromUtf8(nombre) + u"»");
    return *v;
}

} // namespace

UnicodeString HoraDeDiario(TDateTime t) {
    return dt::FormatDate(t, u"dd/MM/yyyy hh:nn");
}

TDiarioCambios::TDiarioCambios(UnicodeString pantalla, const UnicodeString& usuario,
                               const UnicodeString& servidor) {
    // Only ASCII letters and digits stay, so the name cannot bring a path separator into the file
    // name: "Obra/2" becomes "Obra2".
    for (char16_t c : pantalla)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            pantalla_ += c;
    if (pantalla_.empty())
        pantalla_ = u"pantalla";
    // Spaces around the user name and its letter case do not change the key. The line feed keeps
    // the two parts apart: "ab" with "c" and "a" with "bc" would otherwise give the same text.
    const std::string quien =
        ustr::ToUtf8(ustr::LowerAZ(ustr::Trim(usuario))) + '\n' + ustr::ToUtf8(servidor);
    clave_ = QCryptographicHash::hash(QByteArray::fromStdString(quien), QCryptographicHash::Sha256)
                 .toHex()
                 .left(32)
                 .toStdString();
}

UnicodeString TDiarioCambios::Carpeta() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return FromQString(base + QStringLiteral("/zorvan/pendientes"));
}

// For screen "Obra" and company 3 the name is "Obra-", the 32 hex digits of the key, then
// "-e3.json".
UnicodeString TDiarioCambios::Archivo(int empresa) const {
    return Carpeta() + u"/" + pantalla_ + u"-" + ustr::FromUtf8(clave_) + u"-e" +
           ustr::IntToStr(empresa) + u".json";
}

// Tells only that the name is taken; the content may still be refused by Leer. Any lstat failure
// counts as absent.
bool TDiarioCambios::Existe(int empresa) const {
    struct stat st {};
    return ::lstat(Local(Archivo(empresa)).c_str(), &st) == 0;
}

void TDiarioCambios::Escribir(int empresa, const std::vector<Conjunto>& conjuntos) {
    const std::string dir = CarpetaLista();
    json::object doc;
    doc["tipo"] = kTipo;
    doc["version"] = kVersion;
    doc["clave"] = clave_;
    doc["pantalla"] = ustr::ToUtf8(pantalla_);
    doc["empresa"] = empresa;
    doc["hora"] = dt::ToIso(Reloj());
    json::array lista;
    for (const Conjunto& c : conjuntos) {
        json::object o;
        o["nombre"] = ustr::ToUtf8(c.Nombre);
        o["cambios"] = zrpc::ToJson(c.Cambios);
        lista.push_back(std::move(o));
    }
    doc["conjuntos"] = std::move(lista);
    const std::string text = json::serialize(doc);

    const std::string path = Local(Archivo(empresa));
    // In the same folder as the final file, since rename cannot cross file systems. The process
    // number keeps two running programs from writing to one temporary file.
    const std::string tmp = path + ".escribiendo-" + std::to_string(::getpid());
    // Always throws, so nothing after a call to it runs. The old journal is untouched, as only the
    // temporary file is removed.
    auto fail = [&](int err) {
        ::unlink(tmp.c_str());
        throw Exception(u"No se pudieron guardar los cambios sin guardar en " +
                        ustr::FromUtf8(path) + u": " + Razon(err));
    };
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take less than asked: of 10000 bytes, if 4096 go, the next turn asks for the
        // remaining 5904.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            fail(err);
        }
        done += static_cast<std::size_t>(n);
    }
    // The 0600 given to open applies only when it creates the file, so a leftover one gets its
    // mode here. The fsync must precede the rename, or a crash could leave the final name on
    // incomplete content.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail(err);
    }
    // close can still report a write error, so it is checked before the old journal is replaced.
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        fail(errno);
    SyncFolder(dir);
}

// A journal that does not exist counts as deleted.
void TDiarioCambios::Borrar(int empresa) {
    const std::string path = Local(Archivo(empresa));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Exception(u"No se pudo borrar " + ustr::FromUtf8(path) + u": " + Razon(errno));
    SyncFolder(Local(Carpeta()));
}

TDiarioCambios::Contenido TDiarioCambios::Leer(int empresa) const {
    const std::string text = LeerArchivo(Local(Archivo(empresa)));
    try {
        std::error_code ec;
        const json::value v = zrpc::ParseJson(text, ec);
        if (ec || !v.is_object())
            throw EDiarioIlegible(u"no es un archivo de cambios sin guardar");
        const json::object& doc = v.as_object();
        const json::value* tipo = doc.if_contains("tipo");
        if (!tipo || !tipo->is_string() || tipo->as_string() != kTipo)
            throw EDiarioIlegible(u"no es un archivo de cambios sin guardar");
        const json::value& version = Campo(doc, "version");
        if (!version.is_int64() || version.as_int64() != kVersion)
            throw EDiarioIlegible(u"es de otra versión del programa");
        const json::value& clave = Campo(doc, "clave");
        const json::value& numero = Campo(doc, "empresa");
        // The file name already carries these values, but a copied or renamed file would not match
        // inside.
        if (!clave.is_string() || clave.as_string() != clave_ || !numero.is_int64() ||
            numero.as_int64() != empresa)
            throw EDiarioIlegible(u"es de otro usuario, servidor o empresa");
        Contenido out;
        const json::value& hora = Campo(doc, "hora");
        if (!hora.is_string() || !dt::TryParseIso(std::string_view(hora.as_string()), out.Hora))
            throw EDiarioIlegible(u"su hora no es una fecha");
        const json::value& lista = Campo(doc, "conjuntos");
        if (!lista.is_array())
            throw EDiarioIlegible(u"sus cambios no son una lista");
        for (const json::value& c : lista.as_array()) {
            if (!c.is_object())
                throw EDiarioIlegible(u"un cambio no se entiende");
            Conjunto conjunto;
            conjunto.Nombre = zrpc::TextFromJson(Campo(c.as_object(), "nombre"), "nombre");
            conjunto.Cambios = zrpc::FromJson<Delta>(Campo(c.as_object(), "cambios"));
            // Rows must match Fields in length so they can be indexed by field. With 3 fields, an
            // insert needs 3 new values and 3 Changed marks, and its old values are not checked; a
            // delete is the reverse, and an update needs all three lists.
            for (const DeltaRow& row : conjunto.Cambios.Rows) {
                const std::size_t n = conjunto.Cambios.Fields.size();
                if ((row.Kind != TUpdateKind::ukInsert && row.OldValues.size() != n) ||
                    (row.Kind != TUpdateKind::ukDelete && row.NewValues.size() != n) ||
                    row.Changed.size() != n)
                    throw EDiarioIlegible(u"un cambio no tiene todos sus campos");
            }
            out.Conjuntos.push_back(std::move(conjunto));
        }
        return out;
    } catch (const EDiarioIlegible&) {
        // Caught ahead of the general handlers so that its message passes unchanged.
        throw;
    } catch (const Exception& e) {
        throw EDiarioIlegible(e.Message());
    } catch (const std::exception& e) {
        throw EDiarioIlegible(ustr::FromUtf8(e.what()));
    }
}

UnicodeString TDiarioCambios::Apartar(int empresa) {
    const UnicodeString from = Archivo(empresa);
    UnicodeString to = from + u".ilegible-" + dt::FormatDate(Reloj(), u"yyyyMMdd-hhnnss");
    // rename would replace an existing file, so a taken name gets "-2", then "-3", until one is
    // free.
    for (int i = 2; ::access(Local(to).c_str(), F_OK) == 0; ++i)
        to = from + u".ilegible-" + dt::FormatDate(Reloj(), u"yyyyMMdd-hhnnss") + u"-" +
             ustr::IntToStr(i);
    if (::rename(Local(from).c_str(), Local(to).c_str()) != 0)
        throw Exception(u"No se pudo apartar " + from + u": " + Razon(errno));
    SyncFolder(Local(Carpeta()));
    return to;
}
