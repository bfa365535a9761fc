// The object routes without a socket: a real helpdesk database in a temporary
// folder, the engine as the server holds it, and callers made in the test.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/DataAccess.h"
#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/EngineHost.h"
#include "Server/appserver/ResourceRoutes.h"
#include "Server/zorbdb/DatabaseDump.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omDBContact.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Shared/unUserUtils.h"
#include "support/HelpdeskFixture.h"
#include "support/TestSupport.h"

namespace zorb::server {
namespace {

using nlohmann::json;

// Calls the resource handler directly with hand-built requests and callers, then checks the
// response and often the rows left in SQLite. Each test starts from the three contacts, one
// setting and one user seeded here, whose integer keys follow the insert order from 1. The host
// object is created first, because the SQL helpers reach the engine through a process-wide
// singleton. The contact template is shared state as well and is reset around each test. Two
// table-driven suites build on the same fixture, one for refused requests and one for the right
// each operation needs.
constexpr const char* kSeed =
    "insert into CONTACTS (CONTACT_ID, CONTACT_NAME, COMPANY_NAME, CITY, PRODUCT_INT, "
    "CREATED_ON, CREATED_BY, MODIFIED_BY) values "
    "('{11111111-1111-1111-1111-111111111111}', 'Ada Lovelace', 'Engines', 'London', 3, "
    "'2024-03-05 10:30:00.000', 1, 1),"
    "('{22222222-2222-2222-2222-222222222222}', 'Grace Hopper', 'Navy', 'Arlington', NULL, "
    "'2024-01-02 08:00:00.000', 1, 1),"
    "('{33333333-3333-3333-3333-333333333333}', 'Alan Turing', 'Bletchley', 'London', 3, "
    "'2023-12-31 23:59:59.999', 1, 1);"
    "insert into GLOBALSETTINGS (SETTING_ID, SETTING_NAME, SETTING_VALUE, SETTING_FLAGS, "
    "SETTING_VERSION, MODIFIED_BY, MODIFIED_ON) values "
    "('{44444444-4444-4444-4444-444444444444}', 'MailServer', 'mail.example.org', 0, 1, "
    "'admin', '2024-01-01 00:00:00.000');"
    "insert into USERS (USER_ID, OPERID, OPPASS, OPNAME, OPSESSION, OP_CM_PASSWORD, SUPERVISOR, "
    "SUPER_USER, USERACTIVE, SECURITY_FLAGS) values "
    "('{55555555-5555-5555-5555-555555555555}', 'clerk', 'HASH', 'A Clerk', 'SESSION', 'CMPW', "
    "0, 0, 1, 'AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=')";

// Who asks.
enum class Who { Administrator, SuperUser, NoRights, Right };

// The default is a super user, so a test that is not about rights can leave the caller out. Right
// is read only when Kind is Who::Right; for the other kinds its value has no effect.
struct TCaller {
  Who Kind = Who::SuperUser;
  TUserSecurityFlag Right = TUserSecurityFlag::SEC_ADD_CONTACT;
};

// UserInt is 1 for each kind of caller, which is also the key of the seeded user. That is why
// DELETE /v1/users/1 in the refusal table counts as a user deleting themselves.
TApiCaller MakeCaller(const TCaller& aCaller) {
  TApiCaller caller;
  caller.UserInt = 1;
  caller.Login = "tester";
  caller.Supervisor = aCaller.Kind == Who::Administrator;
  caller.SuperUser = aCaller.Kind == Who::SuperUser;
  // Setting one bit on an empty flag text gives a caller with that single right. The other kinds
  // keep the default flags, and NoRights also has both administrator marks false.
  if (aCaller.Kind == Who::Right)
    caller.SecurityFlags = TUserUtils::SetSecurityBit(static_cast<int>(aCaller.Right), true, "");
  return caller;
}

// Keeps the case tables short: a caller who is no administrator and holds just this one right.
TCaller With(TUserSecurityFlag aRight) {
  return {Who::Right, aRight};
}

class ResourceRoutesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The template belongs to the class and not to one database, while several tests add or drop
    // columns of CONTACTS. It is cleared before the new database is opened, so that columns from
    // an earlier test do not carry over.
    TomDBContact::ResetTemplate();
    const std::string database = fDir.File("helpdesk.db3");
    test::CreateHelpdeskDatabase(database);
    // The database file has to exist before the host is given its path, and the seed has to wait
    // for the host, because Sql works through the engine's singleton connection.
    fHost = std::make_unique<TEngineHost>(TEngineOptions{database, fDir.File("backups"), "", ""});
    Sql(kSeed);
  }
  void TearDown() override {
    // The host goes first, while the temporary folder with its database is still there; fDir is
    // removed only when the fixture itself is destroyed.
    fHost.reset();
    TomDBContact::ResetTemplate();
  }

  // This is the engine's own connection, so the checks read what the routes wrote without opening
  // a second one. The handle stays with the engine and must not be closed here.
  sqlite3* Db() const { return TDBOServer::GetSingleton().FDConnection1().Handle(); }
  void Sql(const std::string& aSQL) {
    TDBCommand(TDBOServer::GetSingleton().FDConnection1()).Execute(aSQL);
  }
  // Gives the first row only, or an empty string when there is none. Values carry a type mark and
  // columns are joined by a bar: a text, a zero and a null read as t:x|i:0|n:. This lets a test
  // tell a stored 0 from a NULL.
  std::string Scalar(const std::string& aSQL) {
    const std::vector<std::string> rows = test::DumpRows(Db(), aSQL);
    return rows.empty() ? "" : rows[0];
  }
  // The database as one text, taken before and after a request to show that a refusal left no
  // trace.
  std::string Dump() { return test::DatabaseDump(Db()); }

  // No login takes place: the caller is made from aCaller and handed straight to the handler
  // together with the password policy. Only the request's own handling is under test here, not
  // sessions or sockets.
  THttpResponse Send(const std::string& aMethod, const std::string& aTarget,
                     const std::string& aBody = "", const TCaller& aCaller = {},
                     const std::string& aContentType = "application/json") {
    THttpRequest request;
    request.Method = aMethod;
    request.Target = aTarget;
    request.Body = aBody;
    // POST and PATCH carry the type even with an empty body. The empty_body case depends on this:
    // it expects the JSON parser's 400 and not a 415 about the content type. A GET or DELETE
    // without a body gets no such header.
    if (!aBody.empty() || aMethod == "POST" || aMethod == "PATCH")
      request.Headers.emplace_back("Content-Type", aContentType);
    request.Peer = "unix uid 0";
    return HandleResourceRequest(request, MakeCaller(aCaller), fPolicy);
  }
  // For answers that succeed: problems come as application/problem+json and would fail the content
  // type check. The checks are EXPECTs, so a wrong status is reported with the body and the test
  // still goes on.
  json SendJson(const std::string& aMethod, const std::string& aTarget, int aStatus,
                const std::string& aBody = "", const TCaller& aCaller = {}) {
    const THttpResponse response = Send(aMethod, aTarget, aBody, aCaller);
    EXPECT_EQ(response.Status, aStatus) << aMethod << " " << aTarget << ": " << response.Body;
    EXPECT_EQ(response.ContentType, "application/json") << response.Body;
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing out of the test.
    return json::parse(response.Body, nullptr, false);
  }
  // Keeps the order of the list, so comparing the result checks the sorting as well as which rows
  // were chosen. Each item must hold aField as a text, since get throws on another type.
  static std::vector<std::string> Names(const json& aList, const char* aField = "CONTACT_NAME") {
    std::vector<std::string> names;
    for (const json& item : aList)
      names.push_back(item[aField].get<std::string>());
    return names;
  }

  test::TempDir fDir;
  // Passwords need at least 8 characters: "short" has 5 and is refused in the table below, "long
  // enough" has 11 and is taken.
  TPasswordPolicy fPolicy{8};
  std::unique_ptr<TEngineHost> fHost;
};

// ---------------------------------------------------------------------------
// Contacts

TEST_F(ResourceRoutesTest, AContactShowsEveryColumnTypedByItsKind) {
  const json contact = SendJson("GET", "/v1/contacts/1", 200);
  EXPECT_EQ(contact["CONTACT_INT"], 1);
  EXPECT_EQ(contact["CONTACT_ID"], "{11111111-1111-1111-1111-111111111111}");
  EXPECT_EQ(contact["CONTACT_NAME"], "Ada Lovelace");
  EXPECT_EQ(contact["PRODUCT_INT"], 3);
  // The seed gives neither CATEGORY_INT, EXTERNAL_ID nor NOTES. The first two come back as null
  // but NOTES as an empty text, so a column without a value does not look the same for each
  // column.
  EXPECT_EQ(contact["CATEGORY_INT"], nullptr);
  // The row was stored with a space between date and time; the answer puts a T there.
  EXPECT_EQ(contact["CREATED_ON"], "2024-03-05T10:30:00.000");
  EXPECT_EQ(contact["EXTERNAL_ID"], nullptr);
  EXPECT_EQ(contact["NOTES"], "");
  // Counts the columns of CONTACTS as the API shows them, so a new fixed column has to raise this
  // number.
  EXPECT_EQ(contact.size(), 25u);
  // The order is checked on the raw text because nlohmann::json sorts object keys, so the parsed
  // contact no longer shows it. Calling rfind with position 0 can match only at the start, which
  // makes it a test for a prefix.
  const std::string body = Send("GET", "/v1/contacts/1").Body;
  EXPECT_EQ(body.rfind(R"({"CONTACT_INT":1,"CONTACT_ID":"{1111)", 0), 0u) << "in column order";
}

TEST_F(ResourceRoutesTest, ContactListsFilterOrderAndPage) {
  // Without an order the contacts come by key, 1 to 3, which is the order of the seed.
  EXPECT_EQ(Names(SendJson("GET", "/v1/contacts", 200)),
            (std::vector<std::string>{"Ada Lovelace", "Grace Hopper", "Alan Turing"}));
  EXPECT_EQ(Names(SendJson("GET", "/v1/contacts?order=CONTACT_NAME", 200)),
            (std::vector<std::string>{"Ada Lovelace", "Alan Turing", "Grace Hopper"}));
  // A leading minus sorts downwards, and the column name is taken in either case. Downwards the
  // names are Grace, Alan, Ada, and the limit of 2 cuts off Ada.
  EXPECT_EQ(Names(SendJson("GET", "/v1/contacts?order=-contact_name&limit=2", 200)),
            (std::vector<std::string>{"Grace Hopper", "Alan Turing"}));
  // By date the order is Alan (2023-12-31), Grace (2024-01-02), Ada (2024-03-05). The offset is
  // applied after sorting and skips Alan; it also works without a limit.
  EXPECT_EQ(Names(SendJson("GET", "/v1/contacts?order=CREATED_ON&offset=1", 200)),
            (std::vector<std::string>{"Grace Hopper", "Ada Lovelace"}));
  // Several filters must all hold. Contacts 1 and 3 are both in London with product 3, and the
  // descending key puts 3, Alan, first.
  EXPECT_EQ(
      Names(SendJson("GET", "/v1/contacts?city=London&PRODUCT_INT=3&order=-CONTACT_INT", 200)),
      (std::vector<std::string>{"Alan Turing", "Ada Lovelace"}));
  // A plus sign in the query stands for a space, as in form encoding.
  EXPECT_EQ(Names(SendJson("GET", "/v1/contacts?CONTACT_NAME=Grace+Hopper", 200)),
            (std::vector<std::string>{"Grace Hopper"}));
  // The filter is written with a T while the row holds a space, so the value has to be turned into
  // the stored form before it is compared. A date copied from an answer can therefore be used as a
  // filter.
  EXPECT_EQ(Names(SendJson("GET", "/v1/contacts?CREATED_ON=2024-01-02T08:00:00.000", 200)),
            (std::vector<std::string>{"Grace Hopper"}));
  // Skipping all three rows gives an empty array with status 200, not a 404.
  EXPECT_EQ(SendJson("GET", "/v1/contacts?offset=3", 200), json::array());
}

TEST_F(ResourceRoutesTest, APostedContactIsStoredWithItsKeyAndRecordGuid) {
  const THttpResponse response =
      Send("POST", "/v1/contacts",
           R"({"CONTACT_NAME": "Katherine Johnson", "city": "Hampton", "PRODUCT_INT": 0,
               "CREATED_ON": "2024-05-06", "EXTERNAL_ID": "K-1"})");
  ASSERT_EQ(response.Status, 201) << response.Body;
  const json created = json::parse(response.Body);
  // The seed used keys 1 to 3, so the next one is 4, the key that the Location header and the
  // later reads use.
  EXPECT_EQ(created["CONTACT_INT"], 4);
  // A GUID in braces has 32 hexadecimal digits, 4 hyphens and 2 braces, which makes 38 characters.
  // The next check rules out the all-zero one, which has the same length.
  EXPECT_EQ(created["CONTACT_ID"].get<std::string>().size(), 38u);
  EXPECT_NE(created["CONTACT_ID"], "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(created["CITY"], "Hampton");
  EXPECT_EQ(created["PRODUCT_INT"], 0) << "zero is a value, not null";
  // A date without a time is taken as midnight of that day.
  EXPECT_EQ(created["CREATED_ON"], "2024-05-06T00:00:00.000");
  // The whole header list is compared, so a further header on this answer would fail the test.
  EXPECT_EQ(response.Headers, (THttpHeaders{{"Location", "/v1/contacts/4"}}));
  // The answer to the POST must equal a later read in full, so it has to show stored values,
  // including the ones the request did not give.
  EXPECT_EQ(SendJson("GET", "/v1/contacts/4", 200), created);
  // Looks past the API at the row itself. The i: mark shows that PRODUCT_INT was written as the
  // number 0 and not as NULL, and the GUID must be the one that was answered.
  EXPECT_EQ(Scalar("select CONTACT_NAME, PRODUCT_INT, CONTACT_ID from CONTACTS where "
                   "CONTACT_INT = 4"),
            "t:Katherine Johnson|i:0|t:" + created["CONTACT_ID"].get<std::string>());
}

TEST_F(ResourceRoutesTest, APatchChangesOnlyTheGivenFields) {
  const json before = SendJson("GET", "/v1/contacts/2", 200);
  const json after =
      SendJson("PATCH", "/v1/contacts/2", 200,
               R"({"CITY": "New York", "PRODUCT_INT": null, "NOTES": "It's a bug"})");
  // Starting from a copy of the earlier answer means that a column the request did not name would
  // fail the comparison if it took another value. PRODUCT_INT needs no line here because contact 2
  // had null there already.
  json expected = before;
  expected["CITY"] = "New York";
  // The apostrophe would end a quoted SQL text early, so it shows that the value arrives
  // unchanged.
  expected["NOTES"] = "It's a bug";
  EXPECT_EQ(after, expected);
  EXPECT_EQ(SendJson("GET", "/v1/contacts/2", 200), expected);
  // Contact 1 does have a product, 3, so this is the request that proves null clears a value. The
  // query after it confirms a real NULL in the row.
  EXPECT_EQ(SendJson("PATCH", "/v1/contacts/1", 200, R"({"PRODUCT_INT": null})")["PRODUCT_INT"],
            nullptr);
  EXPECT_EQ(Scalar("select PRODUCT_INT from CONTACTS where CONTACT_INT = 1"), "n:");
}

TEST_F(ResourceRoutesTest, ADeletedContactIsGone) {
  const THttpResponse deleted = Send("DELETE", "/v1/contacts/3");
  EXPECT_EQ(deleted.Status, 204);
  EXPECT_EQ(deleted.Body, "");
  EXPECT_EQ(Send("GET", "/v1/contacts/3").Status, 404);
  // Deleting again is answered with 404, so a client that repeats a DELETE must expect a status
  // other than the first 204.
  EXPECT_EQ(Send("DELETE", "/v1/contacts/3").Status, 404);
  EXPECT_EQ(Scalar("select count(*) from CONTACTS"), "i:2");
}

// ---------------------------------------------------------------------------
// Users

TEST_F(ResourceRoutesTest, AUserShowsRightsAndNeverItsSecrets) {
  const json user = SendJson("GET", "/v1/users/1", 200);
  EXPECT_EQ(user["OPERID"], "clerk");
  // The flags column is translated into right names under a member of its own; the raw column
  // stays hidden, as the loop below checks.
  EXPECT_EQ(user["rights"], json::array({"SEC_ADD_CONTACT"}));
  for (const char* secret : {"OPPASS", "OP_CM_PASSWORD", "OPSESSION", "SECURITY_FLAGS"})
    EXPECT_FALSE(user.contains(secret)) << secret;
  // The loop above looks at member names only. Searching the whole text for the seeded values also
  // catches one that is shown under a different name.
  EXPECT_EQ(user.dump().find("HASH"), std::string::npos);
  EXPECT_EQ(user.dump().find("SESSION"), std::string::npos);
  // The row was seeded with 1, but the filter takes the JSON spelling, true. The refusal table
  // shows that "yes" is not taken.
  EXPECT_EQ(Names(SendJson("GET", "/v1/users?USERACTIVE=true", 200), "OPERID"),
            std::vector<std::string>{"clerk"});
}

TEST_F(ResourceRoutesTest, AUserIsWrittenWithRightsAndAPassword) {
  const json created =
      SendJson("POST", "/v1/users", 201,
               R"({"OPERID": "Helper", "OPNAME": "A Helper", "password": "long enough",
                   "rights": ["SEC_TAB_CONTACTS", "SEC_ADD_CONTACT", "SEC_NEW_EMAIL"]})");
  // The rights come back in a fixed order and not as they were sent: SEC_TAB_CONTACTS was given
  // first but is listed second.
  EXPECT_EQ(created["rights"],
            json::array({"SEC_ADD_CONTACT", "SEC_TAB_CONTACTS", "SEC_NEW_EMAIL"}));
  // USERACTIVE was not in the request, so a new user is active unless told otherwise.
  EXPECT_EQ(created["USERACTIVE"], true);
  EXPECT_FALSE(created.contains("password"));
  const int key = created["USER_INT"].get<int>();
  TomDBUser stored;
  // The API shows no password, so the user is loaded through the model, which can check one
  // against the stored hash.
  TDBOServer::GetSingleton().Query(&stored, key);
  EXPECT_TRUE(stored.ValidPassword("long enough"));
  EXPECT_TRUE(stored.CheckSecurity(TUserSecurityFlag::SEC_NEW_EMAIL, false));

  // Bits above the rights are kept when the rights change.
  const std::string high = TUserUtils::SetSecurityBit(200, true, stored.SecurityFlags()->Value());
  // The API takes rights by name, and bit 200 has none, so it has to be set directly in the table.
  // Starting from the stored flags keeps the three rights given above.
  Sql("update USERS set SECURITY_FLAGS = '" + high + "' where USER_INT = " + std::to_string(key));
  const json changed = SendJson("PATCH", "/v1/users/" + std::to_string(key), 200,
                                R"({"rights": ["SEC_VIEW_INQSTATS"], "OPNAME": "Renamed"})");
  EXPECT_EQ(changed["rights"], json::array({"SEC_VIEW_INQSTATS"}));
  // Loads the user again, as the object still holds the values from before the PATCH.
  TDBOServer::GetSingleton().Query(&stored, key);
  EXPECT_TRUE(TUserUtils::IsSecurityBitSet(200, stored.SecurityFlags()->Value()));
  // The list replaces the named rights and does not add to them: SEC_ADD_CONTACT came with the
  // POST and is gone, although bit 200 outlived the same change.
  EXPECT_FALSE(stored.CheckSecurity(TUserSecurityFlag::SEC_ADD_CONTACT, false));
  EXPECT_TRUE(stored.ValidPassword("long enough")) << "no password given, none changed";

  // A new login needs a new password, since the hash is bound to it.
  EXPECT_EQ(Send("PATCH", "/v1/users/" + std::to_string(key), R"({"OPERID": "other"})").Status,
            400);
  // Helper and HELPER differ in case only. That does not count as a new login, so no password is
  // asked for, while "other" just above is refused without one.
  EXPECT_EQ(Send("PATCH", "/v1/users/" + std::to_string(key), R"({"OPERID": "HELPER"})").Status,
            200);
  SendJson("PATCH", "/v1/users/" + std::to_string(key), 200,
           R"({"OPERID": "other", "password": "another one"})");
  // The password is checked after both fields changed in one request, so the new hash has to be
  // made with the new login. Hashing with the old one would make this check fail.
  TDBOServer::GetSingleton().Query(&stored, key);
  EXPECT_TRUE(stored.ValidPassword("another one"));
}

// ---------------------------------------------------------------------------
// Settings

TEST_F(ResourceRoutesTest, SettingsAreListedCreatedChangedAndDeleted) {
  EXPECT_EQ(Names(SendJson("GET", "/v1/settings", 200), "SETTING_NAME"),
            std::vector<std::string>{"MailServer"});
  // SETTING_VERSION is not sent and starts at 1. The key is 2 because the seeded MailServer has 1.
  const json created = SendJson("POST", "/v1/settings", 201,
                                R"({"SETTING_NAME": "Theme", "SETTING_VALUE": "dark"})");
  EXPECT_EQ(created["SETTING_INT"], 2);
  EXPECT_EQ(created["SETTING_VERSION"], 1);
  const json changed = SendJson("PATCH", "/v1/settings/2", 200, R"({"SETTING_VALUE": "light"})");
  EXPECT_EQ(changed["SETTING_VALUE"], "light");
  // Only the value was sent, so the name must have been kept.
  EXPECT_EQ(changed["SETTING_NAME"], "Theme");
  EXPECT_EQ(Send("DELETE", "/v1/settings/2").Status, 204);
  // The seeded setting is still listed, so the DELETE removed just the one it named.
  EXPECT_EQ(Names(SendJson("GET", "/v1/settings", 200), "SETTING_NAME"),
            std::vector<std::string>{"MailServer"});
}

// ---------------------------------------------------------------------------
// Contact fields

TEST_F(ResourceRoutesTest, ACustomFieldIsAddedThenCarriedByContacts) {
  const THttpResponse added =
      Send("POST", "/v1/contact-fields",
           R"({"FIELD_NAME": "SUPPORT_PLAN", "FIELD_TYPE": "TEXT", "FIELD_SIZE": 20,
               "PROMPT": " Support plan "})");
  ASSERT_EQ(added.Status, 201) << added.Body;
  const json field = json::parse(added.Body);
  EXPECT_EQ(field["FIELD_NAME"], "SUPPORT_PLAN");
  // The request says TEXT, but the field is stored and shown under its description, Character. The
  // caption is trimmed, and the table name is filled in by the server.
  EXPECT_EQ(field["FIELD_TYPE"], "Character");
  EXPECT_EQ(field["FIELD_SIZE"], 20);
  EXPECT_EQ(field["PROMPT"], "Support plan");
  EXPECT_EQ(field["TABLE_NAME"], "CONTACTS");
  // Reads the column from SQLite's own table description, so it proves that CONTACTS really
  // changed and not only the list of fields. The size of 20 becomes part of the declared type.
  EXPECT_EQ(Scalar("select type from pragma_table_info('CONTACTS') where name = 'SUPPORT_PLAN'"),
            "t:VARCHAR(20)");
  EXPECT_EQ(SendJson("GET", "/v1/contact-fields", 200), json::array({field}));
  // The field name in the path is taken in either case.
  EXPECT_EQ(SendJson("GET", "/v1/contact-fields/support_plan", 200), field);

  // The engine has been running since before the field was added, so this shows that contacts pick
  // up the new column without a restart. The key is 4, after the three seeded rows.
  const json contact = SendJson("POST", "/v1/contacts", 201,
                                R"({"CONTACT_NAME": "Plan holder", "SUPPORT_PLAN": "Premium"})");
  EXPECT_EQ(contact["SUPPORT_PLAN"], "Premium");
  EXPECT_EQ(SendJson("GET", "/v1/contacts/4", 200)["SUPPORT_PLAN"], "Premium");
  EXPECT_EQ(Names(SendJson("GET", "/v1/contacts?SUPPORT_PLAN=Premium", 200)),
            std::vector<std::string>{"Plan holder"});
  EXPECT_EQ(Scalar("select SUPPORT_PLAN from CONTACTS where CONTACT_INT = 4"), "t:Premium");

  // The \t stands in a raw C++ string, so it reaches the server as a JSON escape for a tab, which
  // is trimmed like a space. The new size has to show in the field's description and in the
  // column's declared type.
  const json widened = SendJson("PATCH", "/v1/contact-fields/SUPPORT_PLAN", 200,
                                R"({"FIELD_SIZE": 80, "PROMPT": "\tPlan "})");
  EXPECT_EQ(widened["FIELD_SIZE"], 80);
  EXPECT_EQ(widened["PROMPT"], "Plan");
  EXPECT_EQ(Scalar("select type from pragma_table_info('CONTACTS') where name = 'SUPPORT_PLAN'"),
            "t:VARCHAR(80)");
  // Widening must keep the values, so the plan written while the size was 20 is read again here.
  EXPECT_EQ(SendJson("GET", "/v1/contacts/4", 200)["SUPPORT_PLAN"], "Premium");

  // Deleting the field removes its description and the column of CONTACTS with the values in it.
  // Contact 4 stays and just no longer has the member.
  EXPECT_EQ(Send("DELETE", "/v1/contact-fields/SUPPORT_PLAN").Status, 204);
  EXPECT_EQ(Scalar("select count(*) from pragma_table_info('CONTACTS') where name = "
                   "'SUPPORT_PLAN'"),
            "i:0");
  EXPECT_EQ(SendJson("GET", "/v1/contact-fields", 200), json::array());
  EXPECT_FALSE(SendJson("GET", "/v1/contacts/4", 200).contains("SUPPORT_PLAN"));
}

TEST_F(ResourceRoutesTest, FieldTypesAreTakenByWordOrByDescription) {
  // YesNo is the description that a stored field carries, while date is the word TEXT, DATE and so
  // on, here in small letters. Both ways of naming a type are accepted.
  SendJson("POST", "/v1/contact-fields", 201,
           R"({"FIELD_NAME": "VIP", "FIELD_TYPE": "YesNo", "PROMPT": "VIP"})");
  SendJson("POST", "/v1/contact-fields", 201,
           R"({"FIELD_NAME": "RENEWAL", "FIELD_TYPE": "date", "PROMPT": "Renewal"})");
  const json contact = SendJson("POST", "/v1/contacts", 201,
                                R"({"CONTACT_NAME": "X", "VIP": true, "RENEWAL": "2025-01-31"})");
  // The custom fields have JSON types of their own: a yes/no field answers true, and a date field
  // answers the day alone, without the midnight that CREATED_ON gets.
  EXPECT_EQ(contact["VIP"], true);
  EXPECT_EQ(contact["RENEWAL"], "2025-01-31");
  // Contact 1 is older than the field, so its value is null.
  EXPECT_EQ(SendJson("GET", "/v1/contacts/1", 200)["RENEWAL"], nullptr);
  // The body is well formed and the field exists, but its type does not allow a size. That is a
  // conflict with the stored state, hence 409 and not 400.
  const THttpResponse refused = Send("PATCH", "/v1/contact-fields/VIP", R"({"FIELD_SIZE": 10})");
  EXPECT_EQ(refused.Status, 409);
  EXPECT_EQ(json::parse(refused.Body)["detail"],
            "alter_field: VIP is a YesNo field, not a text field; only text fields can be altered");
}

// ---------------------------------------------------------------------------
// Refusals: the answer, and nothing changed

struct RefusalCase {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores only.
  const char* Name;
  const char* Method;
  // Sent exactly as written. A key in the path is quoted back with its escapes, as in "There is no
  // contact 1%20OR%201=1", while a query value is quoted decoded, as in "1 OR 1=1" for the
  // CONTACT_INT filter.
  std::string Target;
  // Three cases put 400000 opening and as many closing brackets into one value. Code that walked
  // or printed such a value by recursion could run out of stack, so their details name only its
  // kind, "an array", while a plain number like 2.5 is quoted back.
  std::string Body;
  // A key that can belong to no row, such as 0, -1 or a text, is answered like an absent row with
  // 404 and not with 400. A 409 stands for a request that is understood but clashes with what is
  // stored or with who asks.
  int Status;
  // Compared in full, so changing a message means changing its case. Some texts come from
  // libraries: for the unfinished object {"CITY": the parser reads nine characters, the last a
  // space, and reports the end at column 10.
  std::string Detail;
  // Left out, the caller is a super user, so the case gets past the rights check to the refusal it
  // is about. Only the 403 cases name another caller.
  TCaller Caller = {};
  std::string ContentType = "application/json";
  // Given for the 405 cases only. Empty means that the answer must have no headers at all.
  const char* Allow = "";
};

void PrintTo(const RefusalCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

// Takes the parameter through WithParamInterface because the fixture is a testing::Test already;
// TestWithParam would bring in that base a second time.
class ResourceRefusalTest : public ResourceRoutesTest,
                            public testing::WithParamInterface<RefusalCase> {};

TEST_P(ResourceRefusalTest, AnswersAProblemAndChangesNothing) {
  const RefusalCase& c = GetParam();
  // Adds a custom field REGION by SQL, with both its description and its column, because the
  // contact-field cases need one to clash with or to change. Doing so for each case keeps the
  // starting point the same for the whole table.
  Sql("insert into CONTACTFIELDS (CONTACTFIELD_ID, PROMPT, TABLE_NAME, FIELD_NAME, FIELD_TYPE, "
      "FIELD_SIZE) values ('{66666666-6666-6666-6666-666666666666}', 'Region', 'CONTACTS', "
      "'REGION', 'Character', 30); alter table CONTACTS add REGION VARCHAR(30)");
  // The column was added behind the engine's back, so the template is dropped to keep it from
  // describing CONTACTS without REGION.
  TomDBContact::ResetTemplate();
  // Taken after REGION was added, so the comparison at the end covers the request alone.
  const std::string before = Dump();
  const THttpResponse response = Send(c.Method, c.Target, c.Body, c.Caller, c.ContentType);
  EXPECT_EQ(response.Status, c.Status) << response.Body;
  EXPECT_EQ(response.ContentType, "application/problem+json");
  const json problem = json::parse(response.Body, nullptr, false);
  // The status stands in the body as well as in the response, and the two have to agree.
  EXPECT_EQ(problem["status"], c.Status);
  EXPECT_EQ(problem["detail"], c.Detail);
  const std::string allow = c.Allow;
  if (allow.empty()) {
    EXPECT_TRUE(response.Headers.empty());
  } else {
    EXPECT_EQ(response.Headers, (THttpHeaders{{"Allow", allow}}));
  }
  // Matters most where a body starts well and fails later, as with {"CITY": "x", "NOPE": 1}: the
  // valid CITY must not have been written before NOPE was refused.
  EXPECT_EQ(Dump(), before);
}

// Neither administrator nor holder of a right. The rights table uses it too.
const TCaller kNobody{Who::NoRights};

// The groups follow the status. A fixed column such as CITY is no contact field, so deleting it as
// one gives 404, while adding a field of that name gives 409 with SQLite's own message. Values are
// checked for meaning as well as form: 2024-02-30 is written correctly, but February 2024 has 29
// days, and 3000000000 is whole but above 2147483647. Hidden columns get two answers: writing
// OPPASS says it cannot be written, while filtering by it says there is no such column.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceRefusalTest,
    testing::Values(
        // 404
        RefusalCase{"unknown_path", "GET", "/v1/contactz", "", 404,
                    "There is no resource /v1/contactz"},
        RefusalCase{"nested_path", "GET", "/v1/contacts/1/notes", "", 404,
                    "There is no resource /v1/contacts/1/notes"},
        RefusalCase{"trailing_slash", "GET", "/v1/contacts/", "", 404,
                    "There is no resource /v1/contacts/"},
        RefusalCase{"absent_contact", "GET", "/v1/contacts/99", "", 404, "There is no contact 99"},
        RefusalCase{"key_not_a_number", "GET", "/v1/contacts/1%20OR%201=1", "", 404,
                    "There is no contact 1%20OR%201=1"},
        RefusalCase{"key_zero", "DELETE", "/v1/contacts/0", "", 404, "There is no contact 0"},
        RefusalCase{"key_negative", "GET", "/v1/contacts/-1", "", 404, "There is no contact -1"},
        RefusalCase{"patch_absent", "PATCH", "/v1/contacts/99", R"({"CITY": "x"})", 404,
                    "There is no contact 99"},
        RefusalCase{"absent_user", "GET", "/v1/users/42", "", 404, "There is no user 42"},
        RefusalCase{"absent_setting", "DELETE", "/v1/settings/42", "", 404,
                    "There is no setting 42"},
        RefusalCase{"absent_field", "GET", "/v1/contact-fields/NOSUCH", "", 404,
                    "There is no contact field NOSUCH"},
        RefusalCase{"field_of_a_fixed_column", "DELETE", "/v1/contact-fields/CITY", "", 404,
                    "There is no contact field CITY"},
        RefusalCase{"field_key_sql", "DELETE", "/v1/contact-fields/X');drop%20table%20USERS;--", "",
                    404, "There is no contact field X');drop%20table%20USERS;--"},
        RefusalCase{"delete_oneself", "DELETE", "/v1/users/1", "", 409,
                    "A user cannot delete themselves"},
        RefusalCase{"views_without_a_view", "GET", "/v1/views", "", 404,
                    "There is no resource /v1/views"},
        RefusalCase{"priorities_without_a_key", "DELETE", "/v1/priorities", "", 404,
                    "There is no resource /v1/priorities"},
        // 405
        RefusalCase{"put_contact",
                    "PUT",
                    "/v1/contacts/1",
                    R"({})",
                    405,
                    "/v1/contacts/1 answers GET, PATCH, DELETE, not PUT",
                    {},
                    "application/json",
                    "GET, PATCH, DELETE"},
        RefusalCase{"delete_contacts",
                    "DELETE",
                    "/v1/contacts",
                    "",
                    405,
                    "/v1/contacts answers GET, POST, not DELETE",
                    {},
                    "application/json",
                    "GET, POST"},
        RefusalCase{"post_user_item",
                    "POST",
                    "/v1/users/1",
                    R"({})",
                    405,
                    "/v1/users/1 answers GET, PATCH, DELETE, not POST",
                    {},
                    "application/json",
                    "GET, PATCH, DELETE"},
        RefusalCase{"read_priority",
                    "GET",
                    "/v1/priorities/1",
                    "",
                    405,
                    "/v1/priorities/1 answers DELETE, not GET",
                    {},
                    "application/json",
                    "DELETE"},
        RefusalCase{"patch_settings",
                    "PATCH",
                    "/v1/settings",
                    R"({})",
                    405,
                    "/v1/settings answers GET, POST, not PATCH",
                    {},
                    "application/json",
                    "GET, POST"},
        RefusalCase{"put_fields",
                    "PUT",
                    "/v1/contact-fields",
                    R"({})",
                    405,
                    "/v1/contact-fields answers GET, POST, not PUT",
                    {},
                    "application/json",
                    "GET, POST"},
        // 415
        RefusalCase{"text_body",
                    "POST",
                    "/v1/contacts",
                    R"({"CITY": "x"})",
                    415,
                    "A body of application/json was expected, not text/plain",
                    {},
                    "text/plain"},
        RefusalCase{"form_body",
                    "PATCH",
                    "/v1/settings/1",
                    "SETTING_VALUE=x",
                    415,
                    "A body of application/json was expected, not "
                    "application/x-www-form-urlencoded",
                    {},
                    "application/x-www-form-urlencoded"},
        // 400: the body
        RefusalCase{"malformed_json", "POST", "/v1/contacts", R"({"CITY": )", 400,
                    "The body is not JSON: [json.exception.parse_error.101] parse error at line "
                    "1, column 10: syntax error while parsing value - unexpected end of input; "
                    "expected '[', '{', or a literal"},
        RefusalCase{"empty_body", "POST", "/v1/settings", "", 400,
                    "The body is not JSON: [json.exception.parse_error.101] parse error at line "
                    "1, column 1: syntax error while parsing value - unexpected end of input; "
                    "expected '[', '{', or a literal"},
        RefusalCase{"number_overflow", "POST", "/v1/contacts", R"({"NOTES": [2.5e308]})", 400,
                    "The body is not JSON: [json.exception.out_of_range.406] number overflow "
                    "parsing '2.5e308'"},
        RefusalCase{"array_body", "POST", "/v1/contacts", R"([1, 2])", 400,
                    "A JSON object was expected"},
        RefusalCase{"unknown_field", "POST", "/v1/contacts", R"({"CITY": "x", "NOPE": 1})", 400,
                    "There is no column NOPE in contacts"},
        RefusalCase{"field_with_sql_name", "PATCH", "/v1/contacts/1", R"({"CITY = 'x'; --": "y"})",
                    400, "There is no column CITY = 'x'; -- in contacts"},
        RefusalCase{"write_the_key", "PATCH", "/v1/contacts/1", R"({"CONTACT_INT": 7})", 400,
                    "CONTACT_INT cannot be written"},
        RefusalCase{"write_the_guid", "POST", "/v1/contacts",
                    R"({"CONTACT_ID": "{11111111-1111-1111-1111-111111111111}"})", 400,
                    "CONTACT_ID cannot be written"},
        RefusalCase{"text_as_number", "POST", "/v1/contacts", R"({"CONTACT_NAME": 5})", 400,
                    "CONTACT_NAME takes a text, not a number"},
        RefusalCase{"number_as_text", "PATCH", "/v1/contacts/1", R"({"PRODUCT_INT": "3"})", 400,
                    "PRODUCT_INT takes a whole number, not a text"},
        RefusalCase{"number_with_fraction", "PATCH", "/v1/contacts/1", R"({"PRODUCT_INT": 2.5})",
                    400,
                    "PRODUCT_INT takes a whole number from -2147483648 to 2147483647, not 2.5"},
        RefusalCase{"number_too_large", "PATCH", "/v1/contacts/1", R"({"PRODUCT_INT": 3000000000})",
                    400,
                    "PRODUCT_INT takes a whole number from -2147483648 to 2147483647, not "
                    "3000000000"},
        RefusalCase{"null_for_a_text", "PATCH", "/v1/contacts/1", R"({"CITY": null})", 400,
                    "CITY cannot be null"},
        RefusalCase{"bad_date", "PATCH", "/v1/contacts/1", R"({"CREATED_ON": "yesterday"})", 400,
                    "CREATED_ON takes a date-time text (YYYY-MM-DDTHH:MM:SS.mmm), not "
                    "\"yesterday\""},
        RefusalCase{"date_out_of_calendar", "PATCH", "/v1/contacts/1",
                    R"({"CREATED_ON": "2024-02-30"})", 400,
                    "CREATED_ON takes a date-time text (YYYY-MM-DDTHH:MM:SS.mmm), not "
                    "\"2024-02-30\""},
        RefusalCase{"boolean_as_number", "PATCH", "/v1/users/1", R"({"USERACTIVE": 1})", 400,
                    "USERACTIVE takes true or false, not a number"},
        RefusalCase{"write_a_hidden_column", "PATCH", "/v1/users/1", R"({"OPPASS": "x"})", 400,
                    "OPPASS cannot be written"},
        RefusalCase{"write_the_flags", "POST", "/v1/users", R"({"security_flags": ""})", 400,
                    "security_flags cannot be written"},
        RefusalCase{"unknown_right", "PATCH", "/v1/users/1", R"({"rights": ["SEC_FLY"]})", 400,
                    "There is no right SEC_FLY"},
        RefusalCase{"rights_as_text", "PATCH", "/v1/users/1", R"({"rights": "SEC_ADD_CONTACT"})",
                    400, "rights takes an array of right names"},
        RefusalCase{"short_password", "PATCH", "/v1/users/1", R"({"password": "short"})", 400,
                    "The password must be at least 8 characters long"},
        RefusalCase{"password_as_number", "POST", "/v1/users",
                    R"({"OPERID": "x", "password": 12345678})", 400, "password takes a text"},
        RefusalCase{"login_without_password", "PATCH", "/v1/users/1", R"({"OPERID": "boss"})", 400,
                    "OPERID changes only together with a new password, which is bound to the "
                    "login"},
        // 400: the query
        RefusalCase{"order_by_no_column", "GET", "/v1/contacts?order=NOPE", "", 400,
                    "There is no column NOPE in contacts"},
        RefusalCase{"order_by_sql", "GET", "/v1/contacts?order=CITY%3B%20drop%20table%20USERS", "",
                    400, "There is no column CITY; drop table USERS in contacts"},
        RefusalCase{"filter_by_no_column", "GET", "/v1/settings?NOPE=1", "", 400,
                    "There is no column NOPE in settings"},
        RefusalCase{"filter_by_a_hidden_column", "GET", "/v1/users?OPPASS=HASH", "", 400,
                    "There is no column OPPASS in users"},
        RefusalCase{"order_by_a_hidden_column", "GET", "/v1/users?order=-SECURITY_FLAGS", "", 400,
                    "There is no column SECURITY_FLAGS in users"},
        RefusalCase{"filter_value_sql", "GET", "/v1/contacts?CONTACT_INT=1%20OR%201=1", "", 400,
                    "CONTACT_INT takes a whole number, not \"1 OR 1=1\""},
        RefusalCase{"filter_boolean", "GET", "/v1/users?USERACTIVE=yes", "", 400,
                    "USERACTIVE takes true or false, not \"yes\""},
        RefusalCase{"bad_limit", "GET", "/v1/contacts?limit=0", "", 400,
                    "limit takes a whole number from 1 to 10000, not \"0\""},
        RefusalCase{"limit_sql", "GET", "/v1/contacts?limit=1;delete%20from%20CONTACTS", "", 400,
                    "limit takes a whole number from 1 to 10000, not \"1;delete from CONTACTS\""},
        RefusalCase{"bad_offset", "GET", "/v1/contact-fields?offset=-5", "", 400,
                    "offset takes a whole number from 0, not \"-5\""},
        RefusalCase{"bad_escape", "GET", "/v1/contacts?CITY=%G0", "", 400,
                    "The query has a '%' that is not followed by two hexadecimal digits"},
        // Contact fields
        RefusalCase{"field_exists", "POST", "/v1/contact-fields",
                    R"({"FIELD_NAME": "region", "FIELD_TYPE": "TEXT", "PROMPT": "Again"})", 409,
                    "Contacts have a field region already"},
        RefusalCase{"field_is_a_fixed_column", "POST", "/v1/contact-fields",
                    R"({"FIELD_NAME": "CITY", "FIELD_TYPE": "TEXT", "PROMPT": "City"})", 409,
                    "duplicate column name: CITY"},
        RefusalCase{"field_name_sql", "POST", "/v1/contact-fields",
                    R"({"FIELD_NAME": "X TEXT; DROP TABLE USERS", "FIELD_TYPE": "TEXT",
                        "PROMPT": "x"})",
                    400,
                    "add_field: the field name must be letters, digits and underscores, not "
                    "beginning with a digit, not \"X TEXT; DROP TABLE USERS\""},
        RefusalCase{"field_type_unknown", "POST", "/v1/contact-fields",
                    R"({"FIELD_NAME": "X", "FIELD_TYPE": "BLOB", "PROMPT": "x"})", 400,
                    "There is no field type BLOB (TEXT, DATE, NUMBER, DECIMAL, BOOLEAN or MEMO)"},
        RefusalCase{"field_size_for_a_date", "POST", "/v1/contact-fields",
                    R"({"FIELD_NAME": "X", "FIELD_TYPE": "DATE", "FIELD_SIZE": 5,
                        "PROMPT": "x"})",
                    400, "A size is for TEXT fields only, not DATE"},
        RefusalCase{"field_size_zero", "PATCH", "/v1/contact-fields/REGION", R"({"FIELD_SIZE": 0})",
                    400, "The size must be 1 or more"},
        RefusalCase{"field_size_text", "PATCH", "/v1/contact-fields/REGION",
                    R"({"FIELD_SIZE": "80"})", 400, "FIELD_SIZE takes a whole number, not a text"},
        RefusalCase{"field_size_fraction", "PATCH", "/v1/contact-fields/REGION",
                    R"({"FIELD_SIZE": 1.5})", 400, "FIELD_SIZE takes a whole number, not 1.5"},
        RefusalCase{"field_size_deeply_nested", "PATCH", "/v1/contact-fields/REGION",
                    "{\"FIELD_SIZE\": " + std::string(400000, '[') + std::string(400000, ']') + "}",
                    400, "FIELD_SIZE takes a whole number, not an array"},
        RefusalCase{"right_deeply_nested", "PATCH", "/v1/users/1",
                    "{\"OPNAME\": \"x\", \"rights\": [" + std::string(400000, '[') +
                        std::string(400000, ']') + "]}",
                    400, "rights takes an array of right names, not an array"},
        RefusalCase{"column_deeply_nested", "PATCH", "/v1/users/1",
                    "{\"OPNAME\": " + std::string(400000, '[') + std::string(400000, ']') + "}",
                    400, "OPNAME takes a text, not an array"},
        RefusalCase{"field_without_prompt", "POST", "/v1/contact-fields",
                    R"({"FIELD_NAME": "X", "FIELD_TYPE": "MEMO"})", 400, "PROMPT is missing"},
        RefusalCase{"field_blank_prompt", "POST", "/v1/contact-fields",
                    R"({"FIELD_NAME": "X", "FIELD_TYPE": "MEMO", "PROMPT": "  "})", 400,
                    "The caption (prompt) is empty"},
        RefusalCase{"field_other_member", "POST", "/v1/contact-fields",
                    R"({"FIELD_NAME": "X", "FIELD_TYPE": "MEMO", "PROMPT": "x",
                        "TABLE_NAME": "USERS"})",
                    400,
                    "TABLE_NAME cannot be written; a new contact field takes FIELD_NAME, "
                    "FIELD_TYPE, FIELD_SIZE and PROMPT"},
        RefusalCase{"field_blank_new_prompt", "PATCH", "/v1/contact-fields/REGION",
                    R"({"PROMPT": " \t"})", 400, "The caption (prompt) is empty"},
        RefusalCase{"field_rename", "PATCH", "/v1/contact-fields/REGION",
                    R"({"FIELD_NAME": "AREA"})", 400,
                    "FIELD_NAME cannot be written; a contact field changes its FIELD_SIZE and "
                    "PROMPT"},
        // 403, before anything else is looked at
        RefusalCase{"list_contacts", "GET", "/v1/contacts", "", 403,
                    "This needs the right SEC_TAB_CONTACTS", kNobody},
        RefusalCase{"create_contact", "POST", "/v1/contacts", R"({"CITY": "x"})", 403,
                    "This needs the right SEC_ADD_CONTACT",
                    With(TUserSecurityFlag::SEC_TAB_CONTACTS)},
        RefusalCase{"change_contact", "PATCH", "/v1/contacts/1", R"({"CITY": "x"})", 403,
                    "This needs the right SEC_EDIT_CONTACT",
                    With(TUserSecurityFlag::SEC_ADD_CONTACT)},
        RefusalCase{"delete_contact", "DELETE", "/v1/contacts/1", "", 403,
                    "This needs the right SEC_DEL_CONTACT",
                    With(TUserSecurityFlag::SEC_EDIT_CONTACT)},
        RefusalCase{"rights_before_body", "POST", "/v1/contacts", "not json", 403,
                    "This needs the right SEC_ADD_CONTACT", kNobody},
        RefusalCase{"users_not_administrator", "POST", "/v1/users", R"({"OPERID": "x"})", 403,
                    "This needs a supervisor or a super user",
                    With(TUserSecurityFlag::SEC_VIEW_ALL)},
        RefusalCase{"settings_not_administrator", "DELETE", "/v1/settings/1", "", 403,
                    "This needs a supervisor or a super user", kNobody},
        RefusalCase{"fields_not_administrator", "DELETE", "/v1/contact-fields/REGION", "", 403,
                    "This needs a supervisor or a super user",
                    With(TUserSecurityFlag::SEC_ADD_CONTACT)}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---------------------------------------------------------------------------
// Rights: each operation with its right (or as administrator) and without

struct RightCase {
  // Used as the end of the test's name, under the same rules as in the refusal table.
  const char* Name;
  const char* Method;
  // Points at a seeded row where a key is needed, because a key without a row would give 404 even
  // to a caller with the right.
  const char* Target;
  // Has to be acceptable as it stands, since the last request of each case must succeed with it.
  // Reads and deletes leave it empty.
  const char* Body;
  int Status;      // with the right
  TCaller Holder;  // holds exactly what the operation needs
};

void PrintTo(const RightCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

// Each case gets a fixture and database of its own, so delete_contact can remove contact 1 while
// change_contact still finds it.
class ResourceRightsTest : public ResourceRoutesTest,
                           public testing::WithParamInterface<RightCase> {};

// Sends the same request three times: without any right, with a right that does not fit, and last
// as the holder. Only the last may get through.
TEST_P(ResourceRightsTest, IsAllowedWithItsRightOnly) {
  const RightCase& c = GetParam();
  const std::string before = Dump();
  // The unfitting right is the next flag after the needed one. The remainder wraps the last flag
  // to 0, so the number is always that of an existing flag: with N flags, N-1 gives N % N = 0.
  // Operations for administrators have no flag of their own, so there SEC_VIEW_ALL stands in to
  // show that a right does not replace being an administrator.
  for (const TCaller& without :
       {kNobody, c.Holder.Kind == Who::Right
                     ? With(static_cast<TUserSecurityFlag>((static_cast<int>(c.Holder.Right) + 1) %
                                                           kUserSecurityFlagCount))
                     : With(TUserSecurityFlag::SEC_VIEW_ALL)}) {
    EXPECT_EQ(Send(c.Method, c.Target, c.Body, without).Status, 403);
  }
  // Compared before the allowed request is sent, since that one may write.
  EXPECT_EQ(Dump(), before);
  const THttpResponse allowed = Send(c.Method, c.Target, c.Body, c.Holder);
  // The exact status is checked, not just that it is no 403, so the operation must really have
  // been carried out: 201 for a created row, 204 for a deleted one.
  EXPECT_EQ(allowed.Status, c.Status) << allowed.Body;
}

// This one is a supervisor and the next a super user. Operations for administrators accept either,
// and the table uses both.
const TCaller kAdministrator{Who::Administrator};
const TCaller kSuperUser{Who::SuperUser};

// For contacts, listing and reading share SEC_TAB_CONTACTS, while adding, changing and deleting
// each need their own right. Users, settings and contact fields have no such rights and go by
// supervisor or super user. The case contacts_as_super_user shows that a super user can delete a
// contact without holding SEC_DEL_CONTACT. In create_user the login alone is enough for a 201, so
// a password is not required when a user is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceRightsTest,
    testing::Values(
        RightCase{"list_contacts", "GET", "/v1/contacts", "", 200,
                  With(TUserSecurityFlag::SEC_TAB_CONTACTS)},
        RightCase{"read_contact", "GET", "/v1/contacts/1", "", 200,
                  With(TUserSecurityFlag::SEC_TAB_CONTACTS)},
        RightCase{"create_contact", "POST", "/v1/contacts", R"({"CONTACT_NAME": "x"})", 201,
                  With(TUserSecurityFlag::SEC_ADD_CONTACT)},
        RightCase{"change_contact", "PATCH", "/v1/contacts/1", R"({"CITY": "x"})", 200,
                  With(TUserSecurityFlag::SEC_EDIT_CONTACT)},
        RightCase{"delete_contact", "DELETE", "/v1/contacts/1", "", 204,
                  With(TUserSecurityFlag::SEC_DEL_CONTACT)},
        RightCase{"contacts_as_super_user", "DELETE", "/v1/contacts/2", "", 204, kSuperUser},
        RightCase{"list_users", "GET", "/v1/users", "", 200, kAdministrator},
        RightCase{"read_user", "GET", "/v1/users/1", "", 200, kSuperUser},
        RightCase{"create_user", "POST", "/v1/users", R"({"OPERID": "x"})", 201, kAdministrator},
        RightCase{"change_user", "PATCH", "/v1/users/1", R"({"OPNAME": "x"})", 200, kSuperUser},
        RightCase{"list_settings", "GET", "/v1/settings", "", 200, kAdministrator},
        RightCase{"read_setting", "GET", "/v1/settings/1", "", 200, kAdministrator},
        RightCase{"create_setting", "POST", "/v1/settings", R"({"SETTING_NAME": "x"})", 201,
                  kSuperUser},
        RightCase{"change_setting", "PATCH", "/v1/settings/1", R"({"SETTING_VALUE": "x"})", 200,
                  kAdministrator},
        RightCase{"delete_setting", "DELETE", "/v1/settings/1", "", 204, kAdministrator},
        RightCase{"list_fields", "GET", "/v1/contact-fields", "", 200, kAdministrator},
        RightCase{"add_field", "POST", "/v1/contact-fields",
                  R"({"FIELD_NAME": "X", "FIELD_TYPE": "MEMO", "PROMPT": "x"})", 201, kSuperUser}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::server
