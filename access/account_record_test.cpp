#include "access/account_record.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace krugovid
