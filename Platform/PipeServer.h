// The client pipe: a listener on a Unix-domain socket of message type
// (SOCK_SEQPACKET) that only notices clients coming and going; it reads and
// writes nothing.
//
// The socket is the file <folder>/<pipe name> in this process's socket folder,
// claimed with its name lock (Platform/SocketFolder.h). The file has mode
// 0666: every local user who may enter the folder may connect. The socket and
// its lock file are removed when the server stops listening.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SocketFolder.h"

struct pollfd;

namespace zorb {

// A connected client's handle, as the connect and disconnect events name it.
using HPIPE = std::uintptr_t;

class TPipeServer {
 public:
  using TPipeEvent = std::function<void(TPipeServer& aSender, HPIPE aPipe)>;

  explicit TPipeServer(std::string aPipeName = {}) : fPipeName(std::move(aPipeName)) {}
  ~TPipeServer();
  TPipeServer(const TPipeServer&) = delete;
  TPipeServer& operator=(const TPipeServer&) = delete;

  const std::string& PipeName() const { return fPipeName; }
  // Only while inactive. A name is one file name: not empty, no "/".
  void SetPipeName(const std::string& aPipeName);

  // The folder of the socket file; empty (the default) for
  // DefaultSocketFolder(). A missing folder is created with mode 0755. Only
  // while inactive.
  const std::string& SocketFolder() const { return fSocketFolder; }
  void SetSocketFolder(const std::string& aFolder);
  // The socket file, from activation on; empty while inactive or when there
  // is no folder.
  const std::string& SocketPath() const { return fSocketPath; }

  // Activating starts the listening thread and logs the socket's path. The
  // server is active but not listening (and logs why) when another live
  // server holds the name, when there is no folder, or when the folder is not
  // the account's alone (owned by another account, or writable by others). An
  // invalid name, a path too long for a socket or a failing system call raises.
  void SetActive(bool aActive);
  bool Active() const { return fActive; }
  bool Listening() const { return fListenFd >= 0; }

  int ClientCount() const { return fClientCount.load(); }

  // When accepting fails for want of file descriptors (or any other reason
  // but a client that gave up), the listener is left alone instead of being
  // polled again at once: waiting clients stay queued and are accepted as
  // soon as this server closes a client, or after this delay. The failure is
  // logged once, and again once clients are accepted. Set it while inactive.
  void SetAcceptRetryDelay(std::chrono::milliseconds aDelay);
  std::chrono::milliseconds AcceptRetryDelay() const { return fAcceptRetryDelay; }

  // How many times the listening thread has woken up since activation; it
  // sleeps while nothing happens, so this shows it does not spin.
  std::uint64_t WakeCount() const { return fWakeCount.load(); }

  // Raised on the listening thread, one at a time, after the count changed.
  // Set them while inactive.
  TPipeEvent OnPipeConnect;
  TPipeEvent OnPipeDisconnect;

 private:
  void Activate();
  void Deactivate();
  void Serve();
  // Accepts every waiting client; aStalled tells whether accepting failed
  // for want of resources, logging when that begins and ends.
  void AcceptWaiting(std::vector<pollfd>& aFds, bool& aStalled);

  std::string fPipeName;
  std::string fSocketFolder;
  std::string fSocketPath;
  bool fActive = false;
  TSocketNameLock fNameLock;
  int fListenFd = -1;
  int fWakeFd = -1;
  std::chrono::milliseconds fAcceptRetryDelay{500};
  std::atomic<int> fClientCount{0};
  std::atomic<std::uint64_t> fWakeCount{0};
  std::thread fThread;
};

}  // namespace zorb
