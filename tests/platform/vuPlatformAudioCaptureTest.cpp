/*
 * Pushes five samples through a feed installed in place of the microphone and checks that the
 * capture hands the same values back and is then empty.
 */
#include "platform/vuPlatformAudioCapture.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PlatformAudioCaptureTest, FeedStandsInForTheMicrophone) {
  vucAudioCaptureFeed feed;
  PlatformSetAudioCaptureFeed(&feed);
  vucPlatformAudioCapture capture;
  ASSERT_TRUE(capture.Open(11025, 1102));
  EXPECT_EQ(capture.Available(), 0u);  // nothing before Start
  ASSERT_TRUE(capture.Start());
  const std::vector<int16_t> samples = {1, -2, 3, -32768, 32767};
  feed.Push(samples.data(), samples.size());
  EXPECT_EQ(capture.Available(), 5u);
  std::vector<int16_t> out(6);
  EXPECT_FALSE(capture.Read(out.data(), 6));  // not that many yet: nothing read
  ASSERT_TRUE(capture.Read(out.data(), 5));
  out.resize(5);
  EXPECT_EQ(out, samples);
  EXPECT_EQ(capture.Available(), 0u);
  capture.Close();
  EXPECT_FALSE(capture.IsOpen());
  // The feed is a local, so its pointer is withdrawn before it goes out of scope.
  PlatformSetAudioCaptureFeed(nullptr);
}
