// A friend list as the friend list reader gives it: each person's id and name, in the order
// of the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pages/id_index.h"
#include "pages/text_store.h"

namespace krugovid {

class FriendList {
 public:
  struct Entry {
    std::string_view id;
    std::string_view name;  // first name, a space, last name
  };

  FriendList() = default;
  // The entries point into the list's own store of texts.
  FriendList(const FriendList&) = delete;
  FriendList& operator=(const FriendList&) = delete;
  FriendList(FriendList&&) = default;
  FriendList& operator=(FriendList&&) = default;

  /// Puts an entry last; an id that is listed already keeps its place and takes the new name:
  /// add("1", "А"), add("2", "Б"), add("1", "В") lists 1 "В", then 2 "Б".
  void add(std::string_view id, std::string_view name);

  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  /// The name listed under the id, or nothing.
  std::optional<std::string_view> find(std::string_view id) const;

  /// Room for this many entries without growing.
  void reserve(size_t n) {
    entries_.reserve(n);
    places_.reserve(n);
  }

 private:
  TextStore texts_{8 * 1024};
  std::vector<Entry> entries_;
  IdIndex places_;
};

}  // namespace krugovid
