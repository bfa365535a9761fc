// The session store on a clock the test moves: tokens, expiry, logout, the
// sweep of expired sessions and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Server/appserver/SessionStore.h"

namespace zorb::server {
namespace {

using namespace std::chrono_literals;

// Drives TSessionStore with a clock that reads fNow, so the tests reach expiry by moving that
// field instead of waiting. Open gives a token, Find turns it back into the user's number, and
// Close ends the session. fNow is declared before fStore so that it is set by the time the store
// can call the clock.
class SessionStoreTest : public testing::Test {
 protected:
  // 2026-12-18 06:00:00 UTC
  TSessionStore::TTime fNow = TSessionStore::TTime(std::chrono::seconds(1797573600));
  TSessionStore fStore{30min, [this] { return fNow; }};
};

TEST_F(SessionStoreTest, OpensASessionWithAFreshTokenThatEndsAfterTheLifetime) {
  const TSessionStore::TOpened first = fStore.Open(7);
  const TSessionStore::TOpened second = fStore.Open(7);
  EXPECT_TRUE(IsWellFormedToken(first.Token)) << first.Token;
  EXPECT_NE(first.Token, second.Token);
  EXPECT_EQ(first.Expires, fNow + 30min);
  EXPECT_EQ(UtcText(first.Expires), "2026-12-18T06:30:00Z");
  EXPECT_EQ(fStore.Find(first.Token), 7);

  fNow += 30min - 1s;
  EXPECT_EQ(fStore.Find(first.Token), 7);
  // The end itself no longer counts: the session is found at 29:59 and gone at exactly 30:00.
  fNow += 1s;
  EXPECT_EQ(fStore.Find(first.Token), std::nullopt);
  // The second session has expired too but was not looked up, so it is still counted.
  EXPECT_EQ(fStore.Count(), 1u) << "the expired session is dropped when found";
  // Back at 05:30 the first session would be valid again if its entry were still there.
  fNow -= 1h;
  EXPECT_EQ(fStore.Find(first.Token), std::nullopt) << "dropped, not only hidden";
}

TEST_F(SessionStoreTest, CloseEndsOnlyItsSession) {
  const TSessionStore::TOpened ann = fStore.Open(1);
  const TSessionStore::TOpened bob = fStore.Open(2);
  EXPECT_TRUE(fStore.Close(ann.Token));
  EXPECT_FALSE(fStore.Close(ann.Token));
  EXPECT_EQ(fStore.Find(ann.Token), std::nullopt);
  EXPECT_EQ(fStore.Find(bob.Token), 2);
}

TEST_F(SessionStoreTest, TokensOfAnotherFormAreNeverFound) {
  const std::string token = fStore.Open(3).Token;
  std::string otherCase = token;
  // Changes the first character whatever it was, giving a token of the right length that was not
  // issued.
  otherCase[0] = otherCase[0] == 'A' ? 'a' : 'A';
  for (const std::string& candidate :
       {std::string(), token.substr(1), token + "A", token + "=", " " + token.substr(1),
        token.substr(0, 42) + "+", token.substr(0, 42) + "/", otherCase}) {
    EXPECT_EQ(fStore.Find(candidate), std::nullopt) << candidate;
    EXPECT_FALSE(fStore.Close(candidate)) << candidate;
  }
  EXPECT_EQ(fStore.Find(token), 3);
}

TEST_F(SessionStoreTest, ExpiredSessionsAreSweptAsNewOnesOpen) {
  for (int i = 0; i < 200; ++i)
    fStore.Open(i);
  fNow += 31min;
  for (int i = 0; i < 200; ++i)
    fStore.Open(i);
  EXPECT_LT(fStore.Count(), 400u);
  fNow += 31min;
  for (int i = 0; i < 1000; ++i)
    fStore.Open(i);
  // The 1000 new sessions are all alive; the bound leaves room for at most 128 expired ones not
  // yet swept.
  EXPECT_LE(fStore.Count(), 1000u + 128u);
}

TEST_F(SessionStoreTest, ServesSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string token = fStore.Open(t).Token;
        // Each thread uses its own number and token, so a wrong answer here means that the threads
        // disturbed each other. After Close the last Find must come back empty.
        if (fStore.Find(token) != t || !fStore.Close(token) || fStore.Find(token))
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(fStore.Count(), 0u);
}

}  // namespace
}  // namespace zorb::server
