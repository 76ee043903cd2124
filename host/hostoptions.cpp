#include "host/hostoptions.h"
#include "platform/core/console.h"
#include "platform/core/datetime.h"
#include "platform/core/exceptions.h"
#include "platform/ui/qtstring.h"
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

HostOptions ParseHostOptions(const QStringList& args) {
    HostOptions o;
    QString page, asOf;
    struct Value {
        const char* name;
        UnicodeString* login;
        QString* text;
    };
    const Value values[] = {
        {"--protocol", &o.Login.Protocol, nullptr},
        {"--alias", &o.Login.Alias, nullptr},
        {"--server", &o.Login.Server, nullptr},
        {"--user", &o.Login.User, nullptr},
        {"--company", &o.Login.Company, nullptr},
        {"--params", &o.Login.Params, nullptr},
        {"--screenshot", nullptr, &o.Screenshot},
        {"--module", nullptr, &o.ModulePath},
        {"--page", nullptr, &page},
        {"--listing", nullptr, &o.Listing},
        {"--as-of", nullptr, &asOf},
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.Help = true;
            continue;
        }
        QString name = arg, value;
        bool inlineValue = false;
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(QLatin1String("--")) && eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            inlineValue = true;
        }
        if (name == QLatin1String("--password"))
            throw Exception(u"La contraseña no se pasa como argumento: se lee de la entrada "
                            u"estándar o se escribe en el diálogo de ingreso.");
        const Value* match = nullptr;
        for (const Value& v : values)
            if (name == QLatin1String(v.name))
                match = &v;
        if (!match)
            throw Exception(u"Opción desconocida: " + FromQString(arg));
        if (!inlineValue) {
            if (i + 1 >= args.size())
                throw Exception(u"Falta el valor de la opción " + FromQString(name));
            value = args[++i];
        }
        if (match->login) {
            *match->login = FromQString(value);
            o.LoginFromCommandLine = true;
        } else {
            *match->text = value;
        }
    }
    const bool pageGiven = std::any_of(args.begin(), args.end(), [](const QString& a) {
        return a == QLatin1String("--page") || a.startsWith(QLatin1String("--page="));
    });
    if (pageGiven) {
        bool ok = false;
        o.ScreenshotPage = page.toInt(&ok);
        if (!ok || o.ScreenshotPage < 0)
            throw Exception(u"--page espera el número de una página (0 la primera)");
    }
    if (!asOf.isEmpty()) {
        TDateTime t;
        if (o.Listing.isEmpty())
            throw Exception(u"--as-of va con --listing: es el momento del listado.");
        if (!dt::TryParseIso(FromQString(asOf), t))
            throw Exception(u"--as-of espera una fecha y hora AAAA-MM-DDTHH:MM (por ejemplo "
                            u"2026-03-31T18:00).");
        // The module takes it from its parameter string.
        if (!o.Login.Params.empty())
            o.Login.Params += u" ";
        o.Login.Params += u"VIGENTES_AL=" + FromQString(asOf);
    }
    if (!o.Screenshot.isEmpty() || !o.Listing.isEmpty())
        o.LoginFromCommandLine = true;
    return o;
}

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
        "Sin valores de ingreso en la línea de órdenes se muestra el diálogo de ingreso.\n"
        "Con --screenshot o --listing la contraseña se lee de la entrada estándar.\n");
}

UnicodeString ReadPassword() {
    std::string line;
    console::ReadSecretLine(std::cin, "Contraseña: ", line);
    UnicodeString password = ustr::FromUtf8(line);
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

int ParseHostOptionsOrExit(const QStringList& args, HostOptions& options) {
    try {
        options = ParseHostOptions(args);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n\n%s", e.what(), HostUsage().toUtf8().constData());
        return 2;
    }
    if (options.Help) {
        std::fputs(HostUsage().toUtf8().constData(), stdout);
        return 0;
    }
    return -1;
}
