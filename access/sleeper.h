// Every pause of the program goes through one Sleeper, so that a setting can shorten them
// and tests can record them instead of waiting (testing/recording_sleeper.h).
#pragma once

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

}  // namespace krugovid
