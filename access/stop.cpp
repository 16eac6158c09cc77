#include "access/stop.h"

namespace krugovid {
namespace {

// The flag that the current thread's StopWatch watches, if any.
thread_local const std::atomic<bool>* watched = nullptr;

}  // namespace

StopWatch::StopWatch(const std::atomic<bool>& flag) : outer_(watched) { watched = &flag; }

StopWatch::~StopWatch() { watched = outer_; }

bool stop_requested() { return watched != nullptr && watched->load(); }

void stop_if_requested() {
  if (stop_requested()) throw Stopped();
}

}  // namespace krugovid
