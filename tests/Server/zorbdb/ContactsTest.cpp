// Contacts with administrator-defined fields, on the engine over a helpdesk
// database: the descriptions they are built from, their reset, and contacts
// built on several threads while the descriptions change.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"
#include "Server/zorbdb/ContactFieldSql.h"
#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/models/u_omDBContact.h"
#include "Server/zorbdb/models/u_omDBContactField.h"
#include "support/HelpdeskFixture.h"

namespace zorb {
namespace {

// Descriptions are remembered between contacts until a reset, so a set left by one test would show
// up in the next. Every test therefore starts and ends with ResetTemplate. A description row and
// its column are added by separate helpers, because a contact can be built from descriptions alone
// and needs the real column only when it is written or queried.
class ContactsTest : public test::HelpdeskEngineFixture {
 protected:
  void SetUp() override {
    HelpdeskEngineFixture::SetUp();
    TomDBContact::ResetTemplate();
  }
  void TearDown() override {
    // The reset comes before the base teardown, mirroring SetUp, so that both resets run while the
    // base fixture is still set up.
    TomDBContact::ResetTemplate();
    HelpdeskEngineFixture::TearDown();
  }

  // A CONTACTFIELDS row; the column itself is added with AddColumn.
  void Describe(const std::string& aFieldName, const std::string& aPrompt, const std::string& aType,
                const std::string& aTable = "CONTACTS") {
    // Inserting a row does not reset anything: once a contact or template has been built, a new
    // row stays unseen until ResetTemplate. The values go in as parameters, so names with tabs,
    // line breaks or non-ASCII letters reach the table as given. FIELD_SIZE is not filled in.
    TDBCommand insert(fEngine->FDConnection1());
    insert.SetCommandText(
        "INSERT INTO CONTACTFIELDS (CONTACTFIELD_ID, TABLE_NAME, FIELD_NAME, PROMPT, FIELD_TYPE) "
        "VALUES (:G, :T, :F, :P, :Y)");
    insert.ParamByName("G").SetGuid(NewRecordGuid());
    insert.ParamByName("T").SetString(aTable);
    insert.ParamByName("F").SetString(aFieldName);
    insert.ParamByName("P").SetString(aPrompt);
    insert.ParamByName("Y").SetString(aType);
    insert.Execute();
  }
  // aDeclaration as add_field writes it for SQLite; on PostgreSQL with the
  // type add_field gives it there.
  void AddColumn(const std::string& aDeclaration) {
    if (!OnPostgreSQL()) {
      Sql("ALTER TABLE CONTACTS ADD " + aDeclaration);
      return;
    }
    // The first blank splits name from type: "SHOE_SIZE INTEGER" gives the field "SHOE_SIZE" and
    // the declaration " INTEGER", with its leading blank. A declaration without a blank would make
    // the second substr throw std::out_of_range.
    const std::size_t blank = aDeclaration.find(' ');
    TFieldChange change;
    change.Field = aDeclaration.substr(0, blank);
    change.Declaration = aDeclaration.substr(blank);
    Sql("ALTER TABLE CONTACTS ADD " + change.Field + " " + PostgreSQLColumnType(change));
  }

  // In upper case, as the schema writes them (PostgreSQL keeps them lower).
  std::vector<std::string> ContactsColumns() {
    TDBQuery query(fEngine->FDConnection1());
    // Both engines are asked for the columns in table order, because the caller compares the list
    // with the order of a contact's properties and not just with its set of names.
    query.Open(OnPostgreSQL() ? "select column_name from information_schema.columns where "
                                "table_name = 'contacts' order by ordinal_position"
                              : "select name from pragma_table_info('CONTACTS') order by cid");
    std::vector<std::string> names;
    for (; !query.Eof(); query.Next()) {
      names.push_back(UpperCaseAscii(query.Fields(0).AsString()));
    }
    return names;
  }
};

using ContactsOnEachEngineTest = test::OnEachEngine<ContactsTest>;
INSTANTIATE_TEST_SUITE_P(Engines, ContactsOnEachEngineTest, test::kEachEngine,
                         test::EngineTestName);

TEST_P(ContactsOnEachEngineTest, WithoutDescriptionsAContactHasItsTwentyFiveColumnsInTableOrder) {
  TomDBContact contact;
  ASSERT_EQ(contact.PropertiesCount(), 25);
  std::vector<std::string> names;
  for (const TOmProperty* property : contact) {
    names.push_back(property->FieldName());
  }
  // Comparing with the live schema catches a column that was added, renamed or moved on one side
  // only. The count of 25 asserted above is also the index at which custom fields start in the
  // other tests.
  EXPECT_EQ(names, ContactsColumns());
  EXPECT_EQ(contact.CustomFieldCount(), 0);
  // Without custom fields even index 0 is out of range. An index outside the range answers with
  // null or an empty caption and does not throw, on the negative side too.
  EXPECT_EQ(contact.GetCustomField(0), nullptr);
  EXPECT_EQ(contact.GetCustomField(-1), nullptr);
  EXPECT_EQ(contact.GetCustomCaption(0), "");
  EXPECT_EQ(contact.GetPrimaryInt(), contact.ContactInt());
  EXPECT_TRUE(contact.ContactInt()->IsPrimaryKey() && contact.ContactInt()->IsReadOnly());
  EXPECT_EQ(contact.GetObjectId(), contact.ContactId());
  EXPECT_TRUE(contact.ContactId()->IsRecordGuid());
  // The id is dirty although no setter was called, unlike a custom field, which starts out not
  // dirty.
  EXPECT_TRUE(contact.ContactId()->IsDirty());
  const TOmProperty* const nullables[] = {contact.ProductInt(), contact.CategoryInt(),
                                          contact.ExternalId()};
  for (const TOmProperty* nullable : nullables) {
    EXPECT_TRUE(nullable->IsNullable() && nullable->IsNull()) << nullable->FieldName();
  }
  EXPECT_EQ(contact.GetTableName(), "CONTACTS");
}

TEST_F(ContactsTest, BothClassesAreRegistered) {
  // The two lookups use all lower and all upper case, so the registry has to find a class whatever
  // the letter case of the name.
  EXPECT_EQ(ObjectRegistry()->GetObjectClass("tomdbcontact"), TomDBContact::ClassInfo());
  EXPECT_EQ(ObjectRegistry()->GetObjectClass("TOMDBCONTACTFIELD"), TomDBContactField::ClassInfo());
  EXPECT_EQ(TomDBContact::ClassInfo()->Create()->ClassType(), TomDBContact::ClassInfo());
}

TEST_F(ContactsTest, AContactFieldHasItsSevenColumns) {
  TomDBContactField field;
  std::vector<std::string> names;
  for (const TOmProperty* property : field) {
    names.push_back(property->FieldName());
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"CONTACTFIELD_INT", "CONTACTFIELD_ID", "PROMPT", "TABLE_NAME",
                                      "FIELD_NAME", "FIELD_TYPE", "FIELD_SIZE"}));
  EXPECT_TRUE(field.FieldSize()->IsNull()) << "its start value 0 leaves it null";
  EXPECT_EQ(field.GetTableName(), "CONTACTFIELDS");
  EXPECT_EQ(field.GetPrimaryInt(), field.ContactFieldInt());
  EXPECT_EQ(field.GetObjectId(), field.ContactFieldId());
}

// One row of the table below: a FIELD_TYPE text and what the property built from it must look
// like. fName becomes part of the test's name, so it may hold only letters and digits and must be
// unique.
struct FieldTypeCase {
  const char* fName;  // of the test case
  const char* fFieldType;
  const char* fKind;  // FieldType() of the property built
  bool fNullable;
};

// The pairs that differ only in case show that the type is matched without regard to it. Text that
// is unknown or empty still gives a field, as a plain string, so a bad description does not stop
// contacts from being built.
const FieldTypeCase kFieldTypes[] = {
    {"Date", "Date", "date", true},
    {"DateInCapitals", "DATE", "date", true},
    {"Character", "Character", "string", false},
    {"Memo", "Memo", "string", false},
    {"Number", "Number", "integer", false},
    {"PickList", "PickList", "string", false},
    {"Decimal", "Decimal", "currency", false},
    {"YesNo", "YesNo", "boolean", false},
    {"YesNoInLowerCase", "yesno", "boolean", false},
    {"UnknownType", "Blob", "string", false},
    {"EmptyType", "", "string", false},
};

class ContactFieldTypeTest : public ContactsTest,
                             public testing::WithParamInterface<FieldTypeCase> {};

TEST_P(ContactFieldTypeTest, GivesItsPropertyKind) {
  // No column is added here: building a contact reads only the descriptions, so a field missing
  // from CONTACTS does no harm until a contact is saved or loaded. The fixed properties take
  // indexes 0 to 24, which puts the single custom field at 25.
  Describe("CUSTOM", "Custom", GetParam().fFieldType);
  TomDBContact contact;
  ASSERT_EQ(contact.CustomFieldCount(), 1);
  const TOmProperty* field = contact.GetCustomField(0);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->FieldType(), GetParam().fKind);
  EXPECT_EQ(field->IsNullable(), GetParam().fNullable);
  EXPECT_EQ(field->IsNull(), GetParam().fNullable) << "only a date starts null";
  EXPECT_FALSE(field->IsDirty());
  EXPECT_EQ(field->Index(), 25);
  EXPECT_EQ(contact.GetProperty(25), field);
}

INSTANTIATE_TEST_SUITE_P(EveryFieldType, ContactFieldTypeTest, testing::ValuesIn(kFieldTypes),
                         [](const testing::TestParamInfo<FieldTypeCase>& aInfo) {
                           return std::string(aInfo.param.fName);
                         });

TEST_F(ContactsTest, OnlyDescriptionsOfTheContactsTableCountInAnyLetterCase) {
  Describe("SHOE_SIZE", "Shoe size", "Number", "contacts");
  // The row for another table lies between the two that count, so the test also shows that skipped
  // rows leave no gap: DESK gets custom index 1, not 2.
  Describe("SEAT", "Seat", "Character", "INQUIRIES");
  Describe("DESK", "Desk", "Character", "CONTACTS");
  TomDBContact contact;
  ASSERT_EQ(contact.CustomFieldCount(), 2);
  EXPECT_EQ(contact.GetCustomField(0)->FieldName(), "SHOE_SIZE");
  EXPECT_EQ(contact.GetCustomField(1)->FieldName(), "DESK");
}

TEST_F(ContactsTest, NamesAndCaptionsAreTrimmedInTheSingleByteCodePageAndCut) {
  const std::string sixty(60, 'p');
  // The three rows cover one rule each. Blanks, tabs and line breaks around a value are removed. A
  // name of 45 characters is cut to 40 and a caption of 60 to 50. Characters are converted to the
  // code page, with a question mark for each UTF-16 unit it lacks.
  Describe(" \t SHOE_SIZE \r\n", "  Shoe size  ", "Number");
  Describe(std::string(45, 'F'), sixty, "Character");
  Describe("GROESSE", "Größe 🙂", "Character");
  TomDBContact contact;
  ASSERT_EQ(contact.CustomFieldCount(), 3);
  EXPECT_EQ(contact.GetCustomField(0)->FieldName(), "SHOE_SIZE");
  EXPECT_EQ(contact.GetCustomCaption(0), "Shoe size");
  EXPECT_EQ(contact.GetCustomField(1)->FieldName(), std::string(40, 'F'));
  EXPECT_EQ(contact.GetCustomCaption(1), sixty.substr(0, 50));
  // ö is in the code page; the emoji is two UTF-16 code units it lacks.
  EXPECT_EQ(contact.GetCustomCaption(2), "Größe ??");
  EXPECT_EQ(contact.GetCustomCaption(3), "");
  EXPECT_EQ(contact.GetCustomCaption(-1), "");
}

TEST_P(ContactsOnEachEngineTest, DescriptionsBecomePropertiesAfterTheFixedOnesInQueryOrder) {
  Describe("SHOE_SIZE", "Shoe size", "Number");
  Describe("BIRTHDAY", "Birthday", "Date");
  TomDBContact contact;
  ASSERT_EQ(contact.PropertiesCount(), 27);
  ASSERT_EQ(contact.CustomFieldCount(), 2);
  // A custom field is reachable by two indexes that must give the same object, its custom index
  // and that index plus 25: BIRTHDAY is custom field 1 and property 26. FindProperty reaches it by
  // name as well, in any letter case.
  EXPECT_EQ(contact.GetProperty(25), contact.GetCustomField(0));
  EXPECT_EQ(contact.GetProperty(26), contact.GetCustomField(1));
  EXPECT_EQ(contact.GetCustomField(1)->FieldName(), "BIRTHDAY");
  EXPECT_EQ(contact.GetCustomCaption(1), "Birthday");
  EXPECT_EQ(contact.GetCustomField(2), nullptr);
  EXPECT_EQ(contact.FindProperty("birthday"), contact.GetCustomField(1));
}

TEST_P(ContactsOnEachEngineTest, ANewFieldReachesTheContactsBuiltAfterTheReset) {
  Describe("SHOE_SIZE", "Shoe size", "Number");
  AddColumn("SHOE_SIZE INTEGER");
  // Held by pointer so that the test can destroy this contact at a chosen moment, after the later
  // resets, and not at the end of the scope.
  auto before = std::make_unique<TomDBContact>();
  ASSERT_EQ(before->CustomFieldCount(), 1);

  // What a host does to add a field: the description, then add_field (which
  // adds the column and resets).
  Describe("BIRTHDAY", "Birthday", "Date");
  AddColumn("BIRTHDAY DATETIME");
  // Without this call the next contact would still be built from the remembered set with SHOE_SIZE
  // alone.
  TomDBContact::ResetTemplate();

  TomDBContact after;
  ASSERT_EQ(after.CustomFieldCount(), 2);
  EXPECT_EQ(after.GetCustomField(1)->FieldName(), "BIRTHDAY");
  EXPECT_EQ(TomDBContact::GetTypedTemplate()->CustomFieldCount(), 2);

  // The contact built before keeps its own field, whose definition outlived
  // the reset; under the sanitizers this reads and writes no freed memory.
  ASSERT_EQ(before->CustomFieldCount(), 1);
  auto* shoeSize = dynamic_cast<TomIntegerProperty*>(before->GetCustomField(0));
  ASSERT_NE(shoeSize, nullptr);
  shoeSize->SetValue(44);
  EXPECT_EQ(shoeSize->FieldName(), "SHOE_SIZE");
  EXPECT_EQ(before->GetCustomCaption(0), "Shoe size");
  before->Name()->SetValue("Grace Hopper");
  // The table has a BIRTHDAY column by now, but this contact still saves with the one custom field
  // it was built with. It is the only contact saved, so the query at the end finds a single row.
  fEngine->Update(before.get());
  TomDBContact::ResetTemplate();
  before.reset();  // the last holder of the first descriptions
  EXPECT_EQ(Scalar("select SHOE_SIZE from CONTACTS"), "44");
}

TEST_P(ContactsOnEachEngineTest, CustomColumnsAreWrittenAndReadLikeFixedOnes) {
  // The order of these calls fixes the custom indexes used below: 0 SHOE_SIZE, 1 VIP, 2 BIRTHDAY,
  // 3 CREDIT, 4 NICKNAME. The casts depend on it, since each expects the property class that
  // belongs to the field type. Index 2 is not set, to show that an untouched date comes back as
  // null.
  Describe("SHOE_SIZE", "Shoe size", "Number");
  Describe("VIP", "Very important", "YesNo");
  Describe("BIRTHDAY", "Birthday", "Date");
  Describe("CREDIT", "Credit", "Decimal");
  Describe("NICKNAME", "Nickname", "Character");
  for (const char* column : {"SHOE_SIZE INTEGER", "VIP BOOLEAN", "BIRTHDAY DATETIME",
                             "CREDIT FLOAT", "NICKNAME VARCHAR(50)"}) {
    AddColumn(column);
  }
  TomDBContact written;
  written.Name()->SetValue("Grace Hopper");
  dynamic_cast<TomIntegerProperty*>(written.GetCustomField(0))->SetValue(38);
  dynamic_cast<TomBooleanProperty*>(written.GetCustomField(1))->SetValue(true);
  dynamic_cast<TomCurrencyProperty*>(written.GetCustomField(3))
      ->SetValue(Currency::FromDouble(1.2345));
  dynamic_cast<TomStringProperty*>(written.GetCustomField(4))->SetValue("Amazing Grace");
  fEngine->Update(&written);
  // Update has to fill in the key of a new contact, because the second contact is loaded by that
  // value.
  ASSERT_GT(written.ContactInt()->Value(), 0);

  TomDBContact read;
  fEngine->Query(&read, static_cast<std::int64_t>(written.ContactInt()->Value()));
  EXPECT_EQ(read.Name()->Value(), "Grace Hopper");
  EXPECT_EQ(dynamic_cast<TomIntegerProperty*>(read.GetCustomField(0))->Value(), 38);
  EXPECT_TRUE(dynamic_cast<TomBooleanProperty*>(read.GetCustomField(1))->Value());
  EXPECT_TRUE(read.GetCustomField(2)->IsNull()) << "a date left empty stays null";
  EXPECT_EQ(dynamic_cast<TomCurrencyProperty*>(read.GetCustomField(3))->Value(),
            Currency::FromDouble(1.2345));
  EXPECT_EQ(dynamic_cast<TomStringProperty*>(read.GetCustomField(4))->Value(), "Amazing Grace");
}

TEST_P(ContactsOnEachEngineTest, AListQueryLoadsTheCustomColumns) {
  Describe("SHOE_SIZE", "Shoe size", "Number");
  AddColumn("SHOE_SIZE INTEGER");
  // Grace is inserted before Alan, while the query sorts by name. The expected order, Alan then
  // Grace, can therefore not come from the insertion order.
  Sql("INSERT INTO CONTACTS (CONTACT_ID, CONTACT_NAME, SHOE_SIZE) VALUES "
      "('{6F1C7A10-2B1E-4C55-9A51-0D6C1E8B0001}', 'Grace', 38), "
      "('{6F1C7A10-2B1E-4C55-9A51-0D6C1E8B0002}', 'Alan', 44)");
  TomObjectSet contacts(TomDBContact::ClassInfo());
  // The sort property is taken from the template, and templ keeps hold of that template while the
  // query uses the property.
  const auto templ = TomDBContact::GetTypedTemplate();
  fEngine->Query(&contacts, nullptr, {templ->Name()}, -1);
  ASSERT_EQ(contacts.Count(), 2);
  std::vector<std::pair<std::string, int>> sizes;
  for (TOmObject* object : contacts) {
    // The static_cast is valid because the set was created with the class info of TomDBContact, so
    // its objects are contacts.
    const auto* contact = static_cast<const TomDBContact*>(object);
    sizes.emplace_back(
        contact->Name()->Value(),
        dynamic_cast<const TomIntegerProperty*>(contact->GetCustomField(0))->Value());
  }
  EXPECT_EQ(sizes, (std::vector<std::pair<std::string, int>>{{"Alan", 44}, {"Grace", 38}}));
}

TEST_F(ContactsTest, DescriptionsAreReadOnceUntilTheReset) {
  TomDBContact first;
  // Not seen until the next reset: the contacts table has none, and that is
  // remembered like any other answer.
  Describe("SHOE_SIZE", "Shoe size", "Number");
  // The first contact had already caused the descriptions to be read, and an empty result counts
  // as read. The row added since then is ignored until the reset, and the first contact keeps its
  // zero fields even after it.
  EXPECT_EQ(TomDBContact().CustomFieldCount(), 0);
  TomDBContact::ResetTemplate();
  EXPECT_EQ(TomDBContact().CustomFieldCount(), 1);
  EXPECT_EQ(first.CustomFieldCount(), 0);
}

TEST_F(ContactsTest, LoadCustomFieldsTakesTheEngineGivenBeforeTheProcessWideOne) {
  Describe("SHOE_SIZE", "Shoe size", "Number");
  IomDBEngine* const engine = DBEngine;
  // With the global engine gone, only the argument can supply the descriptions. The contact built
  // next needs no engine, since the set is already loaded. The reset and second load repeat this
  // for the template.
  DBEngine = nullptr;
  try {
    TomDBContact::LoadCustomFields(engine);
    EXPECT_EQ(TomDBContact().CustomFieldCount(), 1);
    TomDBContact::ResetTemplate();
    TomDBContact::LoadCustomFields(engine);
    EXPECT_EQ(TomDBContact::GetTypedTemplate()->CustomFieldCount(), 1);
  } catch (...) {
    // The global pointer is put back on the error path too, so that a failed test does not leave
    // the teardown and later tests without an engine.
    DBEngine = engine;
    throw;
  }
  DBEngine = engine;
}

TEST_F(ContactsTest, WithoutAnEngineNoContactAndNoTemplateIsBuilt) {
  IomDBEngine* const engine = DBEngine;
  DBEngine = nullptr;
  auto expectNoEngine = [](const auto& aBuild) {
    try {
      aBuild();
      ADD_FAILURE() << "expected EAssertionFailed";
    } catch (const EAssertionFailed& e) {
      // rfind with position 0 looks only at the start of the text, so the message may go on after
      // this sentence.
      EXPECT_EQ(std::string(e.what()).rfind("Unable to locate database engine.", 0), 0u)
          << e.what();
    }
  };
  // SetUp has just reset the descriptions, so each of the three calls has to read them and needs
  // an engine. With a set already loaded, a contact could be built without one.
  expectNoEngine([] { TomDBContact contact; });
  expectNoEngine([] { TomDBContact::GetTypedTemplate(); });
  expectNoEngine([] { TomDBContact::LoadCustomFields(); });
  DBEngine = engine;
  EXPECT_EQ(TomDBContact().CustomFieldCount(), 0);
}

TEST_F(ContactsTest, AFailedLoadLeavesNoDescriptionsAndTheNextContactTriesAgain) {
  Describe("SHOE_SIZE", "Shoe size", "Number");
  // Renaming the table makes the read itself fail. An empty answer is remembered until a reset,
  // but a failure must not be: after the table is renamed back, the next contact finds the field
  // without any ResetTemplate.
  Sql("ALTER TABLE CONTACTFIELDS RENAME TO CONTACTFIELDS_AWAY");
  EXPECT_THROW(TomDBContact(), EDatabaseError);
  EXPECT_THROW(TomDBContact::LoadCustomFields(), EDatabaseError);
  Sql("ALTER TABLE CONTACTFIELDS_AWAY RENAME TO CONTACTFIELDS");
  EXPECT_EQ(TomDBContact().CustomFieldCount(), 1);
}

// Contacts and contact templates built on several threads while another
// thread keeps adding and removing a field and resetting: every contact is
// built from one whole set of descriptions, and (under ThreadSanitizer) no
// access races.
TEST_F(ContactsTest, ContactsBuiltOnSeveralThreadsWhileAnotherResets) {
  Describe("SHOE_SIZE", "Shoe size", "Number");
  AddColumn("SHOE_SIZE INTEGER");
  // The EXTRA column exists from the start and stays, and only its description comes and goes.
  // List queries therefore work with either set, and no ALTER TABLE runs while the builders read.
  AddColumn("EXTRA INTEGER");
  Sql("INSERT INTO CONTACTS (CONTACT_ID, CONTACT_NAME) VALUES "
      "('{6F1C7A10-2B1E-4C55-9A51-0D6C1E8B0001}', 'Grace')");
  std::atomic<bool> done{false};
  std::atomic<int> built{0};
  std::atomic<int> withExtra{0};

  auto builder = [&] {
    while (!done) {
      TomDBContact contact;
      const int count = contact.CustomFieldCount();
      // A contact must match one of two complete sets: SHOE_SIZE alone with 26 properties, or
      // SHOE_SIZE and EXTRA with 27. A count, name or total that fits neither means that two sets
      // were mixed.
      const bool whole = (count == 1 || count == 2) &&
                         contact.GetCustomField(0)->FieldName() == "SHOE_SIZE" &&
                         (count == 1 || contact.GetCustomField(1)->FieldName() == "EXTRA") &&
                         contact.PropertiesCount() == 25 + count;
      EXPECT_TRUE(whole) << count;
      if (count == 2) {
        ++withExtra;
      }
      const auto templ = TomDBContact::GetTypedTemplate();
      EXPECT_GE(templ->CustomFieldCount(), 1);
      // The counter is shared by the builders, so every eighth contact overall triggers a list
      // query. It uses a property of templ, which has to stay valid even if a reset happens in the
      // middle of the query.
      if (++built % 8 == 0) {
        TomObjectSet list(TomDBContact::ClassInfo());
        fEngine->Query(&list, nullptr, {templ->Name()}, 5);
        EXPECT_EQ(list.Count(), 1);
      }
    }
  };
  std::vector<std::thread> builders;
  for (int i = 0; i < 3; ++i) {
    builders.emplace_back(builder);
  }
  for (int round = 0; round < 20; ++round) {
    // A new object each round gives a new row with its own id. Both the insert and the delete are
    // followed by a reset, so the builders can meet either set.
    TomDBContactField extra;
    extra.TableName()->SetValue("CONTACTS");
    extra.FieldName()->SetValue("EXTRA");
    extra.FieldType()->SetValue("Number");
    fEngine->Update(&extra);
    TomDBContact::ResetTemplate();
    fEngine->Delete(&extra);
    TomDBContact::ResetTemplate();
  }
  // The builders use local variables and the engine by reference, so they must be told to stop and
  // be joined before the test returns.
  done = true;
  for (std::thread& t : builders) {
    t.join();
  }
  EXPECT_GT(built, 0);
  RecordProperty("contacts_built", built.load());
  // How many contacts saw the extra field depends on thread timing, so the number is recorded and
  // not asserted.
  RecordProperty("contacts_with_extra", withExtra.load());
}

}  // namespace
}  // namespace zorb
