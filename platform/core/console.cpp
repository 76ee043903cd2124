#include "platform/core/console.h"
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace console {

bool IsTerminal(const std::istream& in) {
    return &in == &std::cin && ::isatty(STDIN_FILENO) != 0;
}

bool ReadSecretLine(std::istream& in, std::string_view prompt, std::string& out) {
    std::fill(out.begin(), out.end(), '\0');
    out.clear();
    const bool terminal = IsTerminal(in);
    termios saved{};
    if (terminal) {
        std::fwrite(prompt.data(), 1, prompt.size(), stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(in, out));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    return ok;
}

} // namespace console
