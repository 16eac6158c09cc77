// The page cache on disk (its layout: access/cache_folder.h), each page byte for byte as the
// site sent it. Missing pages are requested with growing pauses, up to 11 attempts.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "access/cache_folder.h"
#include "access/file_error.h"
#include "access/output_folder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "map/page_source.h"
#include "pages/records.h"
#include "pages/text.h"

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

/// The failure of a stored page that does not decode: the page's file, and the offset of the
/// byte in it when the failure points into `page` ("data/7/profile.html: cannot decode byte
/// 0x98 at offset 5012 from cp1251").
UnreadablePage unreadable_page(const std::string& file, std::string_view page,
                               const DecodeError& failure);

/// True when the body holds "Слишком быстро" (cp1251) followed by three bytes, none a line feed.
bool is_rate_limit_page(std::string_view body);

/// The pages that the friend map and the report read, through the cache. No symbolic link in
/// the cache is followed, at its root, a person's folder or a page: a link at a friend's
/// folder or page leaves that friend unread, with a note in the error log; one at the root,
/// or at the account's own folder or page, fails.
class DataHolder : public PageSource {
 public:
  /// The cache in `work`'s kCacheRoot: its files are made through `work`'s file layer and a
  /// failed request or a refused link is told in `work`'s error log. Nothing is touched on disk
  /// until a page is stored.
  DataHolder(const OutputFolder& work, const Session& session, Sleeper& sleeper);
  /// The cache at `folder`, which ends in "/", with the error log in the working directory.
  DataHolder(std::string folder, const Session& session, Sleeper& sleeper);

  /// The cache's root, ending in "/".
  const std::string& folder() const { return folder_; }

  /// Begins a run of the account with this id: a 404 for its own pages is a failed attempt
  /// like any other, since the run cannot go on without them, and the pages of others found
  /// gone on an earlier run are asked for again.
  void begin_run(const std::string& account_id);

  /// How the cache holds a person's page: `link` when a symbolic link stands at the person's
  /// folder or the page, which is never followed.
  enum class Stored { page, none, link };

  /// Whether the cache holds the page (whatever it is: reading it may still fail). Throws
  /// FileError when the cache's root is a link.
  Stored stored(const std::string& id, const std::string& cache_name) const;

  /// The stored page into `page`, with no request; Stored::none when the cache lacks it, and
  /// Stored::link, reading nothing, for a link. Throws FileError when the cache's root is a link
  /// or the page is there but cannot be read.
  Stored read_stored(const std::string& id, const std::string& cache_name, std::string& page) const;

  /// The failure of a read that met a link at the person's folder or page, naming the one that
  /// is a link: "cannot read the cached pages in data/6: it is a symbolic link".
  FileError link_error(const std::string& id, const std::string& cache_name) const;

  /// Tells in the error log that the friend is left unread since a link stands in the cache
  /// at the friend's folder or page (link_error). Never throws.
  void note_link(const std::string& id, const std::string& cache_name) const;

  /// Stores the answer's body (creates the folder first) unless it is a rate-limit page and
  /// no readable page of the site: a person's profile or a friend list is stored whatever
  /// its posts say. Throws WrongPassword, storing nothing, for the site's login form (a
  /// lost session), FileError when the folder or file cannot be made.
  void put_page(const std::string& id, const std::string& body, const std::string& cache_name);

  /// One request for "profile.php"/"friend.php"; on failure writes the error log and returns
  /// nothing, or throws PageGone when the answer was 404 or 410. Stopped passes through.
  virtual std::optional<std::string> load_page(const std::string& id, const std::string& page_name);

  /// The profile record through the cache (kProfilePage's pause), or nullptr when the page has none
  /// or is gone; UnreadablePage when it does not decode.
  std::unique_ptr<PersonData> get_personal_of(const std::string& id) override;

  /// The friend list through the cache (kFriendListPage's pause), empty when the page is gone; with
  /// nocache the stored list goes first. UnreadablePage when it does not decode.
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
  /// Stopped on a stop (access/stop.h), FileError when a page cannot be read or stored or a
  /// link stands in the cache, unless `unread_on_link` and the page is a friend's: then it is
  /// noted and nothing is returned.
  std::optional<std::string_view> fetch(const std::string& id, const std::string& cache_name,
                                        int pause, std::string& storage, bool unread_on_link);

 private:
  // The stored page into the first `size` bytes of `storage`, which only grows.
  Stored read_page(const std::string& id, const std::string& cache_name, std::string& storage,
                   size_t& size) const;

  OutputFolder work_;
  std::string folder_;
  const Session& session_;
  Sleeper& sleeper_;
  std::string account_id_;
  // Pages the site answered 404 or 410 for in this run, as id + "/" + cache name: asked once.
  std::unordered_set<std::string> gone_;
};

}  // namespace krugovid
