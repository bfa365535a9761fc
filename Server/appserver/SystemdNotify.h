// Telling systemd how the service is (Type=notify): READY=1 once the server
// listens, STOPPING=1 when it begins to stop. Outside systemd (no
// NOTIFY_SOCKET) these do nothing.
#pragma once

#include <string>

namespace zorb::server {

// aStatus is shown by "systemctl status".
void NotifyReady(const std::string& aStatus);
void NotifyStopping();

}  // namespace zorb::server
