#include "testing/fake_pages.h"

#include "pages/text.h"

namespace krugovid::testing {

std::string listed_name(const FakeProfile& person) {
  return person.listed_name.empty() ? person.name : person.listed_name;
}

std::unique_ptr<PersonData> profile_record(const FakeProfile& p) {
  if (p.no_record) return nullptr;
  auto person = std::make_unique<PersonData>(p.id, p.name);
  person->univer = p.univer;
  person->faculty = p.faculty;
  person->dept = p.dept;
  if (!p.sex.empty()) person->sex = p.sex;
  if (!p.marital.empty()) person->marital = p.marital;
  person->homepage = p.homepage;
  person->icq = p.icq;
  for (const auto& [id, name] : p.groups) {
    auto group = std::make_unique<GroupData>(id, name);
    group->members[p.id] = person.get();
    person->groups[id] = std::move(group);
  }
  for (const std::string& text : p.interests) {
    const std::string name = text_trim(to_lower(text));
    auto interest = std::make_unique<Interest>(name);
    interest->members[p.id] = person.get();
    person->interests[name] = std::move(interest);
  }
  return person;
}

void FakePages::add(FakeProfile person) {
  const std::string id = person.id;
  people_.insert_or_assign(id, std::move(person));
}

void FakePages::log(std::string read) {
  reads.push_back(read);
  if (on_read) on_read(read);
}

std::unique_ptr<PersonData> FakePages::get_personal_of(const std::string& id) {
  log("profile " + id);
  const auto found = people_.find(id);
  if (found == people_.end()) throw PageMissing("no profile page of " + id);
  return profile_record(found->second);
}

FriendNames FakePages::get_friends_of(const std::string& id, bool nocache) {
  log("friends " + id + (nocache ? " anew" : ""));
  const auto found = people_.find(id);
  if (found == people_.end()) throw PageMissing("no friend list page of " + id);
  FriendNames list;
  for (const std::string& friend_id : found->second.friends) {
    const auto known = people_.find(friend_id);
    list[friend_id] = known == people_.end() ? "Некто " + friend_id : listed_name(known->second);
  }
  return list;
}

}  // namespace krugovid::testing
