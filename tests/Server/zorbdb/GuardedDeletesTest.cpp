// The guarded deletes "delete_priority" and "delete_user" on a real helpdesk
// database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"
#include "Server/zorbdb/models/u_omStringItem.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "support/SqlTrace.h"

namespace zorb {
namespace {

using test::ExpectFailure;
using test::SqlTrace;
using Statements = std::vector<std::string>;

// A refusal is one message item, not two: the tests append the reason directly behind this text,
// so the blank and the CR LF at its end belong to the expected value and must match exactly.
const std::string kPriorityRefused = "Unable to delete the requested priority. \r\n";
const std::string kUserRefused = "Unable to delete the requested User. \r\n";

// Adds priority 3 and user 7 to the database of the base fixture. The tests below pass these keys
// as the literal texts "3" and "7", so a change to the keys here has to be carried through them.
class GuardedDeletesTest : public test::HelpdeskEngineFixture {
 protected:
  void SetUp() override {
    // Must run before the inserts, which go through the Sql helper of the base fixture and need
    // its database to be there.
    HelpdeskEngineFixture::SetUp();
    Sql("INSERT INTO PRIORITIES (PRIORITY_INT, PRIORITY_NAME) VALUES (3, 'High')");
    Sql("INSERT INTO USERS (USER_INT, OPERID, DEPARTMENT_INT) VALUES (7, 'agent', 1)");
  }

  // The item texts of a set of messages.
  static std::vector<std::string> Messages(const TomObjectSet& aSet) {
    std::vector<std::string> texts;
    for (TOmObject* object : aSet) {
      // The cast is not checked at run time. Pass only sets that were made for
      // TomStringItem::ClassInfo(), as the callers here do.
      texts.push_back(static_cast<TomStringItem*>(object)->Item()->Value());
    }
    return texts;
  }

  bool PriorityExists() {
    return Scalar("select count(*) from PRIORITIES where PRIORITY_INT = 3") == "1";
  }
};

TEST_F(GuardedDeletesTest, APriorityOnlyFinishedInquiriesUseIsDeleted) {
  // This inquiry uses priority 3 but is finished, so the count of open ones is still 0. The known
  // issue uses priority 4, so the second count is 0 as well and nothing holds the priority back.
  Sql("INSERT INTO INQUIRIES (PRIORITY_INT, FINISHED) VALUES (3, 1)");
  Sql("INSERT INTO KNOWN_ISSUES (PRIORITY_INT) VALUES (4)");
  TomObjectSet messages(TomStringItem::ClassInfo());
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_TRUE(fEngine->Pragma("delete_priority", "3", &messages));
  // The vectors are compared in order: both counts have to come before the delete. A delete sent
  // earlier would remove a priority that is still in use.
  EXPECT_EQ(
      trace.Statements(),
      (Statements{"SELECT COUNT(*) FROM INQUIRIES WHERE FINISHED = FALSE and PRIORITY_INT = 3",
                  "SELECT COUNT(*) FROM KNOWN_ISSUES where PRIORITY_INT = 3",
                  "DELETE FROM PRIORITIES WHERE PRIORITY_INT = 3"}));
  EXPECT_EQ(messages.Count(), 0);
  EXPECT_FALSE(PriorityExists());
}

TEST_F(GuardedDeletesTest, APriorityOfAnOpenInquiryStaysWithOneMessage) {
  // Both rows block the delete. Inquiries are counted first, so the answer names the open inquiry
  // and the known issue is not mentioned.
  Sql("INSERT INTO INQUIRIES (PRIORITY_INT, FINISHED) VALUES (3, 0)");
  Sql("INSERT INTO KNOWN_ISSUES (PRIORITY_INT) VALUES (3)");
  TomObjectSet messages(TomStringItem::ClassInfo());
  // The command is written in capitals here and in small letters elsewhere: its name is matched
  // without regard to case.
  EXPECT_FALSE(fEngine->Pragma("DELETE_PRIORITY", "3", &messages));
  EXPECT_EQ(Messages(messages),
            Statements{kPriorityRefused + "This priority is in use by at least one open inquiry."});
  EXPECT_TRUE(PriorityExists());
}

// Known issues are kept in KNOWN_ISSUES; there is no ISSUES table to ask.
TEST_F(GuardedDeletesTest, APriorityOfAKnownIssueStaysWithOneMessage) {
  // A finished inquiry passes the first check, so the refusal can only come from the second one,
  // on KNOWN_ISSUES.
  Sql("INSERT INTO INQUIRIES (PRIORITY_INT, FINISHED) VALUES (3, 1)");
  Sql("INSERT INTO KNOWN_ISSUES (PRIORITY_INT) VALUES (3)");
  TomObjectSet messages(TomStringItem::ClassInfo());
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_FALSE(fEngine->Pragma("delete_priority", "3", &messages));
  EXPECT_EQ(Messages(messages),
            Statements{kPriorityRefused + "This priority is in use by at least one known issue."});
  // The two statements are the two counts. An attempted delete would be a third.
  EXPECT_EQ(trace.Statements().size(), 2u);
  EXPECT_TRUE(PriorityExists());
}

TEST_F(GuardedDeletesTest, MessagesAreAppendedAfterWhatTheSetHolds) {
  Sql("INSERT INTO INQUIRIES (PRIORITY_INT, FINISHED) VALUES (3, 0)");
  TomObjectSet messages(TomStringItem::ClassInfo());
  messages.Add();
  EXPECT_FALSE(fEngine->Pragma("delete_priority", "3", &messages));
  EXPECT_EQ(messages.Count(), 2);
}

// One case of DeleteUserTest. Name becomes the end of the test's name, so googletest requires it
// to be unique and made of letters, digits and underscores.
struct UserUseCase {
  const char* Name;
  const char* Insert;  // a row that refers to user 7, or one that does not
  const char* Reason;  // the second line of the message; empty when the user may go
};

// Takes the database with user 7 from GuardedDeletesTest and the case from WithParamInterface;
// TEST_P needs both a test class and a parameter source.
class DeleteUserTest : public GuardedDeletesTest,
                       public testing::WithParamInterface<UserUseCase> {};

TEST_P(DeleteUserTest, AnswersWithTheFirstUseFound) {
  const UserUseCase& c = GetParam();
  Sql(c.Insert);
  TomObjectSet messages(TomStringItem::ClassInfo());
  const bool mayDelete = fEngine->Pragma("delete_user", "7", &messages);
  if (std::string(c.Reason).empty()) {
    EXPECT_TRUE(mayDelete);
    EXPECT_EQ(messages.Count(), 0);
  } else {
    EXPECT_FALSE(mayDelete);
    EXPECT_EQ(Messages(messages), Statements{kUserRefused + c.Reason});
  }
  EXPECT_EQ(Scalar("select count(*) from USERS where USER_INT = 7"), "1");  // never deleted
}

// Several tables hold a key next to a type column, where 0 marks a user and 1 a department. Key 7
// with ASSIGNED_TYPE 0 refuses the delete, while key 7 with type 1 means department 7 and does not
// concern user 7. The case "other_user" stores key 8 and shows that the counts filter by the key.
// A new check for user references needs a case here and a higher number in
// AFreeUserIsCheckedInAllFifteenTables.
INSTANTIATE_TEST_SUITE_P(
    Uses, DeleteUserTest,
    testing::Values(
        UserUseCase{"nothing", "select 1", ""},
        UserUseCase{"contact_creator", "INSERT INTO CONTACTS (CREATED_BY) VALUES (7)",
                    "This user created or modified at least one contact."},
        UserUseCase{"contact_modifier", "INSERT INTO CONTACTS (MODIFIED_BY) VALUES (7)",
                    "This user created or modified at least one contact."},
        UserUseCase{"contract", "INSERT INTO CONTRACTS (MODIFIED_BY) VALUES (7)",
                    "This user created or modified at least one contract."},
        UserUseCase{"email", "INSERT INTO EMAIL_MESSAGES (CREATED_BY) VALUES (7)",
                    "This user created least one email message."},
        UserUseCase{"hottip_owner", "INSERT INTO HOTTIPS (OWNER_INT) VALUES (7)",
                    "This user created, modified or is assigned at least one HotTip."},
        UserUseCase{"inquiry_assigned_user",
                    "INSERT INTO INQUIRIES (ASSIGNED_TYPE, ASSIGNED_USERDEPT_INT) VALUES (0, 7)",
                    "This user created, modified or is assigned at least one Inquiry."},
        UserUseCase{"inquiry_assigned_department",
                    "INSERT INTO INQUIRIES (ASSIGNED_TYPE, ASSIGNED_USERDEPT_INT) VALUES (1, 7)",
                    ""},
        UserUseCase{"inquiry_escalated_department",
                    "INSERT INTO INQUIRIES (ESCALATE_TYPE, ESCALATE_USERDEPT_INT) VALUES (1, 7)",
                    ""},
        UserUseCase{"inquiry_locked", "INSERT INTO INQUIRIES (LOCKED_USER_INT) VALUES (7)",
                    "This user created, modified or is assigned at least one Inquiry."},
        UserUseCase{"inquiry_intake_form",
                    "INSERT INTO INQUIRY_INTAKE_FORMS (CREATED_BY) VALUES (7)",
                    "This user created or modified at least one Inquiry Intake Form."},
        UserUseCase{"intake_form", "INSERT INTO INTAKE_FORMS (MODIFIED_BY) VALUES (7)",
                    "This user created or modified at least one Intake Form."},
        UserUseCase{"known_issue_fixer", "INSERT INTO KNOWN_ISSUES (FIXED_BY) VALUES (7)",
                    "This user created or modified at least one Known Issue."},
        UserUseCase{"known_issue_owned_by_department",
                    "INSERT INTO KNOWN_ISSUES (OWNER_TYPE, OWNER_INT) VALUES (1, 7)", ""},
        UserUseCase{"priority_escalation",
                    "INSERT INTO PRIORITIES (ESCALATE_TYPE, ESCALATE_USER_DEPT_INT) VALUES (0, 7)",
                    "This user is a destination for priority escalation."},
        UserUseCase{"priority_escalation_department",
                    "INSERT INTO PRIORITIES (ESCALATE_TYPE, ESCALATE_USER_DEPT_INT) VALUES (1, 7)",
                    ""},
        UserUseCase{"return_authorizer", "INSERT INTO RETURNS (AUTHORIZED_BY) VALUES (7)",
                    "This user created, authorized or is assinged at least one Return."},
        UserUseCase{"schedule", "INSERT INTO SCHEDULES (UPDATED_BY) VALUES (7)",
                    "This user created or modified at least one schedule."},
        UserUseCase{"task_escalation",
                    "INSERT INTO TASKS (ESCALATION_USER_TYPE, ESCALATION_USER_INT) VALUES (0, 7)",
                    "This user created, modified or is assigned at least one task."},
        UserUseCase{"task_owned_by_department",
                    "INSERT INTO TASKS (OWNER_TYPE, OWNER_INT) VALUES (1, 7)", ""},
        UserUseCase{"timelog", "INSERT INTO TIMELOGS (USER_INT) VALUES (7)",
                    "This user created or modified at least one timelog."},
        UserUseCase{"board", "INSERT INTO BOARDS (CREATED_BY) VALUES (7)",
                    "This user created at least one bulletin baord."},
        UserUseCase{"board_post", "INSERT INTO BOARD_POSTS (POSTED_BY) VALUES (7)",
                    "This user created at least one active bulletin board post."},
        UserUseCase{"other_user", "INSERT INTO CONTACTS (CREATED_BY) VALUES (8)", ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(GuardedDeletesTest, AUserOfAContactAndATaskGetsTheContactMessageOnly) {
  Sql("INSERT INTO CONTACTS (CREATED_BY) VALUES (7)");
  Sql("INSERT INTO TASKS (OWNER_TYPE, OWNER_INT) VALUES (0, 7)");
  TomObjectSet messages(TomStringItem::ClassInfo());
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_FALSE(fEngine->Pragma("Delete_User", "7", &messages));
  EXPECT_EQ(Messages(messages),
            Statements{kUserRefused + "This user created or modified at least one contact."});
  // A single statement: the first count above 0 ends the run, so TASKS is not asked. Creator and
  // modifier are tested in one count, which is why one message covers both.
  EXPECT_EQ(trace.Statements(),
            Statements{"SELECT COUNT(*) FROM CONTACTS WHERE CREATED_BY = 7 or MODIFIED_BY = 7"});
}

TEST_F(GuardedDeletesTest, AFreeUserIsCheckedInAllFifteenTables) {
  TomObjectSet messages(TomStringItem::ClassInfo());
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_TRUE(fEngine->Pragma("delete_user", "7", &messages));
  // One count for each of the fifteen tables that the cases of DeleteUserTest insert into,
  // CONTACTS to BOARD_POSTS. With no use found the checks run to the end, and no delete follows as
  // a sixteenth statement.
  EXPECT_EQ(trace.Statements().size(), 15u);
}

// Text is a std::string that owns its characters, because one case builds a text of 100000 digits
// at run time; a plain pointer to that temporary would dangle.
struct HostileKey {
  const char* Name;
  std::string Text;
};

// Whatever the text, a parameter that is not a decimal integer raises the
// conversion error before any statement: nothing is counted, appended or deleted.
class GuardedDeleteParameterTest : public GuardedDeletesTest,
                                   public testing::WithParamInterface<HostileKey> {};

TEST_P(GuardedDeleteParameterTest, RaisesTheConversionErrorAndRunsNothing) {
  const std::string& param = GetParam().Text;
  for (const char* command : {"delete_priority", "delete_user"}) {
    // The set and the trace are made anew for each command, so what the first command did cannot
    // hide in the expectations of the second.
    TomObjectSet messages(TomStringItem::ClassInfo());
    SqlTrace trace(fEngine->FDConnection1().Handle());
    // The expected message quotes the parameter unchanged: for "3 " it is "'3 ' is not a valid
    // integer value", with the blank kept, and the very long text appears in full.
    ExpectFailure<EConvertError>([&] { fEngine->Pragma(command, param, &messages); },
                                 "'" + param + "' is not a valid integer value");
    EXPECT_EQ(trace.Statements(), Statements{}) << command;
    EXPECT_EQ(messages.Count(), 0);
  }
  // Many of the texts contain a 3, so a lenient conversion or pasting the text into the SQL could
  // hit the existing priority 3.
  EXPECT_TRUE(PriorityExists());
}

// Most of these texts come close to the valid key 3. Blanks, a "$" or "0x" prefix, a fraction and
// an exponent are forms that a more lenient parser might take for a number. The case "too_large"
// has digits only but twenty of them, beyond the largest 64-bit integer, 9223372036854775807.
INSTANTIATE_TEST_SUITE_P(
    Hostile, GuardedDeleteParameterTest,
    testing::Values(
        HostileKey{"letters", "abc"}, HostileKey{"empty", ""}, HostileKey{"trailing_blank", "3 "},
        HostileKey{"leading_blank", " 3"}, HostileKey{"statement", "3; DELETE FROM PRIORITIES"},
        HostileKey{"condition", "3 or 1=1"}, HostileKey{"line_comment", "3--"},
        HostileKey{"block_comment", "3/*"}, HostileKey{"quoted", "'3'"},
        HostileKey{"dollar_hex", "$3"}, HostileKey{"c_hex", "0x3"}, HostileKey{"exponent", "3e0"},
        HostileKey{"fraction", "3.0"}, HostileKey{"too_large", "99999999999999999999"},
        HostileKey{"very_long", std::string(100000, '3')}, HostileKey{"arabic_digit", "\xD9\xA3"},
        HostileKey{"sign_only", "-"}, HostileKey{"two_keys", "3,4"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(GuardedDeletesTest, NeedAResultSetForTheirMessages) {
  SqlTrace trace(fEngine->FDConnection1().Handle());
  ExpectFailure([&] { fEngine->Pragma("delete_user", "7", nullptr); },
                "The pragma command \"delete_user\" needs a result set");
  // A set exists here but is made for another class. The error then names the class that is
  // needed, so the two mistakes can be told apart.
  TomObjectSet other(TomDBUser::ClassInfo());
  ExpectFailure([&] { fEngine->Pragma("delete_priority", "3", &other); },
                "The pragma command \"delete_priority\" needs a result set of TomStringItem");
  EXPECT_EQ(trace.Statements(), Statements{});
  EXPECT_TRUE(PriorityExists());
}

TEST_F(GuardedDeletesTest, AMissingTablePropagatesAndDeletesNothing) {
  // KNOWN_ISSUES is the second table asked. The count on INQUIRIES still succeeds, the next one
  // fails, and the delete behind it is not reached.
  Sql("DROP TABLE KNOWN_ISSUES");
  TomObjectSet messages(TomStringItem::ClassInfo());
  ExpectFailure<EDatabaseError>([&] { fEngine->Pragma("delete_priority", "3", &messages); },
                                "no such table: KNOWN_ISSUES");
  EXPECT_TRUE(PriorityExists());
  TomObjectSet columns(TomDBPragmaTableInfo::ClassInfo());  // the lock is free again
  EXPECT_TRUE(fEngine->Pragma("table_info", "PRIORITIES", &columns));
}

}  // namespace
}  // namespace zorb
