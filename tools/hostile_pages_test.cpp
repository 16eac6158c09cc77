// Hostile pages given straight to the readers through krugovid-inspect: each ends in the
// readers' outcome or a clear failure, never a crash or a hang, and the tool's peak memory
// stays within 64 MiB plus 12 times the page's size. The peaks are printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using namespace std::string_literals;

struct ToolRun {
  int status = -1;  // the exit status, or -1 when a signal ended the tool
  long peak_kib = 0;
  std::string out, err;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs `tool mode page` with its output in `out` and `err`, through krugovid_run_limited: a
// child's peak memory starts from that of the process it was started from, and the test's own
// pages must not count. The processor-time limit turns a hang into a failure; the sanitizers'
// quarantine is off, so that freed memory counts as freed.
ToolRun run_tool(const testing::TempDir& dir, const std::string& mode, const std::string& page) {
  const std::string figures = dir.file("figures"), out = dir.file("out"), err = dir.file("err");
  std::vector<std::string> args = {KRUGOVID_RUN_LIMITED, "120", out, err,
                                   KRUGOVID_INSPECT,     mode,  page};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=1"};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("ASAN_OPTIONS=")) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  ToolRun r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, figures.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, KRUGOVID_RUN_LIMITED, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int raw = 0;
  if (error != 0) {
    r.status = -2;
    r.err = "cannot run krugovid_run_limited: " + std::string(std::strerror(error));
    return r;
  }
  if (waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
    r.status = -2;
    r.err = "krugovid_run_limited failed (its message is above)";
    return r;
  }
  if (std::sscanf(read_file(figures).c_str(), "%d %ld", &r.status, &r.peak_kib) != 2) r.status = -2;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// What reading a page may cost at most.
long budget_kib(size_t page_bytes) {
  long kib = 64 * 1024 + static_cast<long>(12 * page_bytes / 1024);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Shadow memory, red zones and the runtime's own start-up; measured at about a third more.
  kib = kib + kib / 2 + 16 * 1024;
#endif
  return kib;
}

// A friend list of n entries of the shortest kind, the costliest per page byte.
std::string dense_friend_list(int n) {
  std::string page = "<script>friendsInfo={list:[";
  for (int i = 0; i < n; ++i) page += "[" + std::to_string(i) + ",{f:'',l:''}],";
  return page + "]}</script>";
}

// A friend list of n entries with Cyrillic names in cp1251, as the site writes them.
std::string friend_list(int n) {
  std::string page = "<html><title>x | y</title><script>friendsInfo = {\n list: [\n";
  for (int i = 0; i < n; ++i) {
    page += "  [" + std::to_string(1000000 + i) +
            ", {f:'\xC8\xE2\xE0\xED', l:'\xCF\xE5\xF2\xF0\xEE\xE2" + std::to_string(i % 1000) +
            "'}],\n";
  }
  return page + " ]\n};</script></html>\n";
}

// A profile page with every field the reader captures; `field` stands in each of them, or
// only in the one numbered `only` (0 to 8) with "x" in the others.
std::string profile(const std::string& title_name, const std::string& field, int only = -1) {
  auto f = [&](int i) { return only < 0 || only == i ? field : std::string("x"); };
  return "<title>\xC4\xF0\xF3\xE7\xFC\xFF | " + title_name + "</title>" +
         "<a href='friend.php?id=42&1'>x</a>"
         "<a href='search.php?uid=1'>" +
         f(0) +
         "</a>"
         "<a href='search.php?fid=1'>" +
         f(1) +
         "</a>"
         "<a href='search.php?cid=1'>" +
         f(2) +
         "</a>"
         "<a href='search.php?state=1'>" +
         f(3) +
         "</a>"
         "<a href='search.php?sex=1'>" +
         f(4) +
         "</a>"
         "<a href='club7'>" +
         f(5) +
         "</a>"
         "<a href='search.php?f=1&f1=x'>" +
         f(6) +
         "</a>"
         "<td class=\"label\">\xC2\xE5\xE1-\xF1\xE0\xE9\xF2:</td><td class=\"data\">"
         "<div class=\"dataWrap\"><a href='http://x/'>" +
         f(7) +
         "</a>"
         "<td class=\"label\">ICQ:</td><td class=\"data\"><div class=\"dataWrap\">12345" +
         f(8) + "</div>";
}

struct Case {
  const char* what;
  const char* mode;
  std::function<std::string()> page;  // made only when its turn comes
  int status;                         // 0: read; 1: refused with a message
  const char* expect;  // a piece of standard output (read) or of the message (refused)
};

TEST(HostilePages, EndInTheOutcomeOrAClearFailureWithinTheMemoryBudget) {
  const auto padding = [] { return std::string(25 << 20, ' '); };
  std::vector<Case> cases = {
      {"50 MB profile page", "profile",
       [&] { return padding() + profile("Ann Lee", "x") + padding(); }, 0, "\"name\": \"Ann Lee\""},
      {"50 MB page before a friend list", "friends",
       [&] {
         return padding() + padding() + "<script>friendsInfo={list:[[7,{f:'A',l:'B'}]]}</script>";
       },
       0, "\"7\": \"A B\""},
      {"a million nested brackets in a friend list", "friends",
       [] { return "<script>friendsInfo={list:" + std::string(1000000, '[') + "}</script>"; }, 1,
       "nesting deeper than 512 levels"},
      {"NUL bytes in a friend list", "friends",
       [] { return "\0<script>friendsInfo={list:[[1,{f:'\0',l:'\0\0'}]]}</script>\0"s; }, 0,
       "\"1\": \"\\u0000 \\u0000\\u0000\""},
      {"NUL bytes in a profile", "profile", [] { return profile("A\0B"s, "\0"s); }, 0,
       "\"name\": \"A\\u0000B\""},
      {"0x98 in a friend's name", "friends",
       [] { return "<script>friendsInfo={list:[[1,{f:'\x98',l:''}]]}</script>"s; }, 1, "0x98"},
      {"0x98 in the name", "profile", [] { return profile("\x98", "x"); }, 1, "0x98"},
      {"a title of two megabytes", "profile",
       [] { return profile(std::string(1 << 20, 'A') + " " + std::string(1 << 20, 'B'), "x"); }, 0,
       "\"name\": \"AAAA"},
      {"200,000 friends", "friends", [] { return friend_list(200000); }, 0,
       "\"1199999\": \"\xD0\x98"},
      {"300,000 friends of the shortest kind", "friends", [] { return dense_friend_list(300000); },
       0, "\"299999\": \" \""},
  };
  static const char* const kFields[] = {"univer",      "faculty",     "dept",     "marital", "sex",
                                        "a community", "an interest", "homepage", "icq"};
  for (int i = 0; i < 9; ++i) {
    cases.push_back({kFields[i], "profile", [i] { return profile("A", "\x98", i); }, 1, "0x98"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string page_file = dir.file("page.html");
    size_t size = 0;
    {
      const std::string page = c.page();
      size = page.size();
      std::ofstream(page_file, std::ios::binary) << page;
    }
    const ToolRun r = run_tool(dir, c.mode, page_file);
    std::printf("%-45s %6.1f MB page: exit %d, peak %6.1f MiB (budget %6.1f MiB)\n", c.what,
                size / 1e6, r.status, r.peak_kib / 1024.0, budget_kib(size) / 1024.0);
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
    if (c.status == 0) {
      EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out.substr(0, 300);
      EXPECT_EQ(r.err, "");
    } else {
      // One line that names the file and says what is wrong.
      EXPECT_NE(r.err.find("krugovid-inspect: " + page_file + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err.substr(0, 2000);
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err.substr(0, 2000);
    }
    EXPECT_LE(r.peak_kib, budget_kib(size));
  }
}

}  // namespace
}  // namespace krugovid
