/*
 * Translates between rights and their names by position in one table, and builds the 403 answers
 * for callers who lack a right or are not administrators. RightName indexes the table and
 * RightNamed searches it, so the two are inverse only while the table keeps the enumeration's
 * order. A flag added in the middle of the enumeration needs its name at the same place, or every
 * later right would be reported and looked up under a wrong name.
 */
#include "Server/appserver/ApiRights.h"

#include <array>
#include <string>

#include "Server/appserver/HttpProblem.h"

namespace zorb::server {

namespace {

// In the enumeration's order, so a right's number is its index.
constexpr std::array<std::string_view, kUserSecurityFlagCount> kRightNames = {
    "SEC_ADD_CONTACT",     "SEC_ADD_INQUIRY",       "SEC_ADD_KISS",
    "SEC_ADD_LINK",        "SEC_ADD_LISTITEM",      "SEC_ADD_TASK",
    "SEC_ADD_TIME",        "SEC_ADD_TMBILL",        "SEC_BILL_INQUIRY",
    "SEC_BILL_TIME",       "SEC_CONOTE_INQ",        "SEC_DEL_CONTACT",
    "SEC_DEL_KISS",        "SEC_DEL_LINK",          "SEC_DEL_TASK",
    "SEC_DEL_TIME",        "SEC_DEL_TMBILL",        "SEC_DELETE_INQUIRY",
    "SEC_DELETE_KISS",     "SEC_EDIT_CONTACT",      "SEC_EDIT_INQUIRY",
    "SEC_EDIT_KISS",       "SEC_EDIT_LINK",         "SEC_EDIT_LIST",
    "SEC_EDIT_LISTITEM",   "SEC_EDIT_TASK",         "SEC_EDIT_TIME",
    "SEC_EDIT_TMBILL",     "SEC_EMAIL_TEMPLATE",    "SEC_ESC_INQUIRY",
    "SEC_FEA_HOTTIPS",     "SEC_FEA_INFOBASE",      "SEC_FEA_KISS",
    "SEC_FEA_RMA",         "SEC_FINISH_INQUIRY",    "SEC_HT_INACTIVE",
    "SEC_HT_MYPENDING",    "SEC_HT_PENDING",        "SEC_HT_TEMPLATES",
    "SEC_INQ_RELINK",      "SEC_KI_INQADD",         "SEC_KI_INQDEL",
    "SEC_KI_NOTIFY",       "SEC_KIA_DELETE",        "SEC_KIA_EDIT",
    "SEC_KIA_NEW",         "SEC_NOTE_EDIT_INQ",     "SEC_NOTE_TASK",
    "SEC_OPTION_TIME",     "SEC_PO_ACCESS",         "SEC_PO_DELETE",
    "SEC_PO_FORWARD",      "SEC_PO_MANAGE",         "SEC_PO_REPLY",
    "SEC_PO_SENDMAIL",     "SEC_REFER_INQUIRY",     "SEC_REFER_TASK",
    "SEC_REMOTE_VIEW",     "SEC_REPORT_CONFIG",     "SEC_REPORT_EDIT",
    "SEC_REPORT_RUN",      "SEC_RMA_ADD",           "SEC_RMA_DELETE",
    "SEC_RMA_EDIT",        "SEC_TAB_CONTACTS",      "SEC_TAB_CURRENT",
    "SEC_TAB_HISTORY",     "SEC_TAB_MHD",           "SEC_TIME_VALUE",
    "SEC_TMBILL_BILLABLE", "SEC_TMBILL_RATESELECT", "SEC_TMBILL_RATEVALUE",
    "SEC_VIEW_ALL",        "SEC_VIEW_BILLING",      "SEC_VIEW_INQSTATS",
    "SEC_VIEW_TASKS",      "SEC_VIEW_TMBILL",       "SEC_HT_ADD",
    "SEC_HT_DELETE",       "SEC_HT_EDITOTHER",      "SEC_NEW_EMAIL_UNLINKED",
    "SEC_NEW_EMAIL",
};

}  // namespace

// at() checks the index, so a value outside the enumeration throws std::out_of_range instead of
// reading past the table. The view points to a constant and stays valid.
std::string_view RightName(TUserSecurityFlag aRight) {
  return kRightNames.at(static_cast<std::size_t>(aRight));
}

// Compares letter by letter, case included: "SEC_ADD_INQUIRY" is found at index 1 and returned as
// the flag numbered 1, while "sec_add_inquiry" gives nothing.
std::optional<TUserSecurityFlag> RightNamed(std::string_view aName) {
  for (std::size_t i = 0; i < kRightNames.size(); ++i) {
    if (kRightNames[i] == aName)
      return static_cast<TUserSecurityFlag>(i);
  }
  return std::nullopt;
}

// Only builds the answer; the caller has to test the right and return this.
THttpResponse MissingRight(TUserSecurityFlag aRight) {
  return ProblemResponse(403, "This needs the right " + std::string(RightName(aRight)));
}

THttpResponse NotAdministrator() {
  return ProblemResponse(403, "This needs a supervisor or a super user");
}

}  // namespace zorb::server
