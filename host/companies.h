#pragma once
// The companies a user may open, asked of the application server with the user's password: the
// login dialog's check of the password and its company list in one call.
#include "host/hostoptions.h"
#include <cstdint>
#include <vector>

struct CompanyItem {
    std::int16_t Code = 0;
    UnicodeString Name;
};

// Logs in as login says, reads the session's companies (provider DtsPGnUempr) and logs out.
// Raises the server's error as it is (a wrong password, an unreachable server, a missing
// database), with its Spanish message.
std::vector<CompanyItem> ListCompanies(const HostLogin& login);
