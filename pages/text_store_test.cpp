#include "pages/text_store.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace krugovid {
namespace {

// Every kept text stays as it was while many more, short and long, are kept after it.
TEST(TextStore, KeptTextsStayWhileMoreAreKept) {
  TextStore store;
  std::vector<std::pair<std::string, std::string_view>> kept;
  const size_t sizes[] = {0, 1, 15, 40, 16 * 1024 + 1, 64 * 1024, 70 * 1024, 3};
  for (int round = 0; round < 400; ++round) {
    const size_t size = sizes[round % std::size(sizes)];
    std::string text(size, static_cast<char>('a' + round % 26));
    if (!text.empty()) text.front() = static_cast<char>('A' + round % 26);
    const std::string_view view = store.keep(text);
    EXPECT_NE(view.data(), text.data());
    kept.emplace_back(std::move(text), view);
  }
  for (const auto& [text, view] : kept) EXPECT_EQ(view, text);
}

}  // namespace
}  // namespace krugovid
