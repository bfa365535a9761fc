/*
 * Guards deletions by counting the rows that still refer to a priority or a user. The checks are
 * built as pairs of a count statement and a message, then run in order until one finds a row,
 * whose message goes into the caller's result set. A priority that passes is deleted here, whereas
 * for a user only the outcome of the checks is returned.
 */
#include "Server/zorbdb/PragmaGuardedDeletes.h"

#include <memory>

#include "Server/zorbdb/PostgreSQLText.h"
#include "Server/zorbdb/PragmaParameters.h"
#include "Server/zorbdb/PragmaRows.h"
#include "Server/zorbdb/models/u_omStringItem.h"

namespace zorb {

namespace {

constexpr const char* kCannotDeletePriority = "Unable to delete the requested priority. ";
constexpr const char* kCannotDeleteUser = "Unable to delete the requested User. ";

// The message is one text with a CR LF inside, so the caller receives a single item rather than
// two.
std::string Lines(const std::string& aFirst, const std::string& aSecond) {
  return aFirst + "\r\n" + aSecond;
}

// aCondition with every "{p}" replaced by the key in decimal.
std::string WithKey(std::string aCondition, std::int64_t aKey) {
  // With key 42, "CREATED_BY = {p} or MODIFIED_BY = {p}" has its first mark at 13; the search
  // resumes at 15, just past the inserted digits, and finds the second.
  const std::string key = std::to_string(aKey);
  for (std::size_t at = aCondition.find("{p}"); at != std::string::npos;
       at = aCondition.find("{p}", at + key.size())) {
    aCondition.replace(at, 3, key);
  }
  return aCondition;
}

// One place where a user can be referred to. Table and Condition are pasted after FROM and WHERE,
// so Condition must be a complete boolean expression with {p} wherever the key belongs; Reason
// becomes the second line of the message.
struct TUserCheckDef {
  const char* Table;
  const char* Condition;
  const char* Reason;
};

// Type columns equal to 0 mark an assignment to a user, not a department.
const TUserCheckDef kUserChecks[] = {
    {"CONTACTS", "CREATED_BY = {p} or MODIFIED_BY = {p}",
     "This user created or modified at least one contact."},
    {"CONTRACTS", "CREATED_BY = {p} or MODIFIED_BY = {p}",
     "This user created or modified at least one contract."},
    {"EMAIL_MESSAGES", "CREATED_BY = {p}", "This user created least one email message."},
    {"HOTTIPS", "CREATED_BY = {p} or MODIFIED_BY = {p} or OWNER_INT = {p}",
     "This user created, modified or is assigned at least one HotTip."},
    {"INQUIRIES",
     "START_USER_INT = {p} or (ASSIGNED_TYPE=0 and ASSIGNED_USERDEPT_INT = {p}) or "
     "(ESCALATE_TYPE=0 and ESCALATE_USERDEPT_INT = {p}) or LAST_MODIFIED_BY = {p} or "
     "OPENED_USER_INT = {p} or LOCKED_USER_INT = {p}",
     "This user created, modified or is assigned at least one Inquiry."},
    {"INQUIRY_INTAKE_FORMS", "CREATED_BY = {p} or MODIFIED_BY = {p}",
     "This user created or modified at least one Inquiry Intake Form."},
    {"INTAKE_FORMS", "CREATED_BY = {p} or MODIFIED_BY = {p}",
     "This user created or modified at least one Intake Form."},
    {"KNOWN_ISSUES", "CREATED_BY = {p} or (OWNER_TYPE=0 and OWNER_INT={p}) or FIXED_BY = {p}",
     "This user created or modified at least one Known Issue."},
    {"PRIORITIES", "ESCALATE_TYPE=0 AND ESCALATE_USER_DEPT_INT = {p}",
     "This user is a destination for priority escalation."},
    {"RETURNS", "CREATED_BY = {p} or AUTHORIZED_BY = {p} or (OWNER_TYPE=0 and OWNER_INT = {p})",
     "This user created, authorized or is assinged at least one Return."},
    {"SCHEDULES", "CREATED_BY = {p} or UPDATED_BY = {p}",
     "This user created or modified at least one schedule."},
    {"TASKS",
     "CREATED_BY = {p} or UPDATED_BY = {p} or (OWNER_TYPE=0 and OWNER_INT = {p}) or "
     "(ESCALATION_USER_TYPE=0 and ESCALATION_USER_INT={p})",
     "This user created, modified or is assigned at least one task."},
    {"TIMELOGS", "CREATED_BY = {p} or MODIFIED_BY = {p} or USER_INT = {p}",
     "This user created or modified at least one timelog."},
    {"BOARDS", "CREATED_BY = {p}", "This user created at least one bulletin baord."},
    {"BOARD_POSTS", "POSTED_BY = {p}",
     "This user created at least one active bulletin board post."},
};

// Runs the checks in order with one query; appends the message of the first
// that counts a row and returns false, else returns true.
// On PostgreSQL the texts go through PostgreSQLText (FALSE is 0 there: the
// flags are integer columns).
bool PassesChecks(const TLockedConnection& aDB, const std::vector<TUseCheck>& aChecks,
                  TomObjectSet& aResultList) {
  const bool postgres = aDB.Connection().Dialect() == TDBDialect::PostgreSQL;
  const auto query = aDB.NewQuery();
  for (const TUseCheck& check : aChecks) {
    aDB.OpenLocked(*query, postgres ? PostgreSQLText(check.SQL) : check.SQL);
    // COUNT(*) yields one row even for an empty table, so the count decides; the test for a row
    // only protects the field access.
    const bool inUse = query->RecordCount() > 0 && query->Fields(0).AsLargeInt() > 0;
    // Closed before the outcome is used, because the same query object is opened again for the
    // next check.
    query->Close();
    if (inUse) {
      auto message = std::make_unique<TomStringItem>();
      message->Item()->SetValue(check.Message);
      // release() gives up the unique_ptr's ownership as the item passes to the result set.
      aResultList.Append(message.release());
      // Stopping here means that the caller learns one reason at a time: a priority used by both
      // an open inquiry and a known issue reports only the inquiry.
      return false;
    }
  }
  return true;
}

}  // namespace

// Finished inquiries do not block the deletion, while a known issue counts whatever its state. The
// key is an integer, so appending it to the text needs no quoting.
std::vector<TUseCheck> PriorityUseChecks(std::int64_t aPriority) {
  const std::string p = std::to_string(aPriority);
  // Known issues live in KNOWN_ISSUES; a helpdesk database has no ISSUES table.
  return {
      {"SELECT COUNT(*) FROM INQUIRIES WHERE FINISHED = FALSE and PRIORITY_INT = " + p,
       Lines(kCannotDeletePriority, "This priority is in use by at least one open inquiry.")},
      {"SELECT COUNT(*) FROM KNOWN_ISSUES where PRIORITY_INT = " + p,
       Lines(kCannotDeletePriority, "This priority is in use by at least one known issue.")},
  };
}

std::string DeletePriorityStatement(std::int64_t aPriority) {
  return "DELETE FROM PRIORITIES WHERE PRIORITY_INT = " + std::to_string(aPriority);
}

// Makes one check per entry of kUserChecks, in table order, which decides the reason reported when
// several apply. For user 7 the first is "SELECT COUNT(*) FROM CONTACTS WHERE CREATED_BY = 7 or
// MODIFIED_BY = 7".
std::vector<TUseCheck> UserUseChecks(std::int64_t aUser) {
  std::vector<TUseCheck> checks;
  checks.reserve(std::size(kUserChecks));
  for (const TUserCheckDef& def : kUserChecks) {
    checks.push_back({"SELECT COUNT(*) FROM " + std::string(def.Table) + " WHERE " +
                          WithKey(def.Condition, aUser),
                      Lines(kCannotDeleteUser, def.Reason)});
  }
  return checks;
}

bool PragmaDeletePriority(const TLockedConnection& aDB, const std::string& aParam,
                          TomObjectSet* aResultList) {
  // Comes first because the list is dereferenced below.
  RequireResultSet(aResultList, "delete_priority", TomStringItem::ClassInfo());
  const std::int64_t priority = DecimalToInt64(aParam);
  // On false the reason is already in aResultList and the DELETE has not run.
  if (!PassesChecks(aDB, PriorityUseChecks(priority), *aResultList)) {
    return false;
  }
  const auto command = aDB.NewCommand();
  aDB.ExecuteLocked(*command, DeletePriorityStatement(priority));
  // True means that the statement ran without an error, also when no priority had that key, since
  // a DELETE matching no row is not an error in SQL.
  return true;
}

// Runs no DELETE: true means only that no check found a reference to the user, and false comes
// with the reason in aResultList.
bool PragmaDeleteUser(const TLockedConnection& aDB, const std::string& aParam,
                      TomObjectSet* aResultList) {
  RequireResultSet(aResultList, "delete_user", TomStringItem::ClassInfo());
  return PassesChecks(aDB, UserUseChecks(DecimalToInt64(aParam)), *aResultList);
}

}  // namespace zorb
