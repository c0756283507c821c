/*
 * Checks the operation sets for int, float and double, which share one interface of untyped
 * pointers. Results are computed in double and then brought back to the stored type, so the
 * integer tests centre on truncation, saturation and wrapping, and the float test on rounding. A
 * scalar is its own single part, action and tangent form. The last test passes null pointers to
 * many operations and expects one log message each, with the outputs left alone.
 */
#include "video/Sampling/vuOperationScalar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vuLogCapture.h"

namespace {

TEST(OperationScalar, DescribeTheirTypes) {
  struct Case {
    vucOperationBase* op;
    int size;
  };
  for (const Case& c : {Case{vucOperationInt::Instance(), 4}, Case{vucOperationFloat::Instance(), 4},
                        Case{vucOperationDouble::Instance(), 8}}) {
    EXPECT_EQ(c.op->GetSize(), c.size);
    EXPECT_EQ(c.op->GetPartCount(), 1);
    EXPECT_TRUE(c.op->IsLinear());
    EXPECT_EQ(c.op->GetActionOperationSet(), c.op);
    EXPECT_EQ(c.op->GetTangetSpaceOperationSet(), c.op);
    EXPECT_EQ(c.op->GetActedOperationSet(), c.op);
    EXPECT_EQ(c.op->GetPartOperationSet(0), c.op);
    // Read as raw bytes, so one loop can check three elements of whichever type.
    unsigned char* array = static_cast<unsigned char*>(c.op->NewArray(3));
    for (int i = 0; i < 3 * c.size; ++i) EXPECT_EQ(array[i], 0);
    c.op->DeleteArray(array);
  }
}

TEST(OperationScalar, IntArithmeticTruncatesTowardZeroAndWraps) {
  vucOperationBase* op = vucOperationInt::Instance();
  int32_t a = 1, b = 2, out = 99;
  // 1 + 0.5 * (2 - 1) = 1.5, cut to 1.
  op->Lerp(&out, &a, &b, 0.5);
  EXPECT_EQ(out, 1);  // 1.5
  a = -3;
  // Cut toward zero: rounding down would give -2.
  op->Scale(&out, &a, 0.5);
  EXPECT_EQ(out, -1);  // -1.5
  a = 7, b = 2;
  // 7 - 2 * 1.75 = 3.5, cut to 3.
  op->SubScale(&out, &a, &b, 1.75);
  EXPECT_EQ(out, 3);  // 3.5
  // 3.5 + 0.5 = 4. Cutting each term before the sum would give 3 + 0 = 3, so the cut has to come
  // last.
  op->AddScale(&out, &a, 0.5, &b, 0.25);
  EXPECT_EQ(out, 4);  // 4.0
  a = INT_MAX;
  // Three times INT_MAX does not fit, and converting such a double to int directly is undefined in
  // C++, so the value has to be limited first.
  op->Scale(&out, &a, 3.0);
  EXPECT_EQ(out, INT_MAX);  // saturated, not undefined

  double d = 0;
  // 65536 * 65536 is 2 to the power 32, whose low 32 bits are all zero.
  a = 65536, b = 65536;
  EXPECT_TRUE(op->Dot(&d, &a, &b));
  EXPECT_EQ(d, 0.0);  // the 32-bit product wraps
  // The distance, 2147483648, is one more than an int can hold, so it must not be formed as a
  // 32-bit int.
  a = INT_MIN, b = 0;
  EXPECT_TRUE(op->Distance(&d, &a, &b));
  EXPECT_EQ(d, 2147483648.0);
  a = -5;
  EXPECT_TRUE(op->Norm(&d, &a));
  EXPECT_EQ(d, -5.0);  // sign kept
  // Normalize gives 1 for -5 too: the sign that Norm keeps is lost.
  op->Normalize(&a);
  EXPECT_EQ(a, 1);

  a = 3, b = 10;
  op->ActionForSrc1ToSrc2(&out, &a, &b);
  EXPECT_EQ(out, 7);
  // out is both the action and the destination: 3 + 7 = 10, so the action must be read before the
  // result is written.
  op->ApplyAction(&out, &a, &out);
  EXPECT_EQ(out, 10);
}

TEST(OperationScalar, FloatsComputeInDoubleAndRoundBack) {
  vucOperationBase* op = vucOperationFloat::Instance();
  float a = 0.1f, b = 0.2f, out = 0;
  op->AddScale(&out, &a, 1.0, &b, 1.0);
  // The expected sum is formed the same way, widened first and rounded to float once, so exact
  // equality can be asked for.
  EXPECT_EQ(out, static_cast<float>(static_cast<double>(a) + static_cast<double>(b)));
  op->Lerp(&out, &a, &b, 0.5);
  EXPECT_FLOAT_EQ(out, 0.15f);
  double d = 0;
  EXPECT_TRUE(op->Dot(&d, &a, &b));
  // The product is handed back as a double, without being rounded to float on the way.
  EXPECT_EQ(d, static_cast<double>(a) * static_cast<double>(b));
  op->Normalize(&a);
  EXPECT_EQ(a, 1.0f);
}

// Runs the three possible orders for one type. T must be the type op works on, since Compare takes
// untyped pointers and cannot check it.
template <class T>
void ExpectCompare(vucOperationBase* op) {
  struct Case {
    T a, b;
    int expected;
  };
  for (const Case& c : {Case{2, 1, 1}, Case{1, 2, -1}, Case{3, 3, 0}})
    EXPECT_EQ(op->Compare(&c.a, &c.b), c.expected) << c.a << " " << c.b;
}

TEST(OperationScalar, CompareAndText) {
  ExpectCompare<int32_t>(vucOperationInt::Instance());
  ExpectCompare<float>(vucOperationFloat::Instance());
  ExpectCompare<double>(vucOperationDouble::Instance());

  char text[32];
  int32_t i = -42;
  vucOperationInt::Instance()->FormatString(text, sizeof text, &i);
  EXPECT_STREQ(text, "-42");
  float f = 1.5f;
  vucOperationFloat::Instance()->FormatString(text, sizeof text, &f);
  EXPECT_STREQ(text, "1.500000");
  double d = -0.25;
  // A buffer of 4 leaves room for three characters and the ending zero.
  vucOperationDouble::Instance()->FormatString(text, 4, &d);
  EXPECT_STREQ(text, "-0.");  // cut to the buffer
}

TEST(OperationScalar, NullPointersAreLoggedAndNothingIsWritten) {
  vuLogCapture capture;
  vucOperationBase* op = vucOperationDouble::Instance();
  // out and d hold markers that each refused call must leave at 5 and 7.
  double a = 1, b = 2, out = 5, d = 7;
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // The rows put the null in a source, in the destination or in the only argument, as each
  // position needs its own check.
  const std::vector<Case> cases = {
      {"Copy", [&] { op->Copy(&out, nullptr); }},
      {"SubScale", [&] { op->SubScale(&out, &a, nullptr, 1.0); }},
      {"SubScale", [&] { op->SubScale(nullptr, &a, &b, 1.0); }},
      {"AddScale", [&] { op->AddScale(&out, nullptr, 1.0, &b, 1.0); }},
      {"AddScale", [&] { op->AddScale(&out, &a, nullptr, 1.0); }},
      {"ActionForSrc1ToSrc2", [&] { op->ActionForSrc1ToSrc2(&out, nullptr, &b); }},
      {"ApplyAction", [&] { op->ApplyAction(&out, &a, nullptr); }},
      {"Lerp", [&] { op->Lerp(&out, nullptr, &b, 0.5); }},
      {"Dot", [&] { EXPECT_FALSE(op->Dot(&d, &a, nullptr)); }},
      {"Dot", [&] { EXPECT_FALSE(op->Dot(nullptr, &a, &b)); }},
      {"Compare", [&] { EXPECT_EQ(op->Compare(nullptr, &b), 0); }},
      {"GetPartData", [&] { EXPECT_EQ(op->GetPartData(0, nullptr), nullptr); }},
  };
  for (const Case& c : cases) {
    capture.Clear();
    c.call();
    // Compared whole, so a second message for the same call would fail too.
    EXPECT_EQ(capture.Text(), std::string("vucOperation error - ") + c.name + "() : null pointer !");
    EXPECT_EQ(out, 5.0);
    EXPECT_EQ(d, 7.0);
  }
}

}  // namespace
