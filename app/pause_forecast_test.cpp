#include "app/pause_forecast.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(PauseForecast, CountsOnlyThePagesTheCacheLacks) {
  TempDir dir;
  const std::string cache = dir.path().string() + "/data/";
  write_file(cache + "1/profile.html", "");
  write_file(cache + "1/friend.html", "");
  write_file(cache + "2/friend.html", "");
  // Visited in the order 3, 1, 2: 3 lacks both pages (4 s), 1 none, 2 its profile (3 s).
  for (const double scale : {1.0, 0.5, 0.0}) {
    SCOPED_TRACE(scale);
    const PauseForecast forecast(cache, {"3", "1", "2"}, scale);
    EXPECT_EQ(forecast.friends(), 3);
    EXPECT_EQ(forecast.pages(), 3);
    EXPECT_EQ(forecast.seconds(), 7 * scale);
    EXPECT_EQ(forecast.seconds_after(1), 3 * scale);
    EXPECT_EQ(forecast.seconds_after(2), 3 * scale);
    EXPECT_EQ(forecast.seconds_after(3), 0.0);
    EXPECT_EQ(forecast.seconds_after(9), 0.0);
  }
}

TEST(PauseForecast, EstimateOfAFirstRunFromWhatTheCacheHolds) {
  TempDir dir;
  const std::string cache = dir.path().string() + "/data/";
  std::vector<std::string> ids;
  // 1,706 friends never read (3,412 pages) and 94 read whole by a stopped run.
  for (int id = 1; id <= 1800; ++id) {
    ids.push_back(std::to_string(id));
    if (id % 19 == 0 && id <= 94 * 19) {
      write_file(cache + ids.back() + "/profile.html", "");
      write_file(cache + ids.back() + "/friend.html", "");
    }
  }
  const PauseForecast forecast(cache, ids, 1.275);
  EXPECT_EQ(forecast.pages(), 3412);
  EXPECT_DOUBLE_EQ(forecast.seconds(), 1706 * 4 * 1.275);  // 8,700.6 s
  EXPECT_EQ(load_estimate_text(forecast.pages(), forecast.seconds()),
            "Нужно загрузить 3 412 страниц, это около 2 ч 25 мин");
  EXPECT_EQ(load_estimate_text(PauseForecast(cache, ids, 0).pages(), 0),
            "Нужно загрузить 3 412 страниц, это меньше минуты");
}

TEST(PauseForecast, EstimateTextTakesTheRussianForms) {
  const struct {
    int pages;
    double seconds;
    std::string expect;
  } cases[] = {
      {0, 0, "Страницы всех друзей уже в кэше"},
      {1, 3, "Нужно загрузить 1 страницу, это меньше минуты"},
      {2, 59.4, "Нужно загрузить 2 страницы, это меньше минуты"},
      {4, 60, "Нужно загрузить 4 страницы, это около 1 мин"},
      {5, 89, "Нужно загрузить 5 страниц, это около 1 мин"},
      {11, 91, "Нужно загрузить 11 страниц, это около 2 мин"},
      {12, 3569, "Нужно загрузить 12 страниц, это около 59 мин"},
      {21, 3571, "Нужно загрузить 21 страницу, это около 1 ч"},
      {22, 3600, "Нужно загрузить 22 страницы, это около 1 ч"},
      {111, 3660, "Нужно загрузить 111 страниц, это около 1 ч 1 мин"},
      {1001, 8700, "Нужно загрузить 1 001 страницу, это около 2 ч 25 мин"},
      {1234567, 3600.0 * 1234, "Нужно загрузить 1 234 567 страниц, это около 1 234 ч"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(load_estimate_text(c.pages, c.seconds), c.expect);
  }
}

TEST(PauseForecast, TimeLeftIsRoundedUp) {
  const struct {
    double seconds;
    std::string expect;
  } cases[] = {{0, "0:00"}, {0.2, "0:01"}, {160, "2:40"}, {3599.5, "1:00:00"}, {3725, "1:02:05"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(time_left_text(c.seconds), c.expect);
  }
}

}  // namespace
}  // namespace krugovid
