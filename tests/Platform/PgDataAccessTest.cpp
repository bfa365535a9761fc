// The data-access layer on a real PostgreSQL server (PgCluster): the same
// queries, cursors, commands and transactions as on SQLite.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/DataAccess.h"
#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/PgConnection.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::PgCluster;

// The fixture and the lost-server tests register under this same name, so each has to delete its
// definition when it ends.
constexpr const char* kDefName = "pg_access_test";
constexpr const char* kDatabase = "pgaccess";

// Registers a PG definition of the shared cluster's fresh database.
class PgDataAccessTest : public testing::Test {
 protected:
  // A fresh database for each test lets nearly all of them create a table called t without
  // clearing up after one another.
  void SetUp() override {
    PgCluster::Shared().CreateDatabase(kDatabase);
    Define({});
  }
  void TearDown() override {
    // The connection is closed before the definition it was opened from is deleted.
    fConnection.Close();
    ConnectionManager().DeleteConnectionDef(kDefName);
  }

  // Puts the database entry in front of the given parameters and registers the result under
  // kDefName. SetUp() has already done this with the defaults, so a test that needs another URI,
  // driver or option calls it again, and must do so before Open().
  static void Define(std::vector<std::string> aParams,
                     const std::string& aUri = PgCluster::Shared().Uri(kDatabase),
                     const std::string& aDriver = "PG") {
    aParams.insert(aParams.begin(), "database=" + aUri);
    ConnectionManager().AddConnectionDef(kDefName, aDriver, aParams);
  }

  TDBConnection& Open() {
    fConnection.SetConnectionDefName(kDefName);
    fConnection.Open();
    return fConnection;
  }

  void Execute(const std::string& aSql) { TDBCommand(fConnection).Execute(aSql); }

  // Returns the first column of the first row as text and does not check that there is a row, so
  // the statement has to yield one. The query is local and gone on return; only the connection's
  // kept statements can outlast it.
  std::string Scalar(const std::string& aSql) {
    TDBQuery query(fConnection);
    query.Open(aSql);
    return query.Fields(0).AsString();
  }

  // Ends the connection's server session from another one and waits until
  // it is gone.
  void TerminateBackend() {
    // The pid has to come from fConnection itself, while the termination runs through the
    // cluster's own Execute(). The second argument makes the server wait up to 10000 ms for the
    // session to end, and "t" confirms that it did, so the caller can rely on the session being
    // gone.
    const std::string pid = Scalar("SELECT pg_backend_pid()");
    ASSERT_EQ(PgCluster::Shared().Execute("SELECT pg_terminate_backend(" + pid + ", 10000)"), "t");
  }

  TDBConnection fConnection;
};

TEST_F(PgDataAccessTest, OpensAndClosesAPgDefinitionAndAnSQLiteOneNamingAUri) {
  // Under both driver names the URI decides: even a definition that says SQLite reaches PostgreSQL
  // when its database is a PostgreSQL URI.
  for (const char* driver : {"PG", "SQLite"}) {
    SCOPED_TRACE(driver);
    Define({}, PgCluster::Shared().Uri(kDatabase), driver);
    TDBConnection& connection = Open();
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.Dialect(), TDBDialect::PostgreSQL);
    EXPECT_EQ(connection.DatabasePath(), PgCluster::Shared().Uri(kDatabase));
    EXPECT_EQ(Scalar("SELECT current_database()"), kDatabase);
    // Handle() raises while the connection is a PostgreSQL one, although the connection is open
    // and working.
    EXPECT_THROW(connection.Handle(), Exception);
    connection.Close();
    EXPECT_FALSE(connection.Connected());
    // The dialect belongs to the open session; once closed, the connection reports SQLite again,
    // whatever its definition names.
    EXPECT_EQ(connection.Dialect(), TDBDialect::SQLite);
  }
}

struct OpenFailure {
  const char* Name;
  // A function, so that the shared cluster is asked for its URI when the case runs and not while
  // the list of cases is built.
  std::function<std::string()> Uri;
  const char* MessagePart;
};

void PrintTo(const OpenFailure& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class PgOpenFailureTest : public PgDataAccessTest,
                          public testing::WithParamInterface<OpenFailure> {};

TEST_P(PgOpenFailureTest, RaisesEPgErrorWithLibpqsWords) {
  Define({}, GetParam().Uri());
  try {
    Open();
    FAIL() << "opened";
  } catch (const EPgError& error) {
    EXPECT_EQ(error.ErrorCode(), SQLITE_CANTOPEN);
    // Only a part is compared, because libpq puts details such as the socket path around the words
    // that matter here.
    EXPECT_NE(error.Message().find(GetParam().MessagePart), std::string::npos) << error.Message();
  }
  EXPECT_FALSE(fConnection.Connected());
}

// The cases fail at three different stages: libpq rejects the URI before connecting, the socket
// cannot be reached, and a running server refuses the database. All three must surface as the same
// SQLITE_CANTOPEN.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgOpenFailureTest,
    testing::Values(
        OpenFailure{"bad_uri",
                    [] { return PgCluster::Shared().Uri(kDatabase) + "&no_such_option=1"; },
                    "invalid URI query parameter"},
        OpenFailure{"no_server",
                    [] { return std::string("postgresql://postgres@/x?host=/nonexistent&port=1"); },
                    "No such file or directory"},
        OpenFailure{"no_database", [] { return PgCluster::Shared().Uri("no_such_database"); },
                    "database \"no_such_database\" does not exist"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---------------------------------------------------------------------------
// Parameters and values

struct ParamCase {
  const char* Name;
  const char* ColumnType;
  // Called twice in each test, once for the INSERT and once for the comparison, so it must set the
  // same value every time.
  std::function<void(TDBParam&)> Set;
  std::function<void(const TDBField&)> Check;
};

void PrintTo(const ParamCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class PgParamTest : public PgDataAccessTest, public testing::WithParamInterface<ParamCase> {};

// A value written through a typed parameter reads back as it was, in its
// stored form (the SQLite one).
TEST_P(PgParamTest, RoundTripsThroughAColumn) {
  Open();
  Execute(std::string("CREATE TABLE t (v ") + GetParam().ColumnType + ")");
  // The parameter becomes known through the command text, and its value is set before Execute().
  // The column type comes from the case, because a boolean goes into a BIGINT column and a date
  // into a TEXT one.
  TDBCommand insert(fConnection);
  insert.SetCommandText("INSERT INTO t (v) VALUES (:V)");
  GetParam().Set(insert.ParamByName("V"));
  insert.Execute();
  EXPECT_EQ(insert.RowsAffected(), 1);
  TDBQuery query(fConnection);
  query.Open("SELECT v FROM t");
  ASSERT_EQ(query.RecordCount(), 1);
  GetParam().Check(query.Fields(0));
  // And as a parameter compared with the stored value.
  TDBQuery match(fConnection);
  // The second half is for the null cases: v = NULL is never true in SQL, so the first half alone
  // would count 0 rows. With a value such as int64_max the first half matches and the second is
  // false. Both uses of :V are filled by one Set call.
  match.SetSQL("SELECT count(*) FROM t WHERE v = :V OR (v IS NULL AND :V IS NULL)");
  GetParam().Set(match.ParamByName("V"));
  match.Open();
  EXPECT_EQ(match.Fields(0).AsInteger(), 1);
}

// A function: the calendar's tables are not there yet while statics are made.
TDateTime When() {
  // The milliseconds are deliberately not zero, so a value cut to whole seconds on its way through
  // the column would fail the comparison.
  return EncodeDate(2026, 12, 18) + EncodeTime(9, 30, 15, 123);
}
const TGUID kGuid = StringToGUID("{2F1E6A3C-0B4D-4E8A-9C7F-1D2E3F405162}");

// Values sit at the edges where a conversion would show a loss. 0.1 + 0.2 is 0.30000000000000004
// and would come back as 0.3 if written with too few digits. Currency keeps four decimals in an
// integer, so the raw value 123456789 is 12345.6789 and has to survive a trip through a double
// column. Each Clear() names a type, because a null has to be accepted for every kind of parameter
// and not just for text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgParamTest,
    testing::Values(
        ParamCase{"int64_max", "BIGINT",
                  [](TDBParam& p) { p.SetLargeInt(std::numeric_limits<std::int64_t>::max()); },
                  [](const TDBField& f) {
                    // This number has no exact double: a detour through floating point would round
                    // it up to 2^63, which is out of range.
                    EXPECT_EQ(f.AsLargeInt(), std::numeric_limits<std::int64_t>::max());
                  }},
        ParamCase{"int64_min", "BIGINT",
                  [](TDBParam& p) { p.SetLargeInt(std::numeric_limits<std::int64_t>::min()); },
                  [](const TDBField& f) {
                    EXPECT_EQ(f.AsLargeInt(), std::numeric_limits<std::int64_t>::min());
                  }},
        ParamCase{"int32", "BIGINT", [](TDBParam& p) { p.SetInteger(-2147483647 - 1); },
                  [](const TDBField& f) { EXPECT_EQ(f.AsInteger(), -2147483647 - 1); }},
        ParamCase{"double_inexact_sum", "DOUBLE PRECISION",
                  [](TDBParam& p) { p.SetFloat(0.1 + 0.2); },
                  [](const TDBField& f) { EXPECT_EQ(f.AsFloat(), 0.1 + 0.2); }},
        ParamCase{"double_smallest", "DOUBLE PRECISION",
                  [](TDBParam& p) { p.SetFloat(std::numeric_limits<double>::denorm_min()); },
                  [](const TDBField& f) {
                    // The smallest subnormal double turns into 0 if any step flushes or rounds it,
                    // hence the exact comparison.
                    EXPECT_EQ(f.AsFloat(), std::numeric_limits<double>::denorm_min());
                  }},
        ParamCase{
            "double_largest", "DOUBLE PRECISION",
            [](TDBParam& p) { p.SetFloat(-std::numeric_limits<double>::max()); },
            [](const TDBField& f) { EXPECT_EQ(f.AsFloat(), -std::numeric_limits<double>::max()); }},
        ParamCase{"currency", "DOUBLE PRECISION",
                  [](TDBParam& p) { p.SetCurrency(Currency::FromRaw(123456789)); },
                  [](const TDBField& f) { EXPECT_EQ(f.AsCurrency().fValue, 123456789); }},
        ParamCase{"boolean", "BIGINT", [](TDBParam& p) { p.SetBoolean(true); },
                  [](const TDBField& f) {
                    // The column is a BIGINT, so true has to be sent as the number 1 and not as
                    // PostgreSQL's own boolean.
                    EXPECT_TRUE(f.AsBoolean());
                    EXPECT_EQ(f.AsInteger(), 1);
                  }},
        ParamCase{"date_time", "TEXT", [](TDBParam& p) { p.SetDateTime(When()); },
                  [](const TDBField& f) {
                    // Dates are stored as text with the year first and fixed widths, down to the
                    // millisecond, so comparing the text compares the times.
                    EXPECT_EQ(f.AsString(), "2026-12-18 09:30:15.123");
                    EXPECT_EQ(f.AsDateTime(), When());
                  }},
        ParamCase{"text_quotes_utf8", "TEXT",
                  [](TDBParam& p) { p.SetString("it's \"quoted\"; :V -- \u00fc\u65e5\u672c $1"); },
                  [](const TDBField& f) {
                    // The text holds quotes, a comment mark, a named parameter and a numbered one.
                    // It comes back unchanged only if the value travels apart from the statement
                    // and is never searched for parameters.
                    EXPECT_EQ(f.AsString(), "it's \"quoted\"; :V -- \u00fc\u65e5\u672c $1");
                  }},
        ParamCase{"guid", "TEXT", [](TDBParam& p) { p.SetGuid(kGuid); },
                  [](const TDBField& f) {
                    EXPECT_EQ(f.AsString(), "{2F1E6A3C-0B4D-4E8A-9C7F-1D2E3F405162}");
                  }},
        ParamCase{"null_integer", "BIGINT", [](TDBParam& p) { p.Clear(TFieldType::ftInteger); },
                  [](const TDBField& f) { EXPECT_TRUE(f.IsNull()); }},
        ParamCase{"null_largeint", "BIGINT", [](TDBParam& p) { p.Clear(TFieldType::ftLargeint); },
                  [](const TDBField& f) { EXPECT_TRUE(f.IsNull()); }},
        ParamCase{"null_float", "DOUBLE PRECISION",
                  [](TDBParam& p) { p.Clear(TFieldType::ftFloat); },
                  [](const TDBField& f) { EXPECT_TRUE(f.IsNull()); }},
        ParamCase{"null_currency", "DOUBLE PRECISION",
                  [](TDBParam& p) { p.Clear(TFieldType::ftCurrency); },
                  [](const TDBField& f) { EXPECT_TRUE(f.IsNull()); }},
        ParamCase{"null_boolean", "BIGINT", [](TDBParam& p) { p.Clear(TFieldType::ftBoolean); },
                  [](const TDBField& f) { EXPECT_TRUE(f.IsNull()); }},
        ParamCase{"null_date_time", "TEXT", [](TDBParam& p) { p.Clear(TFieldType::ftDateTime); },
                  [](const TDBField& f) { EXPECT_TRUE(f.IsNull()); }},
        ParamCase{"null_string", "TEXT", [](TDBParam& p) { p.Clear(TFieldType::ftString); },
                  [](const TDBField& f) { EXPECT_TRUE(f.IsNull()); }},
        ParamCase{"null_guid", "TEXT", [](TDBParam& p) { p.Clear(TFieldType::ftGuid); },
                  [](const TDBField& f) { EXPECT_TRUE(f.IsNull()); }}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(PgDataAccessTest, ANameUsedTwiceIsOneParameterAndQuotedLookAlikesAreText) {
  Open();
  Execute("CREATE TABLE t (a BIGINT, b BIGINT, note TEXT, label TEXT)");
  TDBCommand insert(fConnection);
  // :A and :a are one parameter, so setting A once fills both a and b. The :A in the string and
  // the :B and :C in the comments have to stay untouched, and ::text is a cast. Two parameters
  // remain, A and B, and the statement would fail if any look-alike were counted as a third.
  insert.SetCommandText(
      "INSERT INTO t (a, b, note, label) VALUES (:A, :a, ':A stays' || ' -- text', "
      "/* :B */ :B::text)  -- :C");
  insert.ParamByName("A").SetLargeInt(42);
  insert.ParamByName("B").SetString("b");
  insert.Execute();
  TDBQuery query(fConnection);
  query.Open("SELECT a, b, note, label FROM t");
  // Columns are looked up without regard to case as well: PostgreSQL reports them as a and b.
  EXPECT_EQ(query.FieldByName("A").AsInteger(), 42);
  EXPECT_EQ(query.FieldByName("B").AsInteger(), 42);
  EXPECT_EQ(query.FieldByName("note").AsString(), ":A stays -- text");
  EXPECT_EQ(query.FieldByName("label").AsString(), "b");
  // A parameter the text names and nobody set.
  TDBQuery missing(fConnection);
  missing.SetSQL("SELECT :Unset::text");
  EXPECT_THROW(
      {
        try {
          missing.Open();
        } catch (const Exception& error) {
          // The message names the parameter as the statement spells it. The exception is thrown on
          // so that EXPECT_THROW outside also sees that Open() failed.
          EXPECT_EQ(error.Message(), "Parameter 'Unset' not found");
          throw;
        }
      },
      Exception);
}

struct ColumnCase {
  const char* Name;
  const char* Expression;
  // The kind is checked apart from the text, since the text "1" alone would not tell an integer
  // from a float.
  TDBCell::TType Type;
  // What AsString() must give; for a null that is the empty text, so Type is what tells the two
  // apart.
  const char* Text;
};

void PrintTo(const ColumnCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class PgColumnTest : public PgDataAccessTest, public testing::WithParamInterface<ColumnCase> {};

// PostgreSQL's column types read as the SQLite layer's values.
TEST_P(PgColumnTest, ReadsAsTheStoredKind) {
  Open();
  TDBQuery query(fConnection);
  query.Open(std::string("SELECT ") + GetParam().Expression + " AS value");
  EXPECT_EQ(query.FieldName(0), "value");
  EXPECT_EQ(query.Cell(0).Type, GetParam().Type);
  EXPECT_EQ(query.FieldByName("VALUE").AsString(), GetParam().Text);
}

// Some kinds are less obvious. An oid is unsigned, so 4294967295 must not wrap to -1. A sum over
// bigint is numeric in PostgreSQL and therefore reads as a float, even though its text is "3". A
// boolean has no kind of its own here and becomes the integer 1 or 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgColumnTest,
    testing::Values(
        ColumnCase{"bigint", "9223372036854775807::bigint", TDBCell::TType::Integer,
                   "9223372036854775807"},
        ColumnCase{"smallint", "(-32768)::smallint", TDBCell::TType::Integer, "-32768"},
        ColumnCase{"integer", "2147483647::integer", TDBCell::TType::Integer, "2147483647"},
        ColumnCase{"oid", "'4294967295'::oid", TDBCell::TType::Integer, "4294967295"},
        ColumnCase{"double", "0.1::double precision", TDBCell::TType::Float, "0.1"},
        ColumnCase{"real", "1.5::real", TDBCell::TType::Float, "1.5"},
        ColumnCase{"numeric", "12.25::numeric", TDBCell::TType::Float, "12.25"},
        ColumnCase{"bigint_sum", "(SELECT sum(x::bigint) FROM (VALUES (1), (2)) AS v (x))",
                   TDBCell::TType::Float, "3"},
        ColumnCase{"true", "true", TDBCell::TType::Integer, "1"},
        ColumnCase{"false", "1 > 2", TDBCell::TType::Integer, "0"},
        ColumnCase{"text", "'t\u00ebxt'::text", TDBCell::TType::Text, "t\u00ebxt"},
        ColumnCase{"null", "NULL::bigint", TDBCell::TType::Null, ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(PgDataAccessTest, FieldsConvertPgValuesAsTheyConvertSQLiteOnes) {
  Open();
  TDBQuery query(fConnection);
  query.Open(
      "SELECT 12.5::numeric AS money, true AS yes, 'True' AS word, 99999999999::bigint AS big, "
      "'2026-12-18 09:30:15.123' AS stamp, NULL::double precision AS nothing");
  // Currency is scaled by 10000, so 12.5 becomes 125000.
  EXPECT_EQ(query.FieldByName("money").AsCurrency().fValue, 125000);
  EXPECT_TRUE(query.FieldByName("yes").AsBoolean());
  EXPECT_TRUE(query.FieldByName("word").AsBoolean());
  EXPECT_EQ(query.FieldByName("big").AsLargeInt(), 99999999999);
  // 99999999999 is beyond the 32-bit limit of 2147483647; the conversion has to raise instead of
  // cutting off the upper bits.
  EXPECT_THROW(query.FieldByName("big").AsInteger(), EConvertError);
  EXPECT_EQ(query.FieldByName("stamp").AsDateTime(), When());
  EXPECT_TRUE(query.FieldByName("nothing").IsNull());
  // A null converts to zero without an error, so code that has to tell null from 0 must ask
  // IsNull() first.
  EXPECT_EQ(query.FieldByName("nothing").AsFloat(), 0.0);
}

// ---------------------------------------------------------------------------
// Queries, cursors, commands

TEST_F(PgDataAccessTest, QueriesAndCursorsReadEveryRow) {
  Open();
  Execute("CREATE TABLE t (id BIGINT PRIMARY KEY, name TEXT)");
  TDBCommand insert(fConnection);
  // One command is run a hundred times with new values; the text is set once and only the
  // parameters change between the runs.
  insert.SetCommandText("INSERT INTO t (id, name) VALUES (:ID, :NAME)");
  for (int i = 1; i <= 100; ++i) {
    insert.ParamByName("ID").SetInteger(i);
    insert.ParamByName("NAME").SetString("n" + std::to_string(i));
    insert.Execute();
  }
  TDBQuery query(fConnection);
  query.Open("SELECT id, name FROM t ORDER BY id");
  ASSERT_EQ(query.RecordCount(), 100);
  std::int64_t sum = 0;
  for (query.First(); !query.Eof(); query.Next())
    sum += query.Fields(0).AsLargeInt();
  // 1 + 2 + ... + 100 = 100 * 101 / 2 = 5050, so a skipped or repeated row would show.
  EXPECT_EQ(sum, 5050);

  TDBCursor cursor(fConnection);
  // The parameter is set before the cursor has any SQL; Open() has to keep the value and match it
  // to :FROM in the text it receives.
  cursor.ParamByName("FROM").SetInteger(91);
  cursor.Open("SELECT id, name FROM t WHERE id >= :FROM ORDER BY id");
  EXPECT_TRUE(cursor.Active());
  EXPECT_THROW(cursor.Cell(0), Exception);  // no row before Next()
  std::vector<std::string> names;
  while (cursor.Next()) {
    // Each pass reads the cursor's row first and then runs another query on the same connection.
    // That second statement must neither end the cursor nor disturb its remaining rows.
    names.push_back(cursor.FieldByName("name").AsString());
    // The connection serves other statements while the cursor is open.
    EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "100");
  }
  // The Next() that finds no further row closes the cursor by itself, but the column count can
  // still be read afterwards.
  EXPECT_FALSE(cursor.Active());
  // Ids 91 to 100, both included, make ten rows.
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "n91");
  EXPECT_EQ(cursor.FieldCount(), 2);

  cursor.ParamByName("FROM").SetInteger(1000);
  cursor.Open("SELECT id, name FROM t WHERE id >= :FROM ORDER BY id");
  // With no matching row the very first Next() returns false and the cursor closes just as it does
  // after the last row.
  EXPECT_FALSE(cursor.Next());
  EXPECT_FALSE(cursor.Active());
}

TEST_F(PgDataAccessTest, AScriptRunsEveryStatementAndCountsTheLastOnesRows) {
  Open();
  TDBCommand command(fConnection);
  // The update changes the rows 2 and 3 to 3 and 4. The count is therefore 2, that of the last
  // statement and not the 5 of insert and update together, and the sum is 1 + 3 + 4 = 8.
  command.Execute(
      "CREATE TABLE a (x BIGINT); -- a comment; with a semicolon\n"
      "INSERT INTO a VALUES (1), (2), (3);\n"
      "UPDATE a SET x = x + 1 WHERE x > 1;");
  EXPECT_EQ(command.RowsAffected(), 2);
  EXPECT_EQ(Scalar("SELECT sum(x) FROM a"), "8");
  // Outside a transaction a failing script leaves nothing behind.
  EXPECT_THROW(command.Execute("CREATE TABLE b (x BIGINT); SELECT 1 / 0"), EPgError);
  // PostgreSQL runs a script sent in one piece as a single implicit transaction, so the division
  // by zero also undoes the CREATE TABLE in front of it.
  EXPECT_EQ(Scalar("SELECT count(*) FROM pg_tables WHERE tablename = 'b'"), "0");

  TDBCommand remove(fConnection);
  remove.SetCommandText("DELETE FROM a WHERE x >= :LEAST");
  remove.ParamByName("LEAST").SetInteger(3);
  // The rows 3 and 4 go in the first run. The second uses the same parameter value, finds nothing
  // and must report 0, not the earlier count.
  remove.Execute();
  EXPECT_EQ(remove.RowsAffected(), 2);
  remove.Execute();
  EXPECT_EQ(remove.RowsAffected(), 0);
}

// ---------------------------------------------------------------------------
// Transactions

TEST_F(PgDataAccessTest, TransactionsCommitRollBackWhenDestroyedAndNest) {
  Open();
  Execute("CREATE TABLE t (x BIGINT)");
  {
    TDBTransaction transaction(fConnection);
    Execute("INSERT INTO t VALUES (1)");
    transaction.Commit();
  }
  {
    // Leaving the block without Commit() rolls back, so 2 never becomes visible.
    TDBTransaction transaction(fConnection);
    Execute("INSERT INTO t VALUES (2)");
  }
  EXPECT_EQ(Scalar("SELECT string_agg(x::text, ',' ORDER BY x) FROM t"), "1");
  {
    TDBTransaction outer(fConnection);
    Execute("INSERT INTO t VALUES (3)");
    {
      // The inner transaction ends without Commit() and may take back only its own work: 4
      // disappears, while 3 from the outer one stays. The next inner one commits 5, and both
      // values become final only with the outer Commit(), which gives 1,3,5.
      TDBTransaction inner(fConnection);
      Execute("INSERT INTO t VALUES (4)");
    }
    {
      TDBTransaction inner(fConnection);
      Execute("INSERT INTO t VALUES (5)");
      inner.Commit();
    }
    outer.Commit();
  }
  EXPECT_EQ(Scalar("SELECT string_agg(x::text, ',' ORDER BY x) FROM t"), "1,3,5");
  {
    // The inner Commit() succeeds, yet the outer transaction is never committed. Locals are
    // destroyed in reverse order, so inner ends first and outer then rolls back the 6.
    TDBTransaction outer(fConnection);
    Execute("INSERT INTO t VALUES (6)");
    TDBTransaction inner(fConnection);
    inner.Commit();
  }
  EXPECT_EQ(Scalar("SELECT string_agg(x::text, ',' ORDER BY x) FROM t"), "1,3,5");
}

TEST_F(PgDataAccessTest, ACommitAfterAFailedStatementRaisesAndKeepsNothing) {
  Open();
  Execute("CREATE TABLE t (x BIGINT UNIQUE)");
  {
    TDBTransaction transaction(fConnection);
    Execute("INSERT INTO t VALUES (1)");
    EXPECT_THROW(Execute("INSERT INTO t VALUES (1)"), EPgError);
    try {
      // PostgreSQL answers a COMMIT in a failed transaction with a rollback and no error of its
      // own. Commit() must therefore raise here, or the caller would take the lost insert for
      // stored. 25P02 is the state of a transaction that has already failed.
      transaction.Commit();
      ADD_FAILURE() << "committed";
    } catch (const EPgError& error) {
      EXPECT_EQ(error.SqlState(), "25P02");
    }
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "0");
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  const char* Name;
  // Run against a table t that holds the single row (1, 'a'), which is what makes the unique case
  // collide.
  const char* Failing;
  int ErrorCode;
  const char* SqlState;
  const char* Message;
};

void PrintTo(const ErrorCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class PgErrorTest : public PgDataAccessTest, public testing::WithParamInterface<ErrorCase> {};

// A failure carries PostgreSQL's SQLSTATE and words, with the SQLite code of
// the same condition; the connection goes on working.
TEST_P(PgErrorTest, CarriesTheSqlStateAndTheSQLiteCode) {
  // Has to be defined before Open(). The limit lies far below the five seconds of pg_sleep(5), so
  // the timeout case is cancelled quickly, and it applies to the other statements of the test as
  // well.
  Define({"StatementTimeout=200"});
  Open();
  Execute(
      "CREATE TABLE t (id BIGINT PRIMARY KEY, name TEXT NOT NULL); INSERT INTO t VALUES (1, 'a')");
  // Both ways to run a statement are tried, text set beforehand and text passed to Execute(),
  // because they must report a failure in the same terms.
  for (const bool asCommand : {true, false}) {
    try {
      if (asCommand) {
        TDBCommand command(fConnection);
        command.SetCommandText(GetParam().Failing);
        command.Execute();
      } else {
        Execute(GetParam().Failing);
      }
      ADD_FAILURE() << "ran";
    } catch (const EPgError& error) {
      EXPECT_EQ(error.ErrorCode(), GetParam().ErrorCode);
      EXPECT_EQ(error.SqlState(), GetParam().SqlState);
      EXPECT_EQ(error.Message(), GetParam().Message);
    }
    // Shows two things at once: the connection still answers after the failure, and the failed
    // statement left the one original row alone.
    EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PgErrorTest,
    testing::Values(
        ErrorCase{"unique", "INSERT INTO t VALUES (1, 'b')", SQLITE_CONSTRAINT, "23505",
                  "duplicate key value violates unique constraint \"t_pkey\""},
        ErrorCase{"not_null", "INSERT INTO t VALUES (2, NULL)", SQLITE_CONSTRAINT, "23502",
                  "null value in column \"name\" of relation \"t\" violates not-null constraint"},
        ErrorCase{"timeout", "SELECT pg_sleep(5)", SQLITE_INTERRUPT, "57014",
                  "canceling statement due to statement timeout"},
        ErrorCase{"syntax", "SELEKT 1", SQLITE_ERROR, "42601",
                  "syntax error at or near \"SELEKT\""},
        ErrorCase{"no_table", "SELECT * FROM nowhere", SQLITE_ERROR, "42P01",
                  "relation \"nowhere\" does not exist"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(PgSqlStateTest, MapsToTheSQLiteCodeOfTheSameCondition) {
  // Serialization failure, deadlock and a lock that is not available all become SQLITE_BUSY, so a
  // caller that retries on busy covers them. Class 08 is a broken connection and maps to
  // SQLITE_IOERR. A state with no SQLite counterpart, or none at all, falls back to SQLITE_ERROR.
  const std::vector<std::pair<const char*, int>> cases{{"23505", SQLITE_CONSTRAINT},
                                                       {"23503", SQLITE_CONSTRAINT},
                                                       {"40001", SQLITE_BUSY},
                                                       {"40P01", SQLITE_BUSY},
                                                       {"55P03", SQLITE_BUSY},
                                                       {"57014", SQLITE_INTERRUPT},
                                                       {"08006", SQLITE_IOERR},
                                                       {"08001", SQLITE_IOERR},
                                                       {"42601", SQLITE_ERROR},
                                                       {"57P01", SQLITE_ERROR},
                                                       {"", SQLITE_ERROR}};
  for (const auto& [state, code] : cases)
    EXPECT_EQ(SQLiteCodeOfSqlState(state), code) << state;
}

// ---------------------------------------------------------------------------
// The session's time zone

// TZ as a test sets it, put back as it was at the end.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* aValue) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has run.
    if (const char* old = std::getenv("TZ"))
      fOld = old;
    Set(aValue);
  }
  // An unset TZ is put back as unset and not as an empty text, since the C library treats an empty
  // TZ as UTC and an unset one as the system's default.
  ~ScopedTimeZone() { Set(fOld ? fOld->c_str() : nullptr); }

 private:
  static void Set(const char* aValue) {
    if (aValue)
      setenv("TZ", aValue, 1);
    else
      unsetenv("TZ");
    // Makes the C library read the changed variable at once, so that local-time functions and the
    // environment agree.
    tzset();
  }
  std::optional<std::string> fOld;
};

TEST_F(PgDataAccessTest, SessionsTakeTheProcessLocalTimeZone) {
  // Left is TZ, right the name the server must report: a leading colon is dropped, a path is cut
  // down to the zone's name after zoneinfo/posix/, and an empty value means UTC.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"Pacific/Kiritimati", "Pacific/Kiritimati"},
      {":Asia/Tokyo", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/posix/America/New_York", "America/New_York"},
      {"", "UTC"}};
  for (const auto& [tz, zone] : cases) {
    SCOPED_TRACE(tz);
    // Must be set before Open(), because the session gets its zone when it is made. For the same
    // reason each pass closes the connection at its end.
    ScopedTimeZone local(tz);
    TDBConnection& connection = Open();
    EXPECT_EQ(Scalar("SHOW TimeZone"), zone);
    // "Today" is the process's local date, wherever the server is.
    const std::string before = DateTimeToISOText(Now()).substr(0, 10);
    // The server's date is read between two readings of the local one. If midnight passes in
    // between, one of the two still matches.
    const std::string today = Scalar("SELECT to_char(localtimestamp, 'YYYY-MM-DD')");
    const std::string after = DateTimeToISOText(Now()).substr(0, 10);
    EXPECT_TRUE(today == before || today == after) << today << " " << before;
    connection.Close();
  }
}

TEST_F(PgDataAccessTest, ALocalTimeZoneThePgServerDoesNotKnowIsLoggedAndTheServersKept) {
  std::string serverZone;
  {
    ScopedTimeZone local("UTC");
    Open();
    // Drops the zone the layer gave the session, so that the next SHOW reveals the server's own
    // default to compare with later.
    Execute("RESET TimeZone");
    serverZone = Scalar("SHOW TimeZone");
    fConnection.Close();
  }
  ScopedTimeZone local("Nowhere/Atlantis");
  // Capturing starts before Open(), since the message is logged while the session is being made.
  test::LogCapture log;
  Open();
  EXPECT_EQ(Scalar("SHOW TimeZone"), serverZone);
  const std::vector<std::string> errors = log.ErrorLines();
  // Exactly one line: an unknown zone is reported once and does not keep the connection from
  // opening.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("PostgreSQL does not know the local time zone 'Nowhere/Atlantis'"),
            std::string::npos)
      << errors[0];
}

// ---------------------------------------------------------------------------
// Lost connections

TEST_F(PgDataAccessTest, ATerminatedSessionIsMadeAgainForTheNextStatement) {
  Open();
  Execute("CREATE TABLE t (x BIGINT)");
  TDBQuery kept(fConnection);
  kept.SetSQL("SELECT count(*) FROM t WHERE x <> :X");
  // Compared with <>, the value 0 lets any inserted row count. The result 0 at the end of the test
  // therefore proves that the row 1 was really lost with its transaction.
  kept.ParamByName("X").SetInteger(0);
  kept.Open();
  const std::string before = Scalar("SELECT pg_backend_pid()");
  TerminateBackend();
  // Prepared on the old session; the new one prepares it again.
  kept.Open();
  EXPECT_EQ(kept.Fields(0).AsInteger(), 0);
  // A different backend pid proves that a new session answered and the old one did not somehow
  // survive.
  EXPECT_NE(Scalar("SELECT pg_backend_pid()"), before);
  // Settings made for the old session have to be made again for the new one; without that the
  // server's own timeout would apply.
  EXPECT_EQ(Scalar("SHOW statement_timeout"), "30s");

  // Inside a transaction the loss is an error; after it the session is made again.
  {
    TDBTransaction transaction(fConnection);
    Execute("INSERT INTO t VALUES (1)");
    TerminateBackend();
    // Reconnecting silently here would run the second insert outside the transaction, with the
    // first already lost. The caller has to learn of the loss, so the statement raises instead of
    // being repeated.
    try {
      Execute("INSERT INTO t VALUES (2)");
      ADD_FAILURE() << "ran";
    } catch (const EPgError& error) {
      EXPECT_EQ(error.ErrorCode(), SQLITE_IOERR);
    }
  }
  kept.Open();
  EXPECT_EQ(kept.Fields(0).AsInteger(), 0);
}

// Forwards the sessions of its own Unix socket to the shared cluster, but
// keeps a client's stream open after the server closed its end, until the
// client sends: the moment between a session's farewell and the end of its
// stream, held for as long as the test wants.
class StreamHoldingProxy {
 public:
  // The socket must be listening and the pipe must exist before the thread starts, because
  // Forward() polls both from its first round.
  StreamHoldingProxy() {
    fListener = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(fFolder.Path());
    if (bind(fListener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fListener, 8) != 0 || pipe(fWake) != 0)
      throw std::runtime_error(std::string("proxy: ") + std::strerror(errno));
    fThread = std::thread([this] { Forward(); });
  }
  ~StreamHoldingProxy() {
    // The thread sleeps in a poll without a timeout, so setting the flag alone would not wake it;
    // the byte in the pipe does. Descriptors are closed only after the join, when the thread can
    // no longer use them.
    fStop = true;
    (void)!write(fWake[1], "x", 1);
    fThread.join();
    for (int fd : fOpen)
      close(fd);
    close(fListener);
    close(fWake[0]);
    close(fWake[1]);
  }
  // Sessions whose server end closed; all they sent reached their client.
  int EndedSessions() const { return fEnded; }
  // Port and socket name are those of the shared cluster; only the folder differs. That is enough
  // to send a client through the proxy.
  std::string Uri(const std::string& aDatabase) const {
    return "postgresql://postgres@/" + aDatabase + "?host=" + fFolder.Path().string() +
           "&port=" + std::to_string(PgCluster::Shared().Port());
  }

 private:
  static sockaddr_un Address(const std::filesystem::path& aFolder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A PostgreSQL socket is found by this file name in its folder, both by libpq on the client's
    // side and by the proxy on the server's side.
    const std::string path =
        (aFolder / (".s.PGSQL." + std::to_string(PgCluster::Shared().Port()))).string();
    // The structure starts zeroed and the last byte is never written, so the path is always
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }

  void Forward() {
    // client, server; -1 once that end is done with (poll skips it)
    std::vector<std::pair<int, int>> pairs;
    while (!fStop) {
      // Rebuilt in each round with fixed places: 0 is the wake pipe, 1 the listener, and pair i
      // has its client at 2 + 2 * i and its server at 3 + 2 * i. A closed end stays in the list as
      // -1 to keep these places valid.
      std::vector<pollfd> waits{{fWake[0], POLLIN, 0}, {fListener, POLLIN, 0}};
      for (const auto& [client, server] : pairs) {
        waits.push_back({client, POLLIN, 0});
        waits.push_back({server, POLLIN, 0});
      }
      poll(waits.data(), waits.size(), -1);
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto& [client, server] = pairs[i];
        char buffer[8192];
        if (client >= 0 && waits[2 + 2 * i].revents & (POLLIN | POLLHUP)) {
          const ssize_t n = read(client, buffer, sizeof buffer);
          if (n > 0 && server >= 0) {
            (void)!write(server, buffer, n);
          } else {
            // The client left, or wrote to a session whose server end is
            // gone: it hears the end of the stream, as it would from the
            // server.
            shutdown(client, SHUT_RDWR);
            // Only the number in the pair is forgotten. The descriptor itself stays in fOpen and
            // is closed by the destructor, so its number cannot be reused by a later session
            // meanwhile.
            client = -1;
          }
        }
        if (server >= 0 && waits[3 + 2 * i].revents & (POLLIN | POLLHUP)) {
          const ssize_t n = read(server, buffer, sizeof buffer);
          if (n > 0 && client >= 0) {
            (void)!write(client, buffer, n);
          } else if (n <= 0) {
            server = -1;  // the client's end stays open
            // A read returns 0 only after all earlier data has been read, and that data was
            // written to the client in earlier rounds. Whoever sees the new count knows that the
            // farewell is already on the client's socket.
            ++fEnded;
          }
        }
      }
      // New pairs are added after the loop over the existing ones; added earlier, they would have
      // no entry in waits for this round.
      if (waits[1].revents & POLLIN) {
        const int client = accept(fListener, nullptr, nullptr);
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = Address(PgCluster::Shared().Folder());
        connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // Each descriptor is recorded here for the destructor, since the pairs lose theirs when an
        // end is done with. Only the thread touches this list until it has been joined.
        fOpen.insert(fOpen.end(), {client, server});
        pairs.emplace_back(client, server);
      }
    }
  }

  test::TempDir fFolder;
  int fListener = -1;
  int fWake[2] = {-1, -1};
  std::vector<int> fOpen;
  // Atomic because the destructor sets it while the thread reads it; fEnded passes the other way,
  // from the thread to the test.
  std::atomic<bool> fStop{false};
  std::atomic<int> fEnded{0};
  std::thread fThread;
};

TEST_F(PgDataAccessTest, ASessionThatSaidItEndsIsMadeAgainBeforeItsStreamCloses) {
  StreamHoldingProxy proxy;
  // Only the tested connection goes through the proxy. TerminateBackend() still ends the session
  // through the cluster directly.
  Define({}, proxy.Uri(kDatabase));
  Open();
  // Twice: the session made again hears its own farewell too.
  for (int ended = 1; ended <= 2; ++ended) {
    const std::string before = Scalar("SELECT pg_backend_pid()");
    TerminateBackend();
    // The count runs on over both passes, so the second waits for 2. Without this wait the next
    // statement could be sent before the farewell arrived, and the test would no longer cover this
    // moment.
    while (proxy.EndedSessions() < ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The farewell has come through; the stream stays open. A statement
    // sent now would be lost with the session.
    EXPECT_EQ(Scalar("SELECT 1"), "1");
    // The answer has to come from a new session, which is also the one that the second pass ends.
    EXPECT_NE(Scalar("SELECT pg_backend_pid()"), before);
  }
}

TEST(PgLostServerTest, TriesABoundedNumberOfTimesThenReconnectsOnceItIsBack) {
  // A cluster of its own, because the test stops it and the shared one has to keep running for the
  // others.
  PgCluster cluster;
  ConnectionManager().AddConnectionDef(kDefName, "PG",
                                       {"database=" + cluster.Uri(), "ReconnectAttempts=3"});
  TDBConnection connection;
  connection.SetConnectionDefName(kDefName);
  connection.Open();
  TDBQuery query(connection);
  query.Open("SELECT 1");
  cluster.Stop();
  // The second round shows that using up the attempts does not leave the connection in a different
  // state: the next call tries three times again and fails in the same way.
  for (int round = 0; round < 2; ++round) {
    try {
      query.Open("SELECT 1");
      ADD_FAILURE() << "ran";
    } catch (const EPgError& error) {
      EXPECT_EQ(error.ErrorCode(), SQLITE_IOERR);
      EXPECT_NE(error.Message().find("3 attempts"), std::string::npos) << error.Message();
    }
  }
  cluster.Start();
  // The same query object works again without the connection being reopened by hand.
  query.Open("SELECT 2");
  EXPECT_EQ(query.Fields(0).AsInteger(), 2);
  ConnectionManager().DeleteConnectionDef(kDefName);
}

// Through a read-write multi-host URI the connection made again after the
// primary failed is one to the promoted standby, where every commit is.
TEST(PgLostServerTest, FollowsTheMultiHostUriToThePromotedStandby) {
  PgCluster primary;
  std::unique_ptr<PgCluster> standby = primary.MakeStandby();
  // The URI names both servers and asks for one that accepts writes, so the first connection goes
  // to the primary and a later one to whichever server has taken over.
  ConnectionManager().AddConnectionDef(
      kDefName, "PG", {"database=" + PgCluster::MultiHostUri(primary, *standby, "postgres")});
  TDBConnection connection;
  connection.SetConnectionDefName(kDefName);
  connection.Open();
  TDBCommand command(connection);
  command.Execute("CREATE TABLE t (x BIGINT)");
  command.SetCommandText("INSERT INTO t VALUES (:X)");
  command.ParamByName("X").SetInteger(1);
  command.Execute();
  // The primary goes without an orderly shutdown. Row 1 is not lost, because the standby follows
  // synchronously and had it before Execute() returned.
  primary.StopImmediately();
  standby->Promote();
  // The same command object goes on: its statement was prepared on the lost session and has to be
  // prepared again on the standby.
  command.ParamByName("X").SetInteger(2);
  command.Execute();
  TDBQuery query(connection);
  // The port tells which server answered, and the values 1,2 show that the table and the first row
  // came over by replication while the second was written after the promotion.
  query.Open("SELECT string_agg(x::text, ',' ORDER BY x), current_setting('port') FROM t");
  EXPECT_EQ(query.Fields(0).AsString(), "1,2");
  EXPECT_EQ(query.Fields(1).AsInteger(), standby->Port());
  ConnectionManager().DeleteConnectionDef(kDefName);
}

TEST_F(PgDataAccessTest, KeepsTheLastPreparedStatementsOnly) {
  Open();
  for (int i = 0; i < 40; ++i)
    Scalar("SELECT " + std::to_string(i));
  // Forty different texts were run, more than are kept, so the oldest must have been dropped. The
  // server's count of 33, 32 kept and the counting one, proves that they were released there too
  // and not only forgotten on this side.
  EXPECT_EQ(fConnection.KeptStatementCount(), TDBConnection::kKeptStatements);
  // The server holds the kept ones and the one counting them.
  EXPECT_EQ(Scalar("SELECT count(*) FROM pg_prepared_statements"), "33");
  fConnection.FinalizeKeptStatements();
  EXPECT_EQ(fConnection.KeptStatementCount(), 0u);
  // After the release only the statement that does the counting is left on the server.
  EXPECT_EQ(Scalar("SELECT count(*) FROM pg_prepared_statements"), "1");
}

// A table changed under a kept "SELECT *" is prepared again.
TEST_F(PgDataAccessTest, AKeptStatementFollowsAChangedTable) {
  Open();
  Execute("CREATE TABLE t (a BIGINT); INSERT INTO t VALUES (1)");
  TDBQuery query(fConnection);
  query.Open("SELECT * FROM t");
  EXPECT_EQ(query.FieldCount(), 1);
  // PostgreSQL refuses to run a prepared statement whose result columns have changed. The kept one
  // for this text would now fail, so the layer has to prepare it anew to deliver both columns.
  Execute("ALTER TABLE t ADD COLUMN b TEXT");
  query.Open("SELECT * FROM t");
  EXPECT_EQ(query.FieldCount(), 2);
}

// ---------------------------------------------------------------------------
// Text translation, without a server

struct TranslationCase {
  const char* Name;
  const char* Sql;
  const char* Text;
  // In order of first appearance: the name at index 0 belongs to $1, the next to $2. A name used
  // again adds no entry.
  std::vector<std::string> Names;
};

void PrintTo(const TranslationCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class PgTranslationTest : public testing::TestWithParam<TranslationCase> {};

TEST_P(PgTranslationTest, WritesNamesAsNumbers) {
  const TPgStatementText translated = TranslateNamedParameters(GetParam().Sql);
  EXPECT_EQ(translated.Text, GetParam().Text);
  EXPECT_EQ(translated.Names, GetParam().Names);
}

// The less obvious cases: a reused name keeps its first spelling, Id, and its number. In an E
// string a backslash escapes the quote, so the text goes on after it. A doubled quote does not end
// a quoted identifier, and block comments nest, so the first end mark closes only the inner one.
// In a[1:2] a digit follows the colon, which makes it a slice and no parameter.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgTranslationTest,
    testing::Values(
        TranslationCase{
            "numbered_in_order", "SELECT :B, :A, :C_1", "SELECT $1, $2, $3", {"B", "A", "C_1"}},
        TranslationCase{"reused_without_case", "x = :Id OR y = :ID", "x = $1 OR y = $1", {"Id"}},
        TranslationCase{"string", "':A' || 'it''s :A' || :B", "':A' || 'it''s :A' || $1", {"B"}},
        TranslationCase{"escape_string", "E'\\' :A' || :B", "E'\\' :A' || $1", {"B"}},
        TranslationCase{"quoted_identifier", "\"a:A\"\"\" = :B", "\"a:A\"\"\" = $1", {"B"}},
        TranslationCase{"casts", "x::text = :A::text", "x::text = $1::text", {"A"}},
        TranslationCase{"line_comment", "-- :A\nSELECT :B -- :C", "-- :A\nSELECT $1 -- :C", {"B"}},
        TranslationCase{
            "nested_block_comment", "/* :A /* :B */ :C */ :D", "/* :A /* :B */ :C */ $1", {"D"}},
        TranslationCase{
            "dollar_quoted", "$$ :A $$ || $f$ :B $f$ || :C", "$$ :A $$ || $f$ :B $f$ || $1", {"C"}},
        TranslationCase{"array_slice", "a[1:2] = :A", "a[1:2] = $1", {"A"}},
        TranslationCase{"no_parameters", "SELECT 1", "SELECT 1", {}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(PgUriTest, KnowsAPostgreSQLUriByItsScheme) {
  EXPECT_TRUE(IsPostgreSQLUri("postgresql://postgres@/db"));
  EXPECT_TRUE(IsPostgreSQLUri("postgres://host/db"));
  EXPECT_TRUE(IsPostgreSQLUri("PostgreSQL://host/db"));
  // The scheme is compared without case, but it counts only with both slashes. One slash, the bare
  // word or a file path is taken as no PostgreSQL URI.
  EXPECT_FALSE(IsPostgreSQLUri("postgresql:/db"));
  EXPECT_FALSE(IsPostgreSQLUri("/var/lib/zorb/helpdesk.db3"));
  EXPECT_FALSE(IsPostgreSQLUri("postgres"));
  EXPECT_FALSE(IsPostgreSQLUri(""));
}

}  // namespace
}  // namespace zorb
