// What the route tests share: a generated helpdesk database served by a real
// engine (TEngineHost on a copy of one generated file), callers with chosen
// rights, requests made without a socket, direct reads of the file, and the
// real zorbadmin program on the same file.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/EngineHost.h"
#include "Server/appserver/HttpMessage.h"
#include "support/TestSupport.h"

namespace zorb::server::test {

using zorb::test::ProcessResult;

// A caller who is neither supervisor nor super user, with exactly these rights.
TApiCaller CallerWith(std::initializer_list<TUserSecurityFlag> aRights, int aUserInt = 2);
// A supervisor (user 1 of the generated data) without any right of its own.
TApiCaller Supervisor();
// A super user: every right.
TApiCaller SuperUser();

THttpRequest Request(const std::string& aMethod, const std::string& aTarget);

// The problem answer's detail; fails the test when the answer is none.
std::string Detail(const THttpResponse& aResponse);
// The answer's body as JSON; fails the test when it is not JSON.
nlohmann::json Json(const THttpResponse& aResponse);

// A generated helpdesk (small volume, views installed) in a folder of its
// own, with SQL run before the engine opens it, then the engine on it.
class RouteTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  void SetUp() override;
  void TearDown() override;

  // SQL run on the file before the engine opens it (the test's own rows).
  virtual std::string Preparation() const { return {}; }

  const std::string& Database() const { return fDatabase; }
  std::string BackupsFolder() const { return fDir.File("backups"); }

  // Runs aSQL on the file through a connection of its own.
  void Sql(const std::string& aSQL) const;
  // The first column of the first row as text ("" for NULL or no row).
  std::string Scalar(const std::string& aSQL) const;
  // Every row of aSQL as the JSON a view's answer gives for it.
  nlohmann::json Rows(const std::string& aSQL) const;
  // Every row of every table, in key order: equal before and after means
  // nothing was written.
  std::string Contents() const;

  // zorbadmin -database:<file> <aArgs...>, run in the test's folder.
  ProcessResult Zorbadmin(const std::vector<std::string>& aArgs) const;

 private:
  zorb::test::TempDir fDir;
  std::string fDatabase;
  std::unique_ptr<TEngineHost> fHost;
};

}  // namespace zorb::server::test
