#include <gtest/gtest.h>

#include "Platform/DatabaseName.h"

#include <optional>
#include <string>

namespace zorb {
namespace {

struct TShownCase {
  const char* Database;
  const char* Shown;
};

TEST(ShownDatabaseNameTest, HidesEveryPasswordOfAUriAndNothingElse) {
  const TShownCase cases[] = {
      {"/var/lib/zorb/helpdesk.db3", "/var/lib/zorb/helpdesk.db3"},
      {"relative:with@signs.db3", "relative:with@signs.db3"},
      {"postgresql://zorb@db1/helpdesk", "postgresql://zorb@db1/helpdesk"},
      {"postgresql://zorb:s3cret@db1:5432/helpdesk", "postgresql://zorb:***@db1:5432/helpdesk"},
      {"POSTGRES://zorb:s3cret@db1", "POSTGRES://zorb:***@db1"},
      {"postgresql://zorb:p%40ss@db1,db2/helpdesk?target_session_attrs=read-write",
       "postgresql://zorb:***@db1,db2/helpdesk?target_session_attrs=read-write"},
      {"postgresql:///helpdesk?host=/run/pg&password=top&user=zorb",
       "postgresql:///helpdesk?host=/run/pg&password=***&user=zorb"},
      {"postgresql://db1/helpdesk?PASSWORD=a&password=b",
       "postgresql://db1/helpdesk?PASSWORD=***&password=***"},
      {"postgresql://db1:5432/helpdesk?sslmode=require",
       "postgresql://db1:5432/helpdesk?sslmode=require"},
  };
  for (const TShownCase& c : cases)
    EXPECT_EQ(ShownDatabaseName(c.Database), c.Shown) << c.Database;
}

struct TSplitCase {
  const char* Database;
  const char* Uri;
  std::optional<std::string> Password;
};

TEST(SplitDatabasePasswordTest, TakesEveryPasswordOutOfTheUri) {
  const TSplitCase cases[] = {
      {"/var/lib/zorb/helpdesk.db3", "/var/lib/zorb/helpdesk.db3", std::nullopt},
      {"postgresql://zorb@db1/helpdesk", "postgresql://zorb@db1/helpdesk", std::nullopt},
      {"postgresql://zorb:s3cret@db1:5432/helpdesk", "postgresql://zorb@db1:5432/helpdesk",
       "s3cret"},
      {"postgresql://zorb:p%40ss%2Fword@db1,db2/helpdesk?target_session_attrs=read-write",
       "postgresql://zorb@db1,db2/helpdesk?target_session_attrs=read-write", "p@ss/word"},
      {"postgresql:///helpdesk?host=/run/pg&password=top&user=zorb",
       "postgresql:///helpdesk?host=/run/pg&user=zorb", "top"},
      {"postgresql:///helpdesk?password=top", "postgresql:///helpdesk", "top"},
      {"postgresql:///helpdesk?password=top&host=/run/pg", "postgresql:///helpdesk?host=/run/pg",
       "top"},
      {"postgresql://zorb:user@db1/helpdesk?host=/run/pg&password=query",
       "postgresql://zorb@db1/helpdesk?host=/run/pg", "query"},
      {"postgresql://zorb:50%25@db1", "postgresql://zorb@db1", "50%"},
  };
  for (const TSplitCase& c : cases) {
    const TDatabaseLogin login = SplitDatabasePassword(c.Database);
    EXPECT_EQ(login.Uri, c.Uri) << c.Database;
    EXPECT_EQ(login.Password, c.Password) << c.Database;
  }
}

}  // namespace
}  // namespace zorb
