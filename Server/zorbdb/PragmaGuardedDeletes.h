// The guarded deletes "delete_priority" and "delete_user": they refuse, with
// a message, while helpdesk rows still refer to the priority or the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Server/zorbdb/LockedConnection.h"
#include "Shared/core/omCore.h"

namespace zorb {

// One check: a count statement and the message given when it counts any row.
struct TUseCheck {
  std::string SQL;
  std::string Message;  // two lines joined by CR LF; the first ends with a blank
};

// The checks of "delete_priority" for priority aPriority, in order: open
// inquiries, then known issues.
std::vector<TUseCheck> PriorityUseChecks(std::int64_t aPriority);
// "DELETE FROM PRIORITIES WHERE PRIORITY_INT = <aPriority>".
std::string DeletePriorityStatement(std::int64_t aPriority);
// The fifteen checks of "delete_user" for user aUser, in order.
std::vector<TUseCheck> UserUseChecks(std::int64_t aUser);

// aParam is the priority's key in decimal. Deletes the priority and returns
// true when no check counts a row; otherwise appends the first check's
// message as a TomStringItem to aResultList and returns false. A parameter
// that is not a decimal integer raises EConvertError before any statement;
// SQL errors propagate (the priority is then not deleted). Each statement
// takes the engine lock for itself only, so the checks and the delete are not
// one transaction.
bool PragmaDeletePriority(const TLockedConnection& aDB, const std::string& aParam,
                          TomObjectSet* aResultList);

// aParam is the user's key in decimal. Returns true when no row of the
// fifteen tables refers to the user (nothing is deleted: the caller deletes
// the user); otherwise appends the first check's message and returns false.
// Errors as for PragmaDeletePriority.
bool PragmaDeleteUser(const TLockedConnection& aDB, const std::string& aParam,
                      TomObjectSet* aResultList);

}  // namespace zorb
