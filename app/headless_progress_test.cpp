/*
 * Compares the exact text of progress_bar and HeadlessProgress, control sequences included, using
 * a string stream as output. The terminal flag is passed by hand, so no real terminal is needed.
 * Where the time left matters, a temporary folder serves as the page cache, and the pages lying
 * there decide the expected seconds.
 */
#include "app/headless_progress.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/status_text.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ProgressBar, ShowsCountTotalAndTimeLeft) {
  // Width is 10, so 3 of 40 still shows no mark and 4 of 40 shows the first. 0.2 s rounds up to
  // 0:01, and 3725 s = 3600 + 2 * 60 + 5 gives 1:02:05.
  const struct {
    int num, total;
    double seconds;
    std::string expect;
  } cases[] = {
      {0, 40, 160, "[----------] 0/40, осталось ~2:40"},
      {3, 40, 148, "[----------] 3/40, осталось ~2:28"},
      {4, 40, 0.2, "[#---------] 4/40, осталось ~0:01"},
      {40, 40, 0, "[##########] 40/40, осталось ~0:00"},
      {1, 2, 3725, "[#####-----] 1/2, осталось ~1:02:05"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(progress_bar(c.num, c.total, c.seconds, 10), c.expect);
  }
}

TEST(HeadlessProgress, WithoutTerminalWritesOneLinePerFriend) {
  std::ostringstream out;
  HeadlessProgress progress(out, false, Settings{}, PauseForecast("data/", {"1", "2"}, 1));
  // Writes nothing without a terminal, and neither does finish, as no bar was opened.
  progress.begin();
  progress(1, 2, false);
  progress(2, 2, false);
  progress.finish();
  EXPECT_EQ(out.str(),
            "Загружаются страницы друзей: 1 из 2\nЗагружаются "
            "страницы друзей: 2 из 2\n");
}

TEST(HeadlessProgress, OnTerminalRedrawsOneLineAndEndsItBeforeTheErrorText) {
  TempDir dir;
  Settings settings;
  settings.network_base = "http://site.example";
  settings.companion_base = "https://comp.example";
  settings.pause_scale = 1;
  std::ostringstream out;
  HeadlessProgress progress(out, true, settings,
                            PauseForecast(dir.path().string() + "/", {"1", "2"}, 1));
  progress.begin();
  write_file(dir.file("1/profile.html"), "");
  write_file(dir.file("1/friend.html"), "");
  progress(1, 2, false);
  // The numbers that come with the error mark are not shown; the open bar's line ends first.
  progress(0, 0, true);
  // At the default width of 30, 1 of 2 fills 30 / 2 = 15 places.
  const std::string bar = std::string(30, '-');
  EXPECT_EQ(out.str(), "\r[" + bar + "] 0/2, осталось ~0:08\x1b[K" + "\r[" + std::string(15, '#') +
                           std::string(15, '-') + "] 1/2, осталось ~0:04\x1b[K\n" +
                           error_text(settings) + "\n");
}

TEST(HeadlessProgress, OnTerminalTimeLeftIsThatOfTheFriendsNotYetVisited) {
  TempDir dir;
  const std::string cache = dir.path().string() + "/";
  write_file(cache + "1/profile.html", "");
  write_file(cache + "1/friend.html", "");
  write_file(cache + "2/friend.html", "");
  // Visited in the order 3, 1, 2: 3 lacks both pages (4 s), 1 none, 2 its profile (3 s).
  for (const double scale : {1.0, 2.0, 0.0}) {
    SCOPED_TRACE(scale);
    Settings settings;
    settings.pause_scale = scale;
    std::ostringstream out;
    HeadlessProgress progress(out, true, settings, PauseForecast(cache, {"3", "1", "2"}, scale));
    progress.begin();
    std::string expect = "\r" + progress_bar(0, 3, 7 * scale) + "\x1b[K";
    // The start shows 4 + 0 + 3 = 7 s. Friend 3 takes 4 s off, friend 1 nothing, friend 2 the last
    // 3 s; a scale of 0 makes each time zero.
    const double left_after[] = {3, 3, 0};
    for (int num = 1; num <= 3; ++num) {
      progress(num, 3, false);
      expect += "\r" + progress_bar(num, 3, left_after[num - 1] * scale) + "\x1b[K";
    }
    progress.finish();
    EXPECT_EQ(out.str(), expect + "\n");
  }
}

}  // namespace
}  // namespace krugovid
