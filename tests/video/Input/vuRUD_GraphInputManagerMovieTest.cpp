// The video input graph on a real movie file: a 10-frame clip read by
// position through the device service's movie capture.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <vector>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuClock.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuMovieCapture.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"

namespace {

class RUD_GraphInputManagerMovie : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockInit(1e-6, 1.0 / 50.0);
    vucMovieCapture::SetFirstFrameTimeout(3000);
    ASSERT_FALSE(scratch.Path().empty());
    ASSERT_TRUE(vuTest::WriteClip(scratch.File("ten.avi"), vuTest::ClipSpec()));
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    VideoManagerRegisterService(vucVideoServiceV4L2::Instance());
    TrackingHostMode = 1;

    vucVideoCaptureConfig request;
    request.captureFile = scratch.File("ten.avi");
    request.driver = -1;
    request.delay = 0;  // read by position
    request.frameBufferCount = 16;
    request.pixelFormat = 3;
    request.priority = 0;
    request.inverted = 0;
    request.timecodeReinitPeriod = 0.0f;
    channel = VideoChannelOpen(&request);
  }
  void TearDown() override {
    manager.Destroy();
    DeleteVideoCaptureConfigs();
    VideoManagerUnregisterService(vucVideoServiceV4L2::Instance());
    vucVideoServiceV4L2::DeleteInstance();
    VideoCaptureBinderRelease();
    TrackingHostMode = 0;
  }

  /// Runs the graph n times: the clip's grey level in each processing frame,
  /// -1 once the frame time says the video ended.
  std::vector<int> Levels(bool videoLoop, int n) {
    vusRUD_InputContext context;
    context.captureChannel = channel;
    context.preProcessing.processingWidth = 64;
    context.preProcessing.processingHeight = 48;
    context.preProcessing.videoLoop = videoLoop;
    manager.Build(context);
    std::vector<int> levels;
    for (int i = 0; i < n; ++i) {
      manager.Run(nullptr);
      if (manager.GetFrameTime() == -1) {
        levels.push_back(-1);
        continue;
      }
      // Rows are stored bottom-up: stored row 5 is in the grey part of the picture.
      const cv::Mat grey = cv::cvarrToMat(manager.GetProcessedImage()->image);
      levels.push_back(grey.at<uint8_t>(5, 10));
    }
    return levels;
  }

  vuTest::ScratchFolder scratch;
  vucRUD_GraphInputManager manager;
  int channel = -1;
};

std::vector<int> ClipLevels(std::vector<int> pictures) {
  for (int& k : pictures) k = k < 0 ? -1 : vuTest::ClipLevel(k);
  return pictures;
}

TEST_F(RUD_GraphInputManagerMovie, VideoLoopOffEndsAfterTheLastFrame) {
  ASSERT_GE(channel, 0);
  ASSERT_EQ(VideoChannelGetConfig(channel)->frameCount, 10);
  EXPECT_EQ(Levels(false, 12), ClipLevels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}));
}

TEST_F(RUD_GraphInputManagerMovie, VideoLoopOnGoesOnFromFrameOne) {
  ASSERT_GE(channel, 0);
  EXPECT_EQ(Levels(true, 13), ClipLevels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3}));
}

}  // namespace
