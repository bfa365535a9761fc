// Where the server's log goes: standard error, in the engine's format
// ("<time> [info|error] <message>"); under systemd, whose journal stamps each
// line itself, without the time stamp.
#pragma once

#include <string>

#include <spdlog/sinks/sink.h>

namespace zorb::server {

// Whether standard error is the journal's stream: JOURNAL_STREAM
// ("<device>:<inode>") names the file standard error is open on.
bool StandardErrorIsJournal();
bool IsJournalStream(const char* aJournalStream, int aFd);

// The log output for standard error; aJournal leaves the time stamp out.
spdlog::sink_ptr NewServerLogOutput(bool aJournal);

}  // namespace zorb::server
