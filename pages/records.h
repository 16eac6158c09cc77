// The person, community and interest records that the page readers make and the
// friend map, the layout and the report read.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krugovid {

struct PersonData;

/// One entry of a person map: an id and the record that stands under it.
using PersonEntry = std::pair<const std::string, PersonData*>;

/// Person records keyed by id, each id once, in the order in which the ids were put in; a
/// loop over the map gives (id, record) pairs in that order. The records are not owned: a
/// run's RecordStore owns them. An entry stays where it is while the map does not grow, so
/// the friend map's entries can be pointed at (PersonRefs).
///
/// Look-ups are not safe from two threads at once: a map of more than a few entries makes its
/// index of ids at the first look-up. A run's records belong to one thread at a time.
class PersonMap {
 public:
  using iterator = std::vector<PersonEntry>::iterator;
  using const_iterator = std::vector<PersonEntry>::const_iterator;

  PersonMap() = default;
  /// The entries in this order; an id given twice keeps its first place and its last record.
  PersonMap(std::initializer_list<std::pair<std::string, PersonData*>> entries);
  PersonMap(const PersonMap& other) : entries_(other.entries_) {}
  PersonMap& operator=(const PersonMap& other);
  PersonMap(PersonMap&&) noexcept = default;
  PersonMap& operator=(PersonMap&&) noexcept = default;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) { entries_.reserve(n); }

  /// The entry of the id, or nullptr.
  const PersonEntry* entry(std::string_view id) const;
  /// The record under the id, or nullptr when the id is not in the map.
  PersonData* find(std::string_view id) const;
  /// The record under the id; throws std::out_of_range when the id is not in the map.
  PersonData* at(std::string_view id) const;
  bool contains(std::string_view id) const { return entry(id) != nullptr; }
  /// The record under the id, put in last with no record when the id was not there.
  PersonData*& operator[](std::string_view id);
  /// Puts an id in last without looking: the caller knows it is not in the map yet.
  void append(std::string id, PersonData* person) { entries_.emplace_back(std::move(id), person); }

  /// The same ids in the same order with the same records.
  bool operator==(const PersonMap& other) const { return entries_ == other.entries_; }

 private:
  static constexpr size_t kSearched = 8;  // maps up to this size are searched, not indexed
  static constexpr size_t kNowhere = static_cast<size_t>(-1);

  // The place of the id's entry, or kNowhere.
  size_t place(std::string_view id) const;

  std::vector<PersonEntry> entries_;
  // Place by id of the first entries; entries are only ever added at the end, so it is
  // brought up to date by adding the newer ones.
  mutable absl::flat_hash_map<std::string, uint32_t> index_;
};

/// Some entries of one person map, pointed at: the ids and the records are the map's own,
/// so a record that replaces another under an id is seen through every list at once.
using PersonRefs = std::vector<const PersonEntry*>;

/// Whether id a comes before id b where the report and its page break ties by id: ids of
/// digits alone (the empty id among them) by their numbers, equal numbers by text ("010"
/// before "10"), before every other id, which go by code point: "" < "9" < "10" < "10a" < "9a".
/// testing/testdata/id_order.json holds the cases that this and the page's compareIds agree on.
bool id_before(std::string_view a, std::string_view b);

/// The number that an id's text writes, where the text is the number's own decimal form: no
/// sign, no leading zero, at most 19 digits. "4096" -> 4096, "0" -> 0; "", "007" and "12a" ->
/// nothing. Such ids are found by their number, which costs less than their text.
inline std::optional<uint64_t> id_number(std::string_view id) {
  if (id.empty() || id.size() > 19 || (id[0] == '0' && id.size() > 1)) return std::nullopt;
  uint64_t number = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return number;
}

/// One interest that profiles name, with the people who name it.
struct Interest {
  explicit Interest(std::string text) : name(std::move(text)) {}
  virtual ~Interest() = default;

  /// Number of members.
  int get_size() const { return static_cast<int>(members.size()); }

  std::string name;
  PersonMap members;
};

/// One community ("club" + id on the site).
struct GroupData : Interest {
  GroupData(std::string id, std::string text) : Interest(std::move(text)), idnum(std::move(id)) {}

  std::string idnum;
};

inline constexpr const char* kNotGiven = "не указан";

/// One person. The person owns the community and interest records its profile made;
/// those refer back to their members without owning them.
struct PersonData {
  PersonData(std::string id, std::string full_name)
      : name(std::move(full_name)), idnum(std::move(id)) {}
  PersonData(const PersonData&) = delete;
  PersonData& operator=(const PersonData&) = delete;

  std::string name;
  std::string idnum;
  std::string faculty;
  std::string univer;
  std::string dept;
  // For a friend, the mutual friends in the order of the user's friend list; for the user,
  // every entry of the friend map. Entries of the friend map.
  PersonRefs friends;
  double x = 0;
  int y = 0;
  bool tr = false;
  int total_friends_num = 0;
  std::map<std::string, std::unique_ptr<GroupData>> groups;
  std::map<std::string, std::unique_ptr<Interest>> interests;
  std::string homepage;
  std::string icq;
  std::string marital = kNotGiven;
  std::string sex = kNotGiven;
};

/// Owns person records so that maps can share them freely; everything goes when the store goes.
class RecordStore {
 public:
  /// Takes ownership of a record and returns it for sharing.
  PersonData* adopt(std::unique_ptr<PersonData> person) {
    return people_.emplace_back(std::move(person)).get();
  }
  PersonData* make(std::string idnum, std::string name) {
    return adopt(std::make_unique<PersonData>(std::move(idnum), std::move(name)));
  }
  size_t size() const { return people_.size(); }

 private:
  std::deque<std::unique_ptr<PersonData>> people_;
};

}  // namespace krugovid
