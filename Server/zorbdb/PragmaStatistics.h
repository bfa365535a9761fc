// The statistics pragma commands "main_alert_counts", "helpdesk_stats" and
// "calendar_counts". Each runs the stored text of its view with the view's
// parameter header (everything before "--ENDPARAMS") replaced by a header
// holding the caller's values. All of them return false; problems go to the
// log at Error, never to the caller.
#pragma once

#include <string>

#include "Server/zorbdb/LockedConnection.h"
#include "Shared/core/omCore.h"

namespace zorb {

// What a parameter text asks of a statistics view: the view, and either the
// header with the checked values (TStatisticsViewHeader) or the message of
// the first failed check.
struct TStatisticsRequest {
  std::string View;
  std::string Header;  // empty when the parameter failed a check
  std::string Error;   // empty when the parameter passed every check
};

// aParam is the user key, greater than 0.
TStatisticsRequest MainAlertCountsRequest(const std::string& aParam);
// aParam is "user,department,date": user and department greater than 0.
TStatisticsRequest HelpdeskStatsRequest(const std::string& aParam);
// aParam is "user,department,start,end": user and department 0 or greater.
TStatisticsRequest CalendarCountsRequest(const std::string& aParam);

// The statement that reads a view's stored text (SQLite).
std::string ViewTextStatement(const std::string& aView);
// On PostgreSQL, a row when the view exists in the current schema.
// PostgreSQL keeps a view's query, not its text (the marker comment is
// gone), so the statistics take the text from
// THelpdeskDatabaseViewSource::View(aView, TDBDialect::PostgreSQL) once
// the view is found.
std::string PostgreSQLViewExistsStatement(const std::string& aView);

// Append one object of aResultList's class per result row and return false.
// A parameter that fails its check, a missing view or a view without the
// marker is logged and appends nothing; an SQL error of the assembled query,
// or a result class lacking a column of its properties, propagates (rows
// appended before it stay). A null aResultList raises before anything runs.
bool PragmaMainAlertCounts(const TLockedConnection& aDB, const std::string& aParam,
                           TomObjectSet* aResultList);
bool PragmaHelpdeskStats(const TLockedConnection& aDB, const std::string& aParam,
                         TomObjectSet* aResultList);
bool PragmaCalendarCounts(const TLockedConnection& aDB, const std::string& aParam,
                          TomObjectSet* aResultList);

}  // namespace zorb
