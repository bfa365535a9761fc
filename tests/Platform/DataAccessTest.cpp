/*
 * Exercises the database layer against real SQLite files in a temporary folder. A connection
 * definition is registered by name with the shared manager, a TDBConnection opens it, and
 * commands, queries and cursors then run on that connection. Queries load all rows on opening,
 * while cursors step the live statement, so many field checks run through both. Later tests cover
 * transactions, files and paths that must be refused when opening, open modes and waiting for
 * another writer. Some of these call the SQLite C API directly to look at the connection's state
 * or to play the part of a second program.
 */
#include "Platform/DataAccess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The fixtures share this one name, so a test that registers it again redirects the next opening
// to another file or mode.
constexpr const char* kDefName = "data_access_test";

// Gives each test a fresh folder and a registered definition, but leaves the connection closed so
// that a test can replace the definition before calling Open.
class DataAccessTest : public testing::Test {
 protected:
  void SetUp() override { Register(fDir.File("test.db3")); }
  // The manager outlives the test, so the definition has to be taken out here or it would still
  // name this test's folder in the next one.
  void TearDown() override { ConnectionManager().DeleteConnectionDef(kDefName); }

  void Register(const std::string& aPath) {
    ConnectionManager().AddConnectionDef(
        kDefName, "SQLite",
        {"database=" + aPath, "Pooled=True", "Synchronous=Full", "SharedCache=False"});
  }

  // Errors from opening pass through to the caller, which the tests of bad files rely on. Calling
  // it again on an open connection just returns the same connection.
  TDBConnection& Open() {
    fConnection.SetConnectionDefName(kDefName);
    fConnection.Open();
    return fConnection;
  }

  // Members are destroyed in reverse order, so the connection goes before the folder that holds
  // its database file.
  TempDir fDir;
  TDBConnection fConnection;
};

TEST_F(DataAccessTest, DefinitionsAreFoundByNameWithoutCase) {
  EXPECT_FALSE(ConnectionManager().FindConnectionDef("no_such_definition"));
  // The definition was registered in lower case; both its name and its parameter names are found
  // in any case.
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
  // A second Close on a closed connection must do nothing, just like a second Open on an open one.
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
  // A null reads as zero, so only IsNull can tell it from a stored 0.
  EXPECT_EQ(query.FieldByName("AMOUNT").AsFloat(), 0.0);
  EXPECT_THROW(query.FieldByName("missing"), EDatabaseError);
  // Three columns have the indexes 0 to 2, so 3 is the first one out of range. A bad index and an
  // unknown name raise different exception types.
  EXPECT_THROW(query.Fields(3), EListError);
}

// Runs aCheck on column 0 of the first row of aSQL read both ways: fetched by
// a query and stepped by a cursor, which share the conversions.
void ForEachRowSource(TDBConnection& aConnection, const std::string& aSQL,
                      const std::function<void(const TDBField&)>& aCheck) {
  {
    // The inner block ends this trace before the cursor's begins, so a failure message names only
    // the source it came from.
    SCOPED_TRACE("query");
    TDBQuery query(aConnection);
    query.Open(aSQL);
    aCheck(query.Fields(0));
  }
  SCOPED_TRACE("cursor");
  TDBCursor cursor(aConnection);
  cursor.Open(aSQL);
  // A failed assertion leaves only this helper, not the test that called it; it keeps aCheck from
  // reading a cursor without a row.
  ASSERT_TRUE(cursor.Next());
  aCheck(cursor.Fields(0));
}

TEST_F(DataAccessTest, CursorReadsEachRowFromTheRunningStatement) {
  TDBConnection& connection = Open();
  TDBCommand(connection)
      .Execute(
          "create table T (ID integer primary key, NAME text, AMOUNT real);"
          "insert into T (NAME, AMOUNT) values ('one', 1.5), ('two', null), ('three', 3);");
  TDBCursor cursor(connection);
  // The parameter is set before the cursor has any SQL, so Open must keep the value and bind it to
  // the :LOW it finds in the text.
  cursor.ParamByName("LOW").SetInteger(1);
  cursor.Open("select * from T where ID >= :LOW order by ID");
  EXPECT_TRUE(cursor.Active());
  EXPECT_THROW(cursor.Cell(0), Exception);  // no row before the first step
  std::vector<std::string> names;
  std::vector<bool> amountNull;
  // Counted while the cursor holds its statement, so the statement is not among those kept yet;
  // reaching the end must raise the count by exactly one.
  const std::size_t keptBefore = connection.KeptStatementCount();
  while (cursor.Next()) {
    EXPECT_EQ(cursor.FieldCount(), 3);
    names.push_back(cursor.FieldByName("Name").AsString());
    amountNull.push_back(cursor.FieldByName("AMOUNT").IsNull());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(amountNull, (std::vector<bool>{false, true, false}));
  // At the end the statement went back to the connection's keeping.
  EXPECT_FALSE(cursor.Active());
  EXPECT_EQ(connection.KeptStatementCount(), keptBefore + 1);
  EXPECT_FALSE(cursor.Next());
  EXPECT_THROW(cursor.Cell(0), Exception);
  // The column names remain known after the last row, although reading a cell now raises.
  EXPECT_EQ(cursor.FindField("id"), 0);
  EXPECT_THROW(cursor.FieldByName("missing"), EDatabaseError);
}

TEST_F(DataAccessTest, ACursorWhoseStatementFailsPartWayRaisesAndCloses) {
  TDBConnection& connection = Open();
  TDBCommand(connection)
      .Execute(
          "create table T (ID integer primary key, NAME text);"
          "insert into T (NAME) values ('a'), ('b'), ('c');");
  // The third row makes SQLite fail while stepping, after two rows were read
  // (in the order of the key, so that no sort reads every row first).
  const std::string sql =
      "select NAME, case when NAME = 'c' then abs(-9223372036854775807 - 1) else 1 end "
      "from T order by ID";
  for (int run = 0; run < 2; ++run) {  // the second on the kept statement
    TDBCursor cursor(connection);
    cursor.Open(sql);
    std::string read;
    try {
      // The steps for a and b succeed. On c, SQLite evaluates abs(-9223372036854775808), whose
      // positive counterpart does not fit 64 bits, so Next raises before the name is added and
      // "ab" remains.
      while (cursor.Next())
        read += cursor.Fields(0).AsString();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "integer overflow");
    }
    EXPECT_EQ(read, "ab");
    EXPECT_FALSE(cursor.Active());
  }
  // The connection is usable: no read transaction was left open.
  EXPECT_EQ(sqlite3_get_autocommit(connection.Handle()), 1);
  TDBCommand(connection).Execute("insert into T (NAME) values ('d')");
  TDBQuery count(connection);
  count.Open("select count(*) from T");
  EXPECT_EQ(count.Fields(0).AsInteger(), 4);
}

// One SQL expression with the result expected from each way of reading it, so a row also shows how
// the conversions differ: 2.5 gives 2 as an integer, 2.5 as a float and 25000 as raw currency.
struct ConversionCase {
  const char* Literal;  // an SQL expression
  std::int64_t LargeInt;
  // A double holds whole numbers exactly only up to 2^53 = 9007199254740992, so the case one above
  // that reads back as 9007199254740992.0 here but stays exact as an integer and as text.
  double Float;
  // Counted in ten-thousandths: 42 becomes 420000, and 12.34565, which has a fifth decimal,
  // becomes 123456.
  std::optional<std::int64_t> CurrencyRaw;  // nothing: out of the currency range
  const char* Text;
};

class FieldConversionTest : public DataAccessTest,
                            public testing::WithParamInterface<ConversionCase> {};

TEST_P(FieldConversionTest, ConvertsStoredValues) {
  const ConversionCase& c = GetParam();
  ForEachRowSource(Open(), std::string("select ") + c.Literal, [&](const TDBField& field) {
    EXPECT_EQ(field.AsLargeInt(), c.LargeInt);
    if (c.LargeInt >= INT32_MIN && c.LargeInt <= INT32_MAX) {
      EXPECT_EQ(field.AsInteger(), c.LargeInt);
    } else {
      EXPECT_THROW(field.AsInteger(), EConvertError);  // never cut down to 32 bits
    }
    EXPECT_DOUBLE_EQ(field.AsFloat(), c.Float);
    if (c.CurrencyRaw) {
      EXPECT_EQ(field.AsCurrency().fValue, *c.CurrencyRaw);
    } else {
      // For 9007199254740993 the raw value would be about 9.0e19, above the 64-bit limit of about
      // 9.2e18, so the conversion has to raise instead of wrapping around.
      EXPECT_THROW(field.AsCurrency(), EConvertError);
    }
    EXPECT_EQ(field.AsString(), c.Text);
  });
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

// Values that do not fit the type asked for raise the conversion error with
// the value and the column, instead of reading back wrong.
struct RangeCase {
  const char* Name;
  const char* Literal;  // an SQL expression, read as column V
  std::function<void(const TDBField&)> Read;
  const char* Message;  // empty: the value fits
};

class FieldRangeTest : public DataAccessTest, public testing::WithParamInterface<RangeCase> {};

// The messages are compared in full, because they are what leads a user to the bad value. The
// column is named V in the SQL so that the text does not depend on how SQLite names an expression.
TEST_P(FieldRangeTest, RaisesNamingTheValueAndTheColumn) {
  const RangeCase& c = GetParam();
  ForEachRowSource(Open(), std::string("select ") + c.Literal + " as V",
                   [&](const TDBField& field) {
                     if (!*c.Message) {
                       EXPECT_NO_THROW(c.Read(field));
                       // This leaves only the lambda, so the other row source is still checked.
                       return;
                     }
                     try {
                       c.Read(field);
                       ADD_FAILURE() << "no error";
                     } catch (const EConvertError& e) {
                       EXPECT_EQ(e.Message(), c.Message);
                     }
                   });
}

// These drop the value they read, since the range cases care only whether the conversion raises
// and with which message.
const auto kAsInteger = [](const TDBField& f) { f.AsInteger(); };
const auto kAsLargeInt = [](const TDBField& f) { f.AsLargeInt(); };
const auto kAsCurrency = [](const TDBField& f) { f.AsCurrency(); };

// The cases sit on both sides of each limit. As a float, 9223372036854775808.0 is 2^63, one more
// than the largest 64-bit integer, and must raise, while -2^63 is the smallest one and fits. Text
// that exceeds 32 bits is out of range, but text that exceeds even 64 bits is reported as no valid
// integer. Text values appear in quotes in the message, numbers without.
INSTANTIATE_TEST_SUITE_P(
    Values, FieldRangeTest,
    testing::Values(RangeCase{"IntegerAbove32Bits", "99999999999", kAsInteger,
                              "99999999999 in column V is out of the integer range"},
                    RangeCase{"IntegerBelow32Bits", "-2147483649", kAsInteger,
                              "-2147483649 in column V is out of the integer range"},
                    RangeCase{"Largest32Bits", "2147483647", kAsInteger, ""},
                    RangeCase{"Smallest32Bits", "-2147483648", kAsInteger, ""},
                    RangeCase{"TextAbove32Bits", "'99999999999'", kAsInteger,
                              "'99999999999' in column V is out of the integer range"},
                    RangeCase{"FloatAbove32Bits", "3e9", kAsInteger,
                              "3e+09 in column V is out of the integer range"},
                    RangeCase{"HugeFloatAs64Bits", "1e300", kAsLargeInt,
                              "1e+300 in column V is out of the 64-bit integer range"},
                    RangeCase{"FloatJustAbove64Bits", "9223372036854775808.0", kAsLargeInt,
                              "9223372036854775808 in column V is out of the 64-bit integer range"},
                    RangeCase{"Smallest64BitsAsFloat", "-9223372036854775808.0", kAsLargeInt, ""},
                    RangeCase{"TextAbove64Bits", "'9223372036854775808'", kAsLargeInt,
                              "'9223372036854775808' in column V is not a valid integer value"},
                    RangeCase{"NoNumber", "'abc'", kAsInteger,
                              "'abc' in column V is not a valid integer value"},
                    RangeCase{"HugeFloatAsCurrency", "1e300", kAsCurrency,
                              "1e+300 in column V is out of the currency range"},
                    RangeCase{"HugeIntegerAsCurrency", "9223372036854775807", kAsCurrency,
                              "9223372036854775807 in column V is out of the currency range"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(DataAccessTest, TextThatIsNoNumberRaisesAConversionError) {
  TDBQuery query(Open());
  query.Open("select 'abc', '2024-03-05 14:30:15.250', '2024-03-05', 'soon', 45356.5");
  EXPECT_THROW(query.Fields(0).AsInteger(), EConvertError);
  EXPECT_THROW(query.Fields(0).AsFloat(), EConvertError);
  EXPECT_EQ(DateTimeToISOText(query.Fields(1).AsDateTime()), "2024-03-05 14:30:15.250");
  // A date without a time is accepted and means midnight of that day.
  EXPECT_EQ(query.Fields(2).AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_THROW(query.Fields(3).AsDateTime(), EConvertError);
  // A numeric column is taken as the date value itself, with the fraction as the time of day, so
  // .5 is noon.
  EXPECT_EQ(query.Fields(4).AsDateTime(), 45356.5);
}

TEST_F(DataAccessTest, TypedParametersAreStoredInTheirFixedForms) {
  TDBConnection& connection = Open();
  TDBCommand command(connection);
  // The columns have no declared types, so SQLite converts nothing on storing and typeof shows the
  // form in which each parameter was bound.
  command.Execute("create table T (I, L, F, C, B, D, S, G, N)");
  // The marker :b is in lower case while its value is set under "B", which shows that parameter
  // names match in any case.
  command.SetCommandText(
      "insert into T (I, L, F, C, B, D, S, G, N) values (:I, :L, :F, :C, :b, :D, :S, :G, :N)");
  command.ParamByName("I").SetInteger(-5);
  command.ParamByName("L").SetLargeInt(1LL << 40);
  command.ParamByName("F").SetFloat(0.25);
  // Raw 123456 stands for 12.3456. It is stored as a real and has to come back as the same raw
  // value despite the binary fraction.
  command.ParamByName("C").SetCurrency(Currency::FromRaw(123456));
  command.ParamByName("B").SetBoolean(true);
  command.ParamByName("D").SetDateTime(EncodeDateTime({2024, 3, 5, 14, 30, 15, 250}));
  command.ParamByName("S").SetString("it's");
  command.ParamByName("G").SetGuid(StringToGUID("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
  // Clear counts as setting the parameter: it binds a null, whereas a parameter never touched
  // makes Execute raise.
  command.ParamByName("N").Clear(TFieldType::ftString);
  command.Execute();
  EXPECT_EQ(command.RowsAffected(), 1);

  TDBQuery query(connection);
  query.Open(
      "select typeof(I), typeof(L), typeof(F), typeof(C), typeof(B), typeof(D), typeof(S), "
      "typeof(G), typeof(N), * from T");
  const std::vector<std::string> types = {"integer", "integer", "real", "real", "integer",
                                          "text",    "text",    "text", "null"};
  // The nine typeof results come before the columns of T, so indexes 0 to 8 are the types; the
  // stored values are then read by name.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(query.Fields(i).AsString(), types[i]) << i;
  EXPECT_EQ(query.FieldByName("I").AsInteger(), -5);
  EXPECT_EQ(query.FieldByName("L").AsLargeInt(), 1LL << 40);
  EXPECT_EQ(query.FieldByName("C").AsCurrency().fValue, 123456);
  EXPECT_EQ(query.FieldByName("B").AsString(), "1");
  EXPECT_EQ(query.FieldByName("D").AsString(), "2024-03-05 14:30:15.250");
  EXPECT_EQ(query.FieldByName("S").AsString(), "it's");
  // The GUID was given in lower case; the stored form is upper case with braces, so comparing the
  // text in SQL depends on this one spelling.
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
    // SQLite may report an extended code, which keeps the primary code in its low byte: 2067 for a
    // unique constraint is 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(e.ErrorCode() & 0xFF, SQLITE_CONSTRAINT);
    EXPECT_STREQ(e.what(), "UNIQUE constraint failed: T.NAME");
  }
  // The statements before the failing one ran; the connection is still usable.
  TDBQuery query(connection);
  query.Open("select count(*) from T");
  // One row comes from the single insert and one from the script's first statement, which was not
  // rolled back when the second failed.
  EXPECT_EQ(query.Fields(0).AsInteger(), 2);
  command.SetCommandText("insert into T (NAME) values (:NAME)");
  EXPECT_THROW(command.Execute(), Exception);  // parameter never set
}

TEST_F(DataAccessTest, TransactionsCommitTogetherAndRollBackUnlessCommitted) {
  TDBConnection& connection = Open();
  TDBCommand command(connection);
  command.Execute("create table T (A text)");
  // Joins the rows in the order they were inserted. An empty table makes group_concat return null,
  // which ifnull turns into an empty string.
  auto contents = [&] {
    TDBQuery query(connection);
    query.Open("select ifnull(group_concat(A), '') from (select A from T order by rowid)");
    return query.Fields(0).AsString();
  };
  {
    // Nothing calls Commit, so the destructor at the end of the block rolls the insert back.
    TDBTransaction transaction(connection);
    command.Execute("insert into T values ('dropped')");
  }
  EXPECT_EQ(contents(), "");
  {
    TDBTransaction outer(connection);
    command.Execute("insert into T values ('outer')");
    {
      // Leaving this block uncommitted undoes only the inner insert; the row of the outer
      // transaction must survive.
      TDBTransaction inner(connection);
      command.Execute("insert into T values ('inner dropped')");
    }
    {
      TDBTransaction inner(connection);
      command.Execute("insert into T values ('inner kept')");
      // An inner commit ends only the inner level. Its row becomes permanent with the outer commit
      // and would be lost if the outer one rolled back.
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
  // This insert must last without any Commit, which shows that the destructor left the connection
  // outside a transaction and usable.
  command.Execute("insert into T values ('after')");
  EXPECT_EQ(contents(), "outer,inner kept,after");
}

TEST_F(DataAccessTest, OpeningNeedsADefinitionAndAFileName) {
  TDBConnection connection;
  // The name is not looked up yet, so an unknown one raises only on Open.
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

// sqlite3_open does not read the file's contents, so a bad file normally shows up only at the
// first statement. The test demands the error from Open itself, before any caller takes the
// connection for usable.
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
  // The comparison is byte for byte, so a failed opening may neither repair the file nor start a
  // new database in it.
  EXPECT_EQ(ReadFile(path), GetParam().Contents);
}

// Runs while the test cases are being set up, before any fixture exists, and so needs a folder of
// its own. The first 1500 bytes keep SQLite's 100-byte header, so the file is still recognised as
// a database, but with the default page size of 4096 they end within the first page.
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
                         [](const auto& aInfo) {
                           // Test names may not contain a dot, so the file name is cut to its
                           // first four characters, giving "text" and "trun".
                           return std::string(aInfo.param.Name).substr(0, 4);
                         });

// Tells for each open mode and state of the file whether opening works and, if so, whether the
// connection can write.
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
  // The file is made with the fixture's ordinary definition, and this connection object is gone
  // before the definition with the mode under test replaces it.
  if (c.FileExists) {
    Register(path);
    TDBConnection first;
    first.SetConnectionDefName(kDefName);
    first.Open();
    TDBCommand(first).Execute("create table T (A)");
  }
  std::vector<std::string> params{"database=" + path};
  // A null mode leaves the parameter out altogether, which tests the default.
  if (c.OpenMode)
    params.push_back(std::string("OpenMode=") + c.OpenMode);
  ConnectionManager().AddConnectionDef(kDefName, "SQLite", params);
  if (!c.Opens) {
    EXPECT_THROW(Open(), Exception);
    // A refused opening must not leave a new file behind, nor remove one that was there.
    EXPECT_EQ(std::filesystem::exists(path), c.FileExists);
    return;
  }
  TDBConnection& connection = Open();
  // A newly created database is empty, so the table for the insert below has to be made first.
  if (!c.FileExists)
    TDBCommand(connection).Execute("create table T (A)");
  if (c.Writes) {
    TDBCommand(connection).Execute("insert into T values (1)");
  } else {
    // A read-only connection opens normally, and the write is what fails.
    EXPECT_THROW(TDBCommand(connection).Execute("insert into T values (1)"), EDatabaseError);
  }
}

// The unknown mode is tried on an existing file, so that only the mode can be the reason for the
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Modes, OpenModeTest,
    testing::Values(OpenModeCase{"default_creates", nullptr, false, true, true},
                    OpenModeCase{"create_utf8_creates", "CreateUTF8", false, true, true},
                    OpenModeCase{"read_write_existing", "ReadWrite", true, true, true},
                    OpenModeCase{"read_write_missing", "readwrite", false, false, false},
                    OpenModeCase{"read_only_existing", "ReadOnly", true, true, false},
                    OpenModeCase{"read_only_missing", "ReadOnly", false, false, false},
                    OpenModeCase{"unknown_mode", "Exclusive", true, false, false}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(DataAccessTest, APathInAMissingFolderFails) {
  Register(fDir.File("missing-folder/test.db3"));
  EXPECT_THROW(Open(), EDatabaseError);
  EXPECT_FALSE(std::filesystem::exists(fDir.File("missing-folder")));
}

// Opens aPath as an account without the rights root has (root may write
// read-only files and folders): in a child process that runs as "nobody" when
// the tests run as root. Answers the error's message, or "opened".
std::string OpenAsAnotherAccount(const std::string& aPath) {
  // Catches the database error and turns it into text, because an exception cannot cross from the
  // child process to the parent but a string can go through a pipe.
  const auto attempt = [&]() -> std::string {
    ConnectionManager().AddConnectionDef("other_account", "SQLite", {"database=" + aPath});
    TDBConnection connection;
    connection.SetConnectionDefName("other_account");
    try {
      connection.Open();
      return "opened";
    } catch (const EDatabaseError& e) {
      return e.Message();
    }
  };
  // Without root rights the file modes already apply to this process, so no second account is
  // needed.
  if (geteuid() != 0)
    return attempt();
  int channel[2];
  if (pipe(channel) != 0)
    return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // The group has to change first: once the user is no longer root, setgid would be refused. If
    // either call fails, the text "no account" makes the caller's comparison fail instead of
    // testing with the wrong rights.
    std::string result = setgid(65534) == 0 && setuid(65534) == 0 ? attempt() : "no account";
    const ssize_t written = write(channel[1], result.data(), result.size());
    // _exit skips the exit handlers and static destructors inherited by the fork, which would
    // otherwise run in the child as well as in the parent.
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  // The parent must close its own writing end, or read would never see the end of the data and the
  // loop below would hang.
  close(channel[1]);
  std::string result;
  char buffer[256];
  // The pipe is read to its end before waiting for the child, so a child blocked on a full pipe
  // cannot make both wait for each other.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return result;
}

class UnwritableDatabaseTest : public DataAccessTest {
 protected:
  // A database (with a table) in a folder that the other account can enter.
  std::string MakeDatabase(const std::string& aFolder) {
    // Another account needs the right to pass through the outer folder, or every attempt would
    // fail there and not at the mode under test.
    chmod(fDir.Path().c_str(), 0755);
    std::filesystem::create_directory(fDir.File(aFolder));
    const std::string path = fDir.File(aFolder + "/helpdesk.db3");
    Register(path);
    TDBCommand(Open()).Execute("create table T (A); insert into T values (1)");
    // Closed before the caller changes modes and reads the bytes to compare, so this connection
    // does not stay open on the file meanwhile.
    fConnection.Close();
    return path;
  }
};

TEST_F(UnwritableDatabaseTest, AFileThatCannotBeWrittenIsRefused) {
  const std::string path = MakeDatabase("files");
  // The folder is open to everyone, so the read-only file is the only obstacle left.
  chmod(fDir.File("files").c_str(), 0777);
  chmod(path.c_str(), 0444);
  const std::string before = ReadFile(path);
  // The helper runs no statement after opening, so this message must already come from Open.
  EXPECT_EQ(OpenAsAnotherAccount(path), "attempt to write a readonly database");
  EXPECT_EQ(ReadFile(path), before);
}

// SQLite creates its journal beside the file, so a writable file in a folder
// that cannot be written would open and then fail on every write.
TEST_F(UnwritableDatabaseTest, AFolderThatCannotBeWrittenIsRefused) {
  const std::string path = MakeDatabase("folder");
  chmod(path.c_str(), 0666);
  chmod(fDir.File("folder").c_str(), 0555);
  const std::string before = ReadFile(path);
  EXPECT_EQ(OpenAsAnotherAccount(path),
            "The folder '" + fDir.File("folder") +
                "' of the database cannot be written; SQLite keeps the database's journal there");
  EXPECT_EQ(ReadFile(path), before);
  // Gives the owner back the right to write; without it an account other than root could not
  // delete the file inside.
  chmod(fDir.File("folder").c_str(), 0755);
}

// Each case puts something other than a regular file at the database path, and all must be refused
// with the same message.
struct NotAFileCase {
  const char* Name;
  std::function<void(const std::string&)> Make;  // makes the path
};

class NotARegularFileTest : public DataAccessTest,
                            public testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotARegularFileTest, IsRefusedWithoutTouchingIt) {
  const std::string path = fDir.File("helpdesk.db3");
  GetParam().Make(path);
  Register(path);
  try {
    Open();
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "'" + path + "' is not a regular file");
  }
  EXPECT_FALSE(fConnection.Connected());
  // A journal beside the path would show that SQLite had already begun to write.
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(Paths, NotARegularFileTest,
                         testing::Values(NotAFileCase{"SymlinkToDevNull",
                                                      [](const std::string& aPath) {
                                                        std::filesystem::create_symlink("/dev/null",
                                                                                        aPath);
                                                      }},
                                         NotAFileCase{"Fifo",
                                                      [](const std::string& aPath) {
                                                        ASSERT_EQ(mkfifo(aPath.c_str(), 0600), 0);
                                                      }},
                                         NotAFileCase{"Folder",
                                                      [](const std::string& aPath) {
                                                        std::filesystem::create_directory(aPath);
                                                      }}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(DataAccessTest, APathLongerThanSQLiteTakesSaysSo) {
  std::string path = fDir.Path().string();
  // Each round adds 101 characters, and each folder name stays within the usual limit of 255. From
  // a folder path of 20 characters it grows to 525 and stops, and the file name makes it 538. None
  // of these folders is created, so the length must be reported ahead of the missing folder.
  while (path.size() <= 512)
    path += "/" + std::string(100, 'x');
  path += "/helpdesk.db3";
  Register(path);
  try {
    Open();
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "The database path is " + std::to_string(path.size()) +
                               " characters long; SQLite takes at most 512");
  }
}

TEST_F(DataAccessTest, AWriterElsewhereMakesAStatementWaitInsteadOfFailing) {
  TDBConnection& connection = Open();
  TDBCommand(connection).Execute("create table T (A)");

  sqlite3* other = nullptr;
  // A second connection straight from the SQLite library stands in for another program; "begin
  // immediate" takes the write lock at once, before the thread starts.
  ASSERT_EQ(sqlite3_open(fDir.File("test.db3").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(other, "begin immediate; insert into T values (1);", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The lock is released from another thread because the main thread will be blocked in its own
  // insert by then.
  std::thread committer([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
  });
  // Without a busy timeout this would fail at once with "database is locked"; with one, SQLite
  // keeps retrying until the commit about 300 ms later.
  TDBCommand(connection).Execute("insert into T values (2)");
  // The thread uses the other connection, so it has to finish before that connection is closed.
  committer.join();
  sqlite3_close(other);

  TDBQuery query(connection);
  query.Open("select count(*) from T");
  EXPECT_EQ(query.Fields(0).AsInteger(), 2);
}

}  // namespace
}  // namespace zorb
