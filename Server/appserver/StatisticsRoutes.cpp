#include "Server/appserver/StatisticsRoutes.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/DataAccess.h"
#include "Platform/DateUtils.h"
#include "Server/appserver/ApiListParameters.h"
#include "Server/appserver/ApiRights.h"
#include "Server/appserver/EngineHost.h"
#include "Server/appserver/HttpProblem.h"
#include "Server/zorbadmin/ResultTable.h"
#include "Server/zorbdb/PragmaParameters.h"
#include "Server/zorbdb/PragmaStatistics.h"
#include "Server/zorbdb/models/u_omDBPragmaCalendarCount.h"
#include "Server/zorbdb/models/u_omDBPragmaStatCount.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "Shared/core/omDBEngine.h"

namespace zorb::server {

namespace {

constexpr std::string_view kStatisticsPath = "/v1/statistics/";

enum class TParamKind { KeyAboveZero, KeyOrZero, Date };

struct TStatisticsParam {
  std::string_view Name;
  TParamKind Kind;
};

struct TStatistic {
  std::string_view Name;  // the path's last segment
  const char* Pragma;     // the engine's command
  const char* View;       // the view it runs
  // A function rather than its result, so the class information is fetched when a request comes
  // and not while this static table is being set up.
  TomObjectClass (*RowClass)();
  std::vector<TStatisticsParam> Params;  // in the order of the pragma's parameter text
};

using enum TParamKind;

const TStatistic kStatistics[] = {
    {"alerts",
     "main_alert_counts",
     "PRAGMA_MAIN_ALERT_COUNTS",
     &TomDBPragmaStatCount::ClassInfo,
     {{"user", KeyAboveZero}}},
    {"helpdesk",
     "helpdesk_stats",
     "PRAGMA_HELPDESK_STATS",
     &TomDBPragmaStatCount::ClassInfo,
     {{"user", KeyAboveZero}, {"department", KeyAboveZero}, {"date", Date}}},
    {"calendar",
     "calendar_counts",
     "PRAGMA_CALENDAR_COUNTS",
     &TomDBPragmaCalendarCount::ClassInfo,
     {{"user", KeyOrZero}, {"department", KeyOrZero}, {"start", Date}, {"end", Date}}},
};

const TStatistic* FindStatistic(std::string_view aName) {
  for (const TStatistic& statistic : kStatistics) {
    if (statistic.Name == aName)
      return &statistic;
  }
  return nullptr;
}

bool IsDate(std::string_view aText) {
  const auto digits = [&](std::size_t aFrom, std::size_t aCount, int& aValue) {
    // from_chars takes a leading minus sign, so the first character must be checked for a digit:
    // "-123" would otherwise pass as a four-character year.
    if (aText[aFrom] < '0' || aText[aFrom] > '9')
      return false;
    const char* first = aText.data() + aFrom;
    const auto [end, error] = std::from_chars(first, first + aCount, aValue);
    // The number must fill the whole field: for a month written "1x", from_chars stops after one
    // character and the date is refused.
    return error == std::errc() && end == first + aCount;
  };
  int year = 0;
  int month = 0;
  int day = 0;
  // The length is tested first, because the tests after it index into the text. IsValidDate comes
  // last, once the three numbers are filled.
  return aText.size() == 10 && aText[4] == '-' && aText[7] == '-' && digits(0, 4, year) &&
         digits(5, 2, month) && digits(8, 2, day) && IsValidDate(year, month, day);
}

// The parameter's value as the engine's parameter text takes it, or the
// sentence of a 400 answer.
struct TCheckedValue {
  std::string Text;
  std::string Refusal;
};

// Exactly one of the two fields is filled: Refusal when the value is not accepted, otherwise Text.
TCheckedValue CheckValue(const TStatisticsParam& aParam, const std::string& aValue) {
  const std::string name(aParam.Name);
  if (aParam.Kind == Date) {
    if (!IsDate(aValue))
      return {{}, name + " takes a date written yyyy-mm-dd, not \"" + aValue + "\""};
    return {aValue, {}};
  }
  std::int64_t key = 0;
  const bool zeroAllowed = aParam.Kind == KeyOrZero;
  // The lower bound is 0 or 1 by kind: user=0 is accepted for calendar and refused for alerts.
  if (!TryDecimalToInt64(aValue, key) || key < (zeroAllowed ? 0 : 1)) {
    return {{},
            name + " takes a whole number " + (zeroAllowed ? "of 0 or more" : "above 0") +
                ", not \"" + aValue + "\""};
  }
  // The key is written out again from the parsed number, so the engine doesn't get the caller's
  // spelling. Accepted values consist of digits, or digits and hyphens, so none can hold the comma
  // that separates them.
  return {std::to_string(key), {}};
}

// The pragma's parameter text from the query, or the sentence of a 400.
struct TPragmaParameter {
  std::string Text;
  std::string Refusal;
};

TPragmaParameter ReadParameters(const TStatistic& aStatistic, std::string_view aQuery) {
  // One slot for each parameter, in the table's order. An unset slot means not given, which
  // differs from given but empty.
  std::vector<std::optional<std::string>> values(aStatistic.Params.size());
  while (!aQuery.empty()) {
    const std::size_t amp = aQuery.find('&');
    const std::string_view segment = aQuery.substr(0, amp);
    // With no further "&" the rest becomes empty and ends the loop.
    aQuery = amp == std::string_view::npos ? std::string_view() : aQuery.substr(amp + 1);
    if (segment.empty())
      continue;
    const std::size_t eq = segment.find('=');
    const std::string name = PercentDecode(segment.substr(0, eq));
    // A name without "=" counts as given with an empty value, so it is judged by CheckValue and
    // not reported as missing.
    const std::string value =
        eq == std::string_view::npos ? std::string() : PercentDecode(segment.substr(eq + 1));
    std::size_t at = 0;
    // Names are matched after percent-decoding, exactly and with case. Reaching the end of the
    // list means the parameter is unknown, which is refused rather than ignored.
    while (at < aStatistic.Params.size() && aStatistic.Params[at].Name != name)
      ++at;
    if (at == aStatistic.Params.size()) {
      return {{},
              "There is no parameter \"" + name + "\" of /v1/statistics/" +
                  std::string(aStatistic.Name)};
    }
    if (values[at])
      return {{}, name + " is given twice"};
    values[at] = value;
  }
  TPragmaParameter parameter;
  // Goes by the table's order, not the query's: for helpdesk, date=2024-01-31&user=5&department=2
  // gives "5,2,2024-01-31". Every parameter is required.
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string name(aStatistic.Params[i].Name);
    if (!values[i])
      return {{}, name + " is missing"};
    const TCheckedValue checked = CheckValue(aStatistic.Params[i], *values[i]);
    if (!checked.Refusal.empty())
      return {{}, checked.Refusal};
    parameter.Text += (i > 0 ? "," : "") + checked.Text;
  }
  return parameter;
}

// The statistics pragmas report a missing view, or one without its
// parameter header, only in the log and with no rows; an empty answer is
// checked against the stored view so that a broken database is not taken
// for a quiet one.
bool ViewIsRunnable(const char* aView) {
  const auto query = NewEngineQuery();
  if (EngineDialect() == TDBDialect::PostgreSQL) {
    // PostgreSQL keeps no view text: the pragma runs the product's own text
    // (with its header) once the view exists.
    OpenEngineQuery(*query, PostgreSQLViewExistsStatement(aView));
    return query->RecordCount() > 0;
  }
  OpenEngineQuery(*query, ViewTextStatement(aView));
  // The row count is tested first, so the field is read only when there is a row.
  return query->RecordCount() > 0 &&
         query->Fields(0).AsString().find(TStatisticsViewHeader::kEndParamsMarker) !=
             std::string::npos;
}

}  // namespace

THttpResponse GetStatistics(const THttpRequest& aRequest, const TApiCaller& aCaller) {
  if (aRequest.Method != "GET") {
    THttpResponse refused =
        ProblemResponse(405, "Statistics answer GET only, not " + aRequest.Method);
    refused.Headers.emplace_back("Allow", "GET");
    return refused;
  }
  const std::string_view path = aRequest.Path();
  // A path without the prefix gives an empty name, which matches no statistic and ends in the 404
  // below.
  const std::string_view name =
      path.starts_with(kStatisticsPath) ? path.substr(kStatisticsPath.size()) : std::string_view();
  const TStatistic* statistic = FindStatistic(name);
  if (!statistic)
    return ProblemResponse(404, "There are no statistics " + std::string(name));
  if (!aCaller.Has(TUserSecurityFlag::SEC_VIEW_INQSTATS))
    return MissingRight(TUserSecurityFlag::SEC_VIEW_INQSTATS);

  TPragmaParameter parameter;
  // Reading the query can raise EListParameterError; it is answered with a 400, like a refusal
  // returned in the result.
  try {
    parameter = ReadParameters(*statistic, aRequest.Query());
  } catch (const EListParameterError& e) {
    return ProblemResponse(400, e.what());
  }
  if (!parameter.Refusal.empty())
    return ProblemResponse(400, parameter.Refusal);

  TomObjectSet rows(statistic->RowClass());
  DBEngine->Pragma(statistic->Pragma, parameter.Text, &rows);
  // The view is looked up only when no rows came back, so an answer with rows costs no extra
  // query. Empty rows from a runnable view are a normal answer.
  if (rows.Count() == 0 && !ViewIsRunnable(statistic->View)) {
    return ProblemResponse(500, std::string("The database's view ") + statistic->View +
                                    " is missing or has no parameter header; zorbadmin views "
                                    "installs the views again");
  }
  THttpResponse response;
  response.ContentType = "application/json";
  response.Body = admin::FormatJson(admin::TableFromObjects(rows));
  return response;
}

}  // namespace zorb::server
