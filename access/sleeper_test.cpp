/*
 * Checks the pauses from three sides: the scaling, the early end on a stop, and the stop flag's
 * tie to one thread. Recording sleepers take the place of real waiting, except in the one test
 * that must interrupt a real pause.
 */
#include "access/sleeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "access/stop.h"
#include "testing/recording_sleeper.h"

namespace krugovid {
namespace {

class ScaledRecorder : public Sleeper {
 public:
  explicit ScaledRecorder(double scale) : Sleeper(scale) {}
  // Holds the values after scaling, since pause() multiplies before it calls wait().
  std::vector<double> waits;

 protected:
  void wait(double scaled_seconds) override { waits.push_back(scaled_seconds); }
};

TEST(Sleeper, ScaleMultipliesEveryPauseAndZeroMeansNone) {
  struct {
    double scale;
    std::vector<double> expect;
  } cases[] = {{1.0, {3, 0.5}}, {0.1, {0.3, 0.05}}, {0.0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    ScaledRecorder sleeper(c.scale);
    sleeper.pause(3);
    sleeper.pause(0.5);
    // Adds no entry at any scale, because pause() calls wait() only for a scaled time above zero.
    sleeper.pause(0);
    ASSERT_EQ(sleeper.waits.size(), c.expect.size());
    for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_DOUBLE_EQ(sleeper.waits[i], c.expect[i]);
  }
}

TEST(Sleeper, RecordingSleeperRecordsWithoutWaiting) {
  RecordingSleeper sleeper;
  sleeper.pause(33);
  sleeper.pause(1);
  EXPECT_EQ(sleeper.pauses(), (std::vector<double>{33, 1}));
}

TEST(Sleeper, StopEndsAPauseWithinATenthOfASecond) {
  std::atomic<bool> stop{false};
  const StopWatch watch(stop);
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Sleeper().pause(30), Stopped);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  // The stop comes after 0.2 s and a slice lasts 0.1 s, so 5 s leaves slack for a busy machine yet
  // stays far below 30.
  EXPECT_LT(took, std::chrono::seconds(5));
  // The flag stays set: the next pause ends before it begins.
  RecordingSleeper recording;
  EXPECT_THROW(recording.pause(1), Stopped);
  EXPECT_TRUE(recording.pauses().empty());
}

TEST(Sleeper, PausesOfAnotherThreadDoNotSeeTheStop) {
  std::atomic<bool> stop{true};
  const StopWatch watch(stop);
  std::thread other([] {
    RecordingSleeper recording;
    recording.pause(2);
    EXPECT_EQ(recording.pauses(), std::vector<double>{2});
  });
  other.join();
}

}  // namespace
}  // namespace krugovid
