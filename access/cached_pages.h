// The page cache alone, for a run that asks no server anything: a friend whose pages the cache
// lacks costs no request but is left unread, as a hidden page is.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "access/data_holder.h"
#include "map/page_source.h"

namespace krugovid {

class CachedPages : public PageSource {
 public:
  explicit CachedPages(const DataHolder& cache) : cache_(cache) {}

  /// The cache's root, ending in "/".
  const std::string& folder() const { return cache_.folder(); }

  /// True when the cache holds both pages of the person. Throws FileError when a symbolic
  /// link stands at the cache's root or at the person's folder or pages (for the account's own
  /// pages, which the run cannot do without).
  bool has_pages(const std::string& id);

  /// The profile record from the cache; nullptr when the profile shows no person, when the
  /// cache lacks either page of the person, or when a link stands at the person's folder or
  /// pages (noted, DataHolder::note_link). Throws FileError when a page cannot be read,
  /// UnreadablePage when it does not decode.
  std::unique_ptr<PersonData> get_personal_of(const std::string& id) override;

  /// The friend list from the cache, never dropped (`nocache` is passed over); empty when
  /// get_personal_of gives nullptr for want of a page. Throws FileError when a page cannot be
  /// read, UnreadablePage when it does not decode.
  FriendList get_friends_of(const std::string& id, bool nocache) override;
  using PageSource::get_friends_of;

  /// The people asked for whose pages the cache lacks (not those behind a link).
  const std::unordered_set<std::string>& missing() const { return missing_; }

 private:
  // A person is read whole or not at all, and the answer is kept, so that every reader of the
  // run sees the same.
  bool whole(const std::string& id);
  // Reads one page of a person the cache holds whole; false when a link stood in its place.
  bool read(const std::string& id, const char* cache_name);

  const DataHolder& cache_;
  std::unordered_map<std::string, bool> whole_;
  std::unordered_set<std::string> missing_;
  std::string page_;
};

}  // namespace krugovid
