#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuMiradorLiteInternal.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuProgramProfile.h"
#include "platform/vuPlatformMessageBox.h"
#include "core/Base/vuString.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreViewport.h>
#include <OgreRenderWindow.h>
#include <OgreRectangle2D.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/lounge/vuTimingStatistics.h"
#include "apps/lounge/vuTrackingThread.h"
#include "core/System/vuClock.h"
#include "core/Base/vuException.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Error/vuFailureCause.h"
#include "tests/video/Video/vuCameraChooserService.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVirtualCamera.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "apps/lounge/vuOgreManager.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tests/support/vuXWindowFinder.h"

namespace {

std::string StepFailure(const std::function<void()>& step) {
  try {
    MiradorLite::RunStep("Loading media", "initializing lighting", step);
  } catch (const vucException& e) {
    return e.what();
  }
  return "";
}

TEST(MiradorLite, GuardedStepsNameTheirGroupAndStep) {
  const std::string head = "Error when 'Loading media' on 'initializing lighting' :\n";
  EXPECT_EQ(StepFailure([] {
              throw vucApplicationError("Allocation error.", vueFailureKind::Unhandled,
                                        vueStepReport::Text);
            }),
            head + "Allocation error.");
  EXPECT_EQ(StepFailure([] {
              throw vucApplicationError("the cause", vueFailureKind::Unhandled,
                                        vueStepReport::Hidden);
            }),
            head + "-- unhandled exception --");
  EXPECT_EQ(StepFailure([] { throw vucException("bad light"); }), head + "bad light");
  EXPECT_EQ(StepFailure([] { throw 3; }), head + "-- unhandled exception --");
  const std::string ogre = StepFailure([] {
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no context", "test");
  });
  EXPECT_EQ(ogre.rfind(head, 0), 0u);
  EXPECT_NE(ogre.find("OGRE EXCEPTION"), std::string::npos) << "the full description";
  EXPECT_EQ(StepFailure([] {}), "");
  EXPECT_THROW(MiradorLite::RunStep("g", "s", [] { throw vucException_PlanifiedExit(); }),
               vucException_PlanifiedExit);
}

// The failed tries write nothing to the log: the end's text says it.
TEST(MiradorLite, TrackingLoadIsTriedSixTimes) {
  vuLogCapture log;
  struct Case {
    int failures;
    bool loads;
  } cases[] = {{0, true}, {5, true}, {6, false}, {100, false}};
  for (const Case& c : cases) {
    int tries = 0;
    auto load = [&](const std::string& file) {
      EXPECT_EQ(file, "tracker.xml");
      if (tries++ < c.failures) {
        if (tries % 2) throw vucException("cannot read");
        return false;
      }
      return true;
    };
    try {
      MiradorLite::LoadWithRetries("Tracking contexts initialize", load, "tracker.xml");
      EXPECT_TRUE(c.loads) << c.failures;
      EXPECT_EQ(tries, c.failures + 1);
    } catch (const vucException& e) {
      EXPECT_FALSE(c.loads) << c.failures;
      EXPECT_EQ(tries, 6);
      EXPECT_STREQ(e.what(),
                   "Exception in Tracking contexts initialize on tracking configuration load. "
                   "Num of tries: 6");
    }
  }
  EXPECT_FALSE(log.Contains("tracker.xml")) << log.Text();
}

// Each try of a failing load shows its boxes.
TEST(MiradorLite, TrackingLoadShowsItsBoxesAtEveryTry) {
  int shown = 0;
  SetMessageBoxHandler([&](const char*, const char*, int, int) {
    ++shown;
    return vucMessageBoxAnswer_Ok;
  });
  auto load = [](const std::string& file) {
    ShowMessageBox("ERROR MIRADOR", ("Unable to read the file '" + file + "'").c_str(),
                   vucMessageBoxKind_Ok, vucMessageBoxIcon_Warning);
    return false;
  };
  EXPECT_THROW(MiradorLite::LoadWithRetries("Tracking contexts initialize", load, "tracker.xml"),
               vucException);
  SetMessageBoxHandler({});
  EXPECT_EQ(shown, 6);
}

TEST(MiradorLite, SceneViewportFromTheRenderingSection) {
  struct Case {
    const char* what;
    bool given;
    const char* mode;
    double left, top, width, height;
    vusSceneViewport expected;
  } cases[] = {
      {"none: the whole window", false, "relative", 0.3, 0.3, 0.2, 0.2, {0, 0, 1, 1}},
      {"pixels of an 800 x 600 window", true, "pixels", 80, 60, 640, 480, {0.1, 0.1, 0.8, 0.8}},
      {"width cut to the window", true, "relative", 0.5, 0, 0.8, 1, {0.5, 0, 0.5, 1}},
      {"negative place", true, "relative", -0.2, 1.4, 0.5, 0.5, {0, 1, 0.5, 0}},
  };
  for (const Case& c : cases) {
    const vusSceneViewport v =
        ComputeSceneViewport(c.given, c.mode, c.left, c.top, c.width, c.height, 800, 600);
    EXPECT_DOUBLE_EQ(v.left, c.expected.left) << c.what;
    EXPECT_DOUBLE_EQ(v.top, c.expected.top) << c.what;
    EXPECT_DOUBLE_EQ(v.width, c.expected.width) << c.what;
    EXPECT_DOUBLE_EQ(v.height, c.expected.height) << c.what;
  }
}

// A picture of another aspect than the area's keeps it: bars above and below
// (letterbox) or beside it (pillarbox), centred, in whole pixels.
TEST(MiradorLite, PictureKeepsItsAspectInTheViewport) {
  struct Case {
    const char* what;
    vusSceneViewport area;
    double pictureWidth, pictureHeight;
    double left, top, width, height;  ///< pixels of the 640 x 480 window
  } cases[] = {
      {"4:3 fills a 4:3 window", {0, 0, 1, 1}, 320, 240, 0, 0, 640, 480},
      {"16:9 letterboxed", {0, 0, 1, 1}, 1280, 720, 0, 60, 640, 360},
      {"640 x 360 letterboxed", {0, 0, 1, 1}, 640, 360, 0, 60, 640, 360},
      {"portrait pillarboxed", {0, 0, 1, 1}, 480, 640, 140, 0, 360, 480},
      {"16:9 in the right half", {0.5, 0, 0.5, 1}, 1920, 1080, 320, 150, 320, 180},
      {"no picture: the area", {0.1, 0.2, 0.5, 0.5}, 0, 0, 64, 96, 320, 240},
  };
  for (const Case& c : cases) {
    const vusSceneViewport v = FitPictureInViewport(c.area, 640, 480, c.pictureWidth, c.pictureHeight);
    EXPECT_NEAR(v.left * 640, c.left, 1e-9) << c.what;
    EXPECT_NEAR(v.top * 480, c.top, 1e-9) << c.what;
    EXPECT_NEAR(v.width * 640, c.width, 1e-9) << c.what;
    EXPECT_NEAR(v.height * 480, c.height, 1e-9) << c.what;
  }
}

// What is left of the render period, truncated to whole milliseconds, is
// slept only when that is more than 8 ms: a late frame is never delayed.
TEST(MiradorLite, FramesSleepWhatRemainsOfTheRenderPeriod) {
  struct Case {
    const char* what;
    double period, elapsed;  ///< seconds since the last frame
    int sleep;               ///< ms
  } cases[] = {
      {"25 a second, a 10 ms frame", 0.04, 0.010, 30},
      {"25 a second, a 33 ms frame: 7 ms remain", 0.04, 0.033, 0},
      {"9.5 ms remain", 0.04, 0.0305, 9},
      {"8.9 ms remain: truncated to 8", 0.04, 0.0311, 0},
      {"15 a second: 63.27 ms left", 1.0 / 15, 0.0034, 63},
      {"100 a second, a 1.5 ms frame: 8.5 ms left", 0.01, 0.0015, 0},
      {"100 a second, a 0.5 ms frame", 0.01, 0.0005, 9},
      {"late", 0.04, 0.050, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FramePacingDelay(c.period, 10.0 + c.elapsed, 10.0), c.sleep) << c.what;
  EXPECT_EQ(FramePacingDelay(0.04, 5.0, 0.0), 0) << "first frame";
}

TEST(MiradorLite, PosesPlaceObjectsScaledAndMirrored) {
  const vusPosed pose{{1, 2, 3}, {0.1, 0.2, 0.3, 0.9}};
  struct Case {
    int32_t unit;
    bool mirror;
    float position[3];
    float orientation[4];
  } cases[] = {
      {1, false, {1, 2, 3}, {0.9f, 0.1f, 0.2f, 0.3f}},
      {1, true, {-1, 2, 3}, {0.9f, 0.1f, -0.2f, -0.3f}},
      {10, true, {-10, 20, 30}, {0.9f, 0.1f, -0.2f, -0.3f}},
  };
  for (const Case& c : cases) {
    float position[3], orientation[4];
    PoseToPlacement(pose, c.unit, c.mirror, position, orientation);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(position[k], c.position[k]) << c.unit << c.mirror;
    for (int k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(orientation[k], c.orientation[k]) << c.unit << c.mirror;
  }
}

// "Loading filters": the tracking period from the rate, and for every one of
// the five targets a pose filter read back interpolated and a status flow.
TEST(MiradorLite, LoadingFiltersGivesEveryTargetItsFlows) {
  vucTrackingThread context;
  MiradorLite::LoadFilters(context, 20);
  EXPECT_DOUBLE_EQ(context.GetTrackingPeriod(), 0.05);
  for (int32_t i = 0; i < vucTrackingThread::kMaxTargets; ++i) {
    vusPosed a = {{0, 0, 0}, {0, 0, 0, 1}}, b = {{8, 0, 0}, {0, 0, 0, 1}}, out;
    EXPECT_TRUE(context.GetPoseFlow(i).Push(1000, &a)) << i;
    EXPECT_TRUE(context.GetPoseFlow(i).Push(2000, &b));
    ASSERT_TRUE(context.GetPoseFlow(i).Get(1750, &out)) << i;
    EXPECT_DOUBLE_EQ(out.position[0], 6.0);
    const int32_t words[2] = {0x40000000, 0};
    int32_t read = 0;
    EXPECT_TRUE(context.GetStatusFlow(i).Push(1000, &words[0]));
    EXPECT_TRUE(context.GetStatusFlow(i).Push(2000, &words[1]));
    EXPECT_TRUE(context.GetStatusFlow(i).Get(1750, &read));  // the word at or before
    EXPECT_EQ(read, words[0]);
  }
  MiradorLite::LoadFilters(context, 0);
  EXPECT_LT(context.GetTrackingPeriod(), 0.0);  // no pacing
}

// The application object in a given run mode.
class RunModeApplication : public MiradorLite {
 public:
  bool OpensCamera(int32_t mode) {
    m_runMode = mode;
    return UsesVideoCapture();
  }
};

// Only FORCED_3D opens no camera; VIDEOCAPTURE_AND_FORCED_3D shows it.
TEST(MiradorLite, EveryRunModeButForced3dOpensTheCamera) {
  RunModeApplication application;
  for (int32_t mode = NORMAL; mode <= TREE_GENERATOR; ++mode)
    EXPECT_EQ(application.OpensCamera(mode), mode != FORCED_3D) << mode;
}

// The application object with a tracking context of no camera size (FORCED_3D).
class NoCameraApplication : public MiradorLite {
 public:
  NoCameraApplication() { m_contexts.push_back(std::make_unique<vucTrackingThread>()); }
};

// Without a camera size only the texture is left alone: the frame rate is
// still recorded and the picture time is the clock's tick.
TEST(MiradorLite, WithoutACameraSizeThePictureTimeIsStillTheClocksTick) {
  NoCameraApplication application;
  ASSERT_EQ(application.GetTrackingContexts().front()->GetFrameWidth(), 0);
  vusTimingStatistics* table = GetTimingStatistics();
  ASSERT_NE(table, nullptr);
  const int32_t recorded = table->rows[VU_TIMING_VIDEOCAPTURE_FPS].count;
  const int64_t before = ClockGetTick();
  EXPECT_TRUE(application.UpdateVideoTexture());
  EXPECT_GE(application.GetPictureTime(), before);
  EXPECT_LE(application.GetPictureTime(), ClockGetTick());
  EXPECT_EQ(table->rows[VU_TIMING_VIDEOCAPTURE_FPS].count, recorded + 1);
}

// Without a camera size and without targets the frame's timers still run: the
// empty picture is timed, and the results lock is taken and timed.
TEST(MiradorLite, WithoutACameraSizeOrTargetsTheFrameIsStillTimed) {
  NoCameraApplication application;
  vusTimingStatistics* table = GetTimingStatistics();
  ASSERT_NE(table, nullptr);
  const int32_t empty = table->rows[VU_TIMING_EMPTY_IMAGE_AND_TEXTURE].count;
  const int32_t wait = table->rows[VU_TIMING_RESULTS_WAIT_MAIN].count;
  EXPECT_TRUE(application.UpdateVideoTexture());
  EXPECT_EQ(table->rows[VU_TIMING_EMPTY_IMAGE_AND_TEXTURE].count, empty + 1);
  EXPECT_TRUE(application.SampleTargets());
  EXPECT_EQ(table->rows[VU_TIMING_RESULTS_WAIT_MAIN].count, wait + 1);
}

// The video step's capture: a failure that is not one of the program's texts
// is named by the step's text alone.
class VideoStepApplication : public MiradorLite {
 public:
  VideoStepApplication() { m_contexts.push_back(std::make_unique<vucTrackingThread>()); }
  using MiradorLite::LoadVideoParameters;
  void SetRenderPeriod(double seconds) { m_renderPeriod = seconds; }
  double LastFrameTime() const { return m_lastFrameTime; }
};

// Its cameras open and, when asked, then report no size (as a video-service
// library's may).
class VideoStepService : public vuTest::ChooserService {
 public:
  VideoStepService() : vuTest::ChooserService(0) {}
  vucVideoCapture* CreateCapture() override;
  bool noSize = false;
  int paces = 0;  ///< pace steps given to its captures
  vuTest::ChooserCapture* last = nullptr;  ///< the capture made last
};

class VideoStepCapture : public vuTest::ChooserCapture {
 public:
  explicit VideoStepCapture(VideoStepService* service)
      : vuTest::ChooserCapture(service), m_service(service) {}
  bool OpenDevice(vucVideoCaptureConfig* c) override {
    if (!vuTest::ChooserCapture::OpenDevice(c)) return false;
    if (m_service->noSize) GetConfig().width = GetConfig().height = 0;
    return true;
  }
  vusImageBuffer* PaceFrame(int64_t tick) override {
    ++m_service->paces;
    return vuTest::ChooserCapture::PaceFrame(tick);
  }

 private:
  VideoStepService* m_service;
};

vucVideoCapture* VideoStepService::CreateCapture() {
  last = new VideoStepCapture(this);
  return last;
}

// The video step's surroundings: the capture configuration, boxes answered
// by default, one camera of the VideoStepService, 640 x 480 configured.
struct VideoStepRig {
  VideoStepRig() {
    unsetenv(VirtualCameraVariable);
    EXPECT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    SetMessageBoxHandler([](const char*, const char*, int kind, int) {
      return MessageBoxDefaultAnswer(kind);
    });
    backend.Add("Camera");
    VideoManagerRegisterService(&service);
    LiteConfiguration& settings = LiteConfiguration::Instance();
    settings.video_capture_width = 640;
    settings.video_capture_height = 480;
    settings.video_capture_delay = 1;
  }
  ~VideoStepRig() {
    VideoChannelCloseAll();
    VideoManagerUnregisterService(&service);
    ClearFailureCause();
    LiteConfiguration::Instance() = saved;
    SetMessageBoxHandler(nullptr);
    DeleteVideoCaptureConfigs();
    VideoCaptureBinderRelease();
  }
  const LiteConfiguration saved = LiteConfiguration::Instance();
  vuConsoleCapture console;
  vuTest::FakeV4L2Backend backend;
  VideoStepService service;
};

TEST(MiradorLite, VideoStepTextsAndAnEmptyCapture) {
  VideoStepRig rig;
  struct Case {
    const char* what;
    bool noSize;
    void (*fill)(vucVideoCaptureConfig&);
    const char* text;  ///< the step's failure, empty: none
  } cases[] = {
      {"a camera that opens", false, nullptr, ""},
      {"a failure of another kind", false,
       [](vucVideoCaptureConfig&) { throw std::runtime_error("broken"); },
       "Exception in videocapture initialization."},
      {"the program's own failure", false,
       [](vucVideoCaptureConfig&) { throw vucException("broken"); },
       "Exception in videocapture initialization :\n\tbroken"},
      // Its empty buffers are made; the frames leave the texture alone.
      {"a camera of no size", true, nullptr, ""},
  };
  for (const Case& c : cases) {
    rig.service.noSize = c.noSize;
    vusProgramProfile profile;
    profile.captureCreation.fillOwnSettings = c.fill;
    SetProgramProfile(&profile);
    std::string text;
    {
      VideoStepApplication application;
      try {
        application.LoadVideoParameters();
      } catch (const std::exception& e) {
        text = e.what();
      }
      if (!*c.text) {
        const vucTrackingThread& context = *application.GetTrackingContexts().front();
        EXPECT_EQ(context.GetFrameWidth(), c.noSize ? 0 : 640) << c.what;
        EXPECT_EQ(context.GetFrameHeight(), c.noSize ? 0 : 480) << c.what;
        EXPECT_TRUE(application.UpdateVideoTexture()) << c.what;
      }
    }
    EXPECT_EQ(text, c.text) << c.what;
    VideoChannelCloseAll();
    SetProgramProfile(nullptr);
  }
}

// The captures get their clock tick when a frame ends: the pace step there
// chooses the picture the next frame shows; a frame's start gives none.
TEST(MiradorLite, TheCapturesArePacedWhenAFrameEnds) {
  VideoStepRig rig;
  vusProgramProfile profile;
  SetProgramProfile(&profile);
  {
    VideoStepApplication application;
    application.LoadVideoParameters();
    const Ogre::FrameEvent event{0.0f, 0.0f};
    for (int frame = 1; frame <= 3; ++frame) {
      application.frameStarted(event);
      EXPECT_EQ(rig.service.paces, frame - 1) << frame;
      EXPECT_TRUE(application.frameEnded(event));
      EXPECT_EQ(rig.service.paces, frame) << frame;
    }
  }
  VideoChannelCloseAll();
  SetProgramProfile(nullptr);
}

// A frame sleeps what the program's pacing gives, and only that: a queued
// camera picture not yet due (the pace step at the frame's end shows it, one
// frame later) neither holds the frame nor shortens its sleep.
TEST(MiradorLite, AFrameSleepsWhatItsPacingGivesWhateverPictureIsQueued) {
  VideoStepRig rig;
  LiteConfiguration& settings = LiteConfiguration::Instance();
  settings.video_capture_interlaced = 0;
  settings.video_capture_delay = 250;  // several seconds
  struct Case {
    const char* what;
    int (*pacing)(double, double, double);
    double sleep;  ///< seconds
  } cases[] = {
      {"no sleep", [](double, double, double) { return 0; }, 0.0},
      {"50 ms", [](double, double, double) { return 50; }, 0.050},
  };
  for (const Case& c : cases) {
    vusProgramProfile profile;
    profile.framePacing = c.pacing;
    SetProgramProfile(&profile);
    {
      VideoStepApplication application;
      application.LoadVideoParameters();
      ASSERT_NE(rig.service.last, nullptr) << c.what;
      const vusImageBuffer* picture = rig.service.last->Feed();
      ASSERT_NE(picture, nullptr) << c.what;
      // A pace step shows the picture once it is the capture's delay old,
      // less a millisecond of grace.
      const vucVideoCaptureConfig& capture = rig.service.last->GetConfig();
      ASSERT_GT(capture.rate, 0.0f) << c.what;
      const double due = ClockTicksToSeconds(picture->timeStamp) +
                         static_cast<double>(capture.delay) / capture.rate - 0.001;
      const double before = ClockGetSeconds();
      ASSERT_GT(due - before, 2.0) << c.what;
      // A render period long enough for the picture to fall within any frame.
      application.SetRenderPeriod(4.0 * (due - before));
      const Ogre::FrameEvent event{0.0f, 0.0f};
      application.frameStarted(event);
      EXPECT_LT(ClockGetSeconds(), due) << c.what << ": the frame waited for the picture";
      EXPECT_GE(application.LastFrameTime() - before, c.sleep - 1e-3) << c.what;
      application.frameEnded(event);
    }
    VideoChannelCloseAll();
    SetProgramProfile(nullptr);
  }
}

// The application object gives its use of the video manager back also when
// the video service did not load: the next first use loads it again.
TEST(MiradorLite, TheVideoManagerUseIsGivenBackWhenTheServiceDidNotLoad) {
  VideoManagerSetBuiltInService(nullptr, nullptr);
  { MiradorLite application; }
  VideoDevicesInstallService();
  EXPECT_TRUE(VideoManagerAcquire());
  VideoManagerRelease();
  VideoManagerSetBuiltInService(nullptr, nullptr);
}

TEST(MiradorLite, BenchmarkFramesFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    uint32_t frames;
  } cases[] = {{nullptr, 750}, {"40", 40}, {"1", 1},       {"1000000", 1000000}, {"0", 750},
               {"-5", 750},    {"12x", 750}, {"", 750}, {"1000001", 750}};
  for (const Case& c : cases) {
    if (c.value) setenv("VU_BENCHMARK_FRAMES", c.value, 1);
    else unsetenv("VU_BENCHMARK_FRAMES");
    vuConsoleCapture console;
    EXPECT_EQ(MiradorLite::BenchmarkFrames(), c.frames) << (c.value ? c.value : "unset");
    // A value refused is told on one line of standard error (an empty one is none).
    const bool refused = c.value && *c.value && c.frames == 750;
    const std::string warning =
        refused ? "VU_BENCHMARK_FRAMES=\"" + std::string(c.value) +
                      "\" is not a number of frames from 1 to 1000000: the benchmark runs 750 frames\n"
                : "";
    const std::string error = console.Error();
    EXPECT_EQ(error.substr(error.empty() ? 0 : error.find(": ") + 2), warning) << error;
  }
  unsetenv("VU_BENCHMARK_FRAMES");
}

}  // namespace

// The own window carries the configured title as it is, an empty one too.
class OgreStartApplication : public MiradorLite {
 public:
  void Start() { StartOgre(); }
  /// The video step on a tracking context of its own.
  void Video() {
    m_contexts.push_back(std::make_unique<vucTrackingThread>());
    LoadVideoParameters();
  }
  /// The media steps up to the video texture; the texture made.
  Ogre::TexturePtr VideoTexture() {
    InitCameraAndViewports();
    InitBackground();
    InitVideoTexture();
    return Ogre::TextureManager::getSingleton().getByName("ORX/Texture", Ogre::RGN_DEFAULT);
  }
  void Background() { InitBackground(); }
  /// The media steps, the projection and the graphics, as the start runs them.
  void Scene() { BuildScene(); }
  /// The last full-screen quad made, after the shadow step.
  Ogre::Rectangle2D* Shadows() {
    InitShadows();
    return m_rectangles.empty() ? nullptr : m_rectangles.back().get();
  }
  /// Then the viewports and the background: one frame drawn with the shadow
  /// step's technique and read back (top row first, RGB), `width` x `height`.
  std::vector<uint8_t> DrawnOverTheBackground(unsigned& width, unsigned& height) {
    InitCameraAndViewports();
    InitBackground();
    return Drawn(width, height);
  }
  /// One frame drawn and read back (top row first, RGB), `width` x `height`.
  std::vector<uint8_t> Drawn(unsigned& width, unsigned& height) {
    vucOgreManager::ScopedLock lock(vucOgreManager::GetSingleton());
    width = m_renderWindow->getWidth();
    height = m_renderWindow->getHeight();
    m_renderWindow->update(false);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    Ogre::PixelBox box(width, height, 1, Ogre::PF_BYTE_RGB, pixels.data());
    m_renderWindow->copyContentsToMemory(box, box);
    return pixels;
  }
  /// The record markers made by the camera step, then by the background step.
  std::vector<const Ogre::Rectangle2D*> RecordMarkers() {
    std::vector<const Ogre::Rectangle2D*> markers;
    InitCameraAndViewports();
    markers.push_back(m_recordMarker);
    InitBackground();
    markers.push_back(m_recordMarker);
    return markers;
  }
  Ogre::Camera* Projected() {
    InitCameraAndViewports();
    InitProjectionMatrix();
    return m_camera;
  }
  /// Projected with the capture's pictures of the given size.
  Ogre::Camera* ProjectedForPictures(int32_t width, int32_t height) {
    m_contexts.push_back(std::make_unique<vucTrackingThread>());
    m_contexts.back()->SetFrameSize(width, height);
    return Projected();
  }
  Ogre::Viewport* SceneViewport() {
    InitCameraAndViewports();
    return m_renderWindow->getViewportByZOrder(1);
  }
};

// The scene's viewport takes the configured area (the whole 800 x 600 window):
// a 16:9 picture fills it. Only VU_KEEP_PICTURE_ASPECT=1 letterboxes it.
TEST(MiradorLite, SceneViewportIsTheConfiguredAreaWhateverThePicture) {
  VU_REQUIRE_DISPLAY();
  ASSERT_EQ(GetCameraBaseConfig(), nullptr);
  CreateCameraBaseConfig();
  GetCameraBaseConfig()->parameters = {0, 1280, 720, 640, 360, 1000, 1000};
  struct Case {
    const char* option;  // null: unset
    double top, height;
  } cases[] = {{nullptr, 0, 1}, {"0", 0, 1}, {"1", 75.0 / 600, 450.0 / 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "unset");
    if (c.option) setenv("VU_KEEP_PICTURE_ASPECT", c.option, 1);
    else unsetenv("VU_KEEP_PICTURE_ASPECT");
    {
      OgreStartApplication application;
      application.Start();
      const Ogre::Viewport* viewport = application.SceneViewport();
      ASSERT_NE(viewport, nullptr);
      EXPECT_NEAR(viewport->getLeft(), 0, 1e-6);
      EXPECT_NEAR(viewport->getTop(), c.top, 1e-6);
      EXPECT_NEAR(viewport->getWidth(), 1, 1e-6);
      EXPECT_NEAR(viewport->getHeight(), c.height, 1e-6);
    }
    vucOgreManager::GetSingleton().DestroyRoot();
  }
  unsetenv("VU_KEEP_PICTURE_ASPECT");
  CameraBaseConfigRelease();
}

// A failure text of the program's while the render window is made is passed
// on in the step's text; any other exception is the step's unhandled one.
TEST(MiradorLite, RenderWindowFailuresByKind) {
  VU_REQUIRE_DISPLAY();
  struct Case {
    const char* what;
    void (*fail)();
    const char* text;
  } cases[] = {
      {"the program's text", [] { throw vucException("broken"); },
       "Error on render window creation :\nbroken"},
      {"a standard exception", [] { throw std::runtime_error("broken"); },
       "Error on render window creation (unhandled exception)."},
      {"a bad allocation", [] { throw std::bad_alloc(); },
       "Error on render window creation (unhandled exception)."},
      {"anything else", [] { throw 3; }, "Error on render window creation (unhandled exception)."},
  };
  for (const Case& c : cases) {
    vusProgramProfile profile;
    // Its first line inside the render window's creation.
    profile.progress = [&c](const std::string& line) {
      if (line.rfind("Create render window: ", 0) == 0) c.fail();
    };
    SetProgramProfile(&profile);
    std::string text;
    {
      OgreStartApplication application;
      try {
        application.Start();
      } catch (const vucException& e) {
        text = e.what();
      }
    }
    EXPECT_EQ(text, c.text) << c.what;
    vucOgreManager::GetSingleton().DestroyRoot();
    SetProgramProfile(nullptr);
    ClearFailureCause();
  }
}

// The graphics step holds no lock of its own: as each of its loads begins
// another thread (the waiting render, drawing its progress) takes OGRE's lock.
TEST(MiradorLite, TheGraphicsStepLeavesTheLockFreeBetweenItsLoads) {
  VU_REQUIRE_DISPLAY();
  std::vector<std::string> seen;
  vusProgramProfile profile;
  profile.progress = [&seen](const std::string& line) {
    if (line.rfind("Loading graphics : ", 0) != 0 || line.find(" : trying...") == std::string::npos)
      return;
    bool taken = false;
    std::thread other([&taken] {
      vucOgreManager& manager = vucOgreManager::GetSingleton();
      taken = manager.TryLock();
      if (taken) manager.Unlock();
    });
    other.join();
    seen.push_back(line + (taken ? " free" : " held"));
  };
  SetProgramProfile(&profile);
  {
    OgreStartApplication application;
    application.Start();
    application.Scene();
  }
  vucOgreManager::GetSingleton().DestroyRoot();
  SetProgramProfile(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Loading graphics : loading decors : trying... free",
                                            "Loading graphics : loading objects : trying... free"}));
}

// A window that cannot open (a width of 0) ends the step with its unhandled
// text; why it did not open is the failure's cause, for standard error.
TEST(MiradorLite, AWindowThatCannotOpenIsTheStepsUnhandledFailure) {
  VU_REQUIRE_DISPLAY();
  const LiteConfiguration saved = LiteConfiguration::Instance();
  LiteConfiguration::Instance().width = 0;
  ClearFailureCause();
  std::string text;
  {
    OgreStartApplication application;
    try {
      application.Start();
    } catch (const vucException& e) {
      text = e.what();
    }
  }
  vucOgreManager::GetSingleton().DestroyRoot();
  LiteConfiguration::Instance() = saved;
  EXPECT_EQ(text, "Error on render window creation (unhandled exception).");
  EXPECT_NE(FailureCause(), "");
  ClearFailureCause();
}

TEST(MiradorLite, OwnWindowTakesTheConfiguredTitle) {
  VU_REQUIRE_DISPLAY();
  ASSERT_TRUE(LiteConfiguration::Instance().title.empty());
  {
    OgreStartApplication application;
    application.Start();
    EXPECT_EQ(FindXWindowByName(ProgramName(ProgramProfile())), 0u);
  }
  vucOgreManager::GetSingleton().DestroyRoot();
}

// Both record markers ("ORX/Rec"), never shown, hang under the root with the
// box of every full-screen rectangle; the second is the one kept.
TEST(MiradorLite, RecordMarkersHangUnderTheRoot) {
  VU_REQUIRE_DISPLAY();
  {
    OgreStartApplication application;
    application.Start();
    const std::vector<const Ogre::Rectangle2D*> markers = application.RecordMarkers();
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_NE(markers[0], markers[1]);
    const Ogre::AxisAlignedBox box(-10000, -10000, -10000, 10000, 10000, 10000);
    Ogre::SceneNode* root = vucOgreManager::GetSingleton().GetSceneManager()->getRootSceneNode();
    for (const Ogre::Rectangle2D* marker : markers) {
      ASSERT_NE(marker, nullptr);
      EXPECT_EQ(marker->getParentSceneNode(), root);
      EXPECT_EQ(marker->getBoundingBox(), box);
      EXPECT_EQ(marker->getRenderQueueGroup(), 0);
      EXPECT_EQ(marker->getVisibilityFlags(), 0u);
      EXPECT_EQ(marker->getMaterial()->getName(), "ORX/Rec");
    }
  }
  vucOgreManager::GetSingleton().DestroyRoot();
}

// A camera that reports no size starts: its video texture is 1 x 1 and the
// frames draw.
TEST(MiradorLite, ACameraOfNoSizeStartsAndDraws) {
  VU_REQUIRE_DISPLAY();
  VideoStepRig rig;
  rig.service.noSize = true;
  {
    OgreStartApplication application;
    ASSERT_NO_THROW(application.Video());
    application.Start();
    const Ogre::TexturePtr texture = application.VideoTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getWidth(), 1u);
    EXPECT_EQ(texture->getHeight(), 1u);
    for (int frame = 0; frame < 2; ++frame) {
      EXPECT_TRUE(application.UpdateVideoTexture());
      EXPECT_NO_THROW(Ogre::Root::getSingleton().renderOneFrame());
    }
  }
  vucOgreManager::GetSingleton().DestroyRoot();
}

// A background material of the media is used as it is; the one made when the
// media lack it is black.
TEST(MiradorLite, BackgroundMaterialOfTheMediaIsLeftAsItIs) {
  VU_REQUIRE_DISPLAY();
  for (const bool given : {true, false}) {
    {
      OgreStartApplication application;
      application.Start();
      Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
      if (given) materials.create("ORX/Background", Ogre::RGN_DEFAULT);
      application.Background();
      Ogre::Pass* pass =
          materials.getByName("ORX/Background", Ogre::RGN_DEFAULT)->getTechnique(0)->getPass(0);
      ASSERT_EQ(pass->getNumTextureUnitStates(), given ? 0u : 1u) << given;
      if (!given) {
        EXPECT_EQ(pass->getTextureUnitState(0)->getColourBlendMode().colourArg1,
                  Ogre::ColourValue::Black);
      }
    }
    vucOgreManager::GetSingleton().DestroyRoot();
  }
}

// A pixel of a picture read back (RGB, top row first) as "r,g,b".
std::string PixelAt(const std::vector<uint8_t>& pixels, unsigned width, unsigned x, unsigned y) {
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// A material of the media, unlit, of one plain colour whatever texture a step
// gives it.
void PlainMaterial(const char* name, const Ogre::ColourValue& colour) {
  Ogre::Pass* pass = Ogre::MaterialManager::getSingleton()
                         .create(name, Ogre::RGN_DEFAULT)
                         ->getTechnique(0)
                         ->getPass(0);
  pass->setLightingEnabled(false);
  pass->setDepthCheckEnabled(false);
  pass->createTextureUnitState()->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL,
                                                       Ogre::LBS_CURRENT, colour);
}

// The shadow-texture quad of the debug setting: OGRE's own box, or an
// infinite one when the profile says so; drawn in the top-left corner
// (over the black background) either way.
TEST(MiradorLite, ShadowDebugQuadBoxFromTheProfile) {
  VU_REQUIRE_DISPLAY();
  const LiteConfiguration saved = LiteConfiguration::Instance();
  LiteConfiguration& settings = LiteConfiguration::Instance();
  settings.shadows_given = true;
  settings.shadow_technique = Ogre::SHADOWTYPE_TEXTURE_MODULATIVE;
  settings.shadow_size = 64;
  settings.shadow_debug = true;
  for (const bool infinite : {false, true}) {
    SCOPED_TRACE(infinite);
    vusProgramProfile profile;
    profile.shadowDebugInfiniteBox = infinite;
    SetProgramProfile(&profile);
    {
      OgreStartApplication application;
      application.Start();
      PlainMaterial("ORX/DebugShadows", Ogre::ColourValue::Red);
      const Ogre::Rectangle2D* quad = application.Shadows();
      ASSERT_NE(quad, nullptr);
      Ogre::Rectangle2D own(true);
      own.setCorners(-1.0f, 1.0f, -0.5f, 0.5f);
      EXPECT_EQ(quad->getBoundingBox().isInfinite(), infinite);
      if (!infinite) {
        EXPECT_EQ(quad->getBoundingBox(), own.getBoundingBox());
      }
      EXPECT_EQ(quad->getRenderQueueGroup(), 105);
      EXPECT_EQ(quad->getVisibilityFlags(), 1u);
      unsigned width = 0, height = 0;
      const std::vector<uint8_t> pixels = application.DrawnOverTheBackground(width, height);
      ASSERT_GT(width, 8u);
      ASSERT_GT(height, 8u);
      // The quad covers the left quarter of the width, the top quarter of the height.
      EXPECT_EQ(PixelAt(pixels, width, width / 8, height / 8), "255,0,0");
      EXPECT_EQ(PixelAt(pixels, width, width * 3 / 4, height * 3 / 4), "0,0,0");
    }
    vucOgreManager::GetSingleton().DestroyRoot();
  }
  SetProgramProfile(nullptr);
  LiteConfiguration::Instance() = saved;
}

// The scene's viewport takes the configured material scheme, the default
// "Low" or an empty one; the video draws through it either way.
TEST(MiradorLite, SceneViewportTakesTheConfiguredScheme) {
  VU_REQUIRE_DISPLAY();
  const LiteConfiguration saved = LiteConfiguration::Instance();
  ASSERT_EQ(saved.scheme, "Low");
  for (const char* scheme : {"Low", "", "Other"}) {
    SCOPED_TRACE(scheme);
    LiteConfiguration::Instance().scheme = scheme;
    {
      OgreStartApplication application;
      application.Start();
      PlainMaterial("ORX/Video", Ogre::ColourValue::Red);
      application.VideoTexture();
      const Ogre::Viewport* viewport = application.GetRenderWindow()->getViewportByZOrder(1);
      ASSERT_NE(viewport, nullptr);
      EXPECT_EQ(viewport->getMaterialScheme(), scheme);
      unsigned width = 0, height = 0;
      const std::vector<uint8_t> pixels = application.Drawn(width, height);
      ASSERT_GT(width, 0u);
      EXPECT_EQ(PixelAt(pixels, width, width / 2, height / 2), "255,0,0");
    }
    vucOgreManager::GetSingleton().DestroyRoot();
  }
  LiteConfiguration::Instance() = saved;
}

// Pictures of another aspect than the calibration's are said in one line of
// standard error, never in the log; the projection is still set.
TEST(MiradorLite, ACalibrationOfAnotherAspectIsSaidOnStandardError) {
  VU_REQUIRE_DISPLAY();
  ASSERT_EQ(GetCameraBaseConfig(), nullptr);
  CreateCameraBaseConfig();
  GetCameraBaseConfig()->parameters = {0, 640, 480, 320, 240, 500, 500};
  struct Case {
    int32_t width, height;
    bool said;
  } cases[] = {{1280, 720, true}, {320, 240, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    vuLogCapture log;
    vuConsoleCapture console;
    {
      OgreStartApplication application;
      application.Start();
      EXPECT_TRUE(application.ProjectedForPictures(c.width, c.height)
                      ->isCustomProjectionMatrixEnabled());
    }
    vucOgreManager::GetSingleton().DestroyRoot();
    const std::string errors = console.Error();
    const std::string line = ProgramName(ProgramProfile()) + ": the camera's pictures are " +
                             std::to_string(c.width) + "x" + std::to_string(c.height) +
                             " but its calibration is for 640x480, another aspect: ";
    EXPECT_EQ(errors.find(line) != std::string::npos, c.said) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.said ? 1 : 0) << errors;
    EXPECT_FALSE(log.Contains("another aspect")) << log.Text();
  }
  CameraBaseConfigRelease();
}

// A camera without intrinsics (no calibration: a size and focal lengths of
// 0) leaves OGRE's projection; standard error says so in one line, never
// the log.
TEST(MiradorLite, ACameraWithoutIntrinsicsIsSaidOnStandardError) {
  VU_REQUIRE_DISPLAY();
  ASSERT_EQ(GetCameraBaseConfig(), nullptr);
  vuLogCapture log;
  vuConsoleCapture console;
  {
    OgreStartApplication application;
    application.Start();
    EXPECT_FALSE(application.Projected()->isCustomProjectionMatrixEnabled());
  }
  vucOgreManager::GetSingleton().DestroyRoot();
  const std::string errors = console.Error();
  EXPECT_NE(errors.find(": No camera intrinsics: the scene keeps OGRE's default projection\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_FALSE(log.Contains("intrinsics")) << log.Text();
}

// The camera is rescaled to the scene viewport's size in pixels, or with the
// profile's window rule to the configured window's size: a 640 x 480
// calibration with its principal point in the middle, drawn in the top half
// of an 800 x 600 window. Only the rows' flip (a pixel of the height used:
// 2 / height) tells the two apart; the focal lengths and the principal point
// keep their share of the picture.
TEST(MiradorLite, ProjectionFollowsTheViewportOrTheConfiguredWindow) {
  VU_REQUIRE_DISPLAY();
  ASSERT_EQ(GetCameraBaseConfig(), nullptr);
  CreateCameraBaseConfig();
  GetCameraBaseConfig()->parameters = {0, 640, 480, 320, 240, 500, 500};
  const LiteConfiguration saved = LiteConfiguration::Instance();
  LiteConfiguration& settings = LiteConfiguration::Instance();
  ASSERT_EQ(settings.width, 800u);
  ASSERT_EQ(settings.height, 600u);
  settings.viewport_given = true;
  settings.viewport_height = 0.5;
  struct Case {
    bool windowSize;
    double height;  ///< what the rescale takes
  } cases[] = {{false, 300}, {true, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowSize);
    vusProgramProfile profile;
    profile.projectionToWindowSize = c.windowSize;
    SetProgramProfile(&profile);
    {
      OgreStartApplication application;
      application.Start();
      const Ogre::Matrix4 m = application.Projected()->getProjectionMatrix();
      EXPECT_NEAR(m[0][0], 2 * 500.0 / 640, 1e-5);
      EXPECT_NEAR(m[1][1], 2 * 500.0 / 480, 1e-5);
      EXPECT_NEAR(m[0][2], 0, 1e-5);
      EXPECT_NEAR(m[1][2], 2 / c.height, 1e-6);
    }
    vucOgreManager::GetSingleton().DestroyRoot();
  }
  SetProgramProfile(nullptr);
  LiteConfiguration::Instance() = saved;
  CameraBaseConfigRelease();
}

// The near and far distances go into the projection matrix and are the
// camera's clip distances too: OGRE's texture shadows take their near plane
// from the camera (at OGRE's default 100 a caster nearer its light than that
// casts nothing). A near distance that is not above 0 leaves OGRE's own.
TEST(MiradorLite, ProjectionSetsTheCamerasClipDistances) {
  VU_REQUIRE_DISPLAY();
  ASSERT_EQ(GetCameraBaseConfig(), nullptr);
  CreateCameraBaseConfig();
  GetCameraBaseConfig()->parameters = {0, 640, 480, 320, 240, 500, 500};
  const LiteConfiguration saved = LiteConfiguration::Instance();
  struct Case {
    double nearDistance, farDistance;
    bool set;  ///< else OGRE's own clip distances stay
  } cases[] = {{1, 1000, true}, {5, 2000, true}, {0, 1000, false}, {-1, 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "near " << c.nearDistance << ", far " << c.farDistance);
    LiteConfiguration::Instance().near_distance = c.nearDistance;
    LiteConfiguration::Instance().far_distance = c.farDistance;
    {
      OgreStartApplication application;
      application.Start();
      const Ogre::Camera* camera = application.Projected();
      EXPECT_TRUE(camera->isCustomProjectionMatrixEnabled());
      const Ogre::Camera unset("unset", nullptr);
      EXPECT_EQ(camera->getNearClipDistance(),
                c.set ? static_cast<float>(c.nearDistance) : unset.getNearClipDistance());
      EXPECT_EQ(camera->getFarClipDistance(),
                c.set ? static_cast<float>(c.farDistance) : unset.getFarClipDistance());
    }
    vucOgreManager::GetSingleton().DestroyRoot();
  }
  LiteConfiguration::Instance() = saved;
  CameraBaseConfigRelease();
  vucOgreManager::GetSingleton().DestroyRoot();
}

namespace {
class VideoTextureRelease : public MiradorLite {
 public:
  using MiradorLite::VideoTexture;
};
}  // namespace

// The video texture's release: OGRE refusing to remove it (its group is gone)
// is one line of standard error; the log has no line for it.
TEST(MiradorLite, AVideoTextureOgreCannotRemoveIsSaidOnStandardErrorOnly) {
  VU_REQUIRE_DISPLAY();
  {
    OgreStartApplication application;
    application.Start();
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup("VU/TestGone");
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
        "VU/TestGoneTexture", "VU/TestGone", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_X8R8G8B8);
    groups.destroyResourceGroup("VU/TestGone");  // the texture outlives its group
    vuLogCapture log;
    vuConsoleCapture console;
    {
      VideoTextureRelease::VideoTexture video;
      video.texture = texture;
    }
    const std::string error = console.Error();
    EXPECT_NE(error.find("shut-down: "), std::string::npos) << error;
    EXPECT_NE(error.find("VU/TestGone"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_FALSE(log.Contains("VU/TestGone")) << log.Text();
  }
  vucOgreManager::GetSingleton().DestroyRoot();
}

// A failure while the application object is released is one line of standard
// error; the log has no line for it.
TEST(MiradorLite, ShutdownFailuresGoToStandardErrorOnly) {
  vuLogCapture log;
  vuConsoleCapture console;
  ReportShutdownFailure(std::runtime_error("the scene node is gone"));
  const std::string error = console.Error();
  EXPECT_NE(error.find("shut-down: the scene node is gone\n"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_TRUE(console.Out().empty()) << console.Out();
  EXPECT_FALSE(log.Contains("the scene node is gone")) << log.Text();
}
