/*
 * Runs Session against local HTTP and HTTPS servers and checks what it sends, how its failures are
 * classed and what their messages hold. A test registers its handlers, starts the server and only
 * then builds Settings from base(). Handlers either record requests in a RequestLog or answer with
 * the failure wanted. build_query and detail::redact need no server and are checked as tables of
 * input and expected text.
 */
#include "access/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "access/curl_transfer.h"
#include "access/error_log.h"
#include "testing/local_server.h"
#include "testing/request_log.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::LocalServer;
using testing::RequestLog;
using testing::test_certificates;

// Splits a Cookie header at "; " into a set, so that comparisons do not depend on the order in
// which the cookies were sent.
std::set<std::string> cookies_of(const std::string& header) {
  std::set<std::string> cookies;
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find("; ", start);
    if (end == std::string::npos) end = header.size();
    cookies.insert(header.substr(start, end - start));
    // Steps over the separator: in "first=1; second=2" the first end is 7 and the next start 9.
    // After the last cookie, start lies past the end and the loop stops.
    start = end + 2;
  }
  return cookies;
}

// Leaves every setting but the base at its default, so a test sees the normal limits and
// certificate checks unless it changes them.
Settings site_at(const std::string& base) {
  Settings settings;
  settings.network_base = base;
  return settings;
}

TEST(BuildQuery, EncodesKeysAndValuesByteForByte) {
  // '@' is byte 0x40, whose two halves index the hex digits and give %40. The control byte case
  // passes its length, since a string made from the bare literal would end at the NUL. It also
  // holds 0x7F, the highest byte that is still encoded rather than refused.
  struct {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string expect;
  } cases[] = {
      {{{"email", "a@b.ru"}, {"pass", "p w&x"}}, "email=a%40b.ru&pass=p+w%26x"},
      {{{"pass", "x"}, {"email", "y"}}, "pass=x&email=y"},  // order as given
      {{{"id", "0123456789"}}, "id=0123456789"},
      {{{"k", "AZaz09_.-"}}, "k=AZaz09_.-"},
      {{{"k", "~/+=%?#"}}, "k=%7E%2F%2B%3D%25%3F%23"},
      {{{"k", std::string("\0\x7F\n", 3)}}, "k=%00%7F%0A"},
      {{{"k", ""}}, "k="},
      {{{"a b", "c"}}, "a+b=c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(build_query(c.pairs), c.expect);
  }
}

TEST(BuildQuery, NonAsciiFailsWithoutEchoingTheValue) {
  try {
    // The six ASCII characters are encoded first; the byte 0xD0 is above 0x7F and throws. The
    // message is a fixed text, so even the part already accepted must not show up in it.
    build_query({{"pass", "tajny-\xD0\xBF"}});
    FAIL() << "no QueryError";
  } catch (const QueryError& e) {
    EXPECT_EQ(std::string(e.what()).find("tajny"), std::string::npos) << e.what();
  }
}

TEST(Session, LoginFollowsTwoHopsWithUserAgentAndCookiesAndLaterRequestsCarryThem) {
  LocalServer site;
  RequestLog log;
  site.server().Get("/login.php", [&](const httplib::Request& req, httplib::Response& res) {
    log.add(req);
    res.set_header("Set-Cookie", "first=1; Path=/");
    res.set_redirect("/hop");
  });
  site.server().Get("/hop", [&](const httplib::Request& req, httplib::Response& res) {
    log.add(req);
    res.set_header("Set-Cookie", "second=2; Path=/");
    res.set_redirect("/home");
  });
  site.server().Get("/home", [&](const httplib::Request& req, httplib::Response& res) {
    log.add(req);
    // Same name and path as the cookie set by /login.php, so the store must overwrite it instead
    // of keeping both.
    res.set_header("Set-Cookie", "first=3; Path=/");  // replaces the first hop's cookie
    res.set_content("<html>profile</html>", "text/html");
  });
  site.server().Get("/profile.php", [&](const httplib::Request& req, httplib::Response& res) {
    log.add(req);
    res.set_content("page", "text/html");
  });
  site.start();
  Session session(site_at(site.base()));

  EXPECT_EQ(session.login("a@b.ru", "p w&x"), "<html>profile</html>");
  std::string page;
  // Runs on another thread to show that the cookies belong to the Session and not to the thread
  // that logged in. The join comes before page is read.
  std::thread other([&] { page = session.get("profile.php", "id=5"); });
  other.join();
  EXPECT_EQ(page, "page");

  const auto seen = log.all();
  // The checks below index seen and expected_cookies by position, so a wrong count has to stop the
  // test here.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, "/login.php?email=a%40b.ru&pass=p+w%26x");
  EXPECT_EQ(seen[3].target, "/profile.php?id=5");
  // One set per request in order: the login has no cookies yet, /hop carries the first, /home
  // both, and the later page request carries first=3 in place of first=1.
  const std::set<std::string> expected_cookies[] = {
      {}, {"first=1"}, {"first=1", "second=2"}, {"first=3", "second=2"}};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].target);
    EXPECT_EQ(seen[i].user_agent, "Mozilla/5.0");
    EXPECT_EQ(cookies_of(seen[i].cookie), expected_cookies[i]);
  }
}

TEST(Session, NonSuccessFinalStatusFails) {
  LocalServer site;
  site.server().Get("/profile.php", [](const httplib::Request& req, httplib::Response& res) {
    // The requested id becomes the status, so one handler serves several cases: id=404 is answered
    // with 404.
    res.status = std::stoi(req.get_param_value("id"));
  });
  site.server().Get("/friend.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/gone");  // ends in 404 after a redirect
  });
  site.start();
  Session session(site_at(site.base()));
  struct {
    std::string page, query, expect;
  } cases[] = {
      {"profile.php", "id=404", "status 404"},
      {"profile.php", "id=500", "status 500"},
      {"profile.php", "id=302", "status 302"},  // a redirect without a Location
      {"friend.php", "id=1", "status 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    try {
      session.get(c.page, c.query);
      ADD_FAILURE() << "no RequestError";
    } catch (const RequestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(Session, NonAsciiLoginFailsBeforeAnythingIsSent) {
  LocalServer site;
  RequestLog log;
  // Matches any path, so a GET sent anywhere on this server would be counted.
  site.server().Get(".*", [&](const httplib::Request& req, httplib::Response&) { log.add(req); });
  site.start();
  Session session(site_at(site.base()));
  // Password and e-mail are tried in turn, because login encodes both through build_query before
  // it makes a request and either one must stop it.
  EXPECT_THROW(session.login("a@b.ru", "\xD0\xBF\xD0\xB0"), QueryError);
  EXPECT_THROW(session.login("\xD1\x8F@b.ru", "x"), QueryError);
  EXPECT_EQ(log.size(), 0u);
}

// Every way the login can fail leaves an error log without the password, the query or the
// login address.
TEST(Session, LoginFailuresKeepSecretsOutOfTheErrorLog) {
  const std::string email = "probe.user@example.org";
  const std::string password = "Secr3t pa$$&word=x";
  const std::string query = build_query({{"email", email}, {"pass", password}});
  // The password is looked for raw, in its encoded form ('$' as %24, '&' as %26, '=' as %3D) and
  // by its first word alone, which catches a message that hides only part of it.
  const std::string secrets[] = {
      password, "Secr3t+pa%24%24%26word%3Dx", query, "login.php", "pass=", "Secr3t"};

  int refused_port;
  {
    // The server lives only in this block; its port number is kept, so that the later login finds
    // nobody listening there.
    LocalServer gone;
    gone.start();
    refused_port = gone.port();
  }
  LocalServer failing;
  failing.server().Get("/login.php",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  failing.start();
  LocalServer looping;
  looping.server().Get("/login.php", [](const httplib::Request& req, httplib::Response& res) {
    // The target includes the query, so each redirect leads back to the same address with the
    // password in it, until the client gives up.
    res.set_redirect(req.target);
  });
  looping.start();
  const auto& certs = test_certificates();
  // The certificate comes from the test's own authority, which the settings built by site_at do
  // not name, so verification fails.
  LocalServer untrusted(certs.server_cert, certs.server_key);
  untrusted.server().Get("/login.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("profile", "text/html");
  });
  untrusted.start();

  struct {
    std::string name, base, reason;
    RequestProblem problem;
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(refused_port), "connect",
       RequestProblem::no_connection},
      {"500", failing.base(), "status 500", RequestProblem::status},
      {"redirect loop", looping.base(), "redirect", RequestProblem::other},
      {"untrusted certificate", untrusted.base(), "certificate", RequestProblem::certificate},
  };
  testing::TempDir dir;
  const OutputFolder folder(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A Session keeps the settings it was built with, so each base needs a new one.
    Session session(site_at(c.base));
    try {
      session.login(email, password);
      ADD_FAILURE() << "login did not fail";
    } catch (const RequestError& e) {
      // The kind is what the window words the failure by.
      EXPECT_EQ(e.problem(), c.problem);
      write_error_log(folder, e, "login");
    }
    // Each failure replaces the file, so this is the description of the current case alone.
    const std::string logged = testing::read_file(dir.file("error.log"));
    EXPECT_NE(logged.find("krugovid::RequestError"), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
    for (const auto& secret : secrets)
      EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in " << logged;
  }
}

TEST(Session, HttpsNeedsATrustedCertificate) {
  const auto& certs = test_certificates();
  LocalServer site(certs.server_cert, certs.server_key);
  site.server().Get("/profile.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure page", "text/html");
  });
  site.start();

  Settings settings = site_at(site.base());
  // With no ca_file set, the test authority is unknown and the request must fail, though the
  // server would answer it.
  EXPECT_THROW(Session(settings).get("profile.php", "id=1"), RequestError);

  settings.ca_file = certs.ca_cert;
  EXPECT_EQ(Session(settings).get("profile.php", "id=1"), "secure page");

  // A CA file that cannot be read must fail the request, not switch the check off.
  settings.ca_file = "/nonexistent/ca.pem";
  EXPECT_THROW(Session(settings).get("profile.php", "id=1"), RequestError);
}

// Sends `bytes` bytes, one piece of `piece` bytes every `every`, unless `done` is set.
void send_slowly(httplib::Response& res, std::shared_ptr<std::atomic<bool>> done, size_t bytes,
                 size_t piece, std::chrono::milliseconds every) {
  // The provider runs after the handler has returned, so it captures by value; the shared pointer
  // keeps the flag alive for it.
  res.set_chunked_content_provider("text/html", [=](size_t offset, httplib::DataSink& sink) {
    // offset counts the bytes sent so far. Reaching the total, or the raised flag, ends the answer
    // properly through sink.done().
    if (offset >= bytes || *done) {
      sink.done();
      return true;
    }
    std::this_thread::sleep_for(every);
    const std::string bytes_now(piece, 'x');
    // Returns false when the write fails, as it may once the client has gone, and that ends the
    // transfer.
    return sink.write(bytes_now.data(), bytes_now.size());
  });
}

// A page that never comes, that trickles in, or that comes steadily but without end fails
// its request instead of holding the run.
TEST(Session, SlowOrEndlessTransfersAreGivenUp) {
  using std::chrono::milliseconds;
  // Shared by the test and the handlers. It is lowered before each case's server starts and raised
  // before that server is destroyed, so that a handler still sending can finish early.
  const auto done = std::make_shared<std::atomic<bool>>(false);
  // Each case is set so that one limit alone can end it. The trickle brings 10 bytes a second
  // against a low speed limit of 512. The steady answer brings 100 bytes every 100 ms, about 1000
  // a second for three seconds, well above its limit of 1, so only the deadline of 1 can stop it.
  const struct {
    const char* name;
    long low_speed_limit, stall_timeout, request_deadline;
    std::function<void(httplib::Response&)> answer;
    const char* reason;
  } cases[] = {
      // The answer would come, complete, after two seconds; it stops waiting once the client
      // has given up, so that the server is not held up at the end of the case.
      {"stalled", 512, 1, 300,
       [done](httplib::Response& res) {
         // Waits in 200 steps of 10 ms, two seconds in all, and looks at the flag between them.
         for (int i = 0; i < 200 && !*done; ++i) std::this_thread::sleep_for(milliseconds(10));
         res.set_content("late", "text/html");
       },
       "too slow"},
      {"trickling: 10 bytes a second", 512, 1, 300,
       [done](httplib::Response& res) { send_slowly(res, done, 40, 1, milliseconds(100)); },
       "too slow"},
      {"steady, past the deadline", 1, 30, 1,
       [done](httplib::Response& res) { send_slowly(res, done, 3000, 100, milliseconds(100)); },
       "timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *done = false;
    LocalServer site;
    site.server().Get("/profile.php",
                      [&c](const httplib::Request&, httplib::Response& res) { c.answer(res); });
    site.start();
    Settings settings = site_at(site.base());
    settings.low_speed_limit = c.low_speed_limit;
    settings.stall_timeout = c.stall_timeout;
    settings.request_deadline = c.request_deadline;
    try {
      Session(settings).get("profile.php", "id=1");
      ADD_FAILURE() << "no RequestError";
    } catch (const RequestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      // Slow transfers and a passed deadline word their messages differently but share this one
      // problem kind.
      EXPECT_EQ(e.problem(), RequestProblem::timed_out);
    }
    *done = true;
  }
}

TEST(Session, ThreadsShareTheCookieStoreSafely) {
  LocalServer site;
  std::atomic<int> counter{0};
  site.server().Get("/profile.php", [&](const httplib::Request&, httplib::Response& res) {
    // Each answer sets a new value for the same cookie, so the threads keep rewriting one entry of
    // the shared store while others read it to send.
    res.set_header("Set-Cookie", "n=" + std::to_string(counter++) + "; Path=/");
    res.set_content("ok", "text/plain");
  });
  site.start();
  Session session(site_at(site.base()));
  // The threads only count good answers; the single check follows after all have been joined.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        if (session.get("profile.php", "id=1") == "ok") ++good;
    });
  for (auto& thread : threads) thread.join();
  // 4 threads times 20 requests: one wrong body is enough to miss the total.
  EXPECT_EQ(good, 80);
}

// The second guard of error messages: every secret goes, wherever and however often it
// stands, and nothing else is touched.
TEST(Redact, HidesEverySecretAndNothingElse) {
  // In "pwpw" the search must go on directly behind the first replacement to find the second. The
  // case with two secrets lists them in the opposite order to the text, so the result must not
  // depend on the order of the list.
  const struct {
    std::string text;
    std::vector<std::string> secrets;
    std::string expect;
  } cases[] = {
      {"", {"pw"}, ""},
      {"no secret here", {"pw"}, "no secret here"},
      {"login with pw failed", {"pw"}, "login with [hidden] failed"},
      {"pwpw and pw", {"pw"}, "[hidden][hidden] and [hidden]"},
      {"a@b.c said s3cr3t", {"s3cr3t", "a@b.c"}, "[hidden] said [hidden]"},
      // A secret inside the replacement text must not be found again.
      {"hid", {"hid"}, "[hidden]"},
      {"x", {""}, "x"},
      {"пароль: тайна", {"тайна"}, "пароль: [hidden]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::redact(c.text, c.secrets), c.expect);
  }
}

}  // namespace
}  // namespace krugovid
