#pragma once
// The PostgreSQL store (libpq), opened by an address "postgresql://[user@]host[:port]/database"
// (libpq's own URI, so "?options=-csearch_path%3Dname" and the like work). The database must
// exist; `zorvan-appserver init` fills an empty one. Keep the password out of the address: libpq
// reads it from the password file (PGPASSFILE, ~/.pgpass); an address that holds one still works,
// but no message or Uri() ever shows it.
//
// What it keeps the same as the embedded store:
// - dates as TIMESTAMP(3), to the millisecond; text as VARCHAR(n), never padded;
// - LIKE with no escape character (ESCAPE ''), matching letter case exactly; UPPER raises
//   accented letters: the database's character type must do so, which is checked on first
//   connect (a database created with LC_CTYPE "C" is refused with a clear message);
// - a failed row of a change set undoes only itself: BeginRow sets a savepoint;
// - writers wait for each other up to the busy timeout: lock_timeout is the busy timeout, a
//   lock held past it (or a deadlock) raises EStoreError(Busy). Unlike the embedded store, two
//   writers proceed together while they touch different rows;
// - a commit returns once the database made it durable (synchronous_commit on for the session).
//
// A connection lost while no transaction is open is opened again on next use (a read, or the
// BEGIN of a write, whose failure proved nothing ran, is retried once); one lost inside a
// transaction raises EStoreError and the transaction is gone, nothing of it kept.
#include "appserver/store/store.h"

namespace zsrv {

// `uri` is the whole address. Connects once to check the server (and its UPPER) before returning.
std::shared_ptr<IStore> OpenPgStore(const std::string& uri, const StoreOptions& options);

// The address as messages show it: scheme, user, host, port and database; no password and no
// parameters.
std::string ShownPgUri(const std::string& uri);

// True when `uri` names a PostgreSQL database ("postgresql://" or "postgres://").
bool IsPgUri(std::u16string_view uri);

} // namespace zsrv
