#include "access/sleeper.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/recording_sleeper.h"

namespace krugovid {
namespace {

class ScaledRecorder : public Sleeper {
 public:
  explicit ScaledRecorder(double scale) : Sleeper(scale) {}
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

}  // namespace
}  // namespace krugovid
