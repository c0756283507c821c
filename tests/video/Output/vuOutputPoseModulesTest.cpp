/*
 * Checks the pose modules of the output graph by wiring local variables to their inputs, running
 * Process and comparing the outputs with values worked out by hand. Inputs are held by address, so
 * a test can change a variable and run the module again without linking it anew. The compensation
 * and interpolation modules carry state from run to run, which makes the number and order of
 * Process calls part of their tests. The interpolation and plugin tests depend on the clock and
 * first set it to ticks of one microsecond. The last test links modules to one another in a graph.
 */
#include "video/Output/vuOutputPoseModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <memory>

#include "core/System/vuClock.h"
#include "video/Module/vuModuleGraph.h"

namespace {

// The module keeps the address, not the value, so the object must outlive the later Process calls.
// The type is passed along because a module reads an input only if it matches the type it expects.
// A failed assertion here leaves this helper but not the calling test.
template <class T>
void Feed(vucModule& module, int input, T& object) {
  ASSERT_TRUE(module.SetInput(input, &object, &typeid(T)));
}

// Returns a copy, so a result taken here keeps its numbers when the module runs again. The pointer
// is not checked: the output must exist and hold a vucModVec3f.
vucModVec3f Out(vucModule& module, int output = 0) { return *module.Output<vucModVec3f>(output); }

void ExpectNear(const vucModVec3f& actual, const vucModVec3f& expected, float tolerance,
                const char* what = "") {
  // A tolerance of 0 demands equal values, though 0 and -0 still count as equal. A failure names
  // the label and the component.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " " << i;
}

TEST(OutputPoseModules, TrackerDataHasSeventeenTypedOutputs) {
  vucModGetTrackerData start;
  EXPECT_EQ(start.GetInputCount(), 0);
  ASSERT_EQ(start.GetOutputCount(), 17);
  // Output<T> is asked with the exact type of the slot; a non-null pointer shows that index and
  // type agree.
  EXPECT_NE(start.Output<vucModVec3f>(vucModGetTrackerData::Out_Angles), nullptr);
  EXPECT_NE(start.Output<int64_t>(vucModGetTrackerData::Out_FrameTime), nullptr);
  EXPECT_NE(start.Output<char>(vucModGetTrackerData::Out_PoseKind), nullptr);
  EXPECT_NE(start.Output<vucModIntList>(vucModGetTrackerData::Out_ActivatedGroups), nullptr);
  EXPECT_NE(start.Output<double>(vucModGetTrackerData::Out_ModelScaleY), nullptr);
}

TEST(OutputPoseModules, AffineTransforms) {
  // Matrices are stored row by row, with the translation in the fourth column. The axis change
  // takes x from z, y from -x and z from -y, so {4, 5, 6} becomes {6, -4, -5}.
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double shifted[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
  const double axisChange[16] = {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  struct Case {
    const double* matrix;
    vucModVec3f expected;
  };
  vucModVec3f in = {4, 5, 6};
  for (const Case& c : {Case{identity, {4, 5, 6}}, Case{shifted, {5, 7, 9}},
                        Case{axisChange, {6, -4, -5}}}) {
    vucModPosTransform position(c.matrix);
    vucModOrientTransform orientation(c.matrix);
    Feed(position, 0, in);
    Feed(orientation, 0, in);
    position.Process();
    orientation.Process();
    EXPECT_EQ(Out(position), c.expected);
    // The orientation module applies the translation column too: {4, 5, 6} plus {1, 2, 3} gives
    // {5, 7, 9}, just as for the position.
    EXPECT_EQ(Out(orientation), c.expected);
  }
  vucModPosTransform position(identity);
  // A matrix set after construction replaces the first one; with the identity still in force the
  // result would stay {4, 5, 6}.
  position.SetMatrix(shifted);
  Feed(position, 0, in);
  position.Process();
  EXPECT_EQ(Out(position), (vucModVec3f{5, 7, 9}));
}

TEST(OutputPoseModules, SubImageCorrection) {
  vucModVec3f in = {8, 1, 2};
  float fov = 90.0f;  // focal length = half the width
  struct Case {
    int offsetU, offsetV;
    uint8_t invertV, invertU;
    vucModVec3f expected;
  };
  // A 160 x 120 window in a 320 x 240 image is centred at offset (80, 60). With u = 120 the shift
  // is kx = 2, taken from the second component (1 - 2 = -1) or added to it when U is inverted (1 +
  // 2 = 3). The V shift of 4 acts on the third component in the same way: 2 - 4 = -2, or 2 + 4 =
  // 6.
  const Case cases[] = {
      {80, 60, 0, 0, {8, 1, 2}},     // centred: nothing changes
      {120, 60, 0, 0, {8, -1, 2}},   // 40 pixels right: kx = 8 * 40 / 160
      {120, 60, 0, 1, {8, 3, 2}},
      {80, 120, 0, 0, {8, 1, -2}},   // 60 pixels down, fy = 120: ky = 8 * 60 / 120 = 4
      {80, 120, 1, 0, {8, 1, 6}},
  };
  for (const Case& c : cases) {
    vucModSubImageCorrection module(320, 240, 160, 120, c.invertV, c.invertU);
    int32_t u = c.offsetU, v = c.offsetV;
    Feed(module, 0, in);
    Feed(module, 1, fov);
    Feed(module, 2, fov);
    Feed(module, 3, u);
    Feed(module, 4, v);
    module.Process();
    ExpectNear(Out(module), c.expected, 1e-5f);
  }
}

// The module passes 27 runs through, then blends towards the position of run 27 by 0.2 per run
// until it outputs that position alone. The wobble goes through x = 1.0, 1.05 and 0.95, and run 27
// holds 0.95. Run 28 therefore gives 0.2 * 0.95 + 0.8 * 1.0 = 0.99, and from run 32 on the output
// stands still.
TEST(OutputPoseModules, ShakeCompensationHoldsAStillPosition) {
  vucModShakeCompensation module(0.2);
  vucModVec3f in;
  Feed(module, 0, in);
  auto wobble = [](int run) { return vucModVec3f{1.0f + 0.05f * ((run % 3) - 1), 0.5f, 0.0f}; };
  vucModVec3f held{};
  for (int run = 1; run <= 40; ++run) {
    in = wobble(run);
    module.Process();
    if (run <= 27) {
      ExpectNear(Out(module), in, 0.0f, "passes");
      if (run == 27) held = in;
    } else {
      const double b = std::min(0.2 * (run - 27), 1.0);
      vucModVec3f expected;
      for (int i = 0; i < 3; ++i) expected[i] = static_cast<float>(b * held[i] + (1 - b) * in[i]);
      ExpectNear(Out(module), expected, 1e-6f, "holds");
    }
  }
  // A move releases, the held position fading out by 0.2 per run.
  in = {2.0f, 0.5f, 0.0f};
  // The first run after the move gives x = 0.8 * 0.95 + 0.2 * 2.0 = 1.16. The second 0.0 checks
  // that the weight stays at zero once the held position has faded out.
  for (double b : {0.8, 0.6, 0.4, 0.2, 0.0, 0.0}) {
    module.Process();
    vucModVec3f expected;
    for (int i = 0; i < 3; ++i) expected[i] = static_cast<float>(b * held[i] + (1 - b) * in[i]);
    ExpectNear(Out(module), expected, 1e-6f, "releases");
  }
}

TEST(OutputPoseModules, JitterCompensationKeepsAConstantOrientation) {
  vucModJitterCompensation module(0.01);
  vucModVec3f in = {0.3f, -0.2f, 0.5f};
  Feed(module, 0, in);
  for (int run = 1; run <= 40; ++run) {
    module.Process();
    ExpectNear(Out(module), in, 2e-6f, "constant");
  }
}

TEST(OutputPoseModules, JitterCompensationHoldsASmallWobble) {
  vucModJitterCompensation module(0.01);
  vucModVec3f in;
  Feed(module, 0, in);
  vucModVec3f held{};
  for (int run = 1; run <= 35; ++run) {
    in = {0.3f + 0.001f * ((run % 3) - 1), -0.2f, 0.5f};
    module.Process();
    // The held value is taken from the output, not the input, so the later comparison is with what
    // the module really delivered. Runs 28 to 31 are left unchecked because the output is still
    // moving towards the held orientation then.
    if (run == 27) held = Out(module);
    if (run <= 27) ExpectNear(Out(module), in, 2e-6f, "passes");
    if (run >= 32) ExpectNear(Out(module), held, 2e-6f, "held");
  }
}

TEST(OutputPoseModules, InvertingTwiceGivesThePoseBack) {
  vucModInvertProjectionMatrix first, second;
  vucModVec3f position = {1, -2, 30}, angles = {0.1f, 0.4f, -0.7f};
  Feed(first, 0, position);
  Feed(first, 1, angles);
  first.Process();
  // A rotation keeps lengths, so the inverted position must be as far from the origin as the
  // original, whatever the angles.
  EXPECT_NEAR(std::hypot(Out(first)[0], Out(first)[1], Out(first)[2]),
              std::hypot(1.0, -2.0, 30.0), 1e-4);
  vucModVec3f p1 = Out(first, 0), a1 = Out(first, 1);
  Feed(second, 0, p1);
  Feed(second, 1, a1);
  second.Process();
  ExpectNear(Out(second, 0), position, 1e-4f);
  ExpectNear(Out(second, 1), angles, 1e-5f);

  // Without rotation the inverse is the negated position. Only the angles are linked again; input
  // 0 still points at the position from above.
  vucModVec3f zero = {0, 0, 0};
  Feed(first, 1, zero);
  first.Process();
  ExpectNear(Out(first, 0), {-1, 2, -30}, 0.0f);
  ExpectNear(Out(first, 1), zero, 0.0f);
}

// Links the fixture's own members to the module, so a test sets them and calls Process. Outputs 0
// and 1 carry position and angles, and output 2 follows a. A time of -1, the initial value, means
// that there is no sample.
class InterpolationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockInit(0.000001, 1.0 / 60.0);
    Feed(module, 0, position);
    Feed(module, 1, angles);
    Feed(module, 2, time);
    Feed(module, 3, a);
    Feed(module, 4, b);
  }
  vucModInterpolation module{1, 0.0};
  vucModVec3f position{}, angles{};
  int64_t time = -1;
  float a = 0, b = 0;
};

TEST_F(InterpolationTest, OutputsThePoseOfTheDelayedTime) {
  // Samples 200 s apart, 100 s and 300 s ahead of the clock (which starts at 0
  // in a test), queried with negative delays: the few microseconds the test
  // takes hardly move the query time.
  const int64_t now = ClockGetTick();
  time = now + 100000000;
  position = {0, 0, 0};
  angles = {0, 0, 0};
  a = 0;
  module.Process();
  time = now + 300000000;
  position = {200, 0, 0};
  angles = {0.4f, 0, 0};
  a = 20;
  module.Process();

  struct Case {
    double delayMs;
    float x;
    float angle;
  };
  // The query time is the clock minus the delay, so -200000 ms asks for 200 s ahead, midway
  // between the samples: x = 100, angle 0.2 and a = 10. Here x changes by 1 per second, so a
  // tolerance of 1.0 forgives a second of test run time.
  for (const Case& c : {Case{-200000.0, 100, 0.2f},    // halfway
                        Case{-100001.0, 0, 0},         // 1 ms after the first sample
                        Case{-400000.0, 200, 0.4f},    // beyond the newest: held
                        Case{0.0, 200, 0.4f}}) {       // before the oldest: the newest
    module.SetDelay(c.delayMs);
    module.Process();
    EXPECT_NEAR(Out(module, 0)[0], c.x, 1.0) << c.delayMs;
    EXPECT_NEAR(Out(module, 1)[0], c.angle, 0.01) << c.delayMs;
    EXPECT_NEAR(*module.Output<float>(2), c.x / 10, 0.1) << c.delayMs;
    EXPECT_EQ(*module.Output<float>(3), 0.0f);
  }
}

TEST_F(InterpolationTest, AnglesSurviveTheQuaternionRoundTrip) {
  time = ClockGetTick();
  angles = {0.3f, -0.2f, 0.5f};
  position = {1, 2, 3};
  module.SetDelay(-1000.0);  // later than the sample: the sample itself
  module.Process();
  ExpectNear(Out(module, 0), position, 0.0f);
  ExpectNear(Out(module, 1), angles, 1e-6f);
}

TEST_F(InterpolationTest, WithoutSampleThePoseGoesThrough) {
  time = -1;  // the time of an empty flow: nothing is pushed
  position = {4, 5, 6};
  angles = {0.1f, 0.2f, 0.3f};
  a = 9;
  module.Process();
  EXPECT_EQ(Out(module, 0), position);
  EXPECT_EQ(Out(module, 1), angles);
  // The pose is copied through but a is not: its output stays 0 although the input holds 9.
  EXPECT_EQ(*module.Output<float>(2), 0.0f);
}

TEST(OutputPoseModules, PluginRecord) {
  ClockInit(0.000001, 1.0 / 60.0);
  struct Case {
    vucModIntList groups;
    std::vector<double> expected;  // entries 16 to 21
  };
  const Case cases[] = {
      {{}, {-1, -1, -1, -1, -1, -1}},
      {{5, 6, 7}, {5, 6, 7, -1, -1, -1}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    double record[vucModPlugin::kRecordSize];
    // The filler shows which entries Process leaves alone: 10, 26 and 27 must still read 99
    // afterwards.
    for (double& v : record) v = 99.0;
    vucModPlugin module(record, 3);
    vucModVec3f position = {1, 2, 3}, angles = {0.5f, 0.25f, 0.125f};
    int64_t time = 2500000;
    int32_t pointing = 11, page = 12, tracked = 1;
    float fovX = 45.0f, flow1 = 6.5f, flow2 = 7.5f;
    double scaleX = 1.25, scaleY = 1.5;
    vucModIntList groups = c.groups;
    Feed(module, 0, position);
    Feed(module, 1, angles);
    Feed(module, 2, time);
    Feed(module, 3, pointing);
    Feed(module, 4, page);
    Feed(module, 5, fovX);
    Feed(module, 6, flow1);
    Feed(module, 7, flow2);
    Feed(module, 8, tracked);
    Feed(module, 9, groups);
    Feed(module, 10, scaleX);
    Feed(module, 11, scaleY);
    const double before = ClockGetSeconds();
    module.Process();
    const double after = ClockGetSeconds();
    // The time of 2500000 ticks becomes 2.5 s, fovX fills entries 7 and 8, pointing fills 9 and
    // 13, and the constructor's 3 ends up in 15. Entry 11 takes the clock at the time of the run,
    // so it is skipped here and checked against the two readings around Process.
    const double expected[] = {1, 2, 3, 0.5, 0.25, 0.125, 2.5, 45, 45, 11, 99, -1, 12, 11, 1, 3};
    for (int i = 0; i < 16; ++i) {
      if (i == 11) continue;
      EXPECT_EQ(record[i], expected[i]) << i;
    }
    EXPECT_GE(record[11], before);
    EXPECT_LE(record[11], after);
    // The group list has six places: a shorter list is filled up with -1, and a longer one is cut
    // after the sixth group.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(record[16 + i], c.expected[i]) << 16 + i;
    EXPECT_EQ(record[22], 6.5);
    EXPECT_EQ(record[23], 7.5);
    EXPECT_EQ(record[24], 1.25);
    EXPECT_EQ(record[25], 1.5);
    EXPECT_EQ(record[26], 99.0);
    EXPECT_EQ(record[27], 99.0);
  }
}

TEST(OutputPoseModules, UnlinkedInputsLeaveOutputsAlone) {
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  vucModPosTransform transform(identity);
  transform.Process();
  EXPECT_EQ(Out(transform), (vucModVec3f{0, 0, 0}));
  double record[vucModPlugin::kRecordSize] = {};
  vucModPlugin plugin(record, 0);
  plugin.Process();
  EXPECT_EQ(record[15], 0.0);
  // Wired to an object of another type: not read.
  float wrong = 1.0f;
  // Linking succeeds even with the wrong type; it is Process that ignores the input.
  Feed(transform, 0, wrong);
  transform.Process();
  EXPECT_EQ(Out(transform), (vucModVec3f{0, 0, 0}));
}

TEST(OutputPoseModules, ChainInAGraph) {
  // Start module -> axis change -> shake compensation, wired as the output graph does.
  const double axisChange[16] = {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  vucModuleGraph graph;
  auto* start = graph.AddModule(std::make_unique<vucModGetTrackerData>());
  auto* axes = graph.AddModule(std::make_unique<vucModPosTransform>(axisChange));
  auto* shake = graph.AddModule(std::make_unique<vucModShakeCompensation>(0.5));
  // LinkControl sets the order of the runs and Link carries the data; a module needs both to run
  // after its source and read its output.
  graph.LinkControl(start, axes);
  graph.Link(start, vucModGetTrackerData::Out_Position, axes, 0);
  graph.LinkControl(axes, shake);
  graph.Link(axes, 0, shake, 0);
  *start->Output<vucModVec3f>(vucModGetTrackerData::Out_Position) = {1, 2, 3};
  graph.AddStart(start);
  graph.Run();
  // The axis change turns {1, 2, 3} into {3, -1, -2}, and the shake compensation lets its first
  // run through unchanged.
  EXPECT_EQ(Out(*shake), (vucModVec3f{3, -1, -2}));
}

}  // namespace
