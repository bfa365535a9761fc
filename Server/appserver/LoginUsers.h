// The users as logins see them: read through the engine, by login id when a
// session is opened and by key on every request made with a session.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Server/appserver/ApiCaller.h"

namespace zorb::server {

struct TLoginUser {
  TApiCaller Caller;
  std::string PasswordHash;  // OPPASS
  bool Active = false;       // USERACTIVE true (a null is not active)
};

// Every user whose OPERID equals aLogin, ASCII letter case aside (the
// password hash folds only ASCII letters); an empty login matches no one.
// Every user is read and compared here, so no text of a request reaches SQL
// and the work is the same whether the login exists or not. Raises the
// engine's errors.
std::vector<TLoginUser> UsersWithLogin(std::string_view aLogin);

// The user whose USER_INT is aUserInt; none when there is no such row.
// Raises the engine's other errors.
std::optional<TLoginUser> UserWithKey(int aUserInt);

}  // namespace zorb::server
