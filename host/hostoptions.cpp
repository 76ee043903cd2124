/*
 * Turns the command line into HostOptions and reads the password from standard input.
 * ParseHostOptions passes the arguments through Words, lets Boost split them, copies the values
 * out by way of one table and then checks the options that depend on each other. What --as-of,
 * --copy-from and --dry-run ask for is also appended to Login.Params as text.
 * ParseHostOptionsOrExit wraps this and turns an Exception into a printed message and an exit
 * code.
 */
#include "host/hostoptions.h"
#include "platform/core/console.h"
#include "platform/core/datetime.h"
#include "platform/core/exceptions.h"
#include "platform/ui/qtstring.h"
#include <algorithm>
#include <boost/program_options.hpp>
#include <cstdio>
#include <iostream>
#include <string>

namespace po = boost::program_options;

namespace {

// The words as Boost.Program_options reads them: "-h" is --help, and "--name=" gives the empty
// value, as "--name ''" does. Raises on a password given as an argument before anything else,
// naming none of it.
std::vector<std::string> Words(const QStringList& args) {
    std::vector<std::string> words;
    for (const QString& arg : args) {
        std::string w = arg.toStdString();
        // Caught before Boost sees the words, so the value cannot end up in an "unknown option"
        // message. With the "=" in the pattern, a longer name such as --password2 is not caught
        // here and goes on as an unknown option.
        if (w == "--password" || w.rfind("--password=", 0) == 0)
            throw Exception(u"La contraseña no se pasa como argumento: se lee de la entrada "
                            u"estándar o se escribe en el diálogo de ingreso.");
        // The parser style used below has no short options, so "-h" would be taken for a bare
        // word.
        if (w == "-h")
            w = "--help";
        // Holds when the first "=" is also the last character: "--alias=" is split into "--alias"
        // and an empty word, while "--params=a=" stays whole. The size test leaves out a lone
        // "--=".
        if (w.size() > 3 && w.rfind("--", 0) == 0 && w.find('=') == w.size() - 1) {
            w.pop_back();
            words.push_back(std::move(w));
            // w was moved from; clear() makes it surely empty, and the push below adds it as the
            // option's value.
            w.clear();
        }
        words.push_back(std::move(w));
    }
    return words;
}

} // namespace

HostOptions ParseHostOptions(const QStringList& args) {
    HostOptions o;
    QString page, asOf, copyFrom;
    // An option that takes a value. Exactly one of login and text is set, according to the string
    // type of the target. The table below drives both the registration with Boost and the reading
    // back, so a new option of this kind needs one row; page, as-of and copy-from go to local
    // strings because they are checked further before use.
    struct Value {
        const char* name;
        UnicodeString* login;
        QString* text;
    };
    const Value values[] = {
        {"protocol", &o.Login.Protocol, nullptr},
        {"alias", &o.Login.Alias, nullptr},
        {"server", &o.Login.Server, nullptr},
        {"user", &o.Login.User, nullptr},
        {"company", &o.Login.Company, nullptr},
        {"params", &o.Login.Params, nullptr},
        {"screenshot", nullptr, &o.Screenshot},
        {"module", nullptr, &o.ModulePath},
        {"page", nullptr, &page},
        {"listing", nullptr, &o.Listing},
        {"as-of", nullptr, &asOf},
        {"copy-from", nullptr, &copyFrom},
    };
    po::options_description options;
    options.add_options()("help", "");
    options.add_options()("dry-run", "");
    // Boost raises when an option of a plain string type is repeated; a vector collects the
    // values, and the loop further down takes the last.
    for (const Value& v : values)
        options.add_options()(v.name, po::value<std::vector<std::string>>());
    const std::vector<std::string> words = Words(args);
    po::variables_map given;
    try {
        // Unknown options and bare words are collected, to be named as the user typed them.
        const po::parsed_options parsed = po::command_line_parser(words)
                                              .options(options)
                                              .allow_unregistered()
                                              .style(po::command_line_style::allow_long |
                                                     po::command_line_style::long_allow_adjacent |
                                                     po::command_line_style::long_allow_next)
                                              .run();
        // include_positional makes a bare word count as stray, too. Only the first one is
        // reported: "x --foo" names x.
        const auto stray = po::collect_unrecognized(parsed.options, po::include_positional);
        if (!stray.empty())
            throw Exception(u"Opción desconocida: " + ustr::FromUtf8(stray.front()));
        po::store(parsed, given);
    } catch (const po::invalid_command_line_syntax& e) {
        // This handler has to stand before the one for error_with_option_name, a base class of
        // this exception, or a missing value would be reported as an unknown option.
        if (e.kind() == po::invalid_command_line_syntax::missing_parameter)
            throw Exception(u"Falta el valor de la opción " + ustr::FromUtf8(e.get_option_name()));
        // A value given to an option that takes none (--help=x): named as typed.
        const std::string name = e.get_option_name();
        // The name from Boost lacks the value, so the first word that begins with it is looked up
        // and "--help=x" is shown whole. If no word matches, the name alone is used.
        auto typed = std::find_if(words.begin(), words.end(),
                                  [&](const std::string& w) { return w.rfind(name, 0) == 0; });
        throw Exception(u"Opción desconocida: " +
                        ustr::FromUtf8(typed != words.end() ? *typed : name));
    } catch (const po::error_with_option_name& e) {
        throw Exception(u"Opción desconocida: " + ustr::FromUtf8(e.get_option_name()));
    }
    // Help does not cut the checks short: "--help --page x" still raises for the page, as Help is
    // looked at only after this function returns.
    o.Help = given.count("help") > 0;
    o.DryRun = given.count("dry-run") > 0;
    // Given more than once, the last one counts.
    for (const Value& v : values) {
        // An option that was not given leaves its target alone, so Protocol keeps its "local".
        if (!given.count(v.name))
            continue;
        const QString value =
            QString::fromStdString(given[v.name].as<std::vector<std::string>>().back());
        if (v.login) {
            *v.login = FromQString(value);
            // Giving a login option counts even when its value is empty, as in "--alias=".
            o.LoginFromCommandLine = true;
        } else {
            *v.text = value;
        }
    }
    // Asks whether the option was given, not whether page has text, so that an empty "--page="
    // fails in toInt and is reported. Without the option ScreenshotPage stays -1.
    if (given.count("page")) {
        bool ok = false;
        o.ScreenshotPage = page.toInt(&ok);
        if (!ok || o.ScreenshotPage < 0)
            throw Exception(u"--page espera el número de una página (0 la primera)");
    }
    if (!asOf.isEmpty()) {
        // t only proves that the text can be read; what is appended below is the text as typed.
        TDateTime t;
        if (o.Listing.isEmpty())
            throw Exception(u"--as-of va con --listing: es el momento del listado.");
        if (!dt::TryParseIso(FromQString(asOf), t))
            throw Exception(u"--as-of espera una fecha y hora AAAA-MM-DDTHH:MM (por ejemplo "
                            u"2026-03-31T18:00).");
        // The module takes it from its parameter string.
        if (!o.Login.Params.empty())
            o.Login.Params += u" ";
        // Follows the user's own parameters after a blank: "--params X" with --as-of
        // 2026-03-31T18:00 gives "X VIGENTES_AL=2026-03-31T18:00".
        o.Login.Params += u"VIGENTES_AL=" + FromQString(asOf);
    }
    if (given.count("copy-from")) {
        bool ok = false;
        o.CopyFrom = copyFrom.toInt(&ok);
        // 32767 is the largest value of a signed 16-bit integer, the type of CompanyItem::Code;
        // 32768 is refused here.
        if (!ok || o.CopyFrom <= 0 || o.CopyFrom > 32767)
            throw Exception(u"--copy-from espera el código de una empresa (por ejemplo 1).");
        // Into the company named, never into one taken by default.
        if (ustr::Trim(o.Login.Company).empty())
            throw Exception(u"--copy-from va con --company: la empresa en la que se copia.");
        if (!o.Screenshot.isEmpty() || !o.Listing.isEmpty())
            throw Exception(u"--copy-from no va con --screenshot ni con --listing.");
        if (!o.Login.Params.empty())
            o.Login.Params += u" ";
        // With "--params A --copy-from 1 --dry-run" the text ends up as "A COPIAR_DE=1 SIMULAR".
        // SIMULAR can take its leading blank without a test because this part comes before it.
        o.Login.Params += u"COPIAR_DE=" + ustr::IntToStr(o.CopyFrom);
        if (o.DryRun)
            o.Login.Params += u" SIMULAR";
    } else if (o.DryRun) {
        // Refused rather than ignored, so that a preview asked for on its own does not become an
        // ordinary start.
        throw Exception(u"--dry-run va con --copy-from: es la vista previa de la copia.");
    }
    // "--listing F" alone has set no login value, so the flag is raised here; these modes must not
    // wait for a dialog.
    if (!o.Screenshot.isEmpty() || !o.Listing.isEmpty() || o.CopyFrom > 0)
        o.LoginFromCommandLine = true;
    return o;
}

// Written by hand and not built from the option table, so a new option has to be added here as
// well. It is printed to standard error after a mistake and to standard output for --help.
QString HostUsage() {
    return QStringLiteral(
        "Uso: zorvan [opciones]\n"
        "  --protocol P     protocolo de conexión (local, http, https)\n"
        "  --alias A        con local, la base de datos: un archivo o sqlite:RUTA (por omisión,\n"
        "                   la recordada del diálogo de ingreso o la de la primera ejecución)\n"
        "  --server S       servidor de aplicaciones\n"
        "  --user U         usuario; la contraseña se lee de la entrada estándar\n"
        "  --company C      empresa\n"
        "  --params TEXTO   parámetros para el módulo\n"
        "  --module RUTA    biblioteca del módulo (por omisión, la instalada con el programa)\n"
        "  --screenshot F   guarda la ventana en el PNG F y termina (sin pantalla)\n"
        "  --page N         con --screenshot, muestra antes la página N (0 la primera) de\n"
        "                   cada control de páginas\n"
        "  --listing F      escribe el listado de parámetros en el PDF F y termina (sin pantalla)\n"
        "  --as-of AAAA-MM-DDTHH:MM  con --listing, los parámetros vigentes en ese momento,\n"
        "                   según el historial de cambios\n"
        "  --copy-from N    con --company M, copia los parámetros de la empresa N (el registro,\n"
        "                   las fechas de convención y sus rangos de años) en la empresa M,\n"
        "                   como un solo cambio, y muestra lo que hizo (sin pantalla)\n"
        "  --dry-run        con --copy-from, solo muestra la vista previa; no escribe nada\n"
        "Sin valores de ingreso en la línea de órdenes se muestra el diálogo de ingreso.\n"
        "Con --screenshot, --listing o --copy-from la contraseña se lee de la entrada estándar.\n"
        "Salida: 0 hecho (o nada que copiar, o la vista previa de --dry-run); 1 error (ingreso,\n"
        "servidor, empresa que no puede abrir); 2 opciones mal dadas; 3 la copia fue rechazada\n"
        "(no se escribió nada).\n");
}

UnicodeString ReadPassword() {
    std::string line;
    console::ReadSecretLine(std::cin, "Contraseña: ", line);
    UnicodeString password = ustr::FromUtf8(line);
    // The raw line is overwritten once converted; the returned text is the caller's to overwrite.
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

int ParseHostOptionsOrExit(const QStringList& args, HostOptions& options) {
    try {
        // Assigned only when parsing succeeds, so after a mistake options keeps what it held.
        options = ParseHostOptions(args);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n\n%s", e.what(), HostUsage().toUtf8().constData());
        return 2;
    }
    if (options.Help) {
        std::fputs(HostUsage().toUtf8().constData(), stdout);
        return 0;
    }
    // Lies outside the exit codes 0 to 3 of the help text, so the caller can tell "go on" from
    // "exit with 0".
    return -1;
}
