/*
 * Builds the server's log output on standard error, with or without a time stamp as the caller
 * asks, and tells whether a descriptor is the journal's stream.
 */
#include "Server/appserver/ServerLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <spdlog/sinks/stdout_sinks.h>

namespace zorb::server {

bool IsJournalStream(const char* aJournalStream, int aFd) {
  if (aJournalStream == nullptr)
    return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // Both numbers must parse: "8:" fills one of them and counts as no journal.
  if (std::sscanf(aJournalStream, "%llu:%llu", &device, &inode) != 2)
    return false;
  struct stat info {};
  return fstat(aFd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool StandardErrorIsJournal() {
  return IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
}

spdlog::sink_ptr NewServerLogOutput(bool aJournal) {
  auto output = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  output->set_pattern(aJournal ? "[%l] %v" : "%Y-%m-%d %H:%M:%S.%e [%l] %v");
  return output;
}

}  // namespace zorb::server
