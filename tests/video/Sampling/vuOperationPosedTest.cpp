/*
 * Exercises the operation sets for a pose (position and quaternion) and for its tangent form
 * (position and rotation vector). Values go through the shared objects as untyped pointers, and
 * the work is done part by part: positions as vectors, orientations as quaternions. An action
 * found between two poses can be projected to the tangent form, brought back and applied, which
 * the arithmetic test follows in that order. The remaining tests fix what happens when an
 * operation has no result, no meaning or a null argument.
 */
#include "video/Sampling/vuOperationPosed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Error/vuStructuredException.h"
#include "platform/vuPlatformMessageBox.h"
#include "video/Sampling/vuOperationQuatd.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuOperationVec3d.h"
#include "vuCommaLocale.h"
#include "vuLogCapture.h"

namespace {

vucOperationBase* Posed() { return vucOperationPosed::Instance(); }
vucOperationBase* PoseTSd() { return vucOperationPoseTSd::Instance(); }

TEST(OperationPosed, LayoutArraysAndText) {
  // Seven doubles of 8 bytes: three for the position and four for the orientation.
  EXPECT_EQ(Posed()->GetSize(), 56);
  EXPECT_EQ(Posed()->GetPartCount(), 2);
  EXPECT_EQ(Posed()->GetTangetSpaceOperationSet(), PoseTSd());
  EXPECT_EQ(Posed()->GetActionOperationSet(), Posed());
  EXPECT_EQ(Posed()->GetPartOperationSet(0), vucOperationVec3d::Instance());
  EXPECT_EQ(Posed()->GetPartOperationSet(1), vucOperationQuatd::Instance());

  vusPosed* poses = static_cast<vusPosed*>(Posed()->NewArray(2));
  // New poses start as the identity, with w, the fourth number, at 1. A plain quaternion array
  // starts at zero instead.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Posed()->GetPartData(0, &poses[i]), poses[i].position);
    EXPECT_EQ(Posed()->GetPartData(1, &poses[i]), poses[i].orientation);
    for (double p : poses[i].position) EXPECT_EQ(p, 0.0);
    EXPECT_EQ(poses[i].orientation[3], 1.0);
  }
  char text[128];
  Posed()->FormatString(text, sizeof text, &poses[0]);
  // The text puts w first, although it is stored last.
  EXPECT_STREQ(text, "{{0.000000,0.000000,0.000000},{1.000000,{0.000000,0.000000,0.000000}}}");
  Posed()->DeleteArray(poses);

  vusPoseTSd tangent = {{1, 2, 3}, {4, 5, 6}};
  PoseTSd()->FormatString(text, sizeof text, &tangent);
  EXPECT_STREQ(text, "{{1.000000,2.000000,3.000000},{4.000000,5.000000,6.000000}}");
}

TEST(OperationPosed, TextKeepsTheDotInACommaLocale) {
  // Sets a locale whose decimal sign is a comma, for as long as the object lives; the test is
  // skipped where there is none.
  vuTest::CommaLocale comma;
  if (!comma.IsSet()) GTEST_SKIP() << "no comma-decimal locale could be made (localedef)";
  vusPosed pose = {{0.5, -1.25, 2}, {0, 0, 0, 1}};
  char text[128];
  Posed()->FormatString(text, sizeof text, &pose);
  EXPECT_STREQ(text, "{{0.500000,-1.250000,2.000000},{1.000000,{0.000000,0.000000,0.000000}}}");
  const double scalar = 0.25;
  vucOperationDouble::Instance()->FormatString(text, sizeof text, &scalar);
  EXPECT_STREQ(text, "0.250000");
}

TEST(OperationPosed, DotDistanceNormGiveNoResult) {
  vuLogCapture capture;
  vusPosed a = {{1, 2, 3}, {0, 0, 0, 1}};
  // A marker value: it must still be there after the calls that return false.
  double out = 42.0;
  EXPECT_FALSE(Posed()->Dot(&out, &a, &a));
  EXPECT_FALSE(Posed()->Distance(&out, &a, &a));
  EXPECT_FALSE(Posed()->Norm(&out, &a));
  vusPoseTSd t = {};
  EXPECT_FALSE(PoseTSd()->Dot(&out, &t, &t));
  EXPECT_EQ(out, 42.0);
  // Giving no result is a normal answer for these calls, so nothing is logged, unlike a null
  // pointer or a meaningless operation.
  EXPECT_TRUE(capture.Text().empty());
}

TEST(OperationPosed, PartByPartArithmetic) {
  // The sine and cosine of 45 degrees, so {0, 0, s, s} is a turn of 90 degrees about z.
  const double s = std::sqrt(0.5);
  vusPosed a = {{0, 0, 0}, {0, 0, 0, 1}};
  vusPosed b = {{2, 4, -6}, {0, 0, s, s}};
  vusPosed out;
  Posed()->Lerp(&out, &a, &b, 0.5);
  EXPECT_DOUBLE_EQ(out.position[1], 2.0);
  // Half of the 90 degree turn is 45 degrees, and a quaternion holds the sine of half its angle,
  // so z is sin(pi / 8).
  EXPECT_NEAR(out.orientation[2], std::sin(M_PI / 8), 1e-15);  // slerp, normalised

  // Action, tangent form and back.
  vusPosed action, moved;
  vusPoseTSd tangent;
  // The action is what leads from a to b; it is then taken to the tangent form, rebuilt from it
  // and applied to a, which must give b again.
  Posed()->ActionForSrc1ToSrc2(&action, &a, &b);
  Posed()->ProjectActionInTangentSpace(&tangent, &action);
  // The position part passes through the projection unchanged: -6 - 0.
  EXPECT_DOUBLE_EQ(tangent.position[2], -6.0);
  EXPECT_NEAR(tangent.rotation[2], M_PI / 4, 1e-15);  // half the angle about z
  Posed()->UnProjectActionFromTangentSpace(&action, &tangent);
  Posed()->ApplyAction(&moved, &a, &action);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(moved.position[i], b.position[i]);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(moved.orientation[i], b.orientation[i], 1e-15);

  // CorrectInSpace flips only the quaternion.
  vusPosed reference = {{0, 0, 0}, {0, 0, -s, -s}};
  // The two orientations have a dot product of -1, so the result takes the opposite sign, w going
  // from s to -s, while the position is kept.
  Posed()->CorrectInSpace(&out, &b, &reference);
  EXPECT_DOUBLE_EQ(out.position[0], 2.0);
  EXPECT_DOUBLE_EQ(out.orientation[3], -s);

  vusPoseTSd t = {{3, 0, 4}, {0, 2, 0}};
  // Each part is divided by its own length: 5 for the position, giving 4 / 5 = 0.8, and 2 for the
  // rotation, giving 1.
  PoseTSd()->Normalize(&t);
  EXPECT_DOUBLE_EQ(t.position[2], 0.8);
  EXPECT_DOUBLE_EQ(t.rotation[1], 1.0);
  PoseTSd()->Identity(&t);
  // The identity of the tangent form is no rotation at all, so every coordinate is zero; there is
  // no w to set to 1.
  for (double v : t.rotation) EXPECT_EQ(v, 0.0);
}

TEST(OperationPosed, NullPointersAndMeaninglessOperations) {
  vuLogCapture capture;
  // out starts as a copy of a, so an x still at 1 shows that the refused call wrote nothing.
  vusPosed a = {{1, 2, 3}, {0, 0, 0, 1}}, out = a;
  Posed()->SubScale(&out, &a, nullptr, 1.0);
  EXPECT_EQ(capture.Text(), "vucOperation error - SubScale() : null pointer !");
  EXPECT_EQ(out.position[0], 1.0);
  // The checks compare the whole captured text, so it is emptied before each new call.
  capture.Clear();
  // The 0 comes with an error and does not mean that the poses are equal.
  EXPECT_EQ(Posed()->Compare(&a, &a), 0);
  EXPECT_EQ(capture.Text(), "vucOperation error - Compare() : has no meaning for a Posed !");
  capture.Clear();
  EXPECT_EQ(PoseTSd()->GetTangetSpaceOperationSet(), nullptr);
  EXPECT_EQ(capture.Text(),
            "vucOperation error - GetTangetSpaceOperationSet() : has no meaning for a PoseTSd !");
  capture.Clear();
  vusPoseTSd t = {{1, 1, 1}, {1, 1, 1}}, tOut = t;
  PoseTSd()->ProjectActionInTangentSpace(&tOut, &t);
  EXPECT_EQ(capture.Text(),
            "vucOperation error - ProjectActionInTangentSpace() : has no meaning for a PoseTSd !");
  // The tangent form has no tangent set of its own, yet it still names itself as the set it acts
  // on.
  EXPECT_EQ(PoseTSd()->GetActedOperationSet(), PoseTSd());
}

// Norm on the tangent form stops the program's flow with a box and an exception, where Dot on the
// same type just returns false.
TEST(OperationPosed, PoseTSdNormIsReportedAndRaises) {
  std::string boxText;
  SetMessageBoxHandler([&](const char*, const char* text, int, int) {
    boxText = text;
    return vucMessageBoxAnswer_Ok;
  });
  vusPoseTSd t = {};
  double out = 3.0;
  EXPECT_THROW(PoseTSd()->Norm(&out, &t), vucStructuredException);
  // Removed before boxText goes out of scope, since the handler writes to it by reference.
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(boxText, "KESH TODO: On ne devrait pas passer ici sinon faut implémenter");
  EXPECT_EQ(out, 3.0);
}

}  // namespace
