/*
 * Runs gtest cases over a quillon tracked object and the manager that creates it, from
 * configuration through initialisation by keyframe or detection to the frame step and the
 * statistics it leaves. Configuration cases load a small generated tracking file, change records
 * in the loaded context and then configure an object directly. Cases that need images load the
 * sample, let the manager create its objects and feed it frames of the sample video, with a fake
 * detector where a detection is wanted. The settings source, message box handler, detector
 * registry, profiler, statistics and FakeFaces fields are shared by the whole process, so a case
 * sets them before the step that reads them and the order of its lines matters.
 */
#include "apps/quillon/tracker/vuQuillonTrackedObject.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/quillon/tracker/vuQuillonCorrelationsDetector.h"
#include "apps/quillon/tracker/vuQuillonKeyframesManager.h"
#include "apps/quillon/tracker/vuQuillonTrackingManager.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"
#include "vuConsoleCapture.h"
#include "tests/tracker/RUD/Tracker/vuFakeDetectorKind.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "apps/quillon/tracker/vuQuillonInitialization.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Video/vuImageBuffer.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "platform/vuPlatformMessageBox.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "vuLogCapture.h"

namespace {

/// The object with its configured values in reach.
class Object : public vucQuillonTrackedObject {
 public:
  using vucQuillonTrackedObject::ApplyTargetType;
  // The three threshold readers return the squared values as the object stores them, so a test
  // compares them with the square of the configured number.
  double InitThreshold2() const { return m_initRansacThreshold2; }
  double KeyframeThreshold2() const { return m_kfRansacThreshold2; }
  double PreviousThreshold2() const { return m_pkfRansacThreshold2; }
  int AutoInitMode() const { return m_autoInitMode; }
  // Writes the configured setting only; the active sub-image is given separately through
  // SetSubImage, which lets a test make the two disagree.
  void SetSubImageMode(bool on) { m_useSubImageMode = on; }
};

/// A one-target tracking file without keyframes (a plane of 100 x 80 seen by
/// a 320 x 240 camera), loaded.
struct SmallContext {
  // Describes the camera and plane, writes the tracking file into the scratch folder and loads it
  // from there. The result of the load is left in `ok`, because a constructor cannot use ASSERT;
  // each test checks it before going on.
  SmallContext(const std::string& type, const std::string& trackingKeys,
               const std::string& sections = "") {
    vusSequenceTruth truth;
    truth.camera.width = 320;
    truth.camera.height = 240;
    truth.camera.fx = truth.camera.fy = 400;
    truth.camera.cx = 160;
    truth.camera.cy = 120;
    truth.width = 100;
    truth.height = 80;
    truth.depth = 20;
    vuTest::SetProcessCamera(truth.camera);
    vuTest::SequenceTarget target;
    target.type = type;
    target.trackingKeys = trackingKeys;
    target.extraSections = sections;
    // `file` is built from `folder` in the same declaration, so the order of the two names
    // matters.
    const std::string folder = scratch.Path().string(), file = folder + "/tracker.xml";
    // A 3D target needs its model.
    if (type == "CLASSIC_3D_TARGET" && vuTest::WriteBoxModel(folder + "/box.txt", truth))
      target.model = "box.txt";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before Load opens it.
    std::ofstream(file) << vuTest::SequenceTrackingXml(folder, truth, {target}, 1, folder);
    ok = context.Load(file);
  }
  // Runs on an early return from a failed ASSERT too. Clearing the settings source here matters
  // because a test may have installed a lambda that refers to its own locals, and later tests
  // would otherwise call it.
  ~SmallContext() {
    SetQuillonTargetSettingsSource(nullptr);
    CameraBaseConfigRelease();
  }
  // Members are built in this order and destroyed in reverse: the folder and the parser exist
  // before the context loads, and the context is gone before either of them.
  vuTrackerScratch scratch{false};
  vuTest::RegisteredXmlParser xml;
  vucTrackingContext context;
  bool ok = false;
};

// The sample's first frame processed into the manager, and the object's
// current points detected in it.
void DetectInTheFirstFrame(const vuTest::SampleContext& sample, vucRUD_ObjectTrackingManager& manager,
                           vucQuillonTrackedObject& object) {
  // The video is opened anew on each call, so the single Run below yields its first frame. A
  // failing ASSERT leaves only this helper, which is why callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  // The swap comes before the copy, so the processed image lands in the frame that is current when
  // the points are detected.
  manager.SwapFrames();
  playback.Graph().Run(nullptr);
  ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
  vucRUD_FeaturePointTable points;
  object.GetInterestPointDetector()->Detect(manager.GetCurrentFrame()->image,
                                            object.GetSearchRegion(), points, true);
  // The points are handed over as detected, before any matching with a keyframe has taken place;
  // the initialisation tests start from that condition.
  object.SetCurrentPoints(points);
}

TEST(QuillonTrackedObject, TargetTypesThreeAndFourRunAsUndefinedAfterAWarning) {
  // Each row is the configured type, the mode it ends as, the resulting state and whether a
  // warning is logged. Types 0 and 1 replace the requested INIT by AUTOINIT. An unknown type such
  // as 9 is treated like 3 and 4: it becomes 5 with a warning, whereas 5 itself is accepted
  // silently.
  const struct {
    int type, mode, state;
    bool warned;
  } cases[] = {
      {0, 0, VU_QSTATE_AUTOINIT, false}, {1, 1, VU_QSTATE_AUTOINIT, false},
      {2, 2, VU_QSTATE_INIT, false},     {3, 5, VU_QSTATE_INIT, true},
      {4, 5, VU_QSTATE_INIT, true},      {5, 5, VU_QSTATE_INIT, false},
      {9, 5, VU_QSTATE_INIT, true},
  };
  for (const auto& c : cases) {
    Object object;
    vuLogCapture log;
    object.ApplyTargetType(c.type, VU_QSTATE_INIT);
    EXPECT_EQ(object.AutoInitMode(), c.mode) << c.type;
    EXPECT_EQ(object.GetState(), c.state) << c.type;
    // This is a found flag turned into 0 or 1, not a count: two warnings in the log would still
    // give 1.
    const size_t warnings = log.Text().find("'TargetType'") != std::string::npos;
    EXPECT_EQ(warnings, c.warned ? 1u : 0u) << c.type << ": " << log.Text();
  }
}

TEST(QuillonTrackedObject, ConfigurationKeepsRansacThresholdsSquaredAndTracksAsState4) {
  // The thresholds sit in two different parts of the file: the keyframe and previous-frame values
  // among the tracking keys, the initialisation value in its own section. All three must come out
  // squared: 3 gives 9, 4 gives 16 and 2.5 gives 6.25.
  SmallContext small("CLASSIC_3D_TARGET",
                     "<KFPOSEESTRANSACTHRESH>3</KFPOSEESTRANSACTHRESH>"
                     "<PKFPOSEESTRANSACTHRESH>4</PKFPOSEESTRANSACTHRESH>",
                     "<INITIALIZATION><RANSACINLIERTHRESHOLD>2.5</RANSACINLIERTHRESHOLD>"
                     "</INITIALIZATION><MINIMIZATION><LOCKXYZ>true</LOCKXYZ></MINIMIZATION>");
  ASSERT_TRUE(small.ok);
  Object object;
  vuLogCapture log;
  ASSERT_NE(object.Configure(small.context, 0), nullptr);
  // The 3D type takes the same route as an unsupported number: a warning that names the key, then
  // the undefined type. Configure still succeeds.
  EXPECT_NE(log.Text().find("TargetType"), std::string::npos);
  EXPECT_EQ(object.GetTargetType(), VU_QTARGET_UNDEFINED);
  EXPECT_EQ(object.GetState(), VU_QSTATE_INIT);  // DoTrackingInit
  EXPECT_DOUBLE_EQ(object.KeyframeThreshold2(), 9.0);
  EXPECT_DOUBLE_EQ(object.PreviousThreshold2(), 16.0);
  EXPECT_DOUBLE_EQ(object.InitThreshold2(), 6.25);
  // LockXYZ corrects the start pose by rotation.
  EXPECT_EQ(object.GetQuillonSettings().initTranslationMode, 3);
  // Of the states tried here, INIT and INITIALISED do not count as tracked; only TRACKED does.
  EXPECT_FALSE(object.IsTracked());
  object.SetState(VU_QSTATE_INITIALISED);
  EXPECT_FALSE(object.IsTracked());
  object.SetState(VU_QSTATE_TRACKED);
  EXPECT_TRUE(object.IsTracked());
}

TEST(QuillonTrackedObject, PanoramaModesOverrideTheKeyframeModeAndTheInitialisationKinds) {
  // Each row gives the two panorama settings and what the configured keyframes must show. Learning
  // alone switches to MODE_INLIERS and drops offline keyframes, while the map mode switches to
  // FALSE and drops handmade ones. With both on, the row equals the one for the map alone.
  const struct {
    int learning, map;
    const char* mode;
    bool offline, handmade, online;
    bool mapMade;
    bool mapFilled;  ///< from the configured keyframes ("CREATED : KeyframesMap.bmp")
  } cases[] = {
      {0, 0, "MODE_ROTATION", true, true, false, false, false},
      {1, 0, "MODE_INLIERS", false, true, true, true, false},
      {0, 1, "FALSE", true, false, false, true, true},
      {1, 1, "FALSE", true, false, false, true, true},  // the map mode has the last word
  };
  for (const auto& c : cases) {
    SmallContext small("PLANAR_TARGET",
                       "<ONLINEKEYFRAMESENABLED>MODE_ROTATION</ONLINEKEYFRAMESENABLED>"
                       "<PREFEROFFLINEINFO>true</PREFEROFFLINEINFO>");
    ASSERT_TRUE(small.ok);
    // The source is called while Configure runs and refers to `c`, so it may only stay installed
    // within this iteration. `small` is destroyed at the end of the iteration and clears it.
    SetQuillonTargetSettingsSource([&c](const vucTrackingContext&, int,
                                        vusQuillonTargetSettings& s) {
      s.panorama.automaticLearningMode = c.learning;
      s.panorama.keyframesMapMode = c.map;
    });
    Object object;
    std::string console;
    // The writer is a plain function pointer, so the lambda captures nothing and receives the
    // string to append to through its last argument.
    LogSetConsoleWriter(
        [](int, const char* text, void* to) { *static_cast<std::string*>(to) += text; }, &console);
    ASSERT_NE(object.Configure(small.context, 0), nullptr);
    LogSetConsoleWriter(nullptr, nullptr);
    // Having a map and filling it are separate: learning creates a map without this message, and
    // only the map mode fills it from the configured keyframes.
    EXPECT_EQ(console.find("CREATED : KeyframesMap.bmp") != std::string::npos, c.mapFilled);
    const vucQuillonKeyframesManager* keyframes = object.GetQuillonKeyframes();
    ASSERT_NE(keyframes, nullptr);
    EXPECT_EQ(keyframes->GetKeyframeMode(), c.mode);
    const vusRUD_KeyframesSettings& s = keyframes->GetSettings();
    EXPECT_EQ(s.initWithOffline, c.offline);
    EXPECT_EQ(s.initWithHandmade, c.handmade);
    EXPECT_EQ(s.initWithOnline, c.online);
    // The file asks for true in every row, so a false here shows that a panorama mode has
    // overridden it.
    EXPECT_EQ(s.preferOffline, !c.learning && !c.map);
    EXPECT_EQ(keyframes->HasKeyframesMap(), c.mapMade);
    // Learning makes its keyframes itself: the shared online rule stays off.
    EXPECT_EQ(keyframes->GetOnlineRule().IsEnabled(), !c.learning && !c.map);
    // What the tracking application asks.
    EXPECT_EQ(QuillonIsAutomaticLearning(object), c.learning > 0);
    // With both settings on, the application is told that the object is learning and not in map
    // mode, even though the keyframe mode checked above is that of the map. The two questions are
    // therefore never both answered with yes.
    EXPECT_EQ(QuillonIsKeyframesMapMode(object), c.map > 0 && c.learning == 0);
    bool* last = QuillonInitWithLastOnlineKf(object);
    ASSERT_NE(last, nullptr);
    // The application gets the address of the flag inside the object's live settings, not a copy:
    // writing through it changes the keyframes manager directly, and the pointer must not be used
    // after the object is gone.
    EXPECT_EQ(last, &object.GetQuillonKeyframes()->GetQuillonSettings().initWithLastOnlineKf);
  }
}

TEST(QuillonTrackedObject, ApplicationOperationsLeaveASharedObjectAlone) {
  // An object of the base class goes through the same functions as a quillon one. Each must give a
  // neutral answer: false for the questions and the learning start, null for the flag and -1 for
  // the score. The map reset returns nothing, so here it only has to come back.
  vucRUD_ObjectTracking shared;
  EXPECT_FALSE(QuillonStartPanoramaLearning(shared, "."));
  EXPECT_FALSE(QuillonIsAutomaticLearning(shared));
  EXPECT_FALSE(QuillonIsKeyframesMapMode(shared));
  QuillonResetKeyframesMap(shared);
  EXPECT_EQ(QuillonInitWithLastOnlineKf(shared), nullptr);
  EXPECT_EQ(QuillonScoreKeyframe(shared, 0), -1);
  // A quillon object before its configuration has no keyframe to score.
  vucQuillonTrackedObject fresh;
  EXPECT_EQ(QuillonScoreKeyframe(fresh, 0), -1);
  EXPECT_FALSE(QuillonStartPanoramaLearning(fresh, "."));
}

TEST(QuillonTrackedObject, WhileASubImageIsActiveTheRegionFollowsThePreviousFramesPoints) {
  SmallContext small("PLANAR_TARGET", "");
  ASSERT_TRUE(small.ok);
  IplImage* image = cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1);
  cvSetZero(image);
  vusImageBuffer frame;
  frame.image = image;
  // The active sub-image counts, not SUBIMAGE's setting at the configuration.
  vucRUD_SubImage sub;
  for (bool subImage : {false, true}) {
    Object object;
    ASSERT_NE(object.Configure(small.context, 0), nullptr);
    // The setting is made the opposite of the active sub-image, so an object that followed the
    // setting would give exactly the wrong region in both rounds.
    object.SetSubImageMode(!subImage);
    sub.SetEnabled(subImage);
    object.SetSubImage(&sub);
    object.SetState(VU_QSTATE_TRACKED);
    // Two clearly different boxes: the previous points span 30, 40 to 90, 70 and the region starts
    // as 0, 0 to 5, 5. After the step the region shows which one was used: the points' box with
    // the sub-image enabled, its old value without.
    object.GetPreviousPoints().SetBounds(30, 40, 90, 70);
    object.SetRegion({0, 0, 5, 5});
    object.TrackInterestPoints(&frame);
    const vusRUD_Region& region = object.GetRegion();
    const std::array<int, 4> expected = subImage ? std::array<int, 4>{30, 40, 90, 70}
                                                 : std::array<int, 4>{0, 0, 5, 5};
    EXPECT_EQ((std::array<int, 4>{region.x0, region.y0, region.x1, region.y1}), expected)
        << subImage;
  }
  // The image belongs to this test, so it is taken out of the buffer before it is released and the
  // buffer holds no pointer to it when it goes out of scope.
  frame.image = nullptr;
  cvReleaseImage(&image);
}

// The calibration folder is that of the live CalibrationFile resolved
// against CALIB_PATH, not of the file the context was read from.
TEST(QuillonTrackedObject, CalibrationFolderIsThatOfTheLiveCalibrationFile) {
  SmallContext small("PLANAR_TARGET", "");
  ASSERT_TRUE(small.ok);
  const std::filesystem::path calibration = small.scratch.Path() / "calibration";
  std::filesystem::create_directory(calibration);
  vucPathManager* paths = small.context.GetPathManager();
  ASSERT_TRUE(paths->SetPath(VUMLTPATH_CALIB, calibration.string() + "/"));
  paths->ResolveAll();
  // The plain name must resolve against the calibration folder set above, while the absolute one
  // must keep its own folder. Both results end in a slash. This test creates neither the file
  // cam.tdir nor the folder "elsewhere", so the folder has to come from the path text and the
  // configuration must succeed without them.
  const struct {
    std::string name;
    std::string folder;
  } cases[] = {
      {"cam.tdir", calibration.string() + "/"},
      {(small.scratch.Path() / "elsewhere" / "cam.tdir").string(),
       (small.scratch.Path() / "elsewhere").string() + "/"},
  };
  for (const auto& c : cases) {
    // The name is changed in the loaded record, after the file was read and before Configure, so
    // the value found in the file would give the wrong folder.
    small.context.GetGlobalConfig()->GetRecord().calibrationFile = c.name;
    vucQuillonTrackedObject object;
    ASSERT_NE(object.Configure(small.context, 0), nullptr);
    EXPECT_EQ(object.GetQuillonKeyframes()->GetCalibrationFolder(), c.folder) << c.name;
  }
}

TEST(QuillonTrackedObject, UntranslatedKeyframesAreReportedOnlyForAFastInitialisation) {
  for (bool fast : {false, true}) {
    SmallContext small("PLANAR_AUTOINIT_TARGET", "");
    ASSERT_TRUE(small.ok);
    // The record is edited in place after loading. The untranslated keyframes are the same in both
    // rounds, and only the fast flag decides whether they are reported.
    vusRUD_AutoInitializationRecord& autoInit =
        small.context.GetMultiTargetConfig()->GetTarget(0)->GetAutoInitialization()->GetRecord();
    autoInit.generateTranslatedKeyframe = false;
    autoInit.fastInitialization = fast;
    std::vector<std::string> captions;
    // The handler answers Ok at once, so no dialog waits for a user, and it keeps the caption for
    // the check below. It refers to `captions` and must be removed before that goes out of scope.
    SetMessageBoxHandler([&](const char* caption, const char*, int, int) {
      captions.push_back(caption);
      return vucMessageBoxAnswer_Ok;
    });
    Object object;
    vuLogCapture log;
    // EXPECT rather than ASSERT: a return at this point would leave the handler installed with a
    // reference to a local that no longer exists.
    EXPECT_NE(object.Configure(small.context, 0), nullptr);
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(log.Contains("<GenerateTranslatedKeyframe> must be true"), fast) << log.Text();
    EXPECT_EQ(captions, fast ? std::vector<std::string>{"ERROR MIRADOR"} : std::vector<std::string>{});
    // The report does not stop the configuration: the object is ready for auto-initialisation in
    // both rounds.
    EXPECT_EQ(object.GetState(), VU_QSTATE_AUTOINIT);
  }
}

// quillon's search-mode words have no N_DETECTIONS_BY_TRAME: that word
// searches in declaration order, as any word it does not know.
TEST(QuillonTrackedObject, PlanarDetectionSearchesWithQuillonsModeWords) {
  const struct {
    const char* word;
    vucObjectDetectionSearchMode mode;
  } cases[] = {
      {"N_DETECTIONS_BY_TRAME", vucObjectDetectionSearchMode::DECLAR_ORDER},
      {"ONE_DETECTION_BY_TRAME", vucObjectDetectionSearchMode::ONE_DETECTION_BY_TRAME},
      {"STATISTICS_BASED", vucObjectDetectionSearchMode::STATISTICS_BASED},
      {"CALLBACK_BASED", vucObjectDetectionSearchMode::CALLBACK_BASED},
  };
  for (const auto& c : cases) {
    SmallContext small("PLANAR_AUTOINIT_TARGET", "");
    ASSERT_TRUE(small.ok);
    // The word is put into the record before Configure, which creates the detection manager with
    // the translated mode.
    small.context.GetMultiTargetConfig()->GetTarget(0)->GetAutoInitialization()->GetRecord()
        .searchMode = c.word;
    Object object;
    vuLogCapture quiet;
    ASSERT_NE(object.Configure(small.context, 0), nullptr);
    ASSERT_NE(object.GetDetectionManager(), nullptr);
    EXPECT_EQ(object.GetDetectionManager()->GetSearchMode(), c.mode) << c.word;
  }
}

// A target whose detector kind nobody registered says so in one line on
// standard error, not in the log.
TEST(QuillonTrackedObject, MissingDetectorKindIsOneLineOnStandardError) {
  SmallContext small("PLANAR_AUTOINIT_TARGET", "");
  ASSERT_TRUE(small.ok);
  vusRUD_DetectorKind saved;
  // The registry is shared by the whole process, so the registered kind is saved first and put
  // back right after Configure, before an ASSERT can end the test. If nothing was registered,
  // there is nothing to put back.
  const bool registered = FindDetectorKind(VU_DETECTOR_TAG_PLANE, saved);
  UnregisterDetectorKind(VU_DETECTOR_TAG_PLANE);
  Object object;
  vuLogCapture log;
  vuConsoleCapture console;
  // A detector that cannot be found does not make the configuration fail; the object is still
  // returned, hence the check for a result here.
  EXPECT_NE(object.Configure(small.context, 0), nullptr);
  if (registered) RegisterDetectorKind(VU_DETECTOR_TAG_PLANE, saved);
  const std::string text = "No detector kind [PLANE] registered: target '";
  EXPECT_FALSE(log.Contains(text)) << log.Text();
  const std::string error = console.Error();
  const size_t at = error.find(text);
  ASSERT_NE(at, std::string::npos) << error;
  // Exactly one newline, and the next check finds it at the very end: together they show that the
  // whole output is a single complete line.
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_EQ(error.back(), '\n');
  EXPECT_EQ(console.Out(), "");
}

TEST(QuillonTrackedObject, ExclusionRectanglesEndAtAMinusOneOnAFourBoundary) {
  using Values = std::array<float, vucRUD_ObjectTracking::kExclusionValues>;
  // Values left out of a row are zero. The list counts only if -1 stands at an index divisible by
  // four: at index 4 it closes one rectangle, at index 8 two. At index 3 it cuts a rectangle short
  // and the result is empty, as it is for a list with no -1 at all. At index 0 it closes an empty
  // list.
  const struct {
    Values values;
    size_t rectangles;
  } cases[] = {
      {{10, 10, 50, 50, -1}, 1},
      {{10, 10, 50, 50, 60, 60, 90, 90, -1}, 2},
      {{10, 10, 50, -1}, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0},
      {{-1}, 0},
  };
  for (const auto& c : cases) {
    float values[vucRUD_ObjectTracking::kExclusionValues];
    std::copy(c.values.begin(), c.values.end(), values);
    EXPECT_EQ(vucRUD_ObjectTracking::ParseExclusionRectangles(values).size(), c.rectangles);
  }
}

TEST(QuillonTrackedObject, ManagerMakesQuillonObjectsAndFindsTheTrackedOne) {
  auto manager = CreateQuillonTrackingManager();
  manager->ResetObjects(2, 1);
  // The cast succeeds only if the manager's factory made the quillon class and not the shared base
  // class.
  ASSERT_NE(dynamic_cast<vucQuillonTrackedObject*>(manager->GetObject(1)), nullptr);
  manager->GetObject(0)->SetState(VU_QSTATE_INITIALISED);
  // An initialised object is not yet a tracked one, so the search finds nothing and returns -1.
  // Once object 1 is tracked, the result is its index, not a count.
  EXPECT_EQ(manager->FirstTrackedObject(), -1);
  manager->GetObject(1)->SetState(VU_QSTATE_TRACKED);
  EXPECT_EQ(manager->FirstTrackedObject(), 1);
  const vusTrackingStateNumbering states = QuillonTrackingStates();
  EXPECT_EQ(states.initialised, 3);
  EXPECT_EQ(states.tracked, 4);
}

// Initialisation from the keyframe without RANSAC: the solve of the start
// pose is timed only with the whole start-pose step, and the random-point
// start leaves the keyframe's own pose at the processing size.
TEST(QuillonTrackedObject, KeyframeInitialisationTimesOnlyItsStepsAndSizesTheKeyframe) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  vuTrackerScratch scratch;  // the timers' files go to its "Statistics" folder
  // Installed before CreateObjects, because the settings are asked for while the objects are
  // configured.
  SetQuillonTargetSettingsSource([](const vucTrackingContext&, int, vusQuillonTargetSettings& s) {
    s.useP3PRansacPoseEst = false;
    s.initTranslationMode = VU_QINIT_RANDOM_POINT;
  });
  vucProfiler::Create()->Configure(true, false);
  auto manager = CreateQuillonTrackingManager();
  manager->CreateObjects(sample.context);
  auto& object = dynamic_cast<vucQuillonTrackedObject&>(*manager->GetObject(0));
  vucRUD_Keyframe* keyframe = object.GetQuillonKeyframes()->GetKeyframe(0);
  ASSERT_NE(keyframe, nullptr);
  // A size that differs from the 320 x 240 processing size on purpose: the check at the end can
  // only hold if the initialisation has set the size itself.
  keyframe->GetPose().SetImageSize(160, 120);
  vucProfiler::Instance()->NextFrame();
  ASSERT_NO_FATAL_FAILURE(DetectInTheFirstFrame(sample, *manager, object));
  object.InitializeFromKeyframes(true, nullptr);
  const vucProfiler& profiler = *vucProfiler::Instance();
  // The whole start-pose step is timed once, while the timer of the first minimisation step keeps
  // zero samples although a pose was solved.
  EXPECT_EQ(profiler.GetTimer(vucProfilerSlot_InitPoseEstimation)->GetSamples(), 1);
  EXPECT_EQ(profiler.GetTimer(vucProfilerSlot_MinimizationStep1)->GetSamples(), 0);
  // Destroyed only after both timers have been read, since `profiler` refers to the instance that
  // goes away here.
  vucProfiler::Destroy();
  // No SmallContext is involved in this test, so the process-wide source has to be removed by
  // hand.
  SetQuillonTargetSettingsSource(nullptr);
  EXPECT_EQ(keyframe->GetPose().GetCurrentCamera().width, 320);
  EXPECT_EQ(keyframe->GetPose().GetCurrentCamera().height, 240);
}

// Only the scored choice correlates the frame with the keyframe; the nearest
// keyframe is taken with the matches the frame already has.
TEST(QuillonTrackedObject, KeyframeInitialisationCorrelatesOnlyAfterScoring) {
  for (bool useScores : {true, false}) {
    vuTest::SampleContext sample;
    ASSERT_TRUE(sample.ok);
    sample.UseKeyframeInitialisation();
    auto manager = CreateQuillonTrackingManager();
    manager->CreateObjects(sample.context);
    auto& object = dynamic_cast<vucQuillonTrackedObject&>(*manager->GetObject(0));
    object.GetQuillonKeyframes()->SetReprojectionMode(1);
    vucRUD_Keyframe* keyframe = object.GetQuillonKeyframes()->GetKeyframe(0);
    ASSERT_NE(keyframe, nullptr);
    ASSERT_NO_FATAL_FAILURE(DetectInTheFirstFrame(sample, *manager, object));
    // The points were only just detected and carry no matches. The scored choice correlates and
    // succeeds; the nearest keyframe has no matches to work with, so the initialisation returns
    // false.
    EXPECT_EQ(object.InitializeFromKeyframes(useScores, nullptr), useScores);
    // The correlation bounds the keyframe's points: only when it ran.
    EXPECT_EQ(keyframe->boundsX != -1, useScores);
  }
}

// A successful initialisation leaves the object's region alone; the keyframe's
// point region is set by the correlation at its own pose, in the whole-keyframe
// modes only, to its valid points' box widened by the window and cut to the image.
TEST(QuillonTrackedObject, KeyframeInitialisationLeavesTheRegionAndBoundsTheKeyframeOnce) {
  for (int mode : {1, 2, 3}) {
    vuTest::SampleContext sample;
    ASSERT_TRUE(sample.ok);
    sample.UseKeyframeInitialisation();
    auto manager = CreateQuillonTrackingManager();
    manager->CreateObjects(sample.context);
    auto& object = dynamic_cast<vucQuillonTrackedObject&>(*manager->GetObject(0));
    vucQuillonKeyframesManager& keyframes = *object.GetQuillonKeyframes();
    keyframes.SetReprojectionMode(mode);
    vucRUD_Keyframe* keyframe = keyframes.GetKeyframe(0);
    ASSERT_NE(keyframe, nullptr);
    ASSERT_EQ(keyframe->boundsX, -1);
    ASSERT_NO_FATAL_FAILURE(DetectInTheFirstFrame(sample, *manager, object));
    // An arbitrary region that serves as a marker: any write to it during the initialisation would
    // show.
    object.SetRegion({1, 2, 3, 4});
    ASSERT_TRUE(object.InitializeFromKeyframes(true, nullptr)) << mode;
    const vusRUD_Region& region = object.GetRegion();
    EXPECT_EQ((std::array<int, 4>{region.x0, region.y0, region.x1, region.y1}),
              (std::array<int, 4>{1, 2, 3, 4}))
        << mode;

    // Order is x, y, width, height, unlike the object's region, which holds two corners. Mode 3
    // does not correlate the whole keyframe, so its bounds must stay at -1.
    std::array<int, 4> expected{-1, -1, -1, -1};
    if (mode != 3) {
      const vucRUD_FeaturePointTable& own = keyframe->GetPoints();
      double minU = 1e9, minV = 1e9, maxU = -1e9, maxV = -1e9;
      for (int i = 0; i < own.GetCount(); ++i) {
        // An invalid point must not widen the box, so it is left out of both the minimum and the
        // maximum.
        if (!own[i].valid) continue;
        minU = std::min(minU, own[i].u);
        minV = std::min(minV, own[i].v);
        maxU = std::max(maxU, own[i].u);
        maxV = std::max(maxV, own[i].v);
      }
      const int w = sample.Target().GetCorrelation()->GetRecord().correlationWindowSize;
      const IplImage* image = keyframe->GetImage();
      // The coordinate is cut to an integer before the window is subtracted, and the result is
      // kept at 0 or above.
      const int x0 = std::max(0, static_cast<int>(minU) - w);
      const int y0 = std::max(0, static_cast<int>(minV) - w);
      // Width and height are measured from the corner already cut to the image. With a window of
      // 10, an image 320 wide and points from 25.7 to 300.2, x0 is 25 - 10 = 15, the right edge is
      // min(320, 310) = 310 and the width is 295.
      expected = {x0, y0, std::min(image->width, static_cast<int>(maxU) + w) - x0,
                  std::min(image->height, static_cast<int>(maxV) + w) - y0};
    }
    EXPECT_EQ((std::array<int, 4>{keyframe->boundsX, keyframe->boundsY, keyframe->boundsWidth,
                                  keyframe->boundsHeight}),
              expected)
        << mode;
    // Computed once: a region already set stays.
    if (mode != 3) {
      // The second initialisation would overwrite this marker if it computed the bounds again.
      keyframe->boundsX = 7;
      object.InitializeFromKeyframes(true, nullptr);
      EXPECT_EQ(keyframe->boundsX, 7);
    }
  }
}

// Every reprojection mode leaves this correlation's match directions on the
// frame points for the rotation start: the matcher's, in the order of the
// keyframe points it matched, where the keyframe's own points are matched;
// from the links, in frame-point order, for a plane's rendered points and patches.
TEST(QuillonTrackedObject, KeyframeInitialisationLeavesThisCorrelationsDirections) {
  constexpr double kEarlier = -7.0, kNone = vucQuillonCorrelationsDetector::kNoDirection;
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    vuTest::SampleContext sample;
    ASSERT_TRUE(sample.ok);
    sample.UseKeyframeInitialisation();
    auto manager = CreateQuillonTrackingManager();
    manager->CreateObjects(sample.context);
    auto& object = dynamic_cast<vucQuillonTrackedObject&>(*manager->GetObject(0));
    vucQuillonKeyframesManager& keyframes = *object.GetQuillonKeyframes();
    keyframes.SetReprojectionMode(mode);
    ASSERT_NO_FATAL_FAILURE(DetectInTheFirstFrame(sample, *manager, object));
    vucRUD_FeaturePointTable& points = object.GetCurrentPoints();
    // Every point gets a direction that looks like one left by an earlier correlation. If the
    // initialisation skipped a point, -7 would remain and one of the checks below would fail.
    for (int i = 0; i < points.GetCount(); ++i) points[i].extra[0] = kEarlier;
    object.InitializeFromKeyframes(true, nullptr);

    std::vector<const vucRUD_FeaturePoint*> order;
    for (int i = 0; i < points.GetCount(); ++i) {
      const vucRUD_FeaturePoint& q = points[i];
      // firstReference is the keyframe point this frame point was matched with; null means no
      // match, and such a point must hold kNone rather than its old value.
      const vucRUD_FeaturePoint* p = q.firstReference;
      if (!p) {
        EXPECT_EQ(q.extra[0], kNone) << i;
        continue;
      }
      order.push_back(&q);
      const double du = q.u - p->projU, dv = q.v - p->projV;
      // The direction is the angle of the shift in degrees, taken from the ratio alone, so
      // opposite shifts agree: (3, 3) and (-3, -3) both give 45. A shift with du equal to 0 has no
      // ratio and gets kNone.
      EXPECT_NEAR(q.extra[0], du == 0.0 ? kNone : std::atan(dv / du) * 180.0 / M_PI, 1e-9) << i;
    }
    // Guards the checks above and below from passing on next to no matches.
    ASSERT_GT(order.size(), 10u);
    if (mode < 2) {
      const vucRUD_FeaturePointTable& own = keyframes.GetSelectedKeyframe()->GetPoints();
      std::vector<const vucRUD_FeaturePoint*> byKeyframe;
      // Sorts the matches by the index of their keyframe point. They are recognised by address, so
      // this works only while firstReference points into the selected keyframe's own table.
      for (int k = 0; k < own.GetCount(); ++k)
        for (const vucRUD_FeaturePoint* q : order)
          if (q->firstReference == &own[k]) byKeyframe.push_back(q);
      // A match that refers to a point outside this table would be lost in the loop, and the sizes
      // would differ.
      ASSERT_EQ(byKeyframe.size(), order.size());
      order = byKeyframe;
    }
    // Only `directions` gets a size, as it is the buffer DominantDirection writes into; `du` and
    // `dv` start empty and grow below.
    std::vector<double> du, dv, directions(order.size());
    for (const vucRUD_FeaturePoint* q : order) {
      du.push_back(q->u - q->firstReference->projU);
      dv.push_back(q->v - q->firstReference->projV);
    }
    // The object's match level must equal the dominant direction computed again from the same
    // shifts. They are passed in the order worked out above, frame-point order for modes 2 and 3
    // and keyframe order for modes 0 and 1.
    EXPECT_EQ(object.GetMatchLevel(),
              vucQuillonCorrelationsDetector::DominantDirection(
                  du.data(), dv.data(), static_cast<int>(order.size()), directions.data()));
  }
}

}  // namespace

namespace {

using vuTest::FakeFaceKind;
using vuTest::FakeFaces;

/// Frame k of the sample, for k = 0 .. count - 1, into the manager, each
/// followed by `step`.
template <typename Step>
void PlayFrames(const vuTest::SampleContext& sample, vucRUD_ObjectTrackingManager& manager,
                int count, Step step) {
  // Each call opens the video again, so a second call in the same test starts from frame 0 and
  // does not continue after the first.
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  for (int k = 0; k < count; ++k) {
    // Tells the fake detector which frame is being played; it has to be set before `step`, where
    // the detection runs.
    FakeFaces::frame = k;
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
    step(k);
  }
}

// A planar detection the detection manager did not accept (quality analysis
// on, nothing above its threshold) still makes the keyframe, then hands the
// object to the keyframe initialisation, in the same frame.
TEST(QuillonTrackedObject, UnacceptedDetectionGoesOnToTheKeyframeInitialisation) {
  struct Case {
    bool quality;
    double rated;
    int state;  // after AutoInitialize
  };
  // Without quality analysis a rating of 10 is good enough and the object is tracked at once. With
  // it, 30 is accepted and 10 is not, and the object goes to INIT, where the keyframe
  // initialisation takes over.
  const Case cases[] = {{false, 10.0, VU_QSTATE_TRACKED},
                        {true, 30.0, VU_QSTATE_TRACKED},
                        {true, 10.0, VU_QSTATE_INIT}};
  for (const Case& c : cases) {
    vuTest::SampleContext sample;
    ASSERT_TRUE(sample.ok);
    FakeFaceKind planes(sample.truth, VU_DETECTOR_TAG_PLANE);
    FakeFaces::kind = VU_DETECTOR_KIND_PLANAR;
    FakeFaces::quality = c.rated;
    sample.Tracking().targetType = VU_QTARGET_PLANAR_AUTOINIT;
    sample.Tracking().autoInitUseQualityAnalysis = c.quality;
    sample.Target().GetAutoInitialization()->GetRecord().initWithCurrentFrame = true;
    auto manager = CreateQuillonTrackingManager();
    {
      vuLogCapture quiet;
      manager->CreateObjects(sample.context);
    }
    vucRUD_ObjectTracking& object = *manager->GetObject(0);
    object.SetAutoInitEnabled(true);
    PlayFrames(sample, *manager, 1, [&](int) {
      bool faceDone = false;
      // The call returns true in all three rows, the unaccepted one included. Whether the
      // detection was accepted shows only in the state and in IsDetectionAccepted.
      EXPECT_TRUE(object.AutoInitialize(faceDone, nullptr, -1, nullptr));
    });
    EXPECT_EQ(object.GetState(), c.state) << c.quality << " " << c.rated;
    EXPECT_EQ(object.IsDetectionAccepted(), c.state == VU_QSTATE_TRACKED);
  }

  // Through the frame: the unaccepted detection's object is initialised
  // from its keyframe before the frame ends.
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind planes(sample.truth, VU_DETECTOR_TAG_PLANE);
  FakeFaces::kind = VU_DETECTOR_KIND_PLANAR;
  FakeFaces::quality = 10.0;
  sample.Tracking().targetType = VU_QTARGET_PLANAR_AUTOINIT;
  sample.Tracking().autoInitUseQualityAnalysis = true;
  sample.Target().GetAutoInitialization()->GetRecord().initWithCurrentFrame = true;
  auto manager = CreateQuillonTrackingManager();
  {
    vuLogCapture quiet;
    manager->CreateObjects(sample.context);
  }
  manager->GetObject(0)->SetAutoInitEnabled(true);
  // ProcessFrame runs the whole frame, unlike the direct AutoInitialize calls above, so the change
  // from INIT to the keyframe initialisation has to happen inside this one call.
  PlayFrames(sample, *manager, 1, [&](int) { manager->ProcessFrame(-1); });
  const int state = manager->GetObject(0)->GetState();
  // Either state will do: the keyframe initialisation has succeeded, and the frame may or may not
  // have taken the object on to tracking.
  EXPECT_TRUE(state == VU_QSTATE_INITIALISED || state == VU_QSTATE_TRACKED) << state;
}

/// A quillon object that counts its interest-point steps.
struct CountingObject : vucQuillonTrackedObject {
  // Static because the objects are made by the manager's factory, out of the test's hands. It is
  // shared by all instances, so a test sets it to 0 before it plays frames.
  static int interestPointSteps;
  // Counts and then forwards to the real step with its result, so the tracking under test stays as
  // it is.
  int TrackInterestPoints(vusImageBuffer* frame) override {
    ++interestPointSteps;
    return vucQuillonTrackedObject::TrackInterestPoints(frame);
  }
};
int CountingObject::interestPointSteps = 0;

// A detection the detection manager accepted: the tracking step runs in the
// same frame and only the post step is skipped, once.
TEST(QuillonTrackedObject, AcceptedDetectionIsTrackedInTheSameFrameWithoutItsPostStep) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind planes(sample.truth, VU_DETECTOR_TAG_PLANE);
  FakeFaces::kind = VU_DETECTOR_KIND_PLANAR;
  FakeFaces::quality = 10.0;
  sample.Tracking().targetType = VU_QTARGET_PLANAR_AUTOINIT;
  sample.Tracking().autoInitUseQualityAnalysis = false;
  sample.Target().GetAutoInitialization()->GetRecord().initWithCurrentFrame = true;
  auto manager = CreateQuillonTrackingManager();
  // The factory must be replaced before CreateObjects, which uses it to make the objects.
  manager->SetObjectFactory([]() -> std::unique_ptr<vucRUD_ObjectTracking> {
    return std::make_unique<CountingObject>();
  });
  {
    vuLogCapture quiet;
    manager->CreateObjects(sample.context);
  }
  vucRUD_ObjectTracking& object = *manager->GetObject(0);
  object.SetAutoInitEnabled(true);
  CountingObject::interestPointSteps = 0;
  PlayFrames(sample, *manager, 1, [&](int) { manager->ProcessFrame(-1); });
  // A count of 0 would mean that the frame ended with the detection, and 2 that the step ran
  // twice.
  EXPECT_EQ(CountingObject::interestPointSteps, 1) << "the tracking step ran after the detection";
  EXPECT_NE(object.GetState(), VU_QSTATE_AUTOINIT) << "no post step reset it";

  // Directly: the post step after an accepted detection does nothing (a lost
  // object is not reset), the next one runs.
  PlayFrames(sample, *manager, 1, [&](int) {
    object.Reset();  // the detector on again
    ASSERT_EQ(object.GetState(), VU_QSTATE_AUTOINIT);
    bool faceDone = false;
    ASSERT_TRUE(object.AutoInitialize(faceDone, nullptr, -1, nullptr));
    ASSERT_TRUE(object.IsDetectionAccepted());
    // Puts the object in the lost state by hand. The first post step must leave it OFF and the
    // second must return it to AUTOINIT, so the skip is used up by one call.
    object.SetState(VU_QSTATE_OFF);
    object.PostStep(nullptr);
    EXPECT_EQ(object.GetState(), VU_QSTATE_OFF);
    object.PostStep(nullptr);
    EXPECT_EQ(object.GetState(), VU_QSTATE_AUTOINIT) << "reset by the next post step";
  });
}

// A quillon object's frame step of modes 4 and 5 solves against the keyframe
// and the previous frame also after a keyframe pose that fell back.
TEST(QuillonTrackedObject, FrameStepSolvesAgainstBothFramesAfterAKeyframeFallBack) {
  struct Variant : vucQuillonTrackedObject {
    bool Both() const { return m_variant.previousOnlySolvesBothFrames; }
  };
  // The flag is protected, hence the derived struct. A freshly built object already has it,
  // without Configure.
  EXPECT_TRUE(Variant().Both());
}

// Auto-initialisation keeps a copy of the current frame, not of the
// keyframe's (here the detection's rendered) image.
TEST(QuillonTrackedObject, AutoInitialisationKeepsACopyOfTheFrame) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind planes(sample.truth, VU_DETECTOR_TAG_PLANE);
  sample.Tracking().targetType = VU_QTARGET_PLANAR_AUTOINIT;
  auto manager = CreateQuillonTrackingManager();
  {
    vuLogCapture quiet;
    manager->CreateObjects(sample.context);
  }
  vucRUD_ObjectTracking& object = *manager->GetObject(0);
  object.SetAutoInitEnabled(true);
  PlayFrames(sample, *manager, 1, [&](int) {
    bool faceDone = false;
    ASSERT_TRUE(object.AutoInitialize(faceDone, nullptr, -1, nullptr));
  });
  ASSERT_NE(object.GetAutoInitImage(), nullptr);
  // cvarrToMat makes a header over the existing pixels without copying them, so the comparison
  // reads the images themselves.
  const cv::Mat kept = cv::cvarrToMat(object.GetAutoInitImage());
  const cv::Mat frame = cv::cvarrToMat(manager->GetCurrentFrame()->image);
  // Checked first because cv::norm throws on images of different size.
  ASSERT_EQ(kept.size(), frame.size());
  // The infinity norm is the largest difference of any pixel, so 0 means that the two images are
  // identical.
  EXPECT_EQ(cv::norm(kept, frame, cv::NORM_INF), 0.0);
}

// A face auto-initialisation keeps the configured model: the detector's
// scales are not applied; tracked faces are not left out of the other
// face targets' detection.
TEST(QuillonTrackedObject, FaceTargetsKeepTheirModelAndAreNotExcluded) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind faces(sample.truth);
  // The detector reports a scale of 2, so a model scale still at 1 and an unchanged first vertex
  // show that it was not applied.
  FakeFaces::scale = 2.0;
  vucMultiTargetConfig* targets = sample.context.GetMultiTargetConfig();
  auto* second = new vucTargetConfig();
  // The second target begins as a copy of the first, so the two face targets have the same
  // configuration.
  second->CopyFrom(*targets->GetTarget(0));
  ASSERT_GE(targets->AddTarget(second), 0);
  // Raised so that both targets may be tracked at the same time, which the check for exclusions
  // needs.
  targets->GetRecord().nbMaxTargetToTrack = 2;
  for (int i = 0; i < 2; ++i) {
    vusRUD_TargetTrackingRecord& tracking = targets->GetTarget(i)->GetTargetTracking()->GetRecord();
    tracking.targetType = VU_QTARGET_FACE_AUTOINIT;
    tracking.model = faces.model;
  }
  auto manager = CreateQuillonTrackingManager();
  manager->CreateObjects(sample.context);
  const vucMesh3D* mesh = manager->GetObject(0)->GetMesh();
  ASSERT_NE(mesh, nullptr);
  // Read before the first frame, while the mesh is as configured, to be compared after the
  // detection.
  const double x0 = mesh->GetVertices()[0];
  PlayFrames(sample, *manager, 3, [&](int) { manager->ProcessFrame(-1); });
  EXPECT_EQ(manager->GetObject(0)->GetState(), VU_QSTATE_TRACKED);
  EXPECT_EQ(manager->GetObject(1)->GetState(), VU_QSTATE_TRACKED);
  EXPECT_EQ(manager->GetObject(0)->GetModelScaleX(), 1.0);
  EXPECT_EQ(manager->GetObject(0)->GetMesh()->GetVertices()[0], x0);
  for (const auto& regions : FakeFaces::excluded) EXPECT_TRUE(regions.empty());
}

// ModelScaleX and ModelScaleY scale the mesh in double precision; z stays.
TEST(QuillonTrackedObject, ModelScalesAreAppliedInDoublePrecision) {
  const auto vertices = [](double sx, double sy, double sz, double& keptZ) {
    vuTest::SampleContext sample;
    // EXPECT is needed here: ASSERT leaves with a bare return, which does not compile in a lambda
    // that returns a vector.
    EXPECT_TRUE(sample.ok);
    sample.Tracking().modelScaleX = sx;
    sample.Tracking().modelScaleY = sy;
    sample.Tracking().modelScaleZ = sz;
    auto manager = CreateQuillonTrackingManager();
    manager->CreateObjects(sample.context);
    const vucMesh3D* mesh = manager->GetObject(0)->GetMesh();
    keptZ = manager->GetObject(0)->GetModelScaleZ();
    // Three doubles per vertex, x, y and z in turn. The values are copied out because the manager
    // and its mesh are destroyed when the lambda returns.
    return std::vector<double>(mesh->GetVertices(), mesh->GetVertices() + 3 * mesh->GetNbVertices());
  };
  double z = 0.0;
  const std::vector<double> plain = vertices(1.0, 1.0, 1.0, z);
  // `z` is overwritten by this second call, so the last check is about the run with a configured z
  // scale of 3, which must be reported as 1.
  const std::vector<double> scaled = vertices(1.1, 0.7, 3.0, z);
  ASSERT_EQ(plain.size(), scaled.size());
  for (size_t i = 0; i < plain.size(); i += 3) {
    // An exact comparison on purpose: if the scale passed through a float, 1.1 would become about
    // 1.10000002 and the products would differ.
    EXPECT_EQ(scaled[i], plain[i] * 1.1) << i;
    EXPECT_EQ(scaled[i + 1], plain[i + 1] * 0.7) << i;
    EXPECT_EQ(scaled[i + 2], plain[i + 2]) << i;
  }
  EXPECT_EQ(z, 1.0);
}

// Pointing detection runs with the object's detection index: a target
// initialised from its keyframes has none (-1).
TEST(QuillonTrackedObject, PointingDetectionGetsTheDetectionIndex) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  sample.Target().GetPointingDetection()->GetRecord().usePointingDetection = true;
  auto manager = CreateQuillonTrackingManager();
  {
    vuLogCapture quiet;
    manager->CreateObjects(sample.context);
  }
  const vucRUD_PointingDetectionManager* pointing = manager->GetObject(0)->GetPointingDetection();
  ASSERT_NE(pointing, nullptr);
  PlayFrames(sample, *manager, 3, [&](int) { manager->ProcessFrame(-1); });
  // Checked first, since the -1 below is of interest only for an object that really is tracked.
  ASSERT_EQ(manager->GetObject(0)->GetState(), VU_QSTATE_TRACKED);
  EXPECT_EQ(manager->GetObject(0)->GetDetectedIndex(), -1);
  // The page shows the index the pointing detection was last given, so it has to be the same -1 as
  // the object's.
  EXPECT_EQ(pointing->GetCurrentPage(), -1);
}

// The interest-point statistics row: selected keyframe, previous frame,
// current frame.
TEST(QuillonTrackedObject, StatisticsRowHoldsKeyframePreviousAndCurrentCounts) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  auto manager = CreateQuillonTrackingManager();
  manager->CreateObjects(sample.context);
  // A keyframe count that differs from the frames' (both detected to the cap).
  vucRUD_Keyframe* selected = manager->GetObject(0)->GetKeyframesManager()->GetKeyframe(0);
  ASSERT_NE(selected, nullptr);
  // Takes 30 points off the keyframe, so its column can be told from those of the frames and a
  // swapped order would be noticed.
  selected->GetPoints().SetCount(selected->GetPoints().GetCount() - 30);
  // Made before the statistics, whose files are written below this folder.
  vuTrackerScratch scratch;
  bool created = false;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, true);
  ASSERT_NE(statistics, nullptr);
  PlayFrames(sample, *manager, 3, [&](int) {
    statistics->BeginFrame();
    manager->ProcessFrame(-1);
  });
  vucRUD_ObjectTracking& object = *manager->GetObject(0);
  const int current = object.GetCurrentPoints().GetCount();
  const int previous = object.GetPreviousPoints().GetCount();
  ASSERT_NE(object.GetSelectedKeyframe(), nullptr);
  const int keyframe = object.GetSelectedKeyframe()->GetPoints().GetCount();
  // Starting another frame completes the row of the last one played, and Destroy then ends the
  // writing before the file is read.
  statistics->BeginFrame();
  vucTrackerStatistics::Destroy();
  const auto rows = scratch.Lines(std::string("Statistics/") +
                                  StatisticsCategoryName(vucStatisticsCategory_InterestPoints) +
                                  ".stats");
  ASSERT_FALSE(rows.empty());
  int counts[3] = {-1, -1, -1};
  // The format reads the three counts and skips the number after each of the first two. Skipped
  // fields are not counted by sscanf, so a complete row gives 3.
  ASSERT_EQ(std::sscanf(rows.back().c_str(), "%d %*f %d %*f %d", &counts[0], &counts[1],
                        &counts[2]),
            3)
      << rows.back();
  // Makes sure that the comparison below can tell the keyframe column from the current frame's.
  ASSERT_NE(keyframe, current);
  EXPECT_EQ((std::array<int, 3>{counts[0], counts[1], counts[2]}),
            (std::array<int, 3>{keyframe, previous, current}));
}

/// The counts of the interest-point statistics lines written while `play` ran.
std::vector<std::array<int, 3>> InterestPointRows(const std::function<void()>& play) {
  // The folder and the statistics live only within this call, so `play` has to fetch the instance
  // through Get() while it runs. If none can be created, the result is empty and the callers' size
  // checks fail.
  vuTrackerScratch scratch;
  bool created = false;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, false);
  if (!statistics) return {};
  play();
  statistics->BeginFrame();  // the frames played are finished
  vucTrackerStatistics::Destroy();
  std::vector<std::array<int, 3>> rows;
  for (const std::string& line :
       scratch.Lines(std::string("Statistics/") +
                     StatisticsCategoryName(vucStatisticsCategory_InterestPoints) + ".stats")) {
    std::array<int, 3> counts{-1, -1, -1};
    // Lines that do not hold three counts are passed over, so the result has one entry for each
    // row of figures.
    if (std::sscanf(line.c_str(), "%d %*f %d %*f %d", &counts[0], &counts[1], &counts[2]) == 3)
      rows.push_back(counts);
  }
  return rows;
}

// The interest-point row is written for every frame, with 0 for a keyframe
// that is not selected; the frame step itself enters its count first.
TEST(QuillonTrackedObject, StatisticsRowIsWrittenEveryFrameAndTakesTheFramePointCount) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  auto manager = CreateQuillonTrackingManager();
  manager->CreateObjects(sample.context);
  vucRUD_ObjectTracking& object = *manager->GetObject(0);
  // Without keyframes the object stays initialising: no keyframe is selected.
  object.GetKeyframesManager()->RemoveAllKeyframes();
  int current = -1, previous = -1;
  const auto withoutKeyframe = InterestPointRows([&] {
    PlayFrames(sample, *manager, 2, [&](int) {
      vucTrackerStatistics::Get()->BeginFrame();
      manager->ProcessFrame(-1);
    });
    // Taken after the last frame has been played, so they belong to the last row of the file.
    current = object.GetCurrentPoints().GetCount();
    previous = object.GetPreviousPoints().GetCount();
  });
  ASSERT_EQ(object.GetSelectedKeyframe(), nullptr);
  ASSERT_GT(current, 0);
  // Two frames give two rows, although no keyframe was ever selected; the keyframe column is then
  // 0.
  ASSERT_EQ(withoutKeyframe.size(), 2u);
  EXPECT_EQ(withoutKeyframe.back(), (std::array<int, 3>{0, previous, current}));

  // The frame step alone: its count, the rest of the row cleared.
  int detected = -1;
  const auto frameStep = InterestPointRows([&] {
    PlayFrames(sample, *manager, 1, [&](int) {
      vucTrackerStatistics::Get()->BeginFrame();
      // Called directly, outside ProcessFrame, so nothing else fills in the row. The number of
      // points found is also the return value, which gives the figure to compare with.
      detected = object.TrackInterestPoints(manager->GetCurrentFrame());
    });
  });
  ASSERT_GT(detected, 0);
  ASSERT_EQ(frameStep.size(), 1u);
  // The step's count stands in the first column, the one that holds the keyframe's count after a
  // whole frame, and the other two are 0.
  EXPECT_EQ(frameStep[0], (std::array<int, 3>{detected, 0, 0}));
}

}  // namespace
