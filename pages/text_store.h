// Texts kept in large blocks, so that many short texts cost no allocation each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace krugovid {

class TextStore {
 public:
  /// Texts go into blocks of `block_size` bytes; a text over a quarter of that gets its own.
  explicit TextStore(size_t block_size = 64 * 1024) : block_(block_size), used_(block_size) {}

  /// A copy of `text` that lives as long as the store.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    // A long text gets a block of its own and leaves the current one open.
    if (text.size() > block_ / 4) return copy_into(std::make_unique<char[]>(text.size()), text);
    if (text.size() > block_ - used_) {
      blocks_.push_back(std::make_unique<char[]>(block_));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    used_ += text.size();
    return {std::copy(text.begin(), text.end(), at) - text.size(), text.size()};
  }

 private:
  std::string_view copy_into(std::unique_ptr<char[]> block, std::string_view text) {
    char* at = block.get();
    std::copy(text.begin(), text.end(), at);
    // Kept in front of the current block, which stays the one to fill.
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(block));
    return {at, text.size()};
  }

  size_t block_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_;  // starts full: the first text opens a block
};

}  // namespace krugovid
