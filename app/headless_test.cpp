// Runs the built krugovid binary in headless mode against the fake site and companion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pages/text.h"
#include "report/builtin_head_page.h"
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

// Where the programs under test are.
std::string bin_dir() {
  const char* dir = std::getenv("KRUGOVID_BIN_DIR");
  return dir && *dir ? dir : KRUGOVID_BUILD_BIN_DIR;
}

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
    const std::string program = bin_dir() + "/krugovid";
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

TEST_F(Headless, CompletedRunWritesTheFilesAndOneLinePerFriend) {
  fake_xdg_open(0);
  const Finished done = run(run_args());
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err,
            "Нужно загрузить 6 страниц, это меньше минуты\n"
            "Загружаются страницы друзей: 1 из 3\n"
            "Загружаются страницы друзей: 2 из 3\n"
            "Загружаются страницы друзей: 3 из 3\n");
  // The companion serves the report under the user's id.
  EXPECT_NE(done.out.find("  отчёт на сервере: " + companion_.base() + "/reports/100\n"),
            std::string::npos)
      << done.out;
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
            "  друзей: 3 (кафедра 1, факультет 1, университет 1, друзья 0)\n"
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
  EXPECT_NE(done.out.find("  отчёт на сервере: " + companion_.base() + "/reports/0\n"),
            std::string::npos)
      << done.out;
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
  site_.fail_friend_list("102");
  const Finished done = run(run_args({"--open"}));
  EXPECT_EQ(done.status, 1);
  const std::string log = read_file(work("error.log"));
  EXPECT_NE(log.find("can't download 102"), std::string::npos) << log;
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

// --reload empties the cache only once the login has worked: a typo, a site that is down or
// an answer that is no profile costs no stored page.
TEST_F(Headless, ReloadEmptiesTheCacheOnlyOnceTheLoginHasWorked) {
  const std::string closed = testing::closed_https_base();
  const struct {
    const char* name;
    std::string password;
    std::string network_base;  // empty: the fake site
    bool no_profile;
    int status;
  } cases[] = {
      {"wrong password", "wrong", "", false, 2},
      {"nothing listens", "secret", closed, false, 1},
      // Last: the site answers so from here on.
      {"no profile in the login's answer", "secret", "", true, 1},
  };
  write_file(work("data/555/profile.html").string(), "old");
  write_file(work("data/555/friend.html").string(), "old list");
  write_file(work("data/101/profile.html").string(), "old friend");
  const auto before = files_below(work("data"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.no_profile) site_.answer_login_without_profile();
    std::vector<std::string> args = run_args({"--reload", "--no-upload"});
    if (!c.network_base.empty()) args.insert(args.end(), {"--network-base", c.network_base});
    const Finished done = run(args, c.password);
    EXPECT_EQ(done.status, c.status) << done.err;
    EXPECT_EQ(files_below(work("data")), before);
  }
}

TEST_F(Headless, ReloadWithAGoodLoginLoadsEveryPageAnew) {
  write_file(work("data/555/profile.html").string(), "old");
  write_file(work("data/101/profile.html").string(), "old friend");
  const Finished done = run(run_args({"--reload", "--no-upload"}));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_FALSE(fs::exists(work("data/555")));
  EXPECT_NE(read_file(work("data/101/profile.html")), "old friend");
  EXPECT_TRUE(fs::exists(work("data/101/friend.html")));
  EXPECT_TRUE(fs::exists(work("data/100/friend.html")));
  EXPECT_EQ(done.err.rfind("Нужно загрузить 6 страниц", 0), 0u) << done.err;
}

// A friend's page that trickles in a byte every half second would hold the run for ever:
// each stop signal ends it within a second, the pages read before kept.
TEST_F(Headless, StopSignalsEndTheRunAtOnceWhileAPageTricklesIn) {
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  int requests_before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    fs::remove_all(work("data"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The page of the case before trickles on until the site finds its reader gone.
    while (site_.trickling() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    site_.trickle_friend_profile(requests_before + 2);
    const pid_t pid = spawn(run_args(), "secret");
    while (!site_.trickling() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(site_.trickling());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a byte or two on its way
    const auto stopped_at = std::chrono::steady_clock::now();
    kill(pid, c.signal);
    const Finished done = wait(pid);
    const auto took = std::chrono::steady_clock::now() - stopped_at;
    EXPECT_LT(took, std::chrono::seconds(1)) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(done.status, c.status) << done.err;
    EXPECT_EQ(site_.friend_profile_requests(), requests_before + 2);
    requests_before = site_.friend_profile_requests();
    EXPECT_NE(done.err.find("Загружаются страницы друзей: 1 из 3\n"), std::string::npos)
        << done.err;
    EXPECT_EQ(done.err.find("2 из 3"), std::string::npos) << done.err;
    // The first friend's pages are kept whole; the page on its way is not stored.
    const auto pages = files_below(work("data"));
    EXPECT_EQ(pages.size(), 4u);  // the user's and one friend's
    EXPECT_NE(done.err.find("Прочитанные страницы сохранены в " + work("data/").string() +
                            ": следующий запуск продолжит с них"),
              std::string::npos)
        << done.err;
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

  const std::string program = bin_dir() + "/krugovid";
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
      {"from the cache",
       {"--cache-only", "--open"},
       testing::closed_https_base(),
       testing::closed_https_base(),
       kPassword,
       "",
       0,
       {},
       0},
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
       3},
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
  // Needs no display and no password; the window's program is never started.
  const Finished version = run({"--version"}, std::nullopt);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("krugovid [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  EXPECT_EQ(site_.logins(), 0);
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

// Whatever the companion server does, the report the run waited for is whole, headed by the
// built-in copy of the header page when the server's cannot be had; the contact list is
// written and the report opened. What failed is told in the summary and error.log, and a
// failed upload gives the exit status 3.
TEST_F(Headless, CompanionInTroubleCostsNothingLocal) {
  const std::string down = testing::closed_https_base();
  // TLS asked of a server that speaks plain HTTP.
  const std::string no_tls = "https://" + site_.base().substr(std::string("http://").size());
  const struct {
    std::string name;
    std::string companion;  // empty: the fake companion
    std::vector<std::string> extra;
    int head_status, upload_status;
    int status;
    bool header_failed, upload_failed;
    std::string server, reason;
  } cases[] = {
      {"unreachable", down, {}, 200, 200, 3, true, true, "localhost", "Couldn't connect"},
      {"unreachable, no upload",
       down,
       {"--no-upload"},
       200,
       200,
       0,
       true,
       false,
       "localhost",
       "Couldn't connect"},
      {"no TLS", no_tls, {}, 200, 200, 3, true, true, "127.0.0.1", "SSL"},
      {"certificate not trusted",
       "",
       {"--ca-file="},
       200,
       200,
       3,
       true,
       true,
       "localhost",
       "certificate"},
      {"header page answered 500", "", {}, 500, 200, 0, true, false, "localhost", "status 500"},
      {"upload answered 500", "", {}, 200, 500, 3, false, true, "localhost", "status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_folder(work_, {"data"});
    fs::remove(dir_.file("opened"));
    fake_xdg_open(0);
    companion_.head_status = c.head_status;
    companion_.upload_status = c.upload_status;
    std::vector<std::string> args = run_args({"--open"}, c.companion);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Finished done = run(args);
    EXPECT_EQ(done.status, c.status) << done.err;

    const std::string page = read_file(work("result.html"));
    const std::string head(c.header_failed ? builtin_head_page() : FakeCompanion::head());
    EXPECT_TRUE(page.starts_with(head)) << page.substr(0, 200);
    // Whole: the header, the body, and the map's details, which only the local page gets.
    EXPECT_TRUE(page.ends_with("}</script>\n"));
    EXPECT_NE(page.find("</textarea>\n<script type=\"application/json\" id=\"krugovid-details\">"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(work("icqnumbers.clb")));
    EXPECT_FALSE(fs::exists(work("tmp")));
    EXPECT_EQ(opened(), work("result.html").string() + "\n");

    const std::string header_note =
        "Заголовок отчёта взят из встроенной копии: с " + c.server + " его получить не удалось: ";
    const std::string upload_note = "Отчёт готов, но выложить его на " + c.server + " не удалось: ";
    const std::string log = fs::exists(work("error.log")) ? read_file(work("error.log")) : "";
    for (const auto& [failed, note] :
         {std::pair{c.header_failed, header_note}, std::pair{c.upload_failed, upload_note}}) {
      SCOPED_TRACE(note);
      const size_t in_summary = done.out.find("\n  " + note);
      ASSERT_EQ(in_summary != std::string::npos, failed) << done.out;
      ASSERT_EQ(log.find(note) != std::string::npos, failed) << log;
      if (failed) {
        const std::string line = done.out.substr(in_summary, done.out.find('\n', in_summary + 1));
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      }
    }
  }
}

// Without --headless krugovid hands its command line to the window's program beside it;
// itself it loads no Qt. A platform that does not exist makes Qt in the window's program
// say its name and give up, which shows the hand-over without opening a window.
TEST_F(Headless, TheWindowIsAProgramOfItsOwnThatKrugovidStarts) {
  {
    // krugovid's own needs, as the loader reads them.
    const std::string command = "readelf -d '" + bin_dir() + "/krugovid'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string needed;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) needed.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << needed;
    EXPECT_NE(needed.find("libcurl"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt"), std::string::npos) << needed;
  }
  setenv("QT_QPA_PLATFORM", "krugovid-no-such-platform", 1);
  const Finished window = run({"--network-base", site_.base()});
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_NE(window.status, 0);
  EXPECT_NE(window.err.find("krugovid-no-such-platform"), std::string::npos) << window.err;
  EXPECT_EQ(window.err.find("cannot start the window"), std::string::npos) << window.err;
  EXPECT_EQ(site_.logins(), 0);
}

TEST_F(Headless, CompanionAddressThatCannotServeIsAUsageErrorBeforeAnythingIsAsked) {
  const Finished done = run(run_args({"--no-upload"}, "http://localhost:8352"));
  EXPECT_EQ(done.status, 64);
  EXPECT_NE(
      done.err.find("--companion-base \"http://localhost:8352\": it must begin with https://"),
      std::string::npos)
      << done.err;
  EXPECT_EQ(site_.logins(), 0);
  EXPECT_FALSE(fs::exists(work("result.html")));
  // The window does not start either, and says why.
  const Finished window = run({"--network-base", "vk.com"});
  EXPECT_EQ(window.status, 64);
  EXPECT_NE(window.err.find("--network-base \"vk.com\": it must begin with http:// or https://"),
            std::string::npos)
      << window.err;
}

// Pages that only look like something else go through the whole program as what they are:
// a post does not make a profile the rate-limit page or the wrong-password answer, and a
// removed friend is unread, not a failed run. Each is read twice: as it comes, and from the
// cache for the report's communities.
TEST_F(Headless, PagesAreWhatTheyAreNotWhatTheirPostsSay) {
  const struct {
    std::string name;
    std::string poster;  // whose wall holds the post
    std::string post;
    int gone;  // the status friend 102's pages are answered with; 0: none
  } cases[] = {
      {"a friend's post holds the rate-limit notice", "102", "Слишком быстро летит время!", 0},
      {"a friend's post holds the wrong-password notice", "102", "пароль неверный, пишут мне", 0},
      {"the user's own post holds the wrong-password notice", "100", "пароль неверный", 0},
      {"a friend's account is removed (404)", "", "", 404},
      {"a friend's account is removed (410)", "", "", 410},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_folder(work_);
    testing::FakePeople people = testing::small_network(3);
    if (!c.poster.empty()) people[c.poster].wall_post = c.post;
    FakeSite site(people, "100", "ivan@example.org", "secret");
    if (c.gone != 0) site.answer_gone("102", c.gone);
    std::vector<std::string> args = run_args({"--no-upload"});
    args.insert(args.end(), {"--network-base", site.base()});
    const Finished done = run(args);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("  страница не прочитана: " + std::to_string(c.gone ? 1 : 0) + "\n"),
              std::string::npos)
        << done.out;
    EXPECT_EQ(fs::exists(work("data/102/profile.html")), c.gone == 0);
    EXPECT_EQ(fs::exists(work("data/102/friend.html")), c.gone == 0);
    if (!c.poster.empty()) {
      const fs::path stored = work("data/" + c.poster + "/profile.html");
      EXPECT_NE((fs::exists(stored) ? read_file(stored) : "").find(utf8_to_cp1251(c.post)),
                std::string::npos);
    }
  }
}

TEST_F(Headless, ReloadRefusesALinkedCacheBeforeDeletingAnything) {
  write_file(dir_.file("elsewhere/101/profile.html"), "not krugovid's");
  fs::create_directory_symlink(dir_.path() / "elsewhere", work("data"));
  const Finished done = run(run_args({"--reload", "--no-upload"}));
  EXPECT_EQ(done.status, 1) << done.err;
  EXPECT_NE(done.err.find("symbolic link"), std::string::npos) << done.err;
  EXPECT_EQ(read_file(dir_.file("elsewhere/101/profile.html")), "not krugovid's");
  EXPECT_TRUE(fs::is_symlink(work("data")));
  // The cache is emptied once the login has worked; the refusal ends the start there.
  EXPECT_EQ(site_.logins(), 1);
  EXPECT_EQ(site_.friend_profile_requests(), 0);
}

// Hostile pages in the cache go through the whole program: each ends in the readers' outcome
// or a clear failure, within 64 MiB plus 12 times the page (more under a sanitizer). A byte
// that does not decode costs its friend alone (WhatCannotBeReadCostsOnlyItselfAndIsNamed).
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

// The node of the id in a GraphML file, from its opening tag to its end.
std::string graphml_node(const std::string& graph, const std::string& id) {
  const size_t start = graph.find("<node id=\"" + id + "\">");
  if (start == std::string::npos) return "";
  return graph.substr(start, graph.find("</node>", start) - start);
}

// What cannot be read costs itself alone: a companion's answer that is no header page gives way
// to the copy krugovid carries, and a friend's page that does not decode leaves that friend
// unread. The report is whole, and the summary and error.log name the server or the page with
// the offset. The user's own page that does not decode still fails the run, naming it.
TEST_F(Headless, WhatCannotBeReadCostsOnlyItselfAndIsNamed) {
  ASSERT_EQ(run(run_args({"--no-upload"})).status, 0);  // the cache, for the runs below
  const std::map<std::string, std::string> pages = {
      {"data/102/profile.html", read_file(work("data/102/profile.html"))},
      {"data/102/friend.html", read_file(work("data/102/friend.html"))},
      {"data/100/profile.html", read_file(work("data/100/profile.html"))}};
  // Where the mark (UTF-8) ends in the page (cp1251).
  const auto after = [&pages](const std::string& page, const std::string& mark) {
    const size_t at = pages.at(page).find(utf8_to_cp1251(mark));
    EXPECT_NE(at, std::string::npos) << mark;
    return at + utf8_to_cp1251(mark).size();
  };
  const size_t in_name = after("data/102/profile.html", "<title>В Контакте | ");
  const size_t in_list = after("data/102/friend.html", "{f:'");
  const size_t in_own = after("data/100/profile.html", "<title>В Контакте | ");
  const std::string server_note =
      "Заголовок отчёта взят из встроенной копии: с localhost его получить не удалось: the "
      "answer is no HTML page (";
  const FakeCompanion::HeadAnswer usual{"text/html; charset=utf-8", FakeCompanion::head()};
  const struct {
    std::string name;
    FakeCompanion::HeadAnswer head;
    std::string page;  // "": none; else the page that gets 0x98 at `at`
    size_t at;
    int status;
    std::string named;  // on stdout and in error.log; on stderr when the run fails
  } cases[] = {
      {"the header page is JSON",
       {"application/json", "{\"head\": \"<html>\"}"},
       "",
       0,
       0,
       server_note + "Content-Type \"application/json\")"},
      {"the header page is empty",
       {"text/html", ""},
       "",
       0,
       0,
       "Заголовок отчёта взят из встроенной копии: с localhost его получить не удалось: the "
       "answer is empty"},
      {"the header page is bytes",
       {"text/html", std::string("\x13\x00\xff\x98 <html>", 11)},
       "",
       0,
       0,
       server_note + "it does not begin with \"<\")"},
      {"0x98 in a friend's name", usual, "data/102/profile.html", in_name, 0,
       "  не читается: data/102/profile.html: cannot decode byte 0x98 at offset " +
           std::to_string(in_name) + " from cp1251\n"},
      {"0x98 in a name of a friend's list", usual, "data/102/friend.html", in_list, 0,
       "  не читается: data/102/friend.html: cannot decode byte 0x98 at offset " +
           std::to_string(in_list) + " from cp1251\n"},
      {"0x98 in the user's own name", usual, "data/100/profile.html", in_own, 1,
       "data/100/profile.html: cannot decode byte 0x98 at offset " + std::to_string(in_own) +
           " from cp1251"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_folder(work_, {"data", "accounts.txt"});
    for (const auto& [page, bytes] : pages) write_file(work(page), bytes);
    if (!c.page.empty())
      write_file(work(c.page),
                 pages.at(c.page).substr(0, c.at) + "\x98" + pages.at(c.page).substr(c.at));
    companion_.answer_head(c.head);
    const Finished done = run(run_args({"--no-upload"}));
    ASSERT_EQ(done.status, c.status) << done.err;
    const std::string log = fs::exists(work("error.log")) ? read_file(work("error.log")) : "";
    if (c.status != 0) {
      EXPECT_NE(done.err.find(c.named), std::string::npos) << done.err;
      EXPECT_NE(log.find(c.named), std::string::npos) << log;
      EXPECT_FALSE(fs::exists(work("result.html")));
      continue;
    }
    EXPECT_NE(done.out.find(c.named), std::string::npos) << done.out;
    // The log names it as the summary does, without the summary's label.
    const size_t page_named = c.named.find("data/");
    const std::string logged =
        page_named == std::string::npos ? c.named : c.named.substr(page_named);
    EXPECT_NE(log.find(logged.substr(0, logged.find('\n'))), std::string::npos) << log;
    // Whole: the header, the body and the map's details.
    const std::string page = read_file(work("result.html"));
    EXPECT_TRUE(page.starts_with(c.page.empty() ? std::string(builtin_head_page())
                                                : FakeCompanion::head()));
    EXPECT_NE(page.find("</textarea>\n<script type=\"application/json\" id=\"krugovid-details\">"),
              std::string::npos);
    EXPECT_TRUE(page.ends_with("}</script>\n"));
    EXPECT_TRUE(fs::exists(work("icqnumbers.clb")));
    const bool friend_unread = !c.page.empty();
    EXPECT_NE(done.out.find("  страница не прочитана: " + std::to_string(friend_unread) + "\n"),
              std::string::npos)
        << done.out;
    const std::string node = graphml_node(read_file(work("friends.graphml")), "102");
    EXPECT_NE(node.find(std::string("<data key=\"page_read\">") +
                        (friend_unread ? "false" : "true") + "</data>"),
              std::string::npos)
        << node;
  }
}

// The page of a report without its header page: the body, as the run wrote it.
// Where the local page's details follow the body.
constexpr std::string_view kDetailsOpen =
    "<script type=\"application/json\" id=\"krugovid-details\">";

std::string body_after(const std::string& page, const std::string& head) {
  EXPECT_TRUE(page.starts_with(head)) << page.substr(0, 200);
  return page.substr(head.size());
}

TEST_F(Headless, CacheOnlyMakesTheReportOfTheRunBeforeItAskingNothing) {
  // The report's links name the site, so both runs are given the same addresses: first servers
  // that are gone when the run from the cache starts, so that nothing listens there, then the
  // fixture's, which count what they are asked.
  std::optional<FakeSite> site(std::in_place, testing::small_network(3), "100", "ivan@example.org",
                               "secret");
  std::optional<FakeCompanion> companion(std::in_place);
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::function<void()> before;
  } cases[] = {
      {"nothing listens",
       {"--headless", "--email", "ivan@example.org", "--network-base", site->base(),
        "--companion-base", companion->base(), "--ca-file", FakeCompanion::ca_file(),
        "--pause-scale", "0"},
       [&] {
         site.reset();
         companion.reset();
       }},
      {"the servers count", run_args(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear_folder(work_);
    const Finished full = run(c.args);
    ASSERT_EQ(full.status, 0) << full.err;
    const std::string page = read_file(work("result.html"));
    const std::string body =
        body_after(page.substr(0, page.find(kDetailsOpen)), FakeCompanion::head());
    const std::string contacts = read_file(work("icqnumbers.clb"));
    const std::string graph = read_file(work("friends.graphml"));
    const auto pages = files_below(work("data"));
    const int logins = site_.logins(), heads = companion_.head_requests();
    const int uploads = companion_.uploads(), profiles = site_.friend_profile_requests();
    clear_folder(work_, {"data", "accounts.txt", "friends.graphml"});
    if (c.before) c.before();

    std::vector<std::string> args = c.args;
    args.push_back("--cache-only");
    const Finished done = run(args, std::nullopt);  // no password: none is asked
    ASSERT_EQ(done.status, 0) << done.err;
    // The details block follows the body; what changed since the run before may differ.
    const std::string again = read_file(work("result.html"));
    EXPECT_EQ(again.substr(0, again.find(kDetailsOpen)), std::string(builtin_head_page()) + body);
    EXPECT_NE(again.find(kDetailsOpen), std::string::npos);
    EXPECT_EQ(read_file(work("icqnumbers.clb")), contacts);
    EXPECT_EQ(read_file(work("friends.graphml")), graph);
    EXPECT_NE(read_file(work("changes.txt")).find("Изменения"), std::string::npos);
    EXPECT_FALSE(fs::exists(work("tmp")));
    EXPECT_FALSE(fs::exists(work("error.log")));
    EXPECT_EQ(files_below(work("data")), pages);
    EXPECT_EQ(done.err.find("Пароль"), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find("Нужно загрузить"), std::string::npos) << done.err;
    EXPECT_NE(done.out.find("  страница не прочитана: 0\n  нет в кэше: 0\n"), std::string::npos)
        << done.out;
    EXPECT_EQ(done.out.find("на сервере"), std::string::npos) << done.out;
    EXPECT_EQ(site_.logins(), logins);
    EXPECT_EQ(site_.friend_profile_requests(), profiles);
    EXPECT_EQ(companion_.head_requests(), heads);
    EXPECT_EQ(companion_.uploads(), uploads);
  }
}

TEST_F(HeadlessForty, CacheOnlyLeavesFriendsMissingFromTheCacheUnread) {
  const Finished full = run(run_args({"--no-upload"}));
  ASSERT_EQ(full.status, 0) << full.err;
  // Half the friends lose a page: 10 their profile, 10 their friend list.
  for (int id = 101; id <= 140; id += 2)
    fs::remove(
        work("data/" + std::to_string(id) + (id % 4 == 1 ? "/profile.html" : "/friend.html")));
  const Finished done = run(run_args({"--cache-only"}, testing::closed_https_base()), std::nullopt);
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.out.find("  друзей: 40 ("), std::string::npos) << done.out;
  EXPECT_NE(done.out.find("  страница не прочитана: 0\n  нет в кэше: 20\n"), std::string::npos)
      << done.out;
  const std::string graph = read_file(work("friends.graphml"));
  size_t unread = 0;
  for (size_t at = graph.find("<data key=\"page_read\">false</data>"); at != std::string::npos;
       at = graph.find("<data key=\"page_read\">false</data>", at + 1))
    ++unread;
  EXPECT_EQ(unread, 20u);
  EXPECT_TRUE(fs::exists(work("result.html")));
  EXPECT_TRUE(fs::exists(work("icqnumbers.clb")));
  // Nothing changed but what could be read: no circle and no tie of theirs is taken for a
  // change, and they are listed apart.
  const std::string changes = read_file(work("changes.txt"));
  for (const char* line : {"\nНовые общие связи: 0\n", "\nПрерванные общие связи: 0\n",
                           "\nСменили круг: 0\n", "\nНе прочитаны в этот раз: 20\n"})
    EXPECT_NE(changes.find(line), std::string::npos) << line << changes;
}

TEST_F(Headless, CacheOnlyWithoutTheAccountsPagesSaysWhereItLooked) {
  // No run has logged in here.
  Finished done = run(run_args({"--cache-only"}), std::nullopt);
  EXPECT_EQ(done.status, 64);
  EXPECT_NE(done.err.find("no page cache of this account in " + work("data/").string() +
                          ": no run in " + work_.string() + " has logged in with this e-mail"),
            std::string::npos)
      << done.err;

  ASSERT_EQ(run(run_args({"--no-upload"})).status, 0);
  // Another e-mail, then the account's own pages gone.
  std::vector<std::string> other = run_args({"--cache-only"});
  other[2] = "olga@example.org";
  EXPECT_EQ(run(other, std::nullopt).status, 64);
  fs::remove(work("data/100/friend.html"));
  done = run(run_args({"--cache-only"}), std::nullopt);
  EXPECT_EQ(done.status, 64);
  EXPECT_NE(done.err.find("no page cache of this account in " + work("data/100").string() +
                          "/: its profile.html and friend.html are not there"),
            std::string::npos)
      << done.err;

  done = run(run_args({"--cache-only", "--reload"}), std::nullopt);
  EXPECT_EQ(done.status, 64);
  EXPECT_NE(done.err.find("--cache-only and --reload cannot go together"), std::string::npos);
  EXPECT_EQ(site_.logins(), 1);
  EXPECT_FALSE(fs::exists(work("error.log")));
}

}  // namespace
}  // namespace krugovid
