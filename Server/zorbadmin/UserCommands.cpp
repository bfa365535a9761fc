// init and check-password: the commands that take a password.
#include <charconv>
#include <memory>

#include "Server/zorbadmin/CommandHandlers.h"
#include "Server/zorbadmin/SecretInput.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Shared/PasswordPolicy.h"

namespace zorb::admin {

namespace {

// CheckInit uses this as the upper bound and writes it into its refusal.
constexpr int kMostMinLength = 1024;

// The policy of --password-min-length; its value was checked by CheckInit.
TPasswordPolicy PolicyOf(const TAdminArguments& aArguments) {
  // Without the option the policy keeps its own default minimum. With it, std::stoi cannot raise,
  // because CheckInit let through only digits that stand for 1 to 1024.
  TPasswordPolicy policy;
  if (aArguments.PasswordMinLength)
    policy.MinLength = std::stoi(*aArguments.PasswordMinLength);
  return policy;
}

std::string ReadPassword(const TAdminArguments& aArguments, bool aConfirm) {
  if (aArguments.PasswordFile)
    return ReadSecretFile(*aArguments.PasswordFile, "password");
  return ReadSecretFromStandardInput("Password: ", aConfirm);
}

}  // namespace

void CheckInit(const TAdminArguments& aArguments) {
  if (!aArguments.PasswordMinLength)
    return;
  const std::string& text = *aArguments.PasswordMinLength;
  int length = 0;
  // from_chars takes neither leading blanks nor a plus sign and stops at the first character it
  // cannot use: "12x" gives 12 with end at the x, so the comparison with the end of the text
  // refuses it. A number too big for int comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || length < 1 ||
      length > kMostMinLength) {
    throw EUsageError("--password-min-length must be a whole number from 1 to " +
                      std::to_string(kMostMinLength) + ", not \"" + text + "\"");
  }
}

int RunInit(TAdminSession& aSession, const TAdminArguments& aArguments,
            const TCommandOutput& aOutput) {
  ApplyPepperFile(aArguments);
  TDBOServer& engine = aSession.Engine();
  TomDBUser probe;
  // Counted before any password is asked for, so a database in use is refused without a prompt.
  if (engine.Count(&probe, nullptr) > 0) {
    aOutput.Say("The database has users already; init only sets up a database without any");
    return kExitRefused;
  }
  // Typed twice at a terminal, since a slip would otherwise become the administrator's password; a
  // password file is read once.
  const std::string password = ReadPassword(aArguments, true);
  if (password.empty()) {
    aOutput.Say("The password is empty; nothing was changed");
    return kExitRefused;
  }
  if (const std::string refusal = PasswordPolicyRefusal(PolicyOf(aArguments), password);
      !refusal.empty()) {
    aOutput.Say(refusal + "; nothing was changed");
    return kExitRefused;
  }
  engine.InitializeDatabase(password);
  // Success is judged by what the database now holds: exactly one user.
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
    // ValidPassword stands left of the ||, so it runs for each match, even after one has
    // succeeded; the other order would skip it and change the time taken.
    valid = dynamic_cast<const TomDBUser&>(*object).ValidPassword(password) || valid;
  }
  if (users.Count() == 0) {
    // The same work as for a known login, so the time taken tells nothing.
    TomDBUser nobody;
    nobody.OperId()->SetValue(login);
    (void)nobody.ValidPassword(password);
  }
  if (!valid) {
    // One message for an unknown login and a wrong password, so the answer does not tell which
    // logins exist.
    aOutput.Say("The login id or the password is not valid");
    return kExitRefused;
  }
  aOutput.Say("The password is valid");
  return kExitDone;
}

}  // namespace zorb::admin
