/*
 * Turns a parameter text into a query built from a stored view and appends its rows to the
 * caller's set. Each command first requires a result set, then has its request function check the
 * text, and hands the outcome to RunStatistics. That function finds the view, swaps its parameter
 * header for the request's and runs the result. A failed check travels inside the request as its
 * Error text, so parsing needs no database and logging happens in one place.
 */
#include "Server/zorbdb/PragmaStatistics.h"

#include <cstdint>
#include <vector>

#include "Platform/Logger.h"
#include "Server/zorbdb/PragmaParameters.h"
#include "Server/zorbdb/PragmaRows.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb {

namespace {

constexpr const char* kMainAlertCountsView = "PRAGMA_MAIN_ALERT_COUNTS";
constexpr const char* kHelpdeskStatsView = "PRAGMA_HELPDESK_STATS";
constexpr const char* kCalendarCountsView = "PRAGMA_CALENDAR_COUNTS";

constexpr const char* kExpectedUser = "Invalid parameter, expected user_int";

// The view name is kept even in a refusal, while the empty header goes with the non-empty Error
// that RunStatistics tests first.
TStatisticsRequest Refused(const char* aView, const std::string& aError) {
  return {aView, {}, aError};
}

bool RunStatistics(const TLockedConnection& aDB, const TStatisticsRequest& aRequest,
                   TomObjectSet& aResultList) {
  // A refused request stops here, before a query object is made.
  if (!aRequest.Error.empty()) {
    Log().Error(aRequest.Error);
    return false;
  }
  const bool postgres = aDB.Connection().Dialect() == TDBDialect::PostgreSQL;
  const auto query = aDB.NewQuery();
  // Both statements give no row for a missing view, so one row count check serves both dialects;
  // only the SQLite row also carries the text.
  aDB.OpenLocked(*query, postgres ? PostgreSQLViewExistsStatement(aRequest.View)
                                  : ViewTextStatement(aRequest.View));
  if (query->RecordCount() == 0) {
    Log().Error("Unable to locate required " + aRequest.View + " view");
    return false;
  }
  // Field 0 is read only after the row count check, and its text is copied into viewText because
  // the same query object is closed and reused below.
  const std::string viewText =
      postgres ? THelpdeskDatabaseViewSource::View(aRequest.View, TDBDialect::PostgreSQL)
               : query->Fields(0).AsString();
  const std::optional<std::string> sql =
      TStatisticsViewHeader::Substitute(viewText, aRequest.Header);
  query->Close();
  // No value means that the marker was not found in the view text, so there is no header to
  // replace and nothing is run.
  if (!sql) {
    Log().Error("Unable to find " + std::string(TStatisticsViewHeader::kEndParamsMarker) +
                " in view");
    return false;
  }
  aDB.OpenLocked(*query, *sql);
  AppendRows(*query, aResultList);
  return false;
}

}  // namespace

// The headers carry the keys as the integers they were checked to be, never
// the caller's text.

TStatisticsRequest MainAlertCountsRequest(const std::string& aParam) {
  std::int64_t user = 0;
  // Text that is no integer and a key of zero or less get the same message: "abc", "0" and "-4"
  // are all refused.
  if (!TryDecimalToInt64(aParam, user) || user <= 0) {
    return Refused(kMainAlertCountsView, kExpectedUser);
  }
  return {
      kMainAlertCountsView, "WITH PARAMS as (SELECT " + std::to_string(user) + " AS USER_INT)", {}};
}

TStatisticsRequest HelpdeskStatsRequest(const std::string& aParam) {
  const std::vector<std::string> pieces = SplitPieces(aParam, ',');
  // Empty pieces count, so "7,3" fails here with two pieces, while "7,,x" has three and fails at
  // the department check instead.
  if (pieces.size() != 3) {
    return Refused(kHelpdeskStatsView,
                   "Invalid parameter, expected user_int,department_int,reporting_date");
  }
  std::int64_t user = 0;
  if (!TryDecimalToInt64(pieces[0], user) || user <= 0) {
    return Refused(kHelpdeskStatsView, kExpectedUser);
  }
  std::int64_t department = 0;
  if (!TryDecimalToInt64(pieces[1], department) || department <= 0) {
    return Refused(kHelpdeskStatsView, "Invalid parameter, expected department_int");
  }
  return {
      kHelpdeskStatsView, TStatisticsViewHeader::HelpdeskStats(user, department, pieces[2]), {}};
}

TStatisticsRequest CalendarCountsRequest(const std::string& aParam) {
  const std::vector<std::string> pieces = SplitPieces(aParam, ',');
  if (pieces.size() != 4) {
    return Refused(kCalendarCountsView,
                   "Invalid parameter, expected user_int,department_int,start_date,end_date");
  }
  std::int64_t user = 0;
  // Unlike the helpdesk statistics, zero is accepted here for both keys, so only negative or
  // non-decimal text is refused.
  if (!TryDecimalToInt64(pieces[0], user) || user < 0) {
    return Refused(kCalendarCountsView, "Invalid parameter, expected user_int or zero");
  }
  std::int64_t department = 0;
  if (!TryDecimalToInt64(pieces[1], department) || department < 0) {
    return Refused(kCalendarCountsView, "Invalid parameter, expected department_int or zero");
  }
  return {kCalendarCountsView,
          TStatisticsViewHeader::CalendarCounts(user, department, pieces[2], pieces[3]),
          {}};
}

std::string ViewTextStatement(const std::string& aView) {
  // SQLite compares this name with regard to letter case, so aView must be spelled as the view was
  // created.
  return "select SQL from sqlite_master where type = 'view' and name = " + QuotedSQLText(aView);
}

std::string PostgreSQLViewExistsStatement(const std::string& aView) {
  // PostgreSQL folds unquoted names to lower case; upper() undoes that for the comparison, so
  // aView itself must be in upper case.
  return "select table_name from information_schema.views where table_schema = "
         "current_schema() and upper(table_name) = " +
         QuotedSQLText(aView);
}

bool PragmaMainAlertCounts(const TLockedConnection& aDB, const std::string& aParam,
                           TomObjectSet* aResultList) {
  // This must precede the call below, which dereferences aResultList.
  RequireResultSet(aResultList, "main_alert_counts");
  return RunStatistics(aDB, MainAlertCountsRequest(aParam), *aResultList);
}

bool PragmaHelpdeskStats(const TLockedConnection& aDB, const std::string& aParam,
                         TomObjectSet* aResultList) {
  RequireResultSet(aResultList, "helpdesk_stats");
  return RunStatistics(aDB, HelpdeskStatsRequest(aParam), *aResultList);
}

bool PragmaCalendarCounts(const TLockedConnection& aDB, const std::string& aParam,
                          TomObjectSet* aResultList) {
  RequireResultSet(aResultList, "calendar_counts");
  return RunStatistics(aDB, CalendarCountsRequest(aParam), *aResultList);
}

}  // namespace zorb
