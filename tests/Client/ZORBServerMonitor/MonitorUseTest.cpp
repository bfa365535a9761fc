// The way the monitor window uses the wrapper: a manager per check or action,
// looked up by name, not live, freed at the end.
#include <gtest/gtest.h>

#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "ServiceTestSupport.h"

namespace zorb::test {
namespace {

class MonitorUseTest : public testing::Test {
 protected:
  // What a check shows: "running", "stopped" or "not installed"; also takes the binary path.
  std::string Check() {
    TServiceManager manager(fScm);
    TServiceInfo* service = nullptr;
    try {
      manager.SetActive(true);
      service = manager.ServiceByName("HelpdeskDBService");
    } catch (const Exception&) {
      return "not installed";
    }
    const std::string shown = service->State() == TServiceState::ssRunning ? "running" : "stopped";
    fServiceExe = service->BinaryPath();
    manager.SetActive(false);
    return shown;
  }

  TInMemoryServiceControl fScm;
  std::string fServiceExe;
};

TEST_F(MonitorUseTest, ChecksStopsAndStartsTheService) {
  EXPECT_EQ(Check(), "not installed");

  TInMemoryService service = MakeService("HelpdeskDBService", "Helpdesk", SERVICE_RUNNING);
  service.BinaryPath = "C:\\Zorb\\zorbdb.exe";
  service.Pending = {.CheckPoints = 4, .StepMs = 2000, .WaitHint = 3000};
  fScm.AddService(service);
  EXPECT_EQ(Check(), "running");
  EXPECT_EQ(fServiceExe, "C:\\Zorb\\zorbdb.exe");

  {
    TServiceManager manager(fScm);
    manager.SetActive(true);
    manager.ServiceByName("HelpdeskDBService")->ServiceStop(true);
  }
  EXPECT_EQ(Check(), "stopped");
  {
    TServiceManager manager(fScm);
    manager.SetActive(true);
    manager.ServiceByName("HelpdeskDBService")->ServiceStart(true);
  }
  EXPECT_EQ(Check(), "running");
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
  // Two waits of three passes each (check points 1 to 4 at 2 s each, hint 3 s).
  EXPECT_EQ(fScm.SleptMilliseconds(), 18000u);
}

TEST_F(MonitorUseTest, APausedServiceShowsAsStoppedAndAStartRequestIsRefused) {
  fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk", SERVICE_PAUSED, 0x3));
  EXPECT_EQ(Check(), "stopped");
  TServiceManager manager(fScm);
  manager.SetActive(true);
  EXPECT_EQ(OSErrorOf([&] { manager.ServiceByName("HelpdeskDBService")->ServiceStart(true); }),
            static_cast<int>(ERROR_SERVICE_ALREADY_RUNNING));
}

TEST_F(MonitorUseTest, NoAccessToTheScmShowsNotInstalled) {
  fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk", SERVICE_RUNNING));
  fScm.FailCall(TScCall::OpenSCManager, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Check(), "not installed");
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace zorb::test
