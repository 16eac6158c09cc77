/*
 * Serves a person's profile and friend list from stored pages alone. Both getters first ask
 * whole(), which looks at the cache once per id and keeps the verdict in whole_, then read(),
 * which loads one page into the shared buffer page_ for the parser. Ids that fail are noted as
 * links or put in missing_; has_pages() instead looks afresh each time and throws on a link.
 */
#include "access/cached_pages.h"

#include "access/cache_folder.h"
#include "pages/friends_reader.h"
#include "pages/profile_reader.h"

namespace krugovid {
namespace {

using Stored = DataHolder::Stored;

// Both pages of a person: a link at either stands for both, named by `linked`.
Stored pages_of(const DataHolder& cache, const std::string& id, const char*& linked) {
  Stored both = Stored::page;
  for (const char* name : {kProfilePage.cache_name, kFriendListPage.cache_name}) {
    const Stored one = cache.stored(id, name);
    if (one == Stored::link) {
      linked = name;
      return Stored::link;
    }
    // No early return here, since a link outranks a missing page: with no profile and a link at
    // the friend list, the result is link, not none.
    if (one == Stored::none) both = Stored::none;
  }
  return both;
}

}  // namespace

bool CachedPages::has_pages(const std::string& id) {
  const char* linked = nullptr;
  const Stored pages = pages_of(cache_, id, linked);
  if (pages == Stored::link) throw cache_.link_error(id, linked);
  return pages == Stored::page;
}

bool CachedPages::whole(const std::string& id) {
  // Only a new id is inserted, so a link or a missing page is noted here once, however often the
  // person is asked for.
  auto [known, inserted] = whole_.try_emplace(id, false);
  if (inserted) {
    const char* linked = nullptr;
    const Stored pages = pages_of(cache_, id, linked);
    known->second = pages == Stored::page;
    if (pages == Stored::link)
      cache_.note_link(id, linked);
    else if (pages == Stored::none)
      missing_.insert(id);
  }
  return known->second;
}

bool CachedPages::read(const std::string& id, const char* cache_name) {
  const Stored found = cache_.read_stored(id, cache_name, page_);
  if (found == Stored::page) return true;
  // Changed since the first look: the person is unread from now on, for every reader.
  whole_[id] = false;
  if (found == Stored::link)
    cache_.note_link(id, cache_name);
  else
    missing_.insert(id);
  return false;
}

std::unique_ptr<PersonData> CachedPages::get_personal_of(const std::string& id) {
  // whole() must come first: read() would otherwise load one page of a person whose other page is
  // missing.
  if (!whole(id) || !read(id, kProfilePage.cache_name)) return nullptr;
  try {
    return parse_personal_page(page_);
  } catch (const DecodeError& failure) {
    throw unreadable_page(page_file(folder(), id, kProfilePage.cache_name).string(), page_,
                          failure);
  }
}

FriendList CachedPages::get_friends_of(const std::string& id, bool) {
  if (!whole(id) || !read(id, kFriendListPage.cache_name)) return {};
  try {
    return parse_friends_page(page_);
  } catch (const DecodeError& failure) {
    throw unreadable_page(page_file(folder(), id, kFriendListPage.cache_name).string(), page_,
                          failure);
  }
}

}  // namespace krugovid
