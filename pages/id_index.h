// Places of people by id, for lists that grow to many thousands of ids.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "pages/records.h"

namespace krugovid {

/// An id's place in a list kept beside the index. An id that writes a number (id_number) is
/// found by the number: hashing and comparing it touches nothing else in memory. Any other
/// id is found by its text, which the list keeps for as long as the index lives.
class IdIndex {
 public:
  /// The id's place, or nothing.
  std::optional<uint32_t> find(std::string_view id) const {
    if (const auto number = id_number(id)) {
      const auto found = numbered_.find(*number);
      if (found != numbered_.end()) return found->second;
      return std::nullopt;
    }
    const auto found = named_.find(id);
    if (found != named_.end()) return found->second;
    return std::nullopt;
  }

  /// The id's place and false; for an id without one, `add()` puts it in the list and gives
  /// its new place and the list's copy of the id's text, and the result is those and true.
  template <typename Add>
  std::pair<uint32_t, bool> place(std::string_view id, Add add) {
    bool added = false;
    // lazy_emplace hashes the id once and makes the entry only when the id is new.
    if (const auto number = id_number(id)) {
      const auto at = numbered_.lazy_emplace(*number, [&](const auto& make) {
        added = true;
        make(*number, add().first);
      });
      return {at->second, added};
    }
    const auto at = named_.lazy_emplace(id, [&](const auto& make) {
      added = true;
      const auto [new_place, kept] = add();
      make(kept, new_place);
    });
    return {at->second, added};
  }

  /// Starts fetching the memory that a look-up of the id will read.
  void prefetch(std::string_view id) const {
    if (const auto number = id_number(id))
      numbered_.prefetch(*number);
    else
      named_.prefetch(id);
  }

  /// Room for this many ids of numbers without growing.
  void reserve(size_t n) { numbered_.reserve(n); }

 private:
  absl::flat_hash_map<uint64_t, uint32_t> numbered_;
  absl::flat_hash_map<std::string_view, uint32_t> named_;  // views into the list's texts
};

}  // namespace krugovid
