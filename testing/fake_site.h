// A small social network and companion server on 127.0.0.1 for whole runs in tests: the
// login with two redirects that set the session cookie, cp1251 profile and friend list
// pages that need that cookie, and an HTTPS companion with "head.html" and "upload.cgi".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/local_server.h"
#include "testing/page_writer.h"

namespace krugovid::testing {

/// The user "ivan@example.org" with password "secret" (id 100) and `friends` friends
/// (ids 101, 102, ...), all of one university, each friend with the user on its list.
FakePeople small_network(int friends);

/// The social network over HTTP, with the login and the session cookie.
class FakeSite {
 public:
  FakeSite(FakePeople people, std::string user_id, std::string email, std::string password);
  ~FakeSite();

  std::string base() const { return server_.base(); }

  /// Requests of "login.php" so far.
  int logins() const;
  /// Requests of "profile.php" for ids other than the user's so far.
  int friend_profile_requests() const;

  /// The `nth` request (from 1) of a friend's profile waits until release().
  void hold_friend_profile(int nth);
  /// The next login request waits, unanswered, until release(): a site that takes the
  /// connection and says nothing.
  void hold_login();
  /// True while a held request waits.
  bool holding() const;
  void release();

  /// The login's answer holds no profile (a page of something else).
  void answer_login_without_profile() { login_without_profile_ = true; }
  /// Every request of this id's friend list is answered 500.
  void fail_friend_list(const std::string& id);
  /// Every request of this id's profile and friend list is answered with `status` (404 or
  /// 410: a removed account).
  void answer_gone(const std::string& id, int status);

  /// The `nth` request (from 1) of a friend's profile sends its page one byte every half
  /// second, until the client goes or the site ends.
  void trickle_friend_profile(int nth);
  /// True while that page trickles.
  bool trickling() const { return trickling_; }

 private:
  const FakeProfile* find(const std::string& id) const;
  // The status answer_gone set for the id, or 0.
  int gone_status(const std::string& id) const;

  FakePeople people_;
  std::string user_id_;
  std::string email_;
  std::string password_;
  std::atomic<bool> login_without_profile_{false};
  mutable std::mutex mutex_;
  std::condition_variable released_;
  int logins_ = 0;
  int friend_profiles_ = 0;
  int hold_nth_ = 0;
  bool hold_login_ = false;
  bool holding_ = false;
  bool released_flag_ = false;
  std::vector<std::string> failing_lists_;
  std::map<std::string, int> gone_;
  int trickle_nth_ = 0;
  std::atomic<bool> trickling_{false};
  std::atomic<bool> ending_{false};
  LocalServer server_;
};

/// The companion server over HTTPS with the throwaway test CA (test_certificates()).
class FakeCompanion {
 public:
  FakeCompanion();
  ~FakeCompanion();

  std::string base() const { return server_.base(); }
  /// The CA file that makes its certificate trusted (Settings::ca_file).
  static std::string ca_file();

  /// The header page it serves.
  static std::string head();

  int head_requests() const;
  int uploads() const;
  /// The fields of the last upload: "username", "idnum", "submit" and "upload_file".
  std::map<std::string, std::string> last_upload() const;

  /// The statuses of the answers to the header page and to uploads (200 unless changed).
  std::atomic<int> head_status{200};
  std::atomic<int> upload_status{200};

  /// An answer to the header page other than head().
  struct HeadAnswer {
    std::string content_type;  // none is sent when empty
    std::string body;
    size_t piece = 0;                    // with `every`: the body goes `piece` bytes at a time
    std::chrono::milliseconds every{0};  // between pieces; 0: all at once
  };
  /// The header page is answered so from now on.
  void answer_head(HeadAnswer answer);

 private:
  mutable std::mutex mutex_;
  std::optional<HeadAnswer> head_answer_;
  std::atomic<bool> ending_{false};
  int heads_ = 0;
  int uploads_ = 0;
  std::map<std::string, std::string> last_upload_;
  LocalServer server_;
};

/// A base address on 127.0.0.1 where nothing listens; its port stays taken until the process
/// ends.
std::string closed_https_base();

}  // namespace krugovid::testing
