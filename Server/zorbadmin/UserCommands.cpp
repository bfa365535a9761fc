// init and check-password: the commands that take a password.
#include <memory>

#include "Server/zorbadmin/CommandHandlers.h"
#include "Server/zorbadmin/SecretInput.h"
#include "Server/zorbdb/models/u_omdbUser.h"

namespace zorb::admin {

namespace {

std::string ReadPassword(const TAdminArguments& aArguments, bool aConfirm) {
  if (aArguments.PasswordFile)
    return ReadSecretFile(*aArguments.PasswordFile, "password");
  return ReadSecretFromStandardInput("Password: ", aConfirm);
}

}  // namespace

int RunInit(TAdminSession& aSession, const TAdminArguments& aArguments,
            const TCommandOutput& aOutput) {
  ApplyPepperFile(aArguments);
  TDBOServer& engine = aSession.Engine();
  TomDBUser probe;
  if (engine.Count(&probe, nullptr) > 0) {
    aOutput.Say("The database has users already; init only sets up a database without any");
    return kExitRefused;
  }
  const std::string password = ReadPassword(aArguments, true);
  if (password.empty()) {
    aOutput.Say("The password is empty; nothing was changed");
    return kExitRefused;
  }
  engine.InitializeDatabase(password);
  if (engine.Count(&probe, nullptr) != 1) {
    aOutput.Say("The administrator was not created");
    return kExitRefused;
  }
  aOutput.Say("Created the administrator \"admin\"");
  return kExitDone;
}

void CheckCheckPassword(const TAdminArguments& aArguments) {
  if (aArguments.Operands[0].empty())
    throw EUsageError("the login id is empty");
}

int RunCheckPassword(TAdminSession& aSession, const TAdminArguments& aArguments,
                     const TCommandOutput& aOutput) {
  ApplyPepperFile(aArguments);
  const std::string& login = aArguments.Operands[0];
  // The hash folds only ASCII letters; so does SQLite's upper().
  TomObjectSet users(TomDBUser::ClassInfo());
  aSession.Engine().Query(
      &users,
      std::make_shared<TomSimpleCriteria>("upper(OPERID) = upper(" + QuotedSQLText(login) + ")"),
      {}, -1);
  const std::string password = ReadPassword(aArguments, false);
  bool valid = false;
  for (const TOmObject* object : users) {
    valid = dynamic_cast<const TomDBUser&>(*object).ValidPassword(password) || valid;
  }
  if (users.Count() == 0) {
    // The same work as for a known login, so the time taken tells nothing.
    TomDBUser nobody;
    nobody.OperId()->SetValue(login);
    (void)nobody.ValidPassword(password);
  }
  if (!valid) {
    aOutput.Say("The login id or the password is not valid");
    return kExitRefused;
  }
  aOutput.Say("The password is valid");
  return kExitDone;
}

}  // namespace zorb::admin
