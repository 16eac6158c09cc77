// Every pause of the program goes through one Sleeper, so that a setting can shorten them
// and tests can record them instead of waiting (testing/recording_sleeper.h).
#pragma once

namespace krugovid {

class Sleeper {
 public:
  explicit Sleeper(double scale = 1.0) : scale_(scale) {}
  virtual ~Sleeper() = default;

  /// Pauses `seconds` times the scale. Throws Stopped when the thread's StopWatch sees a
  /// stop, before the pause or within a tenth of a second of it.
  void pause(double seconds);

 protected:
  /// Waits the scaled time, looking for a stop as it goes; tests override it.
  virtual void wait(double scaled_seconds);

 private:
  double scale_;
};

}  // namespace krugovid
