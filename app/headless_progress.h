// Progress of a headless run on stderr: a bar with the count, the total and the time left
// on a terminal, one plain line per friend otherwise.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "access/settings.h"
#include "app/pause_forecast.h"

namespace krugovid {

/// "[#######-----------------------] 3/40, осталось ~0:42"; the time is rounded up and
/// shown as M:SS, or H:MM:SS from an hour on.
std::string progress_bar(int num, int total, double seconds_left, int width = 30);

/// The headless status callback: progress to `out`, and on the error mark the error text.
class HeadlessProgress {
 public:
  /// `forecast` tells the time left after each friend.
  HeadlessProgress(std::ostream& out, bool terminal, const Settings& settings,
                   PauseForecast forecast);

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
  PauseForecast forecast_;
  int total_;
  bool bar_open_ = false;
};

}  // namespace krugovid
