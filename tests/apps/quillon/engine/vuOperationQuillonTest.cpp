/*
 * Exercises the operation sets, shared objects that give untyped buffers a size, parts, arithmetic
 * and text form, and for quaternions also actions and tangent vectors. Calls go through the base
 * class with raw pointers, so the caller must pass buffers laid out as the chosen set expects. Bad
 * arguments are answered with a report and a neutral result. The fixture sends those reports to
 * the error manager, where the tests read back the last message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "apps/quillon/engine/vuOperationQuatf.h"
#include "apps/quillon/engine/vuOperationVector.h"
#include "core/Error/vuErrorManager.h"
#include "video/Sampling/vuOperationPosed.h"
#include "video/Sampling/vuOperationQuatd.h"
#include "video/Sampling/vuOperationVec3d.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuPosed.h"
#include "video/Sampling/vuSamplingReport.h"

namespace {


// quillon's reports go through the tracking error report.
class vuOperationQuillonTest : public testing::Test {
 protected:
  void SetUp() override {
    SamplingSetReportChannel(vucSamplingReportChannel::ErrorManager);
    // Clears what earlier tests reported, so a message found later comes from the current test.
    ErrorManagerResetForTest();
  }
  // The channel is global and outlives the fixture, so it is set to the log manager again;
  // TearDown also runs after a failed ASSERT.
  void TearDown() override { SamplingSetReportChannel(vucSamplingReportChannel::LogManager); }
};

}  // namespace

TEST_F(vuOperationQuillonTest, SetsAndSizes) {
  struct Case {
    vucOperationBase* op;
    int size, parts;
    // The expected related sets are compared by address, which relies on Instance() returning the
    // same object on repeated calls. For Quatf the tangent set is Vec3f: four floats per
    // quaternion, but three per tangent.
    vucOperationBase *part, *action, *tangent, *acted;
  } cases[] = {
      {vucOperationVec2f::Instance(), 8, 2, vucOperationFloat::Instance(),
       vucOperationVec2f::Instance(), vucOperationVec2f::Instance(), vucOperationVec2f::Instance()},
      {vucOperationVec2d::Instance(), 16, 2, vucOperationDouble::Instance(),
       vucOperationVec2d::Instance(), vucOperationVec2d::Instance(), vucOperationVec2d::Instance()},
      {vucOperationVec3f::Instance(), 12, 3, vucOperationFloat::Instance(),
       vucOperationVec3f::Instance(), vucOperationVec3f::Instance(), vucOperationVec3f::Instance()},
      {vucOperationQuatf::Instance(), 16, 4, vucOperationFloat::Instance(),
       vucOperationQuatf::Instance(), vucOperationVec3f::Instance(), vucOperationQuatf::Instance()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.op->GetSize(), c.size);
    EXPECT_EQ(c.op->GetPartCount(), c.parts);
    EXPECT_EQ(c.op->GetPartOperationSet(0), c.part);
    EXPECT_EQ(c.op->GetActionOperationSet(), c.action);
    EXPECT_EQ(c.op->GetTangetSpaceOperationSet(), c.tangent);
    EXPECT_EQ(c.op->GetActedOperationSet(), c.acted);
    EXPECT_EQ(c.op->IsLinear(), c.op != vucOperationQuatf::Instance());
  }
  float q[8];
  // Two quaternions of four floats give eight zeros: a new array is zero-filled, not filled with
  // identity quaternions, which need the separate Identity call. The array goes back through
  // DeleteArray of the set that made it.
  void* array = vucOperationQuatf::Instance()->NewArray(2);
  EXPECT_EQ(std::vector<float>(static_cast<float*>(array), static_cast<float*>(array) + 8),
            std::vector<float>(8, 0.0f));
  vucOperationQuatf::Instance()->DeleteArray(array);
  vucOperationQuatf::Instance()->Identity(q);
  EXPECT_EQ(std::vector<float>(q, q + 4), (std::vector<float>{0, 0, 0, 1}));
}

TEST_F(vuOperationQuillonTest, FormatStringWithoutSize) {
  char text[VU_OPERATION_TEXT_SIZE];
  vusPosed pose = {{1, 2, 3}, {0, 0, 0, 1}};
  // Memory holds the quaternion as x, y, z, w, but the text puts w first, then the vector part in
  // its own braces. No size is passed, so the buffer must have VU_OPERATION_TEXT_SIZE characters.
  vucOperationPosed::Instance()->FormatString(text, &pose);
  EXPECT_STREQ(text, "{{1.000000,2.000000,3.000000},{1.000000,{0.000000,0.000000,0.000000}}}");
  const float v2[2] = {1.5f, -2}, v3[3] = {1, 2, 3}, q[4] = {0.5f, 0, 0, 0.25f};
  vucOperationVec2f::Instance()->FormatString(text, v2);
  EXPECT_STREQ(text, "{1.500000,-2.000000}");
  vucOperationVec3f::Instance()->FormatString(text, v3);
  EXPECT_STREQ(text, "{1.000000,2.000000,3.000000}");
  vucOperationQuatf::Instance()->FormatString(text, q);
  EXPECT_STREQ(text, "{0.250000,{0.500000,0.000000,0.000000}}");
  // The largest double fits the buffer in every slot of a pose.
  vusPosed huge = {{1e308, -1e308, 1e308}, {-1e308, 1e308, -1e308, 1e308}};
  // In fixed notation 1e308 takes 309 digits, a point and 6 decimals, 316 characters; seven such
  // numbers need more than 2,200 before signs, braces and commas. The closing brace shows that the
  // text was not cut short.
  vucOperationPosed::Instance()->FormatString(text, &huge);
  EXPECT_LT(std::string(text).size(), sizeof text);
  EXPECT_EQ(std::string(text).back(), '}');
}

TEST_F(vuOperationQuillonTest, ReportsGoToTheErrorManager) {
  float v[3] = {0, 0, 0};
  vucOperationVec3f::Instance()->Copy(nullptr, v);
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "vucOperation error - Copy() : null pointer !");
  // Vec3f has parts 0 to 2, so 3 is the first index refused.
  EXPECT_EQ(vucOperationVec3f::Instance()->GetPartData(3, v), nullptr);
  EXPECT_STREQ(ErrorManagerGetLastMessage(),
               "vucOperation error - GetPartData() : part number is higher than number of parts !");
  // Quaternions have no order, so this 0 comes with a report and does not mean that the two are
  // equal.
  EXPECT_EQ(vucOperationQuatf::Instance()->Compare(v, v), 0);
  EXPECT_STREQ(ErrorManagerGetLastMessage(),
               "vucOperation error - Compare() : has no meaning for a Quatf !");
  double d;
  vucOperationQuatf::Instance()->AddScale(nullptr, v, 1.0, v, 1.0);
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "vucOperation error - AddScale() : null pointer !");
  // On a null operand the call returns false, and the caller must not use the result variable.
  EXPECT_FALSE(vucOperationVec2d::Instance()->Dot(&d, nullptr, v));
  // Part sets: only an index at or above the part count is refused.
  const struct {
    vucOperationBase *op, *part;
  } sets[] = {
      {vucOperationVec2f::Instance(), vucOperationFloat::Instance()},
      {vucOperationVec2d::Instance(), vucOperationDouble::Instance()},
      {vucOperationVec3f::Instance(), vucOperationFloat::Instance()},
      {vucOperationQuatf::Instance(), vucOperationFloat::Instance()},
      {vucOperationQuatd::Instance(), vucOperationDouble::Instance()},
      {vucOperationInt::Instance(), vucOperationInt::Instance()},
      {vucOperationPoseTSd::Instance(), vucOperationVec3d::Instance()},
  };
  for (const auto& c : sets) {
    // Without this reset the report from the previous set would still count as printed, and the
    // check after the -1 call would fail.
    ErrorManagerResetForTest();
    EXPECT_EQ(c.op->GetPartOperationSet(-1), c.part);
    EXPECT_FALSE(ErrorManagerWasPrinted());
    EXPECT_EQ(c.op->GetPartOperationSet(c.op->GetPartCount()), nullptr);
    EXPECT_STREQ(ErrorManagerGetLastMessage(), "vucOperation error - GetPartOperationSet() : part "
                                               "number is higher than number of parts !");
  }
  // The shared types report the same way.
  EXPECT_EQ(vucOperationInt::Instance()->GetPartData(1, v), nullptr);
  EXPECT_STREQ(ErrorManagerGetLastMessage(),
               "vucOperation error - GetPartData() : part number is higher than number of parts !");
}

TEST_F(vuOperationQuillonTest, SinglePrecisionVectors) {
  vucOperationBase* vec2f = vucOperationVec2f::Instance();
  float zero[2] = {0, 0}, v[2] = {3, 4};
  // A zero vector stays zero instead of being divided by its length.
  vec2f->Normalize(zero);
  EXPECT_EQ(zero[0], 0.0f);
  vec2f->Normalize(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
  const float a[3] = {1, 2, 2}, b[3] = {1, 2, 3};
  // Results are written as double even for float vectors, so the out pointers must point to
  // doubles. By hand: sqrt(1+4+4)=3, the points differ by 1 in z alone, and 1+4+6=11.
  double norm, distance, dot;
  ASSERT_TRUE(vucOperationVec3f::Instance()->Norm(&norm, a));
  ASSERT_TRUE(vucOperationVec3f::Instance()->Distance(&distance, a, b));
  ASSERT_TRUE(vucOperationVec3f::Instance()->Dot(&dot, a, b));
  EXPECT_EQ(norm, 3.0);
  EXPECT_EQ(distance, 1.0);
  EXPECT_EQ(dot, 11.0);
  // 0.1 in float is not 0.1: the result is the float computation widened.
  const float tenth[2] = {0.1f, 0.0f};
  ASSERT_TRUE(vec2f->Norm(&norm, tenth));
  EXPECT_EQ(norm, static_cast<double>(0.1f));
  const double d2[2] = {3, 4}, e2[2] = {0, 0};
  ASSERT_TRUE(vucOperationVec2d::Instance()->Distance(&distance, d2, e2));
  EXPECT_EQ(distance, 5.0);
  float lerp[2];
  const float p[2] = {0, 10}, q[2] = {10, 0};
  // The weight belongs to the second endpoint: 0+0.25*10=2.5 and 10-0.25*10=7.5.
  vec2f->Lerp(lerp, p, q, 0.25);
  EXPECT_FLOAT_EQ(lerp[0], 2.5f);
  EXPECT_FLOAT_EQ(lerp[1], 7.5f);
}

TEST_F(vuOperationQuillonTest, QuaternionActionsAndTangents) {
  vucOperationBase* quat = vucOperationQuatf::Instance();
  const float s = std::sqrt(0.5f);
  const float a[4] = {0, s, 0, s};                  // 90 degrees about y
  const float b[4] = {0.5f, 0.5f, 0.5f, 0.5f};      // 120 degrees about (1, 1, 1)
  float action[4], back[4], tangent[3], out[4];
  quat->ActionForSrc1ToSrc2(action, a, a);
  EXPECT_NEAR(action[3], 1.0f, 1e-6);
  // The action is the rotation that takes the first quaternion to the second, so applying it to a
  // must give b, with b's own sign and not merely the same rotation.
  quat->ActionForSrc1ToSrc2(action, a, b);
  quat->ApplyAction(back, a, action);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], b[i], 1e-6);
  for (const float* q : {a, b}) {
    // A tangent has three numbers and cannot carry a quaternion's length, so the round trip holds
    // for unit quaternions such as these.
    quat->ProjectActionInTangentSpace(tangent, q);
    quat->UnProjectActionFromTangentSpace(out, tangent);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], q[i], 1e-6);
  }
  const float identity[4] = {0, 0, 0, 1};
  // The identity has no axis to extract; its tangent must be exactly zero.
  quat->ProjectActionInTangentSpace(tangent, identity);
  EXPECT_EQ(std::vector<float>(tangent, tangent + 3), std::vector<float>(3, 0.0f));

  const float minus[4] = {-b[0], -b[1], -b[2], -b[3]};
  // The last argument comes back unchanged even when it lies opposite b: this set does not flip
  // signs here.
  quat->CorrectInSpace(out, b, minus);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], minus[i]);
  quat->CorrectInSpace(out, b, b);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], b[i]);

  double distance;
  // The dot product is -1 and its arc cosine pi, although b and -b are the same rotation. Distance
  // is thus the angle between the four-component vectors, with no folding of signs.
  ASSERT_TRUE(quat->Distance(&distance, b, minus));
  EXPECT_NEAR(distance, M_PI, 1e-6);
  // A dot product rounded past 1 gives 0, not NaN.
  const float n[4] = {0.6f, 0.8f, 0.0f, 0.0f};
  // The factor grows from 1 to about 1.000001, so the dot product reaches roughly 1.0000007. The
  // arc cosine of such a value is NaN unless it is first limited to 1.
  for (int i = 0; i < 100; ++i) {
    float q[4] = {n[0] * (1 + i * 1e-8f), n[1], n[2], n[3]};
    ASSERT_TRUE(quat->Distance(&distance, q, q));
    EXPECT_FALSE(std::isnan(distance));
  }
  quat->Lerp(out, a, b, 0.0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], a[i], 1e-6);
  // The dot product of a and minus is about -0.707, so Lerp negates the target and ends at b even
  // with weight 1. Unlike CorrectInSpace, it may return the opposite sign of what it was given.
  quat->Lerp(out, a, minus, 1.0);  // the short arc ends on b's side of a
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], b[i], 1e-6);
}
