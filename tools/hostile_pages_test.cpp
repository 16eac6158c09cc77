// Hostile pages given straight to the readers through krugovid-inspect: each ends in the
// readers' outcome or a clear failure, never a crash or a hang, and the tool's peak memory
// stays within 64 MiB plus 12 times the page's size. The peaks are printed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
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

// Starts the tool from a small process forked before any page is made: a child's peak
// memory counts the memory it was forked with, and the test's own pages must not count.
class Launcher {
 public:
  Launcher() {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(to[1]);
      close(from[0]);
      serve(to[0], from[1]);
    }
    close(to[0]);
    close(from[1]);
    requests_ = fdopen(to[1], "w");
    answers_ = fdopen(from[0], "r");
  }
  ~Launcher() {
    if (requests_) std::fclose(requests_);
    if (answers_) std::fclose(answers_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Runs `tool mode page` with its output in `out` and `err`. The processor-time limit turns a
  // hang into a failure; the sanitizers' quarantine is off, so that freed memory counts as freed.
  ToolRun run(const std::string& mode, const std::string& page, const std::string& out,
              const std::string& err) {
    ToolRun r;
    if (!requests_ || !answers_) return r;
    std::fprintf(requests_, "%s\t%s\t%s\t%s\n", mode.c_str(), page.c_str(), out.c_str(),
                 err.c_str());
    std::fflush(requests_);
    if (std::fscanf(answers_, "%d %ld", &r.status, &r.peak_kib) != 2) r.status = -2;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }

 private:
  [[noreturn]] static void serve(int in_fd, int out_fd) {
    FILE* in = fdopen(in_fd, "r");
    FILE* out = fdopen(out_fd, "w");
    char line[4096];
    while (in && out && std::fgets(line, sizeof line, in)) {
      std::string fields[4];
      std::istringstream parts(std::string(line, std::strcspn(line, "\n")));
      for (std::string& f : fields) std::getline(parts, f, '\t');
      pid_t pid = fork();
      if (pid == 0) {
        struct rlimit cpu = {120, 120};
        setrlimit(RLIMIT_CPU, &cpu);
        setenv("ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=1", 1);
        if (!std::freopen(fields[2].c_str(), "wb", stdout) ||
            !std::freopen(fields[3].c_str(), "wb", stderr)) {
          _exit(127);
        }
        execl(KRUGOVID_INSPECT, KRUGOVID_INSPECT, fields[0].c_str(), fields[1].c_str(), nullptr);
        _exit(127);
      }
      int raw = 0;
      struct rusage usage = {};
      int status = -1;
      if (pid > 0 && wait4(pid, &raw, 0, &usage) == pid && WIFEXITED(raw)) {
        status = WEXITSTATUS(raw);
      }
      std::fprintf(out, "%d %ld\n", status, usage.ru_maxrss);
      std::fflush(out);
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  FILE* requests_ = nullptr;
  FILE* answers_ = nullptr;
};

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
  Launcher launcher;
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
    const ToolRun r = launcher.run(c.mode, page_file, dir.file("out"), dir.file("err"));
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
