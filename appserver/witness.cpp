/*
 * Appends the heads of history chains to a tab-separated text file and reads that file back into
 * one head per chain. AppendWitness builds all its lines first and passes them on in a single
 * write; ReadWitness replays the lines in file order, so that a later line can replace an earlier
 * one. The two share the field order and the reseal marker, so a change to either in one function
 * must be matched in the other. Failures are raised as EServerError.
 */
#include "appserver/witness.h"
#include "appserver/store/isodate.h"
#include "platform/core/exceptions.h"
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace zsrv {
namespace {

UnicodeString U(const std::string& s) {
    return ustr::FromUtf8(s);
}

constexpr char kResealed[] = "resellado";

// The whole field must be a number that fits 64 bits: "12" passes, while "12x", " 12" and an empty
// field do not.
bool ReadInt(std::string_view text, std::int64_t& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

} // namespace

void AppendWitness(const std::string& file, const std::vector<HistoryHead>& heads, bool resealed) {
    if (heads.empty())
        return;
    std::string text;
    for (const auto& h : heads) {
        std::string when;
        FormatIsoDate(h.When, when);
        text += std::to_string(h.Chain) + '\t' + std::to_string(h.Number) + '\t' + h.Hash + '\t' +
                when + (resealed ? std::string("\t") + kResealed : std::string()) + '\n';
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EServerError(u"No se pudo abrir el testigo del historial " + U(file) + u": " +
                           U(std::strerror(errno)) + u".");
    // A short write counts as a failure too, and the sync is tried only after a full write.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                    ::fsync(fd) == 0;
    // Kept before close, which may set errno itself.
    const int why = errno;
    ::close(fd);
    if (!ok)
        throw EServerError(u"No se pudo escribir en el testigo del historial " + U(file) + u": " +
                           U(std::strerror(why)) + u".");
}

WitnessedHeads ReadWitness(const std::string& file, bool* exists) {
    WitnessedHeads out;
    if (exists)
        *exists = false;
    std::ifstream in(file);
    if (!in) {
        // Only an absent file means "nothing witnessed yet"; one that is there but cannot be
        // opened raises below.
        if (errno == ENOENT && ::access(file.c_str(), F_OK) != 0)
            return out;
        throw EServerError(u"No se pudo leer el testigo del historial " + U(file) + u".");
    }
    if (exists)
        *exists = true;
    std::string line;
    std::int64_t number = 0;
    while (std::getline(in, line)) {
        // Empty lines are counted before they are skipped, so the number in the error is the
        // line's real place in the file.
        ++number;
        if (line.empty())
            continue;
        std::vector<std::string_view> fields;
        std::string_view rest(line);
        for (;;) {
            auto tab = rest.find('\t');
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos)
                break;
            rest.remove_prefix(tab + 1);
        }
        HistoryHead h;
        std::int64_t chain = 0;
        const bool ok = (fields.size() == 4 || (fields.size() == 5 && fields[4] == kResealed)) &&
                        ReadInt(fields[0], chain) && chain >= -32768 && chain <= 32767 &&
                        ReadInt(fields[1], h.Number) && h.Number >= 0 &&
                        ParseIsoDate(fields[3], h.When);
        if (!ok)
            throw EServerError(u"La línea " + ustr::IntToStr(number) + u" del testigo " + U(file) +
                               u" no es de un testigo del historial.");
        h.Chain = static_cast<std::int32_t>(chain);
        h.Hash = std::string(fields[2]);
        auto at = out.find(h.Chain);
        // Heads 10, 12, 11 of one chain leave 12. A resealed line numbered 5 then replaces it
        // although it is lower, and a plain 6 after that replaces the 5. On equal numbers the
        // earlier line stays, unless the later one is resealed.
        if (fields.size() == 5 || at == out.end() || h.Number > at->second.Number)
            out[h.Chain] = std::move(h);
    }
    return out;
}

} // namespace zsrv
