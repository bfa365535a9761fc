/*
 * Reads the USERS table through SOCI. The type_conversion specialization builds a UserRow from a
 * result row, and TSociUsers::Load runs the query and collects the converted rows. The
 * specialization must come before the first use of rowset with UserRow, or SOCI would not know the
 * type.
 */
#include "bench/support/SociUsers.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

namespace soci {

template <>
struct type_conversion<zorb::bench::UserRow> {
  using base_type = values;
  static void from_base(const values& v, indicator, zorb::bench::UserRow& r) {
    // The second argument is what a null column yields, an empty text here and 0 for numbers.
    const auto text = [&v](const char* aName) { return v.get<std::string>(aName, std::string()); };
    const auto number = [&v](const char* aName) { return v.get<int>(aName, 0); };
    r.UserInt = number("USER_INT");
    r.UserId = zorb::StringToGUID(text("USER_ID"));
    r.OperId = text("OPERID");
    r.OpPass = text("OPPASS");
    r.DeptsInt = number("DEPARTMENT_INT");
    r.OpName = text("OPNAME");
    r.OpSite = text("OPSITE");
    r.OpOn = number("OPON") != 0;
    r.OpSession = text("OPSESSION");
    r.OpCmUserId = text("OP_CM_USERID");
    r.OpCmPassword = text("OP_CM_PASSWORD");
    r.IsSupervisor = number("SUPERVISOR") != 0;
    r.IsSuperUser = number("SUPER_USER") != 0;
    r.OpTitle = text("OPTITLE");
    r.OpEmail = text("OPEMAIL");
    r.OpExt = text("OPEXT");
    r.OpIpAddress = text("IPADDRESS");
    r.EmailIdentity = text("EMAILIDENTITY");
    r.EmailSignature = text("EMAILSIGNATURE");
    r.DefaultSignatureInt = number("DEFAULT_SIGNATURE_INT");
    r.DefaultTemplateInt = number("DEFAULT_TEMPLATE_INT");
    r.UserActive = number("USERACTIVE") != 0;
    r.UserTemplateInt = number("USER_TEMPLATE_INT");
    r.DefaultRateInt = number("DEFAULT_RATE_INT");
    r.SecurityFlags = text("SECURITY_FLAGS");
  }
};

}  // namespace soci

namespace zorb::bench {

struct TSociUsers::TSession {
  soci::session Session;
};

TSociUsers::TSociUsers(const std::string& aPath)
    : fSession(new TSession{soci::session(*soci::factory_sqlite3(), "db=" + aPath)}) {}

// Defined here because unique_ptr can delete TSession only where the type is complete.
TSociUsers::~TSociUsers() = default;

std::vector<UserRow> TSociUsers::Load() {
  std::vector<UserRow> rows;
  // The conversion finds columns by name, so their order in the table does not matter, but a
  // renamed column must be changed there.
  soci::rowset<UserRow> set = (fSession->Session.prepare << "select * from USERS");
  for (const UserRow& row : set) {
    rows.push_back(row);
  }
  return rows;
}

}  // namespace zorb::bench
