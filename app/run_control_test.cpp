/*
 * Exercises the start of a run and the worker that follows it, against a fake site and a fake
 * companion server inside a temporary folder. A start yields a RunStart, and the tests of the
 * worker pass its fip on to run_worker, so they assert a started result first. Status calls from
 * both phases land in the fixture's one list. Outcomes are read from the returned values, from the
 * files left in the folder, from error.log and stderr, and from the request counters of the fakes,
 * which also show what was not asked.
 */
#include "app/run_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "access/account_record.h"
#include "access/stop.h"
#include "app/status_text.h"
#include "testing/fake_site.h"
#include "testing/recording_sleeper.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::FakeCompanion;
using testing::FakeSite;
using testing::read_file;

// One call of the status callback. The defaulted comparison covers all three fields, so a test can
// compare a whole sequence of calls with one EXPECT_EQ.
struct Status {
  int num;
  int total;
  bool error;
  bool operator==(const Status&) const = default;
};

// The order of the fields matters, because C++ builds them as declared: folder_ needs the path of
// dir_, session_ needs the addresses of site_ and companion_, and data_holder_ and context_ need
// what stands above them. Moving one up would hand an unbuilt object to its user.
class RunControl : public ::testing::Test {
 protected:
  // TEST_F builds the fixture without arguments, so the tests here run with three friends. The
  // totals they expect, 3 statuses and 6 pages, follow from that default, and "100" is the id
  // whose pages land in data/100.
  explicit RunControl(int friends = 3)
      : site_(testing::small_network(friends), "100", "ivan@example.org", "secret") {}

  // Builds a fresh copy on each call, so a test can change one address in it and leave the
  // fixture's own session as it was.
  Settings settings() const {
    Settings s;
    s.network_base = site_.base();
    s.companion_base = companion_.base();
    s.ca_file = FakeCompanion::ca_file();
    // The login's pause is still recorded as 3.0 with this scale, and the tests below count on
    // that.
    s.pause_scale = 0;
    return s;
  }

  // The default password is the one given to the fake site, so a call without arguments is the
  // good case. No stage callback is passed; the test that checks the stages calls start_run
  // itself.
  RunStart start(const std::string& password = "secret", bool reload = false, bool upload = true) {
    return start_run(context_, RunChoices{"ivan@example.org", password, reload, upload},
                     [this](int num, int total, bool error) {
                       statuses_.push_back({num, total, error});
                     });
  }

  // The returned callback holds a pointer to the fixture, so it must not be called once the test
  // is over.
  StatusCallback record() {
    return [this](int num, int total, bool error) { statuses_.push_back({num, total, error}); };
  }

  // The path of a file in the run's folder: file("error.log").
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Declared first and therefore destroyed last, after the objects that work in the folder.
  testing::TempDir dir_;
  OutputFolder folder_{dir_.path()};
  FakeSite site_;
  FakeCompanion companion_;
  // Calls a member function while the fixture is still being built, which works because settings()
  // reads only site_ and companion_, both complete by now.
  Session session_{settings()};
  RecordingSleeper sleeper_;
  DataHolder data_holder_{folder_, session_, sleeper_};
  RunContext context_{folder_, session_, data_holder_, sleeper_};
  // Calls in the order they came. Tests that compare the whole list after a worker run also show
  // that a successful start adds nothing to it.
  std::vector<Status> statuses_;
};

TEST_F(RunControl, StartLogsInPausesAndBuildsTheUsersMap) {
  // Collected in call order, so the comparison below also checks that the login is announced
  // before the user's own pages.
  std::vector<StartStage> stages;
  const RunStart run = start_run(context_, RunChoices{"ivan@example.org", "secret", false, true},
                                 record(), [&](StartStage stage) { stages.push_back(stage); });
  // An assertion that ends the test, since the lines below look into parts of the result that a
  // failed start leaves empty. The description tells why in the test's output.
  ASSERT_EQ(run.result, RunStart::Result::started) << run.description;
  EXPECT_EQ(stages,
            (std::vector<StartStage>{StartStage::logging_in, StartStage::reading_own_pages}));
  // What the friends' pages will cost, for the window and the headless estimate.
  ASSERT_TRUE(run.forecast);
  EXPECT_EQ(run.forecast->friends(), 3);
  // Two pages for each of the three friends, with none of them stored yet.
  EXPECT_EQ(run.forecast->pages(), 6);
  ASSERT_TRUE(run.fip);
  EXPECT_EQ(run.fip->myself->name, "Иван Петров");
  EXPECT_EQ(run.fip->my_friends.size(), 3u);
  // The cleared box is expected as 0 in the next test, so the two together show that the choice is
  // passed on and is not a fixed value.
  EXPECT_EQ(run.fip->upload, 1);
  EXPECT_EQ(site_.logins(), 1);
  // The login's pause comes first; the cache's own pauses follow it.
  ASSERT_FALSE(sleeper_.pauses().empty());
  EXPECT_EQ(sleeper_.pauses().front(), 3.0);
  // The builder's progress reaches the status callback without the error mark.
  ASSERT_TRUE(run.fip->callback);
  run.fip->callback(1, 3);
  EXPECT_EQ(statuses_, (std::vector<Status>{{1, 3, false}}));
  EXPECT_FALSE(fs::exists(file("error.log")));
}

TEST_F(RunControl, UploadBoxClearedReachesTheBuilder) {
  const RunStart run = start("secret", false, false);
  ASSERT_EQ(run.result, RunStart::Result::started) << run.description;
  EXPECT_EQ(run.fip->upload, 0);
}

// A reload empties the cache only once the login has worked: whatever keeps a start from
// there costs no stored page, and says why.
TEST_F(RunControl, FailedStartLeavesEveryStoredPageAndSaysWhy) {
  const std::string closed = testing::closed_https_base();
  const struct {
    const char* name;
    std::string base;  // empty: the fake site
    std::string password;
    bool no_profile;
    RunStart::Result result;
    StartProblem problem;
  } cases[] = {
      {"wrong password", "", "wrong", false, RunStart::Result::wrong_password, StartProblem::none},
      {"nothing listens", closed, "secret", false, RunStart::Result::failed,
       StartProblem::no_connection},
      {"password the login cannot carry", "", "пароль", false, RunStart::Result::failed,
       StartProblem::query},
      // Last: the site answers so from here on.
      {"no profile in the answer", "", "secret", true, RunStart::Result::failed,
       StartProblem::login_answer},
  };
  // All the cases ask for a reload, so these two files would be gone if the cache were emptied
  // before the login had worked.
  testing::write_file(file("data/7/profile.html"), "old page");
  testing::write_file(file("data/7/friend.html"), "old list");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.no_profile) site_.answer_login_without_profile();
    Settings s = settings();
    if (!c.base.empty()) s.network_base = c.base;
    // The site's address is part of the settings, so each case needs a session and a holder of its
    // own. The folder and the sleeper are shared, and the stored pages must therefore survive the
    // cases one after another.
    Session session(s);
    DataHolder holder(folder_, session, sleeper_);
    // Removes what the case before has logged, so that the check at the end of the loop speaks of
    // this case alone. Removing a file that is not there is no error.
    fs::remove(file("error.log"));
    const RunStart run =
        start_run(RunContext{folder_, session, holder, sleeper_},
                  RunChoices{"ivan@example.org", c.password, true, true}, record());
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.problem, c.problem);
    // A start that did not succeed hands out no builder, so a caller must look at the result
    // before using it.
    EXPECT_FALSE(run.fip);
    EXPECT_EQ(read_file(file("data/7/profile.html")), "old page");
    EXPECT_EQ(read_file(file("data/7/friend.html")), "old list");
    // A wrong password is the user's to mend and logs nothing; the rest leave the detail.
    EXPECT_EQ(fs::exists(file("error.log")), c.result == RunStart::Result::failed);
  }
}

TEST_F(RunControl, ReloadEmptiesTheCacheOnceTheLoginHasWorked) {
  testing::write_file(file("data/7/profile.html"), "old page");
  const RunStart run = start("secret", /*reload=*/true);
  ASSERT_EQ(run.result, RunStart::Result::started) << run.description;
  EXPECT_FALSE(fs::exists(file("data/7")));
  // Written by this same start when it read the user's own pages. That it exists while data/7 is
  // gone shows the emptying came before the reading.
  EXPECT_TRUE(fs::exists(file("data/100/friend.html")));
  // Every friend is still to load.
  ASSERT_TRUE(run.forecast);
  EXPECT_EQ(run.forecast->pages(), 6);
  EXPECT_EQ(run.forecast->total_pages(), 6);
}

TEST_F(RunControl, StopDuringTheStartEndsItWritingNothing) {
  testing::write_file(file("data/7/profile.html"), "old page");
  // Raised before the start begins, so the test covers a stop that is seen at the first check.
  const std::atomic<bool> stop{true};
  // start() is handed no flag, so this watch, alive until the test ends, is what lets the start
  // see the stop. It is declared after the flag and so is destroyed before it.
  const StopWatch watch(stop);
  const RunStart run = start("secret", /*reload=*/true);
  EXPECT_EQ(run.result, RunStart::Result::stopped);
  EXPECT_FALSE(run.fip);
  EXPECT_EQ(site_.logins(), 0);
  // The reload was asked for, yet the old page stays: the stop came before the cache was emptied.
  EXPECT_TRUE(fs::exists(file("data/7/profile.html")));
  EXPECT_FALSE(fs::exists(file("error.log")));
}

TEST_F(RunControl, QueryThatCannotCarryTheEmailFailsBeforeTheCacheOrTheSite) {
  testing::write_file(file("data/7/profile.html"), "old page");
  const RunStart run =
      start_run(context_, RunChoices{"иван@example.org", "пароль", true, true}, record());
  EXPECT_EQ(run.result, RunStart::Result::failed);
  EXPECT_TRUE(fs::exists(file("data/7/profile.html")));
  EXPECT_EQ(site_.logins(), 0);
  const std::string log = read_file(file("error.log"));
  // The log and the description are the same text, so the checks below on what it may hold apply
  // to both.
  EXPECT_EQ(log, run.description);
  EXPECT_NE(log.find("QueryError"), std::string::npos) << log;
  // The log names the kind of failure but must quote neither the password nor the login address,
  // whose query would carry it.
  EXPECT_EQ(log.find("пароль"), std::string::npos) << log;
  EXPECT_EQ(log.find("login.php"), std::string::npos) << log;
}

TEST_F(RunControl, LoginAnswerWithoutProfileFailsAfterThePause) {
  site_.answer_login_without_profile();
  const RunStart run = start();
  EXPECT_EQ(run.result, RunStart::Result::failed);
  // Compares the whole list: the login's pause is made even when its answer turns out useless, and
  // no other pause follows.
  EXPECT_EQ(sleeper_.pauses(), std::vector<double>{3.0});
  EXPECT_NE(read_file(file("error.log")).find("no profile"), std::string::npos);
  EXPECT_EQ(site_.friend_profile_requests(), 0);
}

TEST_F(RunControl, UsersFriendListThatNeverArrivesFailsTheStart) {
  // 100 is the user's own id, so the start itself needs this list. The list of a friend, such as
  // 102 further down, is met only by the worker.
  site_.fail_friend_list("100");
  const RunStart run = start();
  EXPECT_EQ(run.result, RunStart::Result::failed);
  EXPECT_EQ(run.problem, StartProblem::own_pages);
  const std::string log = read_file(file("error.log"));
  EXPECT_NE(log.find("can't download 100"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // A failed start is told through the returned value, not through the status callback.
  EXPECT_TRUE(statuses_.empty());
}

// What accounts.txt says is the folder's to choose: a file krugovid cannot read as a small
// regular file, or an id that is none, fails the start as a cache that cannot serve, told in
// no more than a line of it.
// A login passes over such a file and leaves it as it is.
TEST_F(RunControl, CacheOnlyTakesFromAccountsTxtOnlyWhatItCanUse) {
  ASSERT_EQ(start().result, RunStart::Result::started);  // data/100 holds the account's pages
  // The login recorded the account in the run's folder, where the cache alone finds it.
  EXPECT_EQ(start_cache_only_run(context_, "ivan@example.org", record()).result,
            RunStart::Result::started);
  // 900,000 digits stay below 1 MiB, which is 1,048,576 bytes, so the file is still read and it is
  // the id that is refused, not the size.
  const std::string long_id(900000, '7');
  const std::string accounts = file(kAccountsFile);
  const struct {
    std::string name;
    // Puts the accounts file into the state under test, after the loop has removed the old one.
    // The first case does nothing and so runs without a file.
    std::function<void()> make;
    std::string message;  // the usage error's beginning
  } cases[] = {
      {"no record of the e-mail", [] {},
       "--cache-only: no page cache of this account in " + fs::absolute(file("data")).string() +
           "/: no run in " + fs::absolute(dir_.path()).string() + " has logged in"},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(accounts.c_str(), 0600), 0); },
       "--cache-only: cannot read " + accounts + ": it is not a regular file"},
      {"over 1 MiB", [&] { testing::write_file(accounts, std::string((1 << 20) + 1, '#')); },
       "--cache-only: cannot read " + accounts + ": it is larger than the 1 MiB"},
      {"an id of 900,000 digits", [&] { remember_account(accounts, "ivan@example.org", long_id); },
       "--cache-only: no page cache of this account in " + fs::absolute(file("data")).string() +
           "/" + std::string(40, '7') + "…/:"},
      {"an id that leaves the cache",
       [&] { remember_account(accounts, "ivan@example.org", "../" + std::string(99, '9')); },
       "--cache-only: accounts.txt records \"../" + std::string(37, '9') +
           "…\" for this e-mail, which is no account id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The next case must find no file here: mkfifo fails on a path that exists, and the record of
    // the case before would otherwise still be read.
    fs::remove(accounts);
    c.make();
    // Asks for the type without opening the file, since opening a pipe to read would wait for a
    // writer. A missing file gives file_type::not_found and does not throw.
    const auto kind = fs::symlink_status(accounts).type();
    const RunStart run = start_cache_only_run(context_, "ivan@example.org", record());
    EXPECT_EQ(run.result, RunStart::Result::failed);
    EXPECT_EQ(run.problem, StartProblem::not_in_cache);
    const std::string& message = run.description;
    // Long ids are expected cut to 40 characters and an ellipsis: for the last case that is the
    // three of "../" and 37 of its 99 nines.
    EXPECT_TRUE(message.starts_with(c.message)) << message.substr(0, 300);
    // Together with the line feed check below, this keeps the message to one short line even for
    // the id of 900,000 digits.
    EXPECT_LT(message.size(), 400u);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    // A login records nothing in a file it cannot read, and starts all the same.
    if (kind == fs::file_type::fifo) {
      EXPECT_EQ(start().result, RunStart::Result::started);
      EXPECT_EQ(fs::symlink_status(accounts).type(), fs::file_type::fifo);
    }
  }
  // None of the failures above was logged. start_failure_text counts on this when it names no
  // error log for not_in_cache.
  EXPECT_FALSE(fs::exists(file("error.log")));
}

TEST_F(RunControl, WorkerBuildsTheReportAndOpensItByItsAbsolutePath) {
  RunStart run = start();
  ASSERT_EQ(run.result, RunStart::Result::started) << run.description;
  std::vector<fs::path> opened;
  // Begins after the start, so the text holds what the worker alone wrote.
  testing::StderrCapture err_capture;
  const WorkerEnd end = run_worker(
      *run.fip, settings(), folder_,
      [&](const fs::path& file) {
        // Returning true tells the worker that the report could be shown; the next test returns
        // false.
        opened.push_back(file);
        return true;
      },
      record());
  EXPECT_EQ(err_capture.text(), "");
  EXPECT_EQ(end, WorkerEnd::completed);
  EXPECT_EQ(opened, std::vector<fs::path>{fs::absolute(file("result.html"))});
  // One call after each friend, counted from 1, with none for 0 of 3 and none left over from the
  // start.
  EXPECT_EQ(statuses_, (std::vector<Status>{{1, 3, false}, {2, 3, false}, {3, 3, false}}));
  // With a position of 0, rfind looks at the very beginning only: 0 means the report starts with
  // the companion's header, and a header further in would give npos.
  EXPECT_EQ(read_file(file("result.html")).rfind(FakeCompanion::head(), 0), 0u);
  EXPECT_TRUE(fs::exists(file("icqnumbers.clb")));
  EXPECT_FALSE(fs::exists(file("tmp")));
  EXPECT_EQ(companion_.uploads(), 1);
  EXPECT_EQ(companion_.last_upload()["idnum"], "100");
}

TEST_F(RunControl, BrowserThatCannotBeAskedFailsTheRunAfterTheReport) {
  RunStart run = start();
  ASSERT_EQ(run.result, RunStart::Result::started) << run.description;
  testing::StderrCapture err_capture;
  const WorkerEnd end = run_worker(
      *run.fip, settings(), folder_, [](const fs::path&) { return false; }, record());
  const std::string err = err_capture.text();
  EXPECT_EQ(end, WorkerEnd::failed);
  const std::string log = read_file(file("error.log"));
  EXPECT_NE(log.find(fs::absolute(file("result.html")).string()), std::string::npos) << log;
  // The worker tells a failure in the same words on stderr and in the log.
  EXPECT_EQ(err, log);
  ASSERT_FALSE(statuses_.empty());
  // Only the last call is checked, because the progress of the friends comes before it.
  EXPECT_TRUE(statuses_.back().error);
  EXPECT_TRUE(fs::exists(file("result.html")));
}

TEST_F(RunControl, BuildFailureIsLoggedToldAndLeavesTheBrowserAlone) {
  RunStart run = start();
  ASSERT_EQ(run.result, RunStart::Result::started) << run.description;
  // Set after the start has read the user's own pages, so the failure falls in the worker.
  site_.fail_friend_list("102");
  int opened = 0;
  testing::StderrCapture err_capture;
  const WorkerEnd end = run_worker(
      *run.fip, settings(), folder_,
      [&](const fs::path&) {
        ++opened;
        return true;
      },
      record());
  const std::string err = err_capture.text();
  EXPECT_EQ(end, WorkerEnd::failed);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(err, read_file(file("error.log")));
  EXPECT_NE(err.find("can't download 102"), std::string::npos) << err;
  // The log entry also names where the failure was caught, which here is the worker and not the
  // start.
  EXPECT_NE(err.find("MainThread.run"), std::string::npos) << err;
  ASSERT_FALSE(statuses_.empty());
  EXPECT_TRUE(statuses_.back().error);
}

// A companion server that cannot be reached fails nothing: the run completes, the report is
// shown, and the error log holds one line for each of its requests.
TEST_F(RunControl, CompanionThatCannotBeReachedIsLoggedAndTheReportShown) {
  RunStart run = start();
  ASSERT_EQ(run.result, RunStart::Result::started) << run.description;
  // Only the worker gets these settings. The session was built with the good ones and goes on
  // reading the friends' pages.
  Settings unreachable = settings();
  unreachable.companion_base = testing::closed_https_base();
  int opened = 0;
  // Filled by the worker through the pointer passed last. It is how a failure that does not fail
  // the run reaches the caller.
  RunRecord run_record;
  testing::StderrCapture err_capture;
  const WorkerEnd end = run_worker(
      *run.fip, unreachable, folder_,
      [&](const fs::path&) {
        ++opened;
        return true;
      },
      record(), nullptr, &run_record);
  EXPECT_EQ(err_capture.text(), "");
  EXPECT_EQ(end, WorkerEnd::completed);
  EXPECT_EQ(opened, 1);
  ASSERT_TRUE(run_record.header_failure);
  ASSERT_TRUE(run_record.upload_failure);
  const std::string log = read_file(file("error.log"));
  // Both failures share one log entry: its message is the two notes joined by a line feed, the
  // header's first and the upload's second.
  EXPECT_EQ(log, "kind: krugovid::RequestError\nmessage: " + companion_notes_text(run_record) +
                     "\nwhere: MainThread.run\n");
  EXPECT_EQ(companion_notes(run_record).size(), 2u);
  ASSERT_FALSE(statuses_.empty());
  EXPECT_FALSE(statuses_.back().error);
}

// A stop is seen before the next page is asked, not only between friends.
TEST_F(RunControl, StopEndsTheWorkerQuietlyAtOnce) {
  RunStart run = start();
  ASSERT_EQ(run.result, RunStart::Result::started) << run.description;
  // What the start has asked so far. The worker must leave the count at this value.
  const int requests = site_.friend_profile_requests();
  // Set before the worker begins, so it has to be noticed ahead of the first friend, not after one
  // has been read.
  run.fip->exit = true;
  int opened = 0;
  testing::StderrCapture err_capture;
  const WorkerEnd end = run_worker(
      *run.fip, settings(), folder_,
      [&](const fs::path&) {
        ++opened;
        return true;
      },
      record());
  EXPECT_EQ(err_capture.text(), "");
  EXPECT_EQ(end, WorkerEnd::stopped);
  EXPECT_TRUE(statuses_.empty());
  EXPECT_EQ(site_.friend_profile_requests(), requests);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(fs::exists(file("result.html")));
  EXPECT_FALSE(fs::exists(file("error.log")));
  // The stop also comes before the companion server is asked for the report's header.
  EXPECT_EQ(companion_.head_requests(), 0);
}

}  // namespace
}  // namespace krugovid
