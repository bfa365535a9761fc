/*
 * Fetches user rows through the global DBEngine and copies them into plain TLoginUser values, so
 * callers keep no engine object. The lookup by login loads the whole user set and compares in
 * memory, while the lookup by key asks for one row. Both raise if the engine is not running.
 */
#include "Server/appserver/LoginUsers.h"

#include "Platform/AsciiText.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Shared/core/omCore.h"

namespace zorb::server {

namespace {

TLoginUser LoginUserOf(const TomDBUser& aUser) {
  TLoginUser user;
  user.Caller.UserInt = aUser.UserInt()->Value();
  user.Caller.Login = aUser.OperId()->Value();
  // Null is tested before the value, so a null flag grants nothing.
  user.Caller.Supervisor = !aUser.IsSupervisor()->IsNull() && aUser.IsSupervisor()->Value();
  user.Caller.SuperUser = !aUser.IsSuperUser()->IsNull() && aUser.IsSuperUser()->Value();
  user.Caller.SecurityFlags = aUser.SecurityFlags()->Value();
  user.PasswordHash = aUser.OpPass()->Value();
  user.Active = !aUser.UserActive()->IsNull() && aUser.UserActive()->Value();
  return user;
}

void RequireEngine() {
  if (!DBEngine)
    throw Exception("The engine is not running");
}

}  // namespace

std::vector<TLoginUser> UsersWithLogin(std::string_view aLogin) {
  RequireEngine();
  TomObjectSet users(TomDBUser::ClassInfo());
  DBEngine->Query(&users, nullptr, {}, -1);
  std::vector<TLoginUser> found;
  for (const TOmObject* object : users) {
    const auto& user = dynamic_cast<const TomDBUser&>(*object);
    // An empty login is ruled out because it would equal an empty OperId.
    if (!aLogin.empty() && SameTextAscii(user.OperId()->Value(), aLogin))
      found.push_back(LoginUserOf(user));
  }
  return found;
}

std::optional<TLoginUser> UserWithKey(int aUserInt) {
  RequireEngine();
  TomDBUser user;
  try {
    DBEngine->Query(&user, static_cast<std::int64_t>(aUserInt));
  } catch (const ERecordNotFound&) {
    return std::nullopt;
  }
  return LoginUserOf(user);
}

}  // namespace zorb::server
