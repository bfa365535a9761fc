// One USERS row as a plain struct, every column converted to the type the
// engine's user object keeps: the yardstick of the engine benchmark.
#pragma once

#include <string>

#include "Platform/SysTypes.h"

namespace zorb::bench {

struct UserRow {
  int UserInt = 0;
  TGUID UserId;
  std::string OperId;
  std::string OpPass;
  int DeptsInt = 0;
  std::string OpName;
  std::string OpSite;
  bool OpOn = false;
  std::string OpSession;
  std::string OpCmUserId;
  std::string OpCmPassword;
  bool IsSupervisor = false;
  bool IsSuperUser = false;
  std::string OpTitle;
  std::string OpEmail;
  std::string OpExt;
  std::string OpIpAddress;
  std::string EmailIdentity;
  std::string EmailSignature;
  int DefaultSignatureInt = 0;
  int DefaultTemplateInt = 0;
  bool UserActive = false;
  int UserTemplateInt = 0;
  int DefaultRateInt = 0;
  std::string SecurityFlags;
};

}  // namespace zorb::bench
