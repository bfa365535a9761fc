// DELETE /v1/users/<id> and /v1/priorities/<id> on a generated helpdesk:
// every check of the engine refuses with its message, the same message the
// real zorbadmin prints on the same file; a user or priority nothing uses is
// deleted; absent keys, SQL text, self-deletion and callers who are no
// administrator are refused and change nothing.
#include <gtest/gtest.h>

#include <string>

#include "RouteTestSupport.h"
#include "Server/appserver/GuardedDeleteRoutes.h"

namespace zorb::server::test {
namespace {

using enum TUserSecurityFlag;

// Users 1001 to 1015 are each referred to by one row that one check of
// delete_user finds (1000 + the check's number); user 1100 by none.
// Priority 901 is used by an open inquiry and a known issue, 902 by a
// known issue, 903 by a finished inquiry only, 904 by nothing.
constexpr const char* kPreparation = R"SQL(
with recursive checks(value) as (select 1 union all select value + 1 from checks where value < 15)
insert into USERS (USER_INT, OPERID, OPNAME, USERACTIVE)
  select 1000 + value, 'used' || value, 'Used ' || value, 1 from checks;
insert into USERS (USER_INT, OPERID, OPNAME, USERACTIVE) values (1100, 'unused', 'Unused', 1);
insert into CONTACTS (CREATED_BY) values (1001);
insert into CONTRACTS (MODIFIED_BY) values (1002);
insert into EMAIL_MESSAGES (CREATED_BY) values (1003);
insert into HOTTIPS (OWNER_INT) values (1004);
insert into INQUIRIES (ASSIGNED_TYPE, ASSIGNED_USERDEPT_INT, FINISHED) values (0, 1005, 1);
insert into INQUIRY_INTAKE_FORMS (CREATED_BY) values (1006);
insert into INTAKE_FORMS (MODIFIED_BY) values (1007);
insert into KNOWN_ISSUES (FIXED_BY) values (1008);
insert into PRIORITIES (PRIORITY_NAME, ESCALATE_TYPE, ESCALATE_USER_DEPT_INT)
  values ('Escalates to 1009', 0, 1009);
insert into RETURNS (AUTHORIZED_BY) values (1010);
insert into SCHEDULES (UPDATED_BY) values (1011);
insert into TASKS (ESCALATION_USER_TYPE, ESCALATION_USER_INT) values (0, 1012);
insert into TIMELOGS (USER_INT) values (1013);
insert into BOARDS (CREATED_BY) values (1014);
insert into BOARD_POSTS (POSTED_BY) values (1015);
insert into PRIORITIES (PRIORITY_INT, PRIORITY_NAME) values
  (901, 'Open work'), (902, 'Known issue'), (903, 'Finished work'), (904, 'Unused');
insert into INQUIRIES (PRIORITY_INT, FINISHED) values (901, 0), (903, 1);
insert into KNOWN_ISSUES (PRIORITY_INT) values (901), (902);
)SQL";

// Runs both delete routes against a database that holds the prepared rows, and looks into that
// database before and after. The same file is then given to the real zorbadmin, so that route and
// tool can be compared on equal data.
class GuardedDeleteRoutesTest : public RouteTest {
 protected:
  std::string Preparation() const override { return kPreparation; }

  THttpResponse DeleteUserAs(const std::string& aKey, const TApiCaller& aCaller) {
    // The key goes into the path exactly as given, with no escaping, so a case decides each
    // character that the route sees.
    return DeleteUser(Request("DELETE", "/v1/users/" + aKey), aCaller);
  }
  THttpResponse DeletePriorityAs(const std::string& aKey, const TApiCaller& aCaller) {
    return DeletePriority(Request("DELETE", "/v1/priorities/" + aKey), aCaller);
  }
  std::string UserCount(const std::string& aKey) const {
    // The key becomes part of the statement as it stands, so this and the next helper take plain
    // numbers only. The cases with words or SQL text compare the whole contents instead.
    return Scalar("select count(*) from USERS where USER_INT = " + aKey);
  }
  std::string PriorityCount(const std::string& aKey) const {
    return Scalar("select count(*) from PRIORITIES where PRIORITY_INT = " + aKey);
  }
};

// What zorbadmin prints for a refused guarded delete: the message with its
// CR LF as the terminal's line break.
std::string AsZorbadminPrintsIt(std::string aMessage) {
  // Only the CR is erased, so the LF moves to the position where the search goes on: "a\r\nb"
  // becomes "a\nb". The tool also ends its output with a line break, which is added after the
  // loop.
  for (std::size_t at = aMessage.find("\r\n"); at != std::string::npos;
       at = aMessage.find("\r\n", at))
    aMessage.erase(at, 1);
  return aMessage + "\n";
}

// The check's number also gives the user to delete, since the prepared rows tie check n to user
// 1000 + n.
struct TUserCheckCase {
  int Check;  // delete_user's check, 1 to 15
  const char* Reason;
};

void PrintTo(const TUserCheckCase& aCase, std::ostream* aOut) {
  *aOut << "check " << aCase.Check;
}

// RouteTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class UserCheckTest : public GuardedDeleteRoutesTest,
                      public testing::WithParamInterface<TUserCheckCase> {};

TEST_P(UserCheckTest, RefusesWithTheEnginesMessageAsZorbadminDoes) {
  // Check 9, for example, takes user 1009, whom only the escalation of one prepared priority
  // refers to.
  const std::string key = std::to_string(1000 + GetParam().Check);
  // The contents are taken before the request, so that the comparison below also notices a change
  // to a row other than the user's own.
  const std::string before = Contents();
  const THttpResponse response = DeleteUserAs(key, Supervisor());
  ASSERT_EQ(response.Status, 409) << response.Body;
  const std::string detail = Detail(response);
  // The first line ends in a space before its CR LF, and the route has to pass both on unchanged.
  EXPECT_EQ(detail, std::string("Unable to delete the requested User. \r\n") + GetParam().Reason);
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(UserCount(key), "1");

  // The tool runs after the route and on the same file. It can still find the user only because
  // the refusal left the row in place.
  const ProcessResult zorbadmin = Zorbadmin({"can-delete-user", key});
  EXPECT_EQ(zorbadmin.ExitCode, 1);
  EXPECT_EQ(zorbadmin.StdErr, AsZorbadminPrintsIt(detail));
}

// The reasons are compared whole, so they have to match the engine's text letter for letter,
// spelling included. The row behind check 5 is a finished inquiry: for a user finished work still
// counts, while for a priority it does not.
INSTANTIATE_TEST_SUITE_P(
    Checks, UserCheckTest,
    testing::Values(
        TUserCheckCase{1, "This user created or modified at least one contact."},
        TUserCheckCase{2, "This user created or modified at least one contract."},
        TUserCheckCase{3, "This user created least one email message."},
        TUserCheckCase{4, "This user created, modified or is assigned at least one HotTip."},
        TUserCheckCase{5, "This user created, modified or is assigned at least one Inquiry."},
        TUserCheckCase{6, "This user created or modified at least one Inquiry Intake Form."},
        TUserCheckCase{7, "This user created or modified at least one Intake Form."},
        TUserCheckCase{8, "This user created or modified at least one Known Issue."},
        TUserCheckCase{9, "This user is a destination for priority escalation."},
        TUserCheckCase{10, "This user created, authorized or is assinged at least one Return."},
        TUserCheckCase{11, "This user created or modified at least one schedule."},
        TUserCheckCase{12, "This user created, modified or is assigned at least one task."},
        TUserCheckCase{13, "This user created or modified at least one timelog."},
        TUserCheckCase{14, "This user created at least one bulletin baord."},
        TUserCheckCase{15, "This user created at least one active bulletin board post."}),
    [](const auto& aInfo) { return "check_" + std::to_string(aInfo.param.Check); });

TEST_F(GuardedDeleteRoutesTest, AUserNothingRefersToIsDeleted) {
  // can-delete-user only asks: it answers with exit code 0, and the user is still there for the
  // route to delete.
  const ProcessResult zorbadmin = Zorbadmin({"can-delete-user", "1100"});
  EXPECT_EQ(zorbadmin.ExitCode, 0) << zorbadmin.StdErr;
  const THttpResponse response = DeleteUserAs("1100", Supervisor());
  EXPECT_EQ(response.Status, 204) << response.Body;
  EXPECT_TRUE(response.Body.empty());
  EXPECT_EQ(UserCount("1100"), "0");
  // The preparation adds 15 users that are referred to and one that is not, 16 in all. With 45
  // left after one deletion there were 46 before, 30 of them from the generated helpdesk.
  EXPECT_EQ(Scalar("select count(*) from USERS"), "45") << "the others stay";
}

TEST_F(GuardedDeleteRoutesTest, ASuperUserMayDeleteToo) {
  EXPECT_EQ(DeleteUserAs("1100", SuperUser()).Status, 204);
  EXPECT_EQ(DeletePriorityAs("904", SuperUser()).Status, 204);
}

// One priority with the status its deletion has to give. The status also decides which half of the
// test below applies.
struct TPriorityCase {
  const char* Name;
  const char* Key;
  int Status;
  const char* Reason;  // the second line of the refusal; empty when deleted
};

void PrintTo(const TPriorityCase& aCase, std::ostream* aOut) {
  *aOut << "priority " << aCase.Key;
}

class PriorityTest : public GuardedDeleteRoutesTest,
                     public testing::WithParamInterface<TPriorityCase> {};

TEST_P(PriorityTest, DeletesOnlyWhatNothingUses) {
  const TPriorityCase& c = GetParam();
  const THttpResponse response = DeletePriorityAs(c.Key, Supervisor());
  ASSERT_EQ(response.Status, c.Status) << response.Body;
  // A deletion answers without a problem text, so such a case ends here, and zorbadmin is not
  // asked about a row that is gone.
  if (c.Status == 204) {
    EXPECT_EQ(PriorityCount(c.Key), "0");
    return;
  }
  const std::string detail = Detail(response);
  EXPECT_EQ(detail, std::string("Unable to delete the requested priority. \r\n") + c.Reason);
  EXPECT_EQ(PriorityCount(c.Key), "1");
  // zorbadmin refuses on the same file with the same words, and deletes nothing either.
  const ProcessResult zorbadmin = Zorbadmin({"delete-priority", c.Key});
  // Unlike can-delete-user, this command would really delete, which is why the row is counted once
  // more after it.
  EXPECT_EQ(zorbadmin.ExitCode, 1);
  EXPECT_EQ(zorbadmin.StdErr, AsZorbadminPrintsIt(detail));
  EXPECT_EQ(PriorityCount(c.Key), "1");
}

// Priority 901 has both an open inquiry and a known issue, and the expected text names the
// inquiry, so that check has to come first. Priority 903 is named by an inquiry row too, but a
// finished one, and may go.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriorityTest,
    testing::Values(TPriorityCase{"open_inquiry_first", "901", 409,
                                  "This priority is in use by at least one open inquiry."},
                    TPriorityCase{"known_issue", "902", 409,
                                  "This priority is in use by at least one known issue."},
                    TPriorityCase{"finished_inquiries_only", "903", 204, ""},
                    TPriorityCase{"unused", "904", 204, ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Tells the shared refusal test which of the two handlers a case is meant for.
enum class TRoute { User, Priority };

// One request that has to be refused before any row changes, with the status and the exact text of
// the refusal.
struct TDeleteRefusalCase {
  const char* Name;
  TRoute Route;
  const char* Key;  // the path's last segment, as sent
  // A function and not a finished caller: the table is built while the tests are being registered,
  // and the caller is made only when its case runs.
  TApiCaller (*Caller)();
  int Status;
  const char* Detail;
};

void PrintTo(const TDeleteRefusalCase& aCase, std::ostream* aOut) {
  *aOut << (aCase.Route == TRoute::User ? "user " : "priority ") << aCase.Key;
}

class DeleteRefusalTest : public GuardedDeleteRoutesTest,
                          public testing::WithParamInterface<TDeleteRefusalCase> {};

TEST_P(DeleteRefusalTest, RefusesAndChangesNothing) {
  const TDeleteRefusalCase& c = GetParam();
  // Comparing the whole contents covers keys that name no row at all, and would also show a
  // deletion that hit some other row.
  const std::string before = Contents();
  const TApiCaller caller = c.Caller();
  const THttpResponse response =
      c.Route == TRoute::User ? DeleteUserAs(c.Key, caller) : DeletePriorityAs(c.Key, caller);
  EXPECT_EQ(response.Status, c.Status) << response.Body;
  // For an unknown key the text repeats the path segment as it was sent, with its percent signs
  // not decoded.
  EXPECT_EQ(Detail(response), c.Detail);
  EXPECT_EQ(Contents(), before);
}

TApiCaller EveryRight() {
  // Starts from a caller without rights and then sets every security bit. The expected 403 shows
  // that the route goes by the caller being a supervisor or super user, and that no sum of single
  // rights replaces that.
  TApiCaller caller = CallerWith({});
  caller.SecurityFlags = TUserUtils::AllSecurityBits();
  return caller;
}

TApiCaller UnusedSupervisor() {
  TApiCaller caller = Supervisor();
  // User 1100 is the one nothing refers to, so the engine's own checks would let the deletion
  // pass. Only the rule against deleting oneself can refuse it.
  caller.UserInt = 1100;
  return caller;
}

// Most of the odd keys would hit a deletable row if they were read loosely. 4294968396 is 2^32 +
// 1100 and becomes 1100 when cut to 32 bits; 0x388 is 904 in hexadecimal; "1100;DELETE FROM USERS"
// and "904)%20or%20(1=1" begin with the digits of a row nothing uses. Each has to give 404, so a
// key counts only when all of it is a plain decimal number in range.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteRefusalTest,
    testing::Values(
        TDeleteRefusalCase{"user_no_administrator", TRoute::User, "1100", &EveryRight, 403,
                           "This needs a supervisor or a super user"},
        TDeleteRefusalCase{"priority_no_administrator", TRoute::Priority, "904", &EveryRight, 403,
                           "This needs a supervisor or a super user"},
        TDeleteRefusalCase{"user_themselves", TRoute::User, "1100", &UnusedSupervisor, 409,
                           "A user cannot delete themselves"},
        TDeleteRefusalCase{"user_absent", TRoute::User, "999999", &Supervisor, 404,
                           "There is no user 999999"},
        TDeleteRefusalCase{"user_beyond_32_bits", TRoute::User, "4294968396", &Supervisor, 404,
                           "There is no user 4294968396"},
        TDeleteRefusalCase{"user_zero", TRoute::User, "0", &Supervisor, 404, "There is no user 0"},
        TDeleteRefusalCase{"user_negative", TRoute::User, "-1100", &Supervisor, 404,
                           "There is no user -1100"},
        TDeleteRefusalCase{"user_word", TRoute::User, "unused", &Supervisor, 404,
                           "There is no user unused"},
        TDeleteRefusalCase{"sql_in_user", TRoute::User, "1100%20OR%201=1", &Supervisor, 404,
                           "There is no user 1100%20OR%201=1"},
        TDeleteRefusalCase{"sql_statement_in_user", TRoute::User, "1100;DELETE FROM USERS",
                           &Supervisor, 404, "There is no user 1100;DELETE FROM USERS"},
        TDeleteRefusalCase{"priority_absent", TRoute::Priority, "905", &Supervisor, 404,
                           "There is no priority 905"},
        TDeleteRefusalCase{"priority_word", TRoute::Priority, "Unused", &Supervisor, 404,
                           "There is no priority Unused"},
        TDeleteRefusalCase{"sql_in_priority", TRoute::Priority, "904)%20or%20(1=1", &Supervisor,
                           404, "There is no priority 904)%20or%20(1=1"},
        TDeleteRefusalCase{"priority_hexadecimal", TRoute::Priority, "0x388", &Supervisor, 404,
                           "There is no priority 0x388"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::server::test
