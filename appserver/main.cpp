// zorvan-appserver: the application server's command line.
//   zorvan-appserver init --database sqlite:PATH --admin NAME [--companies N]
// creates a database with the schema, demo data and the administrator NAME, whose password is
// read from standard input (asked twice, without echo, on a terminal).
#include "appserver/store/demodata.h"
#include "appserver/store/store.h"
#include "platform/core/exceptions.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "Uso:\n"
                 "  zorvan-appserver init --database sqlite:RUTA --admin NOMBRE [--companies N]\n"
                 "      Crea la base de datos con datos de demostración y el usuario\n"
                 "      administrador NOMBRE; la contraseña se lee de la entrada estándar.\n");
    // 2 stands for a wrong command line; a run that fails returns 1.
    return 2;
}

// One line from standard input, without its line end; echo off on a terminal.
bool ReadSecretLine(const char* prompt, std::string& out) {
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        // The prompt goes to standard error, apart from the result line on standard output.
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        // A changed copy, so that `saved` can put the terminal back exactly as it was once the
        // line is read.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool ok = static_cast<bool>(std::getline(std::cin, out));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off the user's Enter does not show, so the line is ended here.
        std::fputs("\n", stderr);
    }
    // Piped text with CR LF line ends would otherwise leave the CR as part of the password.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return ok;
}

// The administrator's user code: the name's letters and digits, upper case, up to 8.
UnicodeString UserCodeFor(const UnicodeString& name) {
    UnicodeString code;
    // Spaces, signs and letters outside A-Z are skipped, not replaced, and what comes after the
    // eighth kept character is dropped: "ana-lopez99" gives ANALOPEZ.
    for (char16_t c : ustr::UpperAZ(name))
        if (((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) && code.size() < 8) code += c;
    return code;
}

int Init(int argc, char** argv) {
    std::string database, admin;
    int companies = 5;
    // Starts past the program's name and the "init" command.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Each option takes a value, so a last argument standing alone is an error whatever it
        // says. This also keeps the ++i below inside argv.
        if (i + 1 >= argc) return Usage();
        if (a == "--database") database = argv[++i];
        else if (a == "--admin") admin = argv[++i];
        else if (a == "--companies") companies = std::atoi(argv[++i]);
        else return Usage();
    }
    if (database.empty() || admin.empty()) return Usage();
    zsrv::NewUser user;
    user.Name = ustr::FromUtf8(admin);
    user.Code = UserCodeFor(user.Name);
    user.Type = u"A";
    // A name without one usable letter or digit has no code; it is refused here, before a password
    // is asked for.
    if (user.Code.empty()) {
        std::fprintf(stderr, "El nombre del administrador debe tener letras o dígitos.\n");
        return 1;
    }
    std::string password, again;
    if (!ReadSecretLine("Contraseña del administrador: ", password) || password.empty()) {
        std::fprintf(stderr, "Falta la contraseña del administrador en la entrada estándar.\n");
        return 1;
    }
    // Only a person typing blind is asked twice; piped input needs to hold the password just once.
    if (::isatty(STDIN_FILENO)) {
        if (!ReadSecretLine("Repita la contraseña: ", again) || again != password) {
            std::fprintf(stderr, "Las contraseñas no coinciden.\n");
            return 1;
        }
    }
    user.Password = ustr::FromUtf8(password);
    std::fill(password.begin(), password.end(), '\0');
    std::fill(again.begin(), again.end(), '\0');
    zsrv::DemoOptions o;
    o.Companies = companies;
    // `user` is moved from here, so the lines below reach the administrator through o.Users[0].
    o.Users.push_back(std::move(user));
    zsrv::CreateDemoDatabase(ustr::FromUtf8(database), o);
    // The options outlive the call, so their copy of the password is cleared here; the code beside
    // it is still needed for the message.
    std::fill(o.Users[0].Password.begin(), o.Users[0].Password.end(), u'\0');
    std::printf("Base de datos creada con %d empresas y el administrador %s (código %s).\n",
                companies, admin.c_str(), ustr::ToUtf8(o.Users[0].Code).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    try {
        // Init's result becomes the exit code, while an unknown command falls through to the usage
        // text at the end.
        if (std::strcmp(argv[1], "init") == 0) return Init(argc, argv);
    } catch (const Exception& e) {
        // The program's own errors are shown bare, as their texts are complete sentences; other
        // exceptions get "Error: " in front.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    return Usage();
}
