#include "access/cached_pages.h"

#include "pages/friends_reader.h"
#include "pages/profile_reader.h"

namespace krugovid {

bool CachedPages::has_pages(const std::string& id) {
  return cache_.has_stored(id, "profile") && cache_.has_stored(id, "friend");
}

bool CachedPages::whole(const std::string& id) {
  auto [known, inserted] = whole_.try_emplace(id, false);
  if (inserted) {
    known->second = has_pages(id);
    if (!known->second) missing_.insert(id);
  }
  return known->second;
}

std::unique_ptr<PersonData> CachedPages::get_personal_of(const std::string& id) {
  if (!whole(id) || !cache_.read_stored(id, "profile", page_)) return nullptr;
  try {
    return parse_personal_page(page_);
  } catch (const DecodeError& failure) {
    throw unreadable_page(cache_.folder() + id + "/profile.html", page_, failure);
  }
}

FriendList CachedPages::get_friends_of(const std::string& id, bool) {
  if (!whole(id) || !cache_.read_stored(id, "friend", page_)) return {};
  try {
    return parse_friends_page(page_);
  } catch (const DecodeError& failure) {
    throw unreadable_page(cache_.folder() + id + "/friend.html", page_, failure);
  }
}

}  // namespace krugovid
