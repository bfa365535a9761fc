/*
 * Carries a request from an accepted socket to the handler and its answer back, moving between one
 * I/O thread and a pool of workers. The accept loop makes a session, which reads a request and
 * passes it to Handle; a worker runs the handler and posts the answer to the I/O thread, where the
 * session sends it and then reads again or closes. Sessions live through the shared pointers held
 * by their pending operations; the server keeps raw pointers, to count them and shut them down.
 * Listeners are set up before Start, and Stop takes effect once.
 */
#include "Server/appserver/HttpServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "Platform/Exceptions.h"
#include "Platform/Logger.h"
#include "Server/appserver/HttpProblem.h"
#include "Server/appserver/RequestLog.h"

namespace zorb::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using boost::system::error_code;
using TUnixStream = beast::basic_stream<asio::local::stream_protocol>;
using TTlsStream = beast::ssl_stream<beast::tcp_stream>;
using TClock = std::chrono::steady_clock;

namespace {

// Where a connection is; only Idle and Receiving are cut short by a stop.
enum class TPhase { Handshake, Idle, Receiving, Handling, Sending, Closed };

// The parts of a session the server sees, whatever its stream.
class TSessionBase {
 public:
  virtual ~TSessionBase() = default;
  // Called on the I/O thread when the server stops.
  virtual void Shutdown() = 0;
};

// The kernel supplies these credentials, so the client cannot choose the uid it is known by. When
// they cannot be read the peer is plain "unix", without a number.
std::string PeerOf(asio::local::stream_protocol::socket& aSocket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(aSocket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
    return "unix uid " + std::to_string(credentials.uid);
  return "unix";
}

std::string PeerOf(asio::ip::tcp::socket& aSocket) {
  error_code ignored;
  return aSocket.remote_endpoint(ignored).address().to_string();
}

}  // namespace

class THttpServer::TImpl {
 public:
  TImpl(THttpHandler aHandler, int aWorkerThreads, const THttpLimits& aLimits)
      : fHandler(std::move(aHandler)), fLimits(aLimits), fPool(aWorkerThreads) {}

  // Both the I/O thread and the pool must be joined before the members go; after an explicit Stop
  // this call does nothing.
  ~TImpl() { Stop(std::chrono::milliseconds(0)); }

  void ListenUnix(const std::string& aPath);
  unsigned short ListenTls(const std::string& aHost, unsigned short aPort, const TTlsFiles& aFiles);
  void Start();
  int Stop(std::chrono::milliseconds aGrace);
  int ConnectionCount() const { return fOpen.load(); }

  // Called by sessions, on the I/O thread.
  void Closed(TSessionBase* aSession);
  // For the session's destructor: it drops the pointer but leaves fOpen alone, because Closed has
  // already counted a session that ended normally.
  void Forget(TSessionBase* aSession) { fSessions.erase(aSession); }
  bool Stopping() const { return fStopping; }
  const THttpLimits& Limits() const { return fLimits; }
  asio::io_context& Io() { return fIo; }
  // Runs the handler on a worker, then aDone(answer) on the I/O thread.
  void Handle(THttpRequest aRequest, std::function<void(THttpResponse)> aDone);

 private:
  template <class Acceptor>
  struct TListener {
    Acceptor Socket;
    // True while no accept is outstanding because MayAccept refused; Resume restarts only such a
    // listener, so one listener never has two accepts pending.
    bool Paused = false;
  };

  void AcceptUnix();
  void AcceptTls();
  // Accepting goes on while connections are fewer than the bound.
  bool MayAccept();
  void Resume();
  void Opened(const std::shared_ptr<TSessionBase>& aSession);

  THttpHandler fHandler;
  THttpLimits fLimits;
  // Every session not yet closed; I/O thread only. Declared before the
  // context, whose destruction may free sessions that still unregister.
  std::unordered_set<TSessionBase*> fSessions;
  std::optional<ssl::context> fTlsContext;  // used by sessions' streams
  // The hint 1 tells Asio that a single thread runs this context. Sessions and accept loops rely
  // on that and take no locks.
  asio::io_context fIo{1};
  asio::thread_pool fPool;
  std::optional<TListener<asio::local::stream_protocol::acceptor>> fUnix;
  std::optional<TListener<asio::ip::tcp::acceptor>> fTls;
  std::string fUnixPath;
  std::thread fIoThread;
  // fStarted and fStopped belong to the thread that calls Start and Stop and have no lock, so
  // those calls must not overlap.
  bool fStarted = false;
  bool fStopped = false;
  bool fStopping = false;         // I/O thread only
  bool fLimitLogged = false;      // I/O thread only
  std::atomic<int> fOpen{0};      // sessions open
  // Raised and lowered on the I/O thread; atomic because Stop reads it from the caller's thread.
  std::atomic<int> fInFlight{0};  // requests handed to a worker and not yet answered
  std::mutex fDrainLock;
  std::condition_variable fDrained;
};

namespace {

// One connection: reads a request, has it handled, sends the answer, and
// again while the client keeps the connection alive. Every member runs on the
// I/O thread.
template <class Stream>
class TSession final : public TSessionBase, public std::enable_shared_from_this<TSession<Stream>> {
 public:
  static constexpr bool kTls = std::is_same_v<Stream, TTlsStream>;

  // The extra arguments build the stream: the accepted socket, followed for TLS by the server's
  // context.
  template <class... Args>
  TSession(THttpServer::TImpl& aServer, std::string aPeer, Args&&... aArgs)
      : fServer(aServer), fStream(std::forward<Args>(aArgs)...), fPeer(std::move(aPeer)) {}

  // A session can die without Close, as when the stopped context is destroyed with handlers still
  // queued; its raw pointer must not stay in fSessions.
  ~TSession() override { fServer.Forget(this); }

  // Kept out of the constructor because shared_from_this needs an owning shared_ptr. Each
  // asynchronous handler captures self, and the session is freed when the last of them is gone.
  void Begin() {
    if constexpr (kTls) {
      fPhase = TPhase::Handshake;
      Lowest().expires_after(fServer.Limits().RequestTimeout);
      fStream.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](error_code aError) {
                                if (aError)
                                  return self->Close(false);
                                self->ReadRequest();
                              });
    } else {
      ReadRequest();
    }
  }

  void Shutdown() override {
    // Handling and Sending are left alone so that the answer can go out; Send then drops
    // keep-alive because the server is stopping, and the session closes itself.
    if (fPhase == TPhase::Handshake || fPhase == TPhase::Idle || fPhase == TPhase::Receiving)
      Close(false);  // a read is pending: cut it
  }

 private:
  auto& Lowest() { return beast::get_lowest_layer(fStream); }

  void ReadRequest() {
    if (fServer.Stopping())
      return Close();
    // A parser serves one message, so each request gets a new one. The limits must be set before
    // the first read.
    fParser.emplace();
    fParser->body_limit(fServer.Limits().MaxBodyBytes);
    fParser->header_limit(static_cast<std::uint32_t>(fServer.Limits().MaxHeaderBytes));
    // The last read may have taken in the start of the next request. Waiting for more bytes would
    // stall a client that has already sent it all.
    if (fBuffer.size() > 0)
      return ReadHeader();
    // Waiting for the first byte is idleness; the request's own time runs
    // from there.
    fPhase = TPhase::Idle;
    Lowest().expires_after(fServer.Limits().IdleTimeout);
    fStream.async_read_some(fBuffer.prepare(4096), [self = this->shared_from_this()](
                                                       error_code aError, std::size_t aBytes) {
      // The idle timeout ends here too, as a read error, and leaves no log line.
      if (aError)
        return self->Close();
      self->fBuffer.commit(aBytes);
      self->ReadHeader();
    });
  }

  void ReadHeader() {
    fPhase = TPhase::Receiving;
    fStarted = TClock::now();
    // Set once for the whole request: header, "100 Continue" and body share this one deadline.
    // With the default of 30 s, a header that takes 20 s leaves 10 s for the body.
    Lowest().expires_after(fServer.Limits().RequestTimeout);
    http::async_read_header(fStream, fBuffer, *fParser,
                            [self = this->shared_from_this()](error_code aError, std::size_t) {
                              if (aError)
                                return self->Refuse(aError);
                              self->ReadBody();
                            });
  }

  void ReadBody() {
    const auto& header = fParser->get();
    // A request without a body is done once its header is read, so it gets no interim answer even
    // if it asks for one.
    if (!fParser->is_done() && beast::iequals(header[http::field::expect], "100-continue")) {
      // The client waits for this before it sends the body.
      auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                   header.version());
      // The write refers to the message until it completes, so the handler holds it as well as the
      // session.
      http::async_write(fStream, *go,
                        [self = this->shared_from_this(), go](error_code aError, std::size_t) {
                          if (aError)
                            return self->Close(false);
                          self->ReadRest();
                        });
      return;
    }
    ReadRest();
  }

  void ReadRest() {
    // Continues with the same parser and buffer, so body bytes that arrived with the header are
    // not lost.
    http::async_read(fStream, fBuffer, *fParser,
                     [self = this->shared_from_this()](error_code aError, std::size_t) {
                       if (aError)
                         return self->Refuse(aError);
                       self->Dispatch();
                     });
  }

  // A request that could not be read: answered when there is someone to
  // answer, then the connection is closed.
  void Refuse(error_code aError) {
    // These mean that the client left or that Shutdown cut the read. The phase is tested too,
    // because the handler of a cut read still runs after Close. None of them is logged as a
    // request.
    if (aError == http::error::end_of_stream || aError == asio::error::operation_aborted ||
        aError == asio::error::eof || aError == asio::error::connection_reset ||
        fPhase == TPhase::Closed) {
      return Close();
    }
    // Until the header is complete the parser's method and target may be missing or partial, so
    // the log line shows "-" for both.
    const bool header = fParser && fParser->is_header_done();
    fMethod = header ? std::string(fParser->get().method_string()) : "-";
    fTarget = header ? std::string(fParser->get().target()) : "-";
    if (aError == beast::error::timeout) {
      // The stream closed the socket: there is no one left to answer.
      Log().Info(RequestLogLine(fMethod, fTarget, 408, TClock::now() - fStarted, {}));
      return Close(false);
    }
    int status = 400;
    std::string detail = "The request is not valid HTTP/1.1: " + aError.message();
    if (aError == http::error::body_limit) {
      status = 413;
      detail = "The request body is larger than " + std::to_string(fServer.Limits().MaxBodyBytes) +
               " bytes";
    } else if (aError == http::error::header_limit) {
      status = 431;
      detail = "The request header is larger than " +
               std::to_string(fServer.Limits().MaxHeaderBytes) + " bytes";
    }
    // After a failed parse the start of the next request cannot be found in the stream, so the
    // connection cannot be reused. The version may be unread as well, hence 11, which is HTTP/1.1.
    fKeepAlive = false;
    fVersion = 11;
    Send(ProblemResponse(status, detail));
  }

  void Dispatch() {
    fPhase = TPhase::Handling;
    // The handler may take longer than RequestTimeout; Send sets a new deadline for the answer.
    Lowest().expires_never();
    http::request<http::string_body> message = fParser->release();
    fParser.reset();
    fKeepAlive = message.keep_alive();
    fVersion = message.version();
    THttpRequest request;
    request.Method = std::string(message.method_string());
    request.Target = std::string(message.target());
    // Fields are copied in the order received, repeated names included, which is what lets Header
    // return the first one.
    for (const auto& field : message)
      request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.Body = std::move(message.body());
    request.Peer = fPeer;
    // Copied for the log line, since the request itself moves to the worker.
    fMethod = request.Method;
    fTarget = request.Target;
    // self keeps the session alive while the worker runs. The callback comes back on the I/O
    // thread, so Send may touch the stream without a lock.
    fServer.Handle(std::move(request), [self = this->shared_from_this()](THttpResponse aResponse) {
      self->Send(std::move(aResponse));
    });
  }

  void Send(THttpResponse aResponse) {
    fPhase = TPhase::Sending;
    auto message = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(aResponse.Status), fVersion);
    if (!aResponse.ContentType.empty())
      message->set(http::field::content_type, aResponse.ContentType);
    // insert adds a field even when the name is already there, so a handler can send the same
    // header twice; set would keep just the last.
    for (const auto& [name, value] : aResponse.Headers)
      message->insert(name, value);
    message->body() = std::move(aResponse.Body);
    // Read when the answer is built: a stop that began while the handler ran turns this into
    // "Connection: close".
    message->keep_alive(fKeepAlive && !fServer.Stopping());
    // Must follow the body, since it works out Content-Length from it.
    message->prepare_payload();
    // The log line is written after the send, when aResponse no longer exists, so the status and
    // the login travel with the handler.
    const int status = aResponse.Status;
    Lowest().expires_after(fServer.Limits().RequestTimeout);
    http::async_write(fStream, *message,
                      [self = this->shared_from_this(), message, status,
                       login = std::move(aResponse.Login)](error_code aError, std::size_t) {
                        Log().Info(RequestLogLine(self->fMethod, self->fTarget, status,
                                                  TClock::now() - self->fStarted, login));
                        // A failed write leaves the TLS stream unfit for close_notify, so only a
                        // completed one is closed gracefully.
                        if (aError || !message->keep_alive())
                          return self->Close(!aError);
                        self->ReadRequest();
                      });
  }

  // aGraceful when no operation is pending: TLS then says close_notify, so
  // the client can tell the end from a cut.
  void Close(bool aGraceful = true) {
    // Makes a second call harmless: closing the socket ends a pending read with an error, and its
    // handler may call Close again.
    if (fPhase == TPhase::Closed)
      return;
    fPhase = TPhase::Closed;
    error_code ignored;
    if constexpr (kTls) {
      if (!aGraceful) {
        // An operation may still be using the TLS stream, and async_shutdown must not overlap it,
        // so the socket is closed outright.
        Lowest().socket().close(ignored);
      } else if (Lowest().socket().is_open()) {
        // async_shutdown also waits for the client's close_notify; the deadline keeps a silent
        // client from holding the session for good.
        Lowest().expires_after(fServer.Limits().RequestTimeout);
        fStream.async_shutdown([self = this->shared_from_this()](error_code) {
          error_code unused;
          self->Lowest().socket().close(unused);
        });
      }
    } else {
      Lowest().socket().shutdown(asio::socket_base::shutdown_both, ignored);
      Lowest().socket().close(ignored);
    }
    // The connection stops counting here, even if the TLS shutdown is still under way; that
    // operation's self keeps the object alive until it ends.
    fServer.Closed(this);
  }

  THttpServer::TImpl& fServer;
  Stream fStream;
  std::string fPeer;
  // Kept across requests, since it may hold bytes of the next one.
  beast::flat_buffer fBuffer;
  std::optional<http::request_parser<http::string_body>> fParser;
  TPhase fPhase = TPhase::Idle;
  bool fKeepAlive = false;
  unsigned fVersion = 11;
  std::string fMethod;
  std::string fTarget;
  TClock::time_point fStarted = TClock::now();
};

}  // namespace

// The old file is removed first because bind fails on an existing name. The mode is set with chmod
// because the one bind gives depends on the umask. fUnix and fUnixPath are set last, so after a
// failure Start sees no listener and Stop removes no file.
void THttpServer::TImpl::ListenUnix(const std::string& aPath) {
  try {
    ::unlink(aPath.c_str());
    asio::local::stream_protocol::acceptor acceptor(fIo);
    acceptor.open();
    acceptor.bind(asio::local::stream_protocol::endpoint(aPath));
    acceptor.listen(asio::socket_base::max_listen_connections);
    if (::chmod(aPath.c_str(), 0666) != 0)
      throw boost::system::system_error(errno, boost::system::system_category());
    fUnix.emplace(TListener<asio::local::stream_protocol::acceptor>{std::move(acceptor)});
    fUnixPath = aPath;
  } catch (const boost::system::system_error& e) {
    throw Exception("The API socket " + aPath + " cannot listen: " + e.code().message());
  }
}

// The certificate and the key are loaded before a socket is opened, so a bad file is reported by
// its own name and leaves no port bound.
unsigned short THttpServer::TImpl::ListenTls(const std::string& aHost, unsigned short aPort,
                                             const TTlsFiles& aFiles) {
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                      ssl::context::single_dh_use);
  try {
    context.use_certificate_chain_file(aFiles.Certificate);
  } catch (const boost::system::system_error& e) {
    throw Exception("The TLS certificate " + aFiles.Certificate +
                    " cannot be used: " + e.code().message());
  }
  try {
    context.use_private_key_file(aFiles.Key, ssl::context::pem);
  } catch (const boost::system::system_error& e) {
    throw Exception("The TLS key " + aFiles.Key + " cannot be used: " + e.code().message());
  }
  const std::string address = aHost + ":" + std::to_string(aPort);
  try {
    asio::ip::tcp::resolver resolver(fIo);
    // Only the first address the name resolves to is used; a host with several is not listened to
    // on the others.
    const auto endpoint = *resolver.resolve(aHost, std::to_string(aPort)).begin();
    asio::ip::tcp::acceptor acceptor(fIo);
    acceptor.open(endpoint.endpoint().protocol());
    // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    // Asked of the socket because for aPort 0 the system has only now chosen the number.
    const unsigned short port = acceptor.local_endpoint().port();
    fTls.emplace(TListener<asio::ip::tcp::acceptor>{std::move(acceptor)});
    fTlsContext.emplace(std::move(context));
    return port;
  } catch (const boost::system::system_error& e) {
    throw Exception("The API cannot listen on " + address + ": " + e.code().message());
  }
}

// The first accepts are started before the I/O thread exists, so state that later belongs to that
// thread is touched here without a race.
void THttpServer::TImpl::Start() {
  Assert(!fStarted, "Internal Error (HTTP server started twice)");
  fStarted = true;
  if (fUnix)
    AcceptUnix();
  if (fTls)
    AcceptTls();
  fIoThread = std::thread([this] {
    // Runs until Stop: the work guard keeps it alive without listeners too.
    auto guard = asio::make_work_guard(fIo);
    fIo.run();
  });
}

// Logs once per spell at the bound: fLimitLogged stays set until a call finds room again. With a
// bound of 256 and 256 open it refuses; after one closes, 255 < 256 lets accepting go on.
bool THttpServer::TImpl::MayAccept() {
  if (fStopping)
    return false;
  if (fOpen.load() < fLimits.MaxConnections) {
    fLimitLogged = false;
    return true;
  }
  if (!fLimitLogged) {
    fLimitLogged = true;
    Log().Error("The API has " + std::to_string(fLimits.MaxConnections) +
                " connections open, its bound; new clients wait until one closes");
  }
  return false;
}

// Must come before Begin, which may close the session at once; Closed ignores a session that is
// not in fSessions, and the count would be off.
void THttpServer::TImpl::Opened(const std::shared_ptr<TSessionBase>& aSession) {
  fSessions.insert(aSession.get());
  ++fOpen;
}

void THttpServer::TImpl::AcceptUnix() {
  if (!MayAccept()) {
    fUnix->Paused = true;
    return;
  }
  fUnix->Paused = false;
  fUnix->Socket.async_accept(
      [this](error_code aError, asio::local::stream_protocol::socket aSocket) {
        // Closing the acceptor aborts a waiting accept. An accept that had already completed is
        // caught by fStopping, and its socket closes as it goes out of scope.
        if (aError == asio::error::operation_aborted || fStopping)
          return;
        if (!aError) {
          // Read before the socket is moved into the session.
          std::string peer = PeerOf(aSocket);
          auto session =
              std::make_shared<TSession<TUnixStream>>(*this, std::move(peer), std::move(aSocket));
          Opened(session);
          session->Begin();
        }
        // Also reached after an error, so one failed accept does not end the listening.
        AcceptUnix();
      });
}

// The same loop as AcceptUnix, with the TLS context passed to the stream; the handshake happens in
// Begin, so a slow one does not hold up the next accept.
void THttpServer::TImpl::AcceptTls() {
  if (!MayAccept()) {
    fTls->Paused = true;
    return;
  }
  fTls->Paused = false;
  fTls->Socket.async_accept([this](error_code aError, asio::ip::tcp::socket aSocket) {
    if (aError == asio::error::operation_aborted || fStopping)
      return;
    if (!aError) {
      std::string peer = PeerOf(aSocket);
      auto session = std::make_shared<TSession<TTlsStream>>(*this, std::move(peer),
                                                            std::move(aSocket), *fTlsContext);
      Opened(session);
      session->Begin();
    }
    AcceptTls();
  });
}

void THttpServer::TImpl::Resume() {
  if (fUnix && fUnix->Paused)
    AcceptUnix();
  if (fTls && fTls->Paused)
    AcceptTls();
}

void THttpServer::TImpl::Closed(TSessionBase* aSession) {
  // Whoever removes the pointer does the counting, so a session lowers fOpen at most once.
  if (fSessions.erase(aSession) == 0)
    return;
  {
    // Stop tests fOpen under this lock. Without it the count could fall between that test and the
    // wait, and the wake-up would be missed.
    std::lock_guard guard(fDrainLock);
    --fOpen;
  }
  fDrained.notify_all();
  Resume();
}

// Called on the I/O thread. The request is moved to the worker and the answer moved back, so the
// two threads share neither.
void THttpServer::TImpl::Handle(THttpRequest aRequest, std::function<void(THttpResponse)> aDone) {
  ++fInFlight;
  asio::post(fPool, [this, request = std::move(aRequest), done = std::move(aDone)]() mutable {
    THttpResponse response;
    try {
      response = fHandler(request);
    } catch (const std::exception& e) {
      Log().Error("The answer to " + LoggedTarget(request.Target) + " failed: " + e.what());
      // The client gets a fixed text; what the exception said goes only to the log.
      response = ProblemResponse(500, "The server could not answer this request");
    }
    asio::post(fIo, [this, response = std::move(response), done = std::move(done)]() mutable {
      // If the context has been stopped this never runs; the queued handler is destroyed with it
      // and releases the session.
      --fInFlight;
      done(std::move(response));
    });
  });
}

// The order matters: refuse new work, wait for open sessions to drain, stop the I/O thread, then
// join the workers. The pool comes last because a running handler cannot be interrupted, so the
// call may last longer than aGrace.
int THttpServer::TImpl::Stop(std::chrono::milliseconds aGrace) {
  if (fStopped)
    return 0;
  fStopped = true;
  int abandoned = 0;
  if (fStarted) {
    // fStopping, the acceptors and the sessions belong to the I/O thread, so the work is posted
    // there.
    asio::post(fIo, [this] {
      fStopping = true;
      error_code ignored;
      if (fUnix)
        fUnix->Socket.close(ignored);
      if (fTls)
        fTls->Socket.close(ignored);
      // A copy, because Shutdown leads to Closed, which erases from fSessions and would invalidate
      // the loop's iterator.
      const std::vector<TSessionBase*> open(fSessions.begin(), fSessions.end());
      for (TSessionBase* session : open)
        session->Shutdown();
    });
    {
      std::unique_lock guard(fDrainLock);
      fDrained.wait_for(guard, aGrace, [this] { return fOpen.load() == 0; });
    }
    // Counts requests whose answer has not come back from a worker: three handlers still running
    // give 3. An answer already being sent is not included.
    abandoned = fInFlight.load();
    fIo.stop();
    fIoThread.join();
  }
  if (abandoned > 0) {
    Log().Error("The API stopped with " + std::to_string(abandoned) +
                " requests unanswered; waiting for their handlers to return");
  }
  // The pool's threads exist from construction, so they are joined even if Start was never called.
  fPool.join();
  if (!fUnixPath.empty())
    ::unlink(fUnixPath.c_str());
  return abandoned;
}

THttpServer::THttpServer(THttpHandler aHandler, int aWorkerThreads, const THttpLimits& aLimits)
    : fImpl(std::make_unique<TImpl>(std::move(aHandler), aWorkerThreads, aLimits)) {}

// Defined here because destroying the unique_ptr needs the complete TImpl.
THttpServer::~THttpServer() = default;

void THttpServer::ListenUnix(const std::string& aPath) {
  fImpl->ListenUnix(aPath);
}

unsigned short THttpServer::ListenTls(const std::string& aHost, unsigned short aPort,
                                      const TTlsFiles& aFiles) {
  return fImpl->ListenTls(aHost, aPort, aFiles);
}

void THttpServer::Start() {
  fImpl->Start();
}

int THttpServer::Stop(std::chrono::milliseconds aGrace) {
  return fImpl->Stop(aGrace);
}

int THttpServer::ConnectionCount() const {
  return fImpl->ConnectionCount();
}

}  // namespace zorb::server
