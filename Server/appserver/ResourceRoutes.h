// The routes behind a login: every request the router has resolved to a
// caller goes here, and here to the unit of its resource family.
//
//   /v1/contacts[/<CONTACT_INT>]         ContactRoutes
//   /v1/users[/<USER_INT>]               UserRoutes; DELETE of one: GuardedDeleteRoutes
//   /v1/contact-fields[/<FIELD_NAME>]    ContactFieldRoutes
//   /v1/settings[/<SETTING_INT>]         SettingRoutes
//   /v1/priorities/<PRIORITY_INT>        GuardedDeleteRoutes (DELETE only)
//   /v1/views/<VIEW>                     ViewRoutes
//   /v1/statistics/<NAME>                StatisticsRoutes
//   /v1/backups                          BackupRoutes
//
// Any other path: 404. A known path with another method: 405 with Allow.
// Refusals are problem answers (400, 403, 404, 409, 415); bad input never
// raises out of here. The engine's own failures (a full disk, a database
// gone) do, and become the transport's 500.
#pragma once

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"
#include "Shared/PasswordPolicy.h"

namespace zorb::server {

// Any worker thread, several at once. The answer is complete when returned;
// no engine lock is held then. aPasswordPolicy applies to passwords set
// through /v1/users.
THttpResponse HandleResourceRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                    const TPasswordPolicy& aPasswordPolicy = {});

}  // namespace zorb::server
