// The page cache on disk: root/ID/profile.html and root/ID/friend.html, byte for byte as
// the site sent them. Missing pages are requested with growing pauses, up to 11 attempts.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "access/page_pauses.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "map/page_source.h"
#include "pages/records.h"

namespace krugovid {

/// No attempt stored the page: "can't download " + id.
class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The site answered 404 or 410 for a friend's page: the account is removed or hidden, and
/// no later attempt would change that.
class PageGone : public DownloadError {
 public:
  using DownloadError::DownloadError;
};

/// True when the body holds "Слишком быстро" (cp1251) followed by three bytes, none a line feed.
bool is_rate_limit_page(std::string_view body);

/// The pages that the friend map and the report read, through the cache.
class DataHolder : public PageSource {
 public:
  /// `folder` ends in "/"; nothing is touched on disk until a page is stored.
  DataHolder(std::string folder, const Session& session, Sleeper& sleeper);

  const std::string& folder() const { return folder_; }

  /// Begins a run of the account with this id: a 404 for its own pages is a failed attempt
  /// like any other, since the run cannot go on without them, and the pages of others found
  /// gone on an earlier run are asked for again.
  void begin_run(const std::string& account_id);

  /// True when the cache holds the page (whatever it is: reading it may still fail).
  bool has_stored(const std::string& id, const std::string& cache_name) const;

  /// The stored page into `page`, with no request; false when the cache lacks it. Throws
  /// FileError when the page is there but cannot be read.
  bool read_stored(const std::string& id, const std::string& cache_name, std::string& page) const;

  /// Stores the answer's body (creates the folder first) unless it is a rate-limit page and
  /// no readable page of the site: a person's profile or a friend list is stored whatever
  /// its posts say. Throws WrongPassword, storing nothing, for the site's login form (a
  /// lost session), FileError when the folder or file cannot be made.
  void put_page(const std::string& id, const std::string& body, const std::string& cache_name);

  /// One request for "profile.php"/"friend.php"; on failure writes the error log and returns
  /// nothing, or throws PageGone when the answer was 404 or 410. Stopped passes through.
  virtual std::optional<std::string> load_page(const std::string& id, const std::string& page_name);

  /// The profile record through the cache (pause kProfilePause), or nullptr when the page has
  /// none or is gone.
  std::unique_ptr<PersonData> get_personal_of(const std::string& id) override;

  /// The friend list through the cache (pause kFriendListPause), empty when the page is gone;
  /// with nocache the stored list goes first.
  FriendList get_friends_of(const std::string& id, bool nocache) override;
  using PageSource::get_friends_of;

  /// Empties the cache, keeping the root folder; nothing happens without a root. Throws
  /// FileError, before anything is removed, when the root is a symbolic link (what it points
  /// at lies outside the working folder), and at the first file or folder that cannot be
  /// removed.
  void delete_all();

 protected:
  /// The stored page, or up to 11 attempts with pauses k * pause; the view is into `storage`,
  /// whose room is reused. Throws DownloadError, PageGone at once when the site answers 404 or
  /// 410 for a page not the account's own, WrongPassword when it answers with its login form,
  /// Stopped on a stop (access/stop.h), FileError when a page cannot be read or stored.
  std::string_view fetch(const std::string& id, const std::string& cache_name, int pause,
                         std::string& storage);

 private:
  std::string folder_;
  const Session& session_;
  Sleeper& sleeper_;
  std::string account_id_;
  // Pages the site answered 404 or 410 for in this run, as id + "/" + cache name: asked once.
  std::unordered_set<std::string> gone_;
};

}  // namespace krugovid
