/*
 * Checks how a filter carries samples from an input history to an output history. The tests that
 * run one push into the input and call Process, then look at GetOutput or at the output history
 * itself. A directly constructed filter leaves the output with room for one sample, so
 * SetHistorySize has to come before several results can be kept.
 */
#include "video/Sampling/vuFilter.h"

#include <gtest/gtest.h>

#include <memory>

#include "video/Sampling/vuOperationPosed.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuSampleHistory.h"
#include "vuLogCapture.h"

namespace {

TEST(Filter, CreateSizesTheOutputHistoryFromTheContext) {
  // The output starts at 100, so the 7 found later can come only from the context given to Create.
  vucSampleHistory input(100, vucOperationPosed::Instance());
  vucSampleHistory output(100, vucOperationPosed::Instance());
  std::unique_ptr<vucFilter> filter(vucFilter::Create(vucFilter::vucFilterCtxInit(7), &input,
                                                      &output, vucOperationPosed::Instance()));
  ASSERT_NE(filter, nullptr);
  EXPECT_NE(dynamic_cast<vucFilterRaw*>(filter.get()), nullptr);
  EXPECT_EQ(output.GetCapacity(), 7);
}

TEST(Filter, RawPassesTheNewestInputWithItsTime) {
  vucSampleHistory input(10, vucOperationPosed::Instance());
  vucSampleHistory output(10, vucOperationPosed::Instance());
  vucFilterRaw filter(&input, &output, vucOperationPosed::Instance());
  EXPECT_EQ(output.GetCapacity(), 1);  // until SetHistorySize
  filter.SetHistorySize(vucFilter::vucFilterCtxInit(10), 1);

  vusPosed out = {};
  EXPECT_FALSE(filter.GetOutput(&out, 0));  // nothing yet
  for (int i = 1; i <= 3; ++i) {
    vusPosed pose = {{double(i), 0, 0}, {0, 0, 0, 1}};
    // Process follows every push, so 1000, 2000 and 3000 each reach the output as a sample of
    // their own.
    input.Push(&pose, 1000 * i);
    filter.Process();
  }
  // The asked time lies far past 3000, yet the newest output comes back unchanged, without
  // extrapolation.
  EXPECT_TRUE(filter.GetOutput(&out, 12345));
  EXPECT_EQ(out.position[0], 3.0);
  ASSERT_EQ(output.GetCount(), 3);
  // Index 0 is the newest sample, so index 2 of three is the oldest.
  EXPECT_EQ(output.GetTime(0), 3000);
  EXPECT_EQ(output.GetTime(2), 1000);
}

TEST(Filter, EmptyInputPushesTimeMinusOneUntilTheOutputHoldsTwo) {
  vucSampleHistory input(10, sizeof(float));
  vucSampleHistory output(10, sizeof(float));
  vucFilterRaw filter(&input, &output, vucOperationFloat::Instance());
  filter.SetHistorySize(vucFilter::vucFilterCtxInit(10), 1);
  filter.Process();
  EXPECT_EQ(output.GetCount(), 1);
  EXPECT_EQ(output.GetNewestTime(), -1);
  for (int64_t t : {50, 60}) {
    float v = 2.0f;
    input.Push(&v, t);
    filter.Process();
  }
  // Only the input is emptied here; the output still holds -1, 50 and 60.
  input.Resize(10);  // empty again
  filter.Process();  // -1 is earlier than the second newest (50): dropped
  EXPECT_EQ(output.GetCount(), 3);
  EXPECT_EQ(output.GetNewestTime(), 60);
}

TEST(Filter, NullOperationIsRefused) {
  vuLogCapture capture;
  vucSampleHistory output(5, sizeof(float));
  vucFilterRaw filter(nullptr, &output, nullptr);
  EXPECT_EQ(capture.Text(), "vucFilter error - Constructor : basic operation is null pointer !");
  // Setup logs the same text as the constructor, so the capture must be emptied to show that Setup
  // logged it too.
  capture.Clear();
  EXPECT_FALSE(filter.Setup(nullptr, 3));
  EXPECT_EQ(capture.Text(), "vucFilter error - Constructor : basic operation is null pointer !");
  filter.Process();  // unusable, but harmless
  float out = 0;
  EXPECT_FALSE(filter.GetOutput(&out, 0));
}

}  // namespace
