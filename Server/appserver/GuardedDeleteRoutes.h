// DELETE /v1/users/<USER_INT> and DELETE /v1/priorities/<PRIORITY_INT>: the
// engine's guarded deletes, which refuse while helpdesk rows still refer to
// the user or the priority.
//
//   DELETE /v1/users/<id>       the checks of delete_user; when they pass,
//                               the user is deleted (the engine's Delete)
//   DELETE /v1/priorities/<id>  delete_priority, which checks and deletes
//
// Answers, in the order they are decided: 403 for a caller who is no
// administrator; 404 for a key that is not a whole number above 0 in decimal
// or names no row ("There is no user 17"); for users, 409 "A user cannot
// delete themselves" when the key is the caller's own (nothing is checked or
// deleted); 409 with the engine's message, unchanged (two lines joined by
// CR LF), when a check finds a use; otherwise 204 with the row deleted.
//
// The existence check, the engine's checks and the delete are separate
// statements, as the engine runs them: a row written by another request in
// between is not seen.
#pragma once

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// The dispatcher calls these for DELETE on /v1/users/<id> and
// /v1/priorities/<id>; the key is the path's last segment. Any worker thread.
THttpResponse DeleteUser(const THttpRequest& aRequest, const TApiCaller& aCaller);
THttpResponse DeletePriority(const THttpRequest& aRequest, const TApiCaller& aCaller);

}  // namespace zorb::server
