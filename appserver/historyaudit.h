#pragma once
// The administrator's checks and repairs of the change history: what `zorvan-appserver verify`
// and `zorvan-appserver history reseal` do, on a database of the current schema (an older one is
// checked as it was hashed).
#include "appserver/history.h"
#include <string>
#include <vector>

namespace zsrv {

struct HistoryAuditOptions {
    std::string KeyFile;     // "" for DefaultHistoryKeyFile()
    std::string WitnessFile; // "" for the one beside the key; else a copy kept elsewhere
    // Records each break found as a new history row of its company (ResealHistory), and witnesses
    // the chains' new heads, so the server accepts changes to those companies again.
    bool Repair = false;
};

struct HistoryAudit {
    bool Intact = false;            // nothing found (before any repair)
    std::vector<std::string> Lines; // what to tell the administrator, one finding a line
    std::vector<HistoryFinding> Findings;
};

// Raises EServerError when the key is missing or is not the database's.
HistoryAudit AuditHistory(IStoreConnection& c, const HistoryAuditOptions& o);

// Records, as a new history row of `company`'s chain with the administrator's `why`, whatever
// is found wrong with it, and witnesses its new head; returns what was found. Raises
// EServerError when the key is missing or is not the database's.
std::vector<HistoryFinding> ResealCompany(IStoreConnection& c, const std::string& keyFile,
                                          std::int32_t company, const UnicodeString& why);

} // namespace zsrv
