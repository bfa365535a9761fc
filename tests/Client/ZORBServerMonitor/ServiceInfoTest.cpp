/*
 * Checks the service wrapper TServiceInfo against an in-memory service control manager. A test
 * registers services in fScm, activates fManager, which takes a snapshot of the list, and then
 * works on an entry found by name. It compares the value or exception the wrapper gives, the
 * platform calls in the journal and the handles left open, which is 1 for an active manager's own
 * connection. Changes made in fScm after activation stay unseen until an entry is read live, an
 * operation refreshes it or the list is rebuilt. Waiting runs on virtual time, so check points,
 * steps and wait hints decide its outcome.
 */
#include <gtest/gtest.h>

#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "ServiceTestSupport.h"

namespace zorb::test {
namespace {

using enum TServiceState;

class ServiceInfoTest : public ServiceFixture {};

// --- State and Accepts ---

struct StateCase {
  std::uint32_t ScmState;
  TServiceState State;
};

class StateMappingTest : public ServiceFixture, public testing::WithParamInterface<StateCase> {};

TEST_P(StateMappingTest, MapsTheScmState) {
  fScm.AddService(MakeService("Svc", "Svc", GetParam().ScmState));
  Activate();
  EXPECT_EQ(Service("Svc").State(), GetParam().State);
}

INSTANTIATE_TEST_SUITE_P(States, StateMappingTest,
                         testing::Values(StateCase{1, ssStopped}, StateCase{2, ssStartPending},
                                         StateCase{3, ssStopPending}, StateCase{4, ssRunning},
                                         StateCase{5, ssContinuePending},
                                         StateCase{6, ssPausePending}, StateCase{7, ssPaused}));

class UnknownStateTest : public ServiceFixture,
                         public testing::WithParamInterface<std::uint32_t> {};

// Activation accepts a state outside 1 to 7; only reading State turns it into an error.
TEST_P(UnknownStateTest, Fails) {
  fScm.AddService(MakeService("Svc", "Svc", GetParam()));
  Activate();
  EXPECT_EQ(FailureOf([&] { Service("Svc").State(); }), "Service State unknown");
}

INSTANTIATE_TEST_SUITE_P(States, UnknownStateTest, testing::Values(0u, 8u, 0xFFFFFFFFu));

struct AcceptsCase {
  std::uint32_t Bits;
  TServiceAccepts Accepts;
};

class AcceptsTest : public ServiceFixture, public testing::WithParamInterface<AcceptsCase> {};

// Bits 0x1, 0x2 and 0x4 map to stop, pause/continue and shutdown. 0xF8 has only higher bits set
// and gives an empty set; 0xFF gives the three and nothing else.
TEST_P(AcceptsTest, MapsTheLowThreeBitsOnly) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_RUNNING, GetParam().Bits));
  Activate();
  EXPECT_EQ(Service("Svc").Accepts(), GetParam().Accepts);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, AcceptsTest,
    testing::Values(AcceptsCase{0x0, {}}, AcceptsCase{0x1, {TServiceAccept::saStop}},
                    AcceptsCase{0x2, {TServiceAccept::saPauseContinue}},
                    AcceptsCase{0x4, {TServiceAccept::saShutdown}}, AcceptsCase{0xF8, {}},
                    AcceptsCase{0xFF,
                                {TServiceAccept::saStop, TServiceAccept::saPauseContinue,
                                 TServiceAccept::saShutdown}}));

// The snapshot says running with stop accepted while the service manager already says paused with
// 0x3. Without Live the getters give the old values and make no query; with Live each getter reads
// again and the entry keeps what was read.
TEST_F(ServiceInfoTest, WithoutLiveTheStatusIsTheSnapshotAndLiveReadsItAgain) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_RUNNING));
  Activate();
  TServiceInfo& service = Service("Svc");
  fScm.SetState("Svc", SERVICE_PAUSED);
  fScm.Service("Svc").ControlsAccepted = 3;
  EXPECT_EQ(service.State(), ssRunning);
  EXPECT_EQ(service.Accepts(), TServiceAccepts{TServiceAccept::saStop});
  EXPECT_EQ(fScm.CallCount(TScCall::QueryServiceStatus), 0u);

  service.SetLive(true);
  EXPECT_EQ(service.State(), ssPaused);
  EXPECT_EQ(service.Accepts(),
            (TServiceAccepts{TServiceAccept::saStop, TServiceAccept::saPauseContinue}));
  // State and Accepts each open the service for themselves, with the status right only, and close
  // it again: one handle, the manager's, is left.
  EXPECT_EQ(Arguments(fScm, TScCall::OpenService),
            (std::vector<std::uint32_t>{SERVICE_QUERY_STATUS, SERVICE_QUERY_STATUS}));
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);

  // The refreshed status stays after Live is switched off again.
  service.SetLive(false);
  fScm.SetState("Svc", SERVICE_STOPPED);
  EXPECT_EQ(service.State(), ssPaused);
}

// --- control operations ---

struct ControlCase {
  const char* Name;
  std::function<void(TServiceInfo&, bool)> Run;
  // A raw service manager code, as is EndState; the matching TServiceState is one lower.
  std::uint32_t StartState;
  std::uint32_t Access;
  std::uint32_t Control;  // 0: a start
  std::uint32_t EndState;
};

class ControlTest : public ServiceFixture, public testing::WithParamInterface<ControlCase> {
 protected:
  // Step and wait hint are both 500 ms, so one sleep moves the request on by exactly one check
  // point, and three check points take three sleeps. Accepting 0x7 lets the stop, pause and
  // continue requests pass their preconditions.
  void SetUp() override {
    TInMemoryService service = MakeService("Svc", "Svc", GetParam().StartState, 0x7);
    service.Pending = {.CheckPoints = 3, .StepMs = 500, .WaitHint = 500};
    fScm.AddService(service);
    Activate();
  }
};

// One OpenService in the journal means that the request and the later status queries share one
// handle. The looks find check points 1, 2 and 3 at 0, 500 and 1000 ms, and the end state at 1500
// ms, after the third sleep.
TEST_P(ControlTest, SendsTheRequestWithExactlyItsRightsAndWaits) {
  TServiceInfo& service = Service("Svc");
  fScm.ClearJournal();
  GetParam().Run(service, true);
  EXPECT_EQ(Arguments(fScm, TScCall::OpenService), std::vector<std::uint32_t>{GetParam().Access});
  if (GetParam().Control == 0) {
    EXPECT_EQ(fScm.CallCount(TScCall::StartService), 1u);
    EXPECT_EQ(Arguments(fScm, TScCall::StartService),
              std::vector<std::uint32_t>{0});  // no arguments
  } else {
    EXPECT_EQ(Arguments(fScm, TScCall::ControlService),
              std::vector<std::uint32_t>{GetParam().Control});
  }
  EXPECT_EQ(fScm.Status("Svc").dwCurrentState, GetParam().EndState);
  // TServiceState counts from 0 where the service manager counts from 1: SERVICE_RUNNING, 4,
  // becomes 3, ssRunning.
  EXPECT_EQ(service.State(), static_cast<TServiceState>(GetParam().EndState - 1));
  EXPECT_EQ(Arguments(fScm, TScCall::Sleep), (std::vector<std::uint32_t>{500, 500, 500}));
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// Without waiting there is no status query either, so State still gives the start state from the
// snapshot although the service is already pending.
TEST_P(ControlTest, WithoutWaitReturnsOnceTheRequestIsAccepted) {
  TServiceInfo& service = Service("Svc");
  fScm.ClearJournal();
  GetParam().Run(service, false);
  EXPECT_EQ(fScm.CallCount(TScCall::Sleep), 0u);
  EXPECT_EQ(fScm.CallCount(TScCall::QueryServiceStatus), 0u);
  EXPECT_NE(fScm.Status("Svc").dwCurrentState, GetParam().EndState);  // still pending
  EXPECT_EQ(service.State(), static_cast<TServiceState>(GetParam().StartState - 1));
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// The access masks are the request's own right plus 0x04, SERVICE_QUERY_STATUS, which the wait
// needs for its queries: a start opens with 0x10 | 0x04 = 0x14.
INSTANTIATE_TEST_SUITE_P(
    Operations, ControlTest,
    testing::Values(ControlCase{"Start", [](TServiceInfo& s, bool w) { s.ServiceStart(w); },
                                SERVICE_STOPPED, 0x14, 0, SERVICE_RUNNING},
                    ControlCase{"Stop", [](TServiceInfo& s, bool w) { s.ServiceStop(w); },
                                SERVICE_RUNNING, 0x24, 1, SERVICE_STOPPED},
                    ControlCase{"Pause", [](TServiceInfo& s, bool w) { s.ServicePause(w); },
                                SERVICE_RUNNING, 0x44, 2, SERVICE_PAUSED},
                    ControlCase{"Continue", [](TServiceInfo& s, bool w) { s.ServiceContinue(w); },
                                SERVICE_PAUSED, 0x44, 3, SERVICE_RUNNING}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

struct PreconditionCase {
  const char* Name;
  std::function<void(TServiceInfo&)> Run;
  std::uint32_t State;
  std::uint32_t Accepts;
  std::string Message;
};

class PreconditionTest : public ServiceFixture,
                         public testing::WithParamInterface<PreconditionCase> {};

// The wrapper has to refuse by itself, from the state and accepted controls it knows, before
// ControlService is called; a handle opened on the way must be closed again.
TEST_P(PreconditionTest, FailsWithoutSendingAControl) {
  fScm.AddService(MakeService("Svc", "Svc", GetParam().State, GetParam().Accepts));
  Activate();
  EXPECT_EQ(FailureOf([&] { GetParam().Run(Service("Svc")); }), GetParam().Message);
  EXPECT_EQ(fScm.CallCount(TScCall::ControlService), 0u);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// 0x6 lacks the stop bit, while 0x5 and 0x1 lack the pause/continue bit 0x2. A stopped service
// reports no accepted controls, so StopStopped fails even though it was set up with 0x1.
INSTANTIATE_TEST_SUITE_P(
    Operations, PreconditionTest,
    testing::Values(
        PreconditionCase{"StopStopped", [](TServiceInfo& s) { s.ServiceStop(true); },
                         SERVICE_STOPPED, 0x1, "Service cannot be Stopped"},
        PreconditionCase{"StopUnstoppable", [](TServiceInfo& s) { s.ServiceStop(false); },
                         SERVICE_RUNNING, 0x6, "Service cannot be Stopped"},
        PreconditionCase{"PauseUnpausable", [](TServiceInfo& s) { s.ServicePause(true); },
                         SERVICE_RUNNING, 0x5, "Service cannot be paused"},
        PreconditionCase{"ContinueUnpausable", [](TServiceInfo& s) { s.ServiceContinue(true); },
                         SERVICE_PAUSED, 0x1, "Service cannot be continued"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The snapshot says stopped, so the first stop is refused although the service runs by now. With
// Live on, the same call reads the status again, sees it running and sends control code 1.
TEST_F(ServiceInfoTest, ThePreconditionUsesTheCachedStatusUnlessLive) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_STOPPED));
  Activate();
  TServiceInfo& service = Service("Svc");
  fScm.SetState("Svc", SERVICE_RUNNING);  // started behind the snapshot's back
  EXPECT_EQ(FailureOf([&] { service.ServiceStop(false); }), "Service cannot be Stopped");
  service.SetLive(true);
  service.ServiceStop(false);
  EXPECT_EQ(Arguments(fScm, TScCall::ControlService), std::vector<std::uint32_t>{1});
  // The live status was read through the operation's own handle.
  EXPECT_EQ(Arguments(fScm, TScCall::OpenService), (std::vector<std::uint32_t>{0x24, 0x24}));
}

// It is the service manager that refuses these requests: Parent has a running dependent (1051),
// Off is disabled (1058) and Child is already running (1056).
TEST_F(ServiceInfoTest, ARefusedRequestRaisesTheOSError) {
  fScm.AddService(MakeService("Parent", "Parent", SERVICE_RUNNING));
  fScm.AddService(MakeService("Child", "Child", SERVICE_RUNNING));
  fScm.Service("Parent").Dependents = {"Child"};
  TInMemoryService disabled = MakeService("Off", "Off", SERVICE_STOPPED);
  disabled.StartType = SERVICE_DISABLED;
  fScm.AddService(disabled);
  Activate();
  EXPECT_EQ(FailureOf([&] { Service("Parent").ServiceStop(true); }),
            "OS error 1051: System Error.  Code: 1051.\nA stop control has been sent to a service "
            "that other running services are dependent on.");
  EXPECT_EQ(OSErrorOf([&] { Service("Off").ServiceStart(true); }), 1058);
  EXPECT_EQ(OSErrorOf([&] { Service("Child").ServiceStart(false); }), 1056);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

TEST_F(ServiceInfoTest, AVanishedServiceCannotBeOpened) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_RUNNING));
  Activate();
  fScm.RemoveService("Svc");
  EXPECT_EQ(OSErrorOf([&] { Service("Svc").ServiceStop(true); }),
            static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_EQ(fScm.CallCount(TScCall::ControlService), 0u);
}

// --- waiting ---

class WaitTest : public ServiceFixture {
 protected:
  // Builds the one service with the given behaviour and hands back its entry. The journal is
  // cleared after activation, so sleeps and queries counted later belong to the start under test.
  TServiceInfo& StoppedService(const TPendingBehaviour& aPending) {
    TInMemoryService service = MakeService("Svc", "Svc", SERVICE_STOPPED);
    service.Pending = aPending;
    fScm.AddService(service);
    Activate();
    fScm.ClearJournal();
    return Service("Svc");
  }
};

// The wait is renewed as long as the check point changes: 120 check points at 2000 ms each give
// 120 sleeps, 240000 ms in total.
TEST_F(WaitTest, AServiceThatKeepsAdvancingItsCheckPointIsWaitedForPassAfterPass) {
  TServiceInfo& service = StoppedService({.CheckPoints = 120, .StepMs = 2000, .WaitHint = 2000});
  service.ServiceStart(true);
  EXPECT_EQ(fScm.CallCount(TScCall::Sleep), 120u);
  EXPECT_EQ(fScm.SleptMilliseconds(), 240000u);  // four minutes, no overall limit
  EXPECT_EQ(service.State(), ssRunning);
}

TEST_F(WaitTest, ACheckPointThatStaysTheSameOverOnePeriodFails) {
  TServiceInfo& service = StoppedService(
      {.CheckPoints = 10, .StepMs = 1000, .WaitHint = 1000, .FreezeAtCheckPoint = 4});
  EXPECT_EQ(FailureOf([&] { service.ServiceStart(true); }),
            "Service did not react within timeframe given");
  // Check points 1, 2, 3, 4, then 4 again after the fourth sleep.
  EXPECT_EQ(fScm.CallCount(TScCall::Sleep), 4u);
  EXPECT_EQ(service.State(), ssStartPending);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// The step takes 1500 ms but the hint promises 1000. The look at 1000 ms still finds check point
// 1, as at 0 ms, so the wait fails after one sleep although the service would have moved on at
// 1500 ms.
TEST_F(WaitTest, AServiceSlowerThanItsWaitHintFails) {
  TServiceInfo& service = StoppedService({.CheckPoints = 3, .StepMs = 1500, .WaitHint = 1000});
  EXPECT_EQ(FailureOf([&] { service.ServiceStart(true); }),
            "Service did not react within timeframe given");
  EXPECT_EQ(Arguments(fScm, TScCall::Sleep), std::vector<std::uint32_t>{1000});
}

// A hint of 0 is replaced by 5000 ms. The step is also 5000 ms, so check point 2 shows after the
// first sleep and the running state after the second.
TEST_F(WaitTest, AWaitHintOfZeroSleepsFiveSecondsAPass) {
  TServiceInfo& service = StoppedService({.CheckPoints = 2, .StepMs = 5000, .WaitHint = 0});
  service.ServiceStart(true);
  EXPECT_EQ(Arguments(fScm, TScCall::Sleep), (std::vector<std::uint32_t>{5000, 5000}));
}

// The service is ready after 100 ms, but the wait does not look again before the hint of 30000 ms
// is over: one long sleep, not several short ones.
TEST_F(WaitTest, TheWholeWaitHintIsSlept) {
  TServiceInfo& service = StoppedService({.CheckPoints = 1, .StepMs = 100, .WaitHint = 30000});
  service.ServiceStart(true);
  EXPECT_EQ(Arguments(fScm, TScCall::Sleep), std::vector<std::uint32_t>{30000});
}

TEST_F(WaitTest, AServiceReadyAtTheFirstLookIsNotSleptFor) {
  TServiceInfo& service = StoppedService({.CheckPoints = 1, .StepMs = 0, .WaitHint = 1000});
  service.ServiceStart(true);
  EXPECT_EQ(fScm.CallCount(TScCall::Sleep), 0u);
  EXPECT_EQ(fScm.CallCount(TScCall::QueryServiceStatus), 1u);
}

// The looks at 0, 1000, 2000 and 3000 ms give check points 1, 2, 0 and 0. Reaching stopped does
// not end the wait by itself; only the repeated check point does.
TEST_F(WaitTest, AServiceFallingBackToStoppedFailsAtMostOnePassLater) {
  TServiceInfo& service = StoppedService(
      {.CheckPoints = 10, .StepMs = 1000, .WaitHint = 1000, .FallBackAtCheckPoint = 3});
  EXPECT_EQ(FailureOf([&] { service.ServiceStart(true); }),
            "Service did not react within timeframe given");
  // Falls back after the second sleep (check point 0 is progress once), fails after the third.
  EXPECT_EQ(fScm.CallCount(TScCall::Sleep), 3u);
  EXPECT_EQ(service.State(), ssStopped);
  EXPECT_EQ(fScm.Status("Svc").dwWin32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
}

// Skip = 2 lets the first two status queries of the wait through, so the third, after two sleeps,
// fails with code 5, ERROR_ACCESS_DENIED. The exception must not leave the service handle open.
TEST_F(WaitTest, ARefreshFailureDuringTheWaitRaisesTheOSError) {
  TServiceInfo& service = StoppedService({.CheckPoints = 5, .StepMs = 1000, .WaitHint = 1000});
  fScm.FailCall(TScCall::QueryServiceStatus, ERROR_ACCESS_DENIED, {.Skip = 2});
  EXPECT_EQ(OSErrorOf([&] { service.ServiceStart(true); }), 5);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// --- configuration ---

TEST_F(ServiceInfoTest, ReadsTheConfigurationOnceAndUserNameAfterIt) {
  TInMemoryService svc = MakeService("HelpdeskDBService", "Helpdesk", SERVICE_RUNNING);
  svc.BinaryPath = "\"C:\\Program Files\\Zorb\\zorbdb.exe\" -service";
  svc.Account = "NT AUTHORITY\\LocalService";
  svc.StartType = SERVICE_AUTO_START;
  fScm.AddService(svc);
  Activate();
  TServiceInfo& service = Service("HelpdeskDBService");
  // UserName does not read the configuration itself: it stays empty until another getter, here
  // BinaryPath, has read it.
  EXPECT_EQ(service.UserName(), "");
  EXPECT_EQ(service.BinaryPath(), "\"C:\\Program Files\\Zorb\\zorbdb.exe\" -service");
  EXPECT_EQ(service.UserName(), "NT AUTHORITY\\LocalService");
  EXPECT_TRUE(service.OwnProcess());
  EXPECT_FALSE(service.Interactive());
  EXPECT_EQ(service.StartType(), TServiceStartup::ssAutomatic);
  // Size probe and read, once; with the query-config right only.
  EXPECT_EQ(Arguments(fScm, TScCall::OpenService), std::vector<std::uint32_t>{0x01});
  EXPECT_EQ(fScm.CallCount(TScCall::QueryServiceConfig), 2u);

  fScm.Service("HelpdeskDBService").BinaryPath = "D:\\zorbdb.exe";
  EXPECT_EQ(service.BinaryPath(), "\"C:\\Program Files\\Zorb\\zorbdb.exe\" -service");
  service.SetLive(true);
  EXPECT_EQ(service.BinaryPath(), "D:\\zorbdb.exe");
  EXPECT_EQ(service.BinaryPath(), "D:\\zorbdb.exe");
  // Two calls from the first read, then two for each of the two live BinaryPath reads: 2 + 4 = 6.
  EXPECT_EQ(fScm.CallCount(TScCall::QueryServiceConfig), 6u);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

struct ConfigCase {
  std::uint32_t Type;
  std::uint32_t StartType;
  bool OwnProcess;
  bool Interactive;
  TServiceStartup Startup;
};

class ConfigMappingTest : public ServiceFixture, public testing::WithParamInterface<ConfigCase> {};

// OwnProcess needs 0x10 without 0x20, and Interactive needs 0x100. So 0x110 gives true for both,
// while 0x30 has both process bits and does not count as own.
TEST_P(ConfigMappingTest, MapsTypeAndStartType) {
  TInMemoryService svc = MakeService("Svc", "Svc", SERVICE_STOPPED);
  svc.ServiceType = GetParam().Type;
  svc.StartType = GetParam().StartType;
  fScm.AddService(svc);
  Activate();
  EXPECT_EQ(Service("Svc").OwnProcess(), GetParam().OwnProcess);
  EXPECT_EQ(Service("Svc").Interactive(), GetParam().Interactive);
  EXPECT_EQ(Service("Svc").StartType(), GetParam().Startup);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, ConfigMappingTest,
    testing::Values(ConfigCase{0x10, 2, true, false, TServiceStartup::ssAutomatic},
                    ConfigCase{0x20, 3, false, false, TServiceStartup::ssManual},
                    ConfigCase{0x110, 4, true, true, TServiceStartup::ssDisabled},
                    ConfigCase{0x120, 3, false, true, TServiceStartup::ssManual},
                    // Both Win32 bits: neither own nor only shared.
                    ConfigCase{0x30, 2, false, false, TServiceStartup::ssAutomatic}));

// The type flags are stored before the start type is checked, while path and account are not
// replaced when that check fails. A failed read therefore leaves a mix: new flags beside the old
// path and account.
TEST_F(ServiceInfoTest, ABootOrSystemStartTypeFailsAfterTypeFlagsWereTaken) {
  TInMemoryService svc = MakeService("Svc", "Svc", SERVICE_RUNNING);
  fScm.AddService(svc);
  Activate();
  TServiceInfo& service = Service("Svc");
  EXPECT_EQ(service.BinaryPath(), "C:\\Services\\Svc.exe");
  TInMemoryService& changed = fScm.Service("Svc");
  changed.ServiceType = SERVICE_WIN32_SHARE_PROCESS | SERVICE_INTERACTIVE_PROCESS;
  changed.BinaryPath = "D:\\other.exe";
  changed.Account = "Other";
  for (std::uint32_t startType : {SERVICE_BOOT_START, SERVICE_SYSTEM_START, 7u}) {
    changed.StartType = startType;
    service.SetLive(true);
    EXPECT_EQ(FailureOf([&] { service.BinaryPath(); }), "Service Start Type unknown");
    // Live goes off before the checks, since live getters would read again and fail on the same
    // start type.
    service.SetLive(false);
    // The earlier read still counts; only the type flags are new.
    EXPECT_FALSE(service.OwnProcess());
    EXPECT_TRUE(service.Interactive());
    EXPECT_EQ(service.BinaryPath(), "C:\\Services\\Svc.exe");
    EXPECT_EQ(service.UserName(), ".\\SvcUser");
  }
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

TEST_F(ServiceInfoTest, AServiceThatIsNoLongerWin32IsAnInternalError) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_RUNNING));
  Activate();
  fScm.Service("Svc").ServiceType = SERVICE_KERNEL_DRIVER;
  try {
    Service("Svc").BinaryPath();
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message().rfind("Internal Error (", 0), 0u) << e.Message();
  }
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// A configuration read makes two calls, the size probe and the read. The first failure hits the
// probe; the second, with Skip = 1, hits the read after a good probe.
TEST_F(ServiceInfoTest, ConfigurationReadFailuresRaiseTheOSError) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_RUNNING));
  Activate();
  fScm.FailCall(TScCall::QueryServiceConfig, ERROR_ACCESS_DENIED, {.Times = 1});
  EXPECT_EQ(OSErrorOf([&] { Service("Svc").StartType(); }), 5);
  fScm.FailCall(TScCall::QueryServiceConfig, ERROR_NOT_ENOUGH_MEMORY, {.Skip = 1, .Times = 1});
  EXPECT_EQ(OSErrorOf([&] { Service("Svc").StartType(); }), 8);
  // Nothing was stored by the failed reads, so the account is still empty, and the next getter
  // simply tries again.
  EXPECT_EQ(Service("Svc").UserName(), "");
  EXPECT_EQ(Service("Svc").StartType(), TServiceStartup::ssManual);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// --- dependents ---

class DependentsTest : public ServiceFixture {
 protected:
  void SetUp() override {
    TInMemoryService parent = MakeService("Parent", "Parent", SERVICE_RUNNING);
    // Listed in the opposite order to the services added below, so index 0 is ChildB only if the
    // dependents keep the service manager's order.
    parent.Dependents = {"ChildB", "ChildA"};
    fScm.AddService(parent);
    fScm.AddService(MakeService("ChildA", "Child A", SERVICE_RUNNING));
    fScm.AddService(MakeService("ChildB", "Child B", SERVICE_STOPPED));
    Activate();
  }
};

// The dependents are pointers to the manager's own entries, not copies. The first access makes one
// open and two enumeration calls, the size probe and the read; the later ones, even those out of
// bounds, use the list already held.
TEST_F(DependentsTest, AreTheManagersEntriesAndAreLookedUpOnce) {
  TServiceInfo& parent = Service("Parent");
  EXPECT_EQ(parent.DependentCount(), 2);
  EXPECT_EQ(parent.Dependents(0), &Service("ChildB"));
  EXPECT_EQ(parent.GetDependent(1), &Service("ChildA"));
  EXPECT_EQ(FailureOf([&] { parent.Dependents(2); }), "Index out of bounds");
  EXPECT_EQ(FailureOf([&] { parent.Dependents(-1); }), "Index out of bounds");
  EXPECT_EQ(Arguments(fScm, TScCall::EnumDependentServices),
            (std::vector<std::uint32_t>{SERVICE_STATE_ALL, SERVICE_STATE_ALL}));
  EXPECT_EQ(Arguments(fScm, TScCall::OpenService), std::vector<std::uint32_t>{0x08});
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// An empty list is not remembered: the two counts and the failed index access each ask again. Each
// costs one call, as the probe succeeds at once when there is nothing to return.
TEST_F(DependentsTest, AServiceWithoutDependentsIsAskedAgainEveryTime) {
  TServiceInfo& child = Service("ChildA");
  EXPECT_EQ(child.DependentCount(), 0);
  EXPECT_EQ(child.DependentCount(), 0);
  EXPECT_EQ(FailureOf([&] { child.Dependents(0); }), "Index out of bounds");
  EXPECT_EQ(fScm.CallCount(TScCall::EnumDependentServices), 3u);
  // So a dependent that appears later is found.
  fScm.Service("ChildA").Dependents = {"ChildB"};
  EXPECT_EQ(child.DependentCount(), 1);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// The service manager reports Late, but it was added after the snapshot, so the manager has no
// entry to point to and the lookup fails until the list is rebuilt.
TEST_F(DependentsTest, ADependentMissingFromTheListIsNotFound) {
  fScm.AddService(MakeService("Late", "Late", SERVICE_STOPPED));
  fScm.Service("ChildA").Dependents = {"Late"};
  EXPECT_EQ(FailureOf([&] { Service("ChildA").DependentCount(); }), "Service not found");
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
  fManager->RebuildServicesList();
  EXPECT_EQ(Service("ChildA").Dependents(0)->ServiceName(), "Late");
}

// ERROR_MORE_DATA is expected from the size probe but is an error from the read that follows. Skip
// = 1 puts it on the read, which raises 234, and the next attempt starts afresh.
TEST_F(DependentsTest, EnumerationFailuresRaiseTheOSError) {
  fScm.FailCall(TScCall::EnumDependentServices, ERROR_ACCESS_DENIED, {.Times = 1});
  EXPECT_EQ(OSErrorOf([&] { Service("Parent").DependentCount(); }), 5);
  fScm.FailCall(TScCall::EnumDependentServices, ERROR_MORE_DATA, {.Skip = 1, .Times = 1});
  EXPECT_EQ(OSErrorOf([&] { Service("Parent").DependentCount(); }), 234);
  EXPECT_EQ(Service("Parent").DependentCount(), 2);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// --- writing State ---

struct SetStateCase {
  const char* Name;
  std::uint32_t From;
  TServiceState To;
  std::vector<std::uint32_t> Requests;  // 0 for a start, else the control code
  std::uint32_t End;
};

class SetStateTest : public ServiceFixture, public testing::WithParamInterface<SetStateCase> {};

// A pending state is waited out before a request is chosen. StopPendingToRunning, for example,
// waits until the service is stopped and then sends one start.
TEST_P(SetStateTest, WaitsOutAPendingStateAndSendsWhatIsNeeded) {
  TInMemoryService svc = MakeService("Svc", "Svc", GetParam().From, 0x3);
  svc.Pending = {.CheckPoints = 2, .StepMs = 1000, .WaitHint = 1000};
  fScm.AddService(svc);
  Activate();
  fScm.ClearJournal();
  Service("Svc").SetState(GetParam().To);
  std::vector<std::uint32_t> requests;
  for (const TScCallRecord& record : fScm.Journal()) {
    if (record.Call == TScCall::StartService) {
      requests.push_back(0);
    } else if (record.Call == TScCall::ControlService) {
      requests.push_back(record.Argument);
    }
  }
  EXPECT_EQ(requests, GetParam().Requests);
  EXPECT_EQ(fScm.Status("Svc").dwCurrentState, GetParam().End);
  EXPECT_EQ(Service("Svc").State(), GetParam().To);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// No request is expected when the target is already reached, also if that happens through the
// wait, as in StartPendingToRunning. A stopped service can only be paused by starting it first,
// hence {0, 2}.
INSTANTIATE_TEST_SUITE_P(
    Transitions, SetStateTest,
    testing::Values(
        SetStateCase{"StoppedToRunning", SERVICE_STOPPED, ssRunning, {0}, SERVICE_RUNNING},
        SetStateCase{"RunningToRunning", SERVICE_RUNNING, ssRunning, {}, SERVICE_RUNNING},
        SetStateCase{"PausedToRunning", SERVICE_PAUSED, ssRunning, {3}, SERVICE_RUNNING},
        SetStateCase{"RunningToStopped", SERVICE_RUNNING, ssStopped, {1}, SERVICE_STOPPED},
        SetStateCase{"PausedToStopped", SERVICE_PAUSED, ssStopped, {1}, SERVICE_STOPPED},
        SetStateCase{"StoppedToStopped", SERVICE_STOPPED, ssStopped, {}, SERVICE_STOPPED},
        SetStateCase{"RunningToPaused", SERVICE_RUNNING, ssPaused, {2}, SERVICE_PAUSED},
        SetStateCase{"StoppedToPaused", SERVICE_STOPPED, ssPaused, {0, 2}, SERVICE_PAUSED},
        SetStateCase{"PausedToPaused", SERVICE_PAUSED, ssPaused, {}, SERVICE_PAUSED},
        SetStateCase{
            "StartPendingToRunning", SERVICE_START_PENDING, ssRunning, {}, SERVICE_RUNNING},
        SetStateCase{"StopPendingToRunning", SERVICE_STOP_PENDING, ssRunning, {0}, SERVICE_RUNNING},
        SetStateCase{
            "PausePendingToRunning", SERVICE_PAUSE_PENDING, ssRunning, {3}, SERVICE_RUNNING},
        SetStateCase{
            "ContinuePendingToStopped", SERVICE_CONTINUE_PENDING, ssStopped, {1}, SERVICE_STOPPED}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Live is off and the snapshot says stopped, so deciding from it would send a needless start.
// SetState reads the status first and finds the service running.
TEST_F(ServiceInfoTest, SetStateRefreshesAStaleSnapshotFirst) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_STOPPED));
  Activate();
  fScm.SetState("Svc", SERVICE_RUNNING);
  Service("Svc").SetState(ssRunning);
  EXPECT_EQ(fScm.CallCount(TScCall::StartService), 0u);
  EXPECT_EQ(Service("Svc").State(), ssRunning);
}

// Pausing goes through a start, and only then does it show that pause is not accepted. SetState
// undoes the start with a stop, control code 1, and passes on the pause error, so the service ends
// as it began.
TEST_F(ServiceInfoTest, PausingAStoppedServiceThatCannotPauseStopsItAgain) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_STOPPED, SERVICE_ACCEPT_STOP));
  Activate();
  EXPECT_EQ(FailureOf([&] { Service("Svc").SetState(ssPaused); }), "Service cannot be paused");
  EXPECT_EQ(fScm.CallCount(TScCall::StartService), 1u);
  EXPECT_EQ(Arguments(fScm, TScCall::ControlService), std::vector<std::uint32_t>{1});
  EXPECT_EQ(fScm.Status("Svc").dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(Service("Svc").State(), ssStopped);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

class TransitionalTargetTest : public ServiceFixture,
                               public testing::WithParamInterface<TServiceState> {};

// A transitional target is rejected only after the wait, so even the failing call takes time and
// leaves the status refreshed: start pending has become running, and no control was sent.
TEST_P(TransitionalTargetTest, FailsAfterAPendingStateWasWaitedOut) {
  fScm.AddService(MakeService("Svc", "Svc", SERVICE_START_PENDING));
  Activate();
  EXPECT_EQ(FailureOf([&] { Service("Svc").SetState(GetParam()); }),
            "Cannot set a transitional state in TServiceInfo.");
  EXPECT_GT(fScm.CallCount(TScCall::Sleep), 0u);
  EXPECT_EQ(Service("Svc").State(), ssRunning);
  EXPECT_EQ(fScm.CallCount(TScCall::ControlService), 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, TransitionalTargetTest,
                         testing::Values(ssStartPending, ssStopPending, ssContinuePending,
                                         ssPausePending));

// Frozen at check point 1, the stop never completes, so the wait fails and the start that would
// follow is not sent.
TEST_F(ServiceInfoTest, SetStateOnAHungPendingServiceFailsWithTheWait) {
  TInMemoryService svc = MakeService("Svc", "Svc", SERVICE_STOP_PENDING);
  svc.Pending.FreezeAtCheckPoint = 1;
  fScm.AddService(svc);
  Activate();
  EXPECT_EQ(FailureOf([&] { Service("Svc").SetState(ssRunning); }),
            "Service did not react within timeframe given");
  EXPECT_EQ(fScm.CallCount(TScCall::StartService), 0u);
}

// --- writing StartType ---

class StartTypeTest : public ServiceFixture {
 protected:
  void SetUp() override {
    TInMemoryService svc = MakeService("Svc", "Svc", SERVICE_RUNNING);
    svc.StartType = SERVICE_DEMAND_START;
    fScm.AddService(svc);
  }
  std::vector<TScCall> CallsWithoutLastError() const {
    std::vector<TScCall> calls;
    for (const TScCallRecord& record : fScm.Journal()) {
      if (record.Call != TScCall::GetLastError) {
        calls.push_back(record.Call);
      }
    }
    return calls;
  }
};

// The configuration is read and compared before locking comes into play, so setting the current
// value works even with locking not allowed.
TEST_F(StartTypeTest, TheCurrentValueChangesNothingAndNeedsNoLock) {
  Activate(false);
  Service("Svc").SetStartType(TServiceStartup::ssManual);
  EXPECT_EQ(fScm.CallCount(TScCall::QueryServiceConfig), 2u);
  EXPECT_EQ(fScm.CallCount(TScCall::LockServiceDatabase), 0u);
  EXPECT_EQ(fScm.CallCount(TScCall::ChangeServiceConfig), 0u);
}

// The cached value is manual, so comparing with it would ask for a lock and fail here.
// SetStartType reads again, two calls on top of the first two, finds disabled already set and
// stops.
TEST_F(StartTypeTest, WritingComparesWithAFreshlyReadStartType) {
  Activate(false);
  EXPECT_EQ(Service("Svc").StartType(), TServiceStartup::ssManual);
  fScm.Service("Svc").StartType = SERVICE_DISABLED;  // changed elsewhere
  Service("Svc").SetStartType(TServiceStartup::ssDisabled);
  EXPECT_EQ(fScm.CallCount(TScCall::LockServiceDatabase), 0u);
  EXPECT_EQ(fScm.CallCount(TScCall::QueryServiceConfig), 4u);
  EXPECT_EQ(Service("Svc").StartType(), TServiceStartup::ssDisabled);
}

TEST_F(StartTypeTest, ADifferentValueWithoutAllowLockingFailsBeforeAnyChange) {
  Activate(false);
  EXPECT_EQ(FailureOf([&] { Service("Svc").SetStartType(TServiceStartup::ssDisabled); }),
            "Locking of the service manager not allowed!");
  EXPECT_EQ(fScm.CallCount(TScCall::LockServiceDatabase), 0u);
  EXPECT_EQ(fScm.CallCount(TScCall::ChangeServiceConfig), 0u);
  EXPECT_EQ(fScm.Service("Svc").StartType, SERVICE_DEMAND_START);
  EXPECT_EQ(Service("Svc").StartType(), TServiceStartup::ssManual);
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

struct StartTypeCase {
  TServiceStartup Value;
  std::uint32_t Code;
};

class StartTypeChangeTest : public StartTypeTest,
                            public testing::WithParamInterface<StartTypeCase> {};

// The order matters: the handle for reading is closed before the lock is taken, and the handle for
// writing is closed before the lock is released. Each is opened with one right, 0x01 to query and
// 0x02 to change the configuration.
TEST_P(StartTypeChangeTest, ChangesUnderTheDatabaseLock) {
  TInMemoryService& svc = fScm.Service("Svc");
  // Picks a start value that differs from the target, 2 for target 4 and 4 otherwise; an equal one
  // would end the call before the lock.
  svc.StartType = GetParam().Code == SERVICE_DISABLED ? SERVICE_AUTO_START : SERVICE_DISABLED;
  Activate(true);
  fScm.ClearJournal();
  Service("Svc").SetStartType(GetParam().Value);
  EXPECT_EQ(CallsWithoutLastError(),
            (std::vector<TScCall>{TScCall::OpenService, TScCall::QueryServiceConfig,
                                  TScCall::QueryServiceConfig, TScCall::CloseServiceHandle,
                                  TScCall::LockServiceDatabase, TScCall::OpenService,
                                  TScCall::ChangeServiceConfig, TScCall::CloseServiceHandle,
                                  TScCall::UnlockServiceDatabase}));
  EXPECT_EQ(Arguments(fScm, TScCall::OpenService), (std::vector<std::uint32_t>{0x01, 0x02}));
  EXPECT_EQ(Arguments(fScm, TScCall::ChangeServiceConfig),
            std::vector<std::uint32_t>{GetParam().Code});
  EXPECT_EQ(fScm.Service("Svc").StartType, GetParam().Code);
  EXPECT_EQ(Service("Svc").StartType(), GetParam().Value);
  EXPECT_FALSE(fScm.IsDatabaseLocked());
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Values, StartTypeChangeTest,
                         testing::Values(StartTypeCase{TServiceStartup::ssAutomatic, 2},
                                         StartTypeCase{TServiceStartup::ssManual, 3},
                                         StartTypeCase{TServiceStartup::ssDisabled, 4}));

// No lock was obtained, so none may be released: an unlock here would concern a lock held by
// someone else.
TEST_F(StartTypeTest, ALockHeldElsewhereRaisesTheOSError) {
  Activate(true);
  fScm.FailCall(TScCall::LockServiceDatabase, ERROR_SERVICE_DATABASE_LOCKED);
  EXPECT_EQ(FailureOf([&] { Service("Svc").SetStartType(TServiceStartup::ssDisabled); }),
            "OS error 1055: System Error.  Code: 1055.\nThe service database is locked.");
  EXPECT_EQ(fScm.CallCount(TScCall::ChangeServiceConfig), 0u);
  EXPECT_EQ(fScm.CallCount(TScCall::UnlockServiceDatabase), 0u);
}

// Fails one step under the lock per round. The first OpenService reads the configuration, so Skip
// = 1 aims at the second one, which opens the service for the change.
TEST_F(StartTypeTest, AFailedChangeStillClosesTheHandleAndUnlocks) {
  Activate(true);
  for (TScCall call : {TScCall::OpenService, TScCall::ChangeServiceConfig}) {
    fScm.ClearFailures();
    fScm.FailCall(call, ERROR_ACCESS_DENIED,
                  {.Skip = call == TScCall::OpenService ? 1u : 0u, .Times = 1});
    EXPECT_EQ(OSErrorOf([&] { Service("Svc").SetStartType(TServiceStartup::ssDisabled); }), 5);
    EXPECT_FALSE(fScm.IsDatabaseLocked());
    EXPECT_EQ(fScm.OpenHandleCount(), 1u);
    EXPECT_EQ(Service("Svc").StartType(), TServiceStartup::ssManual);
  }
}

// The lock survives the failed unlock. The second SetStartType reads disabled, which differs from
// automatic, and so tries to lock and is refused. The failure was armed for one call only, so the
// unlock made by SetActive(false) succeeds.
TEST_F(StartTypeTest, AFailedUnlockKeepsTheLockRecordedUntilTheNextChance) {
  Activate(true);
  fScm.FailCall(TScCall::UnlockServiceDatabase, ERROR_INVALID_SERVICE_LOCK, {.Times = 1});
  EXPECT_EQ(OSErrorOf([&] { Service("Svc").SetStartType(TServiceStartup::ssDisabled); }),
            static_cast<int>(ERROR_INVALID_SERVICE_LOCK));
  EXPECT_EQ(fScm.Service("Svc").StartType, SERVICE_DISABLED);  // the change itself was made
  EXPECT_TRUE(fScm.IsDatabaseLocked());
  // The next change takes no second lock over the recorded one ...
  EXPECT_EQ(OSErrorOf([&] { Service("Svc").SetStartType(TServiceStartup::ssAutomatic); }),
            static_cast<int>(ERROR_SERVICE_DATABASE_LOCKED));
  // ... and deactivation releases it.
  fManager->SetActive(false);
  EXPECT_FALSE(fScm.IsDatabaseLocked());
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace zorb::test
