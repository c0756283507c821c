/*
 * Checks the configuration binders that quillon puts in place of the shared table: which binder
 * sits at which index, the key lists, defaults and ranges, and how camera and pointing sections
 * copy, compare and save. The fixture installs the table before it takes a reference on the
 * registry and restores the shared table after releasing it. Most tests follow one path: make a
 * section, bind it to its binder, set a value by key as text, then read the typed record behind
 * it. Binding comes first because the binder's set and get calls name only a key, not a section.
 */
#include "apps/quillon/tracker/vuQuillonBinders.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuXMLParser.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"

namespace {

// The quillon table for the test's lifetime; the shared one afterwards.
class QuillonBinders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseQuillonBinderTable());
    // The reference comes after the table is chosen, since the registry refuses a new table while
    // it is alive, as the first test checks.
    vucRUDBinderRegistry::AddRef();
  }
  void TearDown() override {
    // Release has to come before SetTable, or the change back to the shared table would be refused
    // and later tests would run with quillon's.
    vucRUDBinderRegistry::Release();
    vucRUDBinderRegistry::SetTable(nullptr);
  }
  // Returns the text form of one value. It binds the section itself, so callers may pass a section
  // that was never bound, and the binder stays bound to it afterwards.
  static std::string Value(vucConfigSection& section, const char* key) {
    std::string text;
    section.GetBinder()->Bind(&section);
    section.GetBinder()->GetValueText(key, text);
    return text;
  }
};

TEST_F(QuillonBinders, TableHasPanoramaAndCameraAtTheirIndices) {
  EXPECT_FALSE(vucRUDBinderRegistry::SetTable(nullptr));  // not while a registry lives
  EXPECT_NE(dynamic_cast<vucPanoramaBinder*>(vucRUDBinderRegistry::GetBinder(14)), nullptr);
  EXPECT_NE(dynamic_cast<vucCameraRUDBinder*>(vucRUDBinderRegistry::GetBinder(28)), nullptr);
  EXPECT_EQ(vucRUDBinderRegistry::GetBinder(29), nullptr);
  EXPECT_EQ(vucRUDBinderRegistry::GetCameraIndex(), 28);
  // The named indices above check only a few types; this loop makes sure that no index below the
  // count is left without a binder.
  for (int32_t i = 0; i < VU_QBINDER_COUNT; ++i)
    EXPECT_NE(vucRUDBinderRegistry::GetBinder(i), nullptr) << i;
  EXPECT_NE(dynamic_cast<vucGlobalBinder*>(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_GLOBAL)),
            nullptr);

  vucFileInfoConfig info;
  EXPECT_EQ(Value(info, "Version"), VU_QUILLON_FILE_INFO_VERSION);
  vucTargetTrackingConfig tracking;
  EXPECT_EQ(Value(tracking, "TargetType"), "UNDEFINED_TARGET");
  // quillon's own defaults, on fresh sections.
  EXPECT_EQ(Value(tracking, "FailureThresholdKMatch"), "6");
  EXPECT_EQ(Value(tracking, "UseP3PRansacKFPoseEst"), "false");
  vucGlobalConfig global;
  EXPECT_EQ(Value(global, "LogWindow"), "true");
  EXPECT_EQ(Value(global, "DoTrackingInit"), "true");
  vucMinimizationConfig minimization;
  // The record is read directly here, so this default is checked as the number the tracker gets
  // and not as its text form.
  EXPECT_EQ(minimization.GetRecord().trackingMethod, 2);
}

// A number outside a parameter's range is not rejected: it is moved to the nearest limit and
// stored.
TEST_F(QuillonBinders, RangesHoldValuesInside) {
  vucQuillonPreProcessingConfig pre(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_PREPROCESSING));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pre.GetDistortion()[i], 1.0);
  vucConfigBinder* binder = pre.GetBinder();
  binder->Bind(&pre);
  ASSERT_TRUE(binder->SetValue("DistorsionPar2", "-0.25", 0));
  EXPECT_EQ(pre.GetDistortion()[1], -0.25);
  binder->SetValue("DistorsionPar3", "200000", 0);
  EXPECT_EQ(pre.GetDistortion()[2], 100000.0);  // held at the limit, as every range is

  vucPanoramaConfig panorama;
  EXPECT_EQ(panorama.GetRecord().maximalYaw, 10000.0);
  EXPECT_EQ(panorama.GetRecord().xsensKeyframes, 5.0);
  EXPECT_EQ(panorama.GetRecord().xsensPort, 3);
  panorama.GetBinder()->Bind(&panorama);
  panorama.GetBinder()->SetValue("NbOfKeyframesToComputeXsensFactors", "1", 0);
  // The lower limit is 2, so a request for 1 keyframe is stored as 2.
  EXPECT_EQ(panorama.GetRecord().xsensKeyframes, 2.0);
  // The key is written in lower case on purpose: looking up a key does not depend on its case.
  panorama.GetBinder()->SetValue("usexsens", "true", 0);
  EXPECT_TRUE(panorama.GetRecord().useXSens);

  vucTargetTrackingConfig tracking;
  vucConfigBinder* trackingBinder = tracking.GetBinder();
  trackingBinder->Bind(&tracking);
  for (const char* text : {"1", "300", "0", "301"}) {
    trackingBinder->SetValue("MaxNumberOfOnlineKeyframes", text, 0);
    const std::string value = Value(tracking, "MaxNumberOfOnlineKeyframes");
    // Works out the clamped value for the range 1 to 300: "1" and "300" stay as they are, "0"
    // becomes 1 and "301" becomes 300.
    const int expected = std::stoi(text) < 1 ? 1 : std::stoi(text) > 300 ? 300 : std::stoi(text);
    EXPECT_EQ(value, std::to_string(expected)) << text;
  }
}

TEST_F(QuillonBinders, NetworkMatricesResetToTheIdentity) {
  vucRUD_NetworkConfig network(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_NETWORK));
  vusRUD_NetworkOutput& record = network.GetRecord();
  // Fills both matrices with a value that the identity does not contain, so an element that Reset
  // skips shows up in the checks below.
  for (int i = 0; i < 16; ++i) record.matOutputTrans[i] = record.matOutputRot[i] = 7.0;
  network.Reset();
  for (int i = 0; i < 16; ++i) {
    // In a 4 x 4 matrix stored as 16 numbers the diagonal lies at 0, 5, 10 and 15, the multiples
    // of 5.
    const double identity = i % 5 == 0 ? 1.0 : 0.0;
    EXPECT_EQ(record.matOutputTrans[i], identity) << i;
    EXPECT_EQ(record.matOutputRot[i], identity) << i;
  }
}

TEST_F(QuillonBinders, CameraSectionsCompareWithinTolerance) {
  vusCameraParameterSet a, b;
  // Each section works on the parameter set passed to it, so changes to a and b are seen through
  // first and second without another call.
  vucCameraRUDConfig first(a), second(b);
  first.ApplyDefaults();
  second.ApplyDefaults();
  EXPECT_EQ(a.fx, VU_QUILLON_CAMERA_FOCAL);
  EXPECT_EQ(a.width, 320);
  first.GetComment() = "not compared";
  // A difference of 0.000005 still counts as equal and 0.00002 does not, so the tolerance lies
  // between the two.
  b.fx = a.fx + 0.000005;
  EXPECT_TRUE(first == second);
  b.fx = a.fx + 0.00002;
  EXPECT_FALSE(first == second);
  // The two loaded flags are set to opposite values so that the check after CopyFrom can tell
  // whether the flag was copied along with the camera.
  second.SetLoaded(true);
  first.SetLoaded(false);
  b.px = 170.5;
  first.CopyFrom(second);
  EXPECT_EQ(a.fx, b.fx);
  EXPECT_EQ(a.px, 170.5);
  EXPECT_FALSE(first.IsLoaded());  // the destination's own flag
  EXPECT_EQ(first.GetComment(), "not compared");
}

// The context's camera reaches a keyframe's CAMERAMLT only when the section
// loaded none, and then only its size, principal point and focal lengths.
TEST_F(QuillonBinders, CameraReachesOnlyTheLeadingPartOfUnloadedSections) {
  vucKeyframeManagerConfig manager;
  manager.SetMesh(*CreatePlaneMesh(10, 10, 4, 4));
  for (const char* name : {"loaded", "unloaded"}) {
    vusKeyframeDesc desc;
    // The two keyframes get the same camera and differ only in name, so what differs after
    // SetCamera comes from the loaded flag alone.
    desc.name = name;
    desc.mesh = &manager.GetMesh();
    desc.camera.model = 2;
    desc.camera.width = 640;
    desc.camera.height = 480;
    desc.camera.px = 320;
    desc.camera.py = 240;
    desc.camera.fx = desc.camera.fy = 700;
    desc.camera.a1 = 0.25;
    IplImage* image = cvCreateImage(cvSize(8, 6), IPL_DEPTH_8U, 1);
    cvSet(image, cvScalarAll(7));
    desc.SetImage(image);
    // The image is released before AddKeyframe runs, so the test relies on the description no
    // longer needing the caller's image once SetImage has returned.
    cvReleaseImage(&image);
    // Keyframes are numbered in the order they are added: "loaded" becomes 0 and "unloaded"
    // becomes 1.
    ASSERT_EQ(manager.AddKeyframe(desc), name[0] == 'l' ? 0 : 1);
  }
  manager.GetKeyframe(1)->GetCamera()->SetLoaded(false);
  // Kept as a copy and not as a reference, because it is compared with the same record after
  // SetCamera.
  const vusCameraParameterSet before = manager.GetKeyframe(0)->GetCamera()->GetRecord();

  vusCameraParameters camera;
  vusCameraParameterSet set;
  // These values differ from the keyframes' camera in the fields checked below, so each check
  // shows whether that field was taken or left.
  set.model = 8;
  set.width = 1024;
  set.height = 768;
  set.px = 512;
  set.py = 384;
  set.fx = 900;
  set.fy = 901;
  set.a1 = -0.5;
  set.a2 = 0.1;
  set.p1 = 0.01;
  set.p2 = 0.02;
  camera.SetCurrent(set);
  manager.SetCamera(camera);

  const vusCameraParameterSet& loaded = manager.GetKeyframe(0)->GetCamera()->GetRecord();
  EXPECT_TRUE(vusCameraParameters::IsEqual(loaded, before));
  EXPECT_EQ(loaded.model, 2);
  EXPECT_EQ(loaded.a1, 0.25);
  const vusCameraParameterSet& taken = manager.GetKeyframe(1)->GetCamera()->GetRecord();
  // Taking the size, principal point and focal lengths also marks the section as loaded.
  EXPECT_TRUE(manager.GetKeyframe(1)->GetCamera()->IsLoaded());
  EXPECT_EQ(taken.width, 1024);
  EXPECT_EQ(taken.height, 768);
  EXPECT_EQ(taken.px, 512);
  EXPECT_EQ(taken.py, 384);
  EXPECT_EQ(taken.fx, 900);
  EXPECT_EQ(taken.fy, 901);
  EXPECT_EQ(taken.model, 2);  // the rest stays the section's own
  EXPECT_EQ(taken.a1, 0.25);
  EXPECT_EQ(taken.a2, 0.0);
  EXPECT_EQ(taken.p1, 0.0);
  EXPECT_EQ(manager.GetCamera().current.model, 8);  // the manager keeps the whole camera
}

// Compares complete key lists for three binders, then key counts and missing keys for others, and
// ends with the target types and the place of the panorama section.
TEST_F(QuillonBinders, KeyListsWhereQuillonDiffers) {
  struct Case {
    int32_t index;
    std::vector<std::string> keys;  // in declaration order
  } cases[] = {
      {VU_RUD_BINDER_AUTO_INITIALIZATION,
       {"FileModelsAndParameters", "UseObjectDetectionForAutoInit", "GenerateTranslatedKeyframe",
        "UseGpu", "VerboseComputation", "SearchMode", "InitWithCurrentFrame", "FastInitialization",
        "CheckUpsideNormal"}},
      {VU_RUD_BINDER_INITIALIZATION,
       {"UseBucketsForInit", "InitMatchThreshold", "InitWithLightingTolerance",
        "InitTranslationMode", "NumberOfFirstKeyframesToInitWith", "InitWithOfflineKfs",
        "InitWithHandmadeOnlineKfs", "InitWithOnlineKfs", "InitWithLastOnlineKf",
        "InitWithPreviouslyTrackedKf", "UseP3PRansacPoseEst", "RansacInlierThreshold",
        "MaxRansacIterations", "FastKFInitialization"}},
      {VU_RUD_BINDER_KEYFRAME,
       {"Name", "Image", "PoseRot", "PoseTrans", "Active", "ComputeIP_OnROI"}},
  };
  for (const Case& c : cases) {
    vucConfigBinder* binder = vucRUDBinderRegistry::GetBinder(c.index);
    std::vector<std::string> keys;
    // COMMENTS is left out because the expected lists name only the settings themselves.
    for (int32_t p = 0; p < binder->GetParameterCount(); ++p)
      if (binder->GetParameter(p)->Name() != "COMMENTS") keys.push_back(binder->GetParameter(p)->Name());
    std::vector<std::string> expected;
    for (std::string key : c.keys) {
      // The binder holds its names in upper case, so the readable spelling is converted before
      // comparing. The cast to unsigned char is needed because toupper is undefined for negative
      // char values.
      for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      expected.push_back(key);
    }
    EXPECT_EQ(keys, expected) << c.index;
  }
  // Counts and the keys that are gone.
  const struct {
    int32_t index;
    int32_t count;
    const char* absent;
  } counts[] = {{VU_RUD_BINDER_TARGET_TRACKING, 35, "ModelScaleZ"},
                {VU_RUD_BINDER_TARGET_TRACKING_INI, 29, "ModelScaleZ"},
                {VU_RUD_BINDER_PLANAR_DETECTOR, 37, "IsAutoInitKeyframe"},
                {VU_RUD_BINDER_AUTO_INITIALIZATION, 9, "NbrOfDetectionByFrame"}};
  for (const auto& c : counts) {
    vucConfigBinder* binder = vucRUDBinderRegistry::GetBinder(c.index);
    // The one taken off is the COMMENTS parameter, which the counts in the table leave out.
    EXPECT_EQ(binder->GetParameterCount() - 1, c.count) << c.index;
    EXPECT_EQ(binder->FindParameter(c.absent), nullptr) << c.absent;
  }

  // Six target types: PANORAMA_TAGET at 4, UNDEFINED_TARGET (the default) at 5.
  vucTargetTrackingConfig tracking;
  EXPECT_EQ(tracking.GetRecord().targetType, VU_QTARGET_UNDEFINED);
  tracking.GetBinder()->Bind(&tracking);
  ASSERT_TRUE(tracking.GetBinder()->SetValue("TargetType", "PANORAMA_TAGET", 0));
  EXPECT_EQ(tracking.GetRecord().targetType, VU_QTARGET_PANORAMA);
  vucTargetTrackingConfigIni ini;
  EXPECT_EQ(ini.GetRecord().targetType, VU_QTARGET_UNDEFINED);
  // The double negation says that fast initialisation is on by default.
  EXPECT_FALSE(vucAutoInitializationConfig().GetRecord().fastInitialization == false);

  // PANORAMA is a child of every target, before KLTENGINE.
  vucTargetConfig target;
  ASSERT_NE(GetTargetPanorama(target), nullptr);
  // Two from the end means exactly one child follows the panorama section.
  EXPECT_EQ(target.GetChild(target.GetChildCount() - 2), GetTargetPanorama(target));
  EXPECT_NE(target.GetKLTEngine(), nullptr);
}

// KF_POINTING_DETECTION: MaxMoveThreshold is a real, which the page's int
// field takes truncated; the areas of the page (keys of binder 15 beyond
// COMMENTS) are written and read with it.
TEST_F(QuillonBinders, PointingPagesTakeTheMoveThresholdTruncatedAndKeepTheirAreas) {
  // The section works on the page given to it, so setting a key through the binder shows up in the
  // page's fields.
  vusPointingPage page;
  vucKfPointingDetectionConfig section(page);
  section.ApplyDefaults();
  vucConfigBinder* binder = section.GetBinder();
  ASSERT_NE(binder->FindParameter("MaxMoveThreshold"), nullptr);
  EXPECT_EQ(binder->FindParameter("MaxMoveThreshold")->GetType(), static_cast<uint32_t>(VU_CONFIG_DOUBLE));
  EXPECT_EQ(page.MaxMoveThreshold, 10);
  EXPECT_EQ(page.MaxZThreshold, 1000.0);
  EXPECT_EQ(page.YawThreshold, 90.0);
  EXPECT_EQ(page.PitchThreshold, 90.0);
  const struct {
    const char* text;
    int32_t field;
  } cases[] = {{"12.9", 12}, {"-3.7", -3}, {"7", 7}, {"1e300", std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) {
    binder->Bind(&section);
    ASSERT_TRUE(binder->SetValue("MaxMoveThreshold", c.text, 0)) << c.text;
    EXPECT_EQ(page.MaxMoveThreshold, c.field) << c.text;
  }

  // Written and read back: the real as written, the int truncated, the area kept.
  binder->Bind(&section);
  ASSERT_TRUE(binder->SetValue("MaxMoveThreshold", "12.5", 0));
  page.zones.push_back(std::make_unique<vusPointingZone>());
  page.zones.back()->locU = 0.25f;
  page.zones.back()->objectString = "button";
  // The zone was pushed straight into the page, so the area list has to be rebuilt from the page
  // before Save can write it.
  section.GetAreaList()->RebuildElements();
  vucXMLParser document;
  document.NewDocument("VU");
  document.AddChild("KF_POINTING_DETECTION");
  ASSERT_TRUE(section.Save(document));
  std::string text;
  ASSERT_TRUE(document.Print(text));
  vucXMLParser read;
  ASSERT_TRUE(read.ParseText(text, "VU")) << text;
  // Loading needs the reader to stand on the section's element, so it is looked up first, just as
  // it was added before Save.
  ASSERT_TRUE(read.FindChild("KF_POINTING_DETECTION")) << text;
  vusPointingPage other;
  vucKfPointingDetectionConfig loaded(other);
  ASSERT_TRUE(loaded.Load(read)) << text;
  EXPECT_EQ(other.MaxMoveThreshold, 12);
  // This one is an ASSERT because the next lines index the first zone, which must not happen on an
  // empty list.
  ASSERT_EQ(other.zones.size(), 1u) << text;
  EXPECT_EQ(other.zones[0]->locU, 0.25f);
  EXPECT_EQ(other.zones[0]->objectString, "button");
  EXPECT_TRUE(loaded == section);
}

}  // namespace
