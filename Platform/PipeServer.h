// The client pipe: a listener on a Unix-domain socket of message type
// (SOCK_SEQPACKET) in the abstract namespace, so any local user may connect.
// It only notices clients coming and going; it reads and writes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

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
  // Only while inactive.
  void SetPipeName(const std::string& aPipeName);

  // Activating starts the listening thread; when another process already
  // listens under the name, the server is active but not listening.
  void SetActive(bool aActive);
  bool Active() const { return fActive; }
  bool Listening() const { return fListenFd >= 0; }

  int ClientCount() const { return fClientCount.load(); }

  // Raised on the listening thread, one at a time, after the count changed.
  // Set them while inactive.
  TPipeEvent OnPipeConnect;
  TPipeEvent OnPipeDisconnect;

 private:
  void Activate();
  void Deactivate();
  void Serve();

  std::string fPipeName;
  bool fActive = false;
  int fListenFd = -1;
  int fWakeFd = -1;
  std::atomic<int> fClientCount{0};
  std::thread fThread;
};

}  // namespace zorb
