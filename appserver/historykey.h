#pragma once
// Where the change history's secret lives: outside the database, so that whoever can write the
// database but cannot read this file cannot make a history row that verifies.
//
// The key file is "historial.clave" in the server's configuration folder ($XDG_CONFIG_HOME/zorvan/,
// by default ~/.config/zorvan/, of the user who runs the server), or a file an option names: 32
// random bytes in hexadecimal, readable by its owner only (0600). A key open to others is
// refused. Beside it lives one witness file per database (witness.h), named by the database's
// identity: a random text the database keeps in GN_HISTK with its hash keyed by the key, so an
// identity changed behind the server's back, or a key that is not the database's, shows.
#include "appserver/history.h"
#include <string>

namespace zsrv {

class IStoreConnection;

// $XDG_CONFIG_HOME/zorvan/historial.clave (HOME/.config when the variable is unset).
std::string DefaultHistoryKeyFile();

// Reads the key in `file`. Raises EServerError, saying what to do, when it is missing,
// unreadable, readable by others or not a key.
HistoryKey ReadHistoryKey(const std::string& file);
// The same, making the key first when the file does not exist (its folder 0700, the file 0600,
// written whole or not at all, so two processes making it at once read the same key); `made`
// tells whether this call made it.
HistoryKey ReadOrMakeHistoryKey(const std::string& file, bool* made = nullptr);

// Gives the database on `c` its identity (GN_HISTK), inside the caller's transaction, and
// returns it.
std::string MakeHistoryIdentity(IStoreConnection& c, const HistoryKey& key);
// The database's identity. Raises EServerError when it has none, or when its keyed hash does not
// match `key` (another database's key, or an identity changed behind the server's back).
std::string ReadHistoryIdentity(IStoreConnection& c, const HistoryKey& key);

// The witness file of the database `identity`: beside `keyFile`.
std::string WitnessFileFor(const std::string& keyFile, const std::string& identity);

} // namespace zsrv
