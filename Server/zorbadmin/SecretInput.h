// Reading secrets (passwords, the password pepper) for zorbadmin. Secrets
// come only from a file or from standard input, never from the command line
// or the environment, where other users and process listings could see them;
// they are never echoed, logged or printed.
#pragma once

#include <string>

namespace zorb::admin {

// The first line of the file aPath, without its line end (LF or CR LF).
// Raises naming the file (never its contents) when it cannot be read or is
// empty.
std::string ReadSecretFile(const std::string& aPath, const std::string& aWhat);

// One secret from standard input. When standard input is a terminal, writes
// aPrompt to standard error, reads one line with echo switched off (restored
// on every path, also when a signal ends the program) and, with aConfirm,
// asks again and raises when the two answers differ. Otherwise reads the
// first line. Raises when there is no line at all.
std::string ReadSecretFromStandardInput(const std::string& aPrompt, bool aConfirm);

}  // namespace zorb::admin
