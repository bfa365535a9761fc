#include <gtest/gtest.h>

#include "Platform/DatabaseName.h"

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

}  // namespace
}  // namespace zorb
