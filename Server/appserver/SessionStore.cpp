/*
 * Opens, looks up and ends login sessions held in a map behind one mutex. Open draws a random
 * token, stores its digest with the user and expiry, and returns the token; Find and Close digest
 * the token they are given and search by that. Expired sessions leave the map when Find meets them
 * or when Open triggers a sweep.
 */
#include "Server/appserver/SessionStore.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>

#include "Platform/Base64.h"
#include "Platform/Exceptions.h"

namespace zorb::server {

namespace {

constexpr std::size_t kTokenBytes = 32;
// 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, and padded base64 adds
// one "=" to reach 44.
constexpr std::size_t kTokenLength = 43;  // base64url of 32 bytes, unpadded

std::string Digest(std::string_view aToken) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(aToken.data()), aToken.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string NewToken() {
  std::string bytes(kTokenBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) !=
      1) {
    throw Exception("The random generator failed; no session was opened");
  }
  std::string token = Base64Encode(bytes);
  // Standard base64 becomes the URL form: padding goes, and "+" and "/" are swapped for "-" and
  // "_", the set IsWellFormedToken accepts.
  token.erase(std::remove(token.begin(), token.end(), '='), token.end());
  std::replace(token.begin(), token.end(), '+', '-');
  std::replace(token.begin(), token.end(), '/', '_');
  return token;
}

}  // namespace

bool IsWellFormedToken(std::string_view aToken) {
  return aToken.size() == kTokenLength && std::all_of(aToken.begin(), aToken.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

std::string UtcText(TSessionStore::TTime aTime) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(aTime);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

TSessionStore::TSessionStore(std::chrono::minutes aLifetime, TClock aClock)
    : fLifetime(aLifetime), fClock(std::move(aClock)) {}

TSessionStore::TOpened TSessionStore::Open(int aUserInt) {
  TOpened opened{NewToken(), fClock() + fLifetime};
  // The random draw and the hashing happen before the lock is taken, so other threads don't wait
  // for them.
  std::string digest = Digest(opened.Token);
  std::lock_guard guard(fLock);
  SweepLocked(fClock());
  fSessions[std::move(digest)] = TSession{aUserInt, opened.Expires};
  return opened;
}

std::optional<int> TSessionStore::Find(std::string_view aToken) {
  // A malformed token can't be in the map, so it is turned away without hashing or locking.
  if (!IsWellFormedToken(aToken))
    return std::nullopt;
  const std::string digest = Digest(aToken);
  std::lock_guard guard(fLock);
  const auto found = fSessions.find(digest);
  if (found == fSessions.end())
    return std::nullopt;
  // A session ends at the very instant of its expiry, as in SweepLocked.
  if (found->second.Expires <= fClock()) {
    fSessions.erase(found);
    return std::nullopt;
  }
  return found->second.UserInt;
}

bool TSessionStore::Close(std::string_view aToken) {
  if (!IsWellFormedToken(aToken))
    return false;
  const std::string digest = Digest(aToken);
  std::lock_guard guard(fLock);
  return fSessions.erase(digest) > 0;
}

std::size_t TSessionStore::Count() const {
  std::lock_guard guard(fLock);
  return fSessions.size();
}

// The caller must hold fLock.
void TSessionStore::SweepLocked(TTime aNow) {
  if (fSessions.size() < fSweepAt)
    return;
  std::erase_if(fSessions, [aNow](const auto& aEntry) { return aEntry.second.Expires <= aNow; });
  // If 50 sessions survive, the next sweep comes at 100; if 10 survive, at 64, the floor that
  // keeps a small map from being swept constantly.
  fSweepAt = std::max<std::size_t>(64, 2 * fSessions.size());
}

}  // namespace zorb::server
