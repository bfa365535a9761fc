// GET /v1/views/<VIEW>: the rows of one of the helpdesk's views, as a JSON
// array of objects keyed by the view's column names in column order. Values
// as SQLite holds them: integers and reals as numbers, text as strings
// (date-times as the text stored, "2020-05-01 09:30:00.000"), NULL as null.
//
// The query takes limit (1..10000, default 100), offset (0 or more) and
// order=<COLUMN> or order=-<COLUMN> (descending), the column matched in ASCII
// case against the view's columns and written into the statement with
// SqlName; limit and offset are bound parameters. Without order the rows come
// in the view's own order. Views take no filters: any other parameter is 400.
//
// The view name is matched in ASCII case. The three statistics views
// (PRAGMA_MAIN_ALERT_COUNTS, PRAGMA_HELPDESK_STATS, PRAGMA_CALENDAR_COUNTS)
// are not served here: stored, they compute the statistics of the sample
// values of their parameter header, so their rows mean nothing without
// parameters; /v1/statistics/* runs them with the caller's (404 naming that
// route). Another name is 404 too.
//
// Each view needs the rights of the tabs whose rows it shows (every one of
// them; the first one missing is named in the 403):
//
//   CONTACTS_GRID                        SEC_TAB_CONTACTS
//   HOTTIPS_GRID, HOTTIPS_GRID_KEYWORDS  SEC_FEA_HOTTIPS
//   INQUIRIES_GRID, INQUIRIES_REPORT,    SEC_TAB_CURRENT and SEC_TAB_HISTORY
//   INQUIRY_LINKS                        (open and finished inquiries alike)
//   INTAKE_QUESTIONS_USED                SEC_ADD_INQUIRY (the questions asked
//                                        when an inquiry is taken in)
//   KNOWN_ISSUES_GRID, KNOWN_ISSUES_REPORT  SEC_FEA_KISS
//   RETURNS_GRID                         SEC_FEA_RMA
//   TASKS_GRID                           SEC_VIEW_TASKS
//
// A super user holds every right.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"
#include "Shared/unUserUtils.h"

namespace zorb::server {

struct TServedView {
  std::string_view Name;                  // as kHelpdeskViewNames has it
  std::vector<TUserSecurityFlag> Rights;  // every one is needed
};

// The views this route serves, in kHelpdeskViewNames order.
std::span<const TServedView> ServedViews();

// GET /v1/views/<VIEW> (any other method: 405 with Allow: GET). Runs on any
// worker thread; reads under the engine lock only while the statement runs.
THttpResponse GetViewRows(const THttpRequest& aRequest, const TApiCaller& aCaller);

}  // namespace zorb::server
