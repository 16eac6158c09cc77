// The demo site's protocol: the login redirect chain, the session gate and the rate limit.
#include "demo/site/demo_site.h"

#include <gtest/gtest.h>

#include <map>

#include "demo/site/site_pages.h"
#include "pages/friends_reader.h"
#include "pages/profile_reader.h"
#include "testing/local_server.h"

namespace krugovid::demo {
namespace {

using Jar = std::map<std::string, std::string>;

// A site on a local server for the length of one test. The server is declared after the site and
// so destroyed first, which keeps the site alive for as long as handlers can run.
class RunningSite {
 public:
  explicit RunningSite(int rate_limit = 0) : site_(make_world(80, 4), SiteOptions{rate_limit}) {
    site_.install(server_.server());
    server_.start();
  }
  const SiteWorld& world() const { return site_.world(); }
  httplib::Client client() const { return httplib::Client(server_.base()); }

 private:
  DemoSite site_;
  testing::LocalServer server_;
};

// Joins the jar as a browser would send it, for example "a=1; b=2".
std::string cookie_header(const Jar& jar) {
  std::string out;
  for (const auto& [name, value] : jar) out += (out.empty() ? "" : "; ") + name + "=" + value;
  return out;
}

// One GET with the jar's cookies; the answer's Set-Cookie headers go into the jar.
httplib::Result get(httplib::Client& client, const std::string& path, Jar& jar) {
  httplib::Headers headers;
  if (!jar.empty()) headers.emplace("Cookie", cookie_header(jar));
  auto res = client.Get(path.c_str(), headers);
  if (res) {
    for (std::size_t i = 0; i < res->get_header_value_count("Set-Cookie"); ++i) {
      const std::string c = res->get_header_value("Set-Cookie", i);
      // For "remixsid=abc; Path=/" eq is 8 and end is 12, so the value is the 3 characters from
      // position 9.
      const auto eq = c.find('='), end = c.find(';');
      const std::string name = c.substr(0, eq), value = c.substr(eq + 1, end - eq - 1);
      // The site removes a cookie by sending it with Max-Age=0; storing it instead would leave the
      // word "deleted" in the jar as a value.
      if (c.find("Max-Age=0") != std::string::npos) {
        jar.erase(name);
      } else {
        jar[name] = value;
      }
    }
  }
  return res;
}

// Follows redirects as krugovid's client does, counting the hops; returns the last answer.
httplib::Result follow(httplib::Client& client, std::string path, Jar& jar, int& hops) {
  hops = 0;
  for (;;) {
    auto res = get(client, path, jar);
    // A failed request comes back as an empty result, so callers test it before reading the
    // status.
    if (!res || res->status != 302) return res;
    path = res->get_header_value("Location");
    // Ends a redirect loop: the eleventh 302 is returned as it is, and the caller's status check
    // fails.
    if (++hops > 10) return res;
  }
}

// Encoded because characters such as "@" or "&" in a value could otherwise be misread in the
// query.
std::string login_path(const std::string& email, const std::string& pass) {
  return "/login.php?email=" + httplib::detail::encode_query_param(email) +
         "&pass=" + httplib::detail::encode_query_param(pass);
}

TEST(DemoSite, LoginChainSetsTheSessionAndEndsOnTheOwnersProfile) {
  RunningSite site;
  const SitePerson& owner = site.world().people[0];
  // The second spelling differs only in case, which the e-mail check ignores.
  for (const std::string& email : {std::string(kDemoEmail), std::string("DEMO@Krugovid.Example")}) {
    SCOPED_TRACE(email);
    auto client = site.client();
    Jar jar;
    auto first = get(client, login_path(email, kDemoPassword), jar);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 302);
    EXPECT_TRUE(jar.count(kLoginCookie));
    // The first hop proves the password but opens no session; that takes the visit to /auth.php.
    EXPECT_FALSE(jar.count(kSessionCookie));

    int hops = 0;
    auto last = follow(client, first->get_header_value("Location"), jar, hops);
    ASSERT_TRUE(last);
    // The first redirect was taken by hand above, so only the one from /auth.php is counted.
    EXPECT_EQ(hops, 1);  // /auth.php, then /home.php
    ASSERT_EQ(last->status, 200);
    EXPECT_EQ(last->get_header_value("Content-Type"), "text/html; charset=windows-1251");
    EXPECT_TRUE(jar.count(kSessionCookie));
    EXPECT_FALSE(jar.count(kLoginCookie));  // used up on the way
    const auto me = parse_personal_page(last->body);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->idnum, owner.id);

    // The session opens every page.
    auto friends = get(client, "/friend.php?id=" + owner.id, jar);
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->status, 200);
    // The served page must survive krugovid's own reader with no friend lost.
    EXPECT_EQ(parse_friends_page(friends->body).size(), owner.friends.size());
    const SitePerson& pal = site.world().people[owner.friends.front()];
    auto profile = get(client, "/profile.php?id=" + pal.id, jar);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 200);
    // RunningSite leaves profile_bytes at 0, the same as the default used here, so the bodies can
    // be compared byte for byte.
    EXPECT_EQ(profile->body, profile_page(site.world(), pal));
    auto unknown = get(client, "/profile.php?id=1", jar);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
  }
}

// None of the jars holds a token that the site has issued, so both lookups fail: the session for
// the pages, the pending login for /auth.php.
TEST(DemoSite, PagesWithoutAValidSessionAreRefused) {
  RunningSite site;
  const std::string id = site.world().people[0].id;
  const struct {
    const char* what;
    Jar jar;
  } cases[] = {
      {"no cookie", {}},
      {"forged session", {{kSessionCookie, "0123456789abcdef0123456789abcdef"}}},
      {"empty session", {{kSessionCookie, ""}}},
      {"login cookie only", {{kLoginCookie, "whatever"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = site.client();
    for (const std::string& path : {"/profile.php?id=" + id, "/friend.php?id=" + id,
                                    std::string("/home.php"), std::string("/auth.php")}) {
      SCOPED_TRACE(path);
      // A fresh copy for each path, so that cookies from one answer cannot affect the next
      // request.
      Jar jar = c.jar;
      auto res = get(client, path, jar);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403);
      // A refusal must not hand out a session: the cookie may be in the jar only if the case
      // brought it.
      EXPECT_FALSE(jar.count(kSessionCookie) && !c.jar.count(kSessionCookie));
    }
  }

  // A login cookie works once: replaying it opens no second session.
  auto client = site.client();
  Jar jar;
  auto first = get(client, login_path(kDemoEmail, kDemoPassword), jar);
  ASSERT_TRUE(first);
  // Copied before the visit to /auth.php, whose answer removes the login cookie from the first
  // jar.
  Jar replay = jar;
  ASSERT_EQ(get(client, "/auth.php", jar)->status, 302);
  EXPECT_EQ(get(client, "/auth.php", replay)->status, 403);
}

// Each case is redirected from /login.php to the form with its error notice. The row without a
// password still sends an e-mail, so it counts as an attempt and does not get the blank form.
TEST(DemoSite, WrongLoginEndsOnThePasswordNotice) {
  RunningSite site;
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"wrong password", login_path(kDemoEmail, "krugovid2")},
      {"empty password", login_path(kDemoEmail, "")},
      {"unknown e-mail", login_path("nobody@krugovid.example", kDemoPassword)},
      {"no password", "/login.php?email=" + httplib::detail::encode_query_param(kDemoEmail)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = site.client();
    Jar jar;
    int hops = 0;
    auto res = follow(client, c.path, jar, hops);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Pages are served in windows-1251, so the text is converted before the search.
    EXPECT_NE(res->body.find(to_cp1251("пароль неверный")), std::string::npos);
    EXPECT_THROW(parse_personal_page(res->body), WrongPassword);
    // A failed login must leave no cookie, not even the one for the second hop.
    EXPECT_TRUE(jar.empty());
  }
}

TEST(DemoSite, RateLimitAnswersEveryNthPageRequest) {
  // Never, every request and every third. A new site for each limit starts the count from zero.
  for (int n : {0, 1, 3}) {
    SCOPED_TRACE(n);
    RunningSite site(n);
    auto client = site.client();
    Jar jar;
    int hops = 0;
    // The login's own hops do not count.
    ASSERT_EQ(follow(client, login_path(kDemoEmail, kDemoPassword), jar, hops)->status, 200);
    const SitePerson& owner = site.world().people[0];
    for (int i = 1; i <= 9; ++i) {
      SCOPED_TRACE(i);
      // Odd requests read the profile and even ones the friend list, which shows that both share
      // one count: at a limit of 3, requests 3 and 9 are profiles and 6 is a friend list.
      const std::string path = (i % 2 ? "/profile.php?id=" : "/friend.php?id=") + owner.id;
      auto res = get(client, path, jar);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      const bool limited = n > 0 && i % n == 0;
      // The limit page also comes with status 200, so only the body tells it apart.
      EXPECT_EQ(res->body == rate_limit_page(), limited);
      if (!limited && i % 2) {
        EXPECT_NE(parse_personal_page(res->body), nullptr);
      }
    }
  }
}

TEST(DemoSite, CookieValueFindsTheNamedCookieOnly) {
  httplib::Request req;
  // remixsidx is there to catch a match by prefix, and the second header to catch a search that
  // stops after the first. Asking for "remix" must find nothing, though two names begin with it.
  req.headers.emplace("Cookie", "a=1; remixsid=abc; remixsidx=no");
  req.headers.emplace("Cookie", "b=2");
  EXPECT_EQ(cookie_value(req, "remixsid"), "abc");
  EXPECT_EQ(cookie_value(req, "b"), "2");
  EXPECT_EQ(cookie_value(req, "remix"), "");
  EXPECT_EQ(cookie_value(req, "c"), "");
}

}  // namespace
}  // namespace krugovid::demo
