// A real HTTP/1.1 client for the server's tests (Boost.Beast, synchronous):
// one connection, over a Unix stream socket or TCP with TLS, kept alive
// across requests until the server closes it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorb::test {

struct THttpAnswer {
  int Status = 0;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool KeepAlive = false;

  std::string Header(const std::string& aName) const;  // "" when none
};

class THttpTestClient {
 public:
  // Connects to the Unix socket aPath.
  static THttpTestClient Unix(const std::string& aPath);
  // Connects to 127.0.0.1:aPort and shakes hands with TLS, trusting the
  // certificate in aCaFile for the name "localhost".
  static THttpTestClient Tls(unsigned short aPort, const std::string& aCaFile);

  THttpTestClient(THttpTestClient&&) noexcept;
  ~THttpTestClient();

  // Sends one request and reads its answer. Raises std::runtime_error when
  // the connection fails or is closed before an answer.
  THttpAnswer Request(const std::string& aMethod, const std::string& aTarget,
                      const std::string& aBody = "",
                      const std::vector<std::pair<std::string, std::string>>& aHeaders = {});
  // Writes raw bytes and reads one answer, for requests no client would make.
  THttpAnswer Raw(const std::string& aBytes);
  // Writes raw bytes only.
  void Write(const std::string& aBytes);
  // Reads one answer (also an interim one such as 100 Continue).
  THttpAnswer Read();
  // Whether the server has closed the connection: reads until it does (true)
  // or bytes arrive (false).
  bool WaitForClose();

 private:
  class TImpl;
  explicit THttpTestClient(std::unique_ptr<TImpl> aImpl);
  std::unique_ptr<TImpl> fImpl;
};

}  // namespace zorb::test
