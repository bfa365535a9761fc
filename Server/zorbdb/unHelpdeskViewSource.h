// The SQL of the helpdesk database's fourteen views: the grids, reports and
// links the clients read instead of joining tables themselves, and the three
// statistics views whose parameter header the engine replaces before it runs
// them. The engine installs these views with All_Views whenever the layout of
// CONTACTS may have changed; a new database gets them with its schema
// (HelpdeskSchema).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorb {

enum class TDBDialect;

// One class function per view. Each returns a text of two statements, lines
// separated by CR LF throughout:
//   DROP VIEW IF EXISTS <NAME>; <CR LF>         (no blank before CR LF for TASKS_GRID)
//   CREATE VIEW <NAME> AS<CR LF><query>;
// so that running it replaces the view whether or not it exists. The texts are
// constants: no state, no instances, safe to call from any thread.
class THelpdeskDatabaseViewSource final {
 public:
  THelpdeskDatabaseViewSource() = delete;

  // CONTACTS joined with its CONTRACTS: every CONTACTS column in table order
  // (custom ones included), then the CONTRACT_* columns.
  static std::string Contacts_Grid();
  // HOTTIPS_GRID and HOTTIPS_GRID_KEYWORDS: the same query under two names.
  static std::string HotTips_Grid();
  static std::string HotTips_Grid_Keywords();
  static std::string Inquiries_Grid();
  static std::string Inquiry_Links();
  // INQUIRIES_REPORT.
  static std::string Inquiry_report();
  static std::string Intake_Questions_Used();
  static std::string Known_Issues_Grid();
  static std::string Known_Issues_Report();
  // The statistics views; see TStatisticsViewHeader for their parameter header.
  static std::string Pragma_Helpdesk_Stats();
  static std::string Pragma_Calendar_Counts();
  static std::string Pragma_Main_Alert_Counts();
  static std::string Returns_Grid();
  static std::string Tasks_Grid();

  // The fourteen texts above in kHelpdeskViewNames order, one CR LF between
  // each two and none at the end: a script of 28 statements for one
  // multi-statement execution (inside the caller's transaction, if any).
  static std::string All_Views();

  // The same views in aDialect's SQL: for SQLite the texts above; for
  // PostgreSQL the same names, columns and rows, each query written once with
  // its family's dialect differences beside it and the rest translated by
  // PostgreSQLText. Lines, drops and order as above.
  static std::string All_Views(TDBDialect aDialect);
  // The text of the one view aName (a name of kHelpdeskViewNames, any ASCII
  // letter case) in aDialect, as All_Views(aDialect) holds it; empty for
  // another name.
  static std::string View(std::string_view aName, TDBDialect aDialect);
};

// The views All_Views installs, in its order.
inline constexpr std::array<std::string_view, 14> kHelpdeskViewNames = {
    "CONTACTS_GRID",          "HOTTIPS_GRID",
    "HOTTIPS_GRID_KEYWORDS",  "INQUIRIES_GRID",
    "INQUIRY_LINKS",          "INQUIRIES_REPORT",
    "INTAKE_QUESTIONS_USED",  "KNOWN_ISSUES_GRID",
    "KNOWN_ISSUES_REPORT",    "PRAGMA_HELPDESK_STATS",
    "PRAGMA_CALENDAR_COUNTS", "PRAGMA_MAIN_ALERT_COUNTS",
    "RETURNS_GRID",           "TASKS_GRID"};

// The parameter header of the statistics views.
//
// After "CREATE VIEW <NAME> AS", a statistics view's text is a WITH clause
// defining PARAMS (one row, one column per parameter) and, for two views,
// DEPTUSERS (the USERS rows of the department of interest); then a line that
// begins with kEndParamsMarker, which occurs nowhere else; then the main
// query, which reads the parameters only from PARAMS and DEPTUSERS and defines
// no common table of its own. Putting another header in front of the text
// from the marker on therefore gives a complete query for other values:
//
//   auto sql = TStatisticsViewHeader::Substitute(
//       storedViewSql, TStatisticsViewHeader::HelpdeskStats(7, 3, "2024-01-31"));
//
// Views, parameters and the defaults written into the views' own headers:
//   PRAGMA_MAIN_ALERT_COUNTS  USER_INT (1)
//   PRAGMA_HELPDESK_STATS     USER_INT (1), DEPT_INT (2), SELECT_DATE ('2020-05-01');
//                             DEPTUSERS of department 2
//   PRAGMA_CALENDAR_COUNTS    USER_INT (1), DEPT_INT (0), START_DATE ('2008-01-01'),
//                             END_DATE ('2020-05-15'); DEPTUSERS of department 2
// Dates are yyyy-mm-dd texts, compared with the stored date-times as SQLite
// compares texts. Every function here is pure and safe from any thread.
class TStatisticsViewHeader final {
 public:
  TStatisticsViewHeader() = delete;

  static constexpr std::string_view kEndParamsMarker = "--ENDPARAMS";

  // "WITH PARAMS as (SELECT <user> AS USER_INT)"
  static std::string MainAlertCounts(std::int64_t aUserInt);
  // "WITH PARAMS AS (SELECT <user> AS USER_INT,<dept> AS DEPT_INT,'<date>' AS SELECT_DATE), "
  // "DEPTUSERS AS (SELECT * FROM USERS WHERE USERS.DEPARTMENT_INT = <dept>) "
  static std::string HelpdeskStats(std::int64_t aUserInt, std::int64_t aDeptInt,
                                   std::string_view aSelectDate);
  // As HelpdeskStats, with START_DATE and END_DATE in place of SELECT_DATE.
  static std::string CalendarCounts(std::int64_t aUserInt, std::int64_t aDeptInt,
                                    std::string_view aStartDate, std::string_view aEndDate);
  // The numbers are written as integers and the dates as SQL string literals
  // (quotes doubled), so no parameter can change what the query does.

  // aHeader followed by aViewSql from the first kEndParamsMarker on (the
  // marker stays and comments out the rest of its line); nothing when
  // aViewSql holds no marker.
  static std::optional<std::string> Substitute(std::string_view aViewSql, std::string_view aHeader);
};

}  // namespace zorb
