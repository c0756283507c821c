#include "recognition/Input/FaceTracking/vuViewCorrelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

// A head model in millimetres: eyes, mouth corners, nose tip, chin.
const double kHead[6][3] = {{-32, 35, 20}, {32, 35, 20}, {-25, -40, 15},
                            {25, -40, 15}, {0, 0, 45},   {0, -80, 5}};

// Camera 600 mm in front of the head, turned slightly.
const float kR[9] = {0.9950f, 0.0f, 0.0998f, 0.0f, 1.0f, 0.0f, -0.0998f, 0.0f, 0.9950f};
const float kT[3] = {10.0f, -5.0f, 600.0f};
const double kF = 520, kCx = 320, kCy = 240;

void Project(const double p[5], const double X[3], double& u, double& v) {
  const double P[3] = {p[0] * X[0] + p[2], p[1] * X[1] + p[3], X[2] + p[4]};
  double C[3];
  for (int r = 0; r < 3; ++r) C[r] = kR[3 * r] * P[0] + kR[3 * r + 1] * P[1] + kR[3 * r + 2] * P[2] + kT[r];
  u = kF * C[0] / C[2] + kCx;
  v = kF * C[1] / C[2] + kCy;
}

void Configure(vucViewCorrelation& vc, int model, const double truth[5], int points,
               const double first[5]) {
  vc.SetMaxIterations(10000);
  vc.SetModel(model);
  vc.SetFirstEstimate(first[0], first[1], first[2], first[3], first[4]);
  vc.SetCorrespondenceCount(points);
  for (int i = 0; i < points; ++i) {
    double u, v;
    Project(truth, kHead[i], u, v);
    vc.SetCorrespondence(i, kHead[i][0], kHead[i][1], kHead[i][2], u, v);
  }
  vc.SetCamera(kF, kF, kCx, kCy, kR, kT);
}

// The face engines' loop: step while the error falls.
void RunFit(vucViewCorrelation& vc, double result[5]) {
  double e = std::fabs(vc.Iterate());
  if (e < 500000) {
    double next = 0;
    while (vc.IsRunning() && (next = std::fabs(vc.Iterate())) < e) e = next;
  }
  vc.GetResult(result);
  vc.Release();
}

TEST(ViewCorrelation, RecoversScaleAndOffsetOfAHead) {
  const double first[5] = {1, 1, 0, 0, 0};
  struct Case {
    int model, points;
    double truth[5];
  } cases[] = {
      {1, 4, {1.12, 0.91, 3.5, -2.0, 0}},   // the face engines' set-up
      {2, 6, {0.95, 1.08, -4.0, 6.0, 12}},  // all five, more points
      {0, 4, {1.05, 0.97, 0, 0, 0}},        // scales only
  };
  for (const Case& c : cases) {
    vucViewCorrelation vc;
    Configure(vc, c.model, c.truth, c.points, first);
    double result[5];
    RunFit(vc, result);
    // Image points are kept in single precision: depth is the least well determined.
    for (int j = 0; j < 5; ++j)
      EXPECT_NEAR(result[j], c.truth[j], j == 4 ? 1e-2 : 1e-3) << c.model << " " << j;
  }
}

TEST(ViewCorrelation, ExactFirstEstimateFinishesAtOnce) {
  const double truth[5] = {1.1, 0.9, 2, -1, 0};
  vucViewCorrelation vc;
  Configure(vc, 1, truth, 4, truth);
  const double e = vc.Iterate();
  EXPECT_GE(e, 0.0);
  EXPECT_LT(e, 1e-7);
  EXPECT_FALSE(vc.IsRunning());
  double result[5];
  vc.GetResult(result);
  for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(result[j], truth[j]);
  // Finished before any step: the next call starts the run again.
  vuLogCapture log(vucLogLevel_Info | vucLogLevel_Warning);
  EXPECT_DOUBLE_EQ(vc.Iterate(), e);
  EXPECT_FALSE(vc.IsRunning());
  const std::string text = log.Text();
  const size_t start = text.find("start Iterating"), error = text.find("\nERROR="),
               final = text.find("\nFINAL ERROR=");
  ASSERT_NE(final, std::string::npos) << text;
  EXPECT_LT(start, error) << text;
  EXPECT_LT(error, final) << text;
}

// The fit's messages go to the engine log at their levels, or, in a program
// whose face engines report on the console, to standard output whatever the
// log levels (none enabled here) and not to the log.
TEST(ViewCorrelation, MessagesGoToTheLogOrToStandardOutput) {
  const auto fit = [](bool console, std::string* out, std::string* log) {
    vusFaceEngineVariant variant;
    variant.viewCorrelationOnConsole = console;
    FaceSetEngineVariant(variant);
    vuLogCapture records(console ? 0 : vucLogLevel_Info | vucLogLevel_Warning);
    vuConsoleCapture capture;
    vucViewCorrelation vc;
    vc.SetCorrespondenceCount(4);  // no first estimate, no point defined
    vc.SetCamera(kF, kF, kCx, kCy, kR, kT);
    vc.SetMaxIterations(1);
    vc.Iterate();
    vc.Iterate();
    FaceSetEngineVariant(vusFaceEngineVariant());
    *out = capture.Out();
    *log = records.Text();
  };
  std::string out, log;
  fit(false, &out, &log);
  EXPECT_EQ(out, "");
  EXPECT_NE(log.find("A first estimate of the camera system must be provided"), std::string::npos) << log;
  EXPECT_NE(log.find("start Iterating"), std::string::npos) << log;
  fit(true, &out, &log);
  EXPECT_EQ(log, "");
  EXPECT_EQ(out.rfind("A first estimate of the camera system must be provided before starting to "
                      "iterate!\nAll points 2D/3D coorespondance must be defined before starting to "
                      "iterate!\nstart Iterating\n\nERROR=",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("\nFINAL ERROR="), std::string::npos) << out;
}

TEST(ViewCorrelation, StepsReportTheBestSoFarAndKeepFixedParameters) {
  const double truth[5] = {1.2, 0.85, 5, -4, 0};
  const double first[5] = {1, 1, 0, 0, 7};  // z offset fixed at 7 with four free parameters
  vucViewCorrelation vc;
  Configure(vc, 1, truth, 4, first);
  const double e = vc.Iterate();
  EXPECT_LT(e, 0.0);  // a step was taken
  EXPECT_TRUE(vc.IsRunning());
  double result[5];
  vc.GetResult(result);  // the best seen: the first estimate, not the moved parameters
  for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(result[j], first[j]);
  while (vc.IsRunning()) vc.Iterate();
  vc.GetResult(result);
  EXPECT_DOUBLE_EQ(result[4], 7.0);
  EXPECT_GT(std::fabs(vc.Iterate()), -1.0);  // a finished run is not restarted
  EXPECT_FALSE(vc.IsRunning());
}

TEST(ViewCorrelation, SettingsAndMissingCamera) {
  vucViewCorrelation vc;
  EXPECT_EQ(vc.GetMaxIterations(), 20);
  vc.SetMaxIterations(5);
  vc.SetMaxIterations(0);
  EXPECT_EQ(vc.GetMaxIterations(), 20);
  EXPECT_EQ(vc.GetFreeParameterCount(), 5);
  vc.SetModel(0);
  EXPECT_EQ(vc.GetFreeParameterCount(), 2);
  vc.SetModel(7);
  EXPECT_EQ(vc.GetFreeParameterCount(), 2);
  // No camera: no fit, a huge error and no run.
  vc.SetFirstEstimate(1, 1, 0, 0, 0);
  vc.SetCorrespondenceCount(4);
  EXPECT_GE(vc.Iterate(), 1e20);
  EXPECT_FALSE(vc.IsRunning());
  vc.SetCorrespondence(9, 0, 0, 0, 0, 0);  // out of range: ignored
}

TEST(ViewCorrelation, InvertsWithFullPivotingAndRefusesSingular) {
  // A(r, c) = A[c][r]; a zero on the diagonal needs pivoting.
  vuColMatrix A = {{0, 2, 1}, {1, 0, 3}, {4, 1, 0}};
  const vuColMatrix original = A;
  EXPECT_NE(ColMatrixInvert(A, 3), 0.0);
  vuColMatrix I;
  ColMatrixMultiply(A, original, I, 3, 3, 3);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(I[c][r], r == c ? 1.0 : 0.0, 1e-12);
  vuColMatrix S = {{1, 2}, {2, 4}};
  EXPECT_EQ(ColMatrixInvert(S, 2), 0.0);
  vuColMatrix T;
  ColMatrixTranspose(vuColMatrix{{1, 2, 3}}, T, 1, 3);
  ASSERT_EQ(T.size(), 3u);
  EXPECT_EQ(T[2][0], 3.0);
}

}  // namespace
