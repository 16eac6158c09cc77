#include "app/pause_forecast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "access/page_pauses.h"

namespace krugovid {
namespace {

// 3412 -> "3 412".
std::string grouped(long number) {
  const std::string digits = std::to_string(number);
  // Built anew rather than by inserting: g++ 12 at -O2 takes an insert into the string it
  // reads for an overlapping copy.
  std::string out;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0 && digits[k - 1] != '-') out += ' ';
    out += digits[k];
  }
  return out;
}

// The accusative after "загрузить": 1 страницу, 2 страницы, 5 страниц, 11 страниц, 21 страницу.
const char* pages_word(long number) {
  const long last = number % 10, last_two = number % 100;
  if (last == 1 && last_two != 11) return "страницу";
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return "страницы";
  return "страниц";
}

}  // namespace

PauseForecast::PauseForecast(const std::string& cache_folder,
                             const std::vector<std::string>& friend_ids, double scale)
    : scale_(scale), seconds_after_(friend_ids.size() + 1, 0.0) {
  namespace fs = std::filesystem;
  // Only a friend's own visit stores its pages, so what the cache lacks now tells the time
  // left at every step: one look per page here, none per step.
  for (size_t k = friend_ids.size(); k-- > 0;) {
    const std::string folder = cache_folder + friend_ids[k] + "/";
    std::error_code ignored;
    double seconds = 0;
    if (!fs::exists(fs::path(folder + "profile.html"), ignored)) {
      seconds += kProfilePause;
      ++pages_;
    }
    if (!fs::exists(fs::path(folder + "friend.html"), ignored)) {
      seconds += kFriendListPause;
      ++pages_;
    }
    seconds_after_[k] = seconds_after_[k + 1] + seconds;
  }
}

double PauseForecast::seconds_after(int num) const {
  const size_t done = std::min(static_cast<size_t>(std::max(num, 0)), seconds_after_.size() - 1);
  return seconds_after_[done] * scale_;
}

std::string load_estimate_text(int pages, double seconds) {
  if (pages <= 0) return "Страницы всех друзей уже в кэше";
  std::string text = "Нужно загрузить " + grouped(pages) + " " + pages_word(pages) + ", это ";
  const long minutes = std::lround(std::max(0.0, seconds) / 60);
  if (seconds < 60) return text + "меньше минуты";
  text += "около ";
  if (minutes < 60) return text + std::to_string(minutes) + " мин";
  text += grouped(minutes / 60) + " ч";
  if (minutes % 60 != 0) text += " " + std::to_string(minutes % 60) + " мин";
  return text;
}

std::string time_left_text(double seconds) {
  const long total = static_cast<long>(std::ceil(std::max(0.0, seconds)));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace krugovid
