/*
 * Checks a database's change history and, when asked, records what is wrong so that the chains can
 * go on. From schema 7 on, the key is read first and gives the live witness path; the chains are
 * then verified against a witness, and the findings go to one shared reseal step. AuditHistory
 * covers every chain and words the result for the administrator, while ResealCompany handles a
 * single one and hands its findings back.
 */
#include "appserver/historyaudit.h"
#include "appserver/historykey.h"
#include "appserver/store/store.h"
#include "appserver/witness.h"
#include <map>
#include <set>

namespace zsrv {
namespace {

std::string Utf8(const UnicodeString& s) {
    return ustr::ToUtf8(s);
}

struct Opened {
    HistoryKey Key;
    std::string LiveWitness;
};

// The key has to be read before the witness can be located, because the identity that goes into
// its path is read with that key.
Opened OpenHistory(IStoreConnection& c, const std::string& keyFile) {
    Opened o;
    const std::string file = keyFile.empty() ? DefaultHistoryKeyFile() : keyFile;
    o.Key = ReadHistoryKey(file);
    o.LiveWitness = WitnessFileFor(file, ReadHistoryIdentity(c, o.Key));
    return o;
}

// Reseals each chain of `chains` in one transaction, then witnesses the new heads in `files`.
void Reseal(IStoreConnection& c, const std::set<std::int32_t>& chains,
            const std::vector<HistoryFinding>& findings, const UnicodeString& why,
            const HistoryKey& key, const std::vector<std::string>& files) {
    // One transaction covers all the chains: if the third of three fails, the first two are rolled
    // back as well and no witness file is touched.
    std::vector<HistoryHead> heads;
    c.BeginWrite();
    try {
        for (std::int32_t chain : chains)
            heads.push_back(ResealHistory(c, chain, findings, why, ChangeOrigin{}, key));
        c.Commit();
    } catch (...) {
        c.Rollback();
        throw;
    }
    // Reached only after the commit, so a witness can't get ahead of the database through a reseal
    // that was undone. The heads get the time of witnessing in place of the one they came with.
    const TDateTime now = dt::Now();
    for (auto& h : heads)
        h.When = now;
    for (const auto& f : files)
        AppendWitness(f, heads, true);
}

} // namespace

HistoryAudit AuditHistory(IStoreConnection& c, const HistoryAuditOptions& o) {
    HistoryAudit out;
    if (ReadSchemaVersion(c) < 7) {
        // No key, no witness and no replay: an older schema is checked by its unkeyed hashes
        // alone, and this branch returns before Repair is looked at.
        const HistoryCheck check = VerifyHistory(c, {nullptr, nullptr, false, nullptr});
        out.Intact = check.Intact();
        out.Findings = check.Findings;
        for (const auto& f : check.Findings)
            out.Lines.push_back(Utf8(f.Message));
        if (out.Intact)
            out.Lines.push_back("Historial de cambios íntegro: " + std::to_string(check.Rows) +
                                " registros comprobados (sin clave: la base de datos es de un "
                                "esquema anterior; ábrala una vez con \"zorvan-appserver serve\" "
                                "para firmar su historial).");
        return out;
    }
    const Opened h = OpenHistory(c, o.KeyFile);
    const std::string witnessFile = o.WitnessFile.empty() ? h.LiveWitness : o.WitnessFile;
    bool exists = false;
    const WitnessedHeads witnessed = ReadWitness(witnessFile, &exists);
    // Only a witness the caller named has to exist; a missing one at the default place is reported
    // further down instead.
    if (!exists && !o.WitnessFile.empty())
        throw EServerError(u"No existe el testigo " + ustr::FromUtf8(witnessFile) + u".");
    VerifyOptions vo;
    vo.Key = &h.Key;
    vo.Witness = &witnessed;
    const HistoryCheck check = VerifyHistory(c, vo);
    out.Findings = check.Findings;
    // Without a witness, rows cut from the end of a chain can go unnoticed, so an empty list of
    // findings is not enough.
    out.Intact = check.Intact() && exists;
    // Summed by chain, since one chain can have several findings: 3 and 2 missing for company 4
    // are told as 5.
    std::map<std::int32_t, std::int64_t> missing;
    for (const auto& f : check.Findings) {
        out.Lines.push_back(Utf8(f.Message));
        if (f.Missing)
            missing[f.Chain] += f.Missing;
    }
    if (!exists)
        out.Lines.push_back("No hay testigo del historial de esta base de datos en " + witnessFile +
                            ": no se puede saber si le faltan los últimos cambios. Si el "
                            "testigo se guarda en otro lugar, indíquelo con --witness ARCHIVO.");
    if (!missing.empty()) {
        std::string line = "Cambios que faltan desde lo que vio el testigo:";
        for (const auto& [chain, n] : missing)
            line += " empresa " + std::to_string(chain) + ": " + std::to_string(n) + ";";
        // Replaces the semicolon after the last company with the closing full stop.
        line.back() = '.';
        out.Lines.push_back(line);
    }
    if (out.Intact) {
        out.Lines.push_back("Historial de cambios íntegro: " + std::to_string(check.Rows) +
                            " registros comprobados, con su clave, contra el testigo " +
                            witnessFile + " y contra las tablas.");
        return out;
    }
    if (!o.Repair)
        return out;
    std::set<std::int32_t> chains;
    for (const auto& f : check.Findings)
        chains.insert(f.Chain);
    // The live witness is updated even when the check ran against a copy, because the server
    // compares with the live one.
    std::vector<std::string> files{h.LiveWitness};
    if (witnessFile != h.LiveWitness)
        files.push_back(witnessFile);
    // With no findings and no witness there is nothing to reseal, and the heads just verified
    // start the live witness.
    if (!chains.empty())
        Reseal(c, chains, check.Findings, u"verify --repair-from-witness", h.Key, files);
    else if (!exists)
        AppendWitness(h.LiveWitness, check.Heads);
    for (std::int32_t chain : chains)
        out.Lines.push_back("Registrado en el historial de la empresa " + std::to_string(chain) +
                            " lo ocurrido; el servidor vuelve a aceptar sus cambios.");
    return out;
}

// The reseal runs even when the check finds nothing.
std::vector<HistoryFinding> ResealCompany(IStoreConnection& c, const std::string& keyFile,
                                          std::int32_t company, const UnicodeString& why) {
    const Opened h = OpenHistory(c, keyFile);
    const WitnessedHeads witnessed = ReadWitness(h.LiveWitness);
    VerifyOptions vo;
    vo.Key = &h.Key;
    vo.Witness = &witnessed;
    vo.OnlyChain = &company;
    const HistoryCheck check = VerifyHistory(c, vo);
    Reseal(c, {company}, check.Findings, why, h.Key, {h.LiveWitness});
    return check.Findings;
}

} // namespace zsrv
