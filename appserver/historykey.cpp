/*
 * Makes, stores and reads back the secret key of the change history, and ties a database to that
 * key. The key goes from random bytes to a hexadecimal file, and each caller gets it by reading
 * that file, even the one that has just written it. The database holds a random identity next to a
 * hash of it made with the key; reading the identity computes the hash again and compares the two.
 * The identity then names the witness file beside the key. Nothing is kept in memory between
 * calls: the state lives in the file and in table GN_HISTK.
 */
#include "appserver/historykey.h"
#include "appserver/store/store.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zsrv {
namespace {

// The file holds two hexadecimal digits for each byte, so a key is 64 digits and a line end.
constexpr std::size_t kKeyBytes = 32;

UnicodeString U(const std::string& s) {
    return ustr::FromUtf8(s);
}

std::string Hex(const unsigned char* p, std::size_t n) {
    // sodium_bin2hex also writes a closing NUL, so the buffer has one character more than the
    // digits: 16 bytes need 33, and 32 remain once the NUL is dropped.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

void RequireSodium() {
    // sodium_init answers 1 when the library is already started, so only a negative result is a
    // failure and calling this again does no harm.
    if (sodium_init() < 0)
        throw EServerError(u"No se pudo iniciar la biblioteca criptográfica.");
}

std::string IdentityHash(const HistoryKey& key, const std::string& identity) {
    RequireSodium();
    crypto_generichash_state s;
    crypto_generichash_init(&s, key.Bytes.data(), key.Bytes.size(), 32);
    // The tag goes into the hash ahead of the identity, without its NUL, so that this hash differs
    // from one made with the same key for another purpose. Changing it would make the hashes
    // already stored in GN_HISTK stop matching.
    static const char tag[] = "GN_HISTK/1";
    crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(tag), sizeof tag - 1);
    crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(identity.data()),
                              identity.size());
    unsigned char h[32];
    crypto_generichash_final(&s, h, sizeof h);
    return Hex(h, sizeof h);
}

// Writes `text` to `file` whole or not at all: a private temporary file linked into place, which
// fails when another process made the file meanwhile.
bool WriteNew(const std::string& file, const std::string& text) {
    // The process number keeps two processes from sharing a temporary file, and staying in the
    // target's folder keeps both names on one file system, which link needs.
    const std::string temp = file + ".tmp" + std::to_string(::getpid());
    // The mode is given at creation, so the secret is at no moment open to other users.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EServerError(u"No se pudo crear la clave del historial " + U(file) + u": " +
                           U(std::strerror(errno)) + u".");
    // A short write counts as a failure, and fsync comes before the link so that the final name
    // does not appear ahead of its contents.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(temp.c_str());
        throw EServerError(u"No se pudo escribir la clave del historial " + U(file) + u".");
    }
    // link refuses to replace an existing name, where rename would overwrite a key that another
    // process may already be using.
    const int linked = ::link(temp.c_str(), file.c_str());
    // Kept now because the unlink below may change errno.
    const int why = errno;
    ::unlink(temp.c_str());
    if (linked == 0)
        return true;
    if (why == EEXIST)
        return false;
    throw EServerError(u"No se pudo crear la clave del historial " + U(file) + u": " +
                       U(std::strerror(why)) + u".");
}

} // namespace

std::string DefaultHistoryKeyFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // Only an absolute path is accepted; a relative one is ignored as if the variable were unset.
    if (config && *config == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home && *home ? home : ".") + "/.config";
    }
    return folder + "/zorvan/historial.clave";
}

HistoryKey ReadHistoryKey(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            throw EServerError(u"Falta la clave del historial de cambios (" + U(file) +
                               u"). Restáurela de su copia de seguridad, o indique dónde está.");
        throw EServerError(u"No se pudo leer la clave del historial de cambios (" + U(file) +
                           u"): " + U(std::strerror(errno)) + u".");
    }
    struct stat st {};
    ::fstat(fd, &st);
    // The mode is asked of the open descriptor, not of the path, so it belongs to the very file
    // read below. One bit for group or others is enough to refuse: 0640 fails, 0600 and 0400 pass.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        throw EServerError(u"La clave del historial de cambios (" + U(file) +
                           u") la pueden leer otros usuarios; déjela solo para su dueño "
                           u"(chmod 600).");
    }
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // A failed read gives -1 and so an empty text, which the length test below turns away as not a
    // key.
    std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    sodium_memzero(buf, sizeof buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    HistoryKey key;
    key.Bytes.resize(kKeyBytes);
    std::size_t got = 0;
    // With no characters to ignore and no end pointer, sodium_hex2bin fails at the first character
    // that is not a hexadecimal digit.
    const bool ok = text.size() == kKeyBytes * 2 &&
                    sodium_hex2bin(key.Bytes.data(), key.Bytes.size(), text.data(), text.size(),
                                   nullptr, &got, nullptr) == 0 &&
                    got == kKeyBytes;
    // Wiped before the result is looked at, so the refusal path clears it too.
    sodium_memzero(text.data(), text.size());
    if (!ok)
        throw EServerError(u"El archivo " + U(file) +
                           u" no es una clave del historial de cambios.");
    return key;
}

HistoryKey ReadOrMakeHistoryKey(const std::string& file, bool* made) {
    if (made)
        *made = false;
    if (::access(file.c_str(), F_OK) == 0)
        return ReadHistoryKey(file);
    RequireSodium();
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        // Noted before the folder is made: only a folder created here gets its mode set, and one
        // that was already there keeps its own.
        const bool existed = std::filesystem::exists(folder, ec);
        std::filesystem::create_directories(folder, ec);
        if (ec)
            throw EServerError(u"No se pudo crear la carpeta " + U(folder.string()) + u": " +
                               U(ec.message()) + u".");
        if (!existed)
            ::chmod(folder.c_str(), 0700);
    }
    unsigned char bytes[kKeyBytes];
    randombytes_buf(bytes, sizeof bytes);
    std::string text = Hex(bytes, sizeof bytes) + "\n";
    sodium_memzero(bytes, sizeof bytes);
    const bool mine = WriteNew(file, text);
    sodium_memzero(text.data(), text.size());
    if (made)
        *made = mine;
    // Reads the file instead of returning the bytes made above: when WriteNew answered false, the
    // key in force is the other process's.
    return ReadHistoryKey(file);
}

std::string MakeHistoryIdentity(IStoreConnection& c, const HistoryKey& key) {
    RequireSodium();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    const std::string identity = Hex(bytes, sizeof bytes);
    const auto& d = c.Dialect();
    // Emptying the table first leaves exactly one row, which ReadHistoryIdentity insists on.
    ExecuteBound(c, "DELETE FROM GN_HISTK", {});
    ExecuteBound(
        c,
        "INSERT INTO GN_HISTK (IDE_BASE, HUE_BASE, FEC_CLAV) VALUES (" + d.Placeholder(1) + ", " +
            d.Placeholder(2) + ", " + d.Placeholder(3) + ")",
        {Variant(U(identity)), Variant(U(IdentityHash(key, identity))), Variant(dt::Now())});
    return identity;
}

std::string ReadHistoryIdentity(IStoreConnection& c, const HistoryKey& key) {
    auto st = c.Prepare("SELECT IDE_BASE, HUE_BASE FROM GN_HISTK");
    std::string identity, hash;
    int rows = 0;
    while (st->Step()) {
        ++rows;
        identity = ustr::ToUtf8(st->Column(0, ColKind::VarChar).AsString());
        Variant h = st->Column(1, ColKind::VarChar);
        // A null hash becomes an empty text, which cannot equal the 64 digits of IdentityHash.
        hash = h.IsNull() ? std::string() : ustr::ToUtf8(h.AsString());
    }
    if (rows != 1)
        throw EServerError(u"La base de datos perdió la identidad de su historial de cambios "
                           u"(tabla GN_HISTK): fue alterada fuera del servidor.");
    // The identity becomes part of a file name, so nothing but the 32 lower-case digits Hex
    // produces is let through; a slash or a dot fails here.
    bool hex = identity.size() == 32;
    for (char ch : identity)
        hex = hex && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
    if (!hex || hash != IdentityHash(key, identity))
        throw EServerError(u"La clave del historial de cambios no es la de esta base de datos, "
                           u"o la identidad de su historial (tabla GN_HISTK) fue alterada fuera "
                           u"del servidor.");
    return identity;
}

std::string WitnessFileFor(const std::string& keyFile, const std::string& identity) {
    const std::filesystem::path folder = std::filesystem::path(keyFile).parent_path();
    return (folder / ("historial-" + identity + ".testigo")).string();
}

} // namespace zsrv
