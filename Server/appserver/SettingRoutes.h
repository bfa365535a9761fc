// /v1/settings and /v1/settings/<SETTING_INT>: the rows of GLOBALSETTINGS.
// Every operation needs a supervisor or a super user.
#pragma once

#include <optional>
#include <string_view>

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// aItem: the path's segment after "/v1/settings/", or nothing for the
// collection itself. Raises EApiRefusal for every refusal.
THttpResponse HandleSettingRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                   std::optional<std::string_view> aItem);

}  // namespace zorb::server
