// A helpdesk user: a row of USERS, with the login password kept only as a
// peppered hash and the rights as a Base64 bit set.
#pragma once

#include "Shared/core/omCore.h"
#include "Shared/unUserUtils.h"

namespace zorb {

// Combines the data of a USERS row with the rules for its password and rights. The properties are
// created by the constructor with the user as owner, and the getters return pointers to them,
// valid as long as the user exists. Code that changes a password or a right should go through
// SetPassword and SetSecurity, which keep OPPASS and SECURITY_FLAGS in the form that ValidPassword
// and CheckSecurity expect.
class TomDBUser : public TomRecord<TomDBUser, "TomDBUser">,
                  public IomListKeyValue,
                  public IomListDisplayValue,
                  public IOmDbTable,
                  public IomObjectIdentity,
                  public IomDBObject {
 public:
  // Leaves the login id, the password hash and the rights without explicit start values.
  TomDBUser();

  // The same property as the primary key, so a key taken from a list identifies the row even when
  // two users share an OPNAME.
  TOmProperty* GetListKeyValue() const override { return fUserInt; }
  TOmProperty* GetListDisplayValue() const override { return fOpName; }
  std::string GetTableName() const override { return "USERS"; }
  TOmProperty* GetObjectId() const override { return fUserId; }
  TOmProperty* GetPrimaryInt() const override { return fUserInt; }

  // A super user has every right when aAllowIfSuperuser; otherwise the bits decide.
  bool CheckSecurity(TUserSecurityFlag aFlag, bool aAllowIfSuperuser) const;
  // Leaves SUPER_USER alone: with a right switched off here, a super user still passes
  // CheckSecurity when aAllowIfSuperuser is true.
  void SetSecurity(TUserSecurityFlag aFlag, bool aEnabled);
  // Stores the hash of the password, bound to the login id: set OperId first.
  void SetPassword(const std::string& aPassword);
  // Depends on OperId as well as on aPassword. After a change of the login id beyond its ASCII
  // letter case, the stored hash no longer fits and SetPassword must be called again.
  bool ValidPassword(const std::string& aPassword) const;

  TomIntegerProperty* UserInt() const { return fUserInt; }
  TomGuidProperty* UserId() const { return fUserId; }
  TomStringProperty* OperId() const { return fOperId; }
  // Setting a plain password here would make ValidPassword compare a hash with clear text and
  // refuse the right password.
  TomStringProperty* OpPass() const { return fOpPass; }
  TomIntegerProperty* DeptsInt() const { return fDeptsInt; }
  TomStringProperty* OpName() const { return fOpName; }
  TomStringProperty* OpSite() const { return fOpSite; }
  TomBooleanProperty* OpOn() const { return fOpOn; }
  TomStringProperty* OpSession() const { return fOpSession; }
  TomStringProperty* OpCmUserId() const { return fOpCmUserId; }
  TomStringProperty* OpCmPassword() const { return fOpCmPassword; }
  TomBooleanProperty* IsSupervisor() const { return fIsSupervisor; }
  TomBooleanProperty* IsSuperUser() const { return fIsSuperUser; }
  TomStringProperty* OpTitle() const { return fOpTitle; }
  TomStringProperty* OpEmail() const { return fOpEmail; }
  TomStringProperty* OpExt() const { return fOpExt; }
  TomStringProperty* OpIpAddress() const { return fOpIpAddress; }
  TomStringProperty* EmailIdentity() const { return fEmailIdentity; }
  TomStringProperty* EmailSignature() const { return fEmailSignature; }
  TomIntegerProperty* DefaultSignatureInt() const { return fDefaultSignatureInt; }
  TomIntegerProperty* DefaultTemplateInt() const { return fDefaultTemplateInt; }
  TomBooleanProperty* UserActive() const { return fUserActive; }
  TomIntegerProperty* UserTemplateInt() const { return fUserTemplateInt; }
  TomIntegerProperty* DefaultRateInt() const { return fDefaultRateInt; }
  // Empty when no right is granted.
  TomStringProperty* SecurityFlags() const { return fSecurityFlags; }

 private:
  TomIntegerProperty* fUserInt;
  TomGuidProperty* fUserId;
  TomStringProperty* fOperId;
  TomStringProperty* fOpPass;
  TomIntegerProperty* fDeptsInt;
  TomStringProperty* fOpName;
  TomStringProperty* fOpSite;
  TomBooleanProperty* fOpOn;
  TomStringProperty* fOpSession;
  TomStringProperty* fOpCmUserId;
  TomStringProperty* fOpCmPassword;
  TomBooleanProperty* fIsSupervisor;
  TomBooleanProperty* fIsSuperUser;
  TomStringProperty* fOpTitle;
  TomStringProperty* fOpEmail;
  TomStringProperty* fOpExt;
  TomStringProperty* fOpIpAddress;
  TomStringProperty* fEmailIdentity;
  TomStringProperty* fEmailSignature;
  TomIntegerProperty* fDefaultSignatureInt;
  TomIntegerProperty* fDefaultTemplateInt;
  TomBooleanProperty* fUserActive;
  TomIntegerProperty* fUserTemplateInt;
  TomIntegerProperty* fDefaultRateInt;
  TomStringProperty* fSecurityFlags;
};

}  // namespace zorb
