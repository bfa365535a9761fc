/*
 * Answers a view request with one select, whose rows become a JSON array. GetViewRows checks the
 * method, view name, rights and list parameters before it touches the database, then looks up the
 * order column, which takes a query of its own. The statement's text takes names only from
 * ServedViews and from the view's own columns; the page limits are bound as parameters.
 */
#include "Server/appserver/ViewRoutes.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Platform/AsciiText.h"
#include "Platform/DataAccess.h"
#include "Platform/SqlIdentifier.h"
#include "Server/appserver/ApiListParameters.h"
#include "Server/appserver/ApiRights.h"
#include "Server/appserver/EngineHost.h"
#include "Server/appserver/HttpProblem.h"
#include "Server/zorbdb/PragmaTableInfo.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb::server {

namespace {

using enum TUserSecurityFlag;

constexpr std::string_view kViewsPath = "/v1/views/";

// The statistics views and the route that runs them with parameters.
struct TStatisticsView {
  std::string_view Name;
  std::string_view Route;
};

constexpr TStatisticsView kStatisticsViews[] = {
    {"PRAGMA_MAIN_ALERT_COUNTS", "/v1/statistics/alerts"},
    {"PRAGMA_HELPDESK_STATS", "/v1/statistics/helpdesk"},
    {"PRAGMA_CALENDAR_COUNTS", "/v1/statistics/calendar"},
};

// The pointer stays valid after the return because ServedViews hands out a list that lives as long
// as the program.
const TServedView* FindServedView(std::string_view aName) {
  for (const TServedView& view : ServedViews()) {
    if (SameTextAscii(view.Name, aName))
      return &view;
  }
  return nullptr;
}

// Called once no served view matches. A statistics view still gets 404, but with the route to use
// instead.
THttpResponse UnknownView(std::string_view aName) {
  for (const TStatisticsView& view : kStatisticsViews) {
    if (SameTextAscii(view.Name, aName)) {
      return ProblemResponse(404, std::string(view.Name) + " needs parameters: " +
                                      std::string(view.Route) + " runs it with them");
    }
  }
  return ProblemResponse(404, "There is no view " + std::string(aName));
}

// The view's column of that name (ASCII case), as the view spells it.
std::optional<std::string> ViewColumn(std::string_view aView, std::string_view aName) {
  // The view's name is one of ours, never the caller's text.
  // The table description of each dialect, whose "name" is the column as
  // SqlName writes it back.
  const std::string view(aView);
  const auto query = NewEngineQuery();
  // Reads the column list from the database at each call, so a changed view needs no change here.
  // No match gives nullopt, which the caller answers with 400.
  OpenEngineQuery(*query, EngineDialect() == TDBDialect::PostgreSQL
                              ? PostgreSQLTableInfoStatement(view)
                              : TableInfoStatement("table_info", view));
  for (; !query->Eof(); query->Next()) {
    const std::string column = query->FieldByName("name").AsString();
    if (SameTextAscii(column, aName))
      return column;
  }
  return std::nullopt;
}

// Null leaves the switch and reaches the last return, where nullptr becomes JSON null.
nlohmann::ordered_json CellJson(const TDBCell& aCell) {
  switch (aCell.Type) {
    case TDBCell::TType::Integer:
      return aCell.Integer;
    case TDBCell::TType::Float:
      return aCell.Float;
    case TDBCell::TType::Text:
      return std::string(aCell.Text);
    case TDBCell::TType::Null:
      break;
  }
  return nullptr;
}

// The ordered JSON type keeps the columns in the query's order; a plain json object would sort
// them by name. No rows give "[]".
std::string RowsJson(TDBQuery& aQuery) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (aQuery.First(); !aQuery.Eof(); aQuery.Next()) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    for (int c = 0; c < aQuery.FieldCount(); ++c)
      row[aQuery.FieldName(c)] = CellJson(aQuery.Cell(c));
    rows.push_back(std::move(row));
  }
  // Written without indentation. Text that is not valid UTF-8 gets replacement characters; the
  // default handler would throw and lose the whole answer over one bad value.
  return rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The list is a function-local static, initialised once even when several threads call at once, so
// the span and pointers into it stay valid.
std::span<const TServedView> ServedViews() {
  // Built on first use: tests list the views while programs start.
  static const std::vector<TServedView> views = {
      {"CONTACTS_GRID", {SEC_TAB_CONTACTS}},
      {"HOTTIPS_GRID", {SEC_FEA_HOTTIPS}},
      {"HOTTIPS_GRID_KEYWORDS", {SEC_FEA_HOTTIPS}},
      {"INQUIRIES_GRID", {SEC_TAB_CURRENT, SEC_TAB_HISTORY}},
      {"INQUIRY_LINKS", {SEC_TAB_CURRENT, SEC_TAB_HISTORY}},
      {"INQUIRIES_REPORT", {SEC_TAB_CURRENT, SEC_TAB_HISTORY}},
      {"INTAKE_QUESTIONS_USED", {SEC_ADD_INQUIRY}},
      {"KNOWN_ISSUES_GRID", {SEC_FEA_KISS}},
      {"KNOWN_ISSUES_REPORT", {SEC_FEA_KISS}},
      {"RETURNS_GRID", {SEC_FEA_RMA}},
      {"TASKS_GRID", {SEC_VIEW_TASKS}},
  };
  return views;
}

THttpResponse GetViewRows(const THttpRequest& aRequest, const TApiCaller& aCaller) {
  if (aRequest.Method != "GET") {
    THttpResponse refused = ProblemResponse(405, "A view answers GET only, not " + aRequest.Method);
    refused.Headers.emplace_back("Allow", "GET");
    return refused;
  }
  // A path without the prefix yields an empty name, which matches no view and ends as 404.
  const std::string_view name = aRequest.Path().substr(
      aRequest.Path().starts_with(kViewsPath) ? kViewsPath.size() : aRequest.Path().size());
  const TServedView* view = FindServedView(name);
  if (!view)
    return UnknownView(name);
  // Stops at the first right the caller lacks, so the order in ServedViews decides which one the
  // answer names.
  for (const TUserSecurityFlag right : view->Rights) {
    if (!aCaller.Has(right))
      return MissingRight(right);
  }

  TApiListParameters list;
  try {
    list = ParseListParameters(aRequest.Query());
  } catch (const EListParameterError& e) {
    return ProblemResponse(400, e.what());
  }
  // Parameters other than limit, offset and order arrive as filters; the first is named in the
  // answer.
  if (!list.Filters.empty()) {
    return ProblemResponse(
        400, "A view takes limit, offset and order only, not " + list.Filters.front().Field);
  }
  // Uses the name from our own table, not the request's spelling.
  std::string sql = "select * from " + std::string(view->Name);
  if (list.Order) {
    const std::optional<std::string> column = ViewColumn(view->Name, list.Order->Field);
    if (!column) {
      return ProblemResponse(
          400, "There is no column " + list.Order->Field + " in " + std::string(view->Name));
    }
    // For a column the view spells CREATED, order=-created arrives as field "created" with
    // Descending set and sorts by CREATED, descending.
    sql += " order by " + SqlName(*column) + (list.Order->Descending ? " desc" : "");
  }
  sql += " limit :LIMIT offset :OFFSET";

  const auto query = NewEngineQuery();
  // With limit 50 and offset 100 the answer holds rows 101 to 150, or fewer at the end.
  query->ParamByName("LIMIT").SetLargeInt(list.Limit);
  query->ParamByName("OFFSET").SetLargeInt(list.Offset);
  OpenEngineQuery(*query, sql);
  THttpResponse response;
  response.ContentType = "application/json";
  response.Body = RowsJson(*query);
  return response;
}

}  // namespace zorb::server
