/*
 * Checks how the engine counts, queries, inserts, updates and deletes record objects, by the
 * values that come back and by the exact SQL it runs. Each test starts on newly made tables,
 * filled either through the engine with AddWidget or past it with Sql, and reads the outcome with
 * Scalar, Joined or WidgetNames. Parameterized tests run on SQLite and on PostgreSQL, but
 * statement texts are compared on SQLite alone, where there is a trace. Tests of failures also
 * check that the object, the set or the table is as it was, and several go on to use the engine
 * again.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/FormatSettings.h"
#include "Platform/TextConversions.h"
#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/EngineRecords.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "support/SqlTrace.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::ExpectFailure;
using test::SqlTrace;
using test::TomBigWidget;
using test::TomLoose;
using test::TomOrder;
using test::TomOrderLine;
using test::TomWidget;

// The engine on the test records' tables; on SQLite alone (TEST_F) for what
// is about SQLite itself, on each engine through EngineReadWriteTest.
class EngineTest : public test::EngineFixture {
 protected:
  // Runs before fEngine is set, so it works on the database by name and must not call Sql or
  // Scalar.
  void PrepareDatabase(const std::string& aDatabase) override {
    test::RunSchemaScript(aDatabase, test::EngineSchema(OnPostgreSQL() ? TDBDialect::PostgreSQL
                                                                       : TDBDialect::SQLite));
  }

  // Inserts a widget through the engine and returns its key.
  int AddWidget(const std::string& aName, int aSize = 1) {
    TomWidget widget;
    widget.fName->SetValue(aName);
    widget.fSize->SetValue(aSize);
    fEngine->Update(&widget);
    // Filled in by the engine when it reads the inserted row back; before the update it is 0.
    return widget.fInt->Value();
  }

  // The names in the order of the set, which is what the order tests compare. The cast is
  // unchecked, so the set must hold TomWidget or a class derived from it.
  std::string WidgetNames(const TomObjectSet& aSet) {
    std::string names;
    for (TOmObject* object : aSet) {
      names += (names.empty() ? "" : ",") + static_cast<TomWidget*>(object)->fName->Value();
    }
    return names;
  }
};

using EngineReadWriteTest = test::OnEachEngine<EngineTest>;
// Runs each TEST_P of this suite twice, once for each engine kind.
INSTANTIATE_TEST_SUITE_P(Engines, EngineReadWriteTest, test::kEachEngine, test::EngineTestName);

// Makes a criteria of SQL text that goes into the statement as written, so a literal in it needs
// its own quotes.
template <class T>
IOmDBCriteriaPtr Where(const T& aText) {
  return std::make_shared<TomSimpleCriteria>(aText);
}

// ---------------------------------------------------------------------------
// Reading

TEST_P(EngineReadWriteTest, CountBuildsItsTextFromTheTableOrTheDefiningQuery) {
  // Sizes 5, 20 and 30: two are at least 20, and the big widgets, those above 10, are b and c.
  AddWidget("a", 5);
  AddWidget("b", 20);
  AddWidget("c", 30);
  TomWidget widget;
  TomBigWidget big;
  const auto trace = Trace();
  EXPECT_EQ(fEngine->Count(&widget, nullptr), 3);
  EXPECT_EQ(fEngine->Count(&widget, Where("SIZE >= 20")), 2);
  // The criteria goes into the defining query in two places and takes c out of both, which leaves
  // b alone.
  EXPECT_EQ(fEngine->Count(&big, Where("NAME <> 'c'")), 1);
  test::ExpectTraced(
      trace,
      (std::vector<std::string>{
          "select count(*) from WIDGETS", "select count(*) from WIDGETS WHERE SIZE >= 20",
          "select count(*) from (select * from (select * from WIDGETS  WHERE NAME <> 'c') B where "
          "SIZE > 10 and WIDGET_INT in (select WIDGET_INT from WIDGETS  WHERE NAME <> 'c'))"}));
}

TEST_P(EngineReadWriteTest, ADefiningQueryWithoutCriteriaKeepsItsMarkerAsAComment) {
  AddWidget("a", 50);
  TomObjectSet set(TomBigWidget::ClassInfo());
  const auto trace = Trace();
  fEngine->Query(&set, nullptr, {}, -1);
  EXPECT_EQ(set.Count(), 1);
  // The expected text is built from GetQuerySQL itself: without criteria the engine may wrap the
  // defining query but not alter it.
  test::ExpectTraced(trace, {"select * from (" + TomBigWidget().GetQuerySQL() + ") A"});
}

TEST_P(EngineReadWriteTest, SingleObjectQueriesLoadEveryKindAndClearDirtyFlags) {
  TomWidget stored;
  stored.fName->SetValue("spanner");
  stored.fSize->SetValue(0);  // null stays null: 0 is the stored zero
  // 1099511627776, too large for 32 bits, so a value cut short on the way would show.
  stored.fCount->SetValue(1LL << 40);
  stored.fWeight->SetValue(2.5);
  stored.fPrice->SetValue(Currency::FromRaw(123456));
  stored.fActive->SetValue(true);
  // The 250 milliseconds must survive too; they come back as .250 in the text compared below.
  stored.fMade->SetValue(EncodeDateTime({2024, 3, 5, 14, 30, 15, 250}));
  stored.fDue->SetValue(EncodeDate(2024, 4, 1));
  stored.fOwner->SetValue(StringToGUID("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
  fEngine->Update(&stored);
  // The first form below looks the row up by this key, so there is no point in going on without
  // it.
  ASSERT_GT(stored.fInt->Value(), 0);

  // The same row is loaded by integer key, by GUID and by criteria, each time into a new object,
  // and all three must give the same values.
  for (int form = 0; form < 3; ++form) {
    TomWidget loaded;
    if (form == 0)
      fEngine->Query(&loaded, std::int64_t{stored.fInt->Value()});
    if (form == 1)
      fEngine->Query(&loaded, stored.fId->Value());
    if (form == 2)
      fEngine->Query(&loaded, Where("NAME = 'spanner'"));
    EXPECT_EQ(loaded.fInt->Value(), stored.fInt->Value());
    EXPECT_EQ(loaded.fId->Value(), stored.fId->Value());
    EXPECT_EQ(loaded.fName->Value(), "spanner");
    EXPECT_TRUE(loaded.fSize->IsNull());
    EXPECT_EQ(loaded.fCount->Value(), 1LL << 40);
    EXPECT_EQ(loaded.fWeight->Value(), 2.5);
    EXPECT_FALSE(loaded.fWeight->IsNull());
    // Compared as the raw number, so that no rounding in a conversion can hide a difference.
    EXPECT_EQ(loaded.fPrice->Value().fValue, 123456);
    EXPECT_TRUE(loaded.fActive->Value());
    EXPECT_EQ(DateTimeToISOText(loaded.fMade->Value()), "2024-03-05 14:30:15.250");
    EXPECT_EQ(loaded.fDue->Value(), EncodeDate(2024, 4, 1));
    EXPECT_EQ(GuidToText(loaded.fOwner->Value()), "{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    // Loading sets the properties, yet a loaded object must not look edited. The form is printed
    // because the loop runs three times.
    EXPECT_FALSE(loaded.IsDirty()) << form;
  }
}

TEST_P(EngineReadWriteTest, SingleObjectQueryFailuresLeaveTheObjectAsItWas) {
  // Two rows of one name, so that both the criteria on it and no criteria at all find more than
  // one record.
  AddWidget("twin");
  AddWidget("twin");
  TomWidget widget;
  // Gives the object a value and a dirty flag that a load, even one broken off, would overwrite.
  widget.fName->SetValue("untouched");
  // Callers tell the two apart by type; the messages stay as they were.
  struct Case {
    // The queries by key and by GUID give the bare message; those by criteria add the statement
    // that found too few or too many rows.
    std::function<void()> Run;
    std::string Message;
    bool Missing;  // ERecordNotFound, else EMultipleRecords
  } cases[] = {
      {[&] { fEngine->Query(&widget, std::int64_t{999}); }, "Unable to locate record", true},
      {[&] { fEngine->Query(&widget, NewRecordGuid()); }, "Unable to locate record", true},
      {[&] { fEngine->Query(&widget, Where("NAME = 'none'")); },
       "Unable to locate record (select * from WIDGETS WHERE NAME = 'none')", true},
      {[&] { fEngine->Query(&widget, Where("NAME = 'twin'")); },
       "Multiple objects discovered (select * from WIDGETS WHERE NAME = 'twin')", false},
      {[&] { fEngine->Query(&widget, nullptr); },
       "Multiple objects discovered (select * from WIDGETS)", false},
  };
  // Each query runs twice, once for the message and once for the type. That works because a failed
  // query changes neither the object nor the database.
  for (const Case& c : cases) {
    ExpectFailure(c.Run, c.Message);
    if (c.Missing) {
      EXPECT_THROW(c.Run(), ERecordNotFound) << c.Message;
    } else {
      EXPECT_THROW(c.Run(), EMultipleRecords) << c.Message;
    }
    EXPECT_EQ(widget.fName->Value(), "untouched");
    // The flag matters as much as the value: losing it would make an unsaved edit look saved.
    EXPECT_TRUE(widget.fName->IsDirty());
  }
}

TEST_P(EngineReadWriteTest, ObjectsWithoutTheNeededInterfacesAreRefused) {
  TomLoose loose;
  TomOrderLine line;  // no object identity
  // An empty set is refused as well, since the engine goes by the class the set was made for.
  TomObjectSet looseSet(TomLoose::ClassInfo());
  struct Case {
    std::function<void()> Run;
    const char* Message;
  } cases[] = {
      {[&] { fEngine->Count(&loose, nullptr); },
       "Unable to count non database objects using the database engine"},
      {[&] { fEngine->Query(&loose, std::int64_t{1}); },
       "Unable to query non database objects using the database engine"},
      {[&] { fEngine->Query(&looseSet, nullptr, {}, -1); },
       "Unable to query non database objects using the database engine"},
      {[&] { fEngine->Query(&line, NewRecordGuid()); },
       "Unable to query individual objects missing a object identity method"},
      {[&] { fEngine->Update(&loose); },
       "Unable to update non database objects using the database engine"},
      {[&] { fEngine->Delete(&loose); },
       "Unable to delete non database objects using the database engine"},
  };
  for (const Case& c : cases)
    ExpectFailure(c.Run, c.Message);
}

// With an order and a limit given, both go into the statement, so the database picks the rows.
// Sorting the first three rows afterwards would give other widgets than the newest three.
TEST_P(EngineReadWriteTest, ListQueriesOrderLimitAndAppend) {
  Sql("insert into WIDGETS (NAME, SIZE, MADE_ON) values "
      "('b', 2, '2024-01-02'), ('a', 1, '2024-01-03'), ('c', 3, '2024-01-01'),"
      "('e', 5, '2023-12-31'), ('d', 4, '2024-02-01'), ('f', 6, '2022-01-01')");
  // The template's properties only name the columns to order by; their values play no part.
  TomWidget* tpl = TomWidget::GetTypedTemplate().get();
  const auto trace = Trace();

  TomObjectSet byName(TomWidget::ClassInfo());
  // The -1 means no limit, and the statement then has no LIMIT at all.
  fEngine->Query(&byName, Where("SIZE < 6"), {tpl->fName}, -1);
  EXPECT_EQ(WidgetNames(byName), "a,b,c,d,e");

  TomObjectSet newestFirst(TomWidget::ClassInfo());
  // This form of the order gives no direction: MADE_ON comes out descending and NAME ascending.
  // The dates then run d, a, b, c, e, f, and the limit keeps the first three.
  fEngine->Query(&newestFirst, nullptr, {tpl->fMade, tpl->fName}, 3);
  EXPECT_EQ(WidgetNames(newestFirst), "d,a,b");

  // Appends after what the set holds.
  fEngine->Query(&newestFirst, Where("NAME = 'f'"), {}, -1);
  EXPECT_EQ(WidgetNames(newestFirst), "d,a,b,f");

  TomObjectSet none(TomWidget::ClassInfo());
  // Zero is a real limit, unlike -1: the statement still runs, with LIMIT 0, and brings no row.
  fEngine->Query(&none, nullptr, {}, 0);
  EXPECT_EQ(none.Count(), 0);

  test::ExpectTraced(
      trace, (std::vector<std::string>{"select * from WIDGETS WHERE SIZE < 6 ORDER BY NAME",
                                       "select * from WIDGETS ORDER BY MADE_ON desc , NAME LIMIT 3",
                                       "select * from WIDGETS WHERE NAME = 'f'",
                                       "select * from WIDGETS LIMIT 0"}));
}

TEST_P(EngineReadWriteTest, ATransientOrderPropertySortsTheLimitedRowsInMemory) {
  // The row named 0 comes last on purpose. It would sort first by name, so its absence from the
  // result shows that the limit is applied before the sort.
  Sql("insert into WIDGETS (NAME, SIZE) values ('d', 1), ('b', 2), ('a', 3), ('c', 4),"
      "('e', 5), ('0', 6)");
  TomWidget* tpl = TomWidget::GetTypedTemplate().get();
  const auto trace = Trace();
  TomObjectSet set(TomWidget::ClassInfo());
  // NOTE is transient and has no column, so one such property takes the whole order out of the
  // SQL, NAME included, and the engine sorts the five rows it got.
  fEngine->Query(&set, nullptr, {tpl->fName, tpl->fNote}, 5);
  test::ExpectTraced(trace, std::vector<std::string>{"select * from WIDGETS LIMIT 5"});
  EXPECT_EQ(WidgetNames(set), "a,b,c,d,e");
}

TEST_P(EngineReadWriteTest, APageOfAListOrdersEachColumnItsWaySkipsAndBindsTheCriteriaValues) {
  // Four rows have size 2; by date they run x, e, c, b. The doubled quote stores one quote in the
  // name of the x row.
  Sql("insert into WIDGETS (NAME, SIZE, MADE_ON) values "
      "('b', 2, '2024-01-02'), ('a', 1, '2024-01-03'), ('c', 2, '2024-01-01'),"
      "('e', 2, '2023-12-31'), ('d', 4, '2024-02-01'), ('x'' or 1=1 --', 2, '2022-01-01')");
  TomWidget* tpl = TomWidget::GetTypedTemplate().get();
  auto values = std::make_shared<TomWidget>();
  values->fSize->SetValue(2);
  // Compares the listed properties with the values the object holds; the statement gets
  // placeholders :w0, :w1 in the order of the list.
  const auto sizeTwo =
      std::make_shared<TomPropertiesEqual>(values, std::vector<const TOmProperty*>{values->fSize});
  const auto trace = Trace();

  TomObjectSet page(TomWidget::ClassInfo());
  // In each pair the flag says whether the column is descending. Skipping x and taking two leaves
  // e and c.
  fEngine->Query(&page, sizeTwo, {{tpl->fMade, false}, {tpl->fName, true}}, 2, 1);
  EXPECT_EQ(WidgetNames(page), "e,c");

  TomObjectSet rest(TomWidget::ClassInfo());
  // By name descending the rows run x, e, c, b, so skipping three leaves b. SQLite takes OFFSET
  // only after a LIMIT, hence the LIMIT -1 when there is no limit.
  fEngine->Query(&rest, sizeTwo, {{tpl->fName, true}}, -1, 3);
  EXPECT_EQ(WidgetNames(rest), "b");

  // Text that reads as SQL is a value like any other; a null value asks for null.
  auto named = std::make_shared<TomWidget>();
  named->fName->SetValue("x' or 1=1 --");
  TomObjectSet one(TomWidget::ClassInfo());
  // The size of this object is null, which becomes "SIZE is null" and uses no placeholder. The row
  // of that name has size 2, so nothing matches.
  fEngine->Query(&one,
                 std::make_shared<TomPropertiesEqual>(
                     named, std::vector<const TOmProperty*>{named->fName, named->fSize}),
                 {}, 10, 0);
  EXPECT_EQ(WidgetNames(one), "");
  named->fSize->SetValue(2);
  const auto nameAndSize = std::make_shared<TomPropertiesEqual>(
      named, std::vector<const TOmProperty*>{named->fName, named->fSize});
  // One criteria object serves the list, the count and the single query below, and each binds the
  // same two values.
  fEngine->Query(&one, nameAndSize, {}, 10, 0);
  EXPECT_EQ(WidgetNames(one), "x' or 1=1 --");
  EXPECT_EQ(fEngine->Count(named.get(), nameAndSize), 1);
  TomWidget found;
  fEngine->Query(&found, nameAndSize);
  EXPECT_EQ(found.fName->Value(), "x' or 1=1 --");

  test::ExpectTraced(
      trace, (std::vector<std::string>{
                 "select * from WIDGETS WHERE SIZE = :w0 ORDER BY MADE_ON, NAME desc  LIMIT 2 "
                 "OFFSET 1",
                 "select * from WIDGETS WHERE SIZE = :w0 ORDER BY NAME desc  LIMIT -1 OFFSET 3",
                 "select * from WIDGETS WHERE NAME = :w0 and SIZE is null LIMIT 10 OFFSET 0",
                 "select * from WIDGETS WHERE NAME = :w0 and SIZE = :w1 LIMIT 10 OFFSET 0",
                 "select count(*) from WIDGETS WHERE NAME = :w0 and SIZE = :w1",
                 "select * from WIDGETS WHERE NAME = :w0 and SIZE = :w1"}));
}

// The list form without an offset sorts by a transient property in memory. A page cannot: its rows
// would be chosen before the sort, so the pages would not follow one order.
TEST_P(EngineReadWriteTest, APageRefusesATransientOrderAndANegativeOffsetBeforeAnythingRuns) {
  TomWidget* tpl = TomWidget::GetTypedTemplate().get();
  TomObjectSet set(TomWidget::ClassInfo());
  const auto trace = Trace();
  ExpectFailure(
      [&] {
        // The offset 0 still makes this a page, so the transient order is refused here too.
        fEngine->Query(&set, nullptr, {{tpl->fNote, false}}, 5, 0);
      },
      "Unable to order a list by the transient property NOTE");
  // A limit of -1 means no limit, but an offset of -1 has no such meaning and is an error.
  ExpectFailure([&] { fEngine->Query(&set, nullptr, {}, 5, -1); },
                "Unable to skip a negative number of rows");
  // No statement at all: both checks come before the engine touches the database.
  test::ExpectTraced(trace, {});
}

// A list query that fails part way hands out nothing: the set keeps exactly
// what it held, whichever row fails and however.
struct PartWayCase {
  const char* Name;
  const char* Criteria;  // the rows come in the order of the key: a, b, c, d
  const char* Message;
  // PostgreSQL's: the server's own words, and the column named as the
  // server folded it.
  const char* PgMessage;
};
void PrintTo(const PartWayCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

using PartWayListTest = test::OnEachEngineAndCase<EngineTest, PartWayCase>;

TEST_P(PartWayListTest, LeavesTheSetAsItWas) {
  const PartWayCase& c = Case();
  // The size of d does not fit a 32-bit integer, whose largest value is 2147483647, though the
  // column stores it. Reading therefore fails at the fourth row, after three have been read.
  Sql("insert into WIDGETS (NAME, SIZE) values ('a', 1), ('b', 2), ('c', 3), ('d', 99999999999)");
  TomWidget* tpl = TomWidget::GetTypedTemplate().get();
  TomObjectSet set(TomWidget::ClassInfo());
  fEngine->Query(&set, Where("NAME = 'a'"), {}, -1);
  ASSERT_EQ(set.Count(), 1);
  // Kept as a pointer, to show later that the set still holds this very object and not an equal
  // one.
  TOmObject* held = set.GetObject(0);
  // By the key, which SQLite reads in its order: no sort reads every row first.
  ExpectFailure([&] { fEngine->Query(&set, Where(c.Criteria), {tpl->fInt}, -1); },
                OnPostgreSQL() ? c.PgMessage : c.Message);
  ASSERT_EQ(set.Count(), 1);
  EXPECT_EQ(set.GetObject(0), held);
  // The engine is usable again and appends as before.
  fEngine->Query(&set, Where("NAME < 'd'"), {tpl->fInt}, -1);
  EXPECT_EQ(WidgetNames(set), "a,a,b,c");
}

// Combines two engines with two failures, so four tests. In the second failure the smallest 64-bit
// integer has no positive counterpart, so abs fails when the scan reaches c, after a and b have
// come through. It is written as a subtraction because 9223372036854775808 alone does not fit 64
// bits.
INSTANTIATE_TEST_SUITE_P(
    Failures, PartWayListTest,
    testing::Combine(
        test::kEachEngine,
        testing::Values(PartWayCase{"AValueThatDoesNotConvertInTheLastRow", "SIZE > 0",
                                    "99999999999 in column SIZE is out of the integer range",
                                    "99999999999 in column size is out of the integer range"},
                        PartWayCase{"TheStatementFailingAtTheThirdRow",
                                    "CASE WHEN NAME = 'c' THEN abs(-9223372036854775807 - 1) "
                                    "ELSE 1 END <> 0",
                                    "integer overflow", "bigint out of range"})),
    PartWayListTest::Name);

// The orders themselves can be read; it is the query for their lines that fails. On SQLite alone,
// because ReadDenied works on the SQLite handle.
TEST_F(EngineTest, AListQueryWhoseRelationItemsFailLeavesTheSetAsItWas) {
  // The database numbers the orders 1 and 2, so the one line belongs to B.
  Sql("insert into ORDERS (ORDER_ID, CUSTOMER) values ('" + GuidToText(NewRecordGuid()) +
      "', 'A'), ('" + GuidToText(NewRecordGuid()) + "', 'B');" +
      "insert into ORDER_LINES (ORDER_INT, TEXT) values (2, 'x')");
  TomObjectSet orders(TomOrder::ClassInfo());
  {
    // The block ends the denial, so the same query below can read the lines.
    test::ReadDenied denied(fEngine->FDConnection1().Handle(), "ORDER_LINES");
    EXPECT_THROW(fEngine->Query(&orders, nullptr, {}, -1), EDatabaseError);
  }
  EXPECT_EQ(orders.Count(), 0);
  fEngine->Query(&orders, nullptr, {}, -1);
  ASSERT_EQ(orders.Count(), 2);
  // Index 1 is order B, which got key 2 and so has the line.
  EXPECT_EQ(static_cast<TomOrder*>(orders.GetObject(1))->fLines->Items()->Count(), 1);
}

// Turns the counting in the constructor below on. While it is off, building such a widget runs no
// statement.
std::atomic<bool> gCountWhileBuilt{false};

// A widget that counts the widgets while it is built, as a record whose
// constructor reads the database does.
class TomCountingWidget : public TomRecord<TomCountingWidget, "TomCountingWidget", TomWidget> {
 public:
  // The TomWidget part is complete when this body runs, so the object can already tell the engine
  // its table.
  TomCountingWidget() {
    if (gCountWhileBuilt)
      fCounted = DBEngine->Count(this, nullptr);
  }
  // Stays -1 if the constructor did not count, which no real count can equal.
  int fCounted = -1;
};

// The count comes from inside the list query, on the same thread. Whatever the engine holds while
// it builds objects must let that thread in again, or the test would hang.
TEST_P(EngineReadWriteTest, ObjectsOfAListMayCallTheEngineWhileTheyAreBuilt) {
  Sql("insert into WIDGETS (NAME) values ('a'), ('b'), ('c')");
  TomObjectSet set(TomCountingWidget::ClassInfo());
  // On for this one query, so that only objects built for the list count.
  gCountWhileBuilt = true;
  fEngine->Query(&set, nullptr, {}, -1);
  gCountWhileBuilt = false;
  ASSERT_EQ(set.Count(), 3);
  for (TOmObject* object : set) {
    EXPECT_EQ(static_cast<TomCountingWidget*>(object)->fCounted, 3);
  }
}

struct StoredValueCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* Name;
  const char* Column;
  const char* Stored;  // SQL literal
  std::function<void(const TomWidget&)> Check;
  // Set for words such as 'yes', which SQLite keeps as text in an integer column. The quoted '1'
  // needs no flag, since both databases turn it into the number 1.
  bool TextInAnIntegerColumn = false;
};

void PrintTo(const StoredValueCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

using StoredValueTest = test::OnEachEngineAndCase<EngineTest, StoredValueCase>;

// The value is written past the engine, so these are forms the engine itself need not produce, and
// reading must still make sense of them.
TEST_P(StoredValueTest, ReadsTheStoredForm) {
  const StoredValueCase& c = Case();
  // Stored goes in as SQL, so the case supplies the quotes for text and none for null or a number.
  const std::string insert =
      std::string("insert into WIDGETS (NAME, ") + c.Column + ") values ('x', " + c.Stored + ")";
  if (c.TextInAnIntegerColumn && OnPostgreSQL()) {
    // PostgreSQL's integer columns hold numbers only: such text never gets in.
    EXPECT_THROW(Sql(insert), EDatabaseError);
    // Nothing was stored, so there is no form left to read.
    return;
  }
  Sql(insert);
  TomWidget widget;
  fEngine->Query(&widget, Where("NAME = 'x'"));
  c.Check(widget);
  // Taking in an unusual form, such as a date without leading zeros, does not count as an edit.
  EXPECT_FALSE(widget.IsDirty());
}

// For ACTIVE the cases fix these readings: 1, 7 and the word true in either case are true, while
// 'yes' and 'False' are false and raise no error. For MADE_ON a date without a time means
// midnight.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredValueTest,
    testing::
        Combine(
            test::kEachEngine,
            testing::Values(
                StoredValueCase{"SizeNull", "SIZE", "null",
                                [](const TomWidget& w) {
                                  EXPECT_TRUE(w.fSize->IsNull());
                                  // A null size reads as -1, so a caller that treats 0 as no size
                                  // must ask IsNull instead.
                                  EXPECT_EQ(w.fSize->Value(), -1);
                                }},
                StoredValueCase{"SizeZero", "SIZE", "0",
                                [](const TomWidget& w) {
                                  // A stored zero is told apart from null, both by the flag and by
                                  // the value.
                                  EXPECT_FALSE(w.fSize->IsNull());
                                  EXPECT_EQ(w.fSize->Value(), 0);
                                }},
                StoredValueCase{"Count64Null", "COUNT64", "null",
                                [](const TomWidget& w) {
                                  // Unlike SIZE, a null in this column reads as an ordinary 0 and
                                  // cannot be told from a stored zero afterwards.
                                  EXPECT_FALSE(w.fCount->IsNull());
                                  EXPECT_EQ(w.fCount->Value(), 0);
                                }},
                StoredValueCase{"ActiveOneAsText", "ACTIVE", "'1'",
                                [](const TomWidget& w) { EXPECT_TRUE(w.fActive->Value()); }},
                StoredValueCase{"ActiveTrue", "ACTIVE", "'true'",
                                [](const TomWidget& w) { EXPECT_TRUE(w.fActive->Value()); }, true},
                StoredValueCase{"ActiveTrueInCapitals", "ACTIVE", "'TRUE'",
                                [](const TomWidget& w) { EXPECT_TRUE(w.fActive->Value()); }, true},
                StoredValueCase{"ActiveSeven", "ACTIVE", "7",
                                [](const TomWidget& w) { EXPECT_TRUE(w.fActive->Value()); }},
                StoredValueCase{"ActiveYes", "ACTIVE", "'yes'",
                                [](const TomWidget& w) { EXPECT_FALSE(w.fActive->Value()); }, true},
                StoredValueCase{"ActiveFalse", "ACTIVE", "'False'",
                                [](const TomWidget& w) { EXPECT_FALSE(w.fActive->Value()); }, true},
                StoredValueCase{
                    "MadeOnDay", "MADE_ON", "'2024-03-05'",
                    [](const TomWidget&
                           w) { EXPECT_EQ(w.fMade->Value(), EncodeDate(2024, 3, 5)); }},
                StoredValueCase{"MadeOnShortDay", "MADE_ON", "'2024-3-5'",
                                [](const TomWidget&
                                       w) { EXPECT_EQ(w.fMade->Value(), EncodeDate(2024, 3, 5)); }},
                StoredValueCase{"MadeOnWithT", "MADE_ON", "'2024-03-05T08:15'",
                                [](const TomWidget& w) {
                                  // The T is accepted in place of the blank, and the seconds left
                                  // out count as zero.
                                  EXPECT_EQ(DateTimeToISOText(w.fMade->Value()),
                                            "2024-03-05 08:15:00.000");
                                }},
                StoredValueCase{
                    "OwnerInLowerCase", "OWNER_ID", "'{0f8fad5b-d9cb-469f-a165-70867728950e}'",
                    [](const TomWidget& w) {
                      // The text form is in capitals however the GUID was stored, so two texts of
                      // one GUID compare equal.
                      EXPECT_EQ(w.fOwner->ToString(), "{0F8FAD5B-D9CB-469F-A165-70867728950E}");
                    }})),
    StoredValueTest::Name);

// A boolean kept as text (a column of text affinity, where SQLite stores the
// text as written) reads as the project's text-to-boolean conversion reads it.
struct BooleanTextCase {
  const char* Name;
  const char* Stored;
  bool Expected;
};

// On SQLite alone: its parameter is just the case, and the engine kind stays the fixture's
// default.
class BooleanTextTest : public EngineTest, public testing::WithParamInterface<BooleanTextCase> {};

TEST_P(BooleanTextTest, ReadsLikeStrToBool) {
  // Builds the tables anew with ACTIVE as text. If the schema no longer contained this column
  // text, find would return npos and replace would throw, so the test cannot pass on the wrong
  // column type.
  std::string schema = test::EngineSchema();
  const std::string column = "ACTIVE integer";
  schema.replace(schema.find(column), column.size(), "ACTIVE text");
  // All three tables are dropped because the schema script creates them all again.
  Sql("drop table WIDGETS; drop table ORDERS; drop table ORDER_LINES;" + schema);
  Sql(std::string("insert into WIDGETS (NAME, ACTIVE) values ('x', '") + GetParam().Stored + "')");
  // Makes sure the text was kept: an integer column would have turned '+1' or ' 1 ' into the
  // number 1 and the case would test nothing.
  ASSERT_EQ(Scalar("select typeof(ACTIVE) from WIDGETS"), "text");
  TomWidget widget;
  fEngine->Query(&widget, Where("NAME = 'x'"));
  EXPECT_EQ(widget.fActive->Value(), GetParam().Expected);
  // The same expectation is put to the conversion itself, so the engine and StrToBool cannot drift
  // apart unnoticed.
  EXPECT_EQ(StrToBool(GetParam().Stored, TFormatSettings()), GetParam().Expected);
}

// What counts is the number in the text, not its spelling: blanks and a sign are allowed, 0.5 is
// true because it is not zero, and -0 is false.
INSTANTIATE_TEST_SUITE_P(Forms, BooleanTextTest,
                         testing::Values(BooleanTextCase{"Plus", "+1", true},
                                         BooleanTextCase{"LeadingBlank", " 1", true},
                                         BooleanTextCase{"Blanks", " 1 ", true},
                                         BooleanTextCase{"Fraction", "0.5", true},
                                         BooleanTextCase{"NegativeZero", " -0 ", false},
                                         BooleanTextCase{"Zero", "0", false},
                                         BooleanTextCase{"TrueWord", "tRUE", true}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// A boolean kept as a number (the usual form) reads as its text would; on
// SQLite, whose integer columns keep a real as written.
struct BooleanNumberCase {
  const char* Name;
  const char* Stored;
  bool Expected;
};

class BooleanNumberTest : public EngineTest,
                          public testing::WithParamInterface<BooleanNumberCase> {};

TEST_P(BooleanNumberTest, ReadsLikeItsText) {
  // No quotes around the value, so that SQLite gets a number and not text.
  Sql(std::string("insert into WIDGETS (NAME, ACTIVE) values ('x', ") + GetParam().Stored + ")");
  TomWidget widget;
  fEngine->Query(&widget, Where("NAME = 'x'"));
  EXPECT_EQ(widget.fActive->Value(), GetParam().Expected);
  // Scalar gives the stored number as text, and that text must convert to the same boolean.
  EXPECT_EQ(StrToBool(Scalar("select ACTIVE from WIDGETS"), TFormatSettings()),
            GetParam().Expected);
}

// 0.25 is the case to watch: cut down to an integer it would be 0 and read as false. The largest
// 64-bit integer would likewise come out wrong in a reading that kept the low 32 bits and took
// them for a sign.
INSTANTIATE_TEST_SUITE_P(Forms, BooleanNumberTest,
                         testing::Values(BooleanNumberCase{"Zero", "0", false},
                                         BooleanNumberCase{"One", "1", true},
                                         BooleanNumberCase{"Two", "2", true},
                                         BooleanNumberCase{"MinusOne", "-1", true},
                                         BooleanNumberCase{"Largest", "9223372036854775807", true},
                                         BooleanNumberCase{"RealZero", "0.0", false},
                                         BooleanNumberCase{"Quarter", "0.25", true}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_P(EngineReadWriteTest, UnreadableValuesRaiseConversionErrors) {
  TomWidget widget;
  // The null has to be spelled out: rows in other tests that leave WIDGET_ID out can be loaded.
  Sql("insert into WIDGETS (NAME, WIDGET_ID) values ('noguid', null)");
  EXPECT_THROW(fEngine->Query(&widget, Where("NAME = 'noguid'")), EConvertError);
  // This row gets a proper GUID, so that the date is what fails.
  Sql("insert into WIDGETS (NAME, WIDGET_ID, MADE_ON) values ('baddate', '" +
      GuidToText(NewRecordGuid()) + "', 'soon')");
  EXPECT_THROW(fEngine->Query(&widget, Where("NAME = 'baddate'")), EConvertError);
  // Numbers that do not fit their property are refused, not read back wrong
  // (the column named as the database names it).
  Sql("insert into WIDGETS (NAME, SIZE) values ('bigsize', 99999999999)");
  // The message carries the value and the column, which is all a maintainer has to find the row.
  // PostgreSQL folds unquoted names to small letters, hence the two spellings.
  ExpectFailure([&] { fEngine->Query(&widget, Where("NAME = 'bigsize'")); },
                std::string("99999999999 in column ") + (OnPostgreSQL() ? "size" : "SIZE") +
                    " is out of the integer range");
  if (OnPostgreSQL()) {
    // PostgreSQL's typed columns refuse such values when they are written.
    EXPECT_THROW(Sql("insert into WIDGETS (NAME, WEIGHT) values ('badweight', '')"),
                 EDatabaseError);
    EXPECT_THROW(Sql("insert into WIDGETS (NAME, COUNT64) values ('bigcount', 1e300)"),
                 EDatabaseError);
    return;
  }
  // SQLite cannot turn empty text into a number and keeps it as text, so the error comes only on
  // reading.
  Sql("insert into WIDGETS (NAME, WEIGHT) values ('badweight', '')");
  EXPECT_THROW(fEngine->Query(&widget, Where("NAME = 'badweight'")), EConvertError);
  // SQLite keeps this as a real even in an integer column; the largest 64-bit integer is about
  // 9.2e18.
  Sql("insert into WIDGETS (NAME, COUNT64) values ('bigcount', 1e300)");
  ExpectFailure([&] { fEngine->Query(&widget, Where("NAME = 'bigcount'")); },
                "1e+300 in column COUNT64 is out of the 64-bit integer range");
}

TEST_P(EngineReadWriteTest, AMissingColumnRaisesTheLayersError) {
  // Has the key and the name but none of the other columns that a widget loads.
  Sql("create table NARROW (WIDGET_INT integer primary key, NAME text)");
  Sql("insert into NARROW (WIDGET_INT, NAME) values (1, 'x')");
  // Changes the table alone, so the object still asks for every column of a widget.
  class TomNarrow : public TomWidget {
   public:
    std::string GetTableName() const override { return "NARROW"; }
  } narrow;
  // A column the result lacks is an error; leaving the property at its default would pass for a
  // stored value.
  EXPECT_THROW(fEngine->Query(&narrow, std::int64_t{1}), EDatabaseError);
}

// ---------------------------------------------------------------------------
// Writing

TEST_P(EngineReadWriteTest, InsertWritesTypedParametersAndReloadsByRecordGuid) {
  // Only the name and the note are set. SIZE, WEIGHT, the dates and the owner are null and go in
  // as the word NULL, while COUNT64, PRICE and ACTIVE are bound though nobody set them.
  TomWidget widget;
  widget.fName->SetValue("new");
  widget.fNote->SetValue("transient");
  // Started after the table was prepared, so it sees only what the update runs.
  const auto trace = Trace();
  fEngine->Update(&widget);
  // The insert and its reload are one transaction; the reload binds the GUID,
  // so that its text, like the insert's, is the same for every new widget.
  test::ExpectTraced(
      trace, (std::vector<std::string>{
                 "BEGIN IMMEDIATE",
                 "INSERT INTO WIDGETS ([WIDGET_ID], [NAME], [SIZE], [COUNT64], [WEIGHT], [PRICE], "
                 "[ACTIVE], [MADE_ON], [DUE], [OWNER_ID]) VALUES (:WIDGET_ID, :NAME, NULL, "
                 ":COUNT64, NULL, :PRICE, :ACTIVE, NULL, NULL, NULL)",
                 "select * from WIDGETS WHERE WIDGET_ID = :WIDGET_ID", "COMMIT"}));
  // The insert itself returns no key; the object gets it from the row read back by GUID.
  EXPECT_EQ(widget.fInt->Value(), 1);
  // The reload clears every flag but the transient property's, which it skips.
  for (const TOmProperty* property : widget) {
    EXPECT_EQ(property->IsDirty(), property == widget.fNote) << property->FieldName();
  }
  EXPECT_EQ(widget.fNote->Value(), "transient");
  if (!OnPostgreSQL()) {  // PostgreSQL's columns have one type each
    // Shows that the values were bound with their own types: a boolean as integer, a price as real
    // and the null size as null, none of them as text.
    EXPECT_EQ(Scalar("select typeof(ACTIVE) || typeof(PRICE) || typeof(SIZE) from WIDGETS"),
              "integerrealnull");
  }
  EXPECT_EQ(Scalar("select WIDGET_ID from WIDGETS"), GuidToText(widget.fId->Value()));
  // A query by GUID keeps the GUID in its text.
  const auto byGuid = Trace();
  TomWidget reloaded;
  fEngine->Query(&reloaded, widget.fId->Value());
  test::ExpectTraced(byGuid, (std::vector<std::string>{"select * from WIDGETS WHERE WIDGET_ID = '" +
                                                       GuidToText(widget.fId->Value()) + "'"}));
  EXPECT_EQ(reloaded.fInt->Value(), 1);
}

TEST_F(EngineTest, InsertsOfOneClassRunOnKeptStatements) {
  // All three set the same properties, so their inserts have the same text. A widget with a null
  // size would have another text and a statement of its own.
  AddWidget("one");
  AddWidget("two");
  AddWidget("three");
  // The insert and the reload each prepared once and ran three times.
  std::map<std::string, int> runs;
  // SQLite lists the statements of a connection that are not finalized yet. One that was finalized
  // after use is missing here, and the map then gives 0 runs for it.
  sqlite3* handle = fEngine->FDConnection1().Handle();
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(handle, nullptr); stmt;
       stmt = sqlite3_next_stmt(handle, stmt)) {
    // The last argument leaves the counter as it is instead of setting it back to zero.
    runs[sqlite3_sql(stmt)] += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_RUN, 0);
  }
  EXPECT_EQ(runs["select * from WIDGETS WHERE WIDGET_ID = :WIDGET_ID"], 3);
  EXPECT_EQ(runs["BEGIN IMMEDIATE"], 3);
  int inserts = 0;
  for (const auto& [text, count] : runs) {
    // Found by its beginning, so that the column list need not be repeated here.
    if (text.starts_with("INSERT INTO WIDGETS")) {
      ++inserts;
      EXPECT_EQ(count, 3) << text;
    }
  }
  // One text for all three inserts: with the key or the GUID written into it there would be three.
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(Scalar("select group_concat(NAME) from WIDGETS"), "one,two,three");
}

TEST_P(EngineReadWriteTest, UpdateWritesEveryWritableColumnByPrimaryInteger) {
  const int key = AddWidget("before", 3);
  AddWidget("other", 4);
  TomWidget widget;
  // Loaded first because an update writes every writable column, changed or not; an object not
  // loaded would overwrite the others with its defaults.
  fEngine->Query(&widget, std::int64_t{key});
  widget.fName->SetValue("after");
  // A cleared size is written as NULL in the text, while the name goes in as a parameter.
  widget.fSize->Clear();
  const auto trace = Trace();
  fEngine->Update(&widget);
  // In a transaction, so that a key that is not unique changes nothing.
  test::ExpectTraced(
      trace,
      (std::vector<std::string>{
          "BEGIN IMMEDIATE",
          "UPDATE WIDGETS SET WIDGET_ID=:WIDGET_ID, NAME=:NAME, SIZE=NULL, COUNT64=:COUNT64, "
          "WEIGHT=NULL, PRICE=:PRICE, ACTIVE=:ACTIVE, MADE_ON=NULL, DUE=NULL, OWNER_ID=NULL "
          "WHERE WIDGET_INT = " +
              std::to_string(key),
          "COMMIT"}));
  EXPECT_TRUE(widget.IsDirty());  // an update leaves the flags alone
  // The second widget shows that the condition on the key holds the update to one row.
  EXPECT_EQ(Joined("select NAME || ':' || coalesce(cast(SIZE as text), 'null') from WIDGETS "
                   "order by WIDGET_INT"),
            "after:null,other:4");
}

// An update must change exactly the one row of its key; otherwise it changes
// nothing and says why.
struct LostRowCase {
  // Becomes the first part of the test's name, before the engine's.
  const char* Name;
  const char* Table;    // the table the widget is written to
  // Stands for another caller's change between the load and the update.
  const char* Prepare;  // SQL run after the widget was loaded
  bool Missing;         // ERecordNotFound, else EMultipleRecords
  const char* Message;
  const char* RowsAfter;  // NAME of every row of the table, in order
};

void PrintTo(const LostRowCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

using LostRowTest = test::OnEachEngineAndCase<EngineTest, LostRowCase>;

TEST_P(LostRowTest, AnUpdateThatDoesNotChangeExactlyOneRowFailsAndChangesNothing) {
  const LostRowCase& c = Case();
  // A widget in a table of the case's choice; everything else about it stays the same.
  class TomTableWidget : public TomWidget {
   public:
    explicit TomTableWidget(std::string aTable) : fTable(std::move(aTable)) {}
    std::string GetTableName() const override { return fTable; }
    std::string fTable;
  };
  // Such a create copies the columns but no primary key, and the false condition copies no rows.
  // Only without the key can two rows share WIDGET_INT 7.
  Sql("create table LOOSE_WIDGETS as select * from WIDGETS where 1 = 0");  // no unique key
  Sql(std::string("insert into ") + c.Table + " (WIDGET_INT, WIDGET_ID, NAME) values (7, '" +
      GuidToText(NewRecordGuid()) + "', 'stored')");
  TomTableWidget widget(c.Table);
  // Must come before the case's SQL: the object has to know a row that is then deleted or doubled.
  fEngine->Query(&widget, std::int64_t{7});
  Sql(c.Prepare);
  widget.fName->SetValue("changed");
  try {
    fEngine->Update(&widget);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), c.Message);
    // Exactly one of the two types has to match, so that a caller can tell a vanished row from a
    // doubled key.
    EXPECT_EQ(dynamic_cast<const ERecordNotFound*>(&e) != nullptr, c.Missing);
    EXPECT_EQ(dynamic_cast<const EMultipleRecords*>(&e) != nullptr, !c.Missing);
  }
  // The failed update leaves the edit, its flag and the key in place, so the caller can still
  // decide what to do with the object.
  EXPECT_EQ(widget.fName->Value(), "changed");
  EXPECT_TRUE(widget.fName->IsDirty());
  EXPECT_EQ(widget.fInt->Value(), 7);
  // In the doubled case the update reached both rows before the engine could count them. That both
  // names are unchanged shows it was rolled back.
  EXPECT_EQ(Joined(std::string("select NAME from ") + c.Table + " order by NAME"), c.RowsAfter);
  // A transaction left open by the failure would show here, because this insert begins one of its
  // own.
  AddWidget("next");  // the engine goes on
}

// Two engines with two cases. A deleted row leaves the table empty, so its expected names are an
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Rows, LostRowTest,
    testing::Combine(
        test::kEachEngine,
        testing::Values(
            LostRowCase{"DeletedByAnotherCaller", "WIDGETS", "delete from WIDGETS", true,
                        "Unable to update record: no row of WIDGETS has WIDGET_INT = 7", ""},
            LostRowCase{
                "KeyNotUnique", "LOOSE_WIDGETS",
                "insert into LOOSE_WIDGETS (WIDGET_INT, NAME) values (7, 'twin')", false,
                "Unable to update record: 2 rows of LOOSE_WIDGETS have WIDGET_INT = 7; none "
                "was changed",
                "stored,twin"})),
    LostRowTest::Name);

TEST_F(EngineTest, AnInsertWhoseRowCannotBeReadBackLeavesNoRowAndARetryStoresItOnce) {
  TomWidget widget;
  widget.fName->SetValue("once");
  {
    // The insert goes through and only reading the row back is denied, which is the moment when a
    // row exists that the object does not know of.
    test::ReadDenied denied(fEngine->FDConnection1().Handle(), "WIDGETS");
    EXPECT_THROW(fEngine->Update(&widget), EDatabaseError);
  }
  EXPECT_EQ(Scalar("select count(*) from WIDGETS"), "0");
  // The key decides between insert and update. Had it been set, the retry would update a row that
  // was rolled back.
  EXPECT_EQ(widget.fInt->Value(), 0);  // still new
  EXPECT_TRUE(widget.fName->IsDirty());

  fEngine->Update(&widget);  // the caller retries
  // One row, not two: the first attempt left nothing behind for the retry to double.
  EXPECT_EQ(Scalar("select count(*) from WIDGETS"), "1");
  TomWidget loaded;
  // The GUID belongs to the object from the start, so it is the same in both attempts and finds
  // the row.
  fEngine->Query(&loaded, widget.fId->Value());
  EXPECT_EQ(loaded.fInt->Value(), widget.fInt->Value());
}

TEST_P(EngineReadWriteTest, AnInsertWhoseGuidIsStoredTwiceAlreadyIsRolledBack) {
  TomWidget widget;
  widget.fName->SetValue("third");
  // A new widget has its GUID before it is stored, so a row with the same one can be put in first.
  const std::string guid = GuidToText(widget.fId->Value());
  Sql("insert into WIDGETS (WIDGET_ID, NAME) values ('" + guid + "', 'first')");
  // The database accepts the second row; it is the read back by GUID that finds two and fails.
  EXPECT_THROW(fEngine->Update(&widget), EMultipleRecords);
  EXPECT_EQ(Joined("select NAME from WIDGETS"), "first");
  EXPECT_EQ(widget.fInt->Value(), 0);  // still new
}

// The record has a key, a read-only name and a transient note, so no column is left to write. An
// UPDATE with an empty SET list would not be valid SQL.
TEST_P(EngineReadWriteTest, AnObjectWithNothingWritableRunsNoStatement) {
  // Static because a local class may use only static variables of the function around it, and the
  // constructor below takes their addresses.
  static const TOmPropertyDef kKey{"CID", "", {pfReadOnly, pfPrimaryKey}};
  static const TOmPropertyDef kName{"NAME", "", {pfReadOnly}};
  static const TOmPropertyDef kNote{"NOTE", "", {pfTransient}};
  class TomReadOnly : public TomRecord<TomReadOnly, "TomReadOnly">,
                      public IOmDbTable,
                      public IomDBObject {
   public:
    TomReadOnly() {
      // The key 5 is positive, so the engine takes the record for a stored one and goes the way of
      // an update.
      fKey = new TomIntegerProperty(this, &kKey, 5);
      new TomStringProperty(this, &kName, "n");
      new TomStringProperty(this, &kNote, "t");
    }
    std::string GetTableName() const override { return "NOWHERE"; }
    TOmProperty* GetPrimaryInt() const override { return fKey; }
    TomIntegerProperty* fKey;
  } record;
  const auto trace = Trace();
  fEngine->Update(&record);
  test::ExpectTraced(trace, {});
}

TEST_P(EngineReadWriteTest, AnObjectWithoutRecordGuidIsNotReloaded) {
  TomOrderLine line;
  line.fText->SetValue("first");
  const auto trace = Trace();
  fEngine->Update(&line);
  test::ExpectTraced(
      trace, std::vector<std::string>{
                 "INSERT INTO ORDER_LINES ([ORDER_INT], [TEXT]) VALUES (:ORDER_INT, :TEXT)"});
  // Without a GUID the new row cannot be found again, so the object does not learn its key. For
  // the same reason the insert runs alone, with no transaction around it.
  EXPECT_EQ(line.fInt->Value(), 0);
  EXPECT_EQ(Scalar("select count(*) from ORDER_LINES"), "1");
}

TEST_P(EngineReadWriteTest, AQueryDefinedObjectWithATableIsWrittenToTheTable) {
  TomBigWidget big;
  big.fName->SetValue("big");
  // Above 10, because the defining query leaves smaller widgets out and the reload would not find
  // the row it has just inserted.
  big.fSize->SetValue(50);
  fEngine->Update(&big);  // reloads through the defining query
  EXPECT_EQ(big.fInt->Value(), 1);
  EXPECT_EQ(Scalar("select NAME from WIDGETS"), "big");
  // The delete uses the key that the reload brought and goes to the table, not to the query.
  fEngine->Delete(&big);
  EXPECT_EQ(Scalar("select count(*) from WIDGETS"), "0");
}

TEST_P(EngineReadWriteTest, RelationItemsAreWrittenAfterTheHookAndLoadedWithTheParent) {
  TomOrder order;
  order.fCustomer->SetValue("ACME");
  // The lines are new objects without any order key; the test leaves it to the engine to give them
  // one.
  for (const char* text : {"bolts", "nuts"}) {
    auto* line = new TomOrderLine();
    line->fText->SetValue(text);
    order.fLines->Items()->Append(line);
  }
  fEngine->Update(&order);
  // The hook ran once for the order, however many lines it has.
  EXPECT_EQ(order.fAfterUpdates, 1);
  // The 1 before each text is the order's key. It exists only after the order is inserted, so the
  // lines have to be written later and take it over.
  EXPECT_EQ(Joined("select ORDER_INT || TEXT from ORDER_LINES order by LINE_INT"), "1bolts,1nuts");

  TomOrder loaded;
  fEngine->Query(&loaded, std::int64_t{order.fInt->Value()});
  ASSERT_EQ(loaded.fLines->Items()->Count(), 2);
  // The second line in the set is the second one written, so the order of the items survives.
  EXPECT_EQ(static_cast<TomOrderLine*>(loaded.fLines->Items()->GetObject(1))->fText->Value(),
            "nuts");

  // Reloading appends to the items the relation holds already.
  fEngine->Query(&loaded, std::int64_t{order.fInt->Value()});
  EXPECT_EQ(loaded.fLines->Items()->Count(), 4);
}

TEST_P(EngineReadWriteTest, DeleteNeedsAPositiveKeyAndLeavesTheObjectAlone) {
  const int key = AddWidget("gone");
  TomWidget widget;
  fEngine->Query(&widget, std::int64_t{key});
  fEngine->Delete(&widget);
  EXPECT_EQ(Scalar("select count(*) from WIDGETS"), "0");
  // Only the row is gone; the object keeps its values and can still be shown or logged.
  EXPECT_EQ(widget.fName->Value(), "gone");

  TomWidget fresh;
  // Key 0 marks an object that was never stored, so there is no row to name and nothing is sent.
  fresh.fInt->SetValue(0);
  const auto trace = Trace();
  ExpectFailure([&] { fEngine->Delete(&fresh); }, "Must have a valid primary integer to delete");
  test::ExpectTraced(trace, {});
}

TEST_P(EngineReadWriteTest, SetOverloadsStopAtTheFirstFailure) {
  TomObjectSet lines(TomOrderLine::ClassInfo());
  // The database refuses the text "bad", so the third of four lines fails.
  for (const char* text : {"one", "two", "bad", "four"}) {
    auto* line = static_cast<TomOrderLine*>(lines.Add());
    line->fText->SetValue(text);
  }
  EXPECT_THROW(fEngine->Update(&lines), EDatabaseError);
  // The two lines before the failure stay and the fourth is never tried: a set is written item by
  // item and not as one transaction.
  EXPECT_EQ(Joined("select TEXT from ORDER_LINES order by LINE_INT"), "one,two");

  TomObjectSet stored(TomOrderLine::ClassInfo());
  fEngine->Query(&stored, nullptr, {}, -1);
  // Put in at index 1, so the set runs one, keyless line, two. The delete removes the first, fails
  // on the second and does not reach the third.
  auto* missing = static_cast<TomOrderLine*>(stored.Add(1));
  missing->fInt->SetValue(0);
  EXPECT_THROW(fEngine->Delete(&stored), Exception);
  EXPECT_EQ(Joined("select TEXT from ORDER_LINES order by LINE_INT"), "two");
}

TEST_P(EngineReadWriteTest, AKindWithoutParameterTypeFailsBeforeAnythingIsWritten) {
  static const TOmPropertyDef kOdd{"ODD", "", {pfWritable}};
  // A writable property of a kind the engine does not know. Its overrides give just enough for the
  // class to be built, since the engine is to fail before it needs a value.
  class TomOddProperty : public TOmProperty {
   public:
    using TOmProperty::TOmProperty;
    std::string FieldType() const override { return "odd"; }
    TValue AsTValue() const override { return {}; }
    int Compare(const TOmProperty*) const override { return 0; }

   protected:
    void ResetValue() override {}
  };
  class TomOddLine : public TomOrderLine {
   public:
    TomOddLine() { new TomOddProperty(this, &kOdd); }
  } line;
  line.fText->SetValue("odd");
  // A line without a key goes the way of an insert, where the message names the property's class.
  ExpectFailure([&] { fEngine->Update(&line); },
                "Missing datatype conversion in update routine. (TomOddProperty)");
  // With a key the same object goes the way of an update, which has the shorter message.
  line.fInt->SetValue(3);
  ExpectFailure([&] { fEngine->Update(&line); }, "Missing datatype conversion in update routine.");
  // TEXT could have been written by itself, but one column without a parameter type stops the
  // whole statement.
  EXPECT_EQ(Scalar("select count(*) from ORDER_LINES"), "0");
}

TEST_P(EngineReadWriteTest, AFailedStatementLeavesTheEngineUsable) {
  TomWidget widget;
  // Fails while reading and the next one while writing, so both ways out of the engine are
  // covered.
  EXPECT_THROW(fEngine->Count(&widget, Where("NO_SUCH_COLUMN = 1")), EDatabaseError);
  TomOrderLine bad;
  bad.fText->SetValue("bad");
  EXPECT_THROW(fEngine->Update(&bad), EDatabaseError);
  // The lock is free again: another thread gets through at once.
  std::thread other([&] { EXPECT_EQ(fEngine->Count(&widget, nullptr), 0); });
  other.join();
  AddWidget("fine");
  EXPECT_EQ(fEngine->Count(&widget, nullptr), 1);
}

// Each thread works on names of its own, so it can foretell its counts exactly while all of them
// share one engine.
TEST_P(EngineReadWriteTest, ManyThreadsShareTheEngine) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 60;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The number t is copied because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them.
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < kRounds; ++round) {
          const std::string name = "t" + std::to_string(t) + "r" + std::to_string(round);
          TomWidget widget;
          widget.fName->SetValue(name);
          widget.fSize->SetValue(round);
          fEngine->Update(&widget);  // insert and reload
          // Lifts the size above anything the rounds 0 to 59 insert, so a widget whose update was
          // lost can be told at the end.
          widget.fSize->SetValue(round + 1000);
          fEngine->Update(&widget);  // update
          TomObjectSet mine(TomWidget::ClassInfo());
          // The r after the number keeps the pattern to this thread's names. In round 3 four
          // widgets have been inserted and that of round 1 deleted, so 3 + 1 - 3 / 2 = 3 must be
          // found.
          fEngine->Query(&mine, Where("NAME like 't" + std::to_string(t) + "r%'"),
                         {TomWidget::GetTypedTemplate()->fName}, -1);
          // Every earlier odd round deleted its widget.
          if (mine.Count() != round + 1 - round / 2)
            ++failures;
          // Odd rounds delete, so 30 of the 60 widgets of each thread remain.
          if (round % 2 == 1)
            fEngine->Delete(&widget);
          // The number depends on the other threads and is not checked; the call only adds to the
          // load.
          fEngine->Count(&widget, nullptr);
        }
      } catch (const std::exception& e) {
        // Caught here because an exception that leaves a thread's function ends the whole program.
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  }
  // All threads must be done before the totals are read, as they use the engine and the variables
  // above.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures, 0);
  // 4 * 60 / 2 = 120 widgets, which also shows that no insert or delete was lost between threads.
  EXPECT_EQ(Scalar("select count(*) from WIDGETS"), std::to_string(kThreads * kRounds / 2));
  EXPECT_EQ(Scalar("select count(*) from WIDGETS where SIZE < 1000"), "0");
}

}  // namespace
}  // namespace zorb
