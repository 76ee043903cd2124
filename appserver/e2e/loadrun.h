#pragma once
// The load of many desktops on one server: Clients connections (one session and one thread each)
// fetch their own company's detail rows and, every FetchesPerApply fetches, apply a one-row
// change to them, for Duration. Each client works on a company of its own (FirstCompany + i),
// so no apply is refused for a conflict: any error counts.
#include "client/remoteserver.h"
#include "platform/core/ustring.h"
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zve2e {

struct LoadOptions {
    std::string Url; // http://127.0.0.1:PORT
    UnicodeString User, Password;
    int Clients = 16;
    std::chrono::milliseconds Duration{2000};
    int FetchesPerApply = 4;
    int FirstCompany = 1;
};

// What one desktop last saved: the second detail row of its company, by its convention date.
struct LoadDesktop {
    int Company = 0;
    Variant ConventionDate;    // FEC_CONV of the row
    int LastSaved = -1;        // DIA_PERI the last acknowledged save wrote; -1 when none was
    bool UnknownAfter = false; // a save after it failed, and may or may not have been applied
};

struct LoadResult {
    std::int64_t Requests = 0; // fetches and applies, each one request
    std::int64_t Applies = 0;
    std::int64_t Errors = 0;
    std::string FirstError;
    double Seconds = 0;
    double P50Us = 0, P99Us = 0;
    std::vector<LoadDesktop> Desktops;
    double PerSecond() const { return Seconds > 0 ? static_cast<double>(Requests) / Seconds : 0; }
};

// Logs every client in first (not timed), then runs them together. Raises when a login fails.
LoadResult RunLoad(const LoadOptions& options);
// "16 conexiones, 2.0 s: 12345 peticiones (1234 aplicaciones), 6172 pet/s, p50 2100 us,
// p99 5400 us, 0 errores"
std::string Describe(const LoadOptions& options, const LoadResult& r);

} // namespace zve2e
