/*
 * Drives the page cache end to end against a local HTTP server whose answers each test scripts by
 * request number. A read looks in data/<id>/<page>.html first; on a miss it pauses, asks the site,
 * and stores the body if it passes the checks for rate-limit and login pages. Tests judge the
 * outcome from the files in a temporary folder, the request log, the recorded pauses and the text
 * of error.log. The fixture holds this shared state, and a test must script its answer before the
 * call that causes a request. Faults such as a full disk, a busy folder or a read-only tree come
 * from a substitute file layer under the output folder.
 */
#include "access/data_holder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "access/file_error.h"
#include "access/stop.h"
#include "pages/profile_reader.h"
#include "pages/text.h"
#include "testing/faulty_files.h"
#include "testing/fetching_cache.h"
#include "testing/local_server.h"
#include "testing/recording_sleeper.h"
#include "testing/request_log.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// "Слишком быстро" in cp1251.
const std::string kTooFast = "\xD1\xEB\xE8\xF8\xEA\xEE\xEC \xE1\xFB\xF1\xF2\xF0\xEE";

// A site whose answers a test scripts by the number of the request (0, 1, ...), with the
// cache in a temporary folder whose file layer fails when a test asks it to.
class PageCache : public ::testing::Test {
 protected:
  using Answer = std::function<void(int n, const httplib::Request&, httplib::Response&)>;

  // Both pages share one handler, so the request number runs on across profile.php and friend.php
  // and across every case within a test. The request is logged before it is answered, so failed
  // answers count in log_ too. The base address is taken only after the server has started, and
  // the session and the cache are built last because they need it.
  void SetUp() override {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      answer_(count_++, req, res);
    };
    site_.server().Get("/profile.php", handler);
    site_.server().Get("/friend.php", handler);
    site_.start();
    settings_.network_base = site_.base();
    session_ = std::make_unique<Session>(settings_);
    cache_ = std::make_unique<testing::FetchingCache>(work_, *session_, sleeper_);
  }

  // The swap takes no lock while handlers read answer_ on the server's side, so call it only
  // between requests. An answer that captures locals by reference needs them alive for as long as
  // requests can arrive.
  void answer_with(Answer answer) { answer_ = std::move(answer); }

  // The path of a file in the folder: at("data/7") is ".../data/7".
  std::string at(const std::string& name) const { return dir_.file(name); }

  // Declaration order matters here: work_ is built from dir_ and files_, so both must come before
  // it. Members are destroyed in reverse, so cache_ goes first, ahead of the sleeper and the
  // session it was built with.
  testing::TempDir dir_;
  testing::FaultyFiles files_;
  OutputFolder work_{dir_.path(), files_};
  testing::RequestLog log_;
  // Atomic because the server runs handlers on threads other than the test's.
  std::atomic<int> count_{0};
  // Until a test calls answer_with, every request fails with status 500, so a test that expects no
  // request gets no page from one made by mistake.
  Answer answer_ = [](int, const httplib::Request&, httplib::Response& res) { res.status = 500; };
  testing::LocalServer site_;  // after what its handlers use, so that it stops first
  Settings settings_;
  std::unique_ptr<Session> session_;
  RecordingSleeper sleeper_;
  std::unique_ptr<testing::FetchingCache> cache_;
};

// The pauses expected when a fetch makes the given number of attempts. The k-th attempt waits k
// times the base pause before it asks, the first one included: schedule(3, 11) is 3, 6, 9 and so
// on to 33, and schedule(1, 1) is a single 1.
std::vector<double> schedule(int pause, int attempts) {
  std::vector<double> pauses;
  for (int k = 1; k <= attempts; ++k) pauses.push_back(k * pause);
  return pauses;
}

// The page is written straight into the tree, past put_page, so the cache has to find it by path
// alone.
TEST_F(PageCache, StoredPageIsServedWithoutRequestOrPause) {
  write_file(at("data/42/profile.html"), "old page");
  EXPECT_EQ(cache_->get_page("42", "profile", 3), "old page");
  EXPECT_EQ(log_.size(), 0u);
  EXPECT_TRUE(sleeper_.pauses().empty());
}

TEST_F(PageCache, MissingPageIsRequestedAfterOnePauseAndStoredByteForByte) {
  // The explicit length keeps the NUL byte in the string, where construction from a bare char
  // pointer would stop. It counts the seven bytes up to \x98 and then "<htm", so the body holds
  // cp1251 letters, CR LF, a NUL and a high byte that any text conversion would alter.
  const std::string bytes("\xCF\xF0\xE8\r\n\0\x98<html>", 11);
  answer_with([&](int, const httplib::Request&, httplib::Response& res) {
    res.set_content(bytes, "text/html; charset=windows-1251");
  });
  EXPECT_EQ(cache_->get_page("42", "friend", 1), bytes);
  EXPECT_EQ(read_file(at("data/42/friend.html")), bytes);
  EXPECT_EQ(fs::directory_iterator(at("data/42"))->path().filename(),
            "friend.html");  // no leftovers
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_.all()[0].target, "/friend.php?id=42");
  // One request still costs one pause, because the pause comes before the request and not only
  // between retries.
  EXPECT_EQ(sleeper_.pauses(), schedule(1, 1));

  // Served from disk from now on.
  EXPECT_EQ(cache_->get_page("42", "friend", 1), bytes);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(PageCache, EmptyBodyIsStoredAsAnEmptyPage) {
  answer_with([](int, const httplib::Request&, httplib::Response& res) { res.status = 200; });
  EXPECT_EQ(cache_->get_page("7", "profile", 3), "");
  EXPECT_TRUE(fs::exists(at("data/7/profile.html")));
  EXPECT_EQ(fs::file_size(at("data/7/profile.html")), 0u);
}

TEST_F(PageCache, RateLimitPagesAreRetriedWithLongerPausesAndNeverStored) {
  // Requests 0 to 9 get the notice and request 10 the page, so success comes on the eleventh and
  // last attempt. The "!!!" matters: without three bytes after it on the same line the notice
  // would not count as a rate limit.
  answer_with([](int n, const httplib::Request&, httplib::Response& res) {
    res.set_content(n < 10 ? "<b>" + kTooFast + "!!!</b>" : std::string("page"), "text/html");
  });
  EXPECT_EQ(cache_->get_page("42", "profile", 3), "page");
  EXPECT_EQ(sleeper_.pauses(), schedule(3, 11));
  EXPECT_EQ(log_.size(), 11u);
}

TEST_F(PageCache, ElevenRateLimitPagesEndInDownloadErrorWithAnEmptyFolder) {
  answer_with([](int, const httplib::Request&, httplib::Response& res) {
    res.set_content(kTooFast + ", wait", "text/html");
  });
  try {
    cache_->get_page("42", "friend", 1);
    // FAIL records the failure and returns from the test, so the checks after the catch run only
    // when the exception came.
    FAIL() << "no DownloadError";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "can't download 42");
  }
  EXPECT_EQ(sleeper_.pauses(), schedule(1, 11));
  EXPECT_EQ(log_.size(), 11u);
  // The person's folder exists although nothing was kept in it. After eleven failed requests, as
  // in the next test, not even the folder is made.
  EXPECT_TRUE(fs::is_directory(at("data/42")));
  EXPECT_TRUE(fs::is_empty(at("data/42")));
  EXPECT_FALSE(fs::exists(at("error.log")));  // a rate-limit page is no failed request
}

TEST_F(PageCache, ElevenFailedRequestsRewriteTheErrorLogEachTime) {
  // The last failure differs from the others, so the log shows it was rewritten from empty.
  answer_with([](int n, const httplib::Request&, httplib::Response& res) {
    // The first ten requests get 500 and the eleventh, n = 10, gets 503.
    res.status = n < 10 ? 500 : 503;
  });
  try {
    cache_->get_page("42", "profile", 3);
    FAIL() << "no DownloadError";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "can't download 42");
  }
  EXPECT_EQ(sleeper_.pauses(), schedule(3, 11));
  EXPECT_EQ(log_.size(), 11u);
  const std::string logged = read_file(at("error.log"));
  EXPECT_NE(logged.find("status 503"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("500"), std::string::npos) << logged;
  EXPECT_FALSE(fs::exists(at("data/42")));
}

TEST_F(PageCache, LoadPageFailureWritesTheErrorLogAndGivesNoPage) {
  answer_with([](int, const httplib::Request& req, httplib::Response& res) {
    // The id doubles as the status to answer with: asking for id 404 yields status 404, so one
    // answer serves all the cases.
    res.status = std::stoi(req.get_param_value("id"));
  });
  for (const std::string status : {"404", "410", "500"}) {
    SCOPED_TRACE(status);
    write_file(at("error.log"), "an earlier failure");
    if (status == "500") {
      // A 500 may pass, so it is reported as an absent page the caller can ask for again; 404 and
      // 410 throw PageGone instead, which lets the caller stop trying.
      EXPECT_EQ(cache_->load_page(status, "profile.php"), std::nullopt);
    } else {
      // A removed account: no later attempt can bring its page.
      EXPECT_THROW(cache_->load_page(status, "profile.php"), PageGone);
    }
    const std::string logged = read_file(at("error.log"));
    EXPECT_EQ(logged.find("earlier"), std::string::npos) << logged;
    // The logged kind is the type name of the failed request's exception. It reads RequestError
    // even in the cases where the caller sees PageGone.
    EXPECT_NE(logged.find("krugovid::RequestError"), std::string::npos) << logged;
    EXPECT_NE(logged.find("status " + status), std::string::npos) << logged;
    EXPECT_NE(logged.find("profile.php"), std::string::npos) << logged;
  }
  EXPECT_FALSE(fs::exists(at("data")));
}

TEST_F(PageCache, GonePagesOfFriendsAreUnreadAtOnceWhileTheAccountsOwnKeepTheirAttempts) {
  answer_with([](int, const httplib::Request&, httplib::Response& res) { res.status = 410; });
  // Makes 1 the account of this run, which turns 7 into a friend whose pages may stay unread.
  cache_->begin_run("1");
  EXPECT_EQ(cache_->get_personal_of("7"), nullptr);
  EXPECT_TRUE(cache_->get_friends_of("7").empty());
  EXPECT_EQ(log_.size(), 2u);
  // One pause per page and no more: 3 before the profile and 1 before the friend list. A retry
  // would have added 6 or 2.
  EXPECT_EQ(sleeper_.pauses(), (std::vector<double>{3, 1}));
  // Asked once per run: the report's second look at the profile costs no request.
  EXPECT_EQ(cache_->get_personal_of("7"), nullptr);
  EXPECT_EQ(log_.size(), 2u);
  EXPECT_FALSE(fs::exists(at("data/7/profile.html")));
  EXPECT_FALSE(fs::exists(at("data/7/friend.html")));

  try {
    // The same 410 for the account's own page is not final: all eleven attempts are made and the
    // fetch ends in DownloadError, since a run cannot go on without this page.
    cache_->get_friends_of("1", true);
    FAIL() << "no DownloadError";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "can't download 1");
  }
  EXPECT_EQ(log_.size(), 2u + 11u);

  // begin_run also forgets which pages were found gone, so the profile of 7 costs one more
  // request.
  cache_->begin_run("1");  // a later run asks again
  EXPECT_EQ(cache_->get_personal_of("7"), nullptr);
  EXPECT_EQ(log_.size(), 2u + 11u + 1u);
}

// The rate-limit notice and the wrong-password notice count only where no page of a person
// stands: in a post they are text like any other.
TEST_F(PageCache, NoticesInPostsDoNotChangeWhatIsStored) {
  // The link names id 42 while the loop below puts the page under 3: put_page needs a title and an
  // id link to see a person's page, but does not compare the id with the folder.
  const std::string title = "<title>Site | Ann Lee</title><a href='friend.php?id=42&1'>x</a>";
  const std::string list = "<script>friendsInfo = {list: [[5, {f: 'Bo', l: 'Ek'}]]}</script>";
  // More than three bytes follow the notice on its line, so it meets the rule for a rate-limit
  // page. Whether the body is kept then depends only on what stands around it.
  const std::string too_fast = "<p>" + kTooFast + " летит время!</p>";
  const std::string wrong_password = utf8_to_cp1251("<p>пароль неверный</p>");
  const struct {
    std::string name, cache_name, body;
    bool stored;
    bool login_form;  // the site's answer to a lost session: refused as a wrong password
  } cases[] = {
      {"rate-limit notice in a profile's post", "profile", title + too_fast, true, false},
      {"rate-limit notice beside a friend list", "friend", list + too_fast, true, false},
      {"the rate-limit page itself", "profile", too_fast, false, false},
      {"a profile without its id link", "profile", "<title>Site | Ann Lee</title>" + too_fast,
       false, false},
      {"wrong-password notice in a profile's post", "profile", title + wrong_password, true, false},
      {"wrong-password notice beside a friend list", "friend", list + wrong_password, true, false},
      {"the login form for a profile", "profile", "<form>" + wrong_password, false, true},
      {"the login form for a friend list", "friend", "<form>" + wrong_password, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases write under data/3, so a file left by an earlier case would make a refused page
    // look stored.
    fs::remove_all(at("data"));
    if (c.login_form) {
      EXPECT_THROW(cache_->put_page("3", c.body, c.cache_name), WrongPassword);
    } else {
      // A refused rate-limit page raises nothing here; put_page just returns without a file. Only
      // the login form throws, because repeating the request would not cure a wrong password.
      cache_->put_page("3", c.body, c.cache_name);
    }
    const std::string file = at("data/3/") + c.cache_name + ".html";
    EXPECT_EQ(fs::exists(file), c.stored);
    if (c.stored) {
      EXPECT_EQ(read_file(file), c.body);
    }
  }
}

TEST(RateLimitTest, NoticeNeedsThreeMoreBytesOnTheSameLine) {
  // Each row moves one boundary of the rule. "ab" and then the end is one byte short, "ab\nc" has
  // its line feed in third place, and "\r\r\r" passes because only a line feed ends the line. In
  // the row with two notices the first is followed by a line feed, so the search must go on to the
  // second.
  struct {
    std::string name, body;
    bool expect;
  } cases[] = {
      {"three bytes follow", kTooFast + "abc", true},
      {"in the middle of a page", "<p>" + kTooFast + "...</p>\n", true},
      {"line feed right after", kTooFast + "\nabc", false},
      {"line feed second", kTooFast + "a\nbc", false},
      {"line feed third", kTooFast + "ab\nc", false},
      {"carriage return counts as a byte", kTooFast + "\r\r\r", true},
      {"two bytes to the end", kTooFast + "ab", false},
      {"notice at the end", "x" + kTooFast, false},
      {"a later place counts", kTooFast + "\n" + kTooFast + "xyz", true},
      {"UTF-8 notice is not the cp1251 one",
       "\xD0\xA1\xD0\xBB\xD0\xB8\xD1\x88\xD0\xBA\xD0\xBE\xD0\xBC "
       "\xD0\xB1\xD1\x8B\xD1\x81\xD1\x82\xD1\x80\xD0\xBE!!!",
       false},
      {"part of the notice", kTooFast.substr(1) + "abc", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_rate_limit_page(c.body), c.expect);
  }
}

TEST_F(PageCache, NoticeFollowedByALineFeedIsAnOrdinaryPage) {
  const std::string page = "<p>" + kTooFast + "\n</p>";
  answer_with([&](int, const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });
  // With a line feed right after the notice the page is taken at the first attempt, after a single
  // pause of 3, and stored unchanged.
  EXPECT_EQ(cache_->get_page("9", "profile", 3), page);
  EXPECT_EQ(read_file(at("data/9/profile.html")), page);
  EXPECT_EQ(sleeper_.pauses(), schedule(3, 1));
}

TEST_F(PageCache, FriendsWithNocacheRequestTheListAnew) {
  answer_with([](int n, const httplib::Request&, httplib::Response& res) {
    // The id carries the request number: 100 in the first answer, 101 in the second. This shows
    // which answer a list was read from.
    res.set_content("<script>friendsInfo = {\"list\": [[" + std::to_string(100 + n) +
                        ", {\"f\": \"Ann\", \"l\": \"Lee\"}]]}</script>",
                    "text/html");
  });
  // No stored list: nothing fails, the list is requested.
  auto friends = cache_->get_friends_of("5", true);
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends.find("100"), "Ann Lee");
  EXPECT_EQ(log_.size(), 1u);

  // Without nocache the stored list serves; with it, the list is fetched again.
  EXPECT_TRUE(cache_->get_friends_of("5").find("100"));
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_TRUE(cache_->get_friends_of("5", true).find("101"));
  EXPECT_EQ(log_.size(), 2u);
  // Two separate fetches, each starting at the base pause; had the second counted as a retry of
  // the first, the pauses would be 1 and 2.
  EXPECT_EQ(sleeper_.pauses(), (std::vector<double>{1, 1}));
}

TEST_F(PageCache, ProfileThroughTheCache) {
  answer_with([](int, const httplib::Request&, httplib::Response& res) {
    res.set_content("<title>Site | John Smith</title><a href='friend.php?id=42&1'>x</a>",
                    "text/html");
  });
  auto person = cache_->get_personal_of("42");
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(person->idnum, "42");
  // The name is what follows the bar in the title.
  EXPECT_EQ(person->name, "John Smith");
  EXPECT_EQ(sleeper_.pauses(), schedule(3, 1));
  EXPECT_TRUE(fs::exists(at("data/42/profile.html")));

  // A stored page without a profile gives no record, on every call.
  write_file(at("data/43/profile.html"), "<html>nothing here</html>");
  EXPECT_EQ(cache_->get_personal_of("43"), nullptr);
  EXPECT_EQ(cache_->get_personal_of("43"), nullptr);
  // The one request was for 42. The stored page of 43 is not fetched again although it holds no
  // person, so a bad page on disk stays until it is removed or reloaded.
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(PageCache, DeleteAllEmptiesTheTreeAndKeepsTheRoot) {
  cache_->delete_all();  // no root yet
  EXPECT_FALSE(fs::exists(at("data")));

  write_file(at("data/1/profile.html"), "a");
  write_file(at("data/1/friend.html"), "b");
  write_file(at("data/2/profile.html"), "c");
  write_file(at("data/2/deeper/x/y.html"), "d");
  write_file(at("data/stray.txt"), "e");
  fs::create_directories(at("data/empty"));
  // A link in the cache is removed as a link; what it points at is left alone.
  write_file(at("outside/keep.html"), "f");
  // The target is made absolute because a relative one would be resolved from the folder that
  // holds the link.
  fs::create_directory_symlink(fs::absolute(at("outside")), at("data/link"));

  cache_->delete_all();
  EXPECT_TRUE(fs::is_directory(at("data")));
  EXPECT_TRUE(fs::is_empty(at("data")));
  EXPECT_EQ(read_file(at("outside/keep.html")), "f");
}

TEST_F(PageCache, DeleteAllRefusesALinkedRootBeforeRemovingAnything) {
  write_file(at("outside/1/profile.html"), "not ours");
  // Here the root itself is the link, so emptying it would delete files outside the cache. The
  // refusal has to come before the first removal.
  fs::create_directory_symlink(fs::absolute(at("outside")), at("data"));
  try {
    cache_->delete_all();
    FAIL() << "no FileError";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(at("outside/1/profile.html")), "not ours");
}

TEST_F(PageCache, FailedWriteLeavesNoPartialPage) {
  // A non-empty folder in the page file's place makes the final rename fail.
  write_file(at("data/3/profile.html/blocker"), "");
  EXPECT_THROW(cache_->put_page("3", "page", "profile"), FileError);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(at("data/3")))
    names.push_back(entry.path().filename().string());
  // The one name left is the blocking folder itself, so the temporary file written beside it was
  // removed after the rename failed.
  EXPECT_EQ(names, std::vector<std::string>{"profile.html"});
}

TEST_F(PageCache, PagesOverSixteenMegabytesFailAndAreNeverStored) {
  struct {
    const char* why;
    bool chunked;
    size_t size;
    bool stored;
  } cases[] = {
      {"announced length over the cap", false, kMaxPageBytes + 1, false},
      {"chunked body over the cap", true, kMaxPageBytes + 1, false},
      {"chunked body at the cap", true, kMaxPageBytes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The two ways of sending reach the cap differently. set_content announces the length in the
    // head, so the body can be refused from that; a chunked body has no length, and its excess
    // shows only while the bytes are counted.
    answer_with([&c](int, const httplib::Request&, httplib::Response& res) {
      if (!c.chunked) {
        res.set_content(std::string(c.size, 'p'), "text/html");
        return;
      }
      res.set_chunked_content_provider("text/html", [&c](size_t offset, httplib::DataSink& sink) {
        // Sends pieces of at most 1 MiB. Once offset reaches the size, the remainder is 0, the
        // piece is empty and done() ends the body.
        const std::string piece(std::min<size_t>(c.size - offset, 1 << 20), 'p');
        if (!piece.empty()) return sink.write(piece.data(), piece.size());
        sink.done();
        return true;
      });
    });
    // load_page returns the body without storing it, so data/9 must be absent even after the
    // accepted case; there, "stored" means that a page comes back.
    const std::optional<std::string> page = cache_->load_page("9", "friend.php");
    if (c.stored) {
      ASSERT_TRUE(page);
      EXPECT_EQ(page->size(), c.size);
      continue;
    }
    EXPECT_EQ(page, std::nullopt);
    EXPECT_NE(read_file(at("error.log")).find("larger than the 16 MB a page may have"),
              std::string::npos)
        << read_file(at("error.log"));
    // Removed so that the next case cannot pass on the text this one left.
    fs::remove(at("error.log"));
  }
  EXPECT_FALSE(fs::exists(at("data/9")));
}

TEST_F(PageCache, CachedPagesOverTheCapOrBehindLinksAreRefusedUnread) {
  write_file(at("outside/secret"), "not a page");
  fs::create_directories(at("data/5"));
  // A sparse file: its size alone must refuse it.
  fs::resize_file((write_file(at("data/5/profile.html"), ""), at("data/5/profile.html")),
                  kMaxPageBytes + 1);
  fs::create_symlink(fs::absolute(at("outside/secret")), at("data/5/friend.html"));
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"profile", "cannot read the cached page " + at("data/5/profile.html") +
                      ": it is larger than the 16 MB a page may have; remove it or reload every "
                      "page"},
      {"friend",
       "cannot read the cached page " + at("data/5/friend.html") + ": it is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      cache_->get_page("5", c.name, 1);
      // ADD_FAILURE does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no failure";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A cached page that is refused is not replaced by a fresh one: the read fails without asking
  // the site.
  EXPECT_EQ(log_.size(), 0u);
}

TEST_F(PageCache, NothingIsStoredThroughALinkedFolder) {
  fs::create_directories(at("outside"));
  fs::create_directories(at("data"));
  fs::create_directory_symlink(fs::absolute(at("outside")), at("data/6"));
  EXPECT_THROW(cache_->put_page("6", "page", "profile"), FileError);
  EXPECT_TRUE(fs::is_empty(at("outside")));
}

TEST_F(PageCache, IdsThatLeaveTheCacheAreRefused) {
  // Joined to the cache folder, "../x" and ".." would lead out of it and "1/2" would reach below
  // another person's folder. The id is checked before the disk and the site are touched.
  for (const std::string id : {"../x", "..", "1/2"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(cache_->get_page(id, "profile", 3), std::invalid_argument);
  }
  EXPECT_EQ(log_.size(), 0u);
}

// The names in a page's folder, so that a leftover temporary file shows up in a failure.
std::vector<std::string> names_in(const fs::path& folder) {
  // directory_iterator throws if the folder is absent, so a caller that is not sure of it must
  // check first. The names are sorted because the order of iteration is unspecified.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sends the head and `part` bytes of a promised body of 5000, then what `after_part` decides:
// false closes the connection.
void answer_in_part(httplib::Response& res, size_t part, std::function<bool()> after_part) {
  // The 5000 goes out as the announced length, and the provider is called again until that much is
  // sent or it returns false. Anything less than 5000 bytes therefore reaches the client as a body
  // cut short.
  res.set_content_provider(
      5000, "text/html",
      [part, after_part, sent = false](size_t, size_t, httplib::DataSink& sink) mutable {
        // With part 0 this branch is skipped, so only the head goes out before after_part takes
        // over. The sent flag lives in the lambda, so each response starts afresh.
        if (!sent && part > 0) {
          sent = true;
          const std::string bytes(part, 'x');
          return sink.write(bytes.data(), bytes.size());
        }
        return after_part();
      });
}

TEST_F(PageCache, BodyCutShortIsAFailedRequestAndNothingIsStored) {
  // The site closes the connection after 1000 of the 5000 promised bytes, every time.
  answer_with([](int, const httplib::Request&, httplib::Response& res) {
    answer_in_part(res, 1000, [] { return false; });
  });
  try {
    cache_->get_page("7", "friend", 1);
    FAIL() << "no DownloadError";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "can't download 7");
  }
  EXPECT_EQ(log_.size(), 11u);
  // Either outcome is fine, no folder or an empty one; the existence check comes first because
  // names_in throws on a missing folder.
  EXPECT_TRUE(!fs::exists(at("data/7")) || names_in(at("data/7")).empty());
  const std::string log = read_file(at("error.log"));
  EXPECT_NE(log.find("partial file"), std::string::npos) << log;
  EXPECT_NE(log.find("friend.php of id 7"), std::string::npos) << log;
}

TEST_F(PageCache, StalledBodiesAreGivenUpAndOnlyTheWholePageIsStored) {
  settings_.stall_timeout = 1;
  // SetUp built the session before stall_timeout was changed, so it is built again. The cache must
  // follow, since the old one was made over the session just replaced.
  session_ = std::make_unique<Session>(settings_);
  cache_ = std::make_unique<testing::FetchingCache>(work_, *session_, sleeper_);
  // Shared, since a stalled handler may still be waiting when the test ends.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Two answers send their head and then nothing; the third is whole.
  answer_with([done](int n, const httplib::Request&, httplib::Response& res) {
    if (n >= 2) return res.set_content("whole page", "text/html");
    answer_in_part(res, 0, [done] {
      // Waits at most 50 times 100 ms, that is 5 seconds, or until the test sets done, so a
      // stalled handler cannot hold the server up for good.
      for (int i = 0; i < 50 && !*done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return false;
    });
  });
  EXPECT_EQ(cache_->get_page("7", "profile", 3), "whole page");
  *done = true;
  EXPECT_EQ(log_.size(), 3u);
  EXPECT_EQ(names_in(at("data/7")), std::vector<std::string>{"profile.html"});
  EXPECT_EQ(read_file(at("data/7/profile.html")), "whole page");
  // The log of the second stalled attempt is still there: a later success does not clear it.
  const std::string log = read_file(at("error.log"));
  EXPECT_NE(log.find("too slow"), std::string::npos) << log;
}

// A stop ends a page on its way and a pause at once: no failed request, nothing stored.
TEST_F(PageCache, StopEndsAPageOnItsWayOrAPauseAtOnce) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Five bytes a second: far under the low-speed limit, but given up only after 30 seconds.
  answer_with([done](int, const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/html", [done](size_t offset, httplib::DataSink& sink) {
      // At 200 ms a byte, 100 bytes take about 20 seconds. Without the stop the page would come
      // through whole, which the limit of 5 seconds below would catch.
      if (offset >= 100 || *done) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return sink.write("x", 1);
    });
  });
  // Declared before the watch and the thread that use it, so it outlives both.
  std::atomic<bool> stop{false};
  const StopWatch watch(stop);
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(cache_->get_page("7", "profile", 3), Stopped);
  const auto took = std::chrono::steady_clock::now() - start;
  // EXPECT_THROW does not leave the test on a mismatch, so the join is always reached; destroying
  // a thread still joinable would end the program.
  stopper.join();
  *done = true;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_FALSE(fs::exists(at("data/7/profile.html")));
  EXPECT_FALSE(fs::exists(at("error.log")));  // a stop is no failed request

  // Once stopped, the next page ends at its pause, before anything is asked.
  EXPECT_THROW(cache_->get_page("8", "profile", 3), Stopped);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(PageCache, FileInPlaceOfThePersonsFolderFailsClearly) {
  answer_with([](int, const httplib::Request&, httplib::Response& res) {
    res.set_content("page", "text/html");
  });
  // A plain file where the person's folder belongs. The page arrives from the site, but storing it
  // fails with an error that names this path, and the file is left as it was.
  write_file(at("data/7"), "not a folder");
  try {
    cache_->get_page("7", "profile", 3);
    FAIL() << "no failure";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(at("data/7")), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(at("data/7")), "not a folder");
}

TEST_F(PageCache, FullDiskFailsClearlyAndLeavesNoPartialPage) {
  // The 200 KiB pages below exceed these 64 KiB, while the last one, of 40 KiB, fits only if the
  // failed writes left nothing behind.
  files_.leave_room(64 * 1024);
  const std::string full =
      "cannot write " + at("data/7/profile.html") + ": No space left on device";
  try {
    cache_->put_page("7", std::string(200 * 1024, 'x'), "profile");
    FAIL() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), full);
  }
  EXPECT_TRUE(names_in(at("data/7")).empty());  // neither a partial page nor a temporary file
  // A page fetched that cannot be stored ends the fetch at once: no failed attempt, no retry.
  answer_with([](int, const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(200 * 1024, 'z'), "text/html");
  });
  try {
    cache_->get_page("7", "profile", 3);
    FAIL() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), full);
  }
  // The page put directly cost no request, so this one is the fetch that got its page and could
  // not store it.
  EXPECT_EQ(log_.size(), 1u);
  // The failed writes gave their room back: a page that fits is stored whole.
  const std::string fits(40 * 1024, 'y');
  cache_->put_page("7", fits, "profile");
  EXPECT_EQ(read_file(at("data/7/profile.html")), fits);
  EXPECT_EQ(names_in(at("data/7")), std::vector<std::string>{"profile.html"});
}

TEST_F(PageCache, RemovalThatFailsWhileEmptyingEndsItWithAFileError) {
  write_file(at("data/3/profile.html"), "page");
  // The fault strikes only the removal of the folder named 3, so the page inside it can still be
  // deleted before the error ends the emptying.
  files_.fail(testing::FaultyFiles::Call::remove, EBUSY, "3");
  try {
    cache_->delete_all();
    FAIL() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), "cannot remove " + at("data/3") + ": Device or resource busy");
  }
  // What lay below the folder went first; the folder itself stays.
  EXPECT_FALSE(fs::exists(at("data/3/profile.html")));
  EXPECT_TRUE(fs::is_directory(at("data/3")));
}

TEST_F(PageCache, ReadOnlyCacheFailsClearlyAndStillServesWhatItHolds) {
  write_file(at("data/8/profile.html"), "stored before");
  files_.make_read_only();
  // The two ids fail at different steps. Person 7 has no folder, so making it fails; person 8 has
  // one, so the first thing to fail is the temporary file beside the page.
  const struct {
    const char* id;
    std::string message;
  } cases[] = {
      {"7", "cannot make the folder " + at("data/7") + ": Read-only file system"},
      {"8", "cannot create a file beside " + at("data/8/friend.html") + ": Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    try {
      cache_->put_page(c.id, "page", "friend");
      ADD_FAILURE() << "no failure";
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_FALSE(fs::exists(at("data/7")));
  EXPECT_EQ(names_in(at("data/8")), std::vector<std::string>{"profile.html"});
  EXPECT_EQ(cache_->get_page("8", "profile", 3), "stored before");
  EXPECT_EQ(log_.size(), 0u);
}

// A link in the cache is never followed when reading either: a friend behind one is unread,
// like a hidden page, costs no request and is named in the error log.
TEST_F(PageCache, LinksInTheCacheLeaveAFriendUnreadAndNamed) {
  // The site would answer with a readable person, so a cache that went to the site on meeting a
  // link would return one and fail the checks.
  answer_with([](int, const httplib::Request&, httplib::Response& res) {
    res.set_content("<title>Site | From Site</title><a href='friend.php?id=6&1'>x</a>",
                    "text/html");
  });
  // What the links point at reads as a person and a list, were it read.
  write_file(at("outside/profile.html"),
             "<title>Site | Not Ours</title><a href='friend.php?id=6&1'>x</a>");
  write_file(at("outside/friend.html"),
             "<script>friendsInfo = {list: [[5, {f: 'Bo', l: 'Ek'}]]}</script>");
  fs::create_directories(at("data/5"));
  fs::create_directory_symlink(at("outside"), at("data/6"));
  write_file(at("data/5/profile.html"), "<title>Site | Own Page</title>");
  fs::create_symlink(at("outside/friend.html"), at("data/5/friend.html"));
  // With 1 as the account, 5 and 6 are friends, whose unreadable pages are logged and passed over.
  cache_->begin_run("1");
  const struct {
    const char* why;
    std::function<bool()> unread;
    std::string named;
  } cases[] = {
      {"a linked person's folder", [this] { return !cache_->get_personal_of("6"); },
       "cannot read the cached pages in " + at("data/6")},
      {"a linked person's folder, its list asked anew",
       [this] { return cache_->get_friends_of("6", true).empty(); },
       "cannot read the cached pages in " + at("data/6")},
      {"a linked page", [this] { return cache_->get_friends_of("5").empty(); },
       "cannot read the cached page " + at("data/5/friend.html")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case must write the log itself. On the first pass there is no file yet, and remove then
    // just returns false.
    fs::remove(at("error.log"));
    EXPECT_TRUE(c.unread());
    const std::string log = read_file(at("error.log"));
    // Matches the three lines of the log in the order in which describe writes them, so the
    // message and the place must belong to the same failure.
    EXPECT_NE(log.find("kind: krugovid::FileError\nmessage: " + c.named +
                       ": it is a symbolic link\nwhere: the page cache: friend "),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(log_.size(), 0u);
  EXPECT_TRUE(sleeper_.pauses().empty());
  EXPECT_TRUE(fs::exists(at("outside/friend.html")));  // nothing removed through the link

  // The account's own pages cannot be done without: a link at them fails.
  cache_->begin_run("6");
  try {
    (void)cache_->get_personal_of("6");
    FAIL() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(),
              "cannot read the cached pages in " + at("data/6") + ": it is a symbolic link");
  }
  EXPECT_EQ(log_.size(), 0u);
}

TEST_F(PageCache, ALinkedCacheRootIsRefusedBeforeAnyRead) {
  write_file(at("outside/7/profile.html"),
             "<title>Site | Not Ours</title><a href='friend.php?id=7&1'>x</a>");
  fs::create_directory_symlink(at("outside"), at("data"));
  const std::string refused = "cannot read the page cache " + at("data") +
                              ": it is a symbolic link, and what it points at is not read";
  // The calls return different types, so each is wrapped in a function that drops its result. A
  // linked root fails all three, the plain look included, whereas a linked folder of a single
  // friend only leaves that friend unread.
  const struct {
    const char* why;
    std::function<void()> read;
  } cases[] = {
      {"a profile", [this] { (void)cache_->get_personal_of("7"); }},
      {"a friend list asked anew", [this] { (void)cache_->get_friends_of("7", true); }},
      {"a look", [this] { (void)cache_->stored("7", "profile"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      c.read();
      ADD_FAILURE() << "no failure";
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), refused);
    }
  }
  EXPECT_EQ(log_.size(), 0u);
  EXPECT_TRUE(fs::exists(at("outside/7/profile.html")));
}

}  // namespace
}  // namespace krugovid
