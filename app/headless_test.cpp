// Runs the built krugovid binary in headless mode against the fake site and companion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_site.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::FakeCompanion;
using testing::FakeSite;
using testing::read_file;
using testing::write_file;

struct Finished {
  int status = -1;  // exit status, or -signal
  std::string err;
  std::string out;
  long peak_kib = 0;  // the program's peak resident memory
};

class Headless : public ::testing::Test {
 protected:
  explicit Headless(int friends = 3)
      : site_(testing::small_network(friends), "100", "ivan@example.org", "secret") {}

  std::vector<std::string> settings_args(const std::string& companion = "") const {
    return {"--network-base",   site_.base(),
            "--companion-base", companion.empty() ? companion_.base() : companion,
            "--ca-file",        FakeCompanion::ca_file(),
            "--pause-scale",    "0",
            "--bug-report",     "bugs@example.org"};
  }

  std::vector<std::string> run_args(std::vector<std::string> extra = {},
                                    const std::string& companion = "") const {
    std::vector<std::string> args = {"--headless", "--email", "ivan@example.org"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto settings = settings_args(companion);
    args.insert(args.end(), settings.begin(), settings.end());
    return args;
  }

  // Starts krugovid in the temp folder; stdin from `input`, stdout and stderr to files.
  // With `terminal`, stdin is that terminal instead.
  pid_t spawn(const std::vector<std::string>& args, std::optional<std::string> password_env,
              const std::string& input = "", const std::string& terminal = "") {
    const char* bin_dir = std::getenv("KRUGOVID_BIN_DIR");
    if (!bin_dir || !*bin_dir) bin_dir = KRUGOVID_BUILD_BIN_DIR;
    const std::string program = std::string(bin_dir) + "/krugovid";
    write_file(dir_.file("stdin"), input);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("KRUGOVID_PASSWORD=", 0) == 0 || entry.rfind("PATH=", 0) == 0) continue;
      if (home_ && entry.rfind("HOME=", 0) == 0) continue;
      env.push_back(entry);
    }
    if (home_) env.push_back("HOME=" + *home_);
    if (password_env) env.push_back("KRUGOVID_PASSWORD=" + *password_env);
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + dir_.file("bin") + ":" + (path ? path : "/usr/bin:/bin"));

    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (terminal.empty())
      posix_spawn_file_actions_addopen(&actions, 0, dir_.file("stdin").c_str(), O_RDONLY, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, dir_.file("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir_.file("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
    return pid;
  }

  Finished wait(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        ADD_FAILURE() << "krugovid did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Finished done;
    done.peak_kib = usage.ru_maxrss;
    done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    done.err = read_file(dir_.file("stderr"));
    done.out = read_file(dir_.file("stdout"));
    return done;
  }

  Finished run(const std::vector<std::string>& args,
               std::optional<std::string> password_env = "secret", const std::string& input = "") {
    return wait(spawn(args, std::move(password_env), input));
  }

  // A stand-in for the desktop's xdg-open that records its argument.
  void fake_xdg_open(int exit_status) {
    write_file(dir_.file("bin/xdg-open"), "#!/bin/sh\necho \"$@\" >> '" + dir_.file("opened") +
                                              "'\nexit " + std::to_string(exit_status) + "\n");
    fs::permissions(dir_.file("bin/xdg-open"), fs::perms::owner_all);
  }

  std::string opened() const {
    return fs::exists(dir_.file("opened")) ? read_file(dir_.file("opened")) : "";
  }

  fs::path work(const std::string& name) const { return work_ / name; }

  testing::TempDir dir_;
  std::optional<std::string> home_;  // HOME for krugovid, when not the test's own
  fs::path work_ = [this] {
    fs::create_directories(dir_.path() / "work");
    return dir_.path() / "work";
  }();
  FakeSite site_;
  FakeCompanion companion_;
};

TEST_F(Headless, CompletedRunWritesTheFilesAndOneLinePerFriend) {
  fake_xdg_open(0);
  const Finished done = run(run_args());
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err,
            "Загружаются страницы друзей: 1 из 3\n"
            "Загружаются страницы друзей: 2 из 3\n"
            "Загружаются страницы друзей: 3 из 3\n");
  EXPECT_EQ(read_file(work("result.html")).rfind(FakeCompanion::head(), 0), 0u);
  EXPECT_TRUE(fs::exists(work("icqnumbers.clb")));
  EXPECT_TRUE(fs::exists(work("data/101/profile.html")));
  EXPECT_EQ(companion_.uploads(), 1);
  EXPECT_EQ(opened(), "") << "the browser is asked only with --open";
}

TEST_F(Headless, CompletedRunEndsWithASummary) {
  const Finished first = run(run_args({"--no-upload"}));
  ASSERT_EQ(first.status, 0) << first.err;
  // 103 shares the user's department, 101 the faculty, 102 only the university; each friend
  // knows the next one.
  EXPECT_EQ(first.out,
            "Итог:\n"
            "  друзей: 3 (кафедра 1, факультет 1, университет 1, остальные 0)\n"
            "  страница не прочитана: 0\n"
            "  общих связей между друзьями: 2\n"
            "  изменения: Сравнивать не с чем: прошлого файла friends.graphml нет.\n"
            "  отчёт: " +
                work("result.html").string() + "\n" + "  граф: " +
                work("friends.graphml").string() + ", " + work("friends.gexf").string() + "\n" +
                "  список изменений: " + work("changes.txt").string() + "\n");
  EXPECT_TRUE(fs::exists(work("friends.gexf")));

  const Finished second = run(run_args({"--no-upload"}));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("  изменения: новых друзей 0, больше не в друзьях 0, новых связей 0, "
                            "прерванных связей 0, сменили круг 0\n"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(read_file(work("changes.txt")).rfind("Изменения с прошлого запуска\n", 0), 0u);
}

TEST_F(Headless, AnonymousUploadSendsPseudonymsAndKeepsTheLocalReport) {
  const Finished done = run(run_args({"--anonymous-upload"}));
  ASSERT_EQ(done.status, 0) << done.err;
  ASSERT_EQ(companion_.uploads(), 1);
  const auto upload = companion_.last_upload();
  EXPECT_EQ(upload.at("username"), "Я");
  EXPECT_EQ(upload.at("idnum"), "0");
  const std::string& body = upload.at("upload_file");
  EXPECT_NE(body.find("'1':new Person('Друг 1', '1', "), std::string::npos) << body.substr(0, 300);
  for (const std::string& real :
       {std::string("Иван"), std::string("Петров"), std::string("Фамилия"), site_.base()})
    EXPECT_EQ(body.find(real), std::string::npos) << real;
  EXPECT_NE(read_file(work("result.html")).find("Друг1 Фамилия1"), std::string::npos);
}

TEST_F(Headless, PasswordComesFromStandardInputWhenTheEnvironmentHasNone) {
  const Finished done = run(run_args({"--no-upload"}), std::nullopt, "secret\n");
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(site_.logins(), 1);
  EXPECT_EQ(companion_.uploads(), 0);
  EXPECT_EQ(companion_.head_requests(), 1);
}

TEST_F(Headless, NoPasswordAtAllIsAUsageError) {
  const Finished done = run(run_args(), std::nullopt, "");
  EXPECT_EQ(done.status, 64);
  EXPECT_NE(done.err.find("KRUGOVID_PASSWORD"), std::string::npos) << done.err;
  EXPECT_EQ(site_.logins(), 0);
}

TEST_F(Headless, WrongPasswordExitsTwoWithTheWarning) {
  const Finished done = run(run_args(), "wrong");
  EXPECT_EQ(done.status, 2);
  EXPECT_EQ(done.err, "Ошибка при авторизации: Проверьте, пожалуйста, email и пароль.\n");
  EXPECT_FALSE(fs::exists(work("error.log")));
}

TEST_F(Headless, FailedStartExitsOneWithTheErrorText) {
  site_.answer_login_without_profile();
  const Finished done = run(run_args());
  EXPECT_EQ(done.status, 1);
  const std::string log = read_file(work("error.log"));
  EXPECT_EQ(done.err.rfind(log, 0), 0u) << done.err;
  EXPECT_NE(done.err.find("Возникла ошибка при загрузке страниц с 127.0.0.1\n"), std::string::npos)
      << done.err;
}

TEST_F(Headless, FailedBuildExitsOneWithLogAndErrorText) {
  fake_xdg_open(0);
  const Finished done = run(run_args({"--open"}, testing::closed_https_base()));
  EXPECT_EQ(done.status, 1);
  const std::string log = read_file(work("error.log"));
  EXPECT_NE(done.err.find(log), std::string::npos) << done.err;
  EXPECT_NE(done.err.find("а не вызвана падением сайтов 127.0.0.1 или localhost,\n"
                          "отправьте, пожалуйста, баг-репорт:\nbugs@example.org\n"),
            std::string::npos)
      << done.err;
  EXPECT_EQ(opened(), "");
}

TEST_F(Headless, OpenShowsTheReportByItsAbsolutePath) {
  fake_xdg_open(0);
  const Finished done = run(run_args({"--open"}));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(opened(), work("result.html").string() + "\n");
}

TEST_F(Headless, DesktopThatCannotOpenTheReportFailsTheRun) {
  fake_xdg_open(3);
  const Finished done = run(run_args({"--open"}));
  EXPECT_EQ(done.status, 1);
  EXPECT_TRUE(fs::exists(work("result.html")));
  EXPECT_NE(read_file(work("error.log")).find("result.html"), std::string::npos);
}

TEST_F(Headless, ReloadEmptiesTheCacheFirst) {
  write_file(work("data/555/profile.html").string(), "old");
  const Finished done = run(run_args({"--reload", "--no-upload"}));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_FALSE(fs::exists(work("data/555")));
  EXPECT_TRUE(fs::exists(work("data/101/friend.html")));
}

TEST_F(Headless, StopSignalsEndTheRunAfterTheFriendBeingRead) {
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  int requests_before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    fs::remove_all(work("data"));
    site_.hold_friend_profile(requests_before + 2);
    const pid_t pid = spawn(run_args(), "secret");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!site_.holding() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(site_.holding());
    kill(pid, c.signal);
    // The friend being read may finish only once the program says it will stop after it.
    while (read_file(dir_.file("stderr")).find("Останавливаюсь после текущего друга") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    site_.release();
    const Finished done = wait(pid);
    EXPECT_EQ(done.status, c.status) << done.err;
    EXPECT_EQ(site_.friend_profile_requests(), requests_before + 2);
    requests_before = site_.friend_profile_requests();
    EXPECT_NE(done.err.find("Загружаются страницы друзей: 2 из 3\n"), std::string::npos)
        << done.err;
    EXPECT_EQ(done.err.find("3 из 3"), std::string::npos) << done.err;
    EXPECT_FALSE(fs::exists(work("result.html")));
    EXPECT_FALSE(fs::exists(work("error.log")));
    EXPECT_EQ(companion_.head_requests(), 0);
  }
}

// The password prompt on a terminal of our own: whatever ends it, the echo comes back.
TEST_F(Headless, PromptAlwaysGivesTheTerminalItsEchoBack) {
  const struct {
    const char* what;
    int signal;  // 0: the password is typed
    int status;
  } cases[] = {
      {"typed", 0, 0},         {"SIGINT", SIGINT, 130},        {"SIGTERM", SIGTERM, 143},
      {"SIGHUP", SIGHUP, 129}, {"SIGQUIT", SIGQUIT, -SIGQUIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const int watcher = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
    const pid_t pid = spawn(run_args({"--no-upload"}), std::nullopt, "", terminal);

    auto echo_on = [watcher] {
      termios mode{};
      tcgetattr(watcher, &mode);
      return (mode.c_lflag & ECHO) != 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((read_file(dir_.file("stderr")).find("Пароль: ") == std::string::npos || echo_on()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(echo_on()) << "no prompt without echo";

    if (c.signal == 0) {
      ASSERT_EQ(write(master, "secret\n", 7), 7);
    } else {
      kill(pid, c.signal);
    }
    const Finished done = wait(pid);
    EXPECT_EQ(done.status, c.status) << done.err;
    EXPECT_TRUE(echo_on());
    close(watcher);
    close(master);
  }
}

// A stand-in for xdg-open that keeps its own environment and that of krugovid, its parent.
void environment_keeping_xdg_open(const testing::TempDir& dir, int exit_status) {
  write_file(dir.file("bin/xdg-open"), "#!/bin/sh\nenv > '" + dir.file("child-env") +
                                           "'\ntr '\\000' '\\n' < /proc/$PPID/environ > '" +
                                           dir.file("parent-env") + "'\nexit " +
                                           std::to_string(exit_status) + "\n");
  fs::permissions(dir.file("bin/xdg-open"), fs::perms::owner_all);
}

TEST_F(Headless, PasswordLeavesTheEnvironmentOnceRead) {
  environment_keeping_xdg_open(dir_, 0);
  const Finished done = run(run_args({"--open", "--no-upload"}), "secret");
  ASSERT_EQ(done.status, 0) << done.err;
  ASSERT_TRUE(fs::exists(dir_.file("child-env")));
  for (const char* file : {"child-env", "parent-env"}) {
    SCOPED_TRACE(file);
    const std::string env = read_file(dir_.file(file));
    EXPECT_NE(env.find("PATH="), std::string::npos) << env;
    EXPECT_EQ(env.find("secret"), std::string::npos) << env;
  }
}

// Every way a run can end, with a password and an e-mail that occur nowhere else: neither
// may be found in a file the run leaves, in what it prints, or in a child's environment.
TEST(HeadlessSecrets, NoFailureLeaksThePasswordOrTheEmail) {
  const std::string kEmail = "zq.leak-check.5417@example.org";
  const std::string kPassword = "Pw-leak-check-8c1d";
  testing::TempDir dir;
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  FakeSite site(testing::small_network(3), "100", kEmail, kPassword);
  FakeCompanion companion;

  const char* bin_dir = std::getenv("KRUGOVID_BIN_DIR");
  if (!bin_dir || !*bin_dir) bin_dir = KRUGOVID_BUILD_BIN_DIR;
  const std::string program = std::string(bin_dir) + "/krugovid";
  auto run = [&](const std::vector<std::string>& extra, const std::string& network,
                 const std::string& companion_base, std::optional<std::string> password_env,
                 const std::string& input) {
    std::string command = "cd '" + work.string() + "' && env -u KRUGOVID_PASSWORD PATH='" +
                          dir.file("bin") + ":/usr/bin:/bin'";
    if (password_env) command += " KRUGOVID_PASSWORD='" + *password_env + "'";
    command += " '" + program + "' --headless --email '" + kEmail + "' --network-base '" + network +
               "' --companion-base '" + companion_base + "' --ca-file '" +
               FakeCompanion::ca_file() + "' --pause-scale 0";
    for (const std::string& e : extra) command += " " + e;
    write_file(dir.file("input"), input);
    command += " < '" + dir.file("input") + "' >> '" + dir.file("printed") + "' 2>&1";
    const int raw = std::system(command.c_str());
    fs::remove(dir.file("input"));
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };

  const struct {
    const char* what;
    std::vector<std::string> extra;
    std::string network, companion;
    std::optional<std::string> password;
    std::string input;
    int xdg_open_status;
    std::function<void()> before;
    int status;
  } cases[] = {
      {"completed, opened", {"--open"}, site.base(), companion.base(), kPassword, "", 0, {}, 0},
      {"password typed",
       {"--no-upload"},
       site.base(),
       companion.base(),
       std::nullopt,
       kPassword + "\n",
       0,
       {},
       0},
      {"wrong password", {}, site.base(), companion.base(), kPassword + "x", "", 0, {}, 2},
      {"password not ASCII", {}, site.base(), companion.base(), kPassword + "й", "", 0, {}, 1},
      {"site down", {}, testing::closed_https_base(), companion.base(), kPassword, "", 0, {}, 1},
      {"companion down",
       {"--open"},
       site.base(),
       testing::closed_https_base(),
       kPassword,
       "",
       0,
       {},
       1},
      {"browser fails",
       {"--open", "--no-upload"},
       site.base(),
       companion.base(),
       kPassword,
       "",
       3,
       {},
       1},
      {"own friend list fails",
       {},
       site.base(),
       companion.base(),
       kPassword,
       "",
       0,
       [&site] { site.fail_friend_list("100"); },
       1},
      {"login without profile",
       {"--reload"},
       site.base(),
       companion.base(),
       kPassword,
       "",
       0,
       [&site] { site.answer_login_without_profile(); },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    environment_keeping_xdg_open(dir, c.xdg_open_status);
    EXPECT_EQ(run(c.extra, c.network, c.companion, c.password, c.input), c.status)
        << read_file(dir.file("printed"));
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const std::string bytes = read_file(entry.path());
      EXPECT_EQ(bytes.find(kPassword), std::string::npos) << entry.path();
      EXPECT_EQ(bytes.find(kEmail), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 2u);
  }
  // The children were asked: their environments were among the files looked at.
  EXPECT_TRUE(fs::exists(dir.file("child-env")));
  EXPECT_TRUE(fs::exists(dir.file("parent-env")));
  EXPECT_NE(read_file(dir.file("printed")).find("Возникла ошибка"), std::string::npos);
}

TEST_F(Headless, CommandLineMistakesExitWithUsageStatus) {
  const Finished bad = run({"--email", "ivan@example.org"});
  EXPECT_EQ(bad.status, 64);
  EXPECT_NE(bad.err.find("--email needs --headless"), std::string::npos) << bad.err;
  const Finished help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--pause-scale FACTOR"), std::string::npos) << help.out;
  EXPECT_EQ(site_.logins(), 0);
}

// Every file below `root`, by its path relative to it.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  return files;
}

// Empties the working folder but for what `keep` names.
void clear_folder(const fs::path& folder, const std::set<std::string>& keep = {}) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (!keep.count(entry.path().filename().string())) fs::remove_all(entry.path());
}

class HeadlessForty : public Headless {
 protected:
  HeadlessForty() : Headless(40) {}
};

TEST_F(HeadlessForty, KilledRunsLeaveOnlyWholePagesAndTheNextRunCompletes) {
  const Finished reference = run(run_args());
  ASSERT_EQ(reference.status, 0) << reference.err;
  const auto reference_pages = files_below(work("data"));
  const std::string reference_page = read_file(work("result.html"));
  const std::string reference_contacts = read_file(work("icqnumbers.clb"));
  ASSERT_EQ(reference_pages.size(), 2u * 41);
  clear_folder(work_);

  // Killed while a friend's page is on its way, three times further on; each run goes on
  // from what the one before it stored.
  for (const int ahead : {3, 10, 10}) {
    site_.hold_friend_profile(site_.friend_profile_requests() + ahead);
    const pid_t pid = spawn(run_args(), "secret");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!site_.holding() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(site_.holding());
    kill(pid, SIGKILL);
    const Finished killed = wait(pid);
    site_.release();
    EXPECT_EQ(killed.status, -SIGKILL);
    EXPECT_FALSE(fs::exists(work("result.html")));
    // Every page on disk is whole: the one the reference run stored under that name.
    const auto pages = files_below(work("data"));
    EXPECT_GT(pages.size(), 2u);
    EXPECT_LT(pages.size(), reference_pages.size());
    for (const auto& [name, bytes] : pages) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(reference_pages.count(name));
      EXPECT_EQ(bytes, reference_pages.at(name));
    }
  }
  const int requests_before = site_.friend_profile_requests();
  const Finished last = run(run_args());
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_LT(site_.friend_profile_requests() - requests_before, 40);  // the cache was used
  EXPECT_EQ(files_below(work("data")), reference_pages);
  EXPECT_EQ(read_file(work("result.html")), reference_page);
  EXPECT_EQ(read_file(work("icqnumbers.clb")), reference_contacts);
}

TEST_F(Headless, CompanionInTroubleFailsTheRunWithAClearError) {
  const std::string down = testing::closed_https_base();
  struct Case {
    std::string name;
    std::string companion;
    int head_status, upload_status;
    std::string reason;
    bool page_complete;
  } cases[] = {
      {"down", down, 200, 200, "Couldn't connect", false},
      {"header page answered 500", "", 500, 200, "status 500", false},
      {"upload answered 500", "", 200, 500, "status 500", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_folder(work_, {"data"});
    companion_.head_status = c.head_status;
    companion_.upload_status = c.upload_status;
    const Finished done = run(run_args({}, c.companion));
    EXPECT_EQ(done.status, 1) << done.err;
    EXPECT_NE(done.err.find(c.reason), std::string::npos) << done.err;
    EXPECT_NE(read_file(work("error.log")).find(c.reason), std::string::npos);
    // The body is whole in the working file; the report page is whole or holds nothing.
    EXPECT_TRUE(read_file(work("tmp")).ends_with("</textarea>\n"));
    const std::string page =
        fs::exists(work("result.html")) ? read_file(work("result.html")) : std::string();
    // Whole: the header, the body, and the map's details, which only the local page gets.
    if (c.page_complete) {
      EXPECT_TRUE(page.starts_with(FakeCompanion::head()) && page.ends_with("}</script>\n"));
      EXPECT_NE(
          page.find("</textarea>\n<script type=\"application/json\" id=\"krugovid-details\">"),
          std::string::npos);
    } else
      EXPECT_EQ(page, "");
    EXPECT_FALSE(fs::exists(work("icqnumbers.clb")));
    EXPECT_EQ(opened(), "");
  }
}

// Hostile pages in the cache go through the whole program: each ends in the readers' outcome
// or a clear failure, within 64 MiB plus 12 times the page (more under a sanitizer).
TEST_F(Headless, HostilePagesGiveTheirOutcomeOrAClearFailure) {
  const Finished reference = run(run_args({"--no-upload"}));
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string report = read_file(work("result.html"));
  const std::string profile = read_file(work("data/102/profile.html"));
  const std::string friends = read_file(work("data/102/friend.html"));
  // The name follows "| " in the title; the reader decodes only what it captures.
  const size_t name = profile.find("| ", profile.find("<title>"));
  ASSERT_NE(name, std::string::npos);
  const struct {
    std::string name;
    std::string file;
    std::string bytes;
    std::string failure;  // empty: the run completes with the same report
  } cases[] = {
      {"a million nested brackets", "friend.html",
       "<script>friendsInfo = {\"list\":" + std::string(1000000, '[') + "</script>",
       "nesting deeper than 512 levels"},
      {"an undefined cp1251 byte in the name", "profile.html",
       profile.substr(0, name + 2) + "\x98" + profile.substr(name + 2), "0x98"},
      {"a page over the cap", "profile.html", profile + std::string(17 << 20, ' '),
       "larger than the 16 MB"},
      {"ten megabytes after the page", "profile.html", profile + std::string(10 << 20, ' '), ""},
      {"NUL bytes after the list", "friend.html", friends + std::string(1000, '\0'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(work("data/102/profile.html"), profile);
    write_file(work("data/102/friend.html"), friends);
    write_file(work("data/102/" + c.file), c.bytes);
    // Each run a first one, as the reference was: the page's details tell what changed.
    fs::remove(work("friends.graphml"));
    const Finished done = run(run_args({"--no-upload"}));
    if (c.failure.empty()) {
      EXPECT_EQ(done.status, 0) << done.err;
      EXPECT_EQ(read_file(work("result.html")), report);
    } else {
      EXPECT_EQ(done.status, 1) << done.err;
      EXPECT_NE(done.err.find(c.failure), std::string::npos) << done.err;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const long budget_kib = (64L << 10) * 3 + 12L * static_cast<long>(c.bytes.size()) / 1024 * 3;
#else
    const long budget_kib = (64L << 10) + 12L * static_cast<long>(c.bytes.size()) / 1024;
#endif
    EXPECT_LT(done.peak_kib, budget_kib);
    std::cout << c.name << ": page " << c.bytes.size() / 1024 << " KiB, peak "
              << done.peak_kib / 1024 << " MiB\n";
  }
}

}  // namespace
}  // namespace krugovid
