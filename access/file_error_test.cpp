/*
 * Pins down the text and code of FileError, then provokes failures in file writing, file reading
 * and the page cache to check that they surface as exactly that type. The second test first fills
 * a temporary folder with obstacles, such as folders where files belong and links where folders
 * belong, then runs a table of actions against it. Expected messages are built from the same
 * paths, so the layout and the table must change together.
 */
#include "access/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>

#include "access/atomic_file.h"
#include "access/data_holder.h"
#include "access/error_log.h"
#include "access/output_folder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "testing/fetching_cache.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;

TEST(FileError, MessageNamesWhatThePathAndWhy) {
  EXPECT_STREQ(FileError("cannot read", "data/7/profile.html", ENOENT).what(),
               "cannot read data/7/profile.html: No such file or directory");
  EXPECT_EQ(FileError("cannot read", "x", ENOSPC).code(),
            std::error_code(ENOSPC, std::generic_category()));
  const FileError ours("cannot store pages in", "data/6", "it is a symbolic link");
  EXPECT_STREQ(ours.what(), "cannot store pages in data/6: it is a symbolic link");
  // No system error was given, so the code keeps its default value of zero, which converts to
  // false.
  EXPECT_FALSE(ours.code());
}

// Every way a file or folder of ours can fail comes out as the one kind, with the path and
// the reason, so that the error log names one kind for all of them.
TEST(FileError, EveryFileFailureIsOneKind) {
  testing::TempDir dir;
  const auto at = [&dir](const std::string& name) { return dir.file(name); };
  Session session{Settings{}};
  Sleeper sleeper{0};
  testing::FetchingCache cache(OutputFolder(dir.path()), session, sleeper);
  fs::create_directory(at("taken"));
  fs::create_directory(at("folder"));
  testing::write_file(at("data/7"), "a file in the folder's place");
  fs::create_directory(at("outside"));
  // Making a link does not make its parent folder, so data must exist before this line.
  fs::create_directory_symlink(at("outside"), at("data/6"));
  fs::create_directories(at("data/5"));
  // Following this link would reach a folder; the table expects the link itself to be named as the
  // reason.
  fs::create_symlink(at("outside"), at("data/5/friend.html"));

  const struct {
    const char* why;
    // Held as a function so that it runs inside the try block below, not while the table is built.
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"a file that cannot be made", [&] { write_file_atomically(at("missing/out.txt"), "x"); },
       "cannot create a file beside " + at("missing/out.txt") + ": No such file or directory"},
      {"a folder in the written file's place", [&] { write_file_atomically(at("taken"), "x"); },
       "cannot store " + at("taken") + ": Is a directory"},
      {"a file that is not there", [&] { (void)read_whole_file(at("none")); },
       "cannot read " + at("none") + ": No such file or directory"},
      {"a folder read as a file", [&] { (void)read_whole_file(at("folder")); },
       "cannot read " + at("folder") + ": Is a directory"},
      {"a cached page behind a link", [&] { (void)cache.get_page("5", "friend", 1); },
       "cannot read the cached page " + at("data/5/friend.html") + ": it is a symbolic link"},
      {"a cached person's folder behind a link", [&] { (void)cache.get_page("6", "friend", 1); },
       "cannot read the cached pages in " + at("data/6") + ": it is a symbolic link"},
      {"a person's folder that cannot be made", [&] { cache.put_page("7", "page", "profile"); },
       "cannot make the folder " + at("data/7") + ": Not a directory"},
      {"a person's folder that is a link", [&] { cache.put_page("6", "page", "profile"); },
       "cannot store pages in " + at("data/6") + ": it is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      c.fail();
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      // typeid of a reference to a polymorphic object gives its dynamic type, so a subclass of
      // FileError would not pass either.
      EXPECT_EQ(typeid(e), typeid(FileError)) << typeid(e).name();
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(describe_failure(e, "here"),
                "kind: krugovid::FileError\nmessage: " + c.message + "\nwhere: here\n");
    }
  }
  // The refused put_page for person 6 must not have written through the link data/6 into this
  // folder.
  EXPECT_TRUE(fs::is_empty(at("outside")));
}

}  // namespace
}  // namespace krugovid
