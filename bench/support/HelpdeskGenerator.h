// A helpdesk database of realistic size for benchmarks and demonstrations:
// the schema of Server/zorbdb/schema/helpdesk.sql, rows drawn from a seeded
// generator, and the views installed. The same seed and volume give the same
// rows on every machine (the generator uses no library distribution).
#pragma once

#include <cstdint>
#include <string>

namespace zorb::bench {

struct THelpdeskVolume {
  int Departments = 10;
  int Users = 200;  // spread evenly over the departments
  int Inquiries = 100000;
  int Tasks = 50000;
  int KnownIssues = 20000;
  int HotTips = 2000;
  int Returns = 5000;
  int EmailMessages = 10000;
  int Contacts = 10000;
};

// Dates of the generated rows fall in these years (the statistics views'
// default parameters, 2020-05-01 and up to 2020-05-15, lie inside).
inline constexpr int kFirstGeneratedYear = 2019;
inline constexpr int kLastGeneratedYear = 2021;

inline constexpr std::uint64_t kDefaultSeed = 20240305;

// Creates aPath with every helpdesk table, fills it and installs the views.
// Raises std::runtime_error with SQLite's message on failure (an existing
// table in aPath, for example).
void GenerateHelpdeskDatabase(const std::string& aPath, std::uint64_t aSeed = kDefaultSeed,
                              const THelpdeskVolume& aVolume = {});

}  // namespace zorb::bench
