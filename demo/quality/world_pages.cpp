/*
 * Answers page requests from the generated network: the id is looked up first, then the demo
 * site's page maker renders the page and krugovid's reader parses it, so an unknown id throws
 * before any page is made.
 */
#include "demo/quality/world_pages.h"

#include <stdexcept>

#include "demo/site/site_pages.h"
#include "pages/friends_reader.h"
#include "pages/profile_reader.h"

namespace krugovid::demo {

const SitePerson& WorldPages::person(const std::string& id) const {
  const SitePerson* found = world_.find(id);
  if (found == nullptr) throw std::out_of_range("the demo network has no person " + id);
  return *found;
}

std::unique_ptr<PersonData> WorldPages::get_personal_of(const std::string& id) {
  return parse_personal_page(profile_page(world_, person(id)));
}

FriendList WorldPages::get_friends_of(const std::string& id, bool) {
  return parse_friends_page(friends_page(world_, person(id)));
}

}  // namespace krugovid::demo
