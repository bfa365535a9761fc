// Failed logins held back per login and per peer, on a clock the test moves.
#include <gtest/gtest.h>

#include "Server/appserver/LoginThrottle.h"

namespace zorb::server {
namespace {

using namespace std::chrono_literals;

class LoginThrottleTest : public testing::Test {
 protected:
  void Fail(const char* aLogin, const char* aPeer, int aTimes) {
    for (int i = 0; i < aTimes; ++i)
      fThrottle.Failed(aLogin, aPeer);
  }

  // Declared before fThrottle, whose clock reads it through this, so it has its value before the
  // throttle is constructed. Tests move time by adding to it and need no sleeping.
  TLoginThrottle::TTime fNow = TLoginThrottle::TTime(1000h);
  TLoginThrottle fThrottle{[this] { return fNow; }};
};

TEST_F(LoginThrottleTest, TheDelayDoublesFromTheFifthFailureUpToFiveMinutes) {
  // Entry n - 1 is the wait in seconds after n failures: 2^(n - 5) from the fifth on. The 13th
  // gives 256; the 14th would give 512 and is cut to 300.
  const int expected[] = {0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  for (int n = 1; n <= 15; ++n) {
    EXPECT_EQ(fThrottle.Failed("ann", "peer a"), n);
    EXPECT_EQ(fThrottle.WaitSeconds("ann", "peer a"), expected[n - 1]) << n << " failures";
  }
}

TEST_F(LoginThrottleTest, TheWaitRunsFromTheLastFailureAndIsRoundedUp) {
  Fail("ann", "peer a", 7);  // 4 s
  // Of the 4 s, 1.5 s are left and shown as 2. After 1499 ms more, 1 ms is left and still shown as
  // 1; the last millisecond brings 0.
  fNow += 2500ms;
  EXPECT_EQ(fThrottle.WaitSeconds("ann", "peer a"), 2);
  fNow += 1499ms;
  EXPECT_EQ(fThrottle.WaitSeconds("ann", "peer a"), 1);
  fNow += 1ms;
  EXPECT_EQ(fThrottle.WaitSeconds("ann", "peer a"), 0);
  EXPECT_EQ(fThrottle.Failed("ann", "peer a"), 8) << "the count goes on";
  EXPECT_EQ(fThrottle.WaitSeconds("ann", "peer a"), 8);
}

TEST_F(LoginThrottleTest, ALoginIsHeldBackFromEveryPeerInAnyLetterCase) {
  // 3 and 2 failures make five for one login, though neither peer has five. Peer c has none, so
  // its wait of 1 s comes from the login alone.
  Fail("ann", "peer a", 3);
  Fail("ANN", "peer b", 2);
  EXPECT_EQ(fThrottle.WaitSeconds("Ann", "peer c"), 1);
  EXPECT_EQ(fThrottle.WaitSeconds("bob", "peer c"), 0);
}

TEST_F(LoginThrottleTest, LoginsLongerThanAnyLoginIdCountByTheirFirst256Bytes) {
  const std::string stem(256, 'x');
  for (const char* tail : {"1", "2", "3", "4", "5"})
    fThrottle.Failed(stem + tail, std::string("peer ") + tail);
  // The five tails lie beyond byte 256, so they add up on one login. The 255 characters asked for
  // next are a different login.
  EXPECT_EQ(fThrottle.WaitSeconds(stem + "6", "peer 6"), 1);
  EXPECT_EQ(fThrottle.WaitSeconds(stem.substr(1), "peer 6"), 0);
  // One login and five peers, each with an entry of its own.
  EXPECT_EQ(fThrottle.Count(), 6u);
}

TEST_F(LoginThrottleTest, APeerIsHeldBackForEveryLogin) {
  for (const char* login : {"a", "b", "c", "d", "e"})
    fThrottle.Failed(login, "peer a");
  EXPECT_EQ(fThrottle.WaitSeconds("anyone", "peer a"), 1);
  EXPECT_EQ(fThrottle.WaitSeconds("anyone", "peer b"), 0);
}

TEST_F(LoginThrottleTest, ASuccessClearsItsLoginButNotItsPeer) {
  Fail("ann", "peer a", 5);
  // The peer's five failures hold it back for 1 s, which is over now.
  fNow += 1s;
  fThrottle.Succeeded("ANN");
  EXPECT_EQ(fThrottle.Failed("ann", "peer b"), 1);
  EXPECT_EQ(fThrottle.WaitSeconds("ann", "peer b"), 0);
  fThrottle.Failed("bob", "peer a");  // the peer's sixth
  EXPECT_EQ(fThrottle.WaitSeconds("carl", "peer a"), 2);
}

TEST_F(LoginThrottleTest, FailuresAreForgottenAfterFifteenQuietMinutes) {
  Fail("ann", "peer a", 4);
  fNow += 14min + 59s;
  EXPECT_EQ(fThrottle.Failed("ann", "peer a"), 5) << "still remembered";
  // The 15 minutes run from the fifth failure, not from the first.
  fNow += 15min;
  EXPECT_EQ(fThrottle.WaitSeconds("ann", "peer a"), 0);
  EXPECT_EQ(fThrottle.Failed("ann", "peer a"), 1);
}

TEST_F(LoginThrottleTest, ForgottenFailuresAreSweptAsNewOnesCome) {
  // Leaves 1000 entries, 500 logins and 500 peers, all out of date after the 16 minutes.
  for (int i = 0; i < 500; ++i)
    fThrottle.Failed("login " + std::to_string(i), "peer " + std::to_string(i));
  fNow += 16min;
  for (int i = 0; i < 100; ++i)
    fThrottle.Failed("again " + std::to_string(i), "peer");
  // 100 logins and one peer are current. The sweep may lag behind, but by no more than 128 old
  // entries.
  EXPECT_LE(fThrottle.Count(), 101u + 128u);
}

}  // namespace
}  // namespace zorb::server
