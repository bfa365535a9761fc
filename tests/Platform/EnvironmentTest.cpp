#include "Platform/Environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace zorb {
namespace {

// Sets or unsets one variable for a test and restores it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* aName, const char* aValue)
      : fName(aName), fSaved(GetEnvironmentVariable(aName)) {
    if (aValue != nullptr) {
      setenv(aName, aValue, 1);
    } else {
      unsetenv(aName);
    }
  }
  ~ScopedVariable() {
    if (fSaved) {
      setenv(fName, fSaved->c_str(), 1);
    } else {
      unsetenv(fName);
    }
  }

 private:
  const char* fName;
  std::optional<std::string> fSaved;
};

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST(EnvironmentTest, ReadsTheWindowsVariablesWhenSet) {
  ScopedVariable domain("USERDOMAIN", "CORP");
  ScopedVariable user("USERNAME", "alice");
  ScopedVariable computer("COMPUTERNAME", "DESK1");
  EXPECT_EQ(UserDomainName(), "CORP");
  EXPECT_EQ(UserName(), "alice");
  EXPECT_EQ(ComputerName(), "DESK1");
}

TEST(EnvironmentTest, FallsBackToLoginAndHostNames) {
  ScopedVariable domain("USERDOMAIN", nullptr);
  ScopedVariable user("USERNAME", nullptr);
  ScopedVariable computer("COMPUTERNAME", nullptr);
  ScopedVariable login("USER", "bob");
  EXPECT_EQ(UserDomainName(), HostName());
  EXPECT_EQ(UserName(), "bob");
  EXPECT_EQ(ComputerName(), HostName());
}

TEST(EnvironmentTest, WithoutUserVariableTheLoginNameComesFromTheAccount) {
  ScopedVariable user("USERNAME", nullptr);
  ScopedVariable login("USER", nullptr);
  EXPECT_FALSE(UserName().empty());
}

TEST(EnvironmentTest, AnEmptyVariableIsStillSet) {
  ScopedVariable domain("USERDOMAIN", "");
  EXPECT_EQ(GetEnvironmentVariable("USERDOMAIN"), std::optional<std::string>(""));
  EXPECT_EQ(UserDomainName(), "");
}

}  // namespace
}  // namespace zorb
