/*
 * Checks how the work folder's path is chosen, how the folder is made or entered, and when it is
 * refused. The tests act on the real process: entering a folder changes its working directory and
 * file mode creation mask, so each test that enters one holds a guard that puts these back.
 * Refusals are compared by their full message, and the working directory is then checked to show
 * that a failed call moved nothing.
 */
#include "app/work_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/atomic_file.h"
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
  // A null and an empty HOME must both fall through to the password database.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(home ? "empty HOME" : "no HOME");
    EXPECT_EQ(menu_work_folder(home), fs::path(me->pw_dir) / "krugovid");
  }
}

// The working directory and the file mode creation mask as they were, back at the end.
struct ScopedProcessState {
  // Members are set up in this order, so the directory is noted before the guard uses it. The mask
  // becomes 022 for the test, which makes the later change to 077 visible: a new folder would
  // otherwise get 0755, not 0700.
  const fs::path start = fs::current_path();
  testing::ScopedCwd cwd{start};
  mode_t mask = umask(022);
  ~ScopedProcessState() { umask(mask); }
};

// Looks at a link itself, not its target. When the path cannot be read the result is 01000000,
// which lies outside 07777 and so equals no expected mode.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

TEST(WorkFolder, MissingFolderIsMadeForTheOwnerOnlyAndEntered) {
  testing::TempDir dir;
  ScopedProcessState back;
  const fs::path folder = dir.path() / "krugovid";
  enter_work_folder(folder);
  EXPECT_EQ(fs::current_path(), folder);
  EXPECT_EQ(mode_of(folder), 0700u);
}

// A folder made beforehand is used as it is when only its owner may change it; what is
// written in it from then on is the owner's alone all the same.
TEST(WorkFolder, ExistingFolderKeepsItsFilesAndModeAndOutputsArePrivate) {
  testing::TempDir dir;
  ScopedProcessState back;
  const fs::path folder = dir.path() / "krugovid";
  write_file(folder / "data/7/profile.html", "cached");
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // Mode 0755 passes because only the write bits of group and others are refused.
  enter_work_folder(folder);
  EXPECT_EQ(fs::current_path(), folder);
  EXPECT_EQ(read_file("data/7/profile.html"), "cached");
  EXPECT_EQ(mode_of(folder), 0755u);
  write_file_atomically("result.html", "report");
  fs::create_directories("data/8");
  EXPECT_EQ(mode_of("result.html"), 0600u);
  EXPECT_EQ(mode_of("data/8"), 0700u);
}

// Others could read or change what krugovid writes there: it names the fault and the mend,
// and stays where it was.
TEST(WorkFolder, RefusesAFolderOthersMayChangeOrALink) {
  testing::TempDir dir;
  ScopedProcessState back;
  fs::create_directory(dir.path() / "shared");
  fs::permissions(dir.path() / "shared", fs::perms::all | fs::perms::sticky_bit);
  const struct {
    std::string label;
    mode_t mode;  // 0: a link to the shared folder
    std::string why;
    uid_t owner = geteuid();
  } cases[] = {
      {"world-writable", 0777,
       "others may change what is in it (mode 0777); make it yours alone (chmod 700 FOLDER) and "
       "start krugovid again"},
      {"group-writable", 0770,
       "others may change what is in it (mode 0770); make it yours alone (chmod 700 FOLDER) and "
       "start krugovid again"},
      {"a link to a folder all may write in", 0,
       "it is a symbolic link, and krugovid keeps its files only in a folder of its own; remove "
       "the link (rm FOLDER) and start krugovid again, which then makes the folder"},
      // Only root can give a folder away; as anyone else the case is left out.
      {"another user's", 0700,
       "it belongs to another user; move it away (mv FOLDER FOLDER.old) and start krugovid "
       "again, which then makes a folder of yours",
       geteuid() == 0 ? 65534 : geteuid()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without root the last case has the caller as owner, so nothing would be refused.
    if (c.owner == geteuid() && c.why.starts_with("it belongs")) continue;
    const fs::path folder = dir.path() / "krugovid";
    // Removes a link left by the previous case without touching the shared folder behind it.
    fs::remove_all(folder);
    if (c.mode == 0) {
      fs::create_directory_symlink(dir.path() / "shared", folder);
    } else {
      fs::create_directory(folder);
      // Set apart from the creation, since the mask 022 would cut 0777 down to 0755.
      ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
      ASSERT_EQ(chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    std::string why = c.why;
    // Fills in every FOLDER, two of them in the mv hint. The path itself must not contain that
    // word, or the loop would not end.
    for (size_t at; (at = why.find("FOLDER")) != std::string::npos;)
      why.replace(at, 6, folder.string());
    try {
      enter_work_folder(folder);
      ADD_FAILURE() << "entered";
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), "cannot work in " + folder.string() + ": " + why);
    }
    EXPECT_EQ(fs::current_path(), back.start);
  }
}

// A plain file passes the making step, as its name exists already, and fails on opening as a
// folder; a missing parent fails in the making step.
TEST(WorkFolder, FailuresNameTheFolderAndLeaveTheWorkingDirectory) {
  testing::TempDir dir;
  // No mask is saved here, because both calls fail before it is changed.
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
