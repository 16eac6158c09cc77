#include "app/desktop_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// PATH holds only `folder` for the scope's life, so that "xdg-open" is whatever lies there.
class ScopedPath {
 public:
  explicit ScopedPath(const fs::path& folder) {
    if (const char* path = std::getenv("PATH")) previous_ = path;
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~ScopedPath() {
    if (previous_)
      ::setenv("PATH", previous_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> previous_;
};

// True while `pid` is a child of this process: running, or ended and not yet waited for (a
// zombie). A number that went to some other process since does not count.
bool is_child(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // "PID (NAME) STATE PPID ...", where NAME may hold blanks and brackets.
  std::istringstream after_name(stat.substr(stat.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  after_name >> state >> parent;
  return parent == ::getpid();
}

bool reaped_within(pid_t pid, std::chrono::seconds limit) {
  for (const auto give_up = Clock::now() + limit; Clock::now() < give_up;) {
    if (!is_child(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !is_child(pid);
}

// Lets the stand-in that waits on `fifo` go on: false when it never came to read.
bool release(const std::string& fifo) {
  for (const auto give_up = Clock::now() + std::chrono::seconds(30); Clock::now() < give_up;) {
    // Without a reader yet, a non-blocking open fails at once (ENXIO).
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      const bool written = ::write(fd, "\n", 1) == 1;
      ::close(fd);
      return written;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Whatever xdg-open does, it answers with the right outcome and is waited for: no zombie is
// left behind, also when it outlives the patience and ends later.
TEST(XdgOpen, AnswersByTheChildsOutcomeAndLeavesNoZombie) {
  const struct {
    const char* why;
    const char* script;  // the stand-in's body after it notes its pid; empty: no xdg-open
    std::chrono::milliseconds patience;
    bool waits;  // the stand-in waits for the test until after xdg_open has answered
    bool expect;
  } cases[] = {
      {"ends well at once", "exit 0\n", std::chrono::seconds(30), false, true},
      {"fails at once", "exit 3\n", std::chrono::seconds(30), false, false},
      {"not on PATH", "", std::chrono::seconds(30), false, false},
      {"outlives the patience", "read line < \"$FIFO\"\nexit 0\n", std::chrono::milliseconds(50),
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testing::TempDir dir;
    const std::string pid_file = dir.file("pid");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path() / "bin");
    if (*c.script != '\0') {
      const std::string script = dir.file("bin/xdg-open");
      // Only shell builtins: PATH holds nothing else.
      testing::write_file(
          script, "#!/bin/sh\nFIFO='" + fifo + "'\necho $$ > '" + pid_file + "'\n" + c.script);
      fs::permissions(script, fs::perms::owner_all);
    }
    bool answer = false;
    {
      ScopedPath path(dir.path() / "bin");
      answer = xdg_open(dir.path() / "result.html", c.patience);
    }
    EXPECT_EQ(answer, c.expect);
    if (c.waits) {
      ASSERT_TRUE(release(fifo)) << "the stand-in never waited";
    }
    if (*c.script == '\0') continue;
    ASSERT_TRUE(fs::exists(pid_file)) << "the stand-in never ran";
    const pid_t pid = std::stoi(testing::read_file(pid_file));
    EXPECT_TRUE(reaped_within(pid, std::chrono::seconds(10))) << "a zombie is left: " << pid;
  }
}

}  // namespace
}  // namespace krugovid
