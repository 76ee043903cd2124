#pragma once
// The administration of users from the command line: add, password, companies granted and
// revoked, disabled and enabled, listed. Users are named by their login name (compared without
// case, a-z). Each change runs in one transaction of its own on the connection given (nothing of
// it is left on a failure); an unknown user, an unknown company or a change that makes no sense
// raises EServerError with a Spanish message and changes nothing.
//
// The last enabled administrator with a company cannot be disabled nor lose every company: the
// change is refused saying why.
//
// A disabled user cannot log in, and its network sessions are dropped in the same transaction
// (every server process finds them gone at its next look in the database). Revoking companies
// drops the user's sessions as well: a session keeps the companies it logged in with, so it
// would still open a company revoked from it.
#include "appserver/auth.h"
#include "platform/core/datetime.h"
#include <optional>
#include <vector>

namespace zsrv {

struct UserListing {
    UnicodeString Name, Code, Type;
    std::vector<std::int16_t> Companies; // ascending
    bool Enabled = true;
    std::optional<TDateTime> LastLogin;
};

// Every company of the database, ascending (for "--companies all").
std::vector<std::int16_t> AllCompanyCodes(IStoreConnection& c);

void AddUser(IStoreConnection& c, const NewUser& u, const PasswordCost& cost);
void SetPassword(IStoreConnection& c, std::u16string_view name, std::u16string_view password,
                 const PasswordCost& cost);
// Companies the user already has are left as they are.
void GrantCompanies(IStoreConnection& c, std::u16string_view name,
                    const std::vector<std::int16_t>& companies);
// Companies the user does not have are ignored.
void RevokeCompanies(IStoreConnection& c, std::u16string_view name,
                     const std::vector<std::int16_t>& companies);
void SetUserEnabled(IStoreConnection& c, std::u16string_view name, bool enabled);
// By user code.
std::vector<UserListing> ListUsers(IStoreConnection& c);
// Lifts the waits and locks that failed logins put on the user's name, from every address (the
// counts of the addresses themselves stay). Every server process on the database sees it at the
// user's next attempt.
void UnlockUser(IStoreConnection& c, std::u16string_view name);

// Notes a login of the user now (outside a transaction or inside the caller's).
void RecordLogin(IStoreConnection& c, const UnicodeString& userCode);

} // namespace zsrv
