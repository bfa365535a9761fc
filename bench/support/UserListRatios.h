// The load-cost table of the engine benchmark: 100,000 users read through the
// engine, through the raw sqlite3 API and through SOCI into the same struct,
// timed as medians of interleaved runs, with the heap each result keeps.
#pragma once

namespace zorb::bench {

// Fills a scratch copy of the helpdesk schema with users, runs every contender
// aRuns times interleaved and prints the table. Returns false if a contender
// read something else than the others.
bool RunUserListRatios(int aRuns);

}  // namespace zorb::bench
