#include "pages/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pages/friend_list.h"
#include "pages/id_index.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

std::vector<std::string> ids_of(const PersonMap& map) {
  std::vector<std::string> ids;
  for (const auto& [id, unused] : map) ids.push_back(id);
  return ids;
}

// Small maps are searched and larger ones indexed; both must find every id, also those put in
// after the index was made, and nothing else.
TEST(PersonMap, KeepsTheOrderOfPuttingInAndFindsEveryIdAtAnySize) {
  RecordStore store;
  PersonMap map;
  std::vector<std::string> order;
  for (int i = 0; i < 40; ++i) {
    // Ids out of their numbers' order, so that only the order of putting in explains the map's.
    const std::string id = std::to_string((i * 17) % 41);
    map[id] = store.make(id, "N" + id);
    order.push_back(id);
    ASSERT_EQ(ids_of(map), order);
    for (const std::string& known : order) ASSERT_EQ(map.at(known)->idnum, known) << i;
    EXPECT_EQ(map.find("41"), nullptr);
    EXPECT_FALSE(map.contains(""));
  }
  // A record put under an id already there replaces its record in place.
  PersonData* other = store.make("x", "X");
  map["17"] = other;
  EXPECT_EQ(ids_of(map), order);
  EXPECT_EQ(map.at("17"), other);
  EXPECT_EQ(map.entry("17"), &*(map.begin() + 1));

  // A copy has the same entries and finds them in its own.
  const PersonMap copy = map;
  EXPECT_EQ(copy, map);
  EXPECT_EQ(copy.entry("17"), &*(copy.begin() + 1));
  try {
    (void)copy.at("41");
    ADD_FAILURE() << "found";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "no person with the id 41");
  }
}

TEST(PersonMap, AnIdGivenTwiceKeepsItsFirstPlaceAndItsLastRecord) {
  RecordStore store;
  PersonData* a = store.make("1", "A");
  PersonData* b = store.make("2", "B");
  PersonData* c = store.make("1", "C");
  const PersonMap map = {{"1", a}, {"2", b}, {"1", c}};
  EXPECT_EQ(ids_of(map), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(map.at("1"), c);
}

TEST(FriendList, AnIdListedAgainKeepsItsPlaceAndTakesTheNewName) {
  FriendList list;
  list.add("7", "А Б");
  list.add("", " ");
  list.add("10", "В Г");
  list.add("7", "Д Е");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [id, name] : list) entries.emplace_back(id, name);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"7", "Д Е"}, {"", " "}, {"10", "В Г"}}));
  EXPECT_EQ(list.find("7"), "Д Е");
  EXPECT_EQ(list.find(""), " ");
  EXPECT_EQ(list.find("1"), std::nullopt);

  // Moved, the entries still read.
  const FriendList moved = std::move(list);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved.find("10"), "В Г");
}

TEST(IdNumber, OnlyTheNumbersOwnDecimalFormIsANumber) {
  struct {
    std::string id;
    std::optional<uint64_t> number;
  } cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"9999999999999999999", 9999999999999999999u},
      {"", std::nullopt},
      {"007", std::nullopt},
      {"00", std::nullopt},
      {"12a", std::nullopt},
      {"-1", std::nullopt},
      {"10000000000000000000", std::nullopt},  // twenty digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(id_number(c.id), c.number);
  }
}

// Ids of numbers and other texts side by side: "7", "07" and "" are three people.
TEST(IdIndex, FindsIdsOfNumbersAndOfOtherTexts) {
  IdIndex index;
  std::vector<std::string> kept;
  kept.reserve(8);
  const auto put = [&](const std::string& id) {
    return index.place(id, [&] {
      kept.push_back(id);
      return std::pair(static_cast<uint32_t>(kept.size() - 1), std::string_view(kept.back()));
    });
  };
  EXPECT_EQ(put("7"), std::pair(0u, true));
  EXPECT_EQ(put("07"), std::pair(1u, true));
  EXPECT_EQ(put(""), std::pair(2u, true));
  EXPECT_EQ(put("10000000000000000000"), std::pair(3u, true));
  EXPECT_EQ(put("07"), std::pair(1u, false));
  EXPECT_EQ(put("7"), std::pair(0u, false));
  EXPECT_EQ(index.find("7"), 0u);
  EXPECT_EQ(index.find("07"), 1u);
  EXPECT_EQ(index.find(""), 2u);
  EXPECT_EQ(index.find("10000000000000000000"), 3u);
  EXPECT_EQ(index.find("007"), std::nullopt);
  EXPECT_EQ(index.find("8"), std::nullopt);
}

// The cases that the page's compareIds is tested on too (companion/web/test/unit/ids.test.mjs).
TEST(IdBefore, OrdersTheSharedCasesAsListed) {
  const nlohmann::json cases = nlohmann::json::parse(
      testing::read_file(std::filesystem::path(std::getenv("KRUGOVID_SOURCE_DIR")) /
                         "testing/testdata/id_order.json"));
  const std::vector<std::string> ascending = cases.at("ascending");
  ASSERT_GT(ascending.size(), 20u);
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE("\"" + ascending[i] + "\" against \"" + ascending[j] + "\"");
      EXPECT_EQ(id_before(ascending[i], ascending[j]), i < j);
    }
  }
}

}  // namespace
}  // namespace krugovid
