#include "access/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
  return names;
}

TEST(WriteAtomically, WritesNewAndReplacesOldFilesLeavingNothingElse) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "out";
  write_atomically(file, "first");
  EXPECT_EQ(read_file(file), "first");
  write_atomically(file, std::string("\0second\n", 8));
  EXPECT_EQ(read_file(file), std::string("\0second\n", 8));
  write_atomically(file, "");
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"out"}));
}

TEST(WriteAtomically, ReplacesALinkInsteadOfWritingThroughIt) {
  testing::TempDir dir;
  const fs::path victim = dir.path() / "victim";
  write_file(victim, "keep me");
  struct {
    const char* why;
    fs::path target;
  } cases[] = {{"link to a file", victim}, {"dangling link", dir.path() / "nowhere"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path out = dir.path() / "out";
    fs::remove(out);
    fs::create_symlink(c.target, out);
    write_atomically(out, "new");
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_EQ(read_file(out), "new");
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  }
}

TEST(WriteAtomically, FailuresNameThePathAndLeaveNoTemporaryFile) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  struct {
    const char* why;
    fs::path path;
    std::string message;
  } cases[] = {
      {"a folder at the name", dir.path() / "folder",
       "cannot store " + (dir.path() / "folder").string() + ": Is a directory"},
      {"no such folder", dir.path() / "missing" / "out",
       "cannot create a file beside " + (dir.path() / "missing" / "out").string() +
           ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      write_atomically(c.path, "bytes");
      ADD_FAILURE() << "no failure";
    } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder"}));
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
  }
}

}  // namespace
}  // namespace krugovid
