/*
 * Checks how the match arrays fill, cut off and stay in step with each other. Matches enter either
 * one at a time through the Add calls, which append and refuse once an array is full, or through
 * the Collect calls, which empty their own array and refill it from a reader called by index. Pair
 * matches and previous-frame matches share one index, so an inlier flag set in one can be carried
 * to the other. A refused or cut match must be noted on standard error, and the capacity tests
 * read that text from a console capture that has to exist before the overflow.
 */
#include "geometry/Minimizer/vuRUD_MatchBuffers.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"

namespace {

TEST(vucRUD_MatchBuffers, AppendsWithinCapacityAndNotesTheDropOnStandardError) {
  auto buffers = std::make_unique<vucRUD_MatchBuffers>();
  vuLogCapture log;
  auto console = std::make_unique<vuConsoleCapture>();
  // Each u equals its index, so the last accepted match must read back as 9999 from the last slot.
  for (int i = 0; i < vucRUD_MatchBuffers::kCapacity; ++i)
    ASSERT_TRUE(buffers->AddKeyframeMatch(i, 2 * i, 1, 2, 3));
  EXPECT_FALSE(buffers->AddKeyframeMatch(1, 1, 1, 1, 1));
  // The second refusal must stay silent: the comparison of the whole error text below allows just
  // one line for both.
  EXPECT_FALSE(buffers->AddKeyframeMatch(1, 1, 1, 1, 1));
  EXPECT_EQ(buffers->KeyframeCount(), vucRUD_MatchBuffers::kCapacity);
  EXPECT_EQ(buffers->KeyframeMatches()[9999].u, 9999.0);
  EXPECT_EQ(console->Error(), "Keyframe matches beyond 10000 dropped\n");

  buffers->SetFlowCount(20000);
  EXPECT_EQ(buffers->FlowCount(), vucRUD_MatchBuffers::kCapacity);
  EXPECT_NE(console->Error().find("Flow match count 20000 cut to 10000\n"), std::string::npos);
  EXPECT_FALSE(log.Contains("match")) << log.Text();
  console.reset();
  // A count is clamped at both ends: 20000 became 10000 above, and -3 becomes 0.
  buffers->SetFlowCount(-3);
  EXPECT_EQ(buffers->FlowCount(), 0);

  buffers->Reset();
  EXPECT_EQ(buffers->KeyframeCount(), 0);
  EXPECT_TRUE(buffers->AddCurrentMatch(1, 2, 3, 4, 5));
  EXPECT_EQ(buffers->CurrentCount(), 1);
}

TEST(vucRUD_MatchBuffers, PairsCarryAUnitNormalAndFollowTheInlierFlags) {
  auto buffers = std::make_unique<vucRUD_MatchBuffers>();
  // This normal has length 5, so it is stored as (0, 0.6, 0.8). The plane offset is divided by the
  // same length, 10 / 5 = 2, or the pair would describe a different plane.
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
  // The flag was cleared in the previous-frame array alone; this call carries it to the pair at
  // the same index and leaves pair 1 flagged.
  buffers->CopyInliers();
  EXPECT_EQ(buffers->PairMatches()[0].flag, 0);
  EXPECT_EQ(buffers->PairMatches()[1].flag, 1);
}

// The collectors start their array afresh and take, in order, the points
// that have a matched point (and, for the current matches, both flags set).
TEST(vucRUD_MatchBuffers, CollectorsTakeTheMatchedPointsOfAList) {
  struct Point {
    bool matched, checked;
  } const list[5] = {{true, false}, {false, true}, {true, true}, {false, false}, {true, true}};
  // Every field has its own base value, so a collector that mixes up two fields fails the checks
  // below. The offset 4i over the normal's length 2 gives the expected d = 2i.
  const auto reader = [&list](int i) {
    vusObservedPoint o;
    o.matched = list[i].matched;
    o.checked = list[i].checked;
    o.u = i;
    o.v = 10 + i;
    o.X = 100 + i;
    o.Y = 200 + i;
    o.Z = 300 + i;
    o.uMatched = 20 + i;
    o.vMatched = 30 + i;
    o.normal[0] = 2.0;  // length 2
    o.planeOffset = 4.0 * i;
    return o;
  };
  auto buffers = std::make_unique<vucRUD_MatchBuffers>();
  const double normal[3] = {1, 0, 0};
  // Leftovers in all three arrays: a collector that appended instead of starting afresh would give
  // too high a count, for example 5 keyframe matches instead of 3.
  ASSERT_TRUE(buffers->AddPreviousFrameMatch(9, 9, 9, 9, 9, 9, 9, normal, 9));
  ASSERT_TRUE(buffers->AddCurrentMatch(9, 9, 9, 9, 9));
  ASSERT_TRUE(buffers->AddKeyframeMatch(9, 9, 9, 9, 9));
  ASSERT_TRUE(buffers->AddKeyframeMatch(9, 9, 9, 9, 9));

  // The keyframe matches: every matched point, flags or not; the other
  // arrays keep what they held.
  buffers->CollectKeyframeMatches(5, reader);
  ASSERT_EQ(buffers->KeyframeCount(), 3);
  const int keyframe[3] = {0, 2, 4};
  for (int k = 0; k < 3; ++k) {
    const int i = keyframe[k];
    const vusPointMatch& m = buffers->KeyframeMatches()[k];
    EXPECT_EQ(m.flag, 1);
    EXPECT_EQ(m.u, i);
    EXPECT_EQ(m.v, 10 + i);
    EXPECT_EQ(m.X, 100 + i);
    EXPECT_EQ(m.Y, 200 + i);
    EXPECT_EQ(m.Z, 300 + i);
  }
  EXPECT_EQ(buffers->PairCount(), 1);
  EXPECT_EQ(buffers->CurrentCount(), 1);

  buffers->CollectPreviousFrameMatches(5, reader);
  ASSERT_EQ(buffers->PairCount(), 3);
  const int pairs[3] = {0, 2, 4};
  for (int k = 0; k < 3; ++k) {
    const int i = pairs[k];
    const vusPairMatch& p = buffers->PairMatches()[k];
    const vusPointMatch& m = buffers->PreviousMatches()[k];
    EXPECT_EQ(p.flag, 1);
    EXPECT_EQ(p.u, i);
    EXPECT_EQ(p.v, 10 + i);
    EXPECT_EQ(p.uPrev, 20 + i);
    EXPECT_EQ(p.vPrev, 30 + i);
    EXPECT_EQ(p.nx, 1.0);
    EXPECT_EQ(p.d, 2.0 * i);
    EXPECT_EQ(m.flag, 1);
    EXPECT_EQ(m.u, i);
    EXPECT_EQ(m.X, 100 + i);
    EXPECT_EQ(m.Z, 300 + i);
  }

  buffers->CollectCurrentMatches(5, reader);
  // Point 0 is matched but not checked, and point 1 the reverse, so points 2 and 4 remain.
  ASSERT_EQ(buffers->CurrentCount(), 2);
  EXPECT_EQ(buffers->CurrentMatches()[0].u, 2.0);
  EXPECT_EQ(buffers->CurrentMatches()[1].u, 4.0);
  EXPECT_EQ(buffers->CurrentMatches()[1].Y, 204.0);

  // An empty list, or none to read, leaves nothing.
  buffers->CollectCurrentMatches(0, reader);
  EXPECT_EQ(buffers->CurrentCount(), 0);
  buffers->CollectPreviousFrameMatches(5, nullptr);
  EXPECT_EQ(buffers->PairCount(), 0);
  buffers->CollectKeyframeMatches(5, nullptr);
  EXPECT_EQ(buffers->KeyframeCount(), 0);

  // More than the arrays hold: they fill, and the drop is noted once.
  vuConsoleCapture console;
  const auto many = [](int i) {
    vusObservedPoint o;
    o.matched = o.checked = true;
    o.u = i;
    return o;
  };
  buffers->CollectCurrentMatches(vucRUD_MatchBuffers::kCapacity + 5, many);
  EXPECT_EQ(buffers->CurrentCount(), vucRUD_MatchBuffers::kCapacity);
  EXPECT_EQ(buffers->CurrentMatches()[vucRUD_MatchBuffers::kCapacity - 1].u,
            vucRUD_MatchBuffers::kCapacity - 1);
  EXPECT_EQ(console.Error(), "Current matches beyond 10000 dropped\n");
}

TEST(vucRUD_MatchBuffers, CompactCopyKeepsFlaggedMatchesOfFlaggedPoints) {
  const vusPointMatch matches[5] = {
      {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}, {1, 3, 0, 0, 0, 0}, {1, 4, 0, 0, 0, 0}};
  const bool pointFlags[5] = {true, true, false, true, true};
  vusPointMatch out[5] = {};
  // Match 1 fails by its own flag and match 2 by its point's flag; 0, 3 and 4 move up into
  // consecutive slots.
  const int n = vucRUD_MatchBuffers::CopyFlaggedMatches(
      matches, 5, [&](int i) { return pointFlags[i]; }, out);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(out[0].u, 0.0);
  EXPECT_EQ(out[1].u, 3.0);
  EXPECT_EQ(out[2].u, 4.0);
  EXPECT_EQ(vucRUD_MatchBuffers::CopyFlaggedMatches(nullptr, 5, [](int) { return true; }, out), 0);
}

}  // namespace
