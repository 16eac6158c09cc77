#include "companion/report_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "access/file_error.h"
#include "testing/temp_dir.h"

namespace krugovid::companion {
namespace {

namespace fs = std::filesystem;

// The rest of an open report's body, read from its descriptor.
std::string rest_of(const OpenReport& report) {
  std::string body(report.body_size, '\0');
  EXPECT_EQ(
      ::pread(report.fd.get(), body.data(), body.size(), static_cast<off_t>(report.body_offset)),
      static_cast<ssize_t>(body.size()));
  return body;
}

TEST(ReportStore, ConcurrentUploadsToOneIdNeverMix) {
  testing::TempDir temp;
  ReportStore store(temp.path() / "reports");
  constexpr int kWriters = 8;
  constexpr int kRounds = 40;
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  auto check = [&] {
    const auto entries = store.list();
    for (const auto& e : entries) {
      if (e.size != std::string("report of " + e.username).size()) ++mixed;
    }
  };
  std::thread reader([&] {
    while (!done) check();
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&store, w] {
      for (int round = 0; round < kRounds; ++round) {
        // Names of different lengths, so that a body of one with the name of another shows.
        const std::string name = "user" + std::string(static_cast<size_t>(w), '-');
        store.save(Upload{name, "42", "report of " + name});
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  check();
  EXPECT_EQ(mixed.load(), 0);
  const auto stored = store.load("42");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, "report of " + stored->username);
  EXPECT_EQ(testing::names_in(store.folder()), (std::set<std::string>{"42.html"}));
}

TEST(ReportStore, KeepsAnIndexThatListingsReadAndRebuildsItFromTheFolder) {
  testing::TempDir temp;
  const fs::path folder = temp.path() / "reports";
  {
    ReportStore store(folder);
    for (const char* id : {"30", "4", "100", "5"})
      store.save(Upload{"name " + std::string(id), id, "report " + std::string(id)});
    store.save(Upload{"new name", "5", "a longer report"});
    ASSERT_EQ(store.count(), 4u);
    // The listing comes from the index: it stands when the files are gone.
    for (const char* id : {"30", "4", "100", "5"}) fs::remove(folder / (std::string(id) + ".html"));
    const auto page = store.list(1, 2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].idnum, "5");
    EXPECT_EQ(page[0].username, "new name");
    EXPECT_EQ(page[0].size, std::string("a longer report").size());
    EXPECT_EQ(page[1].idnum, "30");
    EXPECT_TRUE(store.list(4, 10).empty());
  }
  // At start the folder is read once: stored reports, not what else lies there, and what an
  // interrupted write left behind goes.
  ReportStore before(folder);
  before.save(Upload{"Имя", "7", "seven"});
  before.save(Upload{"Имя", "12", "twelve"});
  // A process that has ended: a child, waited for.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  testing::write_file(folder / ("7.html.part-" + std::to_string(gone) + "-0"), "half a report");
  testing::write_file(folder / ("7.html.part-" + std::to_string(getpid()) + "-0"), "being written");
  testing::write_file(folder / "notes.txt", "the admin's");
  testing::write_file(folder / "8.html", "not a stored upload");
  const ReportStore after(folder);
  const auto entries = after.list();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].idnum, "7");
  EXPECT_EQ(entries[0].username, "Имя");
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_EQ(entries[1].idnum, "12");
  EXPECT_EQ(after.used(), 2u * 4096);
  EXPECT_EQ(testing::names_in(folder),
            (std::set<std::string>{"7.html", "12.html", "8.html", "notes.txt",
                                   "7.html.part-" + std::to_string(getpid()) + "-0"}));
}

TEST(ReportStore, AFolderThatCannotBeMadeIsAFileError) {
  testing::TempDir temp;
  testing::write_file(temp.path() / "reports", "a file in the folder's place");
  try {
    ReportStore store(temp.path() / "reports" / "kept");
    ADD_FAILURE() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot make the folder " +
                                         (temp.path() / "reports" / "kept").string() +
                                         ": Not a directory");
  }
}

// A report being written holds room for its bytes as they come, so that uploads at once
// cannot share the same room; dropped, it gives the room back and leaves no file.
TEST(ReportStore, ReportsBeingWrittenHoldTheirRoom) {
  testing::TempDir temp;
  ReportStore store(temp.path() / "reports", 4 * 4096);
  {
    ReportStore::Pending first = store.begin("1", "A");
    first.write(std::string(5000, 'a'));  // two blocks with its head
    EXPECT_EQ(store.reserved(), 2u * 4096);
    ReportStore::Pending second = store.begin("2", "B");
    second.write(std::string(4000, 'b'));
    EXPECT_THROW(second.write(std::string(5000, 'b')), StorageFull);
    EXPECT_EQ(store.reserved(), 3u * 4096);
    first.commit();
    EXPECT_EQ(store.used(), 2u * 4096);
    EXPECT_EQ(store.reserved(), 4096u);
  }
  EXPECT_EQ(store.reserved(), 0u);
  EXPECT_EQ(testing::names_in(store.folder()), (std::set<std::string>{"1.html"}));
  // Room held before the id was known counts once it is.
  ReportStore::Room room = store.room();
  room.hold(2 * 4096);
  EXPECT_THROW(store.room().hold(1), StorageFull);
  ReportStore::Pending late = store.begin("1", "A", std::move(room));
  late.write(std::string(6000, 'c'));
  late.commit();
  EXPECT_EQ(store.used(), 2u * 4096);
  EXPECT_EQ(store.reserved(), 0u);
  EXPECT_EQ(store.body("1"), std::string(6000, 'c'));
}

TEST(ReportStore, AnOpenReportStaysWholeWhenItIsReplaced) {
  testing::TempDir temp;
  ReportStore store(temp.path() / "reports");
  store.save(Upload{"Имя", "5", "first body"});
  const auto open = store.open("5");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->username, "Имя");
  store.save(Upload{"Другое Имя", "5", "a second, longer body"});
  EXPECT_EQ(rest_of(*open), "first body");
  const auto reopened = store.open("5");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(rest_of(*reopened), "a second, longer body");
  EXPECT_NE(reopened->inode, open->inode);
  for (const char* id : {"6", "", "../5", "5a", "123456789012345678901"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(store.open(id));
  }
}

}  // namespace
}  // namespace krugovid::companion
