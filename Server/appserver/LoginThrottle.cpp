/*
 * Slows down repeated failed logins by keeping a failure count and the time of the last one, under
 * one key for the login and another for the peer. WaitSeconds reports the longer of the two waits,
 * Failed raises both counts, and Succeeded clears the login's. A mutex guards the shared map.
 */
#include "Server/appserver/LoginThrottle.h"

#include <algorithm>

#include "Platform/AsciiText.h"

namespace zorb::server {

namespace {

// Bounds what one failure may hold in memory; no login id is this long.
constexpr std::size_t kLoginKeyLength = 256;

std::string LoginKey(std::string_view aLogin) {
  // The prefixes keep a login and a peer with the same text apart; upper case makes spellings of
  // one login share a count.
  return "login:" + UpperCaseAscii(aLogin.substr(0, kLoginKeyLength));
}

std::string PeerKey(std::string_view aPeer) {
  return "peer:" + std::string(aPeer);
}

// The wait is kFirstDelay at kFreeFailures failures and doubles with each further one: two more
// give four times as much, up to kLongestDelay.
std::chrono::nanoseconds DelayAfter(int aFailures) {
  if (aFailures < TLoginThrottle::kFreeFailures)
    return {};
  std::chrono::nanoseconds delay = TLoginThrottle::kFirstDelay;
  for (int n = TLoginThrottle::kFreeFailures;
       n < aFailures && delay < TLoginThrottle::kLongestDelay; ++n)
    delay *= 2;
  return std::min<std::chrono::nanoseconds>(delay, TLoginThrottle::kLongestDelay);
}

}  // namespace

TLoginThrottle::TLoginThrottle(TClock aClock) : fClock(std::move(aClock)) {}

const TLoginThrottle::TFailures* TLoginThrottle::Remembered(const std::string& aKey,
                                                            TTime aNow) const {
  const auto found = fFailures.find(aKey);
  // An expired entry counts as absent even before a sweep removes it, so the next failure starts
  // again at 1.
  if (found == fFailures.end() || aNow - found->second.Last >= kFailureMemory)
    return nullptr;
  return &found->second;
}

std::chrono::nanoseconds TLoginThrottle::WaitLocked(const std::string& aKey, TTime aNow) const {
  const TFailures* failures = Remembered(aKey, aNow);
  if (!failures)
    return {};
  const TTime until = failures->Last + DelayAfter(failures->Count);
  return until > aNow ? until - aNow : std::chrono::nanoseconds();
}

int TLoginThrottle::WaitSeconds(std::string_view aLogin, std::string_view aPeer) {
  const TTime now = fClock();
  std::lock_guard guard(fLock);
  const std::chrono::nanoseconds wait =
      std::max(WaitLocked(LoginKey(aLogin), now), WaitLocked(PeerKey(aPeer), now));
  // Rounded up, so a wait of 0.2 s is reported as 1 and not as 0, which means no wait.
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(wait).count());
}

int TLoginThrottle::CountLocked(const std::string& aKey, TTime aNow) {
  const int before = Remembered(aKey, aNow) ? fFailures[aKey].Count : 0;
  fFailures[aKey] = TFailures{before + 1, aNow};
  return before + 1;
}

int TLoginThrottle::Failed(std::string_view aLogin, std::string_view aPeer) {
  const TTime now = fClock();
  std::lock_guard guard(fLock);
  SweepLocked(now);
  CountLocked(PeerKey(aPeer), now);
  return CountLocked(LoginKey(aLogin), now);
}

void TLoginThrottle::Succeeded(std::string_view aLogin) {
  std::lock_guard guard(fLock);
  fFailures.erase(LoginKey(aLogin));
}

std::size_t TLoginThrottle::Count() const {
  std::lock_guard guard(fLock);
  return fFailures.size();
}

void TLoginThrottle::SweepLocked(TTime aNow) {
  if (fFailures.size() < fSweepAt)
    return;
  std::erase_if(fFailures,
                [aNow](const auto& aEntry) { return aNow - aEntry.second.Last >= kFailureMemory; });
  // Doubling spreads the cost of the full scan: if 100 entries remain, the next sweep comes at
  // 200.
  fSweepAt = std::max<std::size_t>(64, 2 * fFailures.size());
}

}  // namespace zorb::server
