#pragma once
// Users, passwords and sessions as the database keeps them. Passwords are kept only as Argon2id
// hashes (libsodium's crypto_pwhash_str, which embeds salt and cost); session tokens only as a
// hash. Nothing here logs, returns or stores a password or a token in the clear.
#include "appserver/store/schema.h"
#include "platform/core/datetime.h"
#include "platform/core/ustring.h"
#include "platform/data/packet.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zsrv {

class IStoreConnection;

// Argon2id cost. Interactive is the default for real users; Minimal is for test and benchmark
// databases only, where hundreds of logins must stay fast.
struct PasswordCost {
    unsigned long long OpsLimit;
    std::size_t MemLimit;
    static PasswordCost Interactive();
    static PasswordCost Minimal();
};

// Raises EServerError when the password is empty or hashing fails (out of memory).
std::string HashPassword(std::u16string_view password, const PasswordCost& cost);
bool VerifyPassword(const std::string& hash, std::u16string_view password);

struct NewUser {
    UnicodeString Name; // login name; kept upper case, compared without case (a-z)
    UnicodeString Code; // user code, up to 8 characters
    UnicodeString Type; // user type, one character
    UnicodeString Password;
    std::vector<std::int16_t> Companies;
};

// Inside the caller's transaction. Raises EServerError (duplicate name or code, a code longer
// than 8, an unknown company).
void CreateUser(IStoreConnection& c, const NewUser& u, const PasswordCost& cost);

// The single message for a failed login: it never says which half was wrong.
extern const char16_t* const kLoginRefused;
// A right password of a user who may no longer log in.
extern const char16_t* const kUserDisabled;

// Checks user and password. Raises ELoginRefused(kLoginRefused) when the user is unknown or the
// password wrong (an unknown user costs the same time as a wrong password). The session info
// lists the user's companies in ascending order. A disabled user with the right password gets
// ELoginRefused(kUserDisabled). A login that succeeds is noted as the user's last.
SessionInfo Authenticate(IStoreConnection& c, std::u16string_view user,
                         std::u16string_view password);
// Whether a user of that login name exists (enabled or not).
bool UserExists(IStoreConnection& c, std::u16string_view user);
// The session info of a user found by user code (for a session resumed by its token); raises
// ELoginRefused(kLoginRefused) when the user no longer exists or is disabled.
SessionInfo LoadSessionInfo(IStoreConnection& c, const UnicodeString& userCode);

// Network sessions. A new session gets a random token (returned once, 64 hexadecimal digits) of
// which only the hash is stored, with the session's idle limit (`idleDays`, as the server that
// opens it was told): every server judges a session by its own limit, not by its own setting.
// FindSession gives the user code of a live session and marks it used; a session idle past its
// limit is dropped and not found. `now` is the server's time, passed in by callers that keep a
// clock of their own.
std::string CreateSession(IStoreConnection& c, const UnicodeString& userCode,
                          double idleDays = kDefaultSessionIdleDays);
// The same for a token made by the caller (the network endpoint makes its own): it must be 64
// lower-case hexadecimal digits, or EServerError is raised and nothing is stored.
void CreateSession(IStoreConnection& c, const std::string& token, const UnicodeString& userCode,
                   TDateTime now = dt::Now(), double idleDays = kDefaultSessionIdleDays);
std::optional<UnicodeString> FindSession(IStoreConnection& c, const std::string& token,
                                         TDateTime now = dt::Now());
void DropSession(IStoreConnection& c, const std::string& token);
// Drops every session idle past its limit; returns how many went.
std::int64_t DropIdleSessions(IStoreConnection& c, TDateTime now = dt::Now());

} // namespace zsrv
