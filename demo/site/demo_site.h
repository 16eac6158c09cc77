// The demo social network's HTTP side: the login redirect chain that sets the session
// cookies, the profile and friend list pages behind the session, and the rate limit.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "demo/site/world.h"

namespace krugovid::demo {

/// Cookie set by the first login hop and checked by the second.
inline constexpr char kLoginCookie[] = "remixlhk";
/// Cookie that every page request must carry.
inline constexpr char kSessionCookie[] = "remixsid";

struct SiteOptions {
  /// Every Nth page request gets the rate-limit page; 0 for never.
  int rate_limit = 0;
  /// Profile pages grow to about this many bytes with a wall of posts; 0 for no wall.
  std::size_t profile_bytes = 0;
};

/// Serves a generated network. Answers:
///   /login.php?email=&pass=  302 to /auth.php (sets the login cookie), which answers 302 to
///                            /home.php (sets the session cookie), the owner's profile;
///                            a wrong e-mail or password ends on a page with "пароль неверный";
///   /profile.php?id=, /friend.php?id=  the pages, 403 without a session, 404 for unknown ids;
///   /, /index.php, /club<id>  the login form and community pages, open to all.
class DemoSite {
 public:
  DemoSite(SiteWorld world, SiteOptions options);
  DemoSite(const DemoSite&) = delete;
  DemoSite& operator=(const DemoSite&) = delete;

  /// Registers the handlers; the site must outlive the server.
  void install(httplib::Server& server);

  const SiteWorld& world() const { return world_; }

 private:
  void login(const httplib::Request& req, httplib::Response& res);
  void auth(const httplib::Request& req, httplib::Response& res);
  void home(const httplib::Request& req, httplib::Response& res);
  void page(const httplib::Request& req, httplib::Response& res, bool friends);
  /// The person whose session the request carries, or nullptr.
  const SitePerson* session_owner(const httplib::Request& req) const;

  SiteWorld world_;
  SiteOptions options_;
  std::atomic<long> page_requests_{0};
  mutable std::mutex mutex_;
  std::unordered_map<std::string, int> pending_logins_;  // login cookie -> person index
  std::unordered_map<std::string, int> sessions_;        // session cookie -> person index
};

/// The value of a cookie in the request's Cookie headers, or "" when absent.
std::string cookie_value(const httplib::Request& req, const std::string& name);

}  // namespace krugovid::demo
