// Shared set-up of the service-manager tests: an in-memory service manager with
// a few services, and checks of failure messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "Platform/Exceptions.h"
#include "support/InMemoryServiceControl.h"

namespace zorb::test {

inline TInMemoryService MakeService(const std::string& aName, const std::string& aDisplayName,
                                    std::uint32_t aState,
                                    std::uint32_t aAccepts = SERVICE_ACCEPT_STOP) {
  TInMemoryService service;
  service.Name = aName;
  service.DisplayName = aDisplayName;
  service.State = aState;
  service.ControlsAccepted = aAccepts;
  service.BinaryPath = "C:\\Services\\" + aName + ".exe";
  service.Account = ".\\" + aName + "User";
  return service;
}

// The message of the Exception (not an OS error) aAction raises; "" when none.
inline std::string FailureOf(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const EOSError& e) {
    return "OS error " + std::to_string(e.ErrorCode()) + ": " + e.Message();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// The code of the OS error aAction raises; -1 when it raises none.
inline int OSErrorOf(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const EOSError& e) {
    return e.ErrorCode();
  }
  return -1;
}

inline std::vector<std::uint32_t> Arguments(const TInMemoryServiceControl& aScm, TScCall aCall) {
  std::vector<std::uint32_t> result;
  for (const TScCallRecord& record : aScm.Calls(aCall)) {
    result.push_back(record.Argument);
  }
  return result;
}

class ServiceFixture : public testing::Test {
 protected:
  // Activates a manager over fScm; the test adds services first.
  TServiceManager& Activate(bool aAllowLocking = false) {
    fManager = std::make_unique<TServiceManager>(fScm);
    fManager->SetAllowLocking(aAllowLocking);
    fManager->SetActive(true);
    return *fManager;
  }
  TServiceInfo& Service(const std::string& aName) { return *fManager->ServiceByName(aName); }

  TInMemoryServiceControl fScm;
  std::unique_ptr<TServiceManager> fManager;
};

}  // namespace zorb::test
