#include "access/error_log.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "access/session.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

TEST(ErrorLog, RewritesTheFileWithKindMessageAndWhere) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  testing::write_file("error.log", "an older and much longer description\n");

  write_error_log(RequestError("the request failed: status 500"), "the request for profile.php");
  EXPECT_EQ(testing::read_file("error.log"),
            "kind: krugovid::RequestError\n"
            "message: the request failed: status 500\n"
            "where: the request for profile.php\n");

  write_error_log(std::out_of_range("short"), "here");
  EXPECT_EQ(testing::read_file("error.log"),
            "kind: std::out_of_range\nmessage: short\nwhere: here\n");

  write_error_log("Stop", "stopped", "the build");
  EXPECT_EQ(testing::read_file("error.log"), "kind: Stop\nmessage: stopped\nwhere: the build\n");
  EXPECT_EQ(describe_failure(std::runtime_error("x"), "y"),
            "kind: std::runtime_error\nmessage: x\nwhere: y\n");
}

TEST(ErrorLog, NeverThrowsWhenTheFileCannotBeWritten) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  std::filesystem::create_directory("error.log");  // a folder in the file's place
  EXPECT_NO_THROW(write_error_log(std::runtime_error("x"), "y"));
}

TEST(ErrorLog, ALinkAtTheNameIsReplacedNotFollowed) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  testing::write_file("victim", "keep me");
  std::filesystem::create_symlink(dir.path() / "victim", "error.log");
  write_error_log(std::runtime_error("x"), "y");
  EXPECT_EQ(testing::read_file("victim"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink("error.log"));
  EXPECT_EQ(testing::read_file("error.log"), "kind: std::runtime_error\nmessage: x\nwhere: y\n");
}

}  // namespace
}  // namespace krugovid
