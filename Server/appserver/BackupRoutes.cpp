/*
 * Answers a request for a database backup by running it within the call and returning the written
 * file's absolute path. The method is checked first, then the caller's standing, so the engine is
 * asked only for an administrator's POST.
 */
#include "Server/appserver/BackupRoutes.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "Server/appserver/ApiRights.h"
#include "Server/appserver/EngineHost.h"
#include "Server/appserver/HttpProblem.h"
#include "Server/zorbdb/dmDBOServer.h"

namespace zorb::server {

THttpResponse PostBackup(const THttpRequest& aRequest, const TApiCaller& aCaller) {
  if (aRequest.Method != "POST") {
    THttpResponse refused =
        ProblemResponse(405, "/v1/backups answers POST only, not " + aRequest.Method);
    refused.Headers.emplace_back("Allow", "POST");
    return refused;
  }
  if (!aCaller.IsAdministrator())
    return NotAdministrator();
  std::string written;
  try {
    // A backup that already exists is a conflict (409), a database error a failure of the server
    // (500); exceptions of other types pass on to the caller.
    written = TakeEngineBackup();
  } catch (const EBackupExists& e) {
    return ProblemResponse(409, e.what());
  } catch (const EDatabaseError& e) {
    return ProblemResponse(500, std::string("The backup failed: ") + e.what());
  }
  // The engine names the file as the backups folder is configured, which may
  // be relative to the server's working folder.
  const nlohmann::ordered_json answer = {
      {"path", std::filesystem::absolute(written).lexically_normal().string()}};
  THttpResponse response;
  response.Status = 201;
  response.ContentType = "application/json";
  // A path may hold bytes that are not UTF-8; replacing them avoids a throw after the backup was
  // written.
  response.Body = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

}  // namespace zorb::server
