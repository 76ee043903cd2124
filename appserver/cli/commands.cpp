/*
 * Runs the subcommands of the server program. RunServerCommand picks one by the first word and
 * turns exceptions into a message and a status; the command reads the remaining words through
 * Options into local variables, opens the store and does its work. Serve takes its settings from
 * ReadServeOptions, which only checks and converts, then builds the pool, the server object and
 * the network endpoint in that order and waits until told to stop. The exit status is 0 when the
 * work was done, 1 when it failed and 2 when the command line was wrong.
 */
#include "appserver/cli/commands.h"
#include "appserver/cli/dbguesses.h"
#include "appserver/cli/dbsessions.h"
#include "appserver/history.h"
#include "appserver/historyaudit.h"
#include "appserver/historykey.h"
#include "appserver/rpc/rpcserver.h"
#include "appserver/serverobject.h"
#include "appserver/store/connectionpool.h"
#include "appserver/store/demodata.h"
#include "appserver/store/store.h"
#include "appserver/users.h"
#include "platform/core/console.h"
#include "platform/core/exceptions.h"
#include "platform/core/usercode.h"
#include <algorithm>
#include <arpa/inet.h>
#include <boost/program_options.hpp>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sys/resource.h>
#include <thread>

namespace zsrv {
namespace {

namespace po = boost::program_options;

// The defaults quoted here are plain text, and those of serve are set separately in
// ReadServeOptions, so a change there has to be repeated here. For instance, the 10 of
// --login-lock-after and the triple for an address are lockAfter and 3 * lockAfter.
const char kUsage[] =
    "Uso:\n"
    "  zorvan-appserver init --database URI --admin NOMBRE [--companies N]\n"
    "                       [--history-key ARCHIVO]\n"
    "      Crea la base de datos con datos de demostración y el usuario\n"
    "      administrador NOMBRE; la contraseña se lee de la entrada estándar.\n"
    "      Dice dónde está la clave del historial de cambios (por omisión\n"
    "      historial.clave en la carpeta de configuración, ~/.config/zorvan/;\n"
    "      --history-key: otro archivo), que se guarda aparte de la base de datos.\n"
    "  zorvan-appserver serve --database URI [--listen SERVIDOR:PUERTO]\n"
    "                        [--cert ARCHIVO --key ARCHIVO] [--session-idle SEGUNDOS]\n"
    "                        [--threads N] [--password-threads N]\n"
    "                        [--password-queue N] [--passwords-per-user N]\n"
    "                        [--passwords-per-address N] [--login-lock-after N]\n"
    "                        [--login-lock-minutes M] [--read-timeout SEGUNDOS]\n"
    "                        [--idle-timeout SEGUNDOS]\n"
    "                        [--max-connections-per-address N]\n"
    "                        [--max-requests-per-address N] [--db-connections N]\n"
    "                        [--max-answer-mb N] [--max-held-mb-per-address N]\n"
    "                        [--write-timeout SEGUNDOS] [--descriptor-reserve N]\n"
    "                        [--trusted-proxy DIRECCIÓN,...]\n"
    "                        [--history-key ARCHIVO]\n"
    "      Atiende a los escritorios por la red (por omisión en 127.0.0.1:8211)\n"
    "      hasta recibir SIGTERM. Con --cert y --key, solo por HTTPS.\n"
    "      --threads: llamadas atendidas a la vez (por omisión, el doble de los\n"
    "      núcleos, de 8 a 32).\n"
    "      --password-threads: contraseñas comprobadas a la vez (2), aparte;\n"
    "      --password-queue: inicios de sesión en espera (16); el siguiente\n"
    "      recibe \"Servidor ocupado, intente de nuevo.\"; de ellos, a lo sumo\n"
    "      --passwords-per-user (4) de un usuario y --passwords-per-address (8)\n"
    "      de una dirección, y el primero de cada usuario siempre tiene lugar.\n"
    "      Tras 3 contraseñas erradas cada intento espera más (de 1 a 16 s);\n"
    "      --login-lock-after: errores que bloquean a un usuario (10; a una\n"
    "      dirección, el triple) durante --login-lock-minutes (15).\n"
    "      --read-timeout: segundos para que llegue una petición empezada, sus\n"
    "      cabeceras incluidas (30); --idle-timeout: segundos que se espera la\n"
    "      siguiente (120). Por dirección del cliente, a lo sumo\n"
    "      --max-connections-per-address conexiones (256) y\n"
    "      --max-requests-per-address peticiones atendidas a la vez (64).\n"
    "      Una respuesta lleva a lo sumo --max-answer-mb megabytes de lecturas\n"
    "      (32); una lectura mayor se rechaza diciéndolo. Las conexiones de una\n"
    "      dirección retienen a lo sumo --max-held-mb-per-address megabytes de\n"
    "      peticiones y respuestas por enviar (64); pasado eso la dirección\n"
    "      recibe \"Servidor ocupado\". Una respuesta de la que el cliente no lee\n"
    "      nada en --write-timeout segundos (30) cierra su conexión.\n"
    "      Quedan --descriptor-reserve descriptores (un dieciseisavo del límite,\n"
    "      al menos 32) para las direcciones nuevas: cuando faltan, la dirección\n"
    "      con más conexiones pierde las que más tiempo llevan sin pedir nada.\n"
    "      --trusted-proxy: direcciones de los balanceadores delante del\n"
    "      servidor; de lo que llega por ellos cuenta como dirección del cliente\n"
    "      la última de X-Forwarded-For.\n"
    "      --db-connections: conexiones a la base de datos que comparten todas\n"
    "      las sesiones (por omisión, --threads más --password-threads); quien\n"
    "      no encuentra una libre en 2 s recibe \"Servidor ocupado\".\n"
    "  zorvan-appserver verify --database URI [--witness ARCHIVO]\n"
    "                         [--history-key ARCHIVO] [--repair-from-witness]\n"
    "      Comprueba que el historial de cambios no fue alterado fuera del\n"
    "      servidor: sus cadenas con su clave, sus cabezas contra el testigo\n"
    "      (--witness: una copia guardada en otro lugar) y las tablas contra el\n"
    "      historial; nombra cada empresa y registro que no coincide.\n"
    "      --repair-from-witness registra lo hallado como un registro nuevo del\n"
    "      historial de cada empresa, y el servidor vuelve a aceptar sus cambios.\n"
    "  zorvan-appserver history reseal --database URI --company N --reason TEXTO\n"
    "                                  [--history-key ARCHIVO]\n"
    "      Registra en el historial de la empresa N, con el motivo, lo que se\n"
    "      halle en él, y el servidor vuelve a aceptar sus cambios.\n"
    "  zorvan-appserver user add --database URI NOMBRE [--type A|U]\n"
    "                            --companies 1,2|all\n"
    "  zorvan-appserver user passwd --database URI NOMBRE\n"
    "  zorvan-appserver user grant|revoke --database URI NOMBRE --companies 1,2|all\n"
    "  zorvan-appserver user disable|enable --database URI NOMBRE\n"
    "  zorvan-appserver user unlock --database URI NOMBRE\n"
    "      Levanta el bloqueo por contraseñas erradas del usuario, desde toda dirección.\n"
    "  zorvan-appserver user list --database URI\n"
    "      Administra los usuarios; add y passwd leen la contraseña de la entrada\n"
    "      estándar (al menos 8 caracteres, y no el nombre del usuario).\n"
    "      Deshabilitar a un usuario cierra sus sesiones.\n"
    "URI: sqlite:RUTA o postgresql://[USUARIO@]SERVIDOR[:PUERTO]/BASE (la\n"
    "contraseña de PostgreSQL va en el archivo de contraseñas, no en la URI).\n";

// Writes to the error stream, so that output sent to a file or a pipe stays free of it, and
// returns the status for a wrong command line, so that callers can end with return Usage(io).
int Usage(const CommandConsole& io) {
    io.Err << kUsage << std::flush;
    return 2;
}

// printf into a string, for the tables and lines whose columns the users know.
std::string Format(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // vsnprintf uses up the list it is given. The text is formatted twice, first for its length
    // and then for real, so the second pass needs a copy taken before the first.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // The length leaves out the closing NUL: "%d" with 12 gives 2, the buffer gets 3 characters
    // and pop_back removes the NUL. A negative result, which means a formatting error, is taken as
    // 0 and ends as an empty text.
    std::string text(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

// A command's options: each one --name VALUE or --name=VALUE, never guessed from a prefix; given
// more than once, the last one counts (as a script that adds to a command line expects). Bare
// words only as many as AddPositional takes.
class Options {
public:
    // Keeps the address of `value`, so the string must stay in place until Parse is done. It is
    // written only if the option was given and the parsing succeeded, so a default put there
    // beforehand survives.
    Options& Add(const char* name, std::string& value) {
        // The vector is what permits repeats; with a plain string the library would raise an error
        // at the second one.
        options_.add_options()(name, po::value<std::vector<std::string>>());
        targets_.emplace_back(name, &value);
        return *this;
    }
    // Unlike Add, this does not keep a value set beforehand: bool_switch carries a default of
    // false, which po::notify writes when the flag is absent. For the same reason Given is true
    // for a flag whether or not it was typed.
    Options& AddFlag(const char* name, bool& value) {
        options_.add_options()(name, po::bool_switch(&value));
        return *this;
    }
    // The bare words, in order; none beyond those added.
    Options& AddPositional(std::string& value) {
        // A word that is not given leaves its target untouched and is no mistake to Parse, so the
        // caller has to check for it, as User does with the name.
        positional_.push_back(&value);
        return *this;
    }
    // False on any mistake: an unknown option, a missing value, a word where none goes.
    bool Parse(const std::vector<std::string>& words) {
        try {
            // The words must not include the program or command name, since parsing starts at the
            // first one. The style leaves out allow_guessing, so --data is not taken for
            // --database. allow_unregistered keeps an unknown option in the result instead of
            // raising an error, and the loop below refuses it.
            const po::parsed_options parsed =
                po::command_line_parser(words)
                    .options(options_)
                    .allow_unregistered()
                    .style(po::command_line_style::allow_long |
                           po::command_line_style::long_allow_adjacent |
                           po::command_line_style::long_allow_next)
                    .run();
            // For --database X ANA this holds just "ANA", because X was taken as a value. An
            // unknown --foo appears here as "--foo".
            const auto bare = po::collect_unrecognized(parsed.options, po::include_positional);
            if (bare.size() > positional_.size())
                return false;
            for (std::size_t i = 0; i < bare.size(); ++i) {
                if (bare[i].rfind("--", 0) == 0)
                    return false; // an option not known
                *positional_[i] = bare[i];
            }
            // po::store fills given_, on which Given depends; po::notify then writes the flags.
            // The bare words were already copied above, so targets may have changed even when this
            // raises an error: use them only after Parse returns true.
            po::store(parsed, given_);
            po::notify(given_);
        } catch (const po::error&) {
            return false;
        }
        // --threads 4 --threads 8 is stored as {4, 8}, and back() picks the 8.
        for (auto& [name, value] : targets_)
            if (Given(name))
                *value = given_[name].as<std::vector<std::string>>().back();
        return true;
    }
    // Tells an option that was typed from one left at its default, even when both have the same
    // value, as with --type U.
    bool Given(const std::string& name) const { return given_.count(name) > 0; }

private:
    po::options_description options_;
    std::vector<std::string*> positional_;
    po::variables_map given_;
    // Each option's name with the caller's string, which this class does not own.
    std::vector<std::pair<std::string, std::string*>> targets_;
};

// A new password for the user `name` from the console (twice on a terminal); false, having said
// why, when there is none, the two differ or it breaks the password rule.
bool ReadNewPassword(const CommandConsole& io, const char* prompt, std::u16string_view name,
                     UnicodeString& out) {
    std::string password, again;
    // An empty line is treated like the end of the input: both mean that there is no password.
    bool ok = console::ReadSecretLine(io.In, prompt, password) && !password.empty();
    if (!ok)
        io.Err << "Falta la contraseña en la entrada estándar.\n";
    // Only a terminal is asked twice, to catch a slip in typing that cannot be seen; a script
    // gives its password on a single line. A second read that fails counts as a difference.
    if (ok && console::IsTerminal(io.In) &&
        (!console::ReadSecretLine(io.In, "Repita la contraseña: ", again) || again != password)) {
        io.Err << "Las contraseñas no coinciden.\n";
        ok = false;
    }
    if (ok) {
        out = ustr::FromUtf8(password);
        if (const UnicodeString why = PasswordRuleBroken(name, out); !why.empty()) {
            io.Err << ustr::ToUtf8(why) << " " << ustr::ToUtf8(kPasswordRule) << "\n";
            // A password that breaks the rule is not left behind in `out`. After a success, wiping
            // `out` falls to the caller.
            std::fill(out.begin(), out.end(), u'\0');
            out.clear();
            ok = false;
        }
    }
    // The failures above set `ok` instead of returning, so that they too pass through here and
    // both UTF-8 copies are overwritten.
    std::fill(password.begin(), password.end(), '\0');
    std::fill(again.begin(), again.end(), '\0');
    return ok;
}

// Overwrites the characters but keeps the length. Callers use it both after the work and in a
// catch (...) that rethrows, so the password is cleared on either way out.
void Wipe(UnicodeString& s) {
    std::fill(s.begin(), s.end(), u'\0');
}

// Creates the demonstration database with its administrator, then opens a server object on it once
// so that the new history gets its witness. Nothing is created until the options, the name and the
// password have been accepted. A name or password that is refused gives status 1, not the 2 of a
// wrong command line.
int Init(const std::vector<std::string>& words, const CommandConsole& io) {
    std::string database, admin, companiesText = "5", keyFile = DefaultHistoryKeyFile();
    Options options;
    options.Add("database", database).Add("admin", admin).Add("companies", companiesText);
    options.Add("history-key", keyFile);
    if (!options.Parse(words) || database.empty() || admin.empty())
        return Usage(io);
    const int companies = std::atoi(companiesText.c_str());
    NewUser user;
    user.Name = ustr::FromUtf8(admin);
    // The code is derived from the name, not asked for; an empty one means that the name holds
    // nothing to build it from, and is refused below before the password is read.
    user.Code = UserCodeFromName(user.Name);
    user.Type = UnicodeString(1, u'A'); // not = u"A": GCC 12 warns of a false overlap
    if (user.Code.empty()) {
        io.Err << "El nombre del administrador debe tener letras o dígitos.\n";
        return 1;
    }
    if (!ReadNewPassword(io, "Contraseña del administrador: ", user.Name, user.Password))
        return 1;
    DemoOptions o;
    o.Companies = companies;
    // From here on the password and the code are in o.Users[0], and `user` has been moved from.
    // The wipes and the final message must therefore use o.Users[0].
    o.Users.push_back(std::move(user));
    o.HistoryKeyFile = keyFile;
    std::shared_ptr<IStore> store;
    // The exception goes on to RunServerCommand, which prints it; this level catches it only to
    // wipe the password first.
    try {
        store = CreateDemoDatabase(ustr::FromUtf8(database), o);
    } catch (...) {
        Wipe(o.Users[0].Password);
        throw;
    }
    Wipe(o.Users[0].Password);
    std::string witness;
    {
        // The server's first start witnesses the new history.
        HistoryGuardOptions history;
        history.KeyFile = keyFile;
        // Lives only inside these braces, so it is closed before success is reported; the path of
        // the witness is copied out while it still exists.
        ZNmGotraDmr server(store, history);
        witness = server.History().WitnessFile();
    }
    io.Out << Format("Base de datos creada con %d empresas y el administrador %s (código %s).\n",
                     companies, admin.c_str(), ustr::ToUtf8(o.Users[0].Code).c_str());
    io.Out << "Clave del historial de cambios: " << keyFile
           << "\nGuárdela en una copia de seguridad aparte de la de la base de datos: sin ella el "
              "historial no se puede comprobar ni escribir, y quien tenga las dos podría "
              "rehacerlo.\nTestigo del historial: "
           << witness
           << " (una copia puede guardarse en otro lugar y comprobarse con zorvan-appserver "
              "verify --witness ARCHIVO).\n";
    return 0;
}

// Audits the history and prints what was found. The options are written straight into the audit's
// own settings, so one that is not given keeps the value HistoryAuditOptions starts with.
int Verify(const std::vector<std::string>& words, const CommandConsole& io) {
    std::string database;
    HistoryAuditOptions o;
    Options options;
    options.Add("database", database).Add("witness", o.WitnessFile);
    options.Add("history-key", o.KeyFile).AddFlag("repair-from-witness", o.Repair);
    if (!options.Parse(words) || database.empty())
        return Usage(io);
    auto store = OpenStore(ustr::FromUtf8(database));
    auto c = store->Connect();
    const HistoryAudit audit = AuditHistory(*c, o);
    // The whole report goes to one stream: the normal output when the history is intact, the error
    // stream otherwise.
    for (const auto& line : audit.Lines)
        (audit.Intact ? io.Out : io.Err) << line << '\n';
    // The condition groups as (Intact || Repair) ? 0 : 1, so a repair run ends with 0 even though
    // differences were found. A script that wants to detect them has to run without
    // --repair-from-witness.
    return audit.Intact || o.Repair ? 0 : 1;
}

// Declared ahead because History needs it; the definition stands further down, just before
// ReadServeOptions, its other user.
bool ReadCount(const std::string& text, long lo, long hi, long& out);

// Takes a second command word, of which reseal is the only one, and hands Parse the words after
// it. The checks on the options all come before the store is opened, so a mistake in them does not
// touch the database.
int History(const std::vector<std::string>& words, const CommandConsole& io) {
    if (words.empty() || words[0] != "reseal")
        return Usage(io);
    std::string database, company, reason, keyFile;
    Options options;
    options.Add("database", database).Add("company", company).Add("reason", reason);
    options.Add("history-key", keyFile);
    long code = 0;
    if (!options.Parse({words.begin() + 1, words.end()}) || database.empty())
        return Usage(io);
    // Without --company the text is empty, which ReadCount refuses, so the option is in effect
    // required. Code 0 is accepted here, while ReadCompanies starts at 1. The upper end, 32767, is
    // the largest 16-bit signed value.
    if (!ReadCount(company, 0, 32767, code)) {
        io.Err << "--company espera el código de una empresa.\n";
        return 2;
    }
    if (reason.empty()) {
        io.Err << "--reason espera el motivo, que queda en el historial.\n";
        return 2;
    }
    auto store = OpenStore(ustr::FromUtf8(database));
    auto c = store->Connect();
    const auto found =
        ResealCompany(*c, keyFile, static_cast<std::int32_t>(code), ustr::FromUtf8(reason));
    for (const auto& f : found)
        io.Out << ustr::ToUtf8(f.Message) << '\n';
    // Finding nothing is not a failure: the message says so and the status is 0 all the same.
    io.Out << "Registrado en el historial de la empresa " << code
           << (found.empty() ? " el motivo (no se halló nada fuera de lugar)"
                             : " lo hallado, con el motivo")
           << "; el servidor acepta sus cambios.\n";
    return 0;
}

// "1,2,5" or "all"; false when it is neither.
bool ReadCompanies(const std::string& text, IStoreConnection& c, std::vector<std::int16_t>& out) {
    // The word must be exactly "all", in lower case. This way returns true even if the database
    // has no companies, whereas a typed list never comes out empty.
    if (text == "all") {
        out = AllCompanyCodes(c);
        return true;
    }
    out.clear();
    std::size_t at = 0;
    // "1,2" has size 3: the first turn reads "1" and moves to 2, the second finds no comma, reads
    // "2" up to 3 and moves to 4, which ends the loop. With <= a trailing comma, as in "1,", gives
    // one more turn with an empty item, which is refused.
    while (at <= text.size()) {
        std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        // strtol sets errno when a number overflows but does not clear it on success, so an old
        // value would look like a failure.
        errno = 0;
        long v = std::strtol(item.c_str(), &end, 10);
        // *end is not NUL when something follows the number, as in "2x". The range makes the cast
        // to 16 bits below exact. On a refusal `out` may hold the codes read so far, so it counts
        // only when true is returned.
        if (item.empty() || errno || *end || v < 1 || v > 32767)
            return false;
        out.push_back(static_cast<std::int16_t>(v));
        at = comma + 1;
    }
    return !out.empty();
}

// Gives {1, 2} as "1,2", a form ReadCompanies can read back. No companies become "-", so that the
// column in the table is not blank.
std::string JoinCompanies(const std::vector<std::int16_t>& companies) {
    std::string s;
    for (std::int16_t c : companies)
        s += (s.empty() ? "" : ",") + std::to_string(c);
    return s.empty() ? "-" : s;
}

// `text` in UTF-8 followed by blanks up to `width` characters as a terminal shows them (a
// letter with its accents is one), so that "JOSÉ" lines up with "JOSE".
std::string Padded(const UnicodeString& text, std::size_t width) {
    // Counts UTF-16 units, leaving out those that take no place of their own. "JOSE" followed by
    // the combining accent U+0301 has five units but counts as 4, so a width of 20 adds 16 blanks.
    std::size_t shown = 0;
    for (char16_t ch : text)
        if (!(ch >= 0x0300 && ch <= 0x036F) && !(ch >= 0xDC00 && ch <= 0xDFFF))
            ++shown; // combining marks and the second half of a pair take no place
    // A text wider than the column is neither cut nor padded. The comparison is needed because the
    // sizes are unsigned, and width - shown would wrap round to a huge count.
    return ustr::ToUtf8(text) + std::string(width > shown ? width - shown : 0, ' ');
}

// The name goes through Padded since %-20s counts bytes: "JOSÉ" takes five in UTF-8 and would get
// one blank too few. The heading has only ASCII letters, so there printf's own widths are enough.
void PrintUsers(const std::vector<UserListing>& users, std::ostream& out) {
    out << Format("%-20s %-8s %-4s %-20s %-6s %s\n", "NOMBRE", "CODIGO", "TIPO", "EMPRESAS",
                  "ACTIVO", "ULTIMO INGRESO");
    for (const auto& u : users) {
        std::string last = "nunca";
        // A user with no recorded login keeps "nunca". Otherwise the first 19 characters of the
        // ISO form reach as far as the seconds and drop what follows.
        if (u.LastLogin)
            last = dt::ToIso(*u.LastLogin).substr(0, 19);
        out << Format("%s %-8s %-4s %-20s %-6s %s\n", Padded(u.Name, 20).c_str(),
                      ustr::ToUtf8(u.Code).c_str(), ustr::ToUtf8(u.Type).c_str(),
                      JoinCompanies(u.Companies).c_str(), u.Enabled ? "si" : "no", last.c_str());
    }
}

// Handles all the user actions with one set of options, so the checks after parsing decide which
// of them fit the action. A misplaced option or an unknown action is refused before the store is
// opened; the list of companies can only be checked afterwards, because "all" needs the database.
int User(const std::vector<std::string>& words, const CommandConsole& io) {
    if (words.empty())
        return Usage(io);
    const std::string action = words[0];
    std::string database, name, type = "U", companies;
    Options options;
    options.Add("database", database).Add("type", type).Add("companies", companies);
    options.AddPositional(name);
    if (!options.Parse({words.begin() + 1, words.end()}))
        return Usage(io);
    // `type` starts as "U" and so cannot show whether --type was typed; Given can, and that allows
    // it to be refused for actions other than add.
    const bool typeGiven = options.Given("type"), companiesGiven = options.Given("companies");
    const bool list = action == "list", add = action == "add",
               changesCompanies = add || action == "grant" || action == "revoke";
    // Each inequality demands two things at once. The name must be missing for list and present
    // for the rest, so "user list ANA" and "user passwd" alone both fail. --companies must be
    // given with add, grant and revoke, and with no other action.
    if (database.empty() || list != name.empty() || changesCompanies != companiesGiven ||
        (typeGiven && !add))
        return Usage(io);
    // Without this check a misspelt action would reach the last branch below, which takes whatever
    // is not "enable" as a request to disable the user.
    if (!list && action != "passwd" && !changesCompanies && action != "disable" &&
        action != "enable" && action != "unlock")
        return Usage(io);
    // Also runs for actions that take no type; they pass because the default "U" is valid.
    if (type != "A" && type != "U") {
        io.Err << "--type es A (administrador) o U (usuario).\n";
        return 2;
    }
    auto store = OpenStore(ustr::FromUtf8(database));
    auto c = store->Connect();
    OpenSchema(*c);
    if (list) {
        PrintUsers(ListUsers(*c), io.Out);
        return 0;
    }
    std::vector<std::int16_t> codes;
    // An empty `codes` is normal for actions that do not change companies; ReadCompanies is not
    // called for them.
    if (changesCompanies && !ReadCompanies(companies, *c, codes)) {
        io.Err << "--companies espera códigos de empresa separados por comas, o all.\n";
        return 2;
    }
    const UnicodeString who = ustr::FromUtf8(name);
    if (add) {
        NewUser u;
        u.Name = who;
        u.Code = UserCodeFromName(who);
        u.Type = ustr::FromUtf8(type);
        u.Companies = codes;
        // Checked before the password is asked for, so that nobody types one for a name that
        // cannot be used.
        if (u.Code.empty()) {
            io.Err << "El nombre del usuario debe tener letras o dígitos.\n";
            return 1;
        }
        if (!ReadNewPassword(io, "Contraseña del usuario: ", u.Name, u.Password))
            return 1;
        // As in Init, the password is wiped before the exception goes on to RunServerCommand.
        // `passwd` below follows the same pattern.
        try {
            AddUser(*c, u, PasswordCost::Interactive());
        } catch (...) {
            Wipe(u.Password);
            throw;
        }
        Wipe(u.Password);
        io.Out << "Usuario " << name << " creado (código " << ustr::ToUtf8(u.Code) << ").\n";
    } else if (action == "passwd") {
        UnicodeString password;
        if (!ReadNewPassword(io, "Nueva contraseña: ", who, password))
            return 1;
        try {
            SetPassword(*c, who, password, PasswordCost::Interactive());
        } catch (...) {
            Wipe(password);
            throw;
        }
        Wipe(password);
        io.Out << "Contraseña de " << name << " cambiada.\n";
    } else if (action == "grant") {
        GrantCompanies(*c, who, codes);
        io.Out << "Empresas " << JoinCompanies(codes) << " concedidas a " << name << ".\n";
    } else if (action == "revoke") {
        RevokeCompanies(*c, who, codes);
        io.Out << "Empresas " << JoinCompanies(codes) << " retiradas a " << name
               << "; sus sesiones se cerraron.\n";
    } else if (action == "unlock") {
        UnlockUser(*c, who);
        io.Out << "Usuario " << name << " desbloqueado: puede volver a intentar iniciar sesión.\n";
    } else {
        // Only enable and disable are left at this point, because the check above has refused
        // unknown actions.
        const bool enable = action == "enable";
        SetUserEnabled(*c, who, enable);
        io.Out << "Usuario " << name
               << (enable ? " habilitado.\n" : " deshabilitado; sus sesiones se cerraron.\n");
    }
    return 0;
}

// Compares the text as written and resolves no names. Serve uses the answer only to decide whether
// to print the warning about plain HTTP.
bool Loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Reads a whole decimal number from `lo` to `hi`, both included. Empty text, trailing characters
// as in "30s" and overflow give false and leave `out` as it was, so a default stored there is
// kept.
bool ReadCount(const std::string& text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || !end || *end || end == text.c_str() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

} // namespace

// Turns the command line into settings without opening the database or the network. Returns 0 when
// `out` is complete and 2 after telling the user what is wrong. Parts of `out` are filled along
// the way, so it may be used only after a 0.
int ReadServeOptions(const std::vector<std::string>& words, const CommandConsole& io,
                     ServeOptions& out) {
    std::string database, listen = "127.0.0.1:8211", cert, key, historyKey, proxies;
    // Each event loop waits on the database while it serves a call, so the loops are as many as
    // the calls the database should see at once: more than the cores, since a loop mostly waits
    // (with as many loops as cores, two of sixteen busy desktops share a loop and wait on each
    // other).
    long idleSeconds = 1800,
         threads = std::clamp<long>(2L * std::thread::hardware_concurrency(), 8, 32),
         passwordThreads = 2, passwordQueue = 16, perUser = 4, perAddress = 8, lockAfter = 10,
         lockMinutes = 15, readTimeout = 30, idleTimeout = 120, connectionsPerAddress = 256,
         requestsPerAddress = 64, dbConnections = -1, answerMb = 32, heldMb = 64, writeTimeout = 30,
         descriptorReserve = 0;
    // The limits, each with its range and what a wrong value is told.
    struct Count {
        const char* Name;
        // Both ends are allowed values.
        long Lo, Hi;
        // Points to the local variable that already holds the default, which is overwritten only
        // if the option was given and its number is within range.
        long* Value;
        // Completes the message "--name espera ...". It repeats the range in words, so it must be
        // changed together with Lo and Hi.
        const char* Says;
        // The option's value as typed. Options keeps the address of this string.
        std::string Text;
    };
    // A new limit needs a row here, a variable with its default above and a line below that copies
    // it to `out`. Parsing and range checks then follow from the row.
    Count counts[] = {
        {"session-idle", 1, 30L * 24 * 3600, &idleSeconds, "segundos, de 1 a 2592000", {}},
        {"threads", 1, 64, &threads, "un número de 1 a 64", {}},
        {"password-threads", 1, 16, &passwordThreads, "un número de 1 a 16", {}},
        {"password-queue", 0, 1000, &passwordQueue, "un número de 0 a 1000", {}},
        {"passwords-per-user", 1, 1000, &perUser, "un número de 1 a 1000", {}},
        {"passwords-per-address", 1, 1000, &perAddress, "un número de 1 a 1000", {}},
        {"login-lock-after", 2, 1000, &lockAfter, "un número de 2 a 1000", {}},
        {"login-lock-minutes", 1, 1440, &lockMinutes, "minutos, de 1 a 1440", {}},
        {"read-timeout", 1, 3600, &readTimeout, "segundos, de 1 a 3600", {}},
        {"idle-timeout", 1, 86400, &idleTimeout, "segundos, de 1 a 86400", {}},
        {"max-connections-per-address",
         1,
         100000,
         &connectionsPerAddress,
         "un número de 1 a 100000",
         {}},
        {"max-requests-per-address", 1, 10000, &requestsPerAddress, "un número de 1 a 10000", {}},
        {"db-connections", 1, 1000, &dbConnections, "un número de 1 a 1000", {}},
        {"max-answer-mb", 1, 4096, &answerMb, "megabytes, de 1 a 4096", {}},
        {"max-held-mb-per-address", 1, 65536, &heldMb, "megabytes, de 1 a 65536", {}},
        {"write-timeout", 1, 3600, &writeTimeout, "segundos, de 1 a 3600", {}},
        {"descriptor-reserve", 1, 1000000, &descriptorReserve, "un número de 1 a 1000000", {}},
    };
    Options options;
    options.Add("database", database).Add("listen", listen).Add("cert", cert).Add("key", key);
    options.Add("history-key", historyKey).Add("trusted-proxy", proxies);
    // The loop must go by reference: with a copy, Options would keep the address of a string that
    // is gone after each turn. The array also has to stay in place until Parse has run.
    for (Count& c : counts)
        options.Add(c.Name, c.Text);
    if (!options.Parse(words))
        return Usage(io);
    // Options that were not given are skipped because their Text is empty and ReadCount would
    // refuse it. Reporting stops at the first wrong value, in the order of the array.
    for (const Count& c : counts)
        if (options.Given(c.Name) && !ReadCount(c.Text, c.Lo, c.Hi, *c.Value)) {
            io.Err << "--" << c.Name << " espera " << c.Says << ".\n";
            return 2;
        }
    if (database.empty())
        return Usage(io);
    zrpc::RpcServerOptions& o = out.Rpc;
    if (!zrpc::ParseHostPort(listen, o.Address, o.Port)) {
        io.Err << "--listen espera SERVIDOR:PUERTO (por ejemplo 127.0.0.1:8211).\n";
        return 2;
    }
    // True when exactly one of the two is given. With neither, the server answers over plain HTTP.
    if (cert.empty() != key.empty()) {
        io.Err << "--cert y --key van juntos.\n";
        return 2;
    }
    // Splits at commas as ReadCompanies does, and an empty item is refused here too. The test for
    // an empty list comes first because the loop would otherwise run once and reject the normal
    // case of no proxies.
    for (std::size_t at = 0; !proxies.empty() && at <= proxies.size();) {
        const std::size_t comma = std::min(proxies.find(',', at), proxies.size());
        const std::string one = proxies.substr(at, comma - at);
        // Only needed as a place for inet_pton to write to; its 16 bytes are enough for either
        // family. The address is kept as text, and host names are refused because they do not
        // parse.
        in6_addr bytes{};
        if (::inet_pton(AF_INET, one.c_str(), &bytes) != 1 &&
            ::inet_pton(AF_INET6, one.c_str(), &bytes) != 1) {
            io.Err << "--trusted-proxy espera direcciones IP separadas por comas (por ejemplo "
                      "127.0.0.1).\n";
            return 2;
        }
        o.TrustedProxies.push_back(one);
        at = comma + 1;
    }
    out.Database = database;
    out.HistoryKey = historyKey;
    o.CertificateFile = cert;
    o.KeyFile = key;
    // Unless --threads is given, this is twice the cores, kept between 8 and 32: 4 cores give 8,
    // 12 give 24 and 32 give 32. hardware_concurrency may return 0 when it cannot tell, and the
    // lower end then gives 8.
    o.Threads = static_cast<int>(threads);
    o.SessionIdleTimeout = std::chrono::seconds(idleSeconds);
    o.PasswordThreads = static_cast<int>(passwordThreads);
    o.PasswordQueue = static_cast<std::size_t>(passwordQueue);
    o.PasswordsPerUser = static_cast<std::size_t>(perUser);
    o.PasswordsPerAddress = static_cast<std::size_t>(perAddress);
    o.Throttle.UserLockAfter = static_cast<int>(lockAfter);
    // Not an option of its own but tied to the user's limit: the default 10 gives 30. An address
    // can be shared by several users, so it is allowed more errors.
    o.Throttle.AddressLockAfter = static_cast<int>(3 * lockAfter);
    o.Throttle.LockTime = std::chrono::minutes(lockMinutes);
    o.ReadTimeout = std::chrono::seconds(readTimeout);
    o.IdleTimeout = std::chrono::seconds(idleTimeout);
    o.MaxConnectionsPerAddress = static_cast<int>(connectionsPerAddress);
    o.MaxRequestsPerAddress = static_cast<int>(requestsPerAddress);
    // A shift by 20 turns megabytes into bytes: 32 becomes 33,554,432. The cast comes first, so
    // the shift is done in the unsigned size type and not in a signed long.
    o.MaxAnswerBytes = static_cast<std::size_t>(answerMb) << 20;
    o.MaxHeldBytesPerAddress = static_cast<std::size_t>(heldMb) << 20;
    o.WriteTimeout = std::chrono::seconds(writeTimeout);
    // Stays 0 when the option is absent. A typed value is at least 1, so 0 can only mean that none
    // was chosen.
    o.DescriptorReserve = static_cast<std::size_t>(descriptorReserve);
    // Every loop and password thread may hold one connection at a time: by default none waits.
    out.DbConnections = dbConnections > 0 ? static_cast<int>(dbConnections)
                                          : static_cast<int>(threads + passwordThreads);
    return 0;
}

namespace {

// Starts the network server and returns only after it has stopped. The objects build on one
// another: the pool comes first, then the server object, then the session registry and the guess
// store, and last the endpoint. Being declared after `server`, the endpoint is destroyed before
// it.
int Serve(const std::vector<std::string>& words, const CommandConsole& io) {
    ServeOptions settings;
    if (const int status = ReadServeOptions(words, io, settings))
        return status;
    zrpc::RpcServerOptions o = settings.Rpc;

    // As many descriptors as the system lets this process have: the soft limit is often 1,024,
    // which a few hundred idle connections of a few addresses would use up.
    if (rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // Raising the soft limit up to the hard one needs no special rights. It is done before the
        // store and the endpoint open descriptors. The result is not checked: if the call fails,
        // the server runs with the limit it had.
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    ConnectionPoolOptions pool;
    pool.Size = settings.DbConnections;
    // The server object, the session registry and the guess store all share this one pool, so its
    // size bounds the connections of the whole process and not of each session.
    auto store =
        std::make_shared<ConnectionPool>(OpenStore(ustr::FromUtf8(settings.Database)), pool);
    HistoryGuardOptions history;
    history.KeyFile = settings.HistoryKey;
    ZNmGotraDmr server(store, history);
    // Done before the endpoint starts, so that an error raised here ends the command before any
    // client can connect. The connection is held for this statement only.
    CheckWritable(*store->Connect());
    // Gives the registry the same idle time that the endpoint has in its options, both from
    // --session-idle.
    DbSessionOptions so;
    so.IdleTimeout = o.SessionIdleTimeout;
    // The function takes `server` by reference, so the registry must not call it once `server` is
    // gone.
    o.Sessions = std::make_shared<DbSessionRegistry>(
        store, [&server](const SessionInfo& info) { return server.Resume(info); }, so);
    o.Guesses = std::make_shared<DbGuessStore>(store);
    o.Log = zrpc::StderrLogSink();

    // The options are passed here, so the sessions, the guess store and the log have to be set in
    // `o` before this line.
    zrpc::RpcServer endpoint(server, o);
    endpoint.Start();
    endpoint.StopOnSignals();
    const std::string host =
        o.Address.find(':') != std::string::npos ? "[" + o.Address + "]" : o.Address;
    // Printed after Start, so a script that waits for this line finds the server already started.
    // The flush matters because Wait blocks next and the text could otherwise sit in the buffer.
    io.Out << "zorvan-appserver: atiende en " << (endpoint.Secure() ? "https" : "http") << "://"
           << host << ':' << endpoint.Port() << "/rpc (base de datos " << ustr::ToUtf8(store->Uri())
           << ")\n"
           << std::flush;
    if (!Loopback(o.Address) && !endpoint.Secure())
        io.Err << "Aviso: atiende fuera de loopback sin HTTPS; las contraseñas viajan sin "
                  "cifrar. Use --cert y --key.\n"
               << std::flush;
    // Blocks until the endpoint stops, for example at a signal set up by StopOnSignals.
    endpoint.Wait();
    io.Out << "zorvan-appserver: detenido.\n" << std::flush;
    return 0;
}

} // namespace

// args[0] is the command, not the program's name. Whatever a command throws as a standard
// exception ends here as one line on the error stream and status 1, so the commands need no
// handlers of their own except to wipe passwords.
int RunServerCommand(const std::vector<std::string>& args, const CommandConsole& io) {
    if (args.empty())
        return Usage(io);
    // Safe to form only because the empty case has returned above; with a single argument it is an
    // empty list.
    const std::vector<std::string> words(args.begin() + 1, args.end());
    try {
        if (args[0] == "init")
            return Init(words, io);
        if (args[0] == "serve")
            return Serve(words, io);
        if (args[0] == "verify")
            return Verify(words, io);
        if (args[0] == "user")
            return User(words, io);
        if (args[0] == "history")
            return History(words, io);
    } catch (const Exception& e) {
        // This handler stands before the general one so that the program's own exceptions, whose
        // texts are written for the user, are shown without the "Error: " prefix.
        io.Err << e.what() << '\n' << std::flush;
        return 1;
    } catch (const std::exception& e) {
        // Errors from the standard library and others of its kind, marked with a prefix since
        // their text was not written for the user.
        io.Err << "Error: " << e.what() << '\n' << std::flush;
        return 1;
    }
    // Reached when the first word matches none of the commands.
    return Usage(io);
}

} // namespace zsrv
