#pragma once
// The SQLite store: one database file in WAL mode with synchronous=FULL (a commit that returned
// survives a power cut), a busy timeout (a second writer waits instead of failing), foreign keys
// on, and strict tables so a value of the wrong type is refused by the file as well.
// Dates are kept as ISO text to the millisecond; LIKE is carried out with GLOB so that it matches
// letter case exactly, as other products do; UPPER also raises accented Latin letters.
#include "appserver/store/store.h"

namespace zsrv {

// `path` is a file name. Without options.Create the file must exist.
std::shared_ptr<IStore> OpenSqliteStore(const std::string& path, const StoreOptions& options);

} // namespace zsrv
