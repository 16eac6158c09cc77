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

}  // namespace

double pause_seconds_left(const std::string& cache_folder,
                          const std::vector<std::string>& friend_ids, double scale) {
  namespace fs = std::filesystem;
  double seconds = 0;
  std::error_code ignored;
  for (const std::string& id : friend_ids) {
    if (!fs::exists(fs::path(cache_folder + id + "/profile.html"), ignored)) seconds += 3;
    if (!fs::exists(fs::path(cache_folder + id + "/friend.html"), ignored)) seconds += 1;
  }
  return seconds * scale;
}

std::string progress_bar(int num, int total, double seconds_left, int width) {
  const int filled = total > 0 ? std::clamp(num * width / total, 0, width) : width;
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " +
         std::to_string(num) + "/" + std::to_string(total) + ", осталось ~" +
         duration_text(seconds_left);
}

HeadlessProgress::HeadlessProgress(std::ostream& out, bool terminal, Settings settings,
                                   std::string cache_folder, std::vector<std::string> friend_ids)
    : out_(out),
      terminal_(terminal),
      settings_(std::move(settings)),
      cache_folder_(std::move(cache_folder)),
      friend_ids_(std::move(friend_ids)) {}

void HeadlessProgress::begin() {
  if (terminal_ && !friend_ids_.empty()) show_bar(0, static_cast<int>(friend_ids_.size()));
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
  const double left = pause_seconds_left(cache_folder_, friend_ids_, settings_.pause_scale);
  // "\r" returns to the start of the line and "\x1b[K" clears what a longer bar left behind.
  out_ << "\r" << progress_bar(num, total, left) << "\x1b[K" << std::flush;
  bar_open_ = true;
}

}  // namespace krugovid
