/*
 * Pins down the pause forecast and the texts made from it with numbers worked out by hand. The
 * tests that need a page cache lay one out under a TempDir of their own, then compare page counts
 * and seconds with what the missing or stored files should cost: 3 s a profile, 1 s a friend list,
 * times the scale. The wording and rounding are checked by tables of cases, each row giving the
 * input and the exact Russian or clock text expected.
 */
#include "app/pause_forecast.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(PauseForecast, CountsOnlyThePagesTheCacheLacks) {
  TempDir dir;
  const std::string cache = dir.path().string() + "/data/";
  // Empty files are enough: the forecast asks only whether a page exists and never opens it.
  write_file(cache + "1/profile.html", "");
  write_file(cache + "1/friend.html", "");
  write_file(cache + "2/friend.html", "");
  // Visited in the order 3, 1, 2: 3 lacks both pages (4 s), 1 none, 2 its profile (3 s).
  for (const double scale : {1.0, 0.5, 0.0}) {
    // Names the scale in a failure message, since the three passes share the same lines.
    SCOPED_TRACE(scale);
    const PauseForecast forecast(cache, {"3", "1", "2"}, scale);
    EXPECT_EQ(forecast.friends(), 3);
    EXPECT_EQ(forecast.pages(), 3);
    // Exact comparison works here because 7 and 3 times 1.0, 0.5 or 0.0 have exact binary values.
    EXPECT_EQ(forecast.seconds(), 7 * scale);
    EXPECT_EQ(forecast.seconds_after(1), 3 * scale);
    // The same as after one friend: the second visited, "1", has both pages stored and adds no
    // pause.
    EXPECT_EQ(forecast.seconds_after(2), 3 * scale);
    EXPECT_EQ(forecast.seconds_after(3), 0.0);
    // A count beyond the three friends is clamped to the last entry, which is 0, instead of
    // reading past the vector.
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
    // The multiples of 19 up to 1786 are 94 ids, scattered through the list so that stored friends
    // lie between unread ones.
    if (id % 19 == 0 && id <= 94 * 19) {
      write_file(cache + ids.back() + "/profile.html", "");
      write_file(cache + ids.back() + "/friend.html", "");
    }
  }
  const PauseForecast forecast(cache, ids, 1.275);
  EXPECT_EQ(forecast.pages(), 3412);
  // 1.275 has no exact binary value, so this allows the last digits to differ. The 8,700.6 s are
  // 145.01 minutes, which the text below gives as 2 h 25 min.
  EXPECT_DOUBLE_EQ(forecast.seconds(), 1706 * 4 * 1.275);  // 8,700.6 s
  EXPECT_EQ(forecast.total_pages(), 3600);
  // The stopped run is told: its pages are not loaded again.
  EXPECT_EQ(load_estimate_text(forecast.pages(), forecast.total_pages(), forecast.seconds()),
            "Уже сохранено 188 страниц из 3 600: осталось загрузить 3 412, это около 2 ч 25 мин");
  // A scale of 0 removes the pauses but not the pages: 3,412 are still counted as lacking.
  EXPECT_EQ(load_estimate_text(PauseForecast(cache, ids, 0).pages(), 3412, 0),
            "Нужно загрузить 3 412 страниц, это меньше минуты");
}

// The seconds sit on both sides of the rounding limits: 89 s is 1.48 minutes and gives 1, 91 s
// gives 2; 3569 s gives 59 minutes, while 3571 s rounds to 60 and so turns into "1 ч" with no
// minutes. The page numbers cover the endings, with 11, 12 and 111 as the exceptions to 1 and 2.
TEST(PauseForecast, EstimateTextTakesTheRussianForms) {
  const struct {
    int pages;
    int total;
    double seconds;
    std::string expect;
  } cases[] = {
      {0, 0, 0, "Страницы всех друзей уже в кэше"},
      {0, 40, 0, "Страницы всех друзей уже в кэше"},
      {1, 1, 3, "Нужно загрузить 1 страницу, это меньше минуты"},
      {2, 2, 59.4, "Нужно загрузить 2 страницы, это меньше минуты"},
      {4, 4, 60, "Нужно загрузить 4 страницы, это около 1 мин"},
      {5, 5, 89, "Нужно загрузить 5 страниц, это около 1 мин"},
      {11, 11, 91, "Нужно загрузить 11 страниц, это около 2 мин"},
      {12, 12, 3569, "Нужно загрузить 12 страниц, это около 59 мин"},
      {21, 21, 3571, "Нужно загрузить 21 страницу, это около 1 ч"},
      {22, 22, 3600, "Нужно загрузить 22 страницы, это около 1 ч"},
      {111, 111, 3660, "Нужно загрузить 111 страниц, это около 1 ч 1 мин"},
      {1001, 1001, 8700, "Нужно загрузить 1 001 страницу, это около 2 ч 25 мин"},
      {1234567, 1234567, 3600.0 * 1234, "Нужно загрузить 1 234 567 страниц, это около 1 234 ч"},
      // A stopped run goes on: what is stored is told, with the number's own form.
      {1762, 3402, 7048,
       "Уже сохранено 1 640 страниц из 3 402: осталось загрузить 1 762, это около 1 ч 57 мин"},
      {1, 22, 3, "Уже сохранена 21 страница из 22: осталось загрузить 1, это меньше минуты"},
      {10, 13, 30, "Уже сохранены 3 страницы из 13: осталось загрузить 10, это меньше минуты"},
      {1, 12, 3, "Уже сохранено 11 страниц из 12: осталось загрузить 1, это меньше минуты"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(load_estimate_text(c.pages, c.total, c.seconds), c.expect);
  }
}

TEST(PauseForecast, ReloadQuestionCountsEveryStoredPageAndItsTime) {
  TempDir dir;
  const std::string cache = dir.path().string() + "/data/";
  EXPECT_EQ(count_stored_pages(cache).total(), 0);  // no cache yet
  write_file(cache + "1/profile.html", "");
  write_file(cache + "1/friend.html", "");
  write_file(cache + "2/profile.html", "");
  write_file(cache + "3/friend.html", "");
  write_file(cache + "3/other.txt", "");  // not a page
  write_file(cache + "stray.html", "");   // not in a person's folder
  // Two profiles and two friend lists are expected, from three folders of which only "1" holds
  // both pages.
  const StoredPages stored = count_stored_pages(cache);
  EXPECT_EQ(stored.profiles, 2);
  EXPECT_EQ(stored.friend_lists, 2);
  EXPECT_EQ(stored.seconds(1.0), 2 * 3.0 + 2 * 1.0);
  EXPECT_EQ(stored.seconds(0.5), 4.0);

  // A linked root is refused by the reload itself, before anything is removed: no question.
  TempDir other;
  // The link leads to the folder just counted, with its four pages, so a total of 0 shows that a
  // linked root is not followed.
  std::filesystem::create_directory_symlink(dir.path() / "data", other.path() / "data");
  EXPECT_EQ(count_stored_pages(other.path().string() + "/data/").total(), 0);

  // 5460 s is 91 minutes, hence 1 h 31 min; the counts 1, 3 and 1640 each need another form of
  // both the adjective and the noun.
  const struct {
    int pages;
    double seconds;
    std::string expect;
  } cases[] = {
      {1, 3, "Удалить 1 сохранённую страницу и загрузить всё заново? Это займёт меньше минуты"},
      {3, 7, "Удалить 3 сохранённые страницы и загрузить всё заново? Это займёт меньше минуты"},
      {1640, 5460,
       "Удалить 1 640 сохранённых страниц и загрузить всё заново? Это займёт около 1 ч 31 мин"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(reload_question_text(c.pages, c.seconds), c.expect);
  }
}

// Rounding up comes before the choice of form: 3599.5 s becomes 3600 and is shown as "1:00:00",
// not "60:00". Any fraction left counts as a whole second, so "0:00" appears only when nothing is
// left.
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
