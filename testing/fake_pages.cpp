/*
 * Builds profile records and friend lists straight from stored FakeProfile values. Both reads go
 * through log first, which appends to `reads` and calls `on_read`, and only then look the id up,
 * so a read that throws is still on record.
 */
#include "testing/fake_pages.h"

#include "pages/text.h"

namespace krugovid::testing {

std::unique_ptr<PersonData> profile_record(const FakeProfile& p) {
  if (p.no_record) return nullptr;
  auto person = std::make_unique<PersonData>(p.id, p.name);
  person->univer = p.univer;
  person->faculty = p.faculty;
  person->dept = p.dept;
  // An empty sex or marital keeps what the PersonData constructor set; the texts around them are
  // copied even when empty.
  if (!p.sex.empty()) person->sex = p.sex;
  if (!p.marital.empty()) person->marital = p.marital;
  person->homepage = p.homepage;
  person->icq = p.icq;
  for (const auto& [id, name] : p.groups) {
    auto group = std::make_unique<GroupData>(id, name);
    // The raw pointer stays good after the return, which moves the unique_ptr and not the person.
    group->members.append(p.id, person.get());
    person->groups[id] = std::move(group);
  }
  for (const std::string& text : p.interests) {
    // Interests are keyed by the trimmed lower-case text, so "Chess " and "chess" end as one
    // entry.
    const std::string name = text_trim(to_lower(text));
    auto interest = std::make_unique<Interest>(name);
    interest->members.append(p.id, person.get());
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

FriendList FakePages::get_friends_of(const std::string& id, bool nocache) {
  log("friends " + id + (nocache ? " anew" : ""));
  const auto found = people_.find(id);
  if (found == people_.end()) throw PageMissing("no friend list page of " + id);
  FriendList list;
  for (const auto& [friend_id, name] : friend_entries(found->second, people_))
    list.add(friend_id, name);
  return list;
}

}  // namespace krugovid::testing
