// The API's transport: HTTP/1.1 with keep-alive on a Unix stream socket and,
// when configured, on TCP with TLS. It reads requests, hands each to the
// handler on a pool of worker threads, and sends the finished answer back.
//
// Threads: one thread runs every socket (asynchronously, so an idle
// keep-alive connection holds no thread); the handler runs on the worker
// pool, at most aWorkerThreads requests at once. A connection sends its next
// request only after the answer to the one before (no pipelining at once);
// an answer is built completely before any byte of it is sent, so a slow
// client never holds what the handler held.
//
// Bounds (THttpLimits): open connections (more wait in the listen queue
// until one closes), request header and body size (431 and 413, then the
// connection is closed), the time a keep-alive connection may sit idle
// (closed silently), the time to send a whole request and to take a whole
// answer (the connection is closed; the log says 408). Bad HTTP is answered
// 400 and the connection closed. Each request, answered or refused, is logged in one line
// (RequestLog, with the answer's Login). A handler's exception is answered 500 and logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

struct THttpLimits {
  int MaxConnections = 256;
  std::size_t MaxBodyBytes = 1024 * 1024;
  std::size_t MaxHeaderBytes = 16 * 1024;
  std::chrono::milliseconds IdleTimeout{60'000};
  std::chrono::milliseconds RequestTimeout{30'000};
};

// PEM files of the TLS certificate chain and its private key.
struct TTlsFiles {
  std::string Certificate;
  std::string Key;
};

class THttpServer {
 public:
  THttpServer(THttpHandler aHandler, int aWorkerThreads, const THttpLimits& aLimits);
  // Stops as Stop(0) would.
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Before Start. Listens on the Unix stream socket aPath, replacing a file
  // of that name (the caller holds the name's lock), mode 0666: every local
  // account that may enter the folder may connect. The file is removed when
  // the server stops. Raises Exception naming the path when it cannot.
  void ListenUnix(const std::string& aPath);
  // Before Start. Listens on TCP at aHost:aPort (port 0: one the system
  // picks) with TLS 1.2 or later; returns the port. Raises Exception naming
  // the address or the file when it cannot.
  unsigned short ListenTls(const std::string& aHost, unsigned short aPort, const TTlsFiles& aFiles);

  // Starts serving on every listener. Once.
  void Start();

  // Stops accepting, closes idle connections and those in the middle of
  // receiving a request, lets the requests being handled finish and their
  // answers go out (with "Connection: close") for at most aGrace, then closes
  // everything. Waits for handlers still running. Returns how many requests
  // were abandoned after aGrace (and logs it when any were). Later calls do
  // nothing and return 0.
  int Stop(std::chrono::milliseconds aGrace);

  // Open connections, for tests.
  int ConnectionCount() const;

  // The server's inner workings (HttpServer.cpp), named here so that its
  // connections can reach it.
  class TImpl;

 private:
  std::unique_ptr<TImpl> fImpl;
};

}  // namespace zorb::server
