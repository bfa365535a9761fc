/*
 * Defines the USERS columns, builds their properties and implements the password and rights checks
 * on top of them. Rights are kept as text in SECURITY_FLAGS, which the methods here read and
 * change through TUserUtils by the numeric value of a TUserSecurityFlag. A password is stored in
 * OPPASS as a hash that also covers the upper-cased login id, and a check computes that hash again
 * and compares the two. The login id must therefore be in place before a password is set.
 */
#include "Server/zorbdb/models/u_omdbUser.h"

#include "Platform/AsciiText.h"

namespace zorb {

namespace {

const TOmPropertyDef kUserInt{"USER_INT", "", {pfReadOnly, pfPrimaryKey, pfNotReportable}};
const TOmPropertyDef kUserId{"USER_ID", "", {pfRecordGuid, pfNotReportable}};
const TOmPropertyDef kOperId{"OPERID", "Login Id", {}};
// Holds the hash made by SetPassword, not the password itself.
const TOmPropertyDef kOpPass{"OPPASS", "", {pfNotReportable}};
const TOmPropertyDef kDeptsInt{"DEPARTMENT_INT", "Department", {pfNotReportable}};
const TOmPropertyDef kOpName{"OPNAME", "Name", {}};
const TOmPropertyDef kOpSite{"OPSITE", "Location", {}};
const TOmPropertyDef kOpOn{"OPON", "Online", {}};
const TOmPropertyDef kOpSession{"OPSESSION", "", {pfNotReportable}};
const TOmPropertyDef kOpCmUserId{"OP_CM_USERID", "CM Username", {}};
const TOmPropertyDef kOpCmPassword{"OP_CM_PASSWORD", "CM Password", {pfNotReportable}};
const TOmPropertyDef kIsSupervisor{"SUPERVISOR", "Is Supervisor", {}};
const TOmPropertyDef kIsSuperUser{"SUPER_USER", "Is Super User", {}};
const TOmPropertyDef kOpTitle{"OPTITLE", "Title", {}};
const TOmPropertyDef kOpEmail{"OPEMAIL", "Email", {}};
const TOmPropertyDef kOpExt{"OPEXT", "Extension", {}};
const TOmPropertyDef kOpIpAddress{"IPADDRESS", "IP Address", {}};
const TOmPropertyDef kEmailIdentity{"EMAILIDENTITY", "Email Identity", {pfNotReportable}};
const TOmPropertyDef kEmailSignature{"EMAILSIGNATURE", "Email Signature", {pfNotReportable}};
const TOmPropertyDef kDefaultSignatureInt{
    "DEFAULT_SIGNATURE_INT", "Default Siguature", {pfNotReportable}};
const TOmPropertyDef kDefaultTemplateInt{
    "DEFAULT_TEMPLATE_INT", "Default Template", {pfNotReportable}};
const TOmPropertyDef kUserActive{"USERACTIVE", "Active", {}};
const TOmPropertyDef kUserTemplateInt{"USER_TEMPLATE_INT", "User Template", {pfNotReportable}};
const TOmPropertyDef kDefaultRateInt{"DEFAULT_RATE_INT", "Default Rate", {pfNotReportable}};
const TOmPropertyDef kSecurityFlags{"SECURITY_FLAGS", "", {pfNotReportable}};

const TomClassRegistration<TomDBUser> gRegistration;

}  // namespace

TomDBUser::TomDBUser() {
  fUserInt = new TomIntegerProperty(this, &kUserInt);
  fUserId = new TomGuidProperty(this, &kUserId, NewRecordGuid());
  fOperId = new TomStringProperty(this, &kOperId);
  fOpPass = new TomStringProperty(this, &kOpPass);
  fDeptsInt = new TomIntegerProperty(this, &kDeptsInt);
  fOpName = new TomStringProperty(this, &kOpName);
  fOpSite = new TomStringProperty(this, &kOpSite);
  fOpOn = new TomBooleanProperty(this, &kOpOn);
  fOpSession = new TomStringProperty(this, &kOpSession);
  fOpCmUserId = new TomStringProperty(this, &kOpCmUserId);
  fOpCmPassword = new TomStringProperty(this, &kOpCmPassword);
  fIsSupervisor = new TomBooleanProperty(this, &kIsSupervisor);
  fIsSuperUser = new TomBooleanProperty(this, &kIsSuperUser);
  fOpTitle = new TomStringProperty(this, &kOpTitle);
  fOpEmail = new TomStringProperty(this, &kOpEmail);
  fOpExt = new TomStringProperty(this, &kOpExt);
  fOpIpAddress = new TomStringProperty(this, &kOpIpAddress);
  fEmailIdentity = new TomStringProperty(this, &kEmailIdentity);
  fEmailSignature = new TomStringProperty(this, &kEmailSignature);
  fDefaultSignatureInt = new TomIntegerProperty(this, &kDefaultSignatureInt);
  fDefaultTemplateInt = new TomIntegerProperty(this, &kDefaultTemplateInt);
  // Apart from the GUID, the one property with an explicit start value: a new user is active.
  fUserActive = new TomBooleanProperty(this, &kUserActive, true);
  fUserTemplateInt = new TomIntegerProperty(this, &kUserTemplateInt);
  fDefaultRateInt = new TomIntegerProperty(this, &kDefaultRateInt);
  fSecurityFlags = new TomStringProperty(this, &kSecurityFlags);
}

// For a super user with empty SECURITY_FLAGS, the answer is true when aAllowIfSuperuser is true
// and false when it is false, because then the bits alone count.
bool TomDBUser::CheckSecurity(TUserSecurityFlag aFlag, bool aAllowIfSuperuser) const {
  if (aAllowIfSuperuser && fIsSuperUser->Value())
    return true;
  // An empty text means that no right is granted, so the bit test is not asked to read it.
  if (fSecurityFlags->Value().empty())
    return false;
  return TUserUtils::IsSecurityBitSet(static_cast<int>(aFlag), fSecurityFlags->Value());
}

// Passes the current text to TUserUtils and stores the text it returns, so the new state builds on
// the bits already there.
void TomDBUser::SetSecurity(TUserSecurityFlag aFlag, bool aEnabled) {
  fSecurityFlags->SetValue(
      TUserUtils::SetSecurityBit(static_cast<int>(aFlag), aEnabled, fSecurityFlags->Value()));
}

// Upper-casing makes the ASCII case of the login id irrelevant: "admin" and "ADMIN" give the same
// hash for the same password. The password itself is passed on unchanged.
void TomDBUser::SetPassword(const std::string& aPassword) {
  fOpPass->SetValue(TUserUtils::HashUsernamePassword(UpperCaseAscii(fOperId->Value()), aPassword));
}

// Must build its hash input exactly as SetPassword does, or stored passwords stop matching.
// USERACTIVE is not consulted, so a true result does not tell whether the user is active.
bool TomDBUser::ValidPassword(const std::string& aPassword) const {
  return TUserUtils::HashUsernamePassword(UpperCaseAscii(fOperId->Value()), aPassword) ==
         fOpPass->Value();
}

}  // namespace zorb
