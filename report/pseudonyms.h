// How a report body names people: as the site names them, or by pseudonyms for an anonymous
// upload, in which no name, id or link of the site is left, and no order that follows them.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "map/friend_map.h"

namespace krugovid {

class Pseudonyms {
 public:
  /// Everyone as the site names them.
  Pseudonyms() = default;

  /// "Я" for the user, with the id "0"; "Друг 1", "Друг 2", ... for the friends, each with its
  /// number as id; "Друг друга 1", ... for the friends of friends, with no id. The numbers
  /// follow an order drawn at random for each object: one that followed the names could be
  /// undone by anyone who has the user's friend list. For the same reason each friend takes
  /// the place on the map of a friend of the same circle drawn at random, since the layout
  /// puts every circle in name order.
  explicit Pseudonyms(const FineImageProducer& fip);

  /// Whether names, ids and the site's links are hidden.
  bool active() const { return active_; }

  /// The name shown for the person with this id (the user's, a friend's or a friend of a
  /// friend's); `name` itself when not active. Throws std::logic_error for an unknown id.
  std::string name(const std::string& id, const std::string& name) const;

  /// The id shown for the user or a friend; `id` itself when not active. Throws
  /// std::logic_error for an id that has no number.
  std::string id(const std::string& id) const;

  /// The friend whose place (x, y and half) the friend `person`, under `id`, takes on the map:
  /// `person` itself when not active.
  const PersonData& seat(const std::string& id, const PersonData& person) const;

  /// The number of the person with this id (0 for the user); throws std::logic_error for an
  /// unknown id.
  size_t number(const std::string& id) const { return alias(id).number; }

  /// Puts the ids of friends, or of friends of friends, in the order of their numbers; when
  /// not active, leaves them as they are. Throws std::logic_error for an unknown id.
  void arrange(std::vector<std::string>& ids) const;

 private:
  struct Alias {
    std::string id;  // empty: none
    std::string name;
    size_t number = 0;
    const PersonData* seat = nullptr;  // friends only
  };
  const Alias& alias(const std::string& id) const;

  bool active_ = false;
  std::unordered_map<std::string, Alias> aliases_;
};

}  // namespace krugovid
