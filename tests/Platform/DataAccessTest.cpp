#include "Platform/DataAccess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr const char* kDefName = "data_access_test";

class DataAccessTest : public testing::Test {
 protected:
  void SetUp() override { Register(fDir.File("test.db3")); }
  void TearDown() override { ConnectionManager().DeleteConnectionDef(kDefName); }

  void Register(const std::string& aPath) {
    ConnectionManager().AddConnectionDef(
        kDefName, "SQLite",
        {"database=" + aPath, "Pooled=True", "Synchronous=Full", "SharedCache=False"});
  }

  TDBConnection& Open() {
    fConnection.SetConnectionDefName(kDefName);
    fConnection.Open();
    return fConnection;
  }

  TempDir fDir;
  TDBConnection fConnection;
};

TEST_F(DataAccessTest, DefinitionsAreFoundByNameWithoutCase) {
  EXPECT_FALSE(ConnectionManager().FindConnectionDef("no_such_definition"));
  const auto def = ConnectionManager().FindConnectionDef("DATA_ACCESS_TEST");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->DriverID, "SQLite");
  EXPECT_EQ(def->Param("DATABASE"), fDir.File("test.db3"));
  EXPECT_EQ(def->Param("synchronous"), "Full");
  EXPECT_FALSE(def->Param("Password"));
}

TEST_F(DataAccessTest, OpensWithSynchronousFullAndABusyTimeout) {
  TDBConnection& connection = Open();
  EXPECT_TRUE(connection.Connected());
  TDBQuery query(connection);
  query.Open("PRAGMA synchronous");
  EXPECT_EQ(query.Fields(0).AsInteger(), 2);  // FULL
  EXPECT_EQ(sqlite3_busy_timeout(connection.Handle(), 10000), SQLITE_OK);
  connection.Open();  // already open: nothing happens
  EXPECT_TRUE(connection.Connected());
  connection.Close();
  connection.Close();
  EXPECT_FALSE(connection.Connected());
}

TEST_F(DataAccessTest, QueryFetchesEveryRowWhenItOpens) {
  TDBConnection& connection = Open();
  TDBCommand command(connection);
  command.Execute(
      "create table T (ID integer primary key, NAME text, AMOUNT real);"
      "insert into T (NAME, AMOUNT) values ('one', 1.5);"
      "insert into T (NAME, AMOUNT) values ('two', null);"
      "insert into T (NAME, AMOUNT) values ('three', 3);");
  TDBQuery query(connection);
  query.Open("select * from T order by ID");
  connection.Close();  // the rows are in memory already
  ASSERT_EQ(query.RecordCount(), 3);
  EXPECT_EQ(query.FieldCount(), 3);
  EXPECT_EQ(query.FindField("name"), 1);
  EXPECT_EQ(query.FindField("missing"), -1);
  std::vector<std::string> names;
  for (; !query.Eof(); query.Next()) {
    names.push_back(query.FieldByName("Name").AsString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
  query.First();
  query.Next();
  EXPECT_TRUE(query.FieldByName("AMOUNT").IsNull());
  EXPECT_EQ(query.FieldByName("AMOUNT").AsFloat(), 0.0);
  EXPECT_THROW(query.FieldByName("missing"), EDatabaseError);
  EXPECT_THROW(query.Fields(3), EListError);
}

struct ConversionCase {
  const char* Literal;  // an SQL expression
  std::int64_t LargeInt;
  double Float;
  std::optional<std::int64_t> CurrencyRaw;  // nothing: out of the currency range
  const char* Text;
};

class FieldConversionTest : public DataAccessTest,
                            public testing::WithParamInterface<ConversionCase> {};

TEST_P(FieldConversionTest, ConvertsStoredValues) {
  const ConversionCase& c = GetParam();
  TDBQuery query(Open());
  query.Open(std::string("select ") + c.Literal);
  const TDBField field = query.Fields(0);
  EXPECT_EQ(field.AsLargeInt(), c.LargeInt);
  EXPECT_EQ(field.AsInteger(), static_cast<std::int32_t>(c.LargeInt));
  EXPECT_DOUBLE_EQ(field.AsFloat(), c.Float);
  if (c.CurrencyRaw) {
    EXPECT_EQ(field.AsCurrency().fValue, *c.CurrencyRaw);
  } else {
    EXPECT_THROW(field.AsCurrency(), EConvertError);
  }
  EXPECT_EQ(field.AsString(), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FieldConversionTest,
    testing::Values(ConversionCase{"42", 42, 42.0, 420000, "42"},
                    ConversionCase{"-7", -7, -7.0, -70000, "-7"},
                    ConversionCase{"2.5", 2, 2.5, 25000, "2.5"},
                    ConversionCase{"12.34565", 12, 12.34565, 123456, "12.34565"},
                    ConversionCase{"'17'", 17, 17.0, 170000, "17"},
                    ConversionCase{"null", 0, 0.0, 0, ""},
                    ConversionCase{"9007199254740993", 9007199254740993, 9007199254740992.0,
                                   std::nullopt, "9007199254740993"}));

TEST_F(DataAccessTest, TextThatIsNoNumberRaisesAConversionError) {
  TDBQuery query(Open());
  query.Open("select 'abc', '2024-03-05 14:30:15.250', '2024-03-05', 'soon', 45356.5");
  EXPECT_THROW(query.Fields(0).AsInteger(), EConvertError);
  EXPECT_THROW(query.Fields(0).AsFloat(), EConvertError);
  EXPECT_EQ(DateTimeToISOText(query.Fields(1).AsDateTime()), "2024-03-05 14:30:15.250");
  EXPECT_EQ(query.Fields(2).AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_THROW(query.Fields(3).AsDateTime(), EConvertError);
  EXPECT_EQ(query.Fields(4).AsDateTime(), 45356.5);
}

TEST_F(DataAccessTest, TypedParametersAreStoredInTheirFixedForms) {
  TDBConnection& connection = Open();
  TDBCommand command(connection);
  command.Execute("create table T (I, L, F, C, B, D, S, G, N)");
  command.SetCommandText(
      "insert into T (I, L, F, C, B, D, S, G, N) values (:I, :L, :F, :C, :b, :D, :S, :G, :N)");
  command.ParamByName("I").SetInteger(-5);
  command.ParamByName("L").SetLargeInt(1LL << 40);
  command.ParamByName("F").SetFloat(0.25);
  command.ParamByName("C").SetCurrency(Currency::FromRaw(123456));
  command.ParamByName("B").SetBoolean(true);
  command.ParamByName("D").SetDateTime(EncodeDateTime({2024, 3, 5, 14, 30, 15, 250}));
  command.ParamByName("S").SetString("it's");
  command.ParamByName("G").SetGuid(StringToGUID("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
  command.ParamByName("N").Clear(TFieldType::ftString);
  command.Execute();
  EXPECT_EQ(command.RowsAffected(), 1);

  TDBQuery query(connection);
  query.Open(
      "select typeof(I), typeof(L), typeof(F), typeof(C), typeof(B), typeof(D), typeof(S), "
      "typeof(G), typeof(N), * from T");
  const std::vector<std::string> types = {"integer", "integer", "real", "real", "integer",
                                          "text",    "text",    "text", "null"};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(query.Fields(i).AsString(), types[i]) << i;
  EXPECT_EQ(query.FieldByName("I").AsInteger(), -5);
  EXPECT_EQ(query.FieldByName("L").AsLargeInt(), 1LL << 40);
  EXPECT_EQ(query.FieldByName("C").AsCurrency().fValue, 123456);
  EXPECT_EQ(query.FieldByName("B").AsString(), "1");
  EXPECT_EQ(query.FieldByName("D").AsString(), "2024-03-05 14:30:15.250");
  EXPECT_EQ(query.FieldByName("S").AsString(), "it's");
  EXPECT_EQ(query.FieldByName("G").AsString(), "{0F8FAD5B-D9CB-469F-A165-70867728950E}");
}

TEST_F(DataAccessTest, SQLiteErrorsKeepTheirCodeAndMessage) {
  TDBConnection& connection = Open();
  TDBCommand command(connection);
  command.Execute("create table T (ID integer primary key, NAME text not null unique)");
  try {
    TDBQuery(connection).Open("select * from MISSING");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), SQLITE_ERROR);
    EXPECT_STREQ(e.what(), "no such table: MISSING");
  }
  command.Execute("insert into T (NAME) values ('a')");
  try {
    command.Execute("insert into T (NAME) values ('b'); insert into T (NAME) values ('a')");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode() & 0xFF, SQLITE_CONSTRAINT);
    EXPECT_STREQ(e.what(), "UNIQUE constraint failed: T.NAME");
  }
  // The statements before the failing one ran; the connection is still usable.
  TDBQuery query(connection);
  query.Open("select count(*) from T");
  EXPECT_EQ(query.Fields(0).AsInteger(), 2);
  command.SetCommandText("insert into T (NAME) values (:NAME)");
  EXPECT_THROW(command.Execute(), Exception);  // parameter never set
}

TEST_F(DataAccessTest, TransactionsCommitTogetherAndRollBackUnlessCommitted) {
  TDBConnection& connection = Open();
  TDBCommand command(connection);
  command.Execute("create table T (A text)");
  auto contents = [&] {
    TDBQuery query(connection);
    query.Open("select ifnull(group_concat(A), '') from (select A from T order by rowid)");
    return query.Fields(0).AsString();
  };
  {
    TDBTransaction transaction(connection);
    command.Execute("insert into T values ('dropped')");
  }
  EXPECT_EQ(contents(), "");
  {
    TDBTransaction outer(connection);
    command.Execute("insert into T values ('outer')");
    {
      TDBTransaction inner(connection);
      command.Execute("insert into T values ('inner dropped')");
    }
    {
      TDBTransaction inner(connection);
      command.Execute("insert into T values ('inner kept')");
      inner.Commit();
    }
    EXPECT_FALSE(sqlite3_get_autocommit(connection.Handle()));  // still the outer's
    outer.Commit();
  }
  EXPECT_TRUE(sqlite3_get_autocommit(connection.Handle()));
  EXPECT_EQ(contents(), "outer,inner kept");
  {
    // SQLite ends the transaction itself here; the rollback finds nothing to do.
    TDBTransaction transaction(connection);
    command.Execute("insert into T values ('gone')");
    command.Execute("rollback");
  }
  command.Execute("insert into T values ('after')");
  EXPECT_EQ(contents(), "outer,inner kept,after");
}

TEST_F(DataAccessTest, OpeningNeedsADefinitionAndAFileName) {
  TDBConnection connection;
  connection.SetConnectionDefName("no_such_definition");
  EXPECT_THROW(connection.Open(), Exception);
  Register("");
  connection.SetConnectionDefName(kDefName);
  EXPECT_THROW(connection.Open(), Exception);
  EXPECT_FALSE(connection.Connected());
}

struct BadFileCase {
  const char* Name;
  std::string Contents;  // written before opening unless empty
  const char* Message;
};

class BadDatabaseFileTest : public DataAccessTest,
                            public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadDatabaseFileTest, FailsWithSQLitesMessageAndLeavesTheFileAlone) {
  const std::string path = fDir.File(GetParam().Name);
  WriteFile(path, GetParam().Contents);
  Register(path);
  try {
    Open();
    FAIL() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), GetParam().Message);
  }
  EXPECT_FALSE(fConnection.Connected());
  EXPECT_EQ(ReadFile(path), GetParam().Contents);
}

std::string TruncatedDatabase() {
  TempDir dir;
  const std::string path = dir.File("full.db3");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "create table T (A); insert into T values (1);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ReadFile(path).substr(0, 1500);
}

INSTANTIATE_TEST_SUITE_P(Files, BadDatabaseFileTest,
                         testing::Values(BadFileCase{"text.db3", "just some text, no database\n",
                                                     "file is not a database"},
                                         BadFileCase{"truncated.db3", TruncatedDatabase(),
                                                     "database disk image is malformed"}),
                         [](const auto& info) {
                           return std::string(info.param.Name).substr(0, 4);
                         });

struct OpenModeCase {
  const char* Name;
  const char* OpenMode;  // nothing when null
  bool FileExists;
  bool Opens;
  bool Writes;  // an insert succeeds once open
};

class OpenModeTest : public DataAccessTest, public testing::WithParamInterface<OpenModeCase> {};

TEST_P(OpenModeTest, OpensWhatTheModeAllowsAndCreatesOnlyWhenAsked) {
  const OpenModeCase& c = GetParam();
  const std::string path = fDir.File("mode.db3");
  if (c.FileExists) {
    Register(path);
    TDBConnection first;
    first.SetConnectionDefName(kDefName);
    first.Open();
    TDBCommand(first).Execute("create table T (A)");
  }
  std::vector<std::string> params{"database=" + path};
  if (c.OpenMode)
    params.push_back(std::string("OpenMode=") + c.OpenMode);
  ConnectionManager().AddConnectionDef(kDefName, "SQLite", params);
  if (!c.Opens) {
    EXPECT_THROW(Open(), Exception);
    EXPECT_EQ(std::filesystem::exists(path), c.FileExists);
    return;
  }
  TDBConnection& connection = Open();
  if (!c.FileExists)
    TDBCommand(connection).Execute("create table T (A)");
  if (c.Writes) {
    TDBCommand(connection).Execute("insert into T values (1)");
  } else {
    EXPECT_THROW(TDBCommand(connection).Execute("insert into T values (1)"), EDatabaseError);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpenModeTest,
    testing::Values(OpenModeCase{"default_creates", nullptr, false, true, true},
                    OpenModeCase{"create_utf8_creates", "CreateUTF8", false, true, true},
                    OpenModeCase{"read_write_existing", "ReadWrite", true, true, true},
                    OpenModeCase{"read_write_missing", "readwrite", false, false, false},
                    OpenModeCase{"read_only_existing", "ReadOnly", true, true, false},
                    OpenModeCase{"read_only_missing", "ReadOnly", false, false, false},
                    OpenModeCase{"unknown_mode", "Exclusive", true, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DataAccessTest, APathInAMissingFolderFails) {
  Register(fDir.File("missing-folder/test.db3"));
  EXPECT_THROW(Open(), EDatabaseError);
  EXPECT_FALSE(std::filesystem::exists(fDir.File("missing-folder")));
}

TEST_F(DataAccessTest, AFileThatCannotBeWrittenFails) {
  const std::string readOnly = fDir.File("readonly.db3");
  {
    TDBConnection first;
    Register(readOnly);
    first.SetConnectionDefName(kDefName);
    first.Open();
    TDBCommand(first).Execute("create table T (A)");
  }
  chmod(readOnly.c_str(), 0444);
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes read-only files";
  }
  EXPECT_THROW(Open(), EDatabaseError);
}

TEST_F(DataAccessTest, AWriterElsewhereMakesAStatementWaitInsteadOfFailing) {
  TDBConnection& connection = Open();
  TDBCommand(connection).Execute("create table T (A)");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(fDir.File("test.db3").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(other, "begin immediate; insert into T values (1);", nullptr, nullptr, nullptr),
      SQLITE_OK);
  std::thread committer([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
  });
  TDBCommand(connection).Execute("insert into T values (2)");
  committer.join();
  sqlite3_close(other);

  TDBQuery query(connection);
  query.Open("select count(*) from T");
  EXPECT_EQ(query.Fields(0).AsInteger(), 2);
}

}  // namespace
}  // namespace zorb
