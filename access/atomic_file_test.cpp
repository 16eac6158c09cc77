#include "access/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "access/file_error.h"
#include "testing/faulty_files.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;

// The names in a folder, so that a left-over temporary file shows.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, WritesAndReplacesWholeFiles) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "out.txt";
  const std::string cases[] = {"first\n", "", std::string("a\0b\r\n", 5), "shorter"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    write_file_atomically(file, bytes);
    EXPECT_EQ(testing::read_file(file), bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  }
}

TEST(AtomicFile, ReplacesALinkInsteadOfWritingThroughIt) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "elsewhere";
  testing::write_file(target, "keep me");
  fs::create_symlink(target, dir.path() / "out.txt");

  write_file_atomically(dir.path() / "out.txt", "new");
  EXPECT_EQ(testing::read_file(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "out.txt"));
  EXPECT_EQ(testing::read_file(dir.path() / "out.txt"), "new");
}

TEST(AtomicFile, FailureNamesThePathAndLeavesNothingBehind) {
  testing::TempDir dir;
  // A folder in the file's place: the rename fails after the bytes were written.
  fs::create_directory(dir.path() / "taken");
  try {
    write_file_atomically(dir.path() / "taken", "bytes");
    ADD_FAILURE() << "no failure";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot store " + (dir.path() / "taken").string()),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});

  // A folder that does not exist: nothing can be created.
  EXPECT_THROW(write_file_atomically(dir.path() / "missing" / "out.txt", "bytes"), FileError);
}

// Each call a disk can fail fails the file with its own message; the old file stays, nothing is
// left beside it, and a file of another name is not touched by the fault.
TEST(AtomicFile, EveryFailingCallLeavesTheOldFileAndNothingBeside) {
  using Call = testing::FaultyFiles::Call;
  const struct {
    const char* why;
    Call call;
    int error;
    std::string message;
  } cases[] = {
      {"a read-only disk", Call::create, EROFS,
       "cannot create a file beside OUT: Read-only file system"},
      {"a full disk", Call::write, ENOSPC, "cannot write OUT: No space left on device"},
      {"a flush that fails", Call::sync, EIO, "cannot write OUT: Input/output error"},
      {"a rename that fails", Call::rename, EXDEV, "cannot store OUT: Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testing::TempDir dir;
    const fs::path file = dir.path() / "out.txt";
    testing::write_file(file, "old");
    testing::FaultyFiles files;
    files.fail(c.call, c.error, "out.txt");
    try {
      write_file_atomically(file, "new bytes", files);
      ADD_FAILURE() << "no failure";
    } catch (const FileError& e) {
      std::string message = c.message;
      message.replace(message.find("OUT"), 3, file.string());
      EXPECT_EQ(e.what(), message);
      EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category()));
    }
    EXPECT_EQ(files.failures(), 1);
    EXPECT_EQ(testing::read_file(file), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});

    write_file_atomically(dir.path() / "other.txt", "other bytes", files);
    EXPECT_EQ(testing::read_file(dir.path() / "other.txt"), "other bytes");
  }
}

TEST(AtomicFile, PartWriterReadsOnlyTheNamesItGives) {
  const struct {
    std::string name;
    pid_t writer;
  } cases[] = {
      {"result.html.part-812-0", 812},
      {"data.part-1-2.part-3-45", 3},
      {"result.html", 0},
      {".part-5-0", 0},
      {"x.part-5", 0},
      {"x.part-5-", 0},
      {"x.part-0-1", 0},
      {"x.part--3-1", 0},
      {"x.part-5-1a", 0},
      {"x.part-99999999999999999999-0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(part_writer(c.name), c.writer);
  }
}

TEST(AtomicFile, PiecesShowOnlyOnCommit) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "out.txt";
  testing::write_file(file, "old");
  {
    AtomicFile out(file);
    out.write("new ");
    out.write("");
    out.write("pieces");
    EXPECT_EQ(testing::read_file(file), "old");
    out.commit();
  }
  EXPECT_EQ(testing::read_file(file), "new pieces");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});

  // Given up half-way, as when its writer throws: the old file stays, nothing is left over.
  {
    AtomicFile out(file);
    out.write("half");
  }
  EXPECT_EQ(testing::read_file(file), "new pieces");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(AtomicFileStream, WritesWhatItIsGivenAcrossBlocksAndShowsItOnlyOnCommit) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "out.txt";
  testing::write_file(file, "old");
  // Pieces that fill a block exactly, straddle its end, and are larger than a block.
  const size_t block = 1 << 16;
  std::string expected;
  {
    AtomicFileStream out(file);
    for (const size_t size : {size_t{1}, block - 1, size_t{0}, block, size_t{3}, 3 * block + 5}) {
      const std::string piece(size, static_cast<char>('a' + size % 26));
      out << piece;
      expected += piece;
    }
    out << 42 << '\n';
    expected += "42\n";
    EXPECT_EQ(testing::read_file(file), "old");
    out.commit();
  }
  EXPECT_EQ(testing::read_file(file), expected);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});

  {
    AtomicFileStream out(file);
    out << std::string(2 * block, 'x');
  }
  EXPECT_EQ(testing::read_file(file), expected);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(AtomicFileStream, AFailedWriteThrowsItsFileErrorOutOfTheStream) {
  testing::TempDir dir;
  // Files may grow to 100 KiB; past that, write fails with EFBIG instead of a signal.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  {
    AtomicFileStream out(dir.path() / "big.txt");
    // From the write itself, not only from a later commit.
    try {
      out << std::string(300 * 1024, 'x');
      ADD_FAILURE() << "no failure";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
    }
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace krugovid
