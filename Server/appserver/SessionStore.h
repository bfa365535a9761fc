// The login sessions of the API: which bearer token stands for which user,
// until when.
//
// A token is 32 bytes from OpenSSL's generator, written base64url without
// padding (43 characters). The store keeps only its SHA-256 digest, with the
// user's USER_INT and the expiry: the token itself is handed out once, by
// Open, and kept nowhere. Sessions live in memory only, so a restart of the
// server ends every session (clients log in again).
//
// Threads: every member may be called from any number of threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorb::server {

class TSessionStore {
 public:
  using TTime = std::chrono::system_clock::time_point;
  // The time now; tests pass one they move.
  using TClock = std::function<TTime()>;

  struct TOpened {
    std::string Token;
    TTime Expires;
  };

  // Sessions last aLifetime from their opening (not from their last use).
  explicit TSessionStore(
      std::chrono::minutes aLifetime,
      TClock aClock = [] { return std::chrono::system_clock::now(); });

  // A new session of the user aUserInt. Raises Exception when the random
  // generator fails (no session is made then).
  TOpened Open(int aUserInt);
  // The USER_INT of aToken's session; none when the token is unknown,
  // malformed or expired (an expired session is dropped).
  std::optional<int> Find(std::string_view aToken);
  // Ends aToken's session; false when there was none.
  bool Close(std::string_view aToken);

  // Sessions held, expired ones not yet dropped included; for tests.
  std::size_t Count() const;

 private:
  struct TSession {
    int UserInt = 0;
    TTime Expires;
  };

  // Drops the expired sessions once the map has doubled since the last sweep,
  // so that a sweep costs no more per Open than the Opens that filled it.
  void SweepLocked(TTime aNow);

  const std::chrono::minutes fLifetime;
  const TClock fClock;
  mutable std::mutex fLock;
  std::unordered_map<std::string, TSession> fSessions;  // by the token's digest; guarded
  std::size_t fSweepAt = 64;                            // guarded
};

// The form of a token as Open makes it: 43 characters of base64url.
bool IsWellFormedToken(std::string_view aToken);

// aTime as "YYYY-MM-DDTHH:MM:SSZ" (UTC).
std::string UtcText(TSessionStore::TTime aTime);

}  // namespace zorb::server
