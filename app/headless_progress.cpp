/*
 * Turns a run's status callbacks into text: one line redrawn in place on a terminal, a plain line
 * per call elsewhere. An open bar is remembered in bar_open_, so that finish can end its line
 * before other text follows.
 */
#include "app/headless_progress.h"

#include <algorithm>

#include "app/status_text.h"

namespace krugovid {

std::string progress_bar(int num, int total, double seconds_left, int width) {
  // Rounds down: at width 10, 3 of 40 gives 30 / 40 = 0 marks. A total of zero skips the division
  // and fills the bar.
  const int filled = total > 0 ? std::clamp(num * width / total, 0, width) : width;
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " +
         std::to_string(num) + "/" + std::to_string(total) + ", осталось ~" +
         time_left_text(seconds_left);
}

// The total comes from forecast_, as the parameter is already moved from; forecast_ must stay
// declared before total_.
HeadlessProgress::HeadlessProgress(std::ostream &out, bool terminal, const Settings &settings,
                                   PauseForecast forecast)
    : out_(out),
      terminal_(terminal),
      settings_(settings),
      forecast_(std::move(forecast)),
      total_(forecast_.friends()) {}

void HeadlessProgress::begin() {
  if (terminal_ && total_ > 0) show_bar(0, total_);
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
  // Makes repeated calls harmless.
  if (!bar_open_) return;
  out_ << "\n" << std::flush;
  bar_open_ = false;
}

void HeadlessProgress::show_bar(int num, int total) {
  // "\r" returns to the start of the line and "\x1b[K" clears what a longer bar left behind.
  out_ << "\r" << progress_bar(num, total, forecast_.seconds_after(num)) << "\x1b[K" << std::flush;
  bar_open_ = true;
}

}  // namespace krugovid
