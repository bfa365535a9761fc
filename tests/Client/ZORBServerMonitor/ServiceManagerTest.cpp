/*
 * Checks how TServiceManager opens the service control manager, takes a snapshot of the Win32
 * services and gives both up again. A test fills fScm with in-memory services, scripts failures
 * with FailCall where needed, then activates a manager and compares its list with the calls fScm
 * recorded in its journal. Services must be added before activation, because the list changes only
 * when it is built again. Failures are compared as text through FailureOf or as a code through
 * OSErrorOf. The last test covers RaiseOSError and SysErrorMessage on their own.
 */
#include "Client/ZORBServerMonitor/ServiceManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ServiceTestSupport.h"

namespace zorb::test {
namespace {

// Activate() from the base fixture builds the manager held in fManager and returns a reference to
// it, so resetting fManager leaves such references dangling.
class ServiceManagerTest : public ServiceFixture {
 protected:
  // Gives three listed services, at indexes 0 to 2, and a kernel driver that the manager must
  // leave out. The driver sits second on purpose: Spooler still gets index 1, which shows that
  // skipped entries use up no index. Other tests rely on the count of 3, so a service added here
  // changes their expected values.
  void AddStandardServices() {
    fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk Database", SERVICE_RUNNING));
    TInMemoryService driver = MakeService("Disk", "Disk Driver", SERVICE_RUNNING);
    driver.ServiceType = SERVICE_KERNEL_DRIVER;
    fScm.AddService(driver);
    fScm.AddService(MakeService("Spooler", "Print Spooler", SERVICE_STOPPED));
    fScm.AddService(MakeService("W32Time", "Windows Time", SERVICE_PAUSED, 3));
  }
};

TEST_F(ServiceManagerTest, StartsInactiveWithDefaults) {
  TServiceManager manager(fScm);
  EXPECT_FALSE(manager.Active());
  EXPECT_EQ(manager.ServiceCount(), 0);
  EXPECT_EQ(manager.MachineName(), "");
  EXPECT_FALSE(manager.AllowLocking());
  // The refused rebuild must stop before any system call, which the empty journal below confirms.
  EXPECT_EQ(FailureOf([&] { manager.RebuildServicesList(); }),
            "BuildServicesList only works when active");
  EXPECT_EQ(fScm.Journal().size(), 0u);
}

TEST_F(ServiceManagerTest, ActivationListsTheWin32ServicesInScmOrderWithTheirStatus) {
  AddStandardServices();
  TServiceManager& manager = Activate();
  ASSERT_TRUE(manager.Active());
  ASSERT_EQ(manager.ServiceCount(), 3);  // the driver is not a Win32 service
  const char* names[] = {"HelpdeskDBService", "Spooler", "W32Time"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(manager.Services(i)->ServiceName(), names[i]);
    EXPECT_EQ(manager.Services(i)->Index(), i);
  }
  EXPECT_EQ(manager.Services(0)->DisplayName(), "Helpdesk Database");
  EXPECT_EQ(manager.Services(2)->State(), TServiceState::ssPaused);
  // The 3 passed to MakeService is the bit mask of accepted controls: 1 for stop plus 2 for pause
  // and continue.
  EXPECT_EQ(manager.Services(2)->Accepts(),
            (TServiceAccepts{TServiceAccept::saStop, TServiceAccept::saPauseContinue}));
  // The status comes from the enumeration: no service was opened.
  EXPECT_EQ(fScm.CallCount(TScCall::OpenService), 0u);
  // 0x05 is the right to connect (1) plus the right to enumerate services (4).
  EXPECT_EQ(Arguments(fScm, TScCall::OpenSCManager), std::vector<std::uint32_t>{0x05});
  // Building the list takes two enumeration calls, and both ask for all states; otherwise the
  // stopped Spooler would be missing.
  EXPECT_EQ(Arguments(fScm, TScCall::EnumServicesStatus),
            (std::vector<std::uint32_t>{SERVICE_STATE_ALL, SERVICE_STATE_ALL}));
  // The one open handle is the service control manager's, kept for as long as the manager is
  // active.
  EXPECT_EQ(fScm.OpenHandleCount(), 1u);
}

// 0x0D is the usual 0x05 plus 0x08, the right to lock the service database. It is requested at
// opening, so locking has to be chosen before activation.
TEST_F(ServiceManagerTest, AllowLockingAddsTheLockRight) {
  Activate(true);
  EXPECT_EQ(Arguments(fScm, TScCall::OpenSCManager), std::vector<std::uint32_t>{0x0D});
}

TEST_F(ServiceManagerTest, ActivatingAnActiveManagerDoesNothing) {
  AddStandardServices();
  TServiceManager& manager = Activate();
  TServiceInfo* first = manager.Services(0);
  manager.SetActive(true);
  EXPECT_EQ(fScm.CallCount(TScCall::OpenSCManager), 1u);
  // The same pointer as before shows that the entries were not replaced, so pointers a caller
  // holds survive a repeated activation.
  EXPECT_EQ(manager.Services(0), first);
}

TEST_F(ServiceManagerTest, OpensTheNamedMachine) {
  fScm.SetMachineName("HELPDESK-SRV");
  fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk Database", SERVICE_RUNNING));
  TServiceManager manager(fScm);
  // The case differs from the name given to fScm, so the connection must succeed regardless of
  // case.
  manager.SetMachineName("helpdesk-srv");
  manager.SetActive(true);
  EXPECT_EQ(manager.ServiceCount(), 1);

  TServiceManager elsewhere(fScm);
  elsewhere.SetMachineName("OTHER");
  // FailureOf puts "OS error 1722: " in front of the exception's own message, which starts at
  // "System Error".
  EXPECT_EQ(FailureOf([&] { elsewhere.SetActive(true); }),
            "OS error 1722: System Error.  Code: 1722.\nThe RPC server is unavailable.");
  EXPECT_FALSE(elsewhere.Active());
}

TEST_F(ServiceManagerTest, RefusesAnotherPlatformThanNT) {
  fScm.SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
  TServiceManager manager(fScm);
  EXPECT_EQ(FailureOf([&] { manager.SetActive(true); }),
            "This program only works on Windows NT, 2000 or XP");
  EXPECT_FALSE(manager.Active());
  // The platform is checked before the connection is opened, so a refusal leaves no handle to
  // close.
  EXPECT_EQ(fScm.CallCount(TScCall::OpenSCManager), 0u);
  EXPECT_EQ(Arguments(fScm, TScCall::GetVersionEx), std::vector<std::uint32_t>{276});
}

// One system call to fail during activation. Code is both the error injected and the one expected
// back from the exception, and Message is its complete text, without the prefix that FailureOf
// adds.
struct ActivationFailure {
  TScCall Call;
  std::uint32_t Code;
  std::string Message;
};

class ActivationFailureTest : public ServiceManagerTest,
                              public testing::WithParamInterface<ActivationFailure> {};

TEST_P(ActivationFailureTest, RaisesTheOSErrorAndStaysInactive) {
  AddStandardServices();
  fScm.FailCall(GetParam().Call, GetParam().Code);
  TServiceManager manager(fScm);
  try {
    manager.SetActive(true);
    // Reached only if activation wrongly succeeds; FAIL() then ends the test at once.
    FAIL() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<int>(GetParam().Code));
    EXPECT_EQ(e.Message(), GetParam().Message);
  }
  EXPECT_FALSE(manager.Active());
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ActivationFailureTest,
    testing::Values(ActivationFailure{TScCall::GetVersionEx, ERROR_INVALID_PARAMETER,
                                      "System Error.  Code: 87.\nThe parameter is incorrect."},
                    ActivationFailure{TScCall::OpenSCManager, ERROR_ACCESS_DENIED,
                                      "System Error.  Code: 5.\nAccess is denied."}));

TEST_F(ServiceManagerTest, ANameOrLockingChangeWhileActiveFails) {
  TServiceManager& manager = Activate();
  EXPECT_EQ(FailureOf([&] { manager.SetMachineName("X"); }),
            "Cannot change machine name while active");
  EXPECT_EQ(FailureOf([&] { manager.SetAllowLocking(true); }),
            "Cannot change allow locking while active");
  // A refused change must leave the old values in place; the same setters work once the manager is
  // inactive.
  EXPECT_EQ(manager.MachineName(), "");
  EXPECT_FALSE(manager.AllowLocking());
  manager.SetActive(false);
  manager.SetMachineName("X");
  manager.SetAllowLocking(true);
  EXPECT_EQ(manager.MachineName(), "X");
  EXPECT_TRUE(manager.AllowLocking());
}

TEST_F(ServiceManagerTest, AMachineWithoutWin32ServicesGivesAnEmptyList) {
  TInMemoryService driver = MakeService("Disk", "Disk Driver", SERVICE_RUNNING);
  driver.ServiceType = SERVICE_KERNEL_DRIVER;
  fScm.AddService(driver);
  TServiceManager& manager = Activate();
  EXPECT_TRUE(manager.Active());
  EXPECT_EQ(manager.ServiceCount(), 0);
  // With nothing to list, the first enumeration call settles the matter and the second one is not
  // made.
  EXPECT_EQ(fScm.CallCount(TScCall::EnumServicesStatus), 1u);
}

TEST_F(ServiceManagerTest, AFailingSecondEnumerationGivesAnEmptyListSilently) {
  AddStandardServices();
  // Skip lets the first enumeration call through and Times limits the failure to the next one, so
  // the rebuild further down runs normally.
  fScm.FailCall(TScCall::EnumServicesStatus, ERROR_MORE_DATA, {.Skip = 1, .Times = 1});
  TServiceManager& manager = Activate();
  EXPECT_TRUE(manager.Active());
  EXPECT_EQ(manager.ServiceCount(), 0);
  // The next build sees the services again.
  manager.RebuildServicesList();
  EXPECT_EQ(manager.ServiceCount(), 3);
}

TEST_F(ServiceManagerTest, AFailingFirstEnumerationRaisesTheOSError) {
  AddStandardServices();
  TServiceManager& manager = Activate();
  fScm.FailCall(TScCall::EnumServicesStatus, ERROR_ACCESS_DENIED);
  EXPECT_EQ(OSErrorOf([&] { manager.RebuildServicesList(); }), 5);
  // The three services listed before are gone: a failed rebuild does not bring back the old
  // snapshot.
  EXPECT_EQ(manager.ServiceCount(), 0);
}

TEST_F(ServiceManagerTest, RebuildingTakesAFreshSnapshot) {
  AddStandardServices();
  TServiceManager& manager = Activate();
  fScm.AddService(MakeService("NewSvc", "New", SERVICE_STOPPED));
  fScm.SetState("Spooler", SERVICE_RUNNING);
  // Neither the added service nor the new state shows until the rebuild.
  EXPECT_EQ(manager.ServiceCount(), 3);
  EXPECT_EQ(manager.ServiceByName("Spooler")->State(), TServiceState::ssStopped);
  manager.RebuildServicesList();
  EXPECT_EQ(manager.ServiceCount(), 4);
  EXPECT_EQ(manager.ServiceByName("Spooler")->State(), TServiceState::ssRunning);
  EXPECT_EQ(manager.ServiceByName("NewSvc")->Index(), 3);
}

class IndexOutOfBoundsTest : public ServiceManagerTest, public testing::WithParamInterface<int> {};

TEST_P(IndexOutOfBoundsTest, Fails) {
  AddStandardServices();
  TServiceManager& manager = Activate();
  EXPECT_EQ(FailureOf([&] { manager.Services(GetParam()); }), "Index out of bounds");
  EXPECT_EQ(FailureOf([&] { manager.GetService(GetParam()); }), "Index out of bounds");
}

// Valid indexes are 0 to 2, so 3 is the first one past the end.
INSTANTIATE_TEST_SUITE_P(Indexes, IndexOutOfBoundsTest, testing::Values(-1, 3, 1000));

struct LookupCase {
  std::string Name;
  std::string Found;  // empty: "Service not found"
};

class ServiceByNameTest : public ServiceManagerTest,
                          public testing::WithParamInterface<LookupCase> {};

// Both names are upper-cased before comparing, but only in the letters a to z. "Dienstä" becomes
// "DIENSTä", which matches a query with the small ä and not one with Ä. A part of a name or a
// display name finds nothing.
TEST_P(ServiceByNameTest, ComparesUpperCasedServiceNames) {
  AddStandardServices();
  fScm.AddService(MakeService("Dienst\xC3\xA4", "Umlaut", SERVICE_STOPPED));  // "Dienstä"
  TServiceManager& manager = Activate();
  if (GetParam().Found.empty()) {
    EXPECT_EQ(FailureOf([&] { manager.ServiceByName(GetParam().Name); }), "Service not found");
  } else {
    EXPECT_EQ(manager.ServiceByName(GetParam().Name)->ServiceName(), GetParam().Found);
    EXPECT_EQ(manager.GetServiceByName(GetParam().Name)->ServiceName(), GetParam().Found);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ServiceByNameTest,
    testing::Values(LookupCase{"HelpdeskDBService", "HelpdeskDBService"},
                    LookupCase{"helpdeskdbservice", "HelpdeskDBService"},
                    LookupCase{"HELPDESKDBSERVICE", "HelpdeskDBService"},
                    LookupCase{"Helpdesk Database", ""},                   // a display name
                    LookupCase{"HelpdeskDB", ""}, LookupCase{"Disk", ""},  // not Win32
                    LookupCase{"DIENST\xC3\xA4", "Dienst\xC3\xA4"},
                    LookupCase{"DIENST\xC3\x84", ""},  // only a to z are upper-cased
                    LookupCase{"", ""}));

TEST_F(ServiceManagerTest, SortingOrdersByUtf16CodeUnitsAndKeepsIndex) {
  fScm.AddService(MakeService("a", "alpha", SERVICE_STOPPED));
  // The space after the last escape matters: without it the f of "fullwidth" would be read as
  // another hex digit.
  fScm.AddService(MakeService("b", "\xEF\xBC\xA1 fullwidth A", SERVICE_STOPPED));  // U+FF21
  fScm.AddService(MakeService("c", "Zulu", SERVICE_STOPPED));
  fScm.AddService(MakeService("d", "\xF0\x9F\x98\x80 emoji", SERVICE_STOPPED));  // U+1F600
  fScm.AddService(MakeService("e", "Zulu2", SERVICE_STOPPED));
  TServiceManager& manager = Activate();
  // UTF-8 byte order would put b (EF) before d (F0), whereas UTF-16 units put D83D before FF21.
  // Index keeps the position from the enumeration: c now comes first but still reports 2.
  manager.SortByDisplayName();
  std::vector<std::string> order;
  std::vector<int> indexes;
  for (int i = 0; i < manager.ServiceCount(); ++i) {
    order.push_back(manager.Services(i)->ServiceName());
    indexes.push_back(manager.Services(i)->Index());
  }
  // Capital Z before small a; the surrogate pair (D83D) before U+FF21.
  EXPECT_EQ(order, (std::vector<std::string>{"c", "e", "a", "d", "b"}));
  EXPECT_EQ(indexes, (std::vector<int>{2, 4, 0, 3, 1}));
  EXPECT_EQ(manager.ServiceByName("a")->Index(), 0);
}

TEST_F(ServiceManagerTest, DeleteServiceIsNotImplementedAndChangesNothing) {
  AddStandardServices();
  TServiceManager& manager = Activate();
  // Index 0 is valid here, so the error cannot come from a bounds check.
  EXPECT_EQ(FailureOf([&] { manager.DeleteService(0); }), "Not implemented");
  EXPECT_EQ(manager.ServiceCount(), 3);
  EXPECT_TRUE(fScm.HasService("HelpdeskDBService"));
}

TEST_F(ServiceManagerTest, DeactivationEmptiesTheListAndClosesTheScm) {
  AddStandardServices();
  TServiceManager& manager = Activate();
  manager.SetActive(false);
  EXPECT_FALSE(manager.Active());
  EXPECT_EQ(manager.ServiceCount(), 0);
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
  manager.SetActive(false);
  // Still one close after two deactivations, so the second one does nothing.
  EXPECT_EQ(fScm.CallCount(TScCall::CloseServiceHandle), 1u);
  // Active again, with a new snapshot.
  manager.SetActive(true);
  EXPECT_EQ(manager.ServiceCount(), 3);
}

TEST_F(ServiceManagerTest, DestructionDeactivates) {
  AddStandardServices();
  Activate();
  fManager.reset();
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
  EXPECT_EQ(fScm.HandlesOpened(), fScm.HandlesClosed());
}

// The lock can only outlive an operation when its release failed.
TEST_F(ServiceManagerTest, DeactivationReleasesAHeldLockBeforeClosingTheScm) {
  fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk Database", SERVICE_RUNNING));
  TServiceManager& manager = Activate(true);
  // Only the first unlock fails. SetStartType therefore raises the error with the database still
  // locked, and the unlock during deactivation can succeed.
  fScm.FailCall(TScCall::UnlockServiceDatabase, ERROR_INVALID_SERVICE_LOCK, {.Times = 1});
  EXPECT_EQ(
      OSErrorOf([&] { Service("HelpdeskDBService").SetStartType(TServiceStartup::ssDisabled); }),
      static_cast<int>(ERROR_INVALID_SERVICE_LOCK));
  ASSERT_TRUE(fScm.IsDatabaseLocked());
  // Drops the calls made so far, so the order checked below is that of deactivation alone.
  fScm.ClearJournal();
  manager.SetActive(false);
  EXPECT_FALSE(fScm.IsDatabaseLocked());
  std::vector<TScCall> calls;
  for (const TScCallRecord& record : fScm.Journal()) {
    if (record.Call != TScCall::GetLastError) {
      calls.push_back(record.Call);
    }
  }
  EXPECT_EQ(calls,
            (std::vector<TScCall>{TScCall::UnlockServiceDatabase, TScCall::CloseServiceHandle}));
  EXPECT_TRUE(fScm.Journal().front().Succeeded);
}

TEST_F(ServiceManagerTest, DestructionClosesTheScmEvenWhenTheLockCannotBeReleased) {
  fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk Database", SERVICE_RUNNING));
  Activate(true);
  // Without Times the failure lasts, so the unlock fails in SetStartType and again in
  // SetActive(false).
  fScm.FailCall(TScCall::UnlockServiceDatabase, ERROR_INVALID_SERVICE_LOCK);
  EXPECT_NE(
      FailureOf([&] { Service("HelpdeskDBService").SetStartType(TServiceStartup::ssDisabled); }),
      "");
  EXPECT_EQ(OSErrorOf([&] { fManager->SetActive(false); }),
            static_cast<int>(ERROR_INVALID_SERVICE_LOCK));
  // An unlock error stops deactivation before the handle is closed, so the manager stays active
  // and the caller sees the error. Destruction has to go on regardless, and closing the handle
  // ends the lock as well.
  EXPECT_TRUE(fManager->Active());
  fManager.reset();
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
  EXPECT_FALSE(fScm.IsDatabaseLocked());
}

TEST(OSErrorTest, CarriesTheCodeAndTheSystemText) {
  try {
    RaiseOSError(ERROR_SERVICE_DOES_NOT_EXIST);
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), 1060);
    EXPECT_EQ(e.Message(),
              "System Error.  Code: 1060.\nThe specified service does not exist as an installed "
              "service.");
  }
  EXPECT_EQ(SysErrorMessage(ERROR_MORE_DATA), "More data is available.");
  EXPECT_EQ(SysErrorMessage(ERROR_INSUFFICIENT_BUFFER),
            "The data area passed to a system call is too small.");
  // Code 0 gives a fixed text without a code line. An unknown code such as 99999 keeps the usual
  // layout, with nothing after the line break.
  EXPECT_EQ(FailureOf([] { RaiseOSError(0); }), "OS error 0: A call to an OS function failed");
  EXPECT_EQ(FailureOf([] { RaiseOSError(99999); }),
            "OS error 99999: System Error.  Code: 99999.\n");
}

}  // namespace
}  // namespace zorb::test
