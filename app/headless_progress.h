// Progress of a headless run on stderr: a bar with the count, the total and the time left
// on a terminal, one plain line per friend otherwise.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "access/settings.h"

namespace krugovid {

/// Seconds of the pauses still to come for the given friends: 3 for every profile page and
/// 1 for every friend list page not yet in the cache under `cache_folder`, times `scale`.
double pause_seconds_left(const std::string& cache_folder,
                          const std::vector<std::string>& friend_ids, double scale);

/// "[#######-----------------------] 3/40, осталось ~0:42"; the time is rounded up and
/// shown as M:SS, or H:MM:SS from an hour on.
std::string progress_bar(int num, int total, double seconds_left, int width = 30);

/// The headless status callback: progress to `out`, and on the error mark the error text.
class HeadlessProgress {
 public:
  /// `friend_ids` in the order in which the build visits them: after num friends the first
  /// num are done. The cache is looked at once, here, and not on every step.
  HeadlessProgress(std::ostream& out, bool terminal, const Settings& settings,
                   const std::string& cache_folder, const std::vector<std::string>& friend_ids);

  /// Shows the bar at 0 of the total before the first friend (terminal only).
  void begin();
  /// The status callback of a run.
  void operator()(int num, int total, bool error);
  /// Ends the bar's line, so that what follows starts on a line of its own.
  void finish();

 private:
  void show_bar(int num, int total);

  std::ostream& out_;
  bool terminal_;
  Settings settings_;
  // seconds_after_[n]: the pauses of the friends after the first n, unscaled.
  std::vector<double> seconds_after_;
  bool bar_open_ = false;
};

}  // namespace krugovid
