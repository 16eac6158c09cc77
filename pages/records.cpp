#include "pages/records.h"

#include <algorithm>
#include <stdexcept>

namespace krugovid {

namespace {

bool digits_only(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits without their leading zeros: "007" -> "7", "0" -> "".
std::string_view number_digits(std::string_view id) {
  return id.substr(std::min(id.find_first_not_of('0'), id.size()));
}

}  // namespace

bool id_before(std::string_view a, std::string_view b) {
  const bool a_digits = digits_only(a);
  if (a_digits != digits_only(b)) return a_digits;
  if (a_digits) {
    const std::string_view x = number_digits(a);
    const std::string_view y = number_digits(b);
    if (x.size() != y.size()) return x.size() < y.size();
    if (x != y) return x < y;
  }
  // string_view compares bytes as unsigned, which for UTF-8 is code point order.
  return a < b;
}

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
