#include "access/account_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "access/file_error.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(AccountRecord, FindsTheIdOfAnEmailThatLoggedIn) {
  TempDir dir;
  const std::string file = dir.file("accounts.txt");
  EXPECT_EQ(remembered_account(file, "ivan@example.org"), std::nullopt);
  remember_account(file, "ivan@example.org", "100");
  remember_account(file, "olga@example.org", "200");
  const struct {
    std::string email;
    std::optional<std::string> id;
  } cases[] = {
      {"ivan@example.org", "100"}, {" Ivan@Example.ORG\n", "100"},
      {"olga@example.org", "200"}, {"ivan@example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    EXPECT_EQ(remembered_account(file, c.email), c.id);
  }
  // A later login of the same e-mail as another account replaces the earlier one.
  remember_account(file, "IVAN@example.org", "101");
  EXPECT_EQ(remembered_account(file, "ivan@example.org"), "101");
  EXPECT_EQ(remembered_account(file, "olga@example.org"), "200");
}

TEST(AccountRecord, KeepsNoEmailAndSaltsEachFileAnew) {
  TempDir dir;
  remember_account(dir.file("a.txt"), "ivan@example.org", "100");
  remember_account(dir.file("b.txt"), "ivan@example.org", "100");
  const std::string a = read_file(dir.file("a.txt"));
  const std::string b = read_file(dir.file("b.txt"));
  for (const std::string& text : {a, b}) {
    EXPECT_EQ(text.find("ivan"), std::string::npos) << text;
    EXPECT_EQ(text.find("example"), std::string::npos) << text;
  }
  // The same e-mail hashes differently in two folders: no file tells where else it is used.
  const auto hash_line = [](const std::string& text) {
    return text.substr(text.rfind('\n', text.size() - 2) + 1);
  };
  EXPECT_NE(hash_line(a), hash_line(b));
  EXPECT_TRUE(hash_line(a).ends_with(" 100\n")) << a;
}

TEST(AccountRecord, ForeignOrBrokenFilesAreNoRecord) {
  TempDir dir;
  const std::string file = dir.file("accounts.txt");
  write_file(file, "nothing of ours\n\nivan@example.org 100\n");
  EXPECT_EQ(remembered_account(file, "ivan@example.org"), std::nullopt);
  // Writing to it starts a record of its own.
  remember_account(file, "ivan@example.org", "100");
  EXPECT_EQ(remembered_account(file, "ivan@example.org"), "100");

  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_THROW(remembered_account(dir.file("folder"), "ivan@example.org"), FileError);
}

// Only a small regular file is read: a pipe would hold the run until a signal, and a huge file
// would be read whole. Such a file is left as it is, by a login too.
TEST(AccountRecord, ReadsOnlyASmallRegularFile) {
  const struct {
    std::string name;
    std::function<void(const std::string& file)> make;
    std::string reason;
  } cases[] = {
      {"a pipe", [](const std::string& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
       "it is not a regular file"},
      {"a link to a record",
       [](const std::string& file) {
         remember_account(file + ".real", "ivan@example.org", "100");
         std::filesystem::create_symlink(file + ".real", file);
       },
       "it is a symbolic link"},
      {"over 1 MiB",
       [](const std::string& file) {
         remember_account(file, "ivan@example.org", "100");
         write_file(file, read_file(file) + "# " + std::string(1 << 20, 'x') + "\n");
       },
       "it is larger than the 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("accounts.txt");
    c.make(file);
    const auto status_before = std::filesystem::symlink_status(file).type();
    for (const auto& use : std::vector<std::function<void()>>{
             [&] { (void)remembered_account(file, "ivan@example.org"); },
             [&] { remember_account(file, "ivan@example.org", "101"); }}) {
      try {
        use();
        ADD_FAILURE() << "no failure";
      } catch (const FileError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("cannot read " + file + ": " + c.reason))
            << e.what();
      }
    }
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), status_before);
  }
  // Exactly at the cap is still a record.
  TempDir dir;
  const std::string file = dir.file("accounts.txt");
  remember_account(file, "ivan@example.org", "100");
  const std::string record = read_file(file);
  write_file(file, record + "#" + std::string((1 << 20) - record.size() - 2, 'x') + "\n");
  EXPECT_EQ(remembered_account(file, "ivan@example.org"), "100");
}

}  // namespace
}  // namespace krugovid
