/*
 * Answers page requests from FakeProfile records in memory, writing each page when load_page is
 * called, so a change to a person shows in the next call. The other helpers fill the fake site
 * with people, or edit a built friend map by hand while keeping its lists pointing at the map's
 * own entries.
 */
#include "testing/test_world.h"

#include <stdexcept>

namespace krugovid::testing {

std::optional<std::string> FakeSiteCache::load_page(const std::string& id,
                                                    const std::string& page_name) {
  // Counted before the lookup, so unknown ids and offline profiles count as well.
  ++requests;
  const auto found = people_.find(id);
  if (found == people_.end()) return std::nullopt;
  if (page_name == "profile.php")
    return profiles_offline ? std::nullopt : std::optional(profile_page(found->second));
  // Every page name but profile.php gets the friend list, which stays available while
  // profiles_offline is set.
  return friend_list_page(found->second, people_);
}

ReportWorld::ReportWorld() { settings.network_base = "http://site.test"; }

std::unique_ptr<FineImageProducer> ReportWorld::builder(const std::string& user_id, int upload,
                                                        ProgressCallback callback) {
  return std::make_unique<FineImageProducer>(site, user_id, upload, 1200, 650, std::move(callback));
}

// fip.myself must already be set, since its friend list is rebuilt here.
PersonData* add_friend_record(FineImageProducer& fip, const std::string& id,
                              const std::string& name) {
  PersonData* person = fip.store.make(id, name);
  fip.my_friends[id] = person;
  // The map may have moved its entries: the user's friends point at them anew.
  fip.myself->friends.clear();
  for (const PersonEntry& entry : fip.my_friends) fip.myself->friends.push_back(&entry);
  return person;
}

void set_mutual_friends(FineImageProducer& fip, PersonData& person,
                        const std::vector<std::string>& ids) {
  // Replaces the earlier list. An unknown id throws midway and leaves the person with just the
  // friends named before it.
  person.friends.clear();
  for (const std::string& id : ids) {
    const PersonEntry* entry = fip.my_friends.entry(id);
    if (entry == nullptr) throw std::invalid_argument("no friend " + id);
    person.friends.push_back(entry);
  }
}

FakeProfile department_member(std::string id, std::string name, std::vector<std::string> friends) {
  FakeProfile p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.univer = "МГУ";
  p.faculty = "ВМК";
  p.dept = "АСВК";
  p.friends = std::move(friends);
  return p;
}

// 101 and 202 list each other, while 101 lists 303 without being listed back, so there is both a
// two-way and a one-way case.
void add_three_friends(FakeSiteCache& site) {
  const auto person = department_member;
  site.add(person("1", "Имя Фамилия", {"101", "202", "303"}));
  site.add(person("101", "Имя1 Фамилия1", {"1", "202", "303"}));
  site.add(person("202", "Имя2 Фамилия2", {"1", "101"}));
  site.add(person("303", "Имя3 Фамилия3", {"1"}));
}

std::pair<std::string, std::string> split_details(const std::string& page) {
  // The last such tag counts, so the same text earlier in the page stays in the first part; the
  // two parts joined give the page again.
  const size_t at = page.rfind("<script type=\"application/json\" id=\"krugovid-details\">");
  if (at == std::string::npos) return {page, ""};
  return {page.substr(0, at), page.substr(at)};
}

}  // namespace krugovid::testing
