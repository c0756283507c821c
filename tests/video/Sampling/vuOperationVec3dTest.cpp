/*
 * Checks the operation set for a vector of three doubles, whose parts are its coordinates, each
 * handled by the double set. Part access is tested at and beyond its limits, then the arithmetic
 * with small vectors that can be worked out by hand. Two cases write the result over an input, so
 * they also depend on each coordinate being read before it is replaced.
 */
#include "video/Sampling/vuOperationVec3d.h"

#include <gtest/gtest.h>

#include "video/Sampling/vuOperationScalar.h"
#include "vuLogCapture.h"

namespace {

TEST(OperationVec3d, PartsAreTheCoordinates) {
  vuLogCapture capture;
  vucOperationBase* op = vucOperationVec3d::Instance();
  double v[3] = {1, 2, 3};
  EXPECT_EQ(op->GetSize(), 24);
  EXPECT_EQ(op->GetPartCount(), 3);
  // The part is a pointer into the caller's own vector, so writing through it changes v.
  EXPECT_EQ(op->GetPartData(2, v), &v[2]);
  EXPECT_EQ(op->GetPartOperationSet(1), vucOperationDouble::Instance());
  EXPECT_TRUE(capture.Text().empty());

  // Parts run from 0 to 2, so 3 is the first index refused: a null pointer and one message.
  EXPECT_EQ(op->GetPartData(3, v), nullptr);
  EXPECT_EQ(capture.Text(),
            "vucOperation error - GetPartData() : part number is higher than number of parts !");
  capture.Clear();
  EXPECT_EQ(op->GetPartOperationSet(3), nullptr);
  EXPECT_EQ(capture.Text(), "vucOperation error - GetPartOperationSet() : part number is higher "
                            "than number of parts !");
  capture.Clear();
  // Only an index at or above the count is refused: every part is a double.
  EXPECT_EQ(op->GetPartOperationSet(-1), vucOperationDouble::Instance());
  EXPECT_TRUE(capture.Text().empty());
}

TEST(OperationVec3d, VectorArithmetic) {
  vucOperationBase* op = vucOperationVec3d::Instance();
  double a[3] = {1, 2, 2}, b[3] = {4, 6, 2}, out[3];
  double d = 0;
  EXPECT_TRUE(op->Distance(&d, a, b));
  // The differences are 3, 4 and 0, which gives a length of 5.
  EXPECT_DOUBLE_EQ(d, 5.0);
  EXPECT_TRUE(op->Norm(&d, a));
  EXPECT_DOUBLE_EQ(d, 3.0);
  EXPECT_TRUE(op->Dot(&d, a, b));
  // 1 * 4 + 2 * 6 + 2 * 2 = 20.
  EXPECT_DOUBLE_EQ(d, 20.0);
  op->Lerp(out, a, b, 0.25);
  // 1 + 0.25 * (4 - 1) = 1.75; in z both ends are 2, so it stays at 2.
  EXPECT_DOUBLE_EQ(out[0], 1.75);
  EXPECT_DOUBLE_EQ(out[1], 3.0);
  EXPECT_DOUBLE_EQ(out[2], 2.0);
  op->ActionForSrc1ToSrc2(out, a, b);
  // out is the action and also the destination, and must end equal to b.
  op->ApplyAction(out, a, out);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], b[i]);
  op->AddScale(a, a, b, 2.0);  // output aliasing an input
  // 1 + 2 * 4 = 9, with a overwritten by its own result.
  EXPECT_DOUBLE_EQ(a[0], 9.0);

  double zero[3] = {0, 0, 0};
  op->Normalize(zero);
  // A vector of length zero is left at zero, where a plain division would give not-a-number
  // values.
  EXPECT_EQ(zero[0], 0.0);
  double v[3] = {0, 3, 4};
  op->Normalize(v);
  EXPECT_DOUBLE_EQ(v[2], 0.8);
}

TEST(OperationVec3d, TextAndNoOrder) {
  vuLogCapture capture;
  vucOperationBase* op = vucOperationVec3d::Instance();
  double v[3] = {1, -2, 0.5};
  char text[64];
  op->FormatString(text, sizeof text, v);
  EXPECT_STREQ(text, "{1.000000,-2.000000,0.500000}");
  // The vector is compared with itself, so the 0 comes with an error and says nothing about order.
  EXPECT_EQ(op->Compare(v, v), 0);
  EXPECT_EQ(capture.Text(), "vucOperation error - Compare() : has no meaning for a Vec3d !");
}

}  // namespace
