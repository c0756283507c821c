#include "geometry/Minimizer/vuRUD_MatchBuffers.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/vuLogCapture.h"

namespace {

TEST(vucRUD_MatchBuffers, AppendsWithinCapacityAndLogsTheDrop) {
  auto buffers = std::make_unique<vucRUD_MatchBuffers>();
  vuLogCapture log;
  for (int i = 0; i < vucRUD_MatchBuffers::kCapacity; ++i)
    ASSERT_TRUE(buffers->AddKeyframeMatch(i, 2 * i, 1, 2, 3));
  EXPECT_FALSE(buffers->AddKeyframeMatch(1, 1, 1, 1, 1));
  EXPECT_FALSE(buffers->AddKeyframeMatch(1, 1, 1, 1, 1));
  EXPECT_EQ(buffers->KeyframeCount(), vucRUD_MatchBuffers::kCapacity);
  EXPECT_EQ(buffers->KeyframeMatches()[9999].u, 9999.0);
  int lines = 0;
  for (const auto& r : log.Records()) lines += r.message.find("Keyframe matches beyond") != std::string::npos;
  EXPECT_EQ(lines, 1);

  buffers->SetFlowCount(20000);
  EXPECT_EQ(buffers->FlowCount(), vucRUD_MatchBuffers::kCapacity);
  buffers->SetFlowCount(-3);
  EXPECT_EQ(buffers->FlowCount(), 0);

  buffers->Reset();
  EXPECT_EQ(buffers->KeyframeCount(), 0);
  EXPECT_TRUE(buffers->AddCurrentMatch(1, 2, 3, 4, 5));
  EXPECT_EQ(buffers->CurrentCount(), 1);
}

TEST(vucRUD_MatchBuffers, PairsCarryAUnitNormalAndFollowTheInlierFlags) {
  auto buffers = std::make_unique<vucRUD_MatchBuffers>();
  const double normal[3] = {0, 3, 4};
  ASSERT_TRUE(buffers->AddPreviousFrameMatch(10, 20, 11, 21, 1, 2, 3, normal, 10.0));
  ASSERT_TRUE(buffers->AddPreviousFrameMatch(30, 40, 31, 41, 4, 5, 6, normal, 5.0));
  const vusPairMatch& p = buffers->PairMatches()[0];
  EXPECT_DOUBLE_EQ(p.ny, 0.6);
  EXPECT_DOUBLE_EQ(p.nz, 0.8);
  EXPECT_DOUBLE_EQ(p.d, 2.0);
  EXPECT_EQ(p.uPrev, 11.0);
  EXPECT_EQ(buffers->PreviousMatches()[1].X, 4.0);
  EXPECT_EQ(buffers->PairCount(), 2);

  buffers->PreviousMatches()[0].flag = 0;  // as RANSAC leaves an outlier
  buffers->CopyInliers();
  EXPECT_EQ(buffers->PairMatches()[0].flag, 0);
  EXPECT_EQ(buffers->PairMatches()[1].flag, 1);
}

}  // namespace
