#pragma once
// Secrets typed at the command line (the host's and the server's): one line of a stream, never
// echoed on a terminal, never kept longer than the caller keeps it.
#include <istream>
#include <string>
#include <string_view>

namespace console {

// True when in is the process's standard input and that is a terminal: only then is there
// someone to prompt, and an echo to turn off.
bool IsTerminal(const std::istream& in);

// Reads one line of in into out, without its line end (a "\r\n" too). On a terminal, writes the
// prompt to standard error first and turns the echo off while the line is typed. False, out
// empty, at the end of input. The caller wipes out when done with it.
bool ReadSecretLine(std::istream& in, std::string_view prompt, std::string& out);

} // namespace console
