// How a report body names people: as the site names them, or by pseudonyms for an anonymous
// upload, in which no name, id or link of the site is left.
#pragma once

#include <string>
#include <unordered_map>

#include "map/friend_map.h"

namespace krugovid {

class Pseudonyms {
 public:
  /// Everyone as the site names them.
  Pseudonyms() = default;

  /// "Я" for the user; "Друг 1", "Друг 2", ... for the friends in name order (equal names by
  /// id), each with its number as id; "Друг друга 1", ... for the friends of friends, with no
  /// id. The user's id becomes "0".
  explicit Pseudonyms(const FineImageProducer& fip);

  /// Whether names, ids and the site's links are hidden.
  bool active() const { return active_; }

  /// The name shown for the person with this id (the user's, a friend's or a friend of a
  /// friend's); `name` itself when not active. Throws std::logic_error for an unknown id.
  std::string name(const std::string& id, const std::string& name) const;

  /// The id shown for the user or a friend; `id` itself when not active. Throws
  /// std::logic_error for an id that has no number.
  std::string id(const std::string& id) const;

 private:
  struct Alias {
    std::string id;  // empty: none
    std::string name;
  };
  const Alias& alias(const std::string& id) const;

  bool active_ = false;
  std::unordered_map<std::string, Alias> aliases_;
};

}  // namespace krugovid
