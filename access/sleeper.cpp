#include "access/sleeper.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "access/stop.h"

namespace krugovid {

void Sleeper::pause(double seconds) {
  stop_if_requested();
  const double scaled = seconds * scale_;
  if (scaled > 0) wait(scaled);
}

void Sleeper::wait(double scaled_seconds) {
  // In slices, so that a stop is seen within one of them rather than after half a minute.
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlice = std::chrono::milliseconds(100);
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(scaled_seconds));
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    stop_if_requested();
    std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, end - now));
  }
  stop_if_requested();
}

}  // namespace krugovid
