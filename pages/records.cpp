#include "pages/records.h"

#include <stdexcept>

namespace krugovid {

PersonMap::PersonMap(std::initializer_list<std::pair<std::string, PersonData*>> entries) {
  entries_.reserve(entries.size());
  for (const auto& [id, person] : entries) (*this)[id] = person;
}

PersonMap& PersonMap::operator=(const PersonMap& other) {
  // The entries' ids are const, so the copy is made whole and moved in.
  if (this != &other) *this = PersonMap(other);
  return *this;
}

size_t PersonMap::place(std::string_view id) const {
  if (entries_.size() <= kSearched) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == id) return i;
    return kNowhere;
  }
  for (size_t i = index_.size(); i < entries_.size(); ++i)
    index_.emplace(entries_[i].first, static_cast<uint32_t>(i));
  // The index hashes absl's own string_view, which the standard one does not turn into.
  const auto found = index_.find(absl::string_view(id.data(), id.size()));
  return found == index_.end() ? kNowhere : found->second;
}

const PersonEntry* PersonMap::entry(std::string_view id) const {
  const size_t i = place(id);
  return i == kNowhere ? nullptr : &entries_[i];
}

PersonData* PersonMap::find(std::string_view id) const {
  const PersonEntry* e = entry(id);
  return e == nullptr ? nullptr : e->second;
}

PersonData* PersonMap::at(std::string_view id) const {
  const PersonEntry* e = entry(id);
  if (e == nullptr) throw std::out_of_range("no person with the id " + std::string(id));
  return e->second;
}

PersonData*& PersonMap::operator[](std::string_view id) {
  if (const size_t i = place(id); i != kNowhere) return entries_[i].second;
  return entries_.emplace_back(std::string(id), nullptr).second;
}

}  // namespace krugovid
