// Slows down the guessing of passwords: failed logins are counted per login
// (its ASCII upper-cased form, as the hash folds it; of a login longer than
// 256 bytes, its first 256) and per peer
// (THttpRequest::Peer). Once a login or a peer has kFreeFailures failures,
// each counting while the one before is less than kFailureMemory old, further
// attempts for it are refused until a delay after its last failure has
// passed: kFirstDelay after the kFreeFailures-th failure, doubling with each
// failure after it, at most kLongestDelay. A refused attempt is no failure
// (it checked no password), so a flood of them extends nothing. A success
// clears its login's count, not its peer's. Nothing sleeps: the caller
// answers a refusal at once (429 with Retry-After).
//
// Threads: every member may be called from any number of threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorb::server {

class TLoginThrottle {
 public:
  using TTime = std::chrono::steady_clock::time_point;
  using TClock = std::function<TTime()>;

  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::minutes kFailureMemory{15};
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kLongestDelay{300};

  explicit TLoginThrottle(TClock aClock = [] { return std::chrono::steady_clock::now(); });

  // How long an attempt for aLogin from aPeer must still wait, in whole
  // seconds rounded up; 0 when it may go ahead.
  int WaitSeconds(std::string_view aLogin, std::string_view aPeer);
  // Counts a failed attempt; returns the login's failures so far.
  int Failed(std::string_view aLogin, std::string_view aPeer);
  // Clears aLogin's failures.
  void Succeeded(std::string_view aLogin);

  // Logins and peers remembered; for tests.
  std::size_t Count() const;

 private:
  struct TFailures {
    int Count = 0;
    TTime Last;
  };

  // The failures of aKey still remembered at aNow; none when forgotten.
  const TFailures* Remembered(const std::string& aKey, TTime aNow) const;
  int CountLocked(const std::string& aKey, TTime aNow);
  std::chrono::nanoseconds WaitLocked(const std::string& aKey, TTime aNow) const;
  // Forgets failures older than kFailureMemory once the map has doubled
  // since the last sweep.
  void SweepLocked(TTime aNow);

  const TClock fClock;
  mutable std::mutex fLock;
  std::unordered_map<std::string, TFailures> fFailures;  // "login:X" or "peer:Y"; guarded
  std::size_t fSweepAt = 64;                             // guarded
};

}  // namespace zorb::server
