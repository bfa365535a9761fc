/*
 * Checks the database that CreateHelpdeskDatabase writes, by opening the finished file with the
 * plain SQLite C interface and asking SQLite's own catalogue. The fixture makes a new file in a
 * temporary directory for each test and keeps the connection in fDb, through which the tests read
 * with Column and write with Exec. Keys, the column order of USERS, an index on CONTACTS and the
 * number of tables are compared with lists kept here, so a schema change has to be repeated in
 * them. The last test lets the script fail on a second file and points fDb at that file to see
 * what is left.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/HelpdeskFixture.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::CreateHelpdeskDatabase;
using test::TempDir;

// A table new to the schema needs an entry in the list below: the key test also compares the
// number of tables in the database with the length of that list.
struct TableKey {
  const char* fTable;
  const char* fKey;
};

// Every table of the helpdesk schema with its integer key.
const TableKey kTables[] = {
    {"USERS", "USER_INT"},
    {"CONTACTS", "CONTACT_INT"},
    {"CONTRACTS", "CONTRACT_INT"},
    {"CONTACTFIELDS", "CONTACTFIELD_INT"},
    {"LISTS", "LIST_INT"},
    {"LISTITEMS", "LISTITEM_INT"},
    {"GLOBALSETTINGS", "SETTING_INT"},
    {"DEPARTMENTS", "DEPARTMENT_INT"},
    {"PRIORITIES", "PRIORITY_INT"},
    {"PRODUCTS", "PRODUCT_INT"},
    {"CATEGORIES", "CATEGORY_INT"},
    {"HOTTIPS", "HOTTIP_INT"},
    {"HOTTIP_KEYWORDS", "KEYWORD_INT"},
    {"INQUIRIES", "INQUIRY_INT"},
    {"TIMELOGS", "TIMELOG_INT"},
    {"ATTACHMENTS", "ATTACHMENT_INT"},
    {"EMAIL_MESSAGES", "EMAIL_INT"},
    {"INTAKE_QUESTIONS", "QUESTION_INT"},
    {"INTAKE_FORM_QUESTIONS", "FORM_QUESTION_INT"},
    {"INTAKE_FORMS", "FORM_INT"},
    {"INQUIRY_INTAKE_FORMS", "INQUIRY_FORM_INT"},
    {"KNOWN_ISSUES", "ISSUE_INT"},
    {"RETURNS", "RETURN_INT"},
    {"SCHEDULES", "SCHEDULE_INT"},
    {"TASKS", "TASK_INT"},
    {"BOARDS", "BOARD_INT"},
    {"BOARD_POSTS", "POST_INT"},
};

class HelpdeskSchemaTest : public testing::Test {
 protected:
  void SetUp() override {
    // The file is created before it is opened here, so the tests see what was written to disk and
    // not the state of the creating connection.
    CreateHelpdeskDatabase(fPath);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(fPath.c_str(), &raw), SQLITE_OK);
    fDb.reset(raw);
  }

  // The first column of every row of aSql, as text (null as "").
  std::vector<std::string> Column(const std::string& aSql) {
    sqlite3_stmt* raw = nullptr;
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failed
    // prepare, raw stays null, the loop below is skipped and the caller gets an empty vector.
    EXPECT_EQ(sqlite3_prepare_v2(fDb.get(), aSql.c_str(), -1, &raw, nullptr), SQLITE_OK)
        << sqlite3_errmsg(fDb.get());
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
    std::vector<std::string> result;
    while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) {
      // SQLite hands out null for an SQL NULL, and the pointer is valid only until the next step,
      // so the text is copied into the result at once.
      const auto* text = sqlite3_column_text(stmt.get(), 0);
      result.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    return result;
  }

  void Exec(const std::string& aSql) {
    // A failed ASSERT leaves only Exec; the calling test goes on with its next line.
    ASSERT_EQ(sqlite3_exec(fDb.get(), aSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << aSql << ": " << sqlite3_errmsg(fDb.get());
  }

  // The order of these members matters. fPath is built from fDir, so fDir comes first; destruction
  // runs the other way, so the connection is closed before the directory object goes.
  TempDir fDir;
  std::string fPath = fDir.File("helpdesk.db3");
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> fDb{nullptr, &sqlite3_close};
};

TEST_F(HelpdeskSchemaTest, EveryTableHasAnAutoincrementIntegerKey) {
  for (const TableKey& t : kTables) {
    SCOPED_TRACE(t.fTable);
    const std::string table = t.fTable;
    EXPECT_EQ(Column("select type from pragma_table_info('" + table + "') where pk = 1"),
              std::vector<std::string>{"INTEGER"});
    EXPECT_EQ(Column("select name from pragma_table_info('" + table + "') where pk = 1"),
              std::vector<std::string>{t.fKey});
    // A key freed by deleting the newest row is not handed out again.
    Exec("insert into " + table + " default values");
    Exec("insert into " + table + " default values");
    // The two inserts got the keys 1 and 2. Without AUTOINCREMENT SQLite would take the largest
    // key plus one and give 2 again; with it the next row gets 3, the value expected below.
    Exec("delete from " + table + " where " + t.fKey + " = 2");
    Exec("insert into " + table + " default values");
    EXPECT_EQ(Column("select max(" + std::string(t.fKey) + ") from " + table),
              std::vector<std::string>{"3"});
  }
  // SQLite adds sqlite_sequence by itself to keep the last AUTOINCREMENT keys, so it is not
  // counted as a table of the schema.
  EXPECT_EQ(Column("select count(*) from sqlite_master where type = 'table' and name <> "
                   "'sqlite_sequence'"),
            std::vector<std::string>{std::to_string(std::size(kTables))});
}

TEST_F(HelpdeskSchemaTest, UsersColumnsFollowTheRecordOrder) {
  const std::vector<std::string> expected = {"USER_INT",
                                             "USER_ID",
                                             "OPERID",
                                             "OPPASS",
                                             "DEPARTMENT_INT",
                                             "OPNAME",
                                             "OPSITE",
                                             "OPON",
                                             "OPSESSION",
                                             "OP_CM_USERID",
                                             "OP_CM_PASSWORD",
                                             "SUPERVISOR",
                                             "SUPER_USER",
                                             "OPTITLE",
                                             "OPEMAIL",
                                             "OPEXT",
                                             "IPADDRESS",
                                             "EMAILIDENTITY",
                                             "EMAILSIGNATURE",
                                             "DEFAULT_SIGNATURE_INT",
                                             "DEFAULT_TEMPLATE_INT",
                                             "USERACTIVE",
                                             "USER_TEMPLATE_INT",
                                             "DEFAULT_RATE_INT",
                                             "SECURITY_FLAGS"};
  // cid is the position of the column in the table, so this compares the declared order and not
  // just the set of names.
  EXPECT_EQ(Column("select name from pragma_table_info('USERS') order by cid"), expected);
}

TEST_F(HelpdeskSchemaTest, ContactsHasAnExplicitIndex) {
  // Indexes that SQLite makes for a UNIQUE or PRIMARY KEY constraint have a null sql column. The
  // condition leaves them out, so only a CREATE INDEX satisfies the test.
  EXPECT_FALSE(Column("select name from sqlite_master where tbl_name = 'CONTACTS' and type = "
                      "'index' and sql is not null")
                   .empty());
}

TEST_F(HelpdeskSchemaTest, AFailingScriptRaisesSqliteMessageAndLeavesNoTable) {
  const std::string path = fDir.File("partial.db3");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    // Occupies one of the schema's table names, so that the script's own CREATE TABLE fails. The
    // block closes this connection before the script opens the file.
    ASSERT_EQ(sqlite3_exec(raw, "create table BOARD_POSTS (X)", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  try {
    CreateHelpdeskDatabase(path);
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "table BOARD_POSTS already exists");
  }
  // Drops the connection to helpdesk.db3, so that Column reads partial.db3 from here on.
  fDb.reset();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  fDb.reset(raw);
  // sqlite_master lists tables, indexes and views alike. BOARD_POSTS alone means that whatever the
  // script had created before it failed was undone.
  EXPECT_EQ(Column("select name from sqlite_master"), std::vector<std::string>{"BOARD_POSTS"});
}

}  // namespace
}  // namespace zorb
