// The friend map of one run: the user, the user's friends sorted into four circles, and
// the friends of friends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "access/data_holder.h"
#include "map/circle.h"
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
  /// Reads the user's profile through the cache and the user's friend list anew.
  /// Throws what the page reads throw, and std::runtime_error when the profile has no record.
  FineImageProducer(DataHolder& data_holder, const std::string& user_id, int upload = 1,
                    int size = 1200, int center_y = 650, ProgressCallback callback = nullptr);
  virtual ~FineImageProducer() = default;
  FineImageProducer(const FineImageProducer&) = delete;
  FineImageProducer& operator=(const FineImageProducer&) = delete;

  /// Reads every friend's pages, sorts friends into circles, counts mutual friends and
  /// friends of friends; reports progress after each friend and stops there when asked.
  BuildOutcome fill_circles();

  /// Sizes the four circles from the inside out and places their members.
  void calc_positions();

  DataHolder& data_holder;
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

 protected:
  // The two page reads of one friend, apart from the bookkeeping so that a measurement can
  // time them on their own.
  virtual std::unique_ptr<PersonData> read_profile(const std::string& id);
  virtual FriendNames read_friend_list(const std::string& id);

 private:
  // Sorts a friend into the first circle whose rule holds.
  Circle& circle_for(const PersonData& person);
};

}  // namespace krugovid
