// User rights, password hashes and the CM password scramble. The stored forms
// (hash text, rights set text, scrambled text) are shared with every other
// program that reads the same database, so they must not change.
#pragma once

#include <string>

namespace zorb {

// A right's number is its bit in the rights set; the numbering is fixed.
enum class TUserSecurityFlag {
  SEC_ADD_CONTACT,
  SEC_ADD_INQUIRY,
  SEC_ADD_KISS,
  SEC_ADD_LINK,
  SEC_ADD_LISTITEM,
  SEC_ADD_TASK,
  SEC_ADD_TIME,
  SEC_ADD_TMBILL,
  SEC_BILL_INQUIRY,
  SEC_BILL_TIME,
  SEC_CONOTE_INQ,
  SEC_DEL_CONTACT,
  SEC_DEL_KISS,
  SEC_DEL_LINK,
  SEC_DEL_TASK,
  SEC_DEL_TIME,
  SEC_DEL_TMBILL,
  SEC_DELETE_INQUIRY,
  SEC_DELETE_KISS,
  SEC_EDIT_CONTACT,
  SEC_EDIT_INQUIRY,
  SEC_EDIT_KISS,
  SEC_EDIT_LINK,
  SEC_EDIT_LIST,
  SEC_EDIT_LISTITEM,
  SEC_EDIT_TASK,
  SEC_EDIT_TIME,
  SEC_EDIT_TMBILL,
  SEC_EMAIL_TEMPLATE,
  SEC_ESC_INQUIRY,
  SEC_FEA_HOTTIPS,
  SEC_FEA_INFOBASE,
  SEC_FEA_KISS,
  SEC_FEA_RMA,
  SEC_FINISH_INQUIRY,
  SEC_HT_INACTIVE,
  SEC_HT_MYPENDING,
  SEC_HT_PENDING,
  SEC_HT_TEMPLATES,
  SEC_INQ_RELINK,
  SEC_KI_INQADD,
  SEC_KI_INQDEL,
  SEC_KI_NOTIFY,
  SEC_KIA_DELETE,
  SEC_KIA_EDIT,
  SEC_KIA_NEW,
  SEC_NOTE_EDIT_INQ,
  SEC_NOTE_TASK,
  SEC_OPTION_TIME,
  SEC_PO_ACCESS,
  SEC_PO_DELETE,
  SEC_PO_FORWARD,
  SEC_PO_MANAGE,
  SEC_PO_REPLY,
  SEC_PO_SENDMAIL,
  SEC_REFER_INQUIRY,
  SEC_REFER_TASK,
  SEC_REMOTE_VIEW,
  SEC_REPORT_CONFIG,
  SEC_REPORT_EDIT,
  SEC_REPORT_RUN,
  SEC_RMA_ADD,
  SEC_RMA_DELETE,
  SEC_RMA_EDIT,
  SEC_TAB_CONTACTS,
  SEC_TAB_CURRENT,
  SEC_TAB_HISTORY,
  SEC_TAB_MHD,
  SEC_TIME_VALUE,
  SEC_TMBILL_BILLABLE,
  SEC_TMBILL_RATESELECT,
  SEC_TMBILL_RATEVALUE,
  SEC_VIEW_ALL,
  SEC_VIEW_BILLING,
  SEC_VIEW_INQSTATS,
  SEC_VIEW_TASKS,
  SEC_VIEW_TMBILL,
  SEC_HT_ADD,
  SEC_HT_DELETE,
  SEC_HT_EDITOTHER,
  SEC_NEW_EMAIL_UNLINKED,
  SEC_NEW_EMAIL
};

constexpr int kUserSecurityFlagCount = 82;

class TUserUtils {
 public:
  static constexpr const char* kDefaultPasswordPepper =
      "A7C2E9B40D1F8356E2A4C7B9D0F13E5A8B6C2D4E9F07A1B3C5D7E9F2A4B6C8D0";

  // Mixed into every password hash. Set once by the host, before the first
  // password is hashed or checked; all programs of one database share it.
  static const std::string& PasswordPepper();
  static void SetPasswordPepper(const std::string& aPepper);

  // Base64 of SHA-256 over UTF-8 of upper-cased user name + pepper + password.
  static std::string HashUsernamePassword(const std::string& aUsername,
                                          const std::string& aPassword);

  // Rights sets: Base64 text of 32 bytes, bit n in bit n mod 8 of byte n div 8;
  // the empty text is the empty set. Bits above 255 raise an assertion failure.
  static bool IsSecurityBitSet(int aBit, const std::string& aSecurityString);
  static std::string SetSecurityBit(int aBit, bool aEnabled, const std::string& aSecurityString);
  static std::string AllSecurityBits();

  // A reversible scramble of a CM password, keyed by the CM user name.
  static std::string EncryptCMPassword(const std::string& CMusername,
                                       const std::string& CMPassword);
  static std::string DecryptCMPassword(const std::string& CMUsername,
                                       const std::string& CMPassword);

  // "user:password" as Base64, the form of HTTP Basic credentials.
  static std::string EncodeUsernamePassword(const std::string& aUsername,
                                            const std::string& aPassword);
  static void DecodeUsernamePasssword(const std::string& aEncoded, std::string& aUsername,
                                      std::string& aPassword);
};

}  // namespace zorb
