// The person, community and interest records that the page readers make and the
// friend map, the layout and the report read.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace krugovid {

struct PersonData;

/// Person records keyed by id. Values are not owned: a run's RecordStore owns them.
using PersonMap = std::unordered_map<std::string, PersonData*>;

/// A friend list as read: each friend's name (first name, a space, last name) by id. Kept
/// apart from person records, which cost far more than a name: records are made only for
/// the people that a friend map keeps.
using FriendNames = std::unordered_map<std::string, std::string>;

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
  PersonMap friends;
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
