// What a run's page loads will cost in pauses: told before the first friend, and as the time
// left while the friends are read. Only the first attempt's pause of each page the cache
// lacks is counted (3 s for a profile, 1 s for a friend list, times the pause scale): a floor,
// since the requests themselves and any retries come on top.
#pragma once

#include <string>
#include <vector>

namespace krugovid {

class PauseForecast {
 public:
  /// Looks once at the cache under `cache_folder` (ending in "/") for each friend's two
  /// pages; `friend_ids` in the order in which the build visits them.
  PauseForecast(const std::string& cache_folder, const std::vector<std::string>& friend_ids,
                double scale);

  /// The number of friends.
  int friends() const { return static_cast<int>(seconds_after_.size()) - 1; }
  /// The friends' pages the cache lacks.
  int pages() const { return pages_; }
  /// The pauses of those pages, scaled.
  double seconds() const { return seconds_after(0); }
  /// The pauses still to come once the first `num` friends are read, scaled.
  double seconds_after(int num) const;
  /// The friends' pages in all, stored or not: two a friend.
  int total_pages() const { return 2 * friends(); }

 private:
  double scale_;
  int pages_ = 0;
  // seconds_after_[n]: the pauses of the friends after the first n, unscaled.
  std::vector<double> seconds_after_;
};

/// How long pauses of `seconds` take, in words: "меньше минуты", "около 2 ч 25 мин".
std::string duration_text(double seconds);

/// The pages to load of `total_pages` and their time: "Нужно загрузить 3 412 страниц, это
/// около 2 ч 25 мин"; when some are stored already, "Уже сохранено 1 640 страниц из 3 402:
/// осталось загрузить 1 762, это около 2 ч"; "Страницы всех друзей уже в кэше" when there is
/// nothing to load.
std::string load_estimate_text(int pages, int total_pages, double seconds);

/// The pages a page cache holds, and the time their pauses take when loaded anew.
struct StoredPages {
  int profiles = 0;
  int friend_lists = 0;
  int total() const { return profiles + friend_lists; }
  /// The first attempt's pause of each page, times `scale`.
  double seconds(double scale) const;
};

/// Counts the pages under `cache_folder` (ending in "/"): ROOT/ID/profile.html and
/// ROOT/ID/friend.html. A root that is missing or no folder of its own (a link) holds none.
/// Never throws.
StoredPages count_stored_pages(const std::string& cache_folder);

/// The question before the cache is emptied: "Удалить 1 640 сохранённых страниц и загрузить
/// всё заново? Это займёт около 1 ч 31 мин".
std::string reload_question_text(int pages, double seconds);

/// The time left as the progress shows it, rounded up: "0:42", from an hour on "1:02:05".
std::string time_left_text(double seconds);

}  // namespace krugovid
