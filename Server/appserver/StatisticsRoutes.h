// GET /v1/statistics/<NAME>: the engine's statistics pragmas, answered with
// the rows zorbadmin's "stats <NAME> ... --format json" prints for the same
// values on the same database (the same pragma, result class and JSON form):
//
//   /v1/statistics/alerts?user=U                   main_alert_counts: NAME, COUNT
//   /v1/statistics/helpdesk?user=U&department=D&date=YYYY-MM-DD
//                                                  helpdesk_stats: NAME, COUNT
//   /v1/statistics/calendar?user=U&department=D&start=YYYY-MM-DD&end=YYYY-MM-DD
//                                                  calendar_counts: recdate,
//                                                  total, type, Is_user
//
// Every parameter is required and checked before the engine runs (400
// naming it): user and department are whole numbers in decimal, above 0 for
// alerts and helpdesk and 0 or more for calendar (0: none), as the engine
// checks them; dates are calendar dates written yyyy-mm-dd. Values are
// percent-decoded; a parameter given twice or one the statistic does not
// take is 400 too. The engine gets the numbers as it wrote them back and the
// dates as checked, never other text.
//
// Needs SEC_VIEW_INQSTATS (403). A database whose statistics view is missing
// or has no parameter header answers 500 naming the view.
#pragma once

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// GET /v1/statistics/<NAME> (another method: 405 with Allow: GET; another
// name: 404). Any worker thread.
THttpResponse GetStatistics(const THttpRequest& aRequest, const TApiCaller& aCaller);

}  // namespace zorb::server
