// zorvan-appserver: the application server's command line (appserver/cli/commands.h).
#include "appserver/cli/commands.h"
#include <iostream>

int main(int argc, char** argv) {
    return zsrv::RunServerCommand({argv + 1, argv + argc}, {std::cin, std::cout, std::cerr});
}
