// zorvan-appserver: the application server's command line.
//   zorvan-appserver init --database URI --admin NAME [--companies N]
// creates a database with the schema, demo data and the administrator NAME, whose password is
// read from standard input (asked twice, without echo, on a terminal).
//   zorvan-appserver serve --database URI [--listen HOST:PORT] [--cert FILE --key FILE]
//                          [--session-idle SECONDS] [--threads N]
// serves the server object over JSON-RPC on HTTP (HTTPS with a certificate and key) until SIGTERM
// or SIGINT, logging one line per request on standard error. Sessions live in the database, so
// several of these processes on one database serve each other's clients.
//   zorvan-appserver verify --database URI
// walks the hash chain of the change history and names the first row that does not match (exit
// status 1), or says how many rows it checked (0).
//   zorvan-appserver user add|passwd|grant|revoke|disable|enable|list --database URI ...
// administers the users (see Usage); a password is read from standard input as init reads it.
// URI: "sqlite:PATH" or "postgresql://[USER@]HOST[:PORT]/DATABASE".
#include "appserver/cli/dbsessions.h"
#include "appserver/history.h"
#include "appserver/rpc/rpcserver.h"
#include "appserver/serverobject.h"
#include "appserver/store/connectionpool.h"
#include "appserver/store/demodata.h"
#include "appserver/store/store.h"
#include "appserver/users.h"
#include "platform/core/exceptions.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

int Usage() {
    std::fprintf(
        stderr, "Uso:\n"
                "  zorvan-appserver init --database URI --admin NOMBRE [--companies N]\n"
                "      Crea la base de datos con datos de demostración y el usuario\n"
                "      administrador NOMBRE; la contraseña se lee de la entrada estándar.\n"
                "  zorvan-appserver serve --database URI [--listen SERVIDOR:PUERTO]\n"
                "                        [--cert ARCHIVO --key ARCHIVO] [--session-idle SEGUNDOS]\n"
                "                        [--threads N] [--password-threads N]\n"
                "                        [--password-queue N] [--login-lock-after N]\n"
                "                        [--login-lock-minutes M] [--read-timeout SEGUNDOS]\n"
                "                        [--idle-timeout SEGUNDOS]\n"
                "                        [--max-connections-per-address N]\n"
                "                        [--max-requests-per-address N] [--db-connections N]\n"
                "      Atiende a los escritorios por la red (por omisión en 127.0.0.1:8211)\n"
                "      hasta recibir SIGTERM. Con --cert y --key, solo por HTTPS.\n"
                "      --threads: llamadas atendidas a la vez (por omisión, el doble de los\n"
                "      núcleos, de 8 a 32).\n"
                "      --password-threads: contraseñas comprobadas a la vez (2), aparte;\n"
                "      --password-queue: inicios de sesión en espera (16); el siguiente\n"
                "      recibe \"Servidor ocupado, intente de nuevo.\"\n"
                "      Tras 3 contraseñas erradas cada intento espera más (de 1 a 16 s);\n"
                "      --login-lock-after: errores que bloquean a un usuario (10; a una\n"
                "      dirección, el triple) durante --login-lock-minutes (15).\n"
                "      --read-timeout: segundos para que llegue una petición empezada, sus\n"
                "      cabeceras incluidas (30); --idle-timeout: segundos que se espera la\n"
                "      siguiente (120). Por dirección del cliente, a lo sumo\n"
                "      --max-connections-per-address conexiones (256) y\n"
                "      --max-requests-per-address peticiones atendidas a la vez (64).\n"
                "      --db-connections: conexiones a la base de datos que comparten todas\n"
                "      las sesiones (por omisión, --threads más --password-threads); quien\n"
                "      no encuentra una libre en 2 s recibe \"Servidor ocupado\".\n"
                "  zorvan-appserver verify --database URI\n"
                "      Comprueba que el historial de cambios no fue alterado fuera del\n"
                "      servidor; nombra el primer registro que no coincide.\n"
                "  zorvan-appserver user add --database URI NOMBRE [--type A|U]\n"
                "                            --companies 1,2|all\n"
                "  zorvan-appserver user passwd --database URI NOMBRE\n"
                "  zorvan-appserver user grant|revoke --database URI NOMBRE --companies 1,2|all\n"
                "  zorvan-appserver user disable|enable --database URI NOMBRE\n"
                "  zorvan-appserver user list --database URI\n"
                "      Administra los usuarios; add y passwd leen la contraseña de la entrada\n"
                "      estándar. Deshabilitar a un usuario cierra sus sesiones.\n"
                "URI: sqlite:RUTA o postgresql://[USUARIO@]SERVIDOR[:PUERTO]/BASE (la\n"
                "contraseña de PostgreSQL va en el archivo de contraseñas, no en la URI).\n");
    return 2;
}

// One line from standard input, without its line end; echo off on a terminal.
bool ReadSecretLine(const char* prompt, std::string& out) {
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool ok = static_cast<bool>(std::getline(std::cin, out));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    return ok;
}

// The administrator's user code: the name's letters and digits, upper case, up to 8.
UnicodeString UserCodeFor(const UnicodeString& name) {
    UnicodeString code;
    for (char16_t c : ustr::UpperAZ(name))
        if (((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) && code.size() < 8)
            code += c;
    return code;
}

// A new password from standard input (twice on a terminal); false, having said why, when
// there is none or the two differ.
bool ReadNewPassword(const char* prompt, UnicodeString& out) {
    std::string password, again;
    bool ok = ReadSecretLine(prompt, password) && !password.empty();
    if (!ok)
        std::fprintf(stderr, "Falta la contraseña en la entrada estándar.\n");
    if (ok && ::isatty(STDIN_FILENO) &&
        (!ReadSecretLine("Repita la contraseña: ", again) || again != password)) {
        std::fprintf(stderr, "Las contraseñas no coinciden.\n");
        ok = false;
    }
    if (ok)
        out = ustr::FromUtf8(password);
    std::fill(password.begin(), password.end(), '\0');
    std::fill(again.begin(), again.end(), '\0');
    return ok;
}

void Wipe(UnicodeString& s) {
    std::fill(s.begin(), s.end(), u'\0');
}

int Init(int argc, char** argv) {
    std::string database, admin;
    int companies = 5;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (a == "--database")
            database = argv[++i];
        else if (a == "--admin")
            admin = argv[++i];
        else if (a == "--companies")
            companies = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (database.empty() || admin.empty())
        return Usage();
    zsrv::NewUser user;
    user.Name = ustr::FromUtf8(admin);
    user.Code = UserCodeFor(user.Name);
    user.Type = u"A";
    if (user.Code.empty()) {
        std::fprintf(stderr, "El nombre del administrador debe tener letras o dígitos.\n");
        return 1;
    }
    if (!ReadNewPassword("Contraseña del administrador: ", user.Password))
        return 1;
    zsrv::DemoOptions o;
    o.Companies = companies;
    o.Users.push_back(std::move(user));
    zsrv::CreateDemoDatabase(ustr::FromUtf8(database), o);
    Wipe(o.Users[0].Password);
    std::printf("Base de datos creada con %d empresas y el administrador %s (código %s).\n",
                companies, admin.c_str(), ustr::ToUtf8(o.Users[0].Code).c_str());
    return 0;
}

int Verify(int argc, char** argv) {
    std::string database;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (a == "--database")
            database = argv[++i];
        else
            return Usage();
    }
    if (database.empty())
        return Usage();
    auto store = zsrv::OpenStore(ustr::FromUtf8(database));
    auto c = store->Connect();
    zsrv::HistoryCheck check = zsrv::VerifyHistory(*c);
    if (!check.Intact) {
        std::fprintf(stderr, "%s\n", ustr::ToUtf8(check.Message).c_str());
        return 1;
    }
    std::printf("Historial de cambios íntegro: %lld registros comprobados.\n",
                static_cast<long long>(check.Rows));
    return 0;
}

// "1,2,5" or "all"; false when it is neither.
bool ReadCompanies(const std::string& text, zsrv::IStoreConnection& c,
                   std::vector<std::int16_t>& out) {
    if (text == "all") {
        out = zsrv::AllCompanyCodes(c);
        return true;
    }
    out.clear();
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || errno || *end || v < 1 || v > 32767)
            return false;
        out.push_back(static_cast<std::int16_t>(v));
        at = comma + 1;
    }
    return !out.empty();
}

std::string JoinCompanies(const std::vector<std::int16_t>& companies) {
    std::string s;
    for (std::int16_t c : companies)
        s += (s.empty() ? "" : ",") + std::to_string(c);
    return s.empty() ? "-" : s;
}

void PrintUsers(const std::vector<zsrv::UserListing>& users) {
    std::printf("%-20s %-8s %-4s %-20s %-6s %s\n", "NOMBRE", "CODIGO", "TIPO", "EMPRESAS", "ACTIVO",
                "ULTIMO INGRESO");
    for (const auto& u : users) {
        std::string last = "nunca";
        if (u.LastLogin)
            last = dt::ToIso(*u.LastLogin).substr(0, 19);
        std::printf("%-20s %-8s %-4s %-20s %-6s %s\n", ustr::ToUtf8(u.Name).c_str(),
                    ustr::ToUtf8(u.Code).c_str(), ustr::ToUtf8(u.Type).c_str(),
                    JoinCompanies(u.Companies).c_str(), u.Enabled ? "si" : "no", last.c_str());
    }
}

int User(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string action = argv[2];
    std::string database, name, type = "U", companies;
    bool typeGiven = false, companiesGiven = false;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            if (!name.empty())
                return Usage();
            name = a;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        if (a == "--database")
            database = argv[++i];
        else if (a == "--type")
            type = argv[++i], typeGiven = true;
        else if (a == "--companies")
            companies = argv[++i], companiesGiven = true;
        else
            return Usage();
    }
    const bool list = action == "list", add = action == "add",
               changesCompanies = add || action == "grant" || action == "revoke";
    if (database.empty() || list != name.empty() || changesCompanies != companiesGiven ||
        (typeGiven && !add))
        return Usage();
    if (!list && action != "passwd" && !changesCompanies && action != "disable" &&
        action != "enable")
        return Usage();
    if (type != "A" && type != "U") {
        std::fprintf(stderr, "--type es A (administrador) o U (usuario).\n");
        return 2;
    }
    auto store = zsrv::OpenStore(ustr::FromUtf8(database));
    auto c = store->Connect();
    zsrv::OpenSchema(*c);
    if (list) {
        PrintUsers(zsrv::ListUsers(*c));
        return 0;
    }
    std::vector<std::int16_t> codes;
    if (changesCompanies && !ReadCompanies(companies, *c, codes)) {
        std::fprintf(stderr, "--companies espera códigos de empresa separados por comas, o all.\n");
        return 2;
    }
    const UnicodeString who = ustr::FromUtf8(name);
    if (add) {
        zsrv::NewUser u;
        u.Name = who;
        u.Code = UserCodeFor(who);
        u.Type = ustr::FromUtf8(type);
        u.Companies = codes;
        if (u.Code.empty()) {
            std::fprintf(stderr, "El nombre del usuario debe tener letras o dígitos.\n");
            return 1;
        }
        if (!ReadNewPassword("Contraseña del usuario: ", u.Password))
            return 1;
        try {
            zsrv::AddUser(*c, u, zsrv::PasswordCost::Interactive());
        } catch (...) {
            Wipe(u.Password);
            throw;
        }
        Wipe(u.Password);
        std::printf("Usuario %s creado (código %s).\n", name.c_str(), ustr::ToUtf8(u.Code).c_str());
    } else if (action == "passwd") {
        UnicodeString password;
        if (!ReadNewPassword("Nueva contraseña: ", password))
            return 1;
        try {
            zsrv::SetPassword(*c, who, password, zsrv::PasswordCost::Interactive());
        } catch (...) {
            Wipe(password);
            throw;
        }
        Wipe(password);
        std::printf("Contraseña de %s cambiada.\n", name.c_str());
    } else if (action == "grant") {
        zsrv::GrantCompanies(*c, who, codes);
        std::printf("Empresas %s concedidas a %s.\n", JoinCompanies(codes).c_str(), name.c_str());
    } else if (action == "revoke") {
        zsrv::RevokeCompanies(*c, who, codes);
        std::printf("Empresas %s retiradas a %s; sus sesiones se cerraron.\n",
                    JoinCompanies(codes).c_str(), name.c_str());
    } else {
        const bool enable = action == "enable";
        zsrv::SetUserEnabled(*c, who, enable);
        std::printf(enable ? "Usuario %s habilitado.\n"
                           : "Usuario %s deshabilitado; sus sesiones se cerraron.\n",
                    name.c_str());
    }
    return 0;
}

bool Loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool ReadCount(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int Serve(int argc, char** argv) {
    std::string database, listen = "127.0.0.1:8211", cert, key;
    // Each event loop waits on the database while it serves a call, so the loops are as many as
    // the calls the database should see at once: more than the cores, since a loop mostly waits
    // (with as many loops as cores, two of sixteen busy desktops share a loop and wait on each
    // other).
    long idleSeconds = 1800,
         threads = std::clamp<long>(2L * std::thread::hardware_concurrency(), 8, 32),
         passwordThreads = 2, passwordQueue = 16, lockAfter = 10, lockMinutes = 15,
         readTimeout = 30, idleTimeout = 120, connectionsPerAddress = 256, requestsPerAddress = 64,
         dbConnections = -1;
    // The limits, each with its range and what a wrong value is told.
    struct Count {
        const char* Name;
        long Lo, Hi;
        long* Value;
        const char* Says;
    };
    const Count counts[] = {
        {"--session-idle", 1, 30L * 24 * 3600, &idleSeconds, "segundos, de 1 a 2592000"},
        {"--threads", 1, 64, &threads, "un número de 1 a 64"},
        {"--password-threads", 1, 16, &passwordThreads, "un número de 1 a 16"},
        {"--password-queue", 0, 1000, &passwordQueue, "un número de 0 a 1000"},
        {"--login-lock-after", 2, 1000, &lockAfter, "un número de 2 a 1000"},
        {"--login-lock-minutes", 1, 1440, &lockMinutes, "minutos, de 1 a 1440"},
        {"--read-timeout", 1, 3600, &readTimeout, "segundos, de 1 a 3600"},
        {"--idle-timeout", 1, 86400, &idleTimeout, "segundos, de 1 a 86400"},
        {"--max-connections-per-address", 1, 100000, &connectionsPerAddress,
         "un número de 1 a 100000"},
        {"--max-requests-per-address", 1, 10000, &requestsPerAddress, "un número de 1 a 10000"},
        {"--db-connections", 1, 1000, &dbConnections, "un número de 1 a 1000"},
    };
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        const Count* count = nullptr;
        for (const auto& c : counts)
            if (a == c.Name)
                count = &c;
        if (count) {
            if (!ReadCount(v, count->Lo, count->Hi, *count->Value)) {
                std::fprintf(stderr, "%s espera %s.\n", count->Name, count->Says);
                return 2;
            }
        } else if (a == "--database")
            database = v;
        else if (a == "--listen")
            listen = v;
        else if (a == "--cert")
            cert = v;
        else if (a == "--key")
            key = v;
        else
            return Usage();
    }
    if (database.empty())
        return Usage();
    zrpc::RpcServerOptions o;
    if (!zrpc::ParseHostPort(listen, o.Address, o.Port)) {
        std::fprintf(stderr, "--listen espera SERVIDOR:PUERTO (por ejemplo 127.0.0.1:8211).\n");
        return 2;
    }
    if (cert.empty() != key.empty()) {
        std::fprintf(stderr, "--cert y --key van juntos.\n");
        return 2;
    }
    o.CertificateFile = cert;
    o.KeyFile = key;
    o.Threads = static_cast<int>(threads);
    o.SessionIdleTimeout = std::chrono::seconds(idleSeconds);
    o.PasswordThreads = static_cast<int>(passwordThreads);
    o.PasswordQueue = static_cast<std::size_t>(passwordQueue);
    o.Throttle.UserLockAfter = static_cast<int>(lockAfter);
    o.Throttle.AddressLockAfter = static_cast<int>(3 * lockAfter);
    o.Throttle.LockTime = std::chrono::minutes(lockMinutes);
    o.ReadTimeout = std::chrono::seconds(readTimeout);
    o.IdleTimeout = std::chrono::seconds(idleTimeout);
    o.MaxConnectionsPerAddress = static_cast<int>(connectionsPerAddress);
    o.MaxRequestsPerAddress = static_cast<int>(requestsPerAddress);

    // Every loop and password thread may hold one connection at a time: by default none waits.
    zsrv::ConnectionPoolOptions po;
    po.Size = dbConnections > 0 ? static_cast<int>(dbConnections)
                                : static_cast<int>(threads + passwordThreads);
    auto store =
        std::make_shared<zsrv::ConnectionPool>(zsrv::OpenStore(ustr::FromUtf8(database)), po);
    ZNmGotraDmr server(store);
    zsrv::CheckWritable(*store->Connect());
    zsrv::DbSessionOptions so;
    so.IdleTimeout = o.SessionIdleTimeout;
    o.Sessions = std::make_shared<zsrv::DbSessionRegistry>(
        store, [&server](const SessionInfo& info) { return server.Resume(info); }, so);
    o.Log = zrpc::StderrLogSink();

    zrpc::RpcServer endpoint(server, o);
    endpoint.Start();
    endpoint.StopOnSignals();
    const std::string host =
        o.Address.find(':') != std::string::npos ? "[" + o.Address + "]" : o.Address;
    std::printf("zorvan-appserver: atiende en %s://%s:%u/rpc (base de datos %s)\n",
                endpoint.Secure() ? "https" : "http", host.c_str(),
                static_cast<unsigned>(endpoint.Port()), ustr::ToUtf8(store->Uri()).c_str());
    std::fflush(stdout);
    if (!Loopback(o.Address) && !endpoint.Secure())
        std::fprintf(stderr, "Aviso: atiende fuera de loopback sin HTTPS; las contraseñas "
                             "viajan sin cifrar. Use --cert y --key.\n");
    endpoint.Wait();
    std::printf("zorvan-appserver: detenido.\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    try {
        if (std::strcmp(argv[1], "init") == 0)
            return Init(argc, argv);
        if (std::strcmp(argv[1], "serve") == 0)
            return Serve(argc, argv);
        if (std::strcmp(argv[1], "verify") == 0)
            return Verify(argc, argv);
        if (std::strcmp(argv[1], "user") == 0)
            return User(argc, argv);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    return Usage();
}
