// The friend map of one run: the user, the user's friends sorted into four circles, and
// the friends of friends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "map/circle.h"
#include "map/page_source.h"
#include "pages/records.h"

namespace krugovid {

// clang-format 14 cannot lay out an attribute on an enum.
// clang-format off
/// How a build ended when it did not fail. A stop is no failure, so it is no exception.
enum class [[nodiscard]] BuildOutcome { completed, stopped };
// clang-format on

using ProgressCallback = std::function<void(int num, int total)>;

class FineImageProducer {
 public:
  /// Reads the user's profile (kept from before where there is one) and the user's friend
  /// list anew. Throws what the page reads throw, and std::runtime_error when the profile has
  /// no record.
  FineImageProducer(PageSource& pages, const std::string& user_id, int upload = 1, int size = 1200,
                    int center_y = 650, ProgressCallback callback = nullptr);
  FineImageProducer(const FineImageProducer&) = delete;
  FineImageProducer& operator=(const FineImageProducer&) = delete;

  /// Reads every friend's pages, sorts friends into circles, counts mutual friends and
  /// friends of friends; reports progress after each friend and stops there when asked.
  BuildOutcome fill_circles();

  /// Sizes the four circles from the inside out and places their members.
  void calc_positions();

  PageSource& pages;  // also read by the report for fresh profile records
  RecordStore store;  // owns every person record of the run
  int size;
  Circle dept_circle;
  Circle fac_circle;
  Circle univ_circle;
  Circle others_circle;
  int center_y;
  PersonData* myself = nullptr;
  PersonMap my_friends;
  int font_size = 10;
  ProgressCallback callback;
  std::atomic<bool> exit{false};
  PersonMap friends_of_friends;
  int upload;
  /// Ids of the friends whose profile page gave no record (hidden or removed pages).
  std::unordered_set<std::string> unread_profiles;

 private:
  // Sorts a friend into the first circle whose rule holds.
  Circle& circle_for(const PersonData& person);
};

}  // namespace krugovid
