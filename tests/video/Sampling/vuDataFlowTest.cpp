#include "video/Sampling/vuDataFlow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DataFlow, InitMakesTheInterpolatorOfTheKind) {
  vucDataFlowFloat flow;
  float out = 7.0f;
  const float value = 1.0f;
  EXPECT_FALSE(flow.Push(10, &value));  // before Init
  EXPECT_FALSE(flow.Get(10, &out));
  EXPECT_EQ(flow.GetNewestTime(), -1);
  EXPECT_FALSE(flow.Init(10, 2));
  EXPECT_FALSE(flow.Get(10, &out));
  EXPECT_TRUE(flow.Init(10, 1));  // a second Init replaces the first
  EXPECT_EQ(out, 7.0f);
}

TEST(DataFlow, PosesAreInterpolatedLinearlyAndSpherically) {
  vucDataFlowPosed flow;
  ASSERT_TRUE(flow.Init(50, 1));
  const double s = std::sqrt(0.5);
  const vusPosed a = {{0, 0, 0}, {0, 0, 0, 1}};
  const vusPosed b = {{10, 0, 0}, {0, 0, s, s}};
  EXPECT_TRUE(flow.Push(1000, &a));
  EXPECT_TRUE(flow.Push(2000, &b));
  EXPECT_TRUE(flow.Push(3000, nullptr));  // ignored
  EXPECT_EQ(flow.GetOldestTime(), 1000);
  EXPECT_EQ(flow.GetNewestTime(), 2000);

  vusPosed out;
  ASSERT_TRUE(flow.Get(1500, &out));
  EXPECT_DOUBLE_EQ(out.position[0], 5.0);
  EXPECT_NEAR(out.orientation[2], std::sin(M_PI / 8), 1e-15);
  EXPECT_NEAR(out.orientation[3], std::cos(M_PI / 8), 1e-15);

  const vusPosed untouched = {{-1, -1, -1}, {-1, -1, -1, -1}};
  out = untouched;
  EXPECT_FALSE(flow.Get(-1, &out));
  EXPECT_EQ(out.position[0], -1.0);
}

// Poses through the raw filter: between two samples the output history is
// interpolated, beyond the newest the filter gives its newest output.
TEST(DataFlowFiltered, PosesPushedAtTwoTimesReadBackInterpolatedBetween) {
  vucDataFlowPosedFiltered flow;
  const vusPosed a = {{0, 0, 0}, {0, 0, 0, 1}};
  vusPosed out = {{-1, -1, -1}, {-1, -1, -1, -1}};
  EXPECT_FALSE(flow.Push(1000, &a));  // before Init
  EXPECT_FALSE(flow.Get(1000, &out));
  EXPECT_FALSE(flow.Init(100, 2));  // no interpolator of that kind
  EXPECT_FALSE(flow.Get(1000, &out));
  ASSERT_TRUE(flow.Init(100, 1));
  EXPECT_FALSE(flow.Get(1000, &out));  // nothing filtered yet
  EXPECT_EQ(out.position[0], -1.0);

  const double s = std::sqrt(0.5);
  const vusPosed b = {{10, -4, 2}, {0, 0, s, s}};
  EXPECT_TRUE(flow.Push(1000, &a));
  EXPECT_TRUE(flow.Push(2000, &b));
  EXPECT_TRUE(flow.Push(2500, nullptr));  // ignored
  EXPECT_EQ(flow.GetOldestTime(), 1000);
  EXPECT_EQ(flow.GetNewestTime(), 2000);

  ASSERT_TRUE(flow.Get(1250, &out));
  EXPECT_DOUBLE_EQ(out.position[0], 2.5);
  EXPECT_DOUBLE_EQ(out.position[1], -1.0);
  EXPECT_NEAR(out.orientation[2], std::sin(M_PI / 16), 1e-15);
  EXPECT_NEAR(out.orientation[3], std::cos(M_PI / 16), 1e-15);
  ASSERT_TRUE(flow.Get(2000, &out));
  EXPECT_DOUBLE_EQ(out.position[0], 10.0);
  out = a;
  ASSERT_TRUE(flow.Get(9000, &out));  // beyond the newest: the filter's output
  EXPECT_DOUBLE_EQ(out.position[2], 2.0);
  EXPECT_FALSE(flow.Get(-1, &out));
}

// The filter's output history keeps as many samples as the flow was made for
// (not the single sample a filter starts with), stamped with the input's times.
TEST(DataFlowFiltered, OutputKeepsTheCapacityAndTheInputsTimes) {
  vucDataFlowPosedFiltered flow;
  ASSERT_TRUE(flow.Init(3, 1));
  vusPosed p = {{0, 0, 0}, {0, 0, 0, 1}};
  for (int64_t t : {100, 200, 300, 400}) {
    p.position[0] = static_cast<double>(t);
    flow.Push(t, &p);
  }
  EXPECT_EQ(flow.GetOldestTime(), 200);
  EXPECT_EQ(flow.GetNewestTime(), 400);
  vusPosed out;
  ASSERT_TRUE(flow.Get(350, &out));
  EXPECT_DOUBLE_EQ(out.position[0], 350.0);
}

TEST(DataFlow, StatusWordsTakeTheSampleAtOrBefore) {
  vucDataFlowInt flow;
  ASSERT_TRUE(flow.Init(100, 0));
  const int32_t words[] = {0x40000001, 0x40000002};
  flow.Push(100, &words[0]);
  flow.Push(200, &words[1]);
  int32_t out = 0;
  EXPECT_TRUE(flow.Get(199, &out));
  EXPECT_EQ(out, 0x40000001);
  EXPECT_TRUE(flow.Get(250, &out));
  EXPECT_EQ(out, 0x40000002);
}

}  // namespace
