/*
 * Turns a program, its arguments and a list of folders into the text systemd reads, and keeps the
 * drop-in file in step with that list. The unit text is the packaged one with its start command
 * replaced. For folders, ServiceFolderProblem tells whether one can be used,
 * WritableFoldersDropInText normalises and filters the list, and UpdateWritableFolders writes,
 * leaves or deletes the file accordingly. UpdateWritableFolders doesn't check for hidden folders
 * or reload systemd; both are left to its caller.
 */
#include "Server/appserver/ServiceUnit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/AtomicFile.h"
#include "Platform/Exceptions.h"
#include "Server/appserver/PackagedTexts.h"

namespace zorb {

namespace {

// Folders the unit's sandbox hides or replaces, and why.
struct THiddenFolder {
  const char* Folder;
  const char* Reason;
};
constexpr THiddenFolder kHiddenFolders[] = {
    {"/home", "the service cannot see it (ProtectHome)"},
    {"/root", "the service cannot see it (ProtectHome)"},
    {"/run/user", "the service cannot see it (ProtectHome)"},
    {"/tmp", "the service has a /tmp of its own (PrivateTmp)"},
    {"/var/tmp", "the service has a /var/tmp of its own (PrivateTmp)"},
};

// Compares whole path components, so /homework is not inside /home, while /home itself is. Both
// paths should be normalised first, since ".." is compared as an ordinary component.
bool Inside(const std::filesystem::path& aPath, const std::filesystem::path& aFolder) {
  auto [folderEnd, pathAt] =
      std::mismatch(aFolder.begin(), aFolder.end(), aPath.begin(), aPath.end());
  return folderEnd == aFolder.end();
}

// Blanks, quotes and backslashes make systemd split or unescape a word.
bool NeedsQuotes(const std::string& aWord) {
  // An empty word needs quotes too, or it would vanish from the command line.
  return aWord.empty() || aWord.find_first_of(" \t\n\"'\\;") != std::string::npos;
}

// aWord as one systemd word: quoted when needed, "%" doubled (specifiers) and,
// in commands, "$" doubled (environment variables).
std::string Quote(const std::string& aWord, bool aCommand) {
  std::string escaped;
  for (char c : aWord) {
    // The character is added here and again at the end of the loop, so 50% becomes 50%%.
    if (c == '%' || (aCommand && c == '$')) {
      escaped += c;
    } else if (c == '"' || c == '\\') {
      escaped += '\\';
    } else if (c == '\n') {
      escaped += "\\n";
      // Skips the common append, which would put the raw line break after its escape and split the
      // unit's line.
      continue;
    }
    escaped += c;
  }
  return NeedsQuotes(aWord) ? "\"" + escaped + "\"" : escaped;
}

// A file that can't be opened reads as empty text. UpdateWritableFolders then sees a difference
// and writes the file again.
std::string ReadText(const std::string& aPath) {
  std::ifstream in(aPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string QuoteForUnit(const std::string& aWord) {
  return Quote(aWord, true);
}

std::string ServiceUnitText(const std::string& aProgram,
                            const std::vector<std::string>& aArguments) {
  std::string command = QuoteForUnit(aProgram);
  for (const std::string& argument : aArguments) {
    command += ' ' + QuoteForUnit(argument);
  }
  std::string text;
  std::istringstream lines{std::string(PackagedServiceUnit())};
  for (std::string line; std::getline(lines, line);) {
    // Tests the start of the line only, and with the equals sign, so a line such as ExecStartPre=
    // is copied unchanged.
    text += line.rfind("ExecStart=", 0) == 0 ? "ExecStart=" + command : line;
    text += '\n';
  }
  return text;
}

std::string ServiceAccountDeclaration() {
  return std::string(PackagedServiceAccount());
}

std::string ServiceFolderProblem(const std::string& aFolder) {
  // Normalising first resolves "..": /var/../home/db is judged as /home/db and refused.
  const std::filesystem::path folder = std::filesystem::path(aFolder).lexically_normal();
  if (!folder.is_absolute()) {
    return aFolder + ": the service needs an absolute path";
  }
  for (const THiddenFolder& hidden : kHiddenFolders) {
    if (Inside(folder, hidden.Folder)) {
      return aFolder + ": " + hidden.Reason;
    }
  }
  return {};
}

std::string WritableFoldersDropInText(const std::vector<std::string>& aFolders) {
  std::vector<std::string> folders;
  for (const std::string& given : aFolders) {
    std::string folder = std::filesystem::path(given).lexically_normal().string();
    // Normalising keeps a trailing slash, so it is cut here; otherwise /srv/db and /srv/db/ would
    // count as two folders. The size test keeps the root folder "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/') {
      folder.pop_back();
    }
    // The order of first appearance is kept, so the same list gives the same text and
    // UpdateWritableFolders can compare it with the file.
    if (given.empty() || Inside(folder, kServiceStateFolder) ||
        std::find(folders.begin(), folders.end(), folder) != folders.end()) {
      continue;
    }
    folders.push_back(folder);
  }
  if (folders.empty()) {
    return {};
  }
  std::string text =
      "# Written by zorbdb /install and ZORBServerConfig: the folders of the database\n"
      "# and its backups outside " +
      std::string(kServiceStateFolder) + ", where the service may write.\n[Service]\n";
  for (const std::string& folder : folders) {
    // "$" stays single here, because systemd expands environment variables in commands and not in
    // this setting.
    text += "ReadWritePaths=" + Quote(folder, false) + '\n';
  }
  return text;
}

std::string ServiceDropInFolder(const std::string& aUnitFolder) {
  return aUnitFolder + "/" + kServiceUnitName + ".d";
}

bool UpdateWritableFolders(const std::vector<std::string>& aFolders,
                           const std::string& aUnitFolder) {
  const std::string folder = ServiceDropInFolder(aUnitFolder);
  const std::string path = folder + "/" + kWritableFoldersDropIn;
  const std::string text = WritableFoldersDropInText(aFolders);
  const bool exists = access(path.c_str(), F_OK) == 0;
  // No text means no folder needs the drop-in, so an existing file has to go; one left behind
  // would keep old folders writable.
  if (text.empty()) {
    if (!exists) {
      return false;
    }
    if (unlink(path.c_str()) != 0) {
      const int error = errno;
      throw EOSError(error, "Cannot remove " + path + ": " + std::strerror(error));
    }
    rmdir(folder.c_str());  // only when nothing else is in it
    return true;
  }
  // Equal text is not written again, and false spares the caller a reload of systemd.
  if (exists && ReadText(path) == text) {
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    throw EOSError(error.value(), "Cannot make " + folder + ": " + error.message());
  }
  WriteFileAtomically(path, text, 0644);
  return true;
}

}  // namespace zorb
