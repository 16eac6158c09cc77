// Every pause of the program goes through one Sleeper, so that a setting can shorten them
// and tests can record them instead of waiting.
#pragma once

#include <mutex>
#include <vector>

namespace krugovid {

class Sleeper {
 public:
  explicit Sleeper(double scale = 1.0) : scale_(scale) {}
  virtual ~Sleeper() = default;

  /// Pauses `seconds` times the scale.
  void pause(double seconds);

 protected:
  /// Waits the scaled time; tests override it.
  virtual void wait(double scaled_seconds);

 private:
  double scale_;
};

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
