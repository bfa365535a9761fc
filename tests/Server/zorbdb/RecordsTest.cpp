/*
 * Checks the record classes at two levels: as plain objects in memory, and as rows that an engine
 * writes and reads back. A record keeps its values in property objects that also know whether they
 * are null or changed, so many checks look at those states and not just at the values. The round
 * trips save one object with Update, load a second one by key or GUID with Query, and compare the
 * two, which shows that the values came from the database. The lookup of record classes by name
 * and the loading of rows from a plain query are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/AsciiText.h"
#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/ObjectRowLoader.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"
#include "Server/zorbdb/models/u_omLockInfo.h"
#include "Server/zorbdb/models/u_omStringItem.h"
#include "Server/zorbdb/models/u_omdbGlobalSetting.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "support/HelpdeskFixture.h"

namespace zorb {
namespace {

// The helpdesk's tables: on SQLite alone (TEST_F), or on each engine.
using HelpdeskEngineTest = test::HelpdeskEngineFixture;
using HelpdeskRecordsTest = test::OnEachEngine<test::HelpdeskEngineFixture>;
// The TEST_P tests below get their engines from this line; without it they would have no instances
// to run.
INSTANTIATE_TEST_SUITE_P(Engines, HelpdeskRecordsTest, test::kEachEngine, test::EngineTestName);

TEST(RecordClassesTest, AreRegisteredByNameInAnyCase) {
  for (const char* name : {"TomDBUser", "tomdbuser", "TOMLOCKINFO", "TomStringItem",
                           "tomDBPragmaTableInfo", "TomdbGlobalSetting"}) {
    const TomObjectClass cls = ObjectRegistry()->GetObjectClass(name);
    ASSERT_NE(cls, nullptr) << name;
    // Asking twice must give the same template: a class has one, shared by its users.
    EXPECT_EQ(cls->GetTemplate(), cls->GetTemplate());
    EXPECT_EQ(cls->Create()->ClassType(), cls);
  }
  // Templates of different classes must be different objects. The cast brings both pointers to
  // types that can be compared.
  EXPECT_NE(TomLockInfo::GetTypedTemplate().get(),
            static_cast<TOmObject*>(TomStringItem::GetTypedTemplate().get()));
}

TEST(RecordClassesTest, ANewGlobalSettingHasItsDefaults) {
  // The constructor stamps the setting with the current time, so the clock is read on both sides
  // of it. The bounds are inclusive because the clock may not advance in between.
  const TDateTime before = Now();
  TomdbGlobalSetting setting;
  const TDateTime after = Now();
  EXPECT_EQ(setting.SettingVersion()->Value(), 1);
  // The default version counts as unchanged, while the newly made id below counts as changed.
  EXPECT_FALSE(setting.SettingVersion()->IsDirty());
  EXPECT_TRUE(setting.SettingId()->IsDirty());
  EXPECT_FALSE(setting.SettingId()->Value().IsEmpty());
  EXPECT_EQ(setting.ModifiedBy()->Value(), CurrentUserStamp());
  EXPECT_GE(setting.ModifiedOn()->Value(), before);
  EXPECT_LE(setting.ModifiedOn()->Value(), after);
  // The name starts as empty text, which is not the same as null; compare the string item below,
  // which does start null.
  EXPECT_FALSE(setting.SettingName()->IsNull());
  EXPECT_EQ(setting.SettingName()->Value(), "");
  EXPECT_FALSE(setting.SettingValue()->IsNull());
  EXPECT_TRUE(setting.SettingInt()->IsDirty());  // the primary key starts dirty
  // A second setting, made only for this line, must get a GUID of its own.
  EXPECT_NE(TomdbGlobalSetting().SettingId()->Value(), setting.SettingId()->Value());
}

TEST(RecordClassesTest, ALockDescriptionClearsForReuse) {
  TomLockInfo lock;
  // Kept as a copy, because Clear replaces the id.
  const TGUID first = lock.LockId()->Value();
  lock.LockedObjectId()->SetValue(NewRecordGuid());
  lock.LockedObjectClass()->SetValue("TomDBUser");
  lock.LockedBy()->SetValue("agent");
  EXPECT_EQ(lock.GetObjectName(), "TomDBUser " + lock.LockedObjectId()->ToString());
  lock.Clear();
  // Clear does not blank the lock's own id but draws a new one, so a reused object describes a new
  // lock.
  EXPECT_NE(lock.LockId()->Value(), first);
  EXPECT_EQ(lock.LockedBy()->Value(), "");
  // The name is the class, a blank and the object's GUID. With an empty class only the separating
  // blank and the zero GUID remain.
  EXPECT_EQ(lock.GetObjectName(), " {00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(TomLockInfo().GetObjectName(), " {00000000-0000-0000-0000-000000000000}");
}

TEST(RecordClassesTest, AStringItemStartsNull) {
  TomStringItem item;
  EXPECT_TRUE(item.Item()->IsNull());
  EXPECT_TRUE(item.Id()->IsRecordGuid());
  item.Item()->SetValue("a message");
  EXPECT_EQ(item.Item()->ToString(), "a message");
}

// The properties are compared with the table's columns by position as well as by name. A column
// added to USERS therefore needs its property at the same place in the class.
TEST_P(HelpdeskRecordsTest, AUserHasTheColumnsOfUsersInOrder) {
  TomDBUser user;
  // PostgreSQL names the columns in lower case.
  std::vector<std::string> names;
  for (const TOmProperty* property : user)
    names.push_back(UpperCaseAscii(property->FieldName()));
  std::vector<std::string> columns;
  TDBQuery query(fEngine->FDConnection1());
  // Each engine lists its columns through its own catalogue, sorted by position; without the
  // sorting the row order would not be guaranteed.
  for (query.Open(OnPostgreSQL() ? "select column_name from information_schema.columns where "
                                   "table_name = 'users' order by ordinal_position"
                                 : "select name from pragma_table_info('USERS') order by cid");
       !query.Eof(); query.Next()) {
    columns.push_back(UpperCaseAscii(query.Fields(0).AsString()));
  }
  EXPECT_EQ(names, columns);
  EXPECT_TRUE(user.UserActive()->Value());
  EXPECT_FALSE(user.UserActive()->IsDirty());
  // These compare property pointers, not values: the list interfaces must hand out the record's
  // own key and name properties.
  EXPECT_EQ(Supports<IomListKeyValue>(&user)->GetListKeyValue(), user.UserInt());
  EXPECT_EQ(Supports<IomListDisplayValue>(&user)->GetListDisplayValue(), user.OpName());
  EXPECT_FALSE(user.UserInt()->IsReportable());
  EXPECT_TRUE(user.OpName()->IsReportable());
}

// The second argument of CheckSecurity says whether the super-user flag may stand in for a missing
// right. With false only the user's own bits count.
TEST(UserRecordTest, RightsComeFromTheBitsOrTheSuperUserFlag) {
  TomDBUser user;
  EXPECT_FALSE(user.CheckSecurity(TUserSecurityFlag::SEC_ADD_CONTACT, true));
  user.SetSecurity(TUserSecurityFlag::SEC_ADD_CONTACT, true);
  // Pins the stored text of the rights. If the flags were numbered or packed differently, rights
  // already saved would be read as other ones.
  EXPECT_EQ(user.SecurityFlags()->Value(), "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_TRUE(user.CheckSecurity(TUserSecurityFlag::SEC_ADD_CONTACT, false));
  EXPECT_FALSE(user.CheckSecurity(TUserSecurityFlag::SEC_NEW_EMAIL, false));

  TomDBUser super;
  super.IsSuperUser()->SetValue(true);
  // A super user without any bits set has every right when the flag counts and none when it does
  // not.
  for (int flag = 0; flag < kUserSecurityFlagCount; ++flag) {
    EXPECT_TRUE(super.CheckSecurity(static_cast<TUserSecurityFlag>(flag), true));
    EXPECT_FALSE(super.CheckSecurity(static_cast<TUserSecurityFlag>(flag), false));
  }
}

TEST(UserRecordTest, PasswordsCheckAgainstTheLoginId) {
  TomDBUser user;
  // The login id goes into the hash, in upper case, so it has to be set before the password.
  user.OperId()->SetValue("Agent7");
  user.SetPassword("S3cret!");
  EXPECT_EQ(user.OpPass()->Value(), TUserUtils::HashUsernamePassword("AGENT7", "S3cret!"));
  EXPECT_TRUE(user.ValidPassword("S3cret!"));
  EXPECT_FALSE(user.ValidPassword("s3cret!"));
  // Another case of the same id keeps the password valid; another id makes it invalid until it is
  // set again.
  user.OperId()->SetValue("AGENT7");
  EXPECT_TRUE(user.ValidPassword("S3cret!"));
  user.OperId()->SetValue("agent8");
  EXPECT_FALSE(user.ValidPassword("S3cret!"));

  // Setting and checking also agree when no login id was given.
  TomDBUser anonymous;
  anonymous.SetPassword("pw");
  EXPECT_TRUE(anonymous.ValidPassword("pw"));
}

TEST_P(HelpdeskRecordsTest, AGlobalSettingRoundTripsThroughTheEngine) {
  TomdbGlobalSetting setting;
  setting.SettingName()->SetValue("MailServer");
  setting.SettingValue()->SetValue("smtp.example.org");
  setting.SettingFlags()->SetValue(3);
  fEngine->Update(&setting);
  // Update has put the key of the new row into the saved object.
  ASSERT_GT(setting.SettingInt()->Value(), 0);

  TomdbGlobalSetting loaded;
  fEngine->Query(&loaded, setting.SettingId()->Value());
  EXPECT_EQ(loaded.SettingInt()->Value(), setting.SettingInt()->Value());
  EXPECT_EQ(loaded.SettingValue()->Value(), "smtp.example.org");
  EXPECT_EQ(loaded.SettingFlags()->Value(), 3);
  EXPECT_EQ(loaded.SettingVersion()->Value(), 1);
  EXPECT_EQ(loaded.ModifiedBy()->Value(), setting.ModifiedBy()->Value());
  // A TDateTime counts days, so 1/86400000 is one millisecond, the precision the stored time may
  // be cut to. The 1e-9 allows for rounding in the floating-point subtraction.
  EXPECT_LT(std::fabs(loaded.ModifiedOn()->Value() - setting.ModifiedOn()->Value()),
            1.0 / 86400000.0 + 1e-9);
  EXPECT_FALSE(loaded.IsDirty());

  loaded.SettingValue()->SetValue("mail.example.org");
  // Saving a loaded record must change its row, not add another: the count below stays 1.
  fEngine->Update(&loaded);
  TomObjectSet all(TomdbGlobalSetting::ClassInfo());
  fEngine->Query(&all, nullptr, {}, -1);
  ASSERT_EQ(all.Count(), 1);
  EXPECT_EQ(static_cast<TomdbGlobalSetting*>(all.GetObject(0))->SettingValue()->Value(),
            "mail.example.org");
  fEngine->Delete(&loaded);
  // Delete removes the row but leaves the object usable, so it can still be passed to Count.
  EXPECT_EQ(fEngine->Count(&loaded, nullptr), 0);
}

TEST_F(HelpdeskEngineTest, TableInfoRowsLoadIntoPragmaObjects) {
  Sql("create table THREE (A integer primary key, B text not null default 'x', C real)");
  TomObjectSet columns(TomDBPragmaTableInfo::ClassInfo());
  TDBQuery query(fEngine->FDConnection1());
  query.Open("pragma table_info(THREE)");
  // One loader serves all rows: it is made once the query is open, and fills a new object of the
  // set for each row.
  TObjectRowLoader loader(query);
  for (; !query.Eof(); query.Next())
    loader.LoadObjectFromRow(columns.Add());
  ASSERT_EQ(columns.Count(), 3);
  std::string summary;
  for (TOmObject* object : columns) {
    auto* column = static_cast<TomDBPragmaTableInfo*>(object);
    // Gives position, name, * for the primary key, ! for NOT NULL, then the default. B becomes
    // 1B!'x', its default keeping the quotes because SQLite reports it as SQL text. A has no !
    // since its declaration does not say NOT NULL.
    summary += std::to_string(column->cid()->Value()) + column->fieldname()->Value() +
               (column->IsPrimarykey()->Value() ? "*" : "") +
               (column->fieldNotNull()->Value() ? "!" : "") + column->DefaultValue()->Value() + " ";
  }
  EXPECT_EQ(summary, "0A* 1B!'x' 2C ");
}

TEST_P(HelpdeskRecordsTest, AUserRoundTripsWithItsRightsAndPassword) {
  TomDBUser user;
  user.OperId()->SetValue("helper");
  user.OpName()->SetValue("Helen Helper");
  user.SetPassword("pw");
  user.SetSecurity(TUserSecurityFlag::SEC_VIEW_ALL, true);
  fEngine->Update(&user);
  TomDBUser loaded;
  // The explicit type selects the lookup by integer key, as opposed to the one by GUID used for
  // the setting above.
  fEngine->Query(&loaded, std::int64_t{user.UserInt()->Value()});
  // Needs both the login id and the hash to have come back, as the check hashes the two together.
  EXPECT_TRUE(loaded.ValidPassword("pw"));
  EXPECT_TRUE(loaded.CheckSecurity(TUserSecurityFlag::SEC_VIEW_ALL, false));
  EXPECT_FALSE(loaded.CheckSecurity(TUserSecurityFlag::SEC_VIEW_TASKS, false));
  EXPECT_TRUE(loaded.UserActive()->Value());
  // Reads the column directly: the default was never set by the test, yet it reaches the row, and
  // as 1 on each engine.
  EXPECT_EQ(Scalar("select USERACTIVE from USERS"), "1");
}

}  // namespace
}  // namespace zorb
