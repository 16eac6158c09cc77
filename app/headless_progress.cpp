#include "app/headless_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/status_text.h"

namespace krugovid {
namespace {

std::string duration_text(double seconds) {
  const long total = static_cast<long>(std::ceil(std::max(0.0, seconds)));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// The unscaled pauses still to come for one friend's two pages.
double pause_seconds_of(const std::string &cache_folder, const std::string &id) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  double seconds = 0;
  if (!fs::exists(fs::path(cache_folder + id + "/profile.html"), ignored)) seconds += 3;
  if (!fs::exists(fs::path(cache_folder + id + "/friend.html"), ignored)) seconds += 1;
  return seconds;
}

}  // namespace

double pause_seconds_left(const std::string &cache_folder,
                          const std::vector<std::string> &friend_ids, double scale) {
  double seconds = 0;
  for (const std::string &id : friend_ids) seconds += pause_seconds_of(cache_folder, id);
  return seconds * scale;
}

std::string progress_bar(int num, int total, double seconds_left, int width) {
  const int filled = total > 0 ? std::clamp(num * width / total, 0, width) : width;
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " +
         std::to_string(num) + "/" + std::to_string(total) + ", осталось ~" +
         duration_text(seconds_left);
}

HeadlessProgress::HeadlessProgress(std::ostream &out, bool terminal, const Settings &settings,
                                   const std::string &cache_folder,
                                   const std::vector<std::string> &friend_ids)
    : out_(out), terminal_(terminal), settings_(settings) {
  // Only a friend's own visit stores its pages, so what the cache lacks now tells the time
  // left at every step: one look per page here, none per step (a look at every friend on
  // every step made a run in a terminal quadratic in the number of friends).
  seconds_after_.assign(friend_ids.size() + 1, 0.0);
  if (!terminal_) return;
  for (size_t k = friend_ids.size(); k-- > 0;)
    seconds_after_[k] = seconds_after_[k + 1] + pause_seconds_of(cache_folder, friend_ids[k]);
}

void HeadlessProgress::begin() {
  const int total = static_cast<int>(seconds_after_.size()) - 1;
  if (terminal_ && total > 0) show_bar(0, total);
}

void HeadlessProgress::operator()(int num, int total, bool error) {
  if (error) {
    finish();
    out_ << error_text(settings_) << "\n" << std::flush;
  } else if (terminal_) {
    show_bar(num, total);
  } else {
    out_ << progress_text(num, total) << "\n" << std::flush;
  }
}

void HeadlessProgress::finish() {
  if (!bar_open_) return;
  out_ << "\n" << std::flush;
  bar_open_ = false;
}

void HeadlessProgress::show_bar(int num, int total) {
  const size_t done = std::min(static_cast<size_t>(std::max(num, 0)), seconds_after_.size() - 1);
  const double left = seconds_after_[done] * settings_.pause_scale;
  // "\r" returns to the start of the line and "\x1b[K" clears what a longer bar left behind.
  out_ << "\r" << progress_bar(num, total, left) << "\x1b[K" << std::flush;
  bar_open_ = true;
}

}  // namespace krugovid
