/*
 * Answers requests on users by describing them to the shared object routes: which columns stay
 * hidden, how rights are shown and how a body is written. HandleUserRequest checks the method,
 * then the caller, and passes the description to list, create, read or change. Written bodies come
 * back through WriteUser, which treats rights and password apart from the mapped columns.
 */
#include "Server/appserver/UserRoutes.h"

#include <string>

#include "Platform/AsciiText.h"
#include "Server/appserver/ApiExchange.h"
#include "Server/appserver/ApiRights.h"
#include "Server/appserver/ObjectRoutes.h"
#include "Server/zorbdb/models/u_omdbUser.h"

namespace zorb::server {

namespace {

constexpr const char* kRights = "rights";
constexpr const char* kPassword = "password";

nlohmann::ordered_json RightsOf(const TomDBUser& aUser) {
  nlohmann::ordered_json rights = nlohmann::ordered_json::array();
  const std::string& flags = aUser.SecurityFlags()->Value();
  for (int bit = 0; bit < kUserSecurityFlagCount; ++bit) {
    if (TUserUtils::IsSecurityBitSet(bit, flags))
      rights.push_back(RightName(static_cast<TUserSecurityFlag>(bit)));
  }
  return rights;
}

// The rights set with exactly the named rights of 0..81 and the bits above
// as aFlags has them.
std::string RightsSet(const nlohmann::json& aRights, const std::string& aFlags) {
  if (!aRights.is_array())
    throw EObjectJsonError("rights takes an array of right names");
  // Clears each known bit, then sets the named ones, so stored bits 3 and 90 with a body naming
  // only the right of bit 5 give 5 and 90. An empty array takes away all known rights; a name
  // given twice changes nothing more.
  std::string flags = aFlags;
  for (int bit = 0; bit < kUserSecurityFlagCount; ++bit)
    flags = TUserUtils::SetSecurityBit(bit, false, flags);
  for (const nlohmann::json& name : aRights) {
    if (!name.is_string())
      throw EObjectJsonError("rights takes an array of right names, not " + JsonValueWords(name));
    const std::optional<TUserSecurityFlag> right = RightNamed(name.get<std::string>());
    if (!right)
      throw EObjectJsonError("There is no right " + name.get<std::string>());
    flags = TUserUtils::SetSecurityBit(static_cast<int>(*right), true, flags);
  }
  return flags;
}

void WriteUser(const nlohmann::json& aBody, TOmObject& aObject, bool aNew,
               const TObjectJsonRules& aRules, const TPasswordPolicy& aPolicy) {
  auto& user = static_cast<TomDBUser&>(aObject);
  const nlohmann::json* rights = nullptr;
  const nlohmann::json* password = nullptr;
  for (const auto& [name, value] : aBody.items()) {
    if (SameTextAscii(name, kRights)) {
      rights = &value;
    } else if (SameTextAscii(name, kPassword)) {
      password = &value;
    }
  }
  // Copied before JsonToObject can overwrite OPERID; the comparison below needs the old login.
  const std::string login = user.OperId()->Value();
  JsonToObject(aBody, user, aRules, {kRights, kPassword});
  if (password) {
    if (!password->is_string())
      throw EObjectJsonError("password takes a text");
    const std::string refusal = PasswordPolicyRefusal(aPolicy, password->get<std::string>());
    if (!refusal.empty())
      throw EObjectJsonError(refusal);
  } else if (!aNew && UpperCaseAscii(login) != UpperCaseAscii(user.OperId()->Value())) {
    // Both logins are compared in upper case, so changing "bob" to "BOB" passes without a password
    // while "bob" to "rob" is refused. A new user has no earlier login to compare.
    throw EObjectJsonError(
        "OPERID changes only together with a new password, which is bound to the login");
  }
  if (rights)
    user.SecurityFlags()->SetValue(RightsSet(*rights, user.SecurityFlags()->Value()));
  // Must come after JsonToObject: the hash is bound to the login, so OPERID has to hold its new
  // value by now.
  if (password)
    user.SetPassword(password->get<std::string>());
}

TObjectCollection Users(const TPasswordPolicy& aPolicy) {
  TObjectCollection users;
  users.Class = TomDBUser::ClassInfo();
  users.Path = "/v1/users";
  users.Singular = "user";
  users.Json.Noun = "users";
  users.Json.HiddenColumns = {"OPPASS", "OP_CM_PASSWORD", "OPSESSION", "SECURITY_FLAGS"};
  users.Show = [](const TOmObject& aObject, nlohmann::ordered_json& aShown) {
    aShown[kRights] = RightsOf(static_cast<const TomDBUser&>(aObject));
  };
  // The closure keeps its own copies, as it outlives this function and the reference to the
  // policy. The rules are copied here, so the Json settings have to be complete before this line.
  users.Write = [rules = users.Json, aPolicy](const nlohmann::json& aBody, TOmObject& aObject,
                                              bool aNew) {
    WriteUser(aBody, aObject, aNew, rules, aPolicy);
  };
  return users;
}

}  // namespace

THttpResponse HandleUserRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                std::optional<std::string_view> aItem,
                                const TPasswordPolicy& aPasswordPolicy) {
  const std::string& method = aRequest.Method;
  const bool known =
      aItem ? (method == "GET" || method == "PATCH") : (method == "GET" || method == "POST");
  // Comes before the administrator check, so an unsupported method gets 405 whoever calls.
  if (!known)
    return MethodNotAllowed(aRequest, aItem ? "GET, PATCH, DELETE" : "GET, POST");
  if (!aCaller.IsAdministrator())
    return NotAdministrator();
  const TObjectCollection users = Users(aPasswordPolicy);
  if (!aItem)
    return method == "GET" ? ListObjects(users, aRequest) : CreateObject(users, aRequest);
  if (method == "GET")
    return ReadObject(users, *aItem);
  return ChangeObject(users, *aItem, aRequest);
}

}  // namespace zorb::server
