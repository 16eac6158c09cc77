// A run's stop request as the long waits of its thread see it: the pauses before page
// requests and the transfers themselves end within a tenth of a second of it, so that a
// stop does not wait for a page that trickles in or for a pause of half a minute.
#pragma once

#include <atomic>
#include <stdexcept>

namespace krugovid {

/// A pause or a transfer ended early because the run was asked to stop. Not a failure.
class Stopped : public std::runtime_error {
 public:
  Stopped() : std::runtime_error("stopped on request") {}
};

/// While one lives, the pauses and transfers of the thread that made it watch `flag` (the
/// builder's stop flag, which another thread or a signal handler sets) and throw Stopped
/// once it is set. Scopes nest; the innermost counts.
class StopWatch {
 public:
  explicit StopWatch(const std::atomic<bool>& flag);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  const std::atomic<bool>* outer_;
};

/// True when this thread watches a flag that is set.
bool stop_requested();

/// Throws Stopped when stop_requested().
void stop_if_requested();

}  // namespace krugovid
