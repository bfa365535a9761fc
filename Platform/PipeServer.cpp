/*
 * Listens on a Unix socket named after the pipe and tracks which clients are connected, reporting
 * arrivals and departures through two handlers. Activate checks the name and folder, takes the
 * name lock, builds the listener and starts a thread in Serve, which polls for a stop signal, new
 * clients and hang-ups. Deactivate signals that thread through an eventfd, joins it and only then
 * releases what it used. The server can be active without listening, when the folder is unsuitable
 * or another process holds the name. The handlers run on the serving thread.
 */
#include "Platform/PipeServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/Logger.h"

namespace zorb {

TPipeServer::~TPipeServer() {
  Deactivate();
}

void TPipeServer::SetPipeName(const std::string& aPipeName) {
  Assert(!fActive, "Internal Error (pipe renamed while active)");
  fPipeName = aPipeName;
}

void TPipeServer::SetSocketFolder(const std::string& aFolder) {
  Assert(!fActive, "Internal Error (pipe folder changed while active)");
  fSocketFolder = aFolder;
}

// The serving thread reads the delay without a lock, so it may change only while no such thread
// runs.
void TPipeServer::SetAcceptRetryDelay(std::chrono::milliseconds aDelay) {
  Assert(!fActive, "Internal Error (accept retry delay changed while active)");
  fAcceptRetryDelay = aDelay;
}

void TPipeServer::SetActive(bool aActive) {
  if (aActive == fActive)
    return;
  if (aActive) {
    Activate();
  } else {
    Deactivate();
  }
}

void TPipeServer::Activate() {
  // The length 2 is given so that the search set includes the NUL character, at which a plain
  // literal would end.
  if (fPipeName.empty() || fPipeName == "." || fPipeName == ".." ||
      fPipeName.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    throw Exception("Invalid pipe name '" + fPipeName + "'");
  }
  const std::string folder = fSocketFolder.empty() ? DefaultSocketFolder() : fSocketFolder;
  if (folder.empty()) {
    Log().Error("Client pipe " + fPipeName +
                " has no folder: set XDG_RUNTIME_DIR, or run as a service with "
                "RuntimeDirectory=zorb; this process does not listen for clients");
    // Active without a thread or socket: SetActive(true) then does nothing more until the server
    // is deactivated.
    fActive = true;
    return;
  }
  const std::string path = folder + "/" + fPipeName;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, as the zeroed address must keep one byte for the closing NUL:
  // with a 108-byte sun_path the longest path is 107 bytes.
  if (path.size() >= sizeof(address.sun_path)) {
    throw Exception("Client pipe " + path + " is too long for a socket (at most " +
                    std::to_string(sizeof(address.sun_path) - 1) + " bytes)");
  }
  std::memcpy(address.sun_path, path.data(), path.size());

  fSocketPath = path;
  fActive = true;
  const std::string problem = PrepareSocketFolder(folder);
  if (!problem.empty()) {
    Log().Error("Client pipe " + path + " is not safe: " + problem +
                "; this process does not listen on it");
    return;
  }
  // The lock comes before the unlink below; without it a second process would remove the socket
  // file of a running server.
  if (!fNameLock.Take(path)) {
    Log().Info("Client pipe " + path +
               " is in use by another process; this process does not listen on it");
    return;
  }

  // Kept local until every step has succeeded, so a failure leaves fListenFd unset and the catch
  // block closes the socket itself.
  int listenFd = -1;
  try {
    // Holding the lock, whatever file bears the name was left by a server
    // that is gone.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      RaiseLastOSError(errno, "Client pipe " + path);
    listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0)
      RaiseLastOSError(errno, "Client pipe " + path);
    if (bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      RaiseLastOSError(errno, "Client pipe " + path);
    // Connecting takes write permission on the file: every local user may.
    if (chmod(path.c_str(), 0666) != 0 || listen(listenFd, SOMAXCONN) != 0)
      RaiseLastOSError(errno, "Client pipe " + path);
    fWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fWakeFd < 0)
      RaiseLastOSError(errno, "Client pipe " + path);
  } catch (...) {
    if (listenFd >= 0) {
      close(listenFd);
      unlink(path.c_str());
    }
    fNameLock.Release();
    fSocketPath.clear();
    fActive = false;
    throw;
  }
  fListenFd = listenFd;
  fWakeCount = 0;
  // Started last, because Serve reads both descriptors as soon as it runs.
  fThread = std::thread(&TPipeServer::Serve, this);
  Log().Info("Client pipe " + path + " listens for clients");
}

// Must not be called from a handler: those run on the serving thread, which would then have to
// join itself.
void TPipeServer::Deactivate() {
  if (!fActive)
    return;
  if (fThread.joinable()) {
    const std::uint64_t one = 1;
    // Makes the eventfd readable, which ends even a poll without a timeout.
    [[maybe_unused]] const auto written = write(fWakeFd, &one, sizeof one);
    fThread.join();
  }
  // The file goes before the lock is released; afterwards the name could already belong to another
  // process's new socket.
  if (fListenFd >= 0) {
    close(fListenFd);
    unlink(fSocketPath.c_str());
  }
  fNameLock.Release();
  if (fWakeFd >= 0)
    close(fWakeFd);
  fListenFd = -1;
  fWakeFd = -1;
  fSocketPath.clear();
  fClientCount = 0;
  fActive = false;
}

void TPipeServer::Serve() {
  // Slot 0 wakes us to stop, slot 1 is the listener, the rest are clients.
  std::vector<pollfd> fds{{fWakeFd, POLLIN, 0}, {fListenFd, POLLIN, 0}};
  bool stalled = false;  // accepting failed; the listener is not watched meanwhile
  for (;;) {
    // Stalled, poll wakes after the retry delay to try accepting again; otherwise it waits without
    // limit.
    const int timeout = stalled ? static_cast<int>(fAcceptRetryDelay.count()) : -1;
    const int ready = poll(fds.data(), fds.size(), timeout);
    ++fWakeCount;
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (fds[0].revents != 0)
      break;

    // Clients that left; only hang-ups are watched, so nothing is ever read.
    bool freedDescriptor = false;
    for (std::size_t i = 2; i < fds.size();) {
      if (fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) {
        const int fd = fds[i].fd;
        // The last entry fills the gap and i stays put, so the moved entry is examined next.
        fds[i] = fds.back();
        fds.pop_back();
        --fClientCount;
        if (OnPipeDisconnect)
          OnPipeDisconnect(*this, static_cast<HPIPE>(fd));
        // Closed after the handler, since the number identifies the client there and the system
        // may reuse it once closed.
        close(fd);
        freedDescriptor = true;
      } else {
        ++i;
      }
    }

    // A stalled listener is not polled, so a retry is prompted by the timeout (ready is 0) or by a
    // descriptor just freed.
    if ((fds[1].revents & POLLIN) || (stalled && (ready == 0 || freedDescriptor))) {
      AcceptWaiting(fds, stalled);
      fds[1].events = stalled ? 0 : POLLIN;
    }
  }
  // Clients still connected at the stop are closed without OnPipeDisconnect; Deactivate resets the
  // count.
  for (std::size_t i = 2; i < fds.size(); ++i)
    close(fds[i].fd);
}

void TPipeServer::AcceptWaiting(std::vector<pollfd>& aFds, bool& aStalled) {
  // Accepts until the queue is empty, which the non-blocking listener reports as EAGAIN.
  for (;;) {
    const int fd = accept4(fListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      // POLLIN is left out, so data a client sends does not wake the loop; POLLHUP and POLLERR are
      // reported unasked.
      aFds.push_back({fd, POLLRDHUP, 0});
      ++fClientCount;
      if (OnPipeConnect)
        OnPipeConnect(*this, static_cast<HPIPE>(fd));
      continue;
    }
    const int error = errno;
    if (error == EINTR || error == ECONNABORTED || error == EPROTO)
      continue;  // that client gave up; the next may be waiting
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // An emptied queue ends the stall. The flag also limits the log to one error and one
      // recovery message per stall, however many retries fail between.
      if (aStalled) {
        aStalled = false;
        Log().Info("Client pipe " + fSocketPath + " accepts clients again");
      }
      return;
    }
    // Out of descriptors (EMFILE, ENFILE), of kernel memory, or worse: the
    // listener stays readable, so polling it again at once would spin.
    if (!aStalled) {
      aStalled = true;
      Log().Error("Client pipe " + fSocketPath + " cannot accept clients: " + std::strerror(error) +
                  "; they wait until a descriptor is free");
    }
    return;
  }
}

}  // namespace zorb
