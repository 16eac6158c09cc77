/*
 * Runs the demo site's sessions and pages over HTTP. A good login stores a one-time token and
 * sends the browser to the second hop, which trades that token for a session; the profile and
 * friend pages then look the session up on each request. Handlers may run at the same time, so
 * both token maps are touched only under mutex_ and the page count is atomic, while the network
 * itself is only read. The login form and club pages need no session.
 */
#include "demo/site/demo_site.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "demo/site/site_pages.h"

namespace krugovid::demo {

namespace {

const char kHtml[] = "text/html; charset=windows-1251";

// 32 hex digits of 4 random bits each, 128 bits in all. The lock is needed because concurrent
// logins share the one random_device.
std::string random_token() {
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard<std::mutex> lock(mutex);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out += kHex[device() & 15];
  return out;
}

bool same_ascii_text_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 127 can be, hence
           // the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void set_cookie(httplib::Response& res, const std::string& name, const std::string& value) {
  res.set_header("Set-Cookie", name + "=" + value + "; Path=/; HttpOnly");
}

}  // namespace

// Splits each Cookie header at ";" and compares whole names: from "a=1; remixsid=abc" the second
// pair is " remixsid=abc", which loses its leading space and is cut at "=" into name and value.
// The first match wins, and a pair without "=" is skipped.
std::string cookie_value(const httplib::Request& req, const std::string& name) {
  const auto count = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string header = req.get_header_value("Cookie", i);
    std::size_t pos = 0;
    while (pos < header.size()) {
      std::size_t end = header.find(';', pos);
      if (end == std::string::npos) end = header.size();
      std::string pair = header.substr(pos, end - pos);
      pair.erase(0, pair.find_first_not_of(' '));
      const std::size_t eq = pair.find('=');
      if (eq != std::string::npos && pair.compare(0, eq, name) == 0) return pair.substr(eq + 1);
      pos = end + 1;
    }
  }
  return "";
}

DemoSite::DemoSite(SiteWorld world, SiteOptions options)
    : world_(std::move(world)), options_(options) {}

// The handlers keep a bare pointer to this object.
void DemoSite::install(httplib::Server& server) {
  server.Get("/login.php", [this](const auto& req, auto& res) { login(req, res); });
  server.Get("/auth.php", [this](const auto& req, auto& res) { auth(req, res); });
  server.Get("/home.php", [this](const auto& req, auto& res) { home(req, res); });
  server.Get("/profile.php", [this](const auto& req, auto& res) { page(req, res, false); });
  server.Get("/friend.php", [this](const auto& req, auto& res) { page(req, res, true); });
  const auto start = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(login_page(req.has_param("err")), kHtml);
  };
  server.Get("/", start);
  server.Get("/index.php", start);
  server.Get(R"(/club(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    for (const Club& club : world_.clubs) {
      if (club.id == req.matches[1].str()) {
        res.set_content(club_page(world_, club), kHtml);
        return;
      }
    }
    res.status = 404;
    res.set_content(not_found_page(), kHtml);
  });
}

void DemoSite::login(const httplib::Request& req, httplib::Response& res) {
  // The blank form is shown only when both fields are missing; a request with just one counts as a
  // failed login.
  if (!req.has_param("email") && !req.has_param("pass")) {
    res.set_content(login_page(false), kHtml);
    return;
  }
  if (!same_ascii_text_ignoring_case(req.get_param_value("email"), kDemoEmail) ||
      req.get_param_value("pass") != kDemoPassword) {
    res.set_redirect("/index.php?err=1");
    return;
  }
  const std::string token = random_token();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 is the index of the account's owner in world_.people.
    pending_logins_[token] = 0;
  }
  set_cookie(res, kLoginCookie, token);
  res.set_redirect("/auth.php?act=login&to=home");
}

void DemoSite::auth(const httplib::Request& req, httplib::Response& res) {
  const std::string token = cookie_value(req, kLoginCookie);
  int person = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_logins_.find(token);
    if (it != pending_logins_.end()) {
      person = it->second;
      // Erased under the same lock as the lookup, so two requests with one token cannot both open
      // a session.
      pending_logins_.erase(it);
    }
  }
  if (person < 0) {
    res.status = 403;
    res.set_content(forbidden_page(), kHtml);
    return;
  }
  const std::string session = random_token();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[session] = person;
  }
  // The attribute rides along in the value: the header reads "remixlhk=deleted; Max-Age=0; Path=/;
  // HttpOnly", which makes the browser drop the cookie.
  set_cookie(res, kLoginCookie, "deleted; Max-Age=0");
  set_cookie(res, kSessionCookie, session);
  res.set_redirect("/home.php");
}

const SitePerson* DemoSite::session_owner(const httplib::Request& req) const {
  const std::string session = cookie_value(req, kSessionCookie);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(session);
  // The pointer stays good after the lock is released, as the lock covers only the map and the
  // people are not changed while serving.
  return it == sessions_.end() ? nullptr : &world_.people[it->second];
}

void DemoSite::home(const httplib::Request& req, httplib::Response& res) {
  const SitePerson* owner = session_owner(req);
  if (!owner) {
    res.status = 403;
    res.set_content(forbidden_page(), kHtml);
    return;
  }
  res.set_content(profile_page(world_, *owner, options_.profile_bytes), kHtml);
}

void DemoSite::page(const httplib::Request& req, httplib::Response& res, bool friends) {
  if (!session_owner(req)) {
    res.status = 403;
    res.set_content(forbidden_page(), kHtml);
    return;
  }
  // Counted after the session check and before the id lookup, so refused requests do not count but
  // unknown ids do. With a limit of 3, requests 3, 6 and 9 get the rate-limit page, profiles and
  // friend lists counted together.
  const long n = ++page_requests_;
  if (options_.rate_limit > 0 && n % options_.rate_limit == 0) {
    res.set_content(rate_limit_page(), kHtml);
    return;
  }
  const SitePerson* person = world_.find(req.get_param_value("id"));
  if (!person) {
    res.status = 404;
    res.set_content(not_found_page(), kHtml);
    return;
  }
  res.set_content(friends ? friends_page(world_, *person)
                          : profile_page(world_, *person, options_.profile_bytes),
                  kHtml);
}

}  // namespace krugovid::demo
