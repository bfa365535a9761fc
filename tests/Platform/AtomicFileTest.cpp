// Replacing a file as a whole, in a temporary folder.
#include "Platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Platform/Exceptions.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

// The mask 07777 drops the file type that st_mode also holds, so a regular file with mode 0600
// compares equal to 0600.
mode_t ModeOf(const std::string& aPath) {
  struct stat info {};
  EXPECT_EQ(stat(aPath.c_str(), &info), 0) << aPath;
  return info.st_mode & 07777;
}

TEST(AtomicFileTest, ANewFileGetsTheModeAndAReplacedOneKeepsItsOwn) {
  TempDir dir;
  const std::string file = dir.File("zorbdb.conf");
  WriteFileAtomically(file, "first\n", 0600);
  EXPECT_EQ(ReadFile(file), "first\n");
  EXPECT_EQ(ModeOf(file), 0600u);
  chmod(file.c_str(), 0640);
  // No mode is passed this time, so the 0640 set by chmod has to be carried over to the new file.
  WriteFileAtomically(file, "second\n");
  EXPECT_EQ(ReadFile(file), "second\n");
  EXPECT_EQ(ModeOf(file), 0640u);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(AtomicFileTest, AFailureNamesTheFileAndLeavesNothing) {
  TempDir dir;
  // The folder "missing" does not exist, so already the temporary file cannot be made, which is
  // why the expected message mentions it.
  const std::string file = dir.File("missing/zorbdb.conf");
  try {
    WriteFileAtomically(file, "text");
    FAIL() << "written";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "Cannot write " + file + " (temporary file): No such file or directory");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace zorb::test
