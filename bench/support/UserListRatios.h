// The load-cost table of the engine benchmark: 100,000 users read through the
// engine, through the raw sqlite3 API and through SOCI into the same struct,
// timed as medians of interleaved runs, with the heap each result keeps.
#pragma once

namespace zorb::bench {

// Fills a scratch copy of the helpdesk schema with aUsers users (in a folder
// of its own in the system's temporary folder, removed afterwards), runs
// every contender aRuns times interleaved and prints one table with glibc's
// default heap, then one with the heap kept. Returns false if a contender read
// another number of users; raises std::runtime_error (or the engine's error)
// naming the file when the scratch database cannot be made or opened.
bool RunUserListRatios(int aRuns, int aUsers);

}  // namespace zorb::bench
