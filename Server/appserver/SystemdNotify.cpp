/*
 * Sends systemd state lines, keeping NOTIFY_SOCKET set (the 0) so later calls still work.
 */
#include "Server/appserver/SystemdNotify.h"

#include <systemd/sd-daemon.h>

namespace zorb::server {

void NotifyReady(const std::string& aStatus) {
  sd_notify(0, ("READY=1\nSTATUS=" + aStatus).c_str());
}

void NotifyStopping() {
  sd_notify(0, "STOPPING=1\nSTATUS=Stopping");
}

}  // namespace zorb::server
