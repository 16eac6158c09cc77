// A Sleeper for tests: it records the pauses it is asked for and does not wait.
#pragma once

#include <mutex>
#include <vector>

#include "access/sleeper.h"

namespace krugovid {

/// Records the pauses it is asked for and does not wait.
class RecordingSleeper : public Sleeper {
 public:
  RecordingSleeper() : Sleeper(1.0) {}
  std::vector<double> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 protected:
  void wait(double scaled_seconds) override {
    std::lock_guard lock(mutex_);
    pauses_.push_back(scaled_seconds);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<double> pauses_;
};

}  // namespace krugovid
