/*
 * Checks that write_error_log leaves error.log holding just the latest failure, throws nothing
 * when the file cannot be written, and replaces a link standing at that name. Each test makes its
 * own temporary folder, hands it over as an OutputFolder and reads the file back; a full disk is
 * played by a file layer given to that folder.
 */
#include "access/error_log.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "access/session.h"
#include "testing/faulty_files.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

TEST(ErrorLog, RewritesTheFileWithKindMessageAndWhere) {
  testing::TempDir dir;
  const OutputFolder folder(dir.path());
  const std::string log = dir.file("error.log");
  testing::write_file(log, "an older and much longer description\n");

  write_error_log(folder, RequestError("the request failed: status 500"),
                  "the request for profile.php");
  EXPECT_EQ(testing::read_file(log),
            "kind: krugovid::RequestError\n"
            "message: the request failed: status 500\n"
            "where: the request for profile.php\n");

  // This text is 51 bytes against the 104 before it, so a write that did not cut the file would
  // leave an old tail and fail here.
  write_error_log(folder, std::out_of_range("short"), "here");
  EXPECT_EQ(testing::read_file(log), "kind: std::out_of_range\nmessage: short\nwhere: here\n");

  write_error_log(folder, "Stop", "stopped", "the build");
  EXPECT_EQ(testing::read_file(log), "kind: Stop\nmessage: stopped\nwhere: the build\n");
  EXPECT_EQ(describe_failure(std::runtime_error("x"), "y"),
            "kind: std::runtime_error\nmessage: x\nwhere: y\n");
}

TEST(ErrorLog, NeverThrowsWhenTheFileCannotBeWritten) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "error.log");  // a folder in the file's place
  EXPECT_NO_THROW(write_error_log(OutputFolder(dir.path()), std::runtime_error("x"), "y"));
  testing::FaultyFiles full;
  full.leave_room(0);
  EXPECT_NO_THROW(write_error_log(OutputFolder(dir.path(), full), "kind", "message", "where"));
  // Shows that the write did reach the failing layer; EXPECT_NO_THROW alone would also pass if
  // nothing had been tried.
  EXPECT_EQ(full.failures(), 1);
}

TEST(ErrorLog, ALinkAtTheNameIsReplacedNotFollowed) {
  testing::TempDir dir;
  const std::string log = dir.file("error.log");
  testing::write_file(dir.file("victim"), "keep me");
  std::filesystem::create_symlink(dir.path() / "victim", log);
  write_error_log(OutputFolder(dir.path()), std::runtime_error("x"), "y");
  // A write through the link would have put the description into victim.
  EXPECT_EQ(testing::read_file(dir.file("victim")), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(log));
  EXPECT_EQ(testing::read_file(log), "kind: std::runtime_error\nmessage: x\nwhere: y\n");
}

}  // namespace
}  // namespace krugovid
