// table-info and the custom contact field commands, run as a process on real
// database files.
#include <gtest/gtest.h>

#include "AdminTestSupport.h"

namespace zorb::test {
namespace {

class SchemaTest : public testing::Test {
 protected:
  void SetUp() override {
    fDb = MakeHelpdesk(fDir);
    Sql(fDb, ReadFile(std::string(ZORB_FIXTURES_DIR) + "/views/people.sql"));
    Sql(fDb, ReadFile(std::string(ZORB_FIXTURES_DIR) + "/views/contacts.sql"));
  }

  ProcessResult Admin(const std::vector<std::string>& aArgs) {
    std::vector<std::string> args{"-database", "@db"};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    return RunAdmin(fDir, args);
  }

  TempDir fDir;
  std::string fDb;
};

TEST_F(SchemaTest, TableInfoPrintsTheSameColumnsInEveryForm) {
  const TRows rows = SameRowsInEveryFormat(fDir, {"-database:@db", "table-info", "USERS"});
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"CID", "NAME", "TYPE", "NOTNULL", "DFLT_VALUE", "PK"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0", "USER_INT", "INTEGER", "false", "", "true"}));
  EXPECT_EQ(rows[25][1], "SECURITY_FLAGS");
  const TRows view = SameRowsInEveryFormat(fDir, {"-database:@db", "table-info", "CONTACTS_GRID"});
  EXPECT_GT(view.size(), 26u);
}

TEST_F(SchemaTest, TableInfoOfSomethingMissingFails) {
  for (const std::string table : {"NOSUCH", "USERS') ; drop table USERS; --", ""}) {
    const ProcessResult result = Admin({"table-info", table});
    EXPECT_EQ(result.ExitCode, 1) << table;
    EXPECT_EQ(result.StdOut, "");
    EXPECT_EQ(result.StdErr, "zorbadmin: There is no table or view " + table + "\n");
  }
  EXPECT_EQ(Scalar(fDb, "select count(*) from USERS"), "6");
}

}  // namespace
}  // namespace zorb::test
