// The demo network's pages read in process: each page made as the demo site serves it and read
// by krugovid's own readers, for tools that build the friend map without a server or a cache.
#pragma once

#include <memory>
#include <string>

#include "demo/site/world.h"
#include "map/page_source.h"

namespace krugovid::demo {

class WorldPages : public PageSource {
 public:
  explicit WorldPages(const SiteWorld& world) : world_(world) {}

  /// Throws std::out_of_range for an id the network lacks.
  std::unique_ptr<PersonData> get_personal_of(const std::string& id) override;
  FriendList get_friends_of(const std::string& id, bool nocache) override;
  using PageSource::get_friends_of;

 private:
  const SitePerson& person(const std::string& id) const;
  const SiteWorld& world_;
};

}  // namespace krugovid::demo
