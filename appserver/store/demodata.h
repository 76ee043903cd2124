#pragma once
// Demo databases: the schema plus realistic data for the screen, the tests and the benchmarks.
// Companies 1..N each get a logo (PNG), five payroll classes, one parameter row, detail rows
// (one convention date a year, alternating day types "F" and "D") and two subdetail rows per
// detail row (two halves of the same year: same year, different start dates).
// No user and no password is built in: the caller names every user and gives every password.
#include "appserver/auth.h"
#include <memory>

namespace zsrv {

class IStore;

struct DemoOptions {
    int Companies = 5;             // 1 to 32767
    int DetailRowsPerCompany = 20; // convention dates, one a year back from 2024
    // The last this many companies get their payroll classes but no parameter, detail or
    // subdetail rows: companies to set up from scratch. 0 to Companies.
    int CompaniesWithoutParameters = 0;
    std::vector<NewUser> Users; // a user with no companies listed gets all of them
    PasswordCost Cost = PasswordCost::Interactive();
    std::string HistoryKeyFile; // "" for DefaultHistoryKeyFile(); made when missing
};

// Creates the database named by `uri` ("sqlite:PATH"), which must not exist or hold no table,
// with the schema and the demo data, in one transaction: on any failure it raises EServerError
// and no table is left behind.
std::shared_ptr<IStore> CreateDemoDatabase(const UnicodeString& uri, const DemoOptions& options);

// Fills an empty schema on `c` (inside the caller's transaction).
void FillDemoData(IStoreConnection& c, const DemoOptions& options);

// The demo company's name for code `code` (the demo data's own names, repeated with a number
// past the list).
UnicodeString DemoCompanyName(int code);

} // namespace zsrv
