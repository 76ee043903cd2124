#pragma once
// zorvan-appserver's commands, callable in process:
//   init --database URI --admin NAME [--companies N]
// creates a database with the schema, demo data and the administrator NAME, whose password is
// read from the console's input (asked twice, without echo, on a terminal).
//   serve --database URI [--listen HOST:PORT] [--cert FILE --key FILE] [--session-idle SECONDS]
//         [--threads N] ...
// serves the server object over JSON-RPC on HTTP (HTTPS with a certificate and key) until SIGTERM
// or SIGINT, logging one line per request on standard error. Sessions live in the database, so
// several of these processes on one database serve each other's clients.
//   verify --database URI [--witness FILE] [--history-key FILE] [--repair-from-witness]
// checks the change history with its key, against its witness and against the tables, and names
// every company and row that does not match (exit status 1), or says how many rows it checked
// (0); --repair-from-witness records what it found so that the server writes again.
//   history reseal --database URI --company N --reason TEXT [--history-key FILE]
// records what is found wrong with company N's history, with the reason, as a history row.
// init, serve and verify read the history's key from --history-key FILE, by default
// historial.clave in the user's configuration folder (historykey.h); init makes it.
//   user add|passwd|grant|revoke|disable|enable|list --database URI ...
// administers the users; a password is read as init reads it.
// URI: "sqlite:PATH" or "postgresql://[USER@]HOST[:PORT]/DATABASE". The usage text says it all in
// the users' words.
#include "appserver/rpc/rpcserver.h"
#include <iosfwd>
#include <string>
#include <vector>

namespace zsrv {

// Where a command reads passwords and writes what it says. Passwords are prompted for and read
// without echo only when In is the process's standard input on a terminal.
struct CommandConsole {
    std::istream& In;
    std::ostream& Out;
    std::ostream& Err;
};

// Runs one command line (args without the program's name). Returns the exit status: 0 done,
// 1 failed (the reason on Err), 2 a wrong command line (what is wrong, or the usage, on Err).
// Errors of the server and the store never escape: they are said on Err with status 1.
int RunServerCommand(const std::vector<std::string>& args, const CommandConsole& console);

// What serve's command line asks for.
struct ServeOptions {
    std::string Database, HistoryKey; // the key's file: empty, the default one
    zrpc::RpcServerOptions Rpc;       // the endpoint's (its Sessions, Guesses and Log unset)
    int DbConnections = 0;
};
// Reads serve's options (without the word "serve"): 0, or 2 having said on Err what is wrong.
int ReadServeOptions(const std::vector<std::string>& words, const CommandConsole& console,
                     ServeOptions& out);

} // namespace zsrv
