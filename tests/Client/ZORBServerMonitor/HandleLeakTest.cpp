// Every operation, with every platform call it may make failing in turn: after
// the operation only the connection to the service manager is still open, and
// after the manager is gone nothing is.
#include <gtest/gtest.h>

#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "ServiceTestSupport.h"

namespace zorb::test {
namespace {

// Fills the fake with one service per situation the operations need: a running parent with a
// dependent, a stopped one, a paused one, one that accepts no pause, one caught in a stop request
// and one that never finishes starting. The operations look these up by name, so a service renamed
// here breaks the table below.
void Populate(TInMemoryServiceControl& aScm) {
  const TPendingBehaviour pending{.CheckPoints = 2, .StepMs = 1000, .WaitHint = 1000};
  // The service comes in by value, so the shared pending behaviour is written to a copy and parent
  // stays as it was built.
  auto add = [&](TInMemoryService aService) {
    aService.Pending = pending;
    aScm.AddService(aService);
  };
  TInMemoryService parent = MakeService("Parent", "Parent", SERVICE_RUNNING, 0x3);
  parent.Dependents = {"Child"};
  add(parent);
  add(MakeService("Child", "Child", SERVICE_STOPPED));
  add(MakeService("Paused", "Paused", SERVICE_PAUSED, 0x3));
  add(MakeService("NoPause", "No pause", SERVICE_STOPPED, 0x1));
  add(MakeService("Pending", "Pending", SERVICE_STOP_PENDING, 0x3));
  TInMemoryService hung = MakeService("Hung", "Hung", SERVICE_STOPPED);
  hung.Pending = pending;
  // Frozen at check point 1, the start shows the same check point on two looks in a row, so a
  // waiting ServiceStart ends in an exception even when no call fails.
  hung.Pending.FreezeAtCheckPoint = 1;
  aScm.AddService(hung);
}

struct Operation {
  // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores; the test body also compares it with "Deactivate".
  const char* Name;
  std::function<void(TServiceManager&)> Run;
};

const Operation kOperations[] = {
    {"Reactivate",
     [](TServiceManager& m) {
       m.SetActive(false);
       m.SetActive(true);
     }},
    {"Deactivate", [](TServiceManager& m) { m.SetActive(false); }},
    {"Rebuild", [](TServiceManager& m) { m.RebuildServicesList(); }},
    {"LiveStateAndAccepts",
     [](TServiceManager& m) {
       TServiceInfo& s = *m.ServiceByName("Parent");
       s.SetLive(true);
       s.State();
       s.Accepts();
     }},
    {"Start", [](TServiceManager& m) { m.ServiceByName("Child")->ServiceStart(true); }},
    {"StartNoWait", [](TServiceManager& m) { m.ServiceByName("Child")->ServiceStart(false); }},
    {"Stop", [](TServiceManager& m) { m.ServiceByName("Paused")->ServiceStop(true); }},
    {"Pause", [](TServiceManager& m) { m.ServiceByName("Parent")->ServicePause(true); }},
    {"Continue", [](TServiceManager& m) { m.ServiceByName("Paused")->ServiceContinue(true); }},
    {"HungStart", [](TServiceManager& m) { m.ServiceByName("Hung")->ServiceStart(true); }},
    {"Configuration",
     [](TServiceManager& m) {
       TServiceInfo& s = *m.ServiceByName("Parent");
       s.BinaryPath();
       s.SetLive(true);
       s.OwnProcess();
       s.Interactive();
       s.StartType();
     }},
    {"StartType",
     [](TServiceManager& m) {
       m.ServiceByName("Parent")->SetStartType(TServiceStartup::ssDisabled);
     }},
    {"Dependents",
     [](TServiceManager& m) {
       TServiceInfo& s = *m.ServiceByName("Parent");
       s.DependentCount();
       s.Dependents(0);
     }},
    {"NoDependents", [](TServiceManager& m) { m.ServiceByName("Child")->DependentCount(); }},
    {"SetStateRunningFromPending",
     [](TServiceManager& m) { m.ServiceByName("Pending")->SetState(TServiceState::ssRunning); }},
    {"SetStatePausedRollsBack",
     [](TServiceManager& m) { m.ServiceByName("NoPause")->SetState(TServiceState::ssPaused); }},
    {"SetStateStopped",
     [](TServiceManager& m) { m.ServiceByName("Paused")->SetState(TServiceState::ssStopped); }},
};

const TScCall kFailingCalls[] = {
    TScCall::GetVersionEx,          TScCall::OpenSCManager,       TScCall::EnumServicesStatus,
    TScCall::OpenService,           TScCall::QueryServiceStatus,  TScCall::QueryServiceConfig,
    TScCall::EnumDependentServices, TScCall::StartService,        TScCall::ControlService,
    TScCall::ChangeServiceConfig,   TScCall::LockServiceDatabase, TScCall::UnlockServiceDatabase,
};

// ERROR_MORE_DATA and ERROR_INSUFFICIENT_BUFFER are the normal answers to a size probe, so
// injecting them can take a path that a plain refusal such as ERROR_ACCESS_DENIED does not.
const std::uint32_t kErrorCodes[] = {ERROR_ACCESS_DENIED, ERROR_MORE_DATA,
                                     ERROR_INSUFFICIENT_BUFFER};

class HandleLeakTest : public testing::TestWithParam<Operation> {};

// Runs 12 calls times 3 codes times 4 skip counts, 144 rounds per operation, each with a fresh
// fake and manager so that nothing carries over but the failure count.
TEST_P(HandleLeakTest, ClosesEveryHandleOnEveryPath) {
  int failures = 0;
  for (TScCall call : kFailingCalls) {
    for (std::uint32_t code : kErrorCodes) {
      for (std::uint32_t skip = 0; skip < 4; ++skip) {
        SCOPED_TRACE(std::string(ScCallName(call)) + " fails with " + std::to_string(code) +
                     " after " + std::to_string(skip) + " calls");
        TInMemoryServiceControl scm;
        Populate(scm);
        {
          TServiceManager manager(scm);
          manager.SetAllowLocking(true);
          manager.SetActive(true);
          // Armed only after activation, so setting up cannot use up the failure; Skip then moves
          // it from the first matching call of the operation to the fourth.
          scm.FailCall(call, code, {.Skip = skip, .Times = 1});
          try {
            GetParam().Run(manager);
          } catch (const Exception&) {
            ++failures;
          }
          // Reactivate can fail after the old connection is closed, which leaves the manager
          // inactive with no handle at all; hence the expected count depends on Active.
          EXPECT_EQ(scm.OpenHandleCount(), manager.Active() ? 1u : 0u);
          // A failed unlock leaves the lock recorded and held, so this check is skipped for it;
          // the lock must be gone once the manager is destroyed below.
          if (call != TScCall::UnlockServiceDatabase) {
            EXPECT_FALSE(scm.IsDatabaseLocked());
          }
        }
        EXPECT_EQ(scm.OpenHandleCount(), 0u);
        EXPECT_EQ(scm.HandlesOpened(), scm.HandlesClosed());
        EXPECT_FALSE(scm.IsDatabaseLocked());
      }
    }
  }
  // The injected failures did reach the operation (deactivation cannot fail without a held lock).
  EXPECT_EQ(failures > 0, std::string(GetParam().Name) != "Deactivate");
}

INSTANTIATE_TEST_SUITE_P(Operations, HandleLeakTest, testing::ValuesIn(kOperations),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::test
