// A helpdesk database of realistic size and shape for benchmarks and
// demonstrations: the schema of Server/zorbdb/schema/helpdesk.sql, rows drawn from
// a seeded generator, and the views installed. The same seed and volume give
// the same rows on every machine (the generator uses no library
// distribution).
//
// The shape is that of a helpdesk some years in use: department sizes fall
// off as 1 / rank (a few large departments, a tail of small ones); some users
// do most of the work and some none; the volume grows year by year; work
// older than a month or two is done (most inquiries finished, most tasks
// complete) and what is open is recent.
#pragma once

#include <cstdint>
#include <string>

namespace zorb::test {

struct THelpdeskVolume {
  int Departments = 10;
  int Users = 200;
  int Inquiries = 100000;
  int Tasks = 50000;
  int KnownIssues = 20000;
  int HotTips = 2000;
  int Returns = 5000;
  int EmailMessages = 5000;
  int Contacts = 10000;
};

// Dates of the generated rows fall in these years (the statistics views'
// default parameters, 2020-05-01 and up to 2020-05-15, lie inside); the end
// of the last year is the data's "now".
inline constexpr int kFirstGeneratedYear = 2012;
inline constexpr int kLastGeneratedYear = 2021;

inline constexpr std::uint64_t kDefaultSeed = 20240305;

// Creates aPath with every helpdesk table, fills it and installs the views.
// Raises std::runtime_error with SQLite's message on failure (an existing
// table in aPath, for example).
void GenerateHelpdeskDatabase(const std::string& aPath, std::uint64_t aSeed = kDefaultSeed,
                              const THelpdeskVolume& aVolume = {});

}  // namespace zorb::test
