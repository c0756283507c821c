#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/quillon/engine/vuFilterContexts.h"
#include "apps/quillon/engine/vuFilterExpSmoothing.h"
#include "apps/quillon/engine/vuFilterKalmanCV.h"
#include "apps/quillon/engine/vuFilterKesh.h"
#include "apps/quillon/engine/vuFilterRII.h"
#include "apps/quillon/engine/vuMatrix.h"
#include "apps/quillon/engine/vuOperationVector.h"
#include "core/Error/vuErrorManager.h"
#include "core/System/vuClock.h"
#include "video/Sampling/vuOperationPosed.h"
#include "video/Sampling/vuOperationQuatd.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuPosed.h"
#include "video/Sampling/vuSampleHistory.h"
#include "tests/support/vuTestFiles.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {


// Histories and a filter made by the factory over one operation.
class vuFilterQuillonTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ClockInit(1e-6, 1.0 / 50.0);
    QuillonRegisterFilters();
  }
  void Make(vucOperationBase* op, const vucFilter::vucFilterCtxInit& context) {
    m_op = op;
    m_input = std::make_unique<vucSampleHistory>(100, op);
    m_output = std::make_unique<vucSampleHistory>(1, op);
    m_filter.reset(vucFilter::Create(context, m_input.get(), m_output.get(), op));
  }
  /// Ticks of a time in seconds.
  static int64_t Ticks(double seconds) {
    return std::llround(seconds / ClockTicksToSeconds(1));
  }
  void Feed(const void* value, double seconds) {
    m_input->Push(value, Ticks(seconds));
    m_filter->Process();
  }
  double FeedDouble(double value, double seconds) {
    Feed(&value, seconds);
    double out = -1;
    EXPECT_TRUE(m_output->ReadBack(0, &out));
    return out;
  }

  vucOperationBase* m_op = nullptr;
  std::unique_ptr<vucSampleHistory> m_input, m_output;
  std::unique_ptr<vucFilter> m_filter;
};

void PoseAt(double s, vusPosed& pose) {
  pose.position[0] = 1.0 + 0.5 * s;
  pose.position[1] = -2.0 * s;
  pose.position[2] = 3.0;
  const double v[3] = {0.0, 0.2 * s, 0.1 * s};  // constant turn rate
  QuatdFromRotationVector(pose.orientation, v);
}

}  // namespace

TEST_F(vuFilterQuillonTest, FactoryChoosesTheClassByKind) {
  vucFilter::vucFilterCtxInit base(100, VU_FILTER_KIND_BASE);
  Make(vucOperationDouble::Instance(), base);
  ASSERT_NE(dynamic_cast<vucFilterRaw*>(m_filter.get()), nullptr);
  EXPECT_EQ(dynamic_cast<vucFilterRII*>(m_filter.get()), nullptr);
  EXPECT_EQ(m_output->GetCapacity(), 100);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FeedDouble(i * 1.5, i * 0.1), i * 1.5);

  vucFilterCtxKesh kesh;
  vucFilterCtxExpSmoothing smoothing;
  vucFilterCtxKalmanCV kalman;
  vucFilterCtxLowPass lowPass;
  Make(vucOperationDouble::Instance(), kesh);
  EXPECT_NE(dynamic_cast<vucFilterKesh*>(m_filter.get()), nullptr);
  Make(vucOperationPosed::Instance(), smoothing);
  EXPECT_NE(dynamic_cast<vucFilterExpSmoothing*>(m_filter.get()), nullptr);
  Make(vucOperationVec2d::Instance(), kalman);
  EXPECT_NE(dynamic_cast<vucFilterKalmanCV*>(m_filter.get()), nullptr);
  Make(vucOperationDouble::Instance(), lowPass);
  EXPECT_NE(dynamic_cast<vucFilterLowPass*>(m_filter.get()), nullptr);
  // A base context that names another kind, and a pose for the scalar smoother.
  Make(vucOperationDouble::Instance(), vucFilter::vucFilterCtxInit(10, VU_FILTER_KIND_KESH));
  EXPECT_EQ(m_filter, nullptr);
  Make(vucOperationDouble::Instance(), smoothing);
  EXPECT_EQ(m_filter, nullptr);
  // Without an operation the Kalman filter has no dimension to filter.
  m_filter.reset(vucFilter::Create(kalman, m_input.get(), m_output.get(), nullptr));
  EXPECT_EQ(m_filter, nullptr);
}

TEST_F(vuFilterQuillonTest, KeshFollowsTheLineHoldsThenRestarts) {
  vucFilterCtxKesh context;
  context.m_windowCapacity = 10;
  context.m_thresholds = {0.5};
  Make(vucOperationDouble::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  auto* kesh = static_cast<vucFilterKesh*>(m_filter.get());
  for (int i = 0; i <= 6; ++i) EXPECT_NEAR(FeedDouble(i, i * 0.02), i, 1e-6) << i;
  // The line predicts between and after samples.
  double out;
  ASSERT_TRUE(m_filter->GetOutput(&out, Ticks(7 * 0.02)));
  EXPECT_NEAR(out, 7.0, 1e-6);
  // A far-off sample is held back: the output repeats.
  EXPECT_NEAR(FeedDouble(50.0, 7 * 0.02), 6.0, 1e-6);
  EXPECT_TRUE(kesh->IsHolding());
  // A second one restarts the window on it.
  EXPECT_EQ(FeedDouble(60.0, 8 * 0.02), 60.0);
  EXPECT_EQ(kesh->GetWindowSize(), 4);
  EXPECT_FALSE(kesh->IsHolding());
}

TEST_F(vuFilterQuillonTest, KeshPredictsPosesInTangentSpace) {
  vucFilterCtxKesh context;
  context.m_windowCapacity = 8;
  context.m_thresholds = {0.05, 0.05};  // position, then orientation angle
  Make(vucOperationPosed::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  vusPosed pose, out, expected;
  for (int i = 0; i < 12; ++i) {
    PoseAt(i * 0.05, pose);
    if (i == 6)  // the opposite sign of the same rotation is not an outlier
      for (double& q : pose.orientation) q = -q;
    Feed(&pose, i * 0.05);
    ASSERT_TRUE(m_output->ReadBack(0, &out));
    PoseAt(i * 0.05, expected);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.position[k], expected.position[k], 1e-6) << i;
    const double* q = out.orientation;
    const double* e = expected.orientation;
    EXPECT_NEAR(std::fabs(q[0] * e[0] + q[1] * e[1] + q[2] * e[2] + q[3] * e[3]), 1.0, 1e-9);
  }
  ASSERT_TRUE(m_filter->GetOutput(&out, Ticks(0.7)));
  PoseAt(0.7, expected);
  EXPECT_NEAR(out.position[1], expected.position[1], 1e-6);
}

// The sign of a quaternion is matched to the prediction only for the test:
// the window, the analysis log and a restart's output keep the sample as read.
TEST_F(vuFilterQuillonTest, KeshKeepsTheSampleSignItWasGiven) {
  const vuTest::ScratchFolder scratch;
  const std::string path = scratch.File("kesh_sign.m");
  vucFilterCtxKesh context;
  context.m_windowCapacity = 8;
  context.m_thresholds = {0.05};
  context.m_writeLog = true;
  context.m_logFileName = path;
  context.m_logLength = 7;
  Make(vucOperationQuatd::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  auto turn = [](double angle, double q[4]) {
    const double v[3] = {0.0, 0.0, angle / 2};
    QuatdFromRotationVector(q, v);
  };
  double q[4], out[4];
  for (int i = 0; i < 5; ++i) {
    turn(0.01 * i, q);
    Feed(q, i * 0.02);
  }
  // Two samples a quarter turn off, given with the opposite sign: the second
  // restarts the window and is the output as given.
  std::vector<std::string> given;
  char text[VU_OPERATION_TEXT_SIZE];
  for (int i = 5; i < 7; ++i) {
    turn(0.5 + 0.01 * i, q);
    for (double& c : q) c = -c;
    vucOperationQuatd::Instance()->FormatString(text, q);
    given.push_back(text);
    Feed(q, i * 0.02);
  }
  ASSERT_TRUE(m_output->ReadBack(0, out));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], q[k]) << k;
  std::ifstream file(path);
  std::stringstream script;
  script << file.rdbuf();
  EXPECT_NE(script.str().find(given[0] + ", " + given[1] + "};\n\nPosT={"), std::string::npos)
      << script.str();
}

TEST_F(vuFilterQuillonTest, KeshWritesThePlottingScript) {
  const vuTest::ScratchFolder scratch;
  const std::string path = scratch.File("kesh_analyze.m");
  vucFilterCtxKesh context;
  context.m_thresholds = {0.5};
  context.m_writeLog = true;
  context.m_logFileName = path;
  context.m_logLength = 5;
  Make(vucOperationDouble::Instance(), context);
  for (int i = 0; i < 7; ++i) FeedDouble(i, 1.0 + i * 0.02);
  std::ifstream file(path);
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  const std::string s = text.str();
  EXPECT_EQ(s.rfind("PosO={0.000000, 1.000000, 2.000000, 3.000000, 4.000000};\n\nPosT={", 0), 0u);
  EXPECT_NE(s.find("WinSize={1, 2, 3, 4, 5};\n\nTemps={1000000, 1020000, "), std::string::npos);
  EXPECT_NE(s.find("start = 1;\nstop = Length[Temps];\n\n<< Graphics`MultipleListPlot`\n"),
            std::string::npos);
  EXPECT_NE(s.find("MultipleListPlot[gfx1, gfx2, gfx3, gfx4"), std::string::npos);
}

TEST_F(vuFilterQuillonTest, LowPassHasUnitGain) {
  vucFilterCtxLowPass context;
  context.m_sampleRate = 50.0;
  context.m_cutOff = 5.0;
  context.m_historySize = 10;
  Make(vucOperationDouble::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  auto* lowPass = static_cast<vucFilterLowPass*>(m_filter.get());
  const double k = 10 * M_PI / (100 + 10 * M_PI), a1 = (10 * M_PI - 100) / (100 + 10 * M_PI);
  ASSERT_EQ(lowPass->GetNumerator().size(), 2u);
  EXPECT_DOUBLE_EQ(lowPass->GetNumerator()[0], k);
  EXPECT_DOUBLE_EQ(lowPass->GetNumerator()[1], k);
  ASSERT_EQ(lowPass->GetDenominator().size(), 1u);
  EXPECT_DOUBLE_EQ(lowPass->GetDenominator()[0], a1);
  double out = 0;
  for (int i = 0; i < 200; ++i) out = FeedDouble(2.0, i * 0.02);
  EXPECT_NEAR(out, 2.0, 1e-9);
  // Raw inputs until two inputs and one output are held.
  Make(vucOperationDouble::Instance(), context);
  EXPECT_EQ(FeedDouble(5.0, 0.0), 5.0);
  EXPECT_NEAR(FeedDouble(5.0, 0.02), 2 * k * 5.0 - a1 * 5.0, 1e-12);
}

TEST_F(vuFilterQuillonTest, RIIFiltersQuaternionsInTangentSpace) {
  vucFilterCtxRII context;
  context.m_historySize = 10;
  context.m_numerator = {0.5, 0.5};
  context.m_denominator = {};
  m_op = vucOperationQuatd::Instance();
  m_input = std::make_unique<vucSampleHistory>(10, m_op);
  m_output = std::make_unique<vucSampleHistory>(1, m_op);
  m_filter = std::make_unique<vucFilterRII>(m_input.get(), m_output.get(), m_op);
  ASSERT_TRUE(m_filter->SetHistorySize(context, 1));
  // A moving average of two rotations about z: half-way between them.
  double q[4], out[4];
  const double v0[3] = {0, 0, 0.1}, v1[3] = {0, 0, 0.3};
  QuatdFromRotationVector(q, v0);
  Feed(q, 0.0);
  ASSERT_TRUE(m_output->ReadBack(0, out));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], q[i], 1e-12);
  QuatdFromRotationVector(q, v1);
  for (double& c : q) c = -c;  // the other sign of the same rotation
  Feed(q, 0.02);
  ASSERT_TRUE(m_output->ReadBack(0, out));
  double mid[4];
  const double v2[3] = {0, 0, 0.2};
  QuatdFromRotationVector(mid, v2);
  const double dot = out[0] * mid[0] + out[1] * mid[1] + out[2] * mid[2] + out[3] * mid[3];
  EXPECT_NEAR(std::fabs(dot), 1.0, 1e-12);
}

TEST_F(vuFilterQuillonTest, KalmanPredictsAtQueryTime) {
  vucFilterCtxKalmanCV context;
  context.m_sampleRate = 50.0;
  context.m_processNoise = 1e-3;
  context.m_measurementNoise = 1e-4;
  Make(vucOperationVec2d::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  EXPECT_EQ(m_output->GetCapacity(), 100);
  double out[3] = {0, 0, -7};
  EXPECT_FALSE(m_filter->GetOutput(out, Ticks(0.0)));  // nothing corrected yet
  for (int i = 0; i < 200; ++i) {
    const double s = i * 0.02;
    const double v[2] = {2.0 * s, 1.0 - s};
    Feed(v, s);
    ASSERT_TRUE(m_filter->GetOutput(out, Ticks(s + 0.02)));
  }
  const double s = 199 * 0.02 + 0.02;
  EXPECT_NEAR(out[0], 2.0 * s, 0.02);
  EXPECT_NEAR(out[1], 1.0 - s, 0.02);
  EXPECT_EQ(out[2], -7);  // two components written, no more
  // At the last input's time: the last corrected value.
  double corrected[2];
  ASSERT_TRUE(m_filter->GetOutput(corrected, Ticks(199 * 0.02)));
  double newest[2];
  ASSERT_TRUE(m_output->ReadBack(0, newest));
  EXPECT_EQ(corrected[0], newest[0]);
  EXPECT_NEAR(newest[0], 2.0 * 199 * 0.02, 0.02);
}

// Inputs corrected with no query between them (a reader that only takes the
// output history): each still moves the output towards the measurement. The
// rate's step is never predicted with (a query sets its own), so 0 does no harm.
TEST_F(vuFilterQuillonTest, KalmanCorrectsBeforeAnyPrediction) {
  vucFilterCtxKalmanCV context;
  context.m_sampleRate = 0.0;
  context.m_measurementNoise = 1e-4;
  Make(vucOperationDouble::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(FeedDouble(5.0, i * 0.02), 5.0, 0.01) << i;
  double out = 0.0;
  ASSERT_TRUE(m_filter->GetOutput(&out, Ticks(0.06)));
  EXPECT_NEAR(out, 5.0, 0.01);
}

// An operation of another part count leaves the filter without Kalman
// filters: a query writes nothing and still succeeds, before and after input.
TEST_F(vuFilterQuillonTest, KalmanWithoutFiltersWritesNothing) {
  vucFilterCtxKalmanCV context;
  context.m_sampleRate = 50.0;
  Make(vucOperationQuatd::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  double out[4] = {-7, -7, -7, -7};
  const double q[4] = {1, 0, 0, 0};
  for (int fed = 0; fed < 2; ++fed) {
    if (fed) Feed(q, 0.0);
    for (double t : {0.0, 0.02}) EXPECT_TRUE(m_filter->GetOutput(out, Ticks(t))) << fed << " " << t;
  }
  for (double c : out) EXPECT_EQ(c, -7);
}

// A pose has two parts: two Kalman filters over 2-vectors, whose samples are
// smaller than the pose's. The pose is ignored; its cause goes to standard
// error alone, neither to the filters' reports nor to the log.
TEST_F(vuFilterQuillonTest, KalmanIgnoresSamplesOfAnotherSizeOnStandardErrorOnly) {
  vucFilterCtxKalmanCV context;
  context.m_sampleRate = 50.0;
  Make(vucOperationPosed::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  ErrorManagerResetForTest();
  std::vector<std::string> reports;
  static std::vector<std::string>* s_reports = nullptr;
  s_reports = &reports;
  ErrorManagerSetCallback([](const char* text) { s_reports->push_back(text); });
  vuLogCapture log;
  vuConsoleCapture console;
  vusPosed pose;
  PoseAt(0.2, pose);
  Feed(&pose, 0.0);
  ErrorManagerSetCallback(nullptr);
  EXPECT_EQ(m_output->GetCount(), 0);
  EXPECT_NE(console.Error().find("vucFilterKalmanCV: an input sample of 56 bytes where the "
                                 "filter takes 16: ignored\n"),
            std::string::npos)
      << console.Error();
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "");
  EXPECT_FALSE(log.Contains("Unexpected in data types")) << log.Text();
  EXPECT_FALSE(log.Contains("vucFilterKalmanCV")) << log.Text();
}

TEST_F(vuFilterQuillonTest, ExpSmoothingForecastsAndRestarts) {
  vucFilterCtxExpSmoothing context;
  context.m_sampleRate = 50.0;
  context.m_positionFactor = 0.0;
  context.m_orientationFactor = 1.0;
  Make(vucOperationPosed::Instance(), context);
  ASSERT_NE(m_filter, nullptr);
  auto* smoothing = static_cast<vucFilterExpSmoothing*>(m_filter.get());
  EXPECT_EQ(smoothing->GetPositionFactor(), 0.001);
  EXPECT_EQ(smoothing->GetOrientationFactor(), 0.9999);

  context.m_positionFactor = context.m_orientationFactor = 0.5;
  Make(vucOperationPosed::Instance(), context);
  smoothing = static_cast<vucFilterExpSmoothing*>(m_filter.get());
  vusPosed pose, out;
  PoseAt(0.4, pose);
  for (int i = 0; i < 5; ++i) Feed(&pose, i * 0.02);
  EXPECT_EQ(smoothing->GetState(), vucFilterExpSmoothing::STATE_RUNNING);
  for (double later : {0.08, 0.09, 0.5}) {
    ASSERT_TRUE(m_filter->GetOutput(&out, Ticks(later)));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.position[k], pose.position[k], 1e-9);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out.orientation[k], pose.orientation[k], 1e-9);
  }
  EXPECT_FALSE(m_filter->GetOutput(&out, Ticks(0.05)));
  Feed(&pose, 0.08 + 1.5);  // a gap of 1.5 s starts again
  EXPECT_EQ(smoothing->GetState(), vucFilterExpSmoothing::STATE_ONE_SAMPLE);

  // A steady motion is forecast ahead.
  Make(vucOperationPosed::Instance(), context);
  for (int i = 0; i < 60; ++i) {
    PoseAt(i * 0.02, pose);
    Feed(&pose, i * 0.02);
  }
  ASSERT_TRUE(m_filter->GetOutput(&out, Ticks(60 * 0.02)));
  vusPosed expected;
  PoseAt(60 * 0.02, expected);
  EXPECT_NEAR(out.position[0], expected.position[0], 0.02);
  EXPECT_NEAR(out.position[1], expected.position[1], 0.08);

  // A rate of 0 is an endless period: every later time gets the forecast of
  // no step, the one of the last input's time.
  context.m_sampleRate = 0.0;
  Make(vucOperationPosed::Instance(), context);
  for (int i = 0; i < 60; ++i) {
    PoseAt(i * 0.02, pose);
    Feed(&pose, i * 0.02);
  }
  vusPosed now;
  ASSERT_TRUE(m_filter->GetOutput(&now, Ticks(59 * 0.02)));
  ASSERT_TRUE(m_filter->GetOutput(&out, Ticks(59 * 0.02 + 0.5)));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.position[k], now.position[k]);
}
