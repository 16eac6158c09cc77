#include "access/sleeper.h"

#include <chrono>
#include <thread>

namespace krugovid {

void Sleeper::pause(double seconds) {
  const double scaled = seconds * scale_;
  if (scaled > 0) wait(scaled);
}

void Sleeper::wait(double scaled_seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(scaled_seconds));
}

}  // namespace krugovid
