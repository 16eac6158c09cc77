/*
 * Turns FakeProfile descriptions into page text and serves it from memory, so that the program's
 * own page readers do the parsing in tests. FakeSite::load_page looks up the person and picks
 * profile_page or friend_list_page by the page name; both build their text in UTF-8 and convert it
 * to cp1251 as the last step. ReportWorld::builder hands that site to a FineImageProducer, while
 * add_friend_record goes around the pages and puts a bare record into the map.
 */
#include "report/test_world.h"

#include "pages/text.h"

namespace krugovid::testing {

std::string profile_page(const FakeProfile& p) {
  std::string page = "<html><head><title>Сеть | " + p.name + "</title></head><body>\n";
  // This link with the person's id is all that no_record takes away. Groups, interests and the
  // other fields are still written, so a test can check that they are ignored.
  if (!p.no_record) page += "<a href='friend.php?id=" + p.id + "&1'>Друзья</a>\n";
  // An empty field writes nothing, so it is absent from the page rather than present with no text.
  auto search_link = [&page](const std::string& key, const std::string& text) {
    if (!text.empty()) page += "<a href='search.php?" + key + "=1'>" + text + "</a>\n";
  };
  search_link("uid", p.univer);
  search_link("fid", p.faculty);
  search_link("cid", p.dept);
  search_link("state", p.marital);
  search_link("sex", p.sex);
  for (const auto& [id, name] : p.groups) page += "<a href='club" + id + "'>" + name + "</a>\n";
  for (const std::string& interest : p.interests)
    page += "<a href='search.php?f=1&f3=x'>" + interest + "</a>\n";
  if (!p.homepage.empty())
    page +=
        "<tr><td class=\"label\">Веб-сайт:</td><td class=\"data\"><div class=\"dataWrap\">"
        "<a href=\"" +
        p.homepage + "\" target=\"_blank\">" + p.homepage + "</a></div></td>\n";
  if (!p.icq.empty())
    page += "<tr><td class=\"label\">ICQ:</td><td class=\"data\"><div class=\"dataWrap\">" + p.icq +
            "</div></td>\n";
  page += "</body></html>\n";
  // The literals and the profile fields are UTF-8 up to here. Converting once at the end keeps the
  // two encodings from mixing in one page.
  return utf8_to_cp1251(page);
}

std::string friend_list_page(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string list;
  for (const auto& [id, name] : entries) {
    // The first space divides the name: "Имя1 Фамилия1" gives f = "Имя1" and l = "Фамилия1".
    // Without a space, npos makes substr take the whole name as f, and l stays empty.
    const size_t space = name.find(' ');
    list += list.empty() ? "" : ",";
    list += "[" + id + ",{\"f\":\"" + name.substr(0, space) + "\",\"l\":\"" +
            (space == std::string::npos ? "" : name.substr(space + 1)) + "\"}]";
  }
  return utf8_to_cp1251("<html><body><script>friendsInfo = {\"list\":[" + list +
                        "]}</script></body></html>\n");
}

std::optional<std::string> FakeSite::load_page(const std::string& id,
                                               const std::string& page_name) {
  // Counted before the lookup, so a request for an unknown id counts too.
  ++requests;
  const auto found = people_.find(id);
  if (found == people_.end()) return std::nullopt;
  // Any other page name gets the friend list. It is still served while profiles_offline is set,
  // which lets a test fail the profiles alone.
  if (page_name == "profile.php")
    return profiles_offline ? std::nullopt : std::optional(profile_page(found->second));
  std::vector<std::pair<std::string, std::string>> entries;
  // A friend with no profile on the site still gets an entry, such as "Некто 999" for the id 999.
  for (const std::string& friend_id : found->second.friends) {
    const auto known = people_.find(friend_id);
    entries.emplace_back(friend_id,
                         known == people_.end() ? "Некто " + friend_id : known->second.name);
  }
  return friend_list_page(entries);
}

ReportWorld::ReportWorld() { settings.network_base = "http://site.test"; }

std::unique_ptr<FineImageProducer> ReportWorld::builder(const std::string& user_id, int upload,
                                                        ProgressCallback callback) {
  return std::make_unique<FineImageProducer>(site, user_id, upload, 1200, 650, std::move(callback));
}

PersonData* add_friend_record(FineImageProducer& fip, const std::string& id,
                              const std::string& name) {
  PersonData* person = fip.store.make(id, name);
  // An id already in the map now points to the new record.
  fip.my_friends[id] = person;
  return person;
}

void add_three_friends(FakeSite& site) {
  auto person = [](std::string id, std::string name, std::vector<std::string> friends) {
    FakeProfile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.univer = "МГУ";
    p.faculty = "ВМК";
    p.dept = "АСВК";
    p.friends = std::move(friends);
    return p;
  };
  site.add(person("1", "Имя Фамилия", {"101", "202", "303"}));
  site.add(person("101", "Имя1 Фамилия1", {"1", "202", "303"}));
  site.add(person("202", "Имя2 Фамилия2", {"1", "101"}));
  site.add(person("303", "Имя3 Фамилия3", {"1"}));
}

}  // namespace krugovid::testing
