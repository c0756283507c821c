/*
 * Checks which value the floor and linear interpolators write for a given time, and whether they
 * answer true. Both run on the same float history, because they differ mainly at its edges: floor
 * can answer false and still write a sample, where linear answers true. Outputs are preset to -1,
 * a value no sample has, so an untouched output is noticed.
 */
#include "video/Sampling/vuInterpolator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuSampleHistory.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

// Owns one interpolator of kind 0 and one of kind 1, both over the same float operation.
struct Interpolators {
  std::unique_ptr<vucInterpolatorBase> floor{
      vucInterpolatorBase::Create(0, vucOperationFloat::Instance())};
  std::unique_ptr<vucInterpolatorBase> linear{
      vucInterpolatorBase::Create(1, vucOperationFloat::Instance())};
};

void Push(vucSampleHistory& history, float value, int64_t t) { history.Push(&value, t); }

TEST(Interpolator, CreateKnowsTwoKinds) {
  Interpolators made;
  EXPECT_NE(dynamic_cast<vucInterpolatorFloor*>(made.floor.get()), nullptr);
  EXPECT_NE(dynamic_cast<vucInterpolatorLinear*>(made.linear.get()), nullptr);
  EXPECT_EQ(vucInterpolatorBase::Create(2, vucOperationFloat::Instance()), nullptr);
  EXPECT_EQ(vucInterpolatorBase::Create(-1, vucOperationFloat::Instance()), nullptr);
  {
    // A missing operation is a cause of our own: standard error, not the log.
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_EQ(vucInterpolatorBase::Create(1, nullptr), nullptr);
    EXPECT_NE(console.Error().find("vucInterpolator error - Create : basic operation is null"),
              std::string::npos);
    EXPECT_TRUE(log.Records().empty()) << log.Text();
  }
}

TEST(Interpolator, TwoSamples) {
  vucSampleHistory history(10, sizeof(float));
  Push(history, 1.0f, 100);
  Push(history, 3.0f, 200);
  Interpolators i;
  struct Case {
    int64_t t;
    float floorValue;
    bool floorAnswer;
    float linearValue;
  };
  // For 175, three quarters of the way from 100 to 200, linear gives 1 + 0.75 * (3 - 1) = 2.5,
  // while floor keeps the 1.0 sampled at 100.
  const Case cases[] = {
      {150, 1.0f, true, 2.0f},   // halfway
      {100, 1.0f, true, 1.0f},   // at the oldest
      {175, 1.0f, true, 2.5f},
      {200, 3.0f, true, 3.0f},   // at the newest
      {300, 3.0f, true, 3.0f},   // later: held, no extrapolation
      {50, 3.0f, false, 3.0f},   // before the oldest: the newest sample
  };
  for (const Case& c : cases) {
    float out = -1.0f;
    EXPECT_EQ(i.floor->Interpolate(&history, c.t, &out), c.floorAnswer) << c.t;
    EXPECT_EQ(out, c.floorValue) << c.t;
    // Reset between the two calls; otherwise floor's 3.0 at time 200 would hide a linear call that
    // wrote nothing.
    out = -1.0f;
    EXPECT_TRUE(i.linear->Interpolate(&history, c.t, &out)) << c.t;
    EXPECT_EQ(out, c.linearValue) << c.t;
  }
}

TEST(Interpolator, OneSampleAndEmptyHistory) {
  vucSampleHistory history(10, sizeof(float));
  Interpolators i;
  float out = -1.0f;
  EXPECT_FALSE(i.floor->Interpolate(&history, 10, &out));
  EXPECT_FALSE(i.linear->Interpolate(&history, 10, &out));  // nothing to give
  EXPECT_EQ(out, -1.0f);

  Push(history, 5.0f, 100);
  // With a single sample floor answers false even at that sample's exact time, but still writes
  // 5.0, so false alone does not mean the output was left untouched.
  EXPECT_FALSE(i.floor->Interpolate(&history, 100, &out));
  EXPECT_EQ(out, 5.0f);
  out = -1.0f;
  EXPECT_TRUE(i.linear->Interpolate(&history, 100, &out));
  EXPECT_EQ(out, 5.0f);
}

}  // namespace
