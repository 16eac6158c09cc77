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
  /// A copy of `text` that lives as long as the store.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    // A long text gets a block of its own and leaves the current one open.
    if (text.size() > kBlock / 4) return copy_into(std::make_unique<char[]>(text.size()), text);
    if (text.size() > kBlock - used_) {
      blocks_.push_back(std::make_unique<char[]>(kBlock));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    used_ += text.size();
    return {std::copy(text.begin(), text.end(), at) - text.size(), text.size()};
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;

  std::string_view copy_into(std::unique_ptr<char[]> block, std::string_view text) {
    char* at = block.get();
    std::copy(text.begin(), text.end(), at);
    // Kept in front of the current block, which stays the one to fill.
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(block));
    return {at, text.size()};
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = kBlock;  // no block yet: the first text opens one
};

}  // namespace krugovid
