// The in-memory service manager keeps the contracts of the service-control layer.
#include "support/InMemoryServiceControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ServiceTestSupport.h"

namespace zorb::test {
namespace {

// Starts with three services, one running and two stopped, and one manager connection, so the
// count of open handles is 1 before a test opens its own.
class InMemoryServiceControlTest : public testing::Test {
 protected:
  void SetUp() override {
    fScm.AddService(MakeService("Alpha", "Alpha service", SERVICE_RUNNING));
    fScm.AddService(MakeService("Beta", "Beta service", SERVICE_STOPPED));
    fScm.AddService(MakeService("Gamma", "Gamma service", SERVICE_STOPPED));
    // This one connection serves enumeration, opening and locking in the tests, so its access mask
    // has to cover them; a handle with SC_MANAGER_CONNECT alone is refused for enumeration and
    // locking.
    fManager = fScm.OpenSCManager("", nullptr, 0x0D);
    ASSERT_NE(fManager, nullptr);
  }
  SC_HANDLE Open(const std::string& aName, std::uint32_t aAccess) {
    SC_HANDLE handle = fScm.OpenService(fManager, aName, aAccess);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void; on failure the caller gets a null handle.
    EXPECT_NE(handle, nullptr) << aName;
    return handle;
  }
  // Bytes with the alignment the records need.
  static std::unique_ptr<std::max_align_t[]> Buffer(std::uint32_t aSize) {
    // Dividing and adding one covers any remainder: with a 16-byte max_align_t, 100 bytes give 100
    // / 16 + 1 = 7 elements, or 112 bytes, and 0 bytes still give one element.
    return std::unique_ptr<std::max_align_t[]>(
        new std::max_align_t[aSize / sizeof(std::max_align_t) + 1]);
  }

  TInMemoryServiceControl fScm;
  SC_HANDLE fManager = nullptr;
};

// Walks the protocol in order: a probe without a buffer, a buffer one byte short, a call that
// picks up from resume, then a full read. The variable resume is passed on from call to call, so
// the steps depend on their order.
TEST_F(InMemoryServiceControlTest, EnumerationFollowsTheBufferSizeProtocol) {
  std::uint32_t needed = 0, count = 0, resume = 0;
  EXPECT_FALSE(
      fScm.EnumServicesStatus(fManager, SERVICE_WIN32, 3, nullptr, 0, needed, count, resume));
  EXPECT_EQ(fScm.GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(count, 0u);
  // Kept apart because the calls below overwrite needed with what is left to read.
  const std::uint32_t all = needed;
  // Three records, then six strings: 14 characters of names, 38 of display names and one
  // terminator for each string, 58 bytes of text in total.
  EXPECT_EQ(all, 3 * sizeof(ENUM_SERVICE_STATUS) + 3 * 2 + 5 + 4 + 5 + 13 + 12 + 13);

  // One byte short: what fits, and where to go on.
  auto buffer = Buffer(all);
  auto* records = reinterpret_cast<ENUM_SERVICE_STATUS*>(buffer.get());
  EXPECT_FALSE(
      fScm.EnumServicesStatus(fManager, SERVICE_WIN32, 3, records, all - 1, needed, count, resume));
  EXPECT_EQ(fScm.GetLastError(), ERROR_MORE_DATA);
  // Alpha and Beta fit, so resume holds 2, the index to go on from, and the next call returns
  // Gamma alone in records[0].
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(resume, 2u);
  EXPECT_EQ(needed, sizeof(ENUM_SERVICE_STATUS) + 20);  // "Gamma" and "Gamma service"
  EXPECT_TRUE(
      fScm.EnumServicesStatus(fManager, SERVICE_WIN32, 3, records, all, needed, count, resume));
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(records[0].lpServiceName, "Gamma");
  // Back at 0 after the last record, so the same variable starts the next enumeration from the
  // beginning.
  EXPECT_EQ(resume, 0u);

  EXPECT_TRUE(
      fScm.EnumServicesStatus(fManager, SERVICE_WIN32, 3, records, all, needed, count, resume));
  ASSERT_EQ(count, 3u);
  const char* begin = reinterpret_cast<const char*>(records);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The strings must lie in the caller's own buffer, behind the three records and before its
    // end.
    EXPECT_GE(records[i].lpDisplayName, begin + 3 * sizeof(ENUM_SERVICE_STATUS));
    EXPECT_LT(records[i].lpDisplayName, begin + all);
  }
  EXPECT_STREQ(records[0].lpServiceName, "Alpha");
  EXPECT_STREQ(records[1].lpDisplayName, "Beta service");
  EXPECT_EQ(records[0].ServiceStatus.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(records[0].ServiceStatus.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(records[1].ServiceStatus.dwControlsAccepted, 0u);

  // The state filter.
  EXPECT_TRUE(fScm.EnumServicesStatus(fManager, SERVICE_WIN32, SERVICE_ACTIVE, records, all, needed,
                                      count, resume));
  EXPECT_EQ(count, 1u);
}

TEST_F(InMemoryServiceControlTest, ConfigurationFollowsTheBufferSizeProtocol) {
  // Opened in lower case: service names are matched without regard to case.
  SC_HANDLE handle = Open("alpha", SERVICE_QUERY_CONFIG);
  std::uint32_t needed = 0;
  EXPECT_FALSE(fScm.QueryServiceConfig(handle, nullptr, 0, needed));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(needed, sizeof(QUERY_SERVICE_CONFIG));
  auto buffer = Buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIG*>(buffer.get());
  // Unlike the enumeration, a short buffer is reported as ERROR_INSUFFICIENT_BUFFER, and needed
  // must again come back as the full size, since the next call passes it on.
  EXPECT_FALSE(fScm.QueryServiceConfig(handle, config, needed - 1, needed));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_TRUE(fScm.QueryServiceConfig(handle, config, needed, needed));
  EXPECT_EQ(config->dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
  EXPECT_STREQ(config->lpBinaryPathName, "C:\\Services\\Alpha.exe");
  EXPECT_STREQ(config->lpServiceStartName, ".\\AlphaUser");
  EXPECT_STREQ(config->lpDisplayName, "Alpha service");
  EXPECT_STREQ(config->lpDependencies, "");
  EXPECT_TRUE(fScm.CloseServiceHandle(handle));
}

// The looks happen at 0, 1000, 2000 and 3000 ms of virtual time and give check points 1, 2, 3 and
// then 0, as the service is running by the fourth. The last Sleep brings the clock to 4000.
TEST_F(InMemoryServiceControlTest, ARequestPassesItsCheckPointsOverVirtualTime) {
  fScm.Service("Beta").Pending = {.CheckPoints = 3, .StepMs = 1000, .WaitHint = 2500};
  SC_HANDLE handle = Open("Beta", SERVICE_START | SERVICE_QUERY_STATUS);
  ASSERT_TRUE(fScm.StartService(handle, 0, nullptr));
  const auto realStart = std::chrono::steady_clock::now();
  std::vector<std::uint32_t> checkPoints;
  SERVICE_STATUS status;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(fScm.QueryServiceStatus(handle, status));
    checkPoints.push_back(status.dwCheckPoint);
    if (status.dwCurrentState != SERVICE_RUNNING) {
      EXPECT_EQ(status.dwCurrentState, SERVICE_START_PENDING);
      EXPECT_EQ(status.dwWaitHint, 2500u);
      EXPECT_EQ(status.dwControlsAccepted, 0u);
    }
    fScm.Sleep(1000);
  }
  EXPECT_EQ(checkPoints, (std::vector<std::uint32_t>{1, 2, 3, 0}));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(status.dwWaitHint, 0u);
  EXPECT_EQ(fScm.Now(), 4000u);
  // Sleep only moves the virtual clock, so four seconds of waiting take almost no real time.
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
}

TEST_F(InMemoryServiceControlTest, ControlsFollowTheServiceState) {
  fScm.Service("Alpha").ControlsAccepted = 0x3;
  fScm.Service("Alpha").Pending.StepMs = 0;  // done at the next look
  SC_HANDLE alpha = Open("Alpha", SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_START);
  SERVICE_STATUS status;
  EXPECT_FALSE(fScm.StartService(alpha, 0, nullptr));
  EXPECT_EQ(fScm.GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  EXPECT_TRUE(fScm.ControlService(alpha, SERVICE_CONTROL_PAUSE, status));
  // With a step of 0 ms the pause is already complete when ControlService fills in the status, so
  // no pending state shows.
  EXPECT_EQ(status.dwCurrentState, SERVICE_PAUSED);
  EXPECT_TRUE(fScm.ControlService(alpha, SERVICE_CONTROL_CONTINUE, status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_TRUE(fScm.ControlService(alpha, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_FALSE(fScm.ControlService(alpha, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(fScm.GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  // The service is stopped here, yet the answer is the invalid code and not
  // ERROR_SERVICE_NOT_ACTIVE: the control code is judged before the state.
  EXPECT_FALSE(fScm.ControlService(alpha, 200, status));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INVALID_SERVICE_CONTROL);

  fScm.SetState("Gamma", SERVICE_START_PENDING);
  SC_HANDLE gamma = Open("Gamma", SERVICE_STOP);
  EXPECT_FALSE(fScm.ControlService(gamma, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(fScm.GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  // Long enough for the pending start to finish, so the next refusal comes from the empty set of
  // accepted controls and carries a different error.
  fScm.AdvanceTime(10000);
  fScm.Service("Gamma").ControlsAccepted = 0;
  EXPECT_FALSE(fScm.ControlService(gamma, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
}

// Uses a handle that may only query the status: the five other service requests are refused for
// lack of the right, while QueryServiceStatus still works.
TEST_F(InMemoryServiceControlTest, EveryCallNeedsItsRight) {
  SC_HANDLE status = Open("Alpha", SERVICE_QUERY_STATUS);
  SERVICE_STATUS s;
  std::uint32_t needed = 0, count = 0;
  EXPECT_FALSE(fScm.StartService(status, 0, nullptr));
  EXPECT_EQ(fScm.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fScm.ControlService(status, SERVICE_CONTROL_STOP, s));
  EXPECT_EQ(fScm.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fScm.QueryServiceConfig(status, nullptr, 0, needed));
  EXPECT_EQ(fScm.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fScm.EnumDependentServices(status, 3, nullptr, 0, needed, count));
  EXPECT_EQ(fScm.GetLastError(), ERROR_ACCESS_DENIED);
  // Start type 2 is a valid value, so the refusal is about the right and not the parameter.
  EXPECT_FALSE(fScm.ChangeServiceConfig(status, SERVICE_NO_CHANGE, 2, SERVICE_NO_CHANGE, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(fScm.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fScm.QueryServiceStatus(status, s));

  SC_HANDLE connectOnly = fScm.OpenSCManager("", nullptr, SC_MANAGER_CONNECT);
  std::uint32_t resume = 0;
  EXPECT_FALSE(
      fScm.EnumServicesStatus(connectOnly, SERVICE_WIN32, 3, nullptr, 0, needed, count, resume));
  EXPECT_EQ(fScm.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(fScm.LockServiceDatabase(connectOnly), nullptr);
  EXPECT_EQ(fScm.GetLastError(), ERROR_ACCESS_DENIED);
  // A service handle is no manager handle and the other way round.
  EXPECT_EQ(fScm.OpenService(status, "Alpha", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(fScm.GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(fScm.QueryServiceStatus(fManager, s));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INVALID_HANDLE);
}

// Opening Alpha brings the open handles to two with the manager's. The refused open adds nothing
// to the opened total, and the second close of the same handle adds nothing to the closed one.
TEST_F(InMemoryServiceControlTest, HandlesAreAccountedFor) {
  const std::uint32_t opened = fScm.HandlesOpened();
  SC_HANDLE handle = Open("Alpha", SERVICE_QUERY_STATUS);
  EXPECT_EQ(fScm.OpenService(fManager, "Nope", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(fScm.GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(fScm.HandlesOpened(), opened + 1);
  EXPECT_EQ(fScm.OpenHandleCount(), 2u);
  EXPECT_TRUE(fScm.CloseServiceHandle(handle));
  EXPECT_FALSE(fScm.CloseServiceHandle(handle));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INVALID_HANDLE);
  SERVICE_STATUS status;
  EXPECT_FALSE(fScm.QueryServiceStatus(handle, status));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(fScm.HandlesClosed(), 1u);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

TEST_F(InMemoryServiceControlTest, TheDatabaseLockIsExclusiveAndGoesWithItsConnection) {
  SC_LOCK lock = fScm.LockServiceDatabase(fManager);
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(fScm.IsDatabaseLocked());
  // A second lock is refused even to the connection that holds the first one.
  EXPECT_EQ(fScm.LockServiceDatabase(fManager), nullptr);
  EXPECT_EQ(fScm.GetLastError(), ERROR_SERVICE_DATABASE_LOCKED);
  EXPECT_TRUE(fScm.UnlockServiceDatabase(lock));
  EXPECT_FALSE(fScm.UnlockServiceDatabase(lock));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INVALID_SERVICE_LOCK);
  ASSERT_NE(fScm.LockServiceDatabase(fManager), nullptr);
  // Closes the connection with the lock still held, which must release the lock.
  EXPECT_TRUE(fScm.CloseServiceHandle(fManager));
  EXPECT_FALSE(fScm.IsDatabaseLocked());
}

// The rule counts only calls for its own service, matched without regard to case. Of the five
// opens, Alpha does not count, the first Beta uses up Skip, the next two fail and the last
// succeeds because Times is spent.
TEST_F(InMemoryServiceControlTest, InjectedFailuresSkipCountAndMatchTheService) {
  fScm.FailCall(TScCall::OpenService, ERROR_ACCESS_DENIED,
                {.Skip = 1, .Times = 2, .Service = "BETA"});
  EXPECT_NE(fScm.OpenService(fManager, "Alpha", 4), nullptr);  // other service
  EXPECT_NE(fScm.OpenService(fManager, "Beta", 4), nullptr);   // skipped
  EXPECT_EQ(fScm.OpenService(fManager, "Beta", 4), nullptr);
  EXPECT_EQ(fScm.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(fScm.OpenService(fManager, "beta", 4), nullptr);
  EXPECT_NE(fScm.OpenService(fManager, "Beta", 4), nullptr);  // used up
  const auto calls = fScm.Calls(TScCall::OpenService);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_FALSE(calls[2].Succeeded);
  EXPECT_TRUE(calls[4].Succeeded);
  EXPECT_EQ(fScm.CallCount(TScCall::OpenService), 5u);

  // An injected failure has no effect besides the error.
  fScm.FailCall(TScCall::StartService, ERROR_SERVICE_REQUEST_TIMEOUT, {.Times = 1});
  SC_HANDLE beta = Open("Beta", SERVICE_START);
  EXPECT_FALSE(fScm.StartService(beta, 0, nullptr));
  EXPECT_EQ(fScm.GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_EQ(fScm.Status("Beta").dwCurrentState, SERVICE_STOPPED);
  EXPECT_TRUE(fScm.StartService(beta, 0, nullptr));
}

// Both starts begin at 0 ms. At 1000 ms Gamma shows check point 2; by 61000 ms Beta still stands
// at 2, where it froze, while Gamma reached check point 3 and dropped back to stopped with its
// exit code.
TEST_F(InMemoryServiceControlTest, FrozenAndFallingBackServices) {
  fScm.Service("Beta").Pending = {
      .CheckPoints = 5, .StepMs = 1000, .WaitHint = 1000, .FreezeAtCheckPoint = 2};
  fScm.Service("Gamma").Pending = {.CheckPoints = 5,
                                   .StepMs = 1000,
                                   .WaitHint = 1000,
                                   .FallBackAtCheckPoint = 3,
                                   .FallBackExitCode = 42};
  ASSERT_TRUE(fScm.StartService(Open("Beta", SERVICE_START), 0, nullptr));
  ASSERT_TRUE(fScm.StartService(Open("Gamma", SERVICE_START), 0, nullptr));
  fScm.AdvanceTime(1000);
  EXPECT_EQ(fScm.Status("Gamma").dwCheckPoint, 2u);
  fScm.AdvanceTime(60000);
  const SERVICE_STATUS beta = fScm.Status("Beta");
  EXPECT_EQ(beta.dwCurrentState, SERVICE_START_PENDING);
  EXPECT_EQ(beta.dwCheckPoint, 2u);
  const SERVICE_STATUS gamma = fScm.Status("Gamma");
  EXPECT_EQ(gamma.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(gamma.dwCheckPoint, 0u);
  EXPECT_EQ(gamma.dwWin32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(gamma.dwServiceSpecificExitCode, 42u);
}

// A buffer one byte short returns no records at all, where EnumServicesStatus returns those that
// fit. NotInstalled has no service behind it and is left out, so two records come back, in the
// order of the Dependents list.
TEST_F(InMemoryServiceControlTest, DependentsAreAllOrNothing) {
  fScm.Service("Alpha").Dependents = {"Gamma", "Beta", "NotInstalled"};
  SC_HANDLE alpha = Open("Alpha", SERVICE_ENUMERATE_DEPENDENTS);
  std::uint32_t needed = 0, count = 0;
  EXPECT_FALSE(fScm.EnumDependentServices(alpha, 3, nullptr, 0, needed, count));
  EXPECT_EQ(fScm.GetLastError(), ERROR_MORE_DATA);
  auto buffer = Buffer(needed);
  auto* records = reinterpret_cast<ENUM_SERVICE_STATUS*>(buffer.get());
  const std::uint32_t size = needed;
  EXPECT_FALSE(fScm.EnumDependentServices(alpha, 3, records, size - 1, needed, count));
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(fScm.EnumDependentServices(alpha, 3, records, size, needed, count));
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(records[0].lpServiceName, "Gamma");
  EXPECT_STREQ(records[1].lpServiceName, "Beta");
  SC_HANDLE beta = Open("Beta", SERVICE_ENUMERATE_DEPENDENTS);
  // With no dependents there is nothing to store, so even a null buffer succeeds.
  EXPECT_TRUE(fScm.EnumDependentServices(beta, 3, nullptr, 0, needed, count));
  EXPECT_EQ(count, 0u);
}

TEST_F(InMemoryServiceControlTest, TheVersionCheckWantsTheRecordSize) {
  OSVERSIONINFO info;
  // The caller has to put the record's size into dwOSVersionInfoSize first; until then the call is
  // refused.
  EXPECT_FALSE(fScm.GetVersionEx(info));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(fScm.GetVersionEx(info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

TEST_F(InMemoryServiceControlTest, ChangesTheConfiguration) {
  SC_HANDLE gamma = Open("Gamma", SERVICE_CHANGE_CONFIG | SERVICE_START);
  // 9 is refused as a start type. In the second call SERVICE_NO_CHANGE and the null pointers leave
  // their fields alone, so the binary path is the same afterwards.
  EXPECT_FALSE(fScm.ChangeServiceConfig(gamma, SERVICE_NO_CHANGE, 9, SERVICE_NO_CHANGE, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(fScm.GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(fScm.ChangeServiceConfig(gamma, SERVICE_NO_CHANGE, SERVICE_DISABLED,
                                       SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr));
  EXPECT_EQ(fScm.Service("Gamma").StartType, SERVICE_DISABLED);
  EXPECT_EQ(fScm.Service("Gamma").BinaryPath, "C:\\Services\\Gamma.exe");
  EXPECT_FALSE(fScm.StartService(gamma, 0, nullptr));
  EXPECT_EQ(fScm.GetLastError(), ERROR_SERVICE_DISABLED);
}

}  // namespace
}  // namespace zorb::test
