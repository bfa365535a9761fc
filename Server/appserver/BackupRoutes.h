// POST /v1/backups: a backup of the database as the daily schedule takes it
// (TakeEngineBackup: a compacted copy in the backups folder, named by the
// minute), answered 201 {"path": "<absolute path of the copy>"}. At most one
// a minute: a second in the same minute is 409 with the engine's message,
// which names the file. Another failure (the folder cannot be written, the
// disk is full) is 500 with the engine's message; nothing is left of the
// failed copy. Administrators only (403). The request's body is not read.
#pragma once

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// POST /v1/backups (another method: 405 with Allow: POST). Any worker thread;
// the engine lock is held while the copy is written.
THttpResponse PostBackup(const THttpRequest& aRequest, const TApiCaller& aCaller);

}  // namespace zorb::server
