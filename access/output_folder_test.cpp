#include "access/output_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "access/file_error.h"
#include "testing/processes.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;

TEST(OutputFolder, NamesItsFilesAndWritesThemWhole) {
  EXPECT_EQ(OutputFolder().path(kReportPage), fs::path("result.html"));
  testing::TempDir dir;
  const OutputFolder folder(dir.path());
  EXPECT_EQ(folder.path(kContactList), dir.path() / "icqnumbers.clb");
  // The folder as the user is told it: the working directory's, and a relative one, made whole.
  EXPECT_EQ(OutputFolder().absolute(), fs::current_path());
  EXPECT_EQ(OutputFolder("sub").absolute(), fs::current_path() / "sub");
  EXPECT_EQ(folder.absolute(), dir.path());

  folder.write(kChangesFile, "first");
  folder.write(kChangesFile, "second");
  EXPECT_EQ(testing::read_file(dir.path() / "changes.txt"), "second");
  std::string read;
  folder.read_in_blocks(kChangesFile, [&read](std::string_view block) { read += block; });
  EXPECT_EQ(read, "second");

  folder.remove(kChangesFile);
  folder.remove(kChangesFile);  // gone already: no failure
  EXPECT_TRUE(testing::names_in(dir.path()).empty());
  fs::create_directories(dir.path() / "tmp" / "inside");
  try {
    folder.remove(kWorkFile);
    ADD_FAILURE() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), "cannot remove " + (dir.path() / "tmp").string() + ": Is a directory");
  }
}

// What a process killed while writing left behind goes at the next start; what a running
// process may still be writing, and everything not named as our temporaries, stays.
TEST(OutputFolder, StalePartsOfEndedProcessesAreRemoved) {
  testing::TempDir dir;
  const OutputFolder folder(dir.path());
  const std::string gone = std::to_string(testing::ended_process());
  const std::string running = std::to_string(getpid());
  for (const std::string& name : std::set<std::string>{
           "result.html.part-" + gone + "-0", "friends.gexf.part-" + gone + "-17",
           "tmp.part-" + running + "-3", "result.html", "notes.part-x-1", "a.part-" + gone})
    testing::write_file(dir.path() / name, "bytes");
  fs::create_directory(dir.path() / ("folder.part-" + gone + "-0"));

  EXPECT_EQ(folder.remove_stale_parts(), 2u);
  EXPECT_EQ(testing::names_in(dir.path()),
            (std::set<std::string>{"tmp.part-" + running + "-3", "result.html", "notes.part-x-1",
                                   "a.part-" + gone, "folder.part-" + gone + "-0"}));
  EXPECT_EQ(OutputFolder(dir.path() / "missing").remove_stale_parts(), 0u);
}

}  // namespace
}  // namespace krugovid
