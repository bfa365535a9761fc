/*
 * Runs real shell commands through RunChild and checks how the end of the child is reported, and
 * how variables given as NAME=value are laid over the inherited environment.
 */
#include "Platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace zorb {
namespace {

TEST(ChildProcessTest, TellsHowTheChildEndedWithItsErrorOutput) {
  const TChildEnd exited = RunChild({"sh", "-c", "echo no >&2; exit 3"});
  EXPECT_EQ(exited.Kind, TChildEnd::TKind::Exited);
  EXPECT_EQ(exited.Code, 3);
  EXPECT_EQ(exited.ErrorOutput, "no\n");
  EXPECT_FALSE(exited.Succeeded());

  // A program that cannot be run has its own kind, so it is not mistaken for one that ran and
  // exited with an error code.
  const TChildEnd missing = RunChild({"/nonexistent/program"});
  EXPECT_EQ(missing.Kind, TChildEnd::TKind::NotStarted);
  EXPECT_TRUE(RunChild({"true"}).Succeeded());
}

TEST(ChildProcessTest, GivesTheChildItsOwnVariablesInPlaceOfThisProcesss) {
  ::setenv("ZORB_CHILD_TEST_KEPT", "kept", 1);
  ::setenv("ZORB_CHILD_TEST_SET", "old", 1);
  // One variable is inherited, one replaced and one added; in the last, the name ends at the first
  // equals sign, so the value is "a=b".
  const TChildEnd end = RunChild(
      {"sh", "-c", "echo \"$ZORB_CHILD_TEST_KEPT $ZORB_CHILD_TEST_SET $ZORB_CHILD_TEST_NEW\" >&2"},
      {"ZORB_CHILD_TEST_SET=new", "ZORB_CHILD_TEST_NEW=a=b"});
  EXPECT_EQ(end.ErrorOutput, "kept new a=b\n");
  // A name that only begins like a set one is kept.
  ::setenv("ZORB_CHILD_TEST_SET_LONGER", "longer", 1);
  EXPECT_EQ(
      RunChild({"sh", "-c", "echo \"$ZORB_CHILD_TEST_SET_LONGER\" >&2"}, {"ZORB_CHILD_TEST_SET=x"})
          .ErrorOutput,
      "longer\n");
  ::unsetenv("ZORB_CHILD_TEST_KEPT");
  ::unsetenv("ZORB_CHILD_TEST_SET");
  ::unsetenv("ZORB_CHILD_TEST_SET_LONGER");
}

}  // namespace
}  // namespace zorb
