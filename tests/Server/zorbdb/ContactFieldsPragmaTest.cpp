// The contact-field schema commands "add_field", "alter_field" and
// "remove_field" on a helpdesk database with its views, a custom field with
// pick lists, and a table whose foreign key refers to CONTACTS; fields named
// by SQL keywords through every statement; and the three swept over every
// write, sync and truncate of the database files.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Server/zorbdb/DatabaseDump.h"
#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/models/u_omDBContact.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/SQLiteFaults.h"
#include "support/SqlTrace.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::ExpectFailure;
using test::LogCapture;
using test::SqlTrace;
using Lines = std::vector<std::string>;

// Fixture for the tests below. They count on its exact rows: contacts 1 to 3, of which 2 has no
// MYFIELD value, one description of MYFIELD, and list 1 with two items for MYFIELD beside list 2
// with one item for OTHER. Changing a row here changes the expected counts and keys further down.
class ContactFieldsPragmaTest : public test::HelpdeskEngineFixture {
 protected:
  void SetUp() override {
    HelpdeskEngineFixture::SetUp();
    // The template is reached through static methods, so it is not tied to one test's engine. It
    // is reset here and again in TearDown so that a template built for another test's columns
    // cannot describe this database.
    TomDBContact::ResetTemplate();
    Sql(THelpdeskDatabaseViewSource::All_Views());
    // Gives the schema a foreign key into CONTACTS from outside, which a rebuild of CONTACTS must
    // leave pointing at the same table.
    Sql("CREATE TABLE CONTACT_NOTES (NOTE_INT INTEGER PRIMARY KEY, CONTACT_INT INTEGER "
        "REFERENCES CONTACTS (CONTACT_INT), NOTE TEXT)");
    // A custom column beside the fixed ones. VARCHAR(50) is also what add_field declares for TEXT
    // without a size, so tests that expect a change alter it to another size.
    Sql("ALTER TABLE CONTACTS ADD MYFIELD VARCHAR(50)");
    // Bob's NULL shows whether a rebuild keeps NULL apart from an empty string when the rows are
    // compared.
    Sql("INSERT INTO CONTACTS (CONTACT_INT, CONTACT_NAME, COMPANY_NAME, CREATED_BY, MYFIELD) "
        "VALUES (1, 'Ada', 'Engines', 3, 'blue'), (2, 'Bob', 'Mills', 3, NULL), "
        "(3, 'Cy', 'Engines', 4, 'red')");
    Sql(Guids("CONTACTS", "CONTACT_ID"));
    Sql("INSERT INTO CONTACT_NOTES (CONTACT_INT, NOTE) VALUES (1, 'first'), (3, 'second')");
    Sql("INSERT INTO CONTRACTS (CONTACT_INT, UNITS_PURCHASED, UNITS_USED) VALUES (1, 10, 4)");
    Sql("INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME, FIELD_TYPE, PROMPT) VALUES "
        "('CONTACTS', 'MYFIELD', 'PickList', 'Colour')");
    Sql(Guids("CONTACTFIELDS", "CONTACTFIELD_ID"));
    // List 2 belongs to a different field, so remove_field can be seen to delete only the lists of
    // the field it removes.
    Sql("INSERT INTO LISTS (LIST_INT, TABLE_NAME, FIELD_NAME) VALUES (1, 'CONTACTS', 'MYFIELD'), "
        "(2, 'CONTACTS', 'OTHER')");
    Sql("INSERT INTO LISTITEMS (LIST_INT) VALUES (1), (1), (2)");
  }
  void TearDown() override {
    TomDBContact::ResetTemplate();
    HelpdeskEngineFixture::TearDown();
  }

  // Gives every row of aTable a record GUID made from its key.
  static std::string Guids(const std::string& aTable, const std::string& aColumn) {
    // Pads the rowid to twelve digits, so row 1 gets a GUID ending in 000000000001. Only rows
    // without a GUID are touched, so a test can call this again after inserting more descriptions
    // and leave the earlier GUIDs as they were.
    return "UPDATE " + aTable + " SET " + aColumn +
           " = printf('{6F1C7A10-2B1E-4C55-9A51-%012d}', rowid) WHERE " + aColumn + " IS NULL";
  }

  // Runs a command that returns no rows, hence the null result set. False means refused or rolled
  // back; an error from SQLite in add_field comes out as an exception instead.
  bool Pragma(const std::string& aCmd, const std::string& aParam) {
    return fEngine->Pragma(aCmd, aParam, nullptr);
  }

  // Text of the database for before-and-after comparison: equal dumps are how the tests show that
  // a refused or failed command changed nothing.
  std::string Dump() { return test::DatabaseDump(fEngine->FDConnection1().Handle()); }

  // One string per row, each value marked with its storage type and joined by a bar: the text ok
  // reads "t:ok", the integer 2 reads "i:2", and two texts read "t:USERS|t:MYFIELD".
  Lines Rows(const std::string& aSQL) {
    return test::DumpRows(fEngine->FDConnection1().Handle(), aSQL);
  }

  // "NAME TYPE" of each column, through the engine's own table_info.
  Lines Columns(const std::string& aTable) {
    TomObjectSet columns(TomDBPragmaTableInfo::ClassInfo());
    fEngine->Pragma("table_info", aTable, &columns);
    Lines texts;
    for (TOmObject* object : columns) {
      // The cast relies on the set having been created with the class info of
      // TomDBPragmaTableInfo, so it holds objects of that class.
      const auto* column = static_cast<TomDBPragmaTableInfo*>(object);
      texts.push_back(column->fieldname()->Value() + " " + column->fieldType()->Value());
    }
    return texts;
  }

  // Declared type of a CONTACTS column, or "(none)" when there is no such column. The blank after
  // the name makes the match cover the whole name: NAME does not match "CONTACT_NAME TEXT", as
  // that does not start with "NAME ". For "MYFIELD VARCHAR(50)" the type starts at position 8, one
  // past the seven letters and the blank. Case matters.
  std::string ColumnType(const std::string& aColumn) {
    for (const std::string& column : Columns("CONTACTS")) {
      if (column.rfind(aColumn + " ", 0) == 0) {
        return column.substr(aColumn.size() + 1);
      }
    }
    return "(none)";
  }

  // Every view answers a query.
  void ExpectViewsWork() {
    // SQLite resolves a view's tables and columns when a query uses it, so a view broken by a
    // schema change shows up only when it is selected from.
    for (std::string_view view : kHelpdeskViewNames) {
      EXPECT_NO_THROW(Rows("select count(*) from " + std::string(view))) << view;
    }
    // The loop finds a missing or broken view of the list; the total also finds one left over
    // under another name.
    EXPECT_EQ(Scalar("select count(*) from sqlite_master where type = 'view'"), "14");
  }
};

// ---- add_field ----

struct AddFieldCase {
  const char* Name;
  // Pieces joined by dots: table, field, type and, optionally, a size.
  const char* Param;
  const char* Column;
  // The declared type as table_info reports it, not the type word of the parameter.
  const char* Type;
  friend void PrintTo(const AddFieldCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class AddFieldTest : public ContactFieldsPragmaTest,
                     public testing::WithParamInterface<AddFieldCase> {};

TEST_P(AddFieldTest, AddsTheColumnWithItsDeclaration) {
  const AddFieldCase& c = GetParam();
  // Created just before the command, so the trace holds the command's statements and not those of
  // SetUp.
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_TRUE(Pragma("add_field", c.Param));
  // Checked before ColumnType, which runs a table_info query on the same connection and would add
  // to the trace.
  EXPECT_EQ(trace.Statements().size(), 1u);
  EXPECT_EQ(ColumnType(c.Column), c.Type);
}

// Type words are taken in any case. A size applies to TEXT: 120 gives VARCHAR(120), while none, or
// one that is not a number such as abc, gives VARCHAR(50).
INSTANTIATE_TEST_SUITE_P(
    Types, AddFieldTest,
    testing::Values(AddFieldCase{"text", "contacts.NEWFIELD.TEXT", "NEWFIELD", "VARCHAR(50)"},
                    AddFieldCase{"date", "CONTACTS.MYDATE.date", "MYDATE", "DATETIME"},
                    AddFieldCase{"number", "contacts.N.NUMBER", "N", "INTEGER"},
                    AddFieldCase{"decimal", "contacts.D.Decimal", "D", "FLOAT"},
                    AddFieldCase{"boolean", "contacts.B.BOOLEAN", "B", "BOOLEAN"},
                    AddFieldCase{"memo", "contacts.M.MEMO", "M", "TEXT"},
                    AddFieldCase{"size_not_a_number", "contacts.X.TEXT.abc", "X", "VARCHAR(50)"},
                    AddFieldCase{"sized", "contacts.X.TEXT.120", "X", "VARCHAR(120)"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(ContactFieldsPragmaTest, AddFieldRunsItsOneStatement) {
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_TRUE(Pragma("ADD_FIELD", "Contacts.NEWFIELD.TEXT"));
  // The command name is matched in any case, but the table and field go into the statement as the
  // parameter spells them, so "Contacts" stays "Contacts".
  EXPECT_EQ(trace.Statements(), Lines{"ALTER TABLE Contacts ADD NEWFIELD VARCHAR(50)"});
}

TEST_F(ContactFieldsPragmaTest, AContactBuiltAfterAddFieldCarriesTheNewField) {
  // Built while MYFIELD is the only described field, which also means a template exists before the
  // command runs.
  TomDBContact before;
  ASSERT_EQ(before.CustomFieldCount(), 1);
  // The description has to be in place before the next template is built, or the new contact would
  // have no property for the column.
  Sql("INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME, FIELD_TYPE) VALUES ('CONTACTS', "
      "'NEWFIELD', 'Number')");
  Sql(Guids("CONTACTFIELDS", "CONTACTFIELD_ID"));
  EXPECT_TRUE(Pragma("add_field", "contacts.NEWFIELD.NUMBER"));
  // Counts MYFIELD and NEWFIELD, which shows that add_field itself drops the old template; nothing
  // else in this test resets it. The contact built earlier keeps the one property it was built
  // with.
  TomDBContact after;
  EXPECT_EQ(after.CustomFieldCount(), 2);
  EXPECT_EQ(before.CustomFieldCount(), 1);
  TomObjectSet contacts(TomDBContact::ClassInfo());
  // No criteria, no sort order and a limit of -1 read every contact, now with the new column among
  // those selected.
  fEngine->Query(&contacts, nullptr, {}, -1);
  EXPECT_EQ(contacts.Count(), 3);
}

TEST_F(ContactFieldsPragmaTest, AddFieldOfAnExistingColumnRaisesSQLitesError) {
  const std::string before = Dump();
  // This failure is raised to the caller, unlike the failures of alter_field and remove_field,
  // which are logged and answered with false.
  ExpectFailure<EDatabaseError>([&] { Pragma("add_field", "contacts.CONTACT_NAME.TEXT"); },
                                "duplicate column name: CONTACT_NAME");
  EXPECT_EQ(Dump(), before);
}

// ---- alter_field ----

TEST_F(ContactFieldsPragmaTest, AlterFieldRedeclaresTheColumnAndKeepsEverythingElse) {
  // Sorted by key, because the order of an unsorted select is not guaranteed to survive a rebuild
  // of the table.
  const Lines rows = Rows("select * from CONTACTS order by CONTACT_INT");
  const Lines indexes = Rows(
      "select name, sql from sqlite_master where type = 'index' and tbl_name = 'CONTACTS' order by "
      "name");
  // Makes the later comparison mean something: two empty lists would be equal even if the rebuild
  // had lost the indexes.
  ASSERT_EQ(indexes.size(), 3u);
  const Lines grid = Rows("select * from CONTACTS_GRID order by CONTACT_INT");
  EXPECT_TRUE(Pragma("alter_field", "contacts.MYFIELD.TEXT.200"));
  EXPECT_EQ(ColumnType("MYFIELD"), "VARCHAR(200)");
  // A neighbouring column, to show that only the named one gets a new declaration.
  EXPECT_EQ(ColumnType("CONTACT_NAME"), "TEXT");
  EXPECT_EQ(Rows("select * from CONTACTS order by CONTACT_INT"), rows);
  EXPECT_EQ(Rows("select name, sql from sqlite_master where type = 'index' and tbl_name = "
                 "'CONTACTS' order by name"),
            indexes);
  EXPECT_EQ(Rows("select * from CONTACTS_GRID order by CONTACT_INT"), grid);
  ExpectViewsWork();
  // Also compares index entries with the table's rows, so an index that was recreated but does not
  // match the copied data would be reported.
  EXPECT_EQ(Rows("PRAGMA integrity_check"), Lines{"t:ok"});
}

TEST_F(ContactFieldsPragmaTest, AlterFieldFindsTheWholeColumnName) {
  // NAME is the tail of CONTACT_NAME and COMPANY_NAME, and its default text holds both the name
  // and a comma. A plain text search of the table's definition, or a split at every comma, would
  // change the wrong place.
  Sql("ALTER TABLE CONTACTS ADD NAME VARCHAR(10) DEFAULT 'NAME ,'");
  EXPECT_TRUE(Pragma("alter_field", "contacts.NAME.TEXT.80"));
  EXPECT_EQ(ColumnType("NAME"), "VARCHAR(80)");
  EXPECT_EQ(ColumnType("CONTACT_NAME"), "TEXT");
  EXPECT_EQ(ColumnType("COMPANY_NAME"), "TEXT");
  EXPECT_EQ(ColumnType("MYFIELD"), "VARCHAR(50)");
  EXPECT_EQ(Scalar("select count(*) from CONTACTS"), "3");
}

TEST_F(ContactFieldsPragmaTest, AlterFieldKeepsOtherTablesReferencesToContacts) {
  // When a table is renamed, SQLite can rewrite the REFERENCES clauses of other tables to follow
  // the new name. Comparing the stored text shows that the reference still says CONTACTS after a
  // rebuild and after a removal.
  const std::string notes = Scalar("select sql from sqlite_master where name = 'CONTACT_NOTES'");
  EXPECT_TRUE(Pragma("alter_field", "contacts.MYFIELD.TEXT.60"));
  EXPECT_TRUE(Pragma("remove_field", "contacts.MYFIELD"));
  EXPECT_EQ(Scalar("select sql from sqlite_master where name = 'CONTACT_NOTES'"), notes);
  // Enforcement is a setting of the connection. Without it the insert of contact 99 would succeed
  // and the last check would prove nothing.
  Sql("PRAGMA foreign_keys = 1");
  // The check returns one row for each reference without a parent, so no rows means the notes of
  // contacts 1 and 3 still find theirs.
  EXPECT_EQ(Rows("PRAGMA foreign_key_check"), Lines{});
  Sql("INSERT INTO CONTACT_NOTES (CONTACT_INT, NOTE) VALUES (2, 'fine')");
  EXPECT_THROW(Sql("INSERT INTO CONTACT_NOTES (CONTACT_INT, NOTE) VALUES (99, 'orphan')"),
               EDatabaseError);
}

TEST_F(ContactFieldsPragmaTest, TheCommandsLeaveForeignKeyEnforcementAsTheyFoundIt) {
  // SQLite ignores a change of foreign_keys inside a transaction, so the setting can only be put
  // back once the transaction has ended. The three calls cover the three ways out: success,
  // refusal before any change, and rollback.
  for (const char* setting : {"1", "0"}) {
    Sql(std::string("PRAGMA foreign_keys = ") + setting);
    EXPECT_TRUE(Pragma("alter_field", "contacts.MYFIELD.TEXT.70"));
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), setting);
    EXPECT_FALSE(Pragma("alter_field", "contacts.NOSUCH.TEXT"));  // nothing runs
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), setting);
    EXPECT_FALSE(Pragma("remove_field", "contacts.NOSUCH"));  // rolled back
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), setting);
    // This setting changes how SQLite treats references during a rename, so a command that left it
    // on would alter the effect of later schema statements on the connection.
    EXPECT_EQ(Scalar("PRAGMA legacy_alter_table"), "0");
  }
}

TEST_F(ContactFieldsPragmaTest, AlterFieldHandsOutNoKeyOfADeletedContactAgain) {
  // Deletes the highest key. If the next key were just the largest present plus one, Dee would get
  // 3 again; the table's key counter has to survive the rebuild for her to get 4.
  Sql("DELETE FROM CONTACTS WHERE CONTACT_INT = 3");
  EXPECT_TRUE(Pragma("alter_field", "contacts.MYFIELD.TEXT.60"));
  Sql("INSERT INTO CONTACTS (CONTACT_NAME) VALUES ('Dee')");
  EXPECT_EQ(Scalar("select CONTACT_INT from CONTACTS where CONTACT_NAME = 'Dee'"), "4");
}

TEST_F(ContactFieldsPragmaTest, AlterFieldKeepsTheTablesTriggers) {
  // Dropping a table in SQLite drops its triggers with it, so a rebuild must create them again.
  // The trigger watches MYFIELD and writes NOTES, so its own update does not fire it a second
  // time.
  Sql("CREATE TRIGGER CONTACTS_STAMP AFTER UPDATE OF MYFIELD ON CONTACTS BEGIN UPDATE CONTACTS "
      "SET NOTES = 'changed' WHERE CONTACT_INT = NEW.CONTACT_INT; END");
  EXPECT_TRUE(Pragma("alter_field", "contacts.MYFIELD.TEXT.60"));
  // Fires the trigger rather than looking for its text, which shows that it is attached to the
  // rebuilt table and still works.
  Sql("UPDATE CONTACTS SET MYFIELD = 'green' WHERE CONTACT_INT = 2");
  EXPECT_EQ(Scalar("select NOTES from CONTACTS where CONTACT_INT = 2"), "changed");
}

TEST_F(ContactFieldsPragmaTest, AlterFieldOnOtherTypesOrFixedOrMissingColumnsRunsNothing) {
  const std::string before = Dump();
  LogCapture log;
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_FALSE(Pragma("alter_field", "contacts.MYFIELD.DATE"));
  EXPECT_FALSE(Pragma("alter_field", "contacts.CONTACT_INT.TEXT"));
  EXPECT_FALSE(Pragma("alter_field", "contacts.City.TEXT.80"));
  // The first three are settled from the parameter alone: a type other than TEXT, and two fixed
  // columns, one of them given in mixed case. Whether NOSUCH exists can only be learned from the
  // database, so that call costs one read.
  EXPECT_EQ(trace.Statements(), Lines{});
  EXPECT_FALSE(Pragma("alter_field", "contacts.NOSUCH.TEXT"));
  EXPECT_EQ(trace.Statements().size(), 1u);  // the table's definition, read
  // One line per refused call, in call order. The column appears as the caller spelled it, the
  // table as CONTACTS.
  EXPECT_EQ(log.ErrorLines(),
            (Lines{"alter_field: only TEXT fields can be altered",
                   "alter_field: CONTACT_INT is a fixed column of CONTACTS, not a custom field",
                   "alter_field: City is a fixed column of CONTACTS, not a custom field",
                   "alter_field: CONTACTS has no column NOSUCH"}));
  EXPECT_EQ(Dump(), before);
}

// A size the description's FIELD_SIZE cannot hold is refused before anything runs.
TEST_F(ContactFieldsPragmaTest, ASizeAboveTheLargestAllowedRunsNothing) {
  const std::string before = Dump();
  LogCapture log;
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_FALSE(Pragma("add_field", "contacts.NOTE8.TEXT.3000000000"));
  // One above the limit: 2147483647 is the largest signed 32-bit number. Together with the
  // accepted call below, this pins the boundary from both sides.
  EXPECT_FALSE(Pragma("alter_field", "contacts.MYFIELD.TEXT.2147483648"));
  EXPECT_EQ(trace.Statements(), Lines{});
  EXPECT_EQ(log.ErrorLines(),
            (Lines{"add_field: the size 3000000000 is too large; the largest allowed is 2147483647",
                   "alter_field: the size 2147483648 is too large; the largest allowed is "
                   "2147483647"}));
  EXPECT_EQ(Dump(), before);
  EXPECT_TRUE(Pragma("alter_field", "contacts.MYFIELD.TEXT.2147483647"));
  EXPECT_EQ(ColumnType("MYFIELD"), "VARCHAR(2147483647)");
}

// ---- alter_field and the kind of the field's description ----

struct DescribedKindCase {
  const char* Name;
  const char* FieldType;  // the description's FIELD_TYPE
  const char* Declared;   // the column, as add_field declares that type
  // What the command should answer. False also means one logged refusal and an unchanged database.
  bool Altered;
  friend void PrintTo(const DescribedKindCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class AlterDescribedFieldTest : public ContactFieldsPragmaTest,
                                public testing::WithParamInterface<DescribedKindCase> {};

// Contacts read a custom column by its description's kind, so a date, number
// or yes/no field declared as text would read text as a date or a boolean.
TEST_P(AlterDescribedFieldTest, AltersOnlyAFieldDescribedAsText) {
  const DescribedKindCase& c = GetParam();
  Sql(std::string("ALTER TABLE CONTACTS ADD KIND_FIELD ") + c.Declared);
  // The table name in lower case and the field name in lower case with blanks around it: the
  // description must still be found for KIND_FIELD, or the date and number cases would be altered
  // as if they had none.
  Sql(std::string("INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME, FIELD_TYPE, PROMPT) VALUES "
                  "('contacts', ' kind_field ', '") +
      c.FieldType + "', 'Kind')");
  Sql(Guids("CONTACTFIELDS", "CONTACTFIELD_ID"));
  const std::string before = Dump();
  LogCapture log;
  EXPECT_EQ(Pragma("alter_field", "contacts.KIND_FIELD.TEXT.80"), c.Altered);
  if (c.Altered) {
    // A success logs no error.
    EXPECT_EQ(log.ErrorLines(), Lines{});
    EXPECT_EQ(ColumnType("KIND_FIELD"), "VARCHAR(80)");
    return;
  }
  // The message repeats the type as the description spells it, so "yesno" stays in lower case
  // although it is recognised as YesNo.
  EXPECT_EQ(log.ErrorLines(), Lines{"alter_field: KIND_FIELD is a " + std::string(c.FieldType) +
                                    " field, not a text field; only text fields can be altered"});
  EXPECT_EQ(Dump(), before);
}

// Only the date, yes/no, number and decimal kinds are refused, in any case of letters. Everything
// else counts as text, including a type name of no known kind and an empty one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AlterDescribedFieldTest,
    testing::Values(DescribedKindCase{"date", "Date", "DATETIME", false},
                    DescribedKindCase{"yes_no", "YesNo", "BOOLEAN", false},
                    DescribedKindCase{"yes_no_lower", "yesno", "BOOLEAN", false},
                    DescribedKindCase{"number", "Number", "INTEGER", false},
                    DescribedKindCase{"decimal", "DECIMAL", "FLOAT", false},
                    DescribedKindCase{"character", "Character", "VARCHAR(5)", true},
                    DescribedKindCase{"memo", "Memo", "TEXT", true},
                    DescribedKindCase{"pick_list", "PickList", "VARCHAR(5)", true},
                    DescribedKindCase{"other_type_name", "Colour", "VARCHAR(5)", true},
                    DescribedKindCase{"empty_type", "", "VARCHAR(5)", true}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---- remove_field ----

TEST_F(ContactFieldsPragmaTest, RemoveFieldDropsTheColumnItsDescriptionAndItsLists) {
  // A second description of the same field, differing in case and blanks, must go as well, while
  // the one for a field of the same name in USERS must stay.
  Sql("INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME) VALUES ('contacts', ' myfield '), "
      "('USERS', 'MYFIELD')");
  Sql(Guids("CONTACTFIELDS", "CONTACTFIELD_ID"));
  EXPECT_TRUE(Pragma("remove_field", "contacts.MYFIELD"));
  EXPECT_EQ(ColumnType("MYFIELD"), "(none)");
  EXPECT_EQ(Rows("select TABLE_NAME, FIELD_NAME from CONTACTFIELDS"), Lines{"t:USERS|t:MYFIELD"});
  // List 1 goes together with both its items; list 2 keeps its one item. Items are tied to a field
  // only through their list.
  EXPECT_EQ(Rows("select LIST_INT from LISTS"), Lines{"i:2"});
  EXPECT_EQ(Rows("select LIST_INT from LISTITEMS"), Lines{"i:2"});
  EXPECT_EQ(Scalar("select count(*) from CONTACTS"), "3");
  ExpectViewsWork();
  // Contacts read after the reset carry no property for the dropped column.
  TomObjectSet contacts(TomDBContact::ClassInfo());
  fEngine->Query(&contacts, nullptr, {}, -1);
  // Stops here on a wrong count, as the next line takes the first object of the set.
  ASSERT_EQ(contacts.Count(), 3);
  EXPECT_EQ(static_cast<TomDBContact*>(contacts.GetObject(0))->CustomFieldCount(), 0);
}

TEST_F(ContactFieldsPragmaTest, RemoveFieldWithMorePiecesRunsNothing) {
  SqlTrace trace(fEngine->FDConnection1().Handle());
  // remove_field takes exactly a table and a field. The extra piece is refused rather than
  // ignored, even though MYFIELD exists; the second call is refused because CONTACT_NAME is a
  // fixed column.
  EXPECT_FALSE(Pragma("remove_field", "contacts.MYFIELD.x"));
  EXPECT_FALSE(Pragma("remove_field", "contacts.CONTACT_NAME"));
  EXPECT_EQ(trace.Statements(), Lines{});
  EXPECT_EQ(ColumnType("MYFIELD"), "VARCHAR(50)");
}

// ---- A failing step changes nothing ----

struct FailingStepCase {
  const char* Name;
  // May hold several statements, as the case that replaces a view with a table does.
  const char* Prepare;  // makes one statement of the transaction fail
  const char* Command;
  const char* Param;
  const char* Reason;  // within the logged line
  friend void PrintTo(const FailingStepCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class FailingStepTest : public ContactFieldsPragmaTest,
                        public testing::WithParamInterface<FailingStepCase> {};

TEST_P(FailingStepTest, RollsEverythingBackAndLeavesTheEngineUsable) {
  const FailingStepCase& c = GetParam();
  Sql(c.Prepare);
  // Taken after Prepare, so the obstacle itself is part of the state that the rollback must
  // restore.
  const std::string before = Dump();
  LogCapture log;
  TomDBContact before_reset;
  EXPECT_FALSE(Pragma(c.Command, c.Param));
  EXPECT_EQ(Dump(), before);
  const Lines errors = log.ErrorLines();
  // One line for the whole failure; the assertion also guards the access to the first line below.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(std::string(c.Command) + " failed and changed nothing: ", 0), 0u)
      << errors[0];
  // The reason has to name the object that stood in the way, so the log tells which step failed.
  EXPECT_NE(errors[0].find(c.Reason), std::string::npos) << errors[0];
  EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "0");
  // The lock is free and the connection outside any transaction.
  EXPECT_TRUE(Pragma("add_field", "contacts.AFTERWARDS.TEXT"));
  // SQLite reports 1 when no transaction is open.
  EXPECT_EQ(sqlite3_get_autocommit(fEngine->FDConnection1().Handle()), 1);
}

// The obstacles hit different steps: CONTACTS_TEMP already exists when the rename needs that name,
// a table occupies the name of a view to be recreated, an index still uses the column to be
// dropped, and LISTITEMS is gone when the items are deleted. NOSUCH needs no obstacle, so its
// preparation is a select without effect.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    testing::Values(FailingStepCase{"alter_rename", "CREATE TABLE CONTACTS_TEMP (X)", "alter_field",
                                    "contacts.MYFIELD.TEXT.200", "CONTACTS_TEMP"},
                    FailingStepCase{"alter_view_script",
                                    "DROP VIEW TASKS_GRID; CREATE TABLE TASKS_GRID (X)",
                                    "alter_field", "contacts.MYFIELD.TEXT.200", "TASKS_GRID"},
                    FailingStepCase{"remove_column_in_index",
                                    "CREATE INDEX IDX_MYFIELD ON CONTACTS (MYFIELD)",
                                    "remove_field", "contacts.MYFIELD", "IDX_MYFIELD"},
                    FailingStepCase{"remove_missing_column", "select 1", "remove_field",
                                    "contacts.NOSUCH", "NOSUCH"},
                    FailingStepCase{"remove_list_items", "DROP TABLE LISTITEMS", "remove_field",
                                    "contacts.MYFIELD", "LISTITEMS"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---- Hostile parameters ----

struct HostileCase {
  const char* Name;
  // A string rather than a pointer, because the very long case is built at run time.
  std::string Param;
  friend void PrintTo(const HostileCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class HostileSchemaParameterTest : public ContactFieldsPragmaTest,
                                   public testing::WithParamInterface<HostileCase> {};

// None runs a statement: each is refused before, with a clear log line.
TEST_P(HostileSchemaParameterTest, IsRefusedBeforeAnyStatement) {
  const std::string before = Dump();
  // The same parameter goes to all three commands, and the dump at the end covers them together.
  for (const char* command : {"add_field", "alter_field", "remove_field"}) {
    // Log and trace are new for each command, so the counts below belong to that command alone.
    LogCapture log;
    SqlTrace trace(fEngine->FDConnection1().Handle());
    EXPECT_FALSE(Pragma(command, GetParam().Param)) << command;
    EXPECT_EQ(trace.Statements(), Lines{}) << command;
    const Lines errors = log.ErrorLines();
    ASSERT_EQ(errors.size(), 1u) << command;
    // Only the prefix is compared, since the reason differs with the parameter and the command.
    EXPECT_EQ(errors[0].rfind(std::string(command) + ": ", 0), 0u) << errors[0];
  }
  EXPECT_EQ(Dump(), before);
}

// Each value breaks the pattern in its own place. "contacts...TEXT" has empty pieces between its
// dots, "0x10" starts with a digit, and the very long name has 100000 letters. In the non-ASCII
// name the escape \x84 ends before the L, which is not a hexadecimal digit, so the name holds two
// bytes for one letter.
INSTANTIATE_TEST_SUITE_P(
    Params, HostileSchemaParameterTest,
    testing::Values(HostileCase{"empty", ""}, HostileCase{"other_table", "users.X.TEXT"},
                    HostileCase{"quote", "contacts.X'.TEXT"},
                    HostileCase{"statement", "contacts.X; DROP TABLE USERS; --.TEXT"},
                    HostileCase{"comment", "contacts.X--.TEXT"},
                    HostileCase{"block_comment", "contacts.X/*.TEXT"},
                    HostileCase{"parameter_marker", "contacts.$1.TEXT"},
                    HostileCase{"hexadecimal_name", "contacts.0x10.TEXT"},
                    HostileCase{"very_long", "contacts." + std::string(100000, 'A') + ".TEXT"},
                    HostileCase{"non_ascii", "contacts.F\xC3\x84LT.TEXT"},
                    HostileCase{"empty_pieces", "contacts...TEXT"},
                    HostileCase{"bracketed", "contacts.[X].TEXT"},
                    HostileCase{"blank", "contacts. X.TEXT"},
                    HostileCase{"table_with_statement", "contacts; DROP TABLE USERS.X.TEXT"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(ContactFieldsPragmaTest, HostileTypesAndSizesChangeOnlyTheDeclaration) {
  LogCapture log;
  // Here the whole text after the second dot is the type, and it matches no known type word.
  EXPECT_FALSE(Pragma("add_field", "contacts.X.TEXT); DROP TABLE USERS; --"));
  EXPECT_EQ(log.ErrorLines(),
            Lines{"add_field: unknown field type; expected TEXT, DATE, NUMBER, DECIMAL, BOOLEAN or "
                  "MEMO"});
  // With one more dot the same text lands in the size. "1); DROP TABLE USERS; --" is not a number,
  // so the default of 50 is used and none of the text reaches the statement.
  EXPECT_TRUE(Pragma("add_field", "contacts.X.TEXT.1); DROP TABLE USERS; --"));
  EXPECT_EQ(ColumnType("X"), "VARCHAR(50)");
  // Treated alike by alter_field: "$10" is not a number, so the column is declared with 50 again
  // and the command still succeeds.
  EXPECT_TRUE(Pragma("alter_field", "contacts.X.TEXT.$10"));
  EXPECT_EQ(ColumnType("X"), "VARCHAR(50)");
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where name = 'USERS'"), "1");
}

// ---- Field names that are SQL keywords ----

struct KeywordFieldCase {
  const char* Name;    // the field, an SQL keyword
  const char* Column;  // its declaration by another tool; null: added by add_field
  // Tells the two kinds of case apart, since names such as PLAN and ORDER occur once for each.
  friend void PrintTo(const KeywordFieldCase& aCase, std::ostream* aOut) {
    *aOut << aCase.Name << (aCase.Column ? " declared by another tool" : " added by add_field");
  }
};

// Takes one field through its whole life in a single test, so each step works on what the earlier
// ones left in the database.
class KeywordFieldTest : public ContactFieldsPragmaTest,
                         public testing::WithParamInterface<KeywordFieldCase> {
 protected:
  // The name as SQL must write it here.
  std::string Quoted() const { return "\"" + std::string(GetParam().Name) + "\""; }

  // The contact's property for the field.
  TomStringProperty* Field(const TomDBContact& aContact) const {
    // Compares names exactly. Null means that the contact has no such property, or that it is not
    // a string property, so callers check for null where the field may be gone.
    for (int i = 0; i < aContact.CustomFieldCount(); ++i) {
      if (aContact.GetCustomField(i)->FieldName() == GetParam().Name) {
        return dynamic_cast<TomStringProperty*>(aContact.GetCustomField(i));
      }
    }
    return nullptr;
  }

  std::string StoredValue(int aContact) {
    // Shows NULL as "-", so a missing value cannot be mistaken for an empty string.
    return Scalar("select ifnull(" + Quoted() +
                  ", '-') from CONTACTS where CONTACT_INT = " + std::to_string(aContact));
  }
};

// The field goes through every statement the engine builds: the column's
// declaration, insert and reload, update, criteria, count, ORDER BY, the
// grid view, the rebuild of alter_field and the removal.
TEST_P(KeywordFieldTest, IsAddedWrittenReadAlteredAndRemoved) {
  const std::string name = GetParam().Name;
  // Written before the column exists and before any contact is built. The type Character gives the
  // contact a string property, which Field needs.
  Sql("INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME, FIELD_TYPE, PROMPT) VALUES "
      "('CONTACTS', " +
      QuotedSQLText(name) + ", 'Character', 'Keyword')");
  Sql(Guids("CONTACTFIELDS", "CONTACTFIELD_ID"));
  if (GetParam().Column) {
    // Plain SQL tells the engine nothing about the new column, so the template is reset by hand
    // here; add_field does that itself in the other branch.
    Sql(std::string("ALTER TABLE CONTACTS ADD ") + GetParam().Column);
    TomDBContact::ResetTemplate();
  } else {
    SqlTrace trace(fEngine->FDConnection1().Handle());
    ASSERT_TRUE(Pragma("add_field", "contacts." + name + ".TEXT"));
    // The parameter gives the name bare and the engine adds the quotes because it is a keyword. An
    // ordinary name such as NEWFIELD is written without them.
    EXPECT_EQ(trace.Statements(), Lines{"ALTER TABLE contacts ADD " + Quoted() + " VARCHAR(50)"});
  }
  EXPECT_EQ(ColumnType(name), "VARCHAR(50)");

  // Inserted, then read back by its record GUID.
  TomDBContact written;
  ASSERT_NE(Field(written), nullptr);
  written.Name()->SetValue("Dee");
  Field(written)->SetValue("first");
  // A contact without a key is inserted. The object then carries its new key and GUID, which the
  // following lines read from it.
  fEngine->Update(&written);
  const int key = written.ContactInt()->Value();
  // The fixture uses keys 1 to 3, so a new contact must lie above them.
  ASSERT_GT(key, 3);
  EXPECT_EQ(Field(written)->Value(), "first");
  EXPECT_EQ(StoredValue(key), "first");
  TomDBContact byGuid;
  fEngine->Query(&byGuid, written.ContactId()->Value());
  EXPECT_EQ(Field(byGuid)->Value(), "first");

  // Updated in place.
  Field(written)->SetValue("second");
  // The same object now has a key, so this call updates its row instead of inserting another.
  fEngine->Update(&written);
  EXPECT_EQ(StoredValue(key), "second");

  // Found by a criteria on the column.
  const auto templ = TomDBContact::GetTypedTemplate();
  TomDBContact found;
  // The percent sign makes this a pattern: "sec%" finds "second", which only the new contact
  // holds.
  fEngine->Query(&found, std::make_shared<TomPropertyIsValue>(Field(*templ), "sec%"));
  EXPECT_EQ(found.ContactInt()->Value(), key);
  EXPECT_EQ(
      fEngine->Count(templ.get(), std::make_shared<TomPropertyIsValue>(Field(*templ), "sec%")), 1);

  // Ordered by the column.
  Sql("UPDATE CONTACTS SET " + Quoted() +
      " = CASE CONTACT_INT WHEN 1 THEN 'c' WHEN 2 THEN 'a' "
      "WHEN 3 THEN 'b' END WHERE CONTACT_INT < 4");
  TomObjectSet ordered(TomDBContact::ClassInfo());
  // The values a, b and c run against the order of the keys, so the expected Bob, Cy, Ada cannot
  // come from an unsorted read. The new contact's "second" sorts after "c", and the limit of 3
  // leaves it out.
  fEngine->Query(&ordered, nullptr, {Field(*templ)}, 3);
  Lines names;
  for (TOmObject* object : ordered) {
    names.push_back(static_cast<TomDBContact*>(object)->Name()->Value() + "=" +
                    Field(*static_cast<TomDBContact*>(object))->Value());
  }
  EXPECT_EQ(names, (Lines{"Bob=a", "Cy=b", "Ada=c"}));

  // The grid view carries the column.
  EXPECT_EQ(Scalar("select " + Quoted() +
                   " from CONTACTS_GRID where CONTACT_INT = " + std::to_string(key)),
            "second");

  // Widened, with its rows, and still written and read.
  ASSERT_TRUE(Pragma("alter_field", "contacts." + name + ".TEXT.120"));
  EXPECT_EQ(ColumnType(name), "VARCHAR(120)");
  EXPECT_EQ(StoredValue(key), "second");
  // A row other than the new contact's, to show that the rebuild copied the column for the old
  // rows too.
  EXPECT_EQ(StoredValue(2), "a");
  ExpectViewsWork();
  TomDBContact reread;
  // The 64-bit type selects the query by key, where the earlier one by GUID took a string.
  fEngine->Query(&reread, std::int64_t{key});
  ASSERT_NE(Field(reread), nullptr);
  EXPECT_EQ(Field(reread)->Value(), "second");
  // Writes through the rebuilt table, which shows that the name is still quoted properly there.
  Field(reread)->SetValue("third");
  fEngine->Update(&reread);
  EXPECT_EQ(StoredValue(key), "third");

  // Removed with its description.
  ASSERT_TRUE(Pragma("remove_field", "contacts." + name));
  EXPECT_EQ(ColumnType(name), "(none)");
  EXPECT_EQ(Scalar("select count(*) from CONTACTFIELDS where FIELD_NAME = '" + name + "'"), "0");
  TomObjectSet contacts(TomDBContact::ClassInfo());
  fEngine->Query(&contacts, nullptr, {}, -1);
  // The three contacts of the fixture and Dee: removing a column loses no row.
  ASSERT_EQ(contacts.Count(), 4);
  EXPECT_EQ(Field(*static_cast<TomDBContact*>(contacts.GetObject(3))), nullptr);
  ExpectViewsWork();
  EXPECT_EQ(Rows("PRAGMA integrity_check"), Lines{"t:ok"});
}

// The same keywords as written by other tools: bare, in brackets, in backquotes and in double
// quotes. The last also has a default text holding the name and a comma, which the rebuild must
// not take for the column or for the end of its declaration.
INSTANTIATE_TEST_SUITE_P(
    Names, KeywordFieldTest,
    testing::Values(KeywordFieldCase{"PLAN", nullptr}, KeywordFieldCase{"KEY", nullptr},
                    KeywordFieldCase{"FIRST", nullptr}, KeywordFieldCase{"ACTION", nullptr},
                    KeywordFieldCase{"ORDER", nullptr}, KeywordFieldCase{"SELECT", nullptr},
                    KeywordFieldCase{"GROUP", nullptr},
                    KeywordFieldCase{"PLAN", "PLAN VARCHAR(50)"},
                    KeywordFieldCase{"KEY", "[KEY] VARCHAR(50)"},
                    KeywordFieldCase{"FIRST", "`FIRST` VARCHAR(50)"},
                    KeywordFieldCase{"ORDER", "\"ORDER\" VARCHAR(50) DEFAULT 'ORDER, X'"}),
    [](const auto& aInfo) {
      // Test names within a suite must be unique, and PLAN, KEY, FIRST and ORDER each occur twice.
      return std::string(aInfo.param.Name) + (aInfo.param.Column ? "_by_another_tool" : "");
    });

// A column another tool named with a blank: read and found like any other,
// and refused, naming it, when a contact would write a value into it.
TEST_F(ContactFieldsPragmaTest, AColumnNoParameterCanNameIsReadButNotWritten) {
  Sql("ALTER TABLE CONTACTS ADD \"MY FIELD\" VARCHAR(50)");
  Sql("UPDATE CONTACTS SET \"MY FIELD\" = 'kept' WHERE CONTACT_INT = 2");
  Sql("INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME, FIELD_TYPE) VALUES ('CONTACTS', "
      "'MY FIELD', 'Character')");
  Sql(Guids("CONTACTFIELDS", "CONTACTFIELD_ID"));
  const auto templ = TomDBContact::GetTypedTemplate();
  // MYFIELD comes first, so the column with the blank is custom field 1.
  ASSERT_EQ(templ->CustomFieldCount(), 2);
  TOmProperty* const field = templ->GetCustomField(1);
  ASSERT_EQ(field->FieldName(), "MY FIELD");
  TomDBContact bob;
  // Criteria and sorting only have to quote the name. Writing binds the value to a parameter named
  // after the column, and such a name cannot hold a blank.
  fEngine->Query(&bob, std::make_shared<TomPropertyIsValue>(field, "kept"));
  EXPECT_EQ(bob.Name()->Value(), "Bob");
  TomObjectSet ordered(TomDBContact::ClassInfo());
  fEngine->Query(&ordered, nullptr, {field}, 1);
  // Only the count is checked: two contacts have NULL here, and SQLite sorts NULL first in no
  // fixed order between them.
  ASSERT_EQ(ordered.Count(), 1);

  const std::string before = Dump();
  // Changing another field is enough to be refused, because the update would write the custom
  // column as well. The new contact below is refused too, although it never sets the field.
  bob.Notes()->SetValue("changed");
  ExpectFailure([&] { fEngine->Update(&bob); },
                "Unable to write the column \"MY FIELD\": a parameter name takes only letters, "
                "digits and underscores");
  TomDBContact fresh;
  fresh.Name()->SetValue("Eve");
  ExpectFailure([&] { fEngine->Update(&fresh); },
                "Unable to write the column \"MY FIELD\": a parameter name takes only letters, "
                "digits and underscores");
  EXPECT_EQ(Dump(), before);
}

// ---- Fault sweeps: every write, sync and truncate of the database files ----

struct FaultSweepCase {
  std::string Name;
  const char* Command;
  const char* Param;
  // The kind of file call to fail; the sweep counts calls of this kind only.
  test::TFileOp Op;
  test::TFailure Failure;
  bool Persistent = false;  // every later call fails too, the rollback's writes included
  friend void PrintTo(const FaultSweepCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

// The example database as the fixture fills it, kept as a file; every fault
// point starts from a fresh copy of it, opened by the engine through a VFS
// that fails the chosen call.
class ContactFieldsFaultTest : public ContactFieldsPragmaTest,
                               public testing::WithParamInterface<FaultSweepCase> {
 protected:
  void SetUp() override {
    fFiles = std::make_unique<test::TFaultVfs>();  // before the engine opens
    ContactFieldsPragmaTest::SetUp();
    // Closes the engine's connection before the file is copied, so that the copy is complete.
    TDBOServer::FreeSingleton();
    std::filesystem::copy_file(DatabasePath(), PristinePath());
    // Read from the original, which has the same content as the copy just made.
    fBefore = FileDump();
    // What the command leaves when nothing fails.
    Reopen();
    // A run without faults supplies the state that every reported success in the sweep is compared
    // with.
    EXPECT_TRUE(Run());
    fAfter = FileDump();
    // If the two states were equal, the sweep could not tell a finished command from one rolled
    // back.
    ASSERT_NE(fAfter, fBefore);
  }
  void TearDown() override {
    ContactFieldsPragmaTest::TearDown();
    fFiles.reset();  // every connection through it is closed now
  }

  std::string PristinePath() const { return fDir.File("pristine.db3"); }

  // The engine on a fresh copy of the example database.
  void Reopen() {
    // The engine must let go of the file before it is overwritten, and the template goes too,
    // since the last run may have changed the columns it describes.
    TDBOServer::FreeSingleton();
    TomDBContact::ResetTemplate();
    std::filesystem::copy_file(PristinePath(), DatabasePath(),
                               std::filesystem::copy_options::overwrite_existing);
    // The old pointer refers to the instance just freed, so it has to be replaced before anything
    // uses the engine.
    fEngine = &TDBOServer::GetSingleton();
  }

  // add_field answers SQLite's error by raising it.
  bool Run() {
    // Folds both forms of failure into false, so the sweep can treat the three commands alike.
    try {
      return Pragma(GetParam().Command, GetParam().Param);
    } catch (const EDatabaseError&) {
      return false;
    }
  }

  // The database as a connection of its own finds it (rolling back what a
  // hot journal holds), with its integrity check.
  std::string FileDump() {
    sqlite3* raw = nullptr;
    // Opened for writing, because rolling back a journal writes to the database file.
    const int opened =
        sqlite3_open_v2(DatabasePath().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite usually hands back a handle even when opening fails, and it must be closed either
    // way. Owning it here also keeps it open while the error text is read from it.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    if (opened != SQLITE_OK) {
      // This text equals neither expected state, so a file that cannot be opened fails the
      // comparison in the sweep.
      return std::string("cannot open: ") + sqlite3_errmsg(raw);
    }
    return "integrity: " + test::DumpRows(db.get(), "PRAGMA integrity_check").at(0) + "\n" +
           test::DatabaseDump(db.get());
  }

  std::unique_ptr<test::TFaultVfs> fFiles;
  std::string fBefore;
  std::string fAfter;
};

TEST_P(ContactFieldsFaultTest, EveryFaultPointLeavesTheDatabaseAsBeforeOrAsReported) {
  const FaultSweepCase& c = GetParam();
  int points = 0;
  // Fails the first call of the chosen kind, then the second, and so on until a run ends without
  // reaching call n. If a command made seven writes, runs 1 to 7 would each meet a fault and run 8
  // would end the loop with seven points counted.
  for (int n = 1;; ++n) {
    // Ends a sweep in which every run keeps meeting a fault, which would otherwise loop forever.
    ASSERT_LT(n, 5000) << "the sweep does not end";
    Reopen();
    // Armed only after the engine has opened, so calls made while opening are not the ones that
    // fail.
    fFiles->Arm(test::TFileFault(c.Op, n, c.Failure, c.Persistent));
    const bool done = Run();
    const bool hit = fFiles->Failures() > 0;
    // From here the disk works again, so the dump can roll back a journal left behind and the
    // checks below judge the result, not the fault.
    fFiles->Disarm();
    if (!hit) {
      EXPECT_TRUE(done) << "with no fault left to fail";
      break;
    }
    ++points;
    // A reported failure changed nothing; a reported success is complete.
    EXPECT_EQ(FileDump(), done ? fAfter : fBefore) << c.Name << " fault " << n;
    // The engine goes on: its lock is free and its connection outside any transaction.
    EXPECT_EQ(sqlite3_get_autocommit(fEngine->FDConnection1().Handle()), 1) << n;
    // Leaves the data as it is but needs the write lock, so it would fail if the command had left
    // a transaction or a lock behind.
    EXPECT_NO_THROW(Sql("UPDATE CONTACTS SET NOTES = NOTES WHERE CONTACT_INT = 1")) << n;
    EXPECT_FALSE(HasFailure()) << "stopped at fault " << n;
    // One faulty point tends to repeat at the following ones, so the sweep stops at the first and
    // names it. HasFailure also counts failures noted earlier in the same test.
    if (HasFailure()) {
      break;
    }
  }
  // The count shows how much the sweep covered: zero would mean that the command made no call of
  // this kind.
  std::cout << "[ fault points ] " << c.Name << ": " << points << "\n";
  RecordProperty("fault_points", points);
}

// Writes fail with an I/O error, with a full disk, and with a disk that stays
// full (the rollback cannot write either, and a hot journal is left); syncs
// and truncates with an I/O error.
std::vector<FaultSweepCase> FaultSweeps() {
  // One parameter per command that succeeds on the fixture's data, as SetUp requires.
  const std::pair<const char*, const char*> commands[] = {
      {"add_field", "contacts.NEWFIELD.TEXT"},
      {"alter_field", "contacts.MYFIELD.TEXT.200"},
      {"remove_field", "contacts.MYFIELD"}};
  using test::TFailure;
  using test::TFileOp;
  std::vector<FaultSweepCase> cases;
  for (const auto& [command, param] : commands) {
    const std::string name = command;
    cases.push_back({name + "_write_io", command, param, TFileOp::Write, TFailure::IOError});
    cases.push_back({name + "_write_full", command, param, TFileOp::Write, TFailure::DiskFull});
    // The only kind with the persistent flag; the others leave it out and get false, so just one
    // call fails and the rollback can write.
    cases.push_back(
        {name + "_disk_stays_full", command, param, TFileOp::Write, TFailure::DiskFull, true});
    cases.push_back({name + "_sync", command, param, TFileOp::Sync, TFailure::IOError});
    cases.push_back({name + "_truncate", command, param, TFileOp::Truncate, TFailure::IOError});
  }
  return cases;
}

// Five kinds of fault for each of the three commands make fifteen sweeps. The names use only
// letters and underscores, as GoogleTest accepts no blanks or dashes in them.
INSTANTIATE_TEST_SUITE_P(Sweeps, ContactFieldsFaultTest, testing::ValuesIn(FaultSweeps()),
                         [](const auto& aInfo) { return aInfo.param.Name; });

}  // namespace
}  // namespace zorb
