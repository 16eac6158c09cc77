#include "access/companion.h"

#include <gtest/gtest.h>

#include "testing/local_server.h"
#include "testing/request_log.h"

namespace krugovid {
namespace {

using testing::LocalServer;
using testing::RequestLog;
using testing::test_certificates;

// One HTTPS server on localhost plays both the social network and the companion server, so a
// cookie of the session would be sent to the companion requests if they used its store.
class Companion : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = https_.server();
    server.Get("/login.php", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.set_header("Set-Cookie", "session=secret; Path=/");
      res.set_content("profile", "text/html");
    });
    server.Get("/head.html", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.set_content("<html><script>", "text/html");
    });
    server.Get("/moved", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.set_header("Set-Cookie", "hop=1; Path=/");
      res.set_redirect("/head.html");
    });
    server.Get("/to-http", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.set_redirect(plain_.base() + "/head.html");
    });
    server.Get("/broken", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.status = 500;
    });
    server.Post("/upload.cgi", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.status = req.get_param_value("fail") == "1" ? 500 : 200;
      res.set_content("thanks", "text/plain");
    });
    https_.start();
    plain_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.set_content("plain", "text/html");
    });
    plain_.start();
    settings_.network_base = https_.base();
    settings_.ca_file = test_certificates().ca_cert;
  }

  RequestLog log_;
  LocalServer https_{test_certificates().server_cert, test_certificates().server_key};
  LocalServer plain_;
  Settings settings_;
};

TEST_F(Companion, GetSendsNoCookieOfTheSessionAndNoUserAgent) {
  Session session(settings_);
  ASSERT_EQ(session.login("a@b.ru", "pw"), "profile");
  EXPECT_EQ(companion_get(settings_, https_.base() + "/head.html"), "<html><script>");
  const auto seen = log_.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/head.html");
  EXPECT_EQ(seen[1].cookie, "");
  EXPECT_FALSE(seen[1].has_user_agent) << seen[1].user_agent;
  // The session itself would have sent it.
  session.get("head.html", "x=1");
  EXPECT_EQ(log_.all()[2].cookie, "session=secret");
}

TEST_F(Companion, RedirectsKeepCookiesOfTheirOwnStoreWhichStartsEmptyEachTime) {
  EXPECT_EQ(companion_get(settings_, https_.base() + "/moved"), "<html><script>");
  EXPECT_EQ(companion_get(settings_, https_.base() + "/head.html"), "<html><script>");
  const auto seen = log_.all();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].cookie, "hop=1");  // the hop's cookie goes on to the next hop
  EXPECT_EQ(seen[2].cookie, "");       // and not to a later request
}

TEST_F(Companion, FailuresAreRequestErrors) {
  struct {
    std::string name, url;
    size_t requests;  // how many reached a handler
  } cases[] = {
      {"plain http is refused before sending", plain_.base() + "/head.html", 0},
      {"no scheme", "127.0.0.1/head.html", 0},
      {"redirect to plain http", https_.base() + "/to-http", 1},
      {"status 500", https_.base() + "/broken", 1},
      {"missing page", https_.base() + "/nothing", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = log_.size();
    EXPECT_THROW(companion_get(settings_, c.url), RequestError);
    EXPECT_EQ(log_.size() - before, c.requests);
  }
  EXPECT_THROW(companion_post(settings_, https_.base() + "/upload.cgi?fail=1", "text/plain", "x"),
               RequestError);
  EXPECT_THROW(companion_post(settings_, plain_.base() + "/upload.cgi", "text/plain", "x"),
               RequestError);
}

TEST_F(Companion, UntrustedCertificateFails) {
  const CompanionConnections keep;
  // A connection that trusted the CA file stays open for later requests; it must not serve a
  // request that does not trust it.
  EXPECT_EQ(companion_get(settings_, https_.base() + "/head.html"), "<html><script>");
  Settings untrusted = settings_;
  untrusted.ca_file.clear();
  EXPECT_THROW(companion_get(untrusted, https_.base() + "/head.html"), RequestError);
  EXPECT_THROW(companion_post(untrusted, https_.base() + "/upload.cgi", "text/plain", "x"),
               RequestError);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(Companion, RequestsShareOneConnectionWhileTheyAreKept) {
  {
    const CompanionConnections keep;
    EXPECT_EQ(companion_get(settings_, https_.base() + "/moved"), "<html><script>");
    companion_post(settings_, https_.base() + "/upload.cgi", "text/plain", "x");
  }
  // Without a keeper each request has a connection of its own, as has a request after the
  // keeper's end.
  EXPECT_EQ(companion_get(settings_, https_.base() + "/head.html"), "<html><script>");
  const auto seen = log_.all();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_NE(seen[0].client_port, 0);
  EXPECT_EQ(seen[1].client_port, seen[0].client_port);
  EXPECT_EQ(seen[2].client_port, seen[0].client_port);
  EXPECT_NE(seen[3].client_port, seen[0].client_port);
  EXPECT_EQ(seen[2].cookie, "");  // the redirect's cookie stayed with its own request
}

TEST_F(Companion, PostSendsTheExactBodyAndContentType) {
  static constexpr char kStart[] = "--B\r\nbinary \0\x98\xFF\r\n--B--\r\n\r\n";
  std::string body(kStart, sizeof kStart - 1);
  body += std::string(5000, 'x');  // large enough that curl would otherwise ask to continue
  companion_post(settings_, https_.base() + "/upload.cgi", "application/x-krugovid-test", body);
  const auto seen = log_.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].content_type, "application/x-krugovid-test");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_FALSE(seen[0].has_expect);
  EXPECT_FALSE(seen[0].has_user_agent);
  EXPECT_EQ(seen[0].cookie, "");
}

}  // namespace
}  // namespace krugovid
