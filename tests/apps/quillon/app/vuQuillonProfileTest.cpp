// quillon's profile: the tracker variants the shared layer is told to use.

#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/lounge/vuCaptureSelection.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonConfiguration.h"
#include "apps/quillon/app/vuQuillonProfile.h"
#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Base/vuPixelFormat.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/video/Video/vuCameraChooserService.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVirtualCamera.h"
#include "vuConsoleCapture.h"

namespace {

TEST(QuillonProfile, TrackerDebugViewAndSubImageAreQuillons) {
  const vusProgramProfile& profile = QuillonProfile();
  // No match counts or landmark crosses; the object's own points in every
  // state; the selected keyframe's matches apart.
  EXPECT_FALSE(profile.debugView.matchCounts);
  EXPECT_FALSE(profile.debugView.faceLandmarks);
  EXPECT_TRUE(profile.debugView.ownPointsWhatever);
  EXPECT_TRUE(profile.debugView.selectedKeyframeMatches);
  // Half follow steps, the inversion of the context's own capture section,
  // scan lines on standard output.
  EXPECT_TRUE(profile.subImage.halfFollowStep);
  EXPECT_TRUE(profile.subImage.captureSectionInversion);
  EXPECT_TRUE(profile.subImage.consoleLines);
}

TEST(QuillonProfile, LogAndCrashReportsAreQuillons) {
  const vusProgramProfile& profile = QuillonProfile();
  // Every level, whole source paths, levels by number to the error watcher,
  // no library folder; the tracking crash report alone.
  EXPECT_EQ(profile.logLevels, "enable");
  EXPECT_TRUE(profile.logVariant.wholeSourcePath);
  EXPECT_TRUE(profile.logVariant.numberedLevels);
  EXPECT_FALSE(profile.logVariant.libraryFolder);
  EXPECT_FALSE(profile.coreCrashReport);
}

// Its start-up's progress lines on standard output; binders it cannot put in
// place (a registry is in use) are one line on standard error, not a log line.
TEST(QuillonProfile, StartUpWritesItsLinesAndSaysWhenItsBindersAreNotInUse) {
  for (const bool registryInUse : {false, true}) {
    if (registryInUse) vucRUDBinderRegistry::AddRef();
    vuConsoleCapture console;
    QuillonStartUp("-T");
    EXPECT_EQ(console.Out(), "Begin init\n\targ cmdLine: -T\n\targ mrlConf: Scene.xml\n");
    EXPECT_EQ(console.Error(), registryInUse ? "quillon: its own tracking binders are not in use: a "
                                               "tracking binder registry exists already\n"
                                             : "");
    if (registryInUse) vucRUDBinderRegistry::Release();
  }
  vucRUDBinderRegistry::SetTable(nullptr);
  VideoChannelSetPolicy(nullptr);
}

// A planned exit of the start asks only the first tracking thread to stop.
TEST(QuillonProfile, APlannedExitOfTheStartAsksOnlyTheFirstTrackingThread) {
  EXPECT_TRUE(QuillonProfile().plannedExitStopsFirstThreadOnly);
  EXPECT_FALSE(vusProgramProfile().plannedExitStopsFirstThreadOnly);
}

// quillon's windowed window is an ordinary one, not kept above the others.
TEST(QuillonProfile, WindowIsNotKeptAboveTheOthers) {
  EXPECT_FALSE(QuillonProfile().ownWindowTopmost);
  EXPECT_TRUE(vusProgramProfile().ownWindowTopmost);
}

// quillon's shadow debug quad has an infinite box; the reference keeps OGRE's.
TEST(QuillonProfile, ShadowDebugQuadHasAnInfiniteBox) {
  EXPECT_TRUE(QuillonProfile().shadowDebugInfiniteBox);
  EXPECT_FALSE(vusProgramProfile().shadowDebugInfiniteBox);
}

// The camera is opened once, in the configured pixel format (RGB32 unless
// "videocap" says RGB24), with the configured driver number.
TEST(QuillonProfile, TheCameraOpensInTheConfiguredPixelFormat) {
  unsetenv(VirtualCameraVariable);
  ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
  CreateVideoCaptureConfigs();
  const LiteConfiguration saved = LiteConfiguration::Instance();
  const int32_t savedFormat = QuillonConfiguration().video_capture_pixel_format;
  SetMessageBoxHandler([](const char*, const char*, int kind, int) {
    return MessageBoxDefaultAnswer(kind);
  });
  vuConsoleCapture console;
  vuTest::FakeV4L2Backend backend;
  backend.Add("Camera");
  LiteConfiguration& settings = LiteConfiguration::Instance();
  settings.video_capture_width = 640;
  settings.video_capture_height = 480;
  settings.video_capture_delay = 1;
  for (const int32_t format : {vuePixelFormat_RGB32, vuePixelFormat_RGB24}) {
    vuTest::ChooserService service(0);
    VideoManagerRegisterService(&service);
    QuillonConfiguration().video_capture_pixel_format = format;
    const vusCreatedCapture created = CreateVideoCapture(QuillonProfile().captureCreation);
    EXPECT_GE(created.channel, 0);
    const std::vector<vuTest::Attempt> expected = {{"Camera", 640, 480, format}};
    EXPECT_EQ(service.attempts, expected) << format;
    EXPECT_EQ(created.pixelFormat, format);
    VideoChannelCloseAll();
    VideoManagerUnregisterService(&service);
  }
  settings.video_capture_num_driver = 2;
  vucVideoCaptureConfig config;
  ASSERT_TRUE(QuillonProfile().captureCreation.fillOwnSettings);
  QuillonProfile().captureCreation.fillOwnSettings(config);
  EXPECT_EQ(config.driver, 2);
  QuillonConfiguration().video_capture_pixel_format = savedFormat;
  LiteConfiguration::Instance() = saved;
  SetMessageBoxHandler(nullptr);
  DeleteVideoCaptureConfigs();
  VideoCaptureBinderRelease();
}

}  // namespace
