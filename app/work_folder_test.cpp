#include "app/work_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/file_error.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(WorkFolder, MenuFolderIsKrugovidInTheHomeFolder) {
  EXPECT_EQ(menu_work_folder("/home/ivan"), fs::path("/home/ivan/krugovid"));
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(home ? "empty HOME" : "no HOME");
    EXPECT_EQ(menu_work_folder(home), fs::path(me->pw_dir) / "krugovid");
  }
}

TEST(WorkFolder, MissingFolderIsMadeForTheOwnerOnlyAndEntered) {
  testing::TempDir dir;
  testing::ScopedCwd back(fs::current_path());
  const fs::path folder = dir.path() / "krugovid";
  enter_work_folder(folder);
  EXPECT_EQ(fs::current_path(), folder);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(WorkFolder, ExistingFolderKeepsItsFilesAndMode) {
  testing::TempDir dir;
  testing::ScopedCwd back(fs::current_path());
  const fs::path folder = dir.path() / "krugovid";
  write_file(folder / "data/7/profile.html", "cached");
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  enter_work_folder(folder);
  EXPECT_EQ(fs::current_path(), folder);
  EXPECT_EQ(read_file("data/7/profile.html"), "cached");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(WorkFolder, FailuresNameTheFolderAndLeaveTheWorkingDirectory) {
  testing::TempDir dir;
  testing::ScopedCwd back(dir.path());
  write_file(dir.path() / "krugovid", "a file in the way");
  const struct {
    fs::path folder;
    std::string message;
  } cases[] = {
      {dir.path() / "krugovid",
       "cannot work in " + (dir.path() / "krugovid").string() + ": Not a directory"},
      {dir.path() / "gone/krugovid", "cannot make the folder " +
                                         (dir.path() / "gone/krugovid").string() +
                                         ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    try {
      enter_work_folder(c.folder);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(fs::current_path(), dir.path());
  }
}

}  // namespace
}  // namespace krugovid
