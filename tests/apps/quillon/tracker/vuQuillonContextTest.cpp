#include "apps/quillon/tracker/vuQuillonContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "apps/quillon/engine/vuCameraRecord.h"
#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "apps/quillon/tracker/vuRUDPathManager.h"
#include "apps/quillon/tracker/vuTDirFile.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuCameraParameters.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuFailureCause.h"
#include "core/Error/vuStructuredException.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_SubImage.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

const char kTopIni[] =
    "[GLOBAL]\n"
    "CalibrationFile Cam.tdir\n"
    "[MULTI_TARGET]\n"
    "targetNumber 2\n"
    "nbMaxTargetToTrack 2\n"
    "targetName1 A\n"
    "targetName2 B\n"
    "[TARGET_TRACKING]\n"
    "TargetType PLANAR_TARGET\n"
    "PlaneWidth 3\n"
    "[INTEREST_POINTS]\n"
    "InterestPointsMaxNumber 20\n"
    "[CORRELATION]\n"
    "MaxDisparityU 7\n";

// A target form with its own CORRELATION and PANORAMA; its GLOBAL is never used.
const char kTargetA[] =
    "[GLOBAL]\n"
    "CalibrationFile nowhere.tdir\n"
    "[CORRELATION]\n"
    "MaxDisparityU 21\n"
    "[PANORAMA]\n"
    "AutomaticLearningMode 1\n";

// Runs every test from a scratch folder holding the calibration file, with
// boxes recorded instead of shown; the current folder comes back afterwards.
class QuillonContext : public ::testing::Test {
 protected:
  void SetUp() override {
    m_start = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    dir.WriteFile("cam.tdir", FormatTDirText(320, 240, 400.0, 410.0, 161.0, 119.0));
    SetMessageBoxHandler([this](const char* caption, const char* text, int, int) {
      boxes.push_back(std::string(caption) + ": " + text);
      return vucMessageBoxAnswer_Ok;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    // Loading chose quillon's binder table for the process: the shared one again.
    vucRUDBinderRegistry::SetTable(nullptr);
    std::filesystem::current_path(m_start);
  }
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
    dir.WriteFile(name, text);
  }
  std::string Base() const { return std::filesystem::canonical(dir.Path()).string() + "/"; }
  /// The text of the critical report the load raised; empty when it did not raise.
  static std::string Raised(vucQuillonTrackingContext& context, const std::string& path) {
    try {
      context.Load(path);
    } catch (const vucStructuredException& e) {
      return e.GetText();
    }
    return std::string();
  }

  vuTest::ScratchDirectory dir;
  std::vector<std::string> boxes;

 private:
  std::filesystem::path m_start;
};

// A program table's PREPROCESSING section that answers to VIDEOCAP and CAMERA too.
vucConfigSection* SectionAnsweringToQuillonsOwn(int32_t index) {
  if (index != VU_RUD_BINDER_PREPROCESSING) return nullptr;
  auto* section = new vucPreProcessingConfig(vucRUDBinderRegistry::GetBinder(index));
  section->AddAlias("VIDEOCAP");
  section->AddAlias("CAMERA");
  return section;
}

// quillon's own two sections, refused by a context that answers to their
// names already, stay the context's: alive, apart from the registered ones;
// each said on one line of standard error, never in the log.
TEST_F(QuillonContext, OwnSectionsTheContextRefusesStayAlive) {
  const vusRUDBinderTable table = {VU_RUD_BINDER_COUNT, VU_RUD_BINDER_CAMERA,
                                   &vucRUDBinderRegistry::CreateSharedBinder,
                                   &SectionAnsweringToQuillonsOwn};
  ASSERT_TRUE(vucRUDBinderRegistry::SetTable(&table));
  {
    vucRUDBinderRegistryUse use;  // quillon's table is refused while this registry lives
    vuLogCapture log;
    vuConsoleCapture console;
    vucQuillonTrackingContext context;
    const std::string error = console.Error();
    for (const char* name : {"VIDEOCAP", "CAMERA"})
      EXPECT_NE(error.find(std::string("Section ") + name +
                           " is registered already: quillon's own is kept apart and not read from the file\n"),
                std::string::npos)
          << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 2) << error;
    EXPECT_FALSE(log.Contains("registered already")) << log.Text();
    vucVideoCaptureConfig* video = context.GetVideoCaptureSection();
    vucCameraConfig* camera = context.GetCameraSection();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(context.GetSectionIndex(video), -1);
    EXPECT_EQ(context.GetSectionIndex(camera), -1);
    EXPECT_EQ(video->GetName(), "VIDEOCAP");
    EXPECT_EQ(camera->GetName(), "CAMERA");
    video->captureFile = "movie.avi";
    camera->focalX = 400.0;
    EXPECT_EQ(video->captureFile, "movie.avi");
    EXPECT_EQ(camera->focalX, 400.0);
  }
  vucRUDBinderRegistry::SetTable(nullptr);
}

// The video input reads the context's own VIDEOCAP: the sub-image takes its
// axes from there, whether the channel is open or not.
TEST_F(QuillonContext, InputContextCarriesTheOwnCaptureSection) {
  vucQuillonTrackingContext context;
  context.GetVideoCaptureSection()->inverted = 2;
  const vusRUD_InputContext input = context.GetInputContext(63);
  EXPECT_EQ(input.captureSection, context.GetVideoCaptureSection());
  vusRUD_SubImageVariant variant;
  variant.captureSectionInversion = true;
  vucRUD_SubImage subImage(variant);
  subImage.Update(input);
  EXPECT_TRUE(subImage.IsInvertU());
  EXPECT_FALSE(subImage.IsInvertV());
}

TEST_F(QuillonContext, IniFormLoadsOneChildPerTargetFolderAndWritesTheXmlForm) {
  Write("tracker.ini", kTopIni);
  Write("A/tracker.ini", kTargetA);
  // A planar target's own form keeps its model name as written, file or not.
  Write("B/tracker.ini", "[TARGET_TRACKING]\nTargetType PLANAR_TARGET\nModel plane.pts\n");
  Write("B/plane.pts", "");

  vucQuillonTrackingContext context;
  ASSERT_TRUE(LoadQuillonTrackingContext(context, dir.Path())) << boxes.size();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(std::filesystem::current_path().string() + "/", Base());  // BASE_PATH

  vucMultiTargetConfig& targets = *context.GetMultiTargetConfig();
  ASSERT_EQ(targets.GetChildCount(), 2);
  EXPECT_EQ(targets.GetRecord().nbMaxTargetToTrack, 2);
  struct Case {
    const char* name;
    int disparity;
    int learning;
  } cases[] = {{"A", 21, 1}, {"B", 7, 0}};
  for (int i = 0; i < 2; ++i) {
    vucTargetConfig& target = *targets.GetTarget(i);
    EXPECT_EQ(target.GetRecord().targetName, cases[i].name);
    EXPECT_EQ(target.GetCorrelation()->GetRecord().maxDisparityU, cases[i].disparity) << i;
    EXPECT_EQ(target.GetInterestPoints()->GetRecord().interestPointsMaxNumber, 500) << i;
    ASSERT_NE(GetTargetPanorama(target), nullptr);
    EXPECT_EQ(GetTargetPanorama(target)->GetRecord().automaticLearningMode, cases[i].learning);
    // Inherited from the main form.
    EXPECT_EQ(target.GetTargetTracking()->GetRecord().targetType, VU_TARGET_PLANAR);
    EXPECT_EQ(target.GetTargetTracking()->GetRecord().planeWidth, i == 0 ? 3.0 : 1.0);
  }
  EXPECT_EQ(targets.GetTarget(1)->GetTargetTracking()->GetRecord().model.find('/'), std::string::npos)
      << targets.GetTarget(1)->GetTargetTracking()->GetRecord().model;
  // A missing keyframe list is made empty where its form names it: the main
  // form's, which A uses, and B's own in its folder.
  EXPECT_TRUE(FileExists(dir.Path("Keyframes.kf")));
  EXPECT_FALSE(FileExists(dir.Path("A/Keyframes.kf")));
  EXPECT_TRUE(FileExists(dir.Path("B/Keyframes.kf")));
  EXPECT_EQ(std::filesystem::file_size(dir.Path("B/Keyframes.kf")), 0u);
  EXPECT_EQ(context.GetCameraSection()->focalX, 400.0);
  EXPECT_EQ(context.GetGlobalConfig()->GetRecord().calibrationFile, "");

  // The written XML form loads back to the same targets.
  ASSERT_TRUE(FileExists(dir.Path("tracker.xml")));
  std::string xml;
  ASSERT_TRUE(ReadWholeFile(dir.Path("tracker.xml"), xml));
  EXPECT_EQ(xml.find(Base()), std::string::npos);  // names are saved relative
  vucQuillonTrackingContext again;
  ASSERT_TRUE(again.Load(dir.Path("tracker.xml")));
  ASSERT_EQ(again.GetMultiTargetConfig()->GetChildCount(), 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(again.GetMultiTargetConfig()->GetTarget(i)->IsEqual(*targets.GetTarget(i))) << i;
  EXPECT_TRUE(again.GetCameraSection()->IsEqual(*context.GetCameraSection()));
  EXPECT_EQ(again.GetFile(), "tracker.xml");
}

TEST_F(QuillonContext, SingleTargetNamesAreResolvedWhateverTheirCase) {
  Write("tracker.ini",
        "[GLOBAL]\nCalibrationFile cam.TDIR\n[TARGET_TRACKING]\nTargetType CLASSIC_3D_TARGET\n"
        "Model Models/Box.pts\n[PATH]\nMODEL_PATH ./\n");
  Write("models/box.pts", "not read before the geometry\n");
  vucQuillonTrackingContext context;
  // The model is found (no critical report); its geometry then fails to load.
  EXPECT_EQ(Raised(context, dir.Path("tracker.ini")), "");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 0);  // cleared after the failure
}

// UNDEFINED_TARGET (5 in quillon's word list) is the default type: a target
// of that type, named or not, loads its model in both forms.
TEST_F(QuillonContext, UndefinedTargetsLoadTheirModelInBothForms) {
  Write("tri.pts", "0 0 0\n4 0 0\n0 3 0\n");
  Write("tri.pts.tri", "0 1 2\n");
  const std::string head = "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nModel tri.pts\n";
  std::string xml;
  for (const std::string type : {"", "TargetType UNDEFINED_TARGET\n"}) {
    Write("tracker.ini", head + type);
    vucQuillonTrackingContext context;
    vuLogCapture log;
    ASSERT_TRUE(context.Load(dir.Path("tracker.ini"))) << type << log.Text();
    ASSERT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 1);
    vucTargetConfig& target = *context.GetMultiTargetConfig()->GetTarget(0);
    EXPECT_EQ(target.GetTargetTracking()->GetRecord().targetType, VU_QTARGET_UNDEFINED) << type;
    EXPECT_EQ(target.GetKeyframeManager()->GetMesh().GetNbVertices(), 3u) << type;
    ASSERT_TRUE(ReadWholeFile(dir.Path("tracker.xml"), xml));
  }
  const std::string element = "<TARGETTYPE>UNDEFINED_TARGET</TARGETTYPE>";
  const size_t at = xml.find(element);
  ASSERT_NE(at, std::string::npos) << xml;
  const std::string untyped = std::string(xml).erase(at, element.size());
  for (const std::string& text : {xml, untyped}) {
    Write("again.xml", text);
    vucQuillonTrackingContext context;
    vuLogCapture log;
    ASSERT_TRUE(context.Load(dir.Path("again.xml"))) << log.Text();
    vucTargetConfig& target = *context.GetMultiTargetConfig()->GetTarget(0);
    EXPECT_EQ(target.GetTargetTracking()->GetRecord().targetType, VU_QTARGET_UNDEFINED);
    EXPECT_EQ(target.GetKeyframeManager()->GetMesh().GetNbVertices(), 3u);
  }
}

// Every load hands the context's CAMERA section, as it stands, to the camera
// the targets are tracked with: its model, size and focal lengths, with
// PREPROCESSING's distortion coefficients (those the frames are undistorted
// with), also when the file has no CAMERA block; only a focal length of 0 or
// not a number is refused, with one line on standard error.
TEST_F(QuillonContext, EveryLoadTracksWithTheCameraSection) {
  Write("tracker.ini", "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n");
  {
    vucQuillonTrackingContext context;
    ASSERT_TRUE(context.Load(dir.Path("tracker.ini")));
  }
  std::string xml;
  ASSERT_TRUE(ReadWholeFile(dir.Path("tracker.xml"), xml));
  const size_t from = xml.find("<CAMERA>"), to = xml.find("</CAMERA>");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << xml;
  xml.erase(from, to + 9 - from);
  // PREPROCESSING's first coefficient 0.9: the one the camera takes.
  const size_t par = xml.find("<DISTORSIONPAR1>"), parEnd = xml.find("</DISTORSIONPAR1>");
  ASSERT_TRUE(par != std::string::npos && parEnd != std::string::npos && par < from) << xml;
  xml.replace(par + 16, parEnd - par - 16, "0.9");
  const size_t cameraAt = from - (parEnd - par - 16) + 3;
  const bool madeCamera = !GetCameraBaseConfig();
  if (madeCamera) CreateCameraBaseConfig();
  const vusCameraParameterSet running = {0, 111, 222, 1, 2, 333, 444, 5, 6, 7, 8};
  const struct {
    const char* what;
    std::string block;
    bool refused;
  } cases[] = {
      {"no CAMERA block: the section's defaults", "", false},
      {"a model, no size, distortion",
       "<CAMERA><MODELE>VUCAM_MODEL2</MODELE><MAXX>0</MAXX><MAXY>-4</MAXY><PP_X>150</PP_X><PP_Y>110</PP_Y>"
       "<A1>0.1</A1><A2>0.2</A2><P1>0.3</P1><P2>0.4</P2><FX>500</FX><FY>-510</FY></CAMERA>",
       false},
      {"a focal length of 0", "<CAMERA><MAXX>320</MAXX><MAXY>240</MAXY><FX>500</FX><FY>0</FY></CAMERA>", true},
      {"a focal length that is not a number",
       "<CAMERA><MAXX>320</MAXX><MAXY>240</MAXY><FX>nan</FX><FY>500</FY></CAMERA>", true},
  };
  for (const auto& c : cases) {
    std::string text = xml;
    text.insert(cameraAt, c.block);
    Write("camera.xml", text);
    GetCameraBaseConfig()->parameters = running;
    vucQuillonTrackingContext context;
    vuConsoleCapture console;
    ASSERT_TRUE(context.Load(dir.Path("camera.xml"))) << c.what;
    vusCameraModel model;
    context.GetCameraSection()->GetModel(model);
    const double* distortion = context.GetQuillonPreProcessing()->GetDistortion();
    EXPECT_EQ(distortion[0], 0.9) << c.what;
    const vusCameraParameterSet expected =
        c.refused ? running
                  : vusCameraParameterSet{model.modelId, model.width, model.height, model.principalX,
                                          model.principalY, model.parameters[VU_CAMERA_FX],
                                          model.parameters[VU_CAMERA_FY], distortion[0],
                                          distortion[1], distortion[2], distortion[3]};
    EXPECT_TRUE(vusCameraParameters::IsEqual(GetCameraBaseConfig()->parameters, expected)) << c.what;
    if (!c.block.empty() && !c.refused) {
      EXPECT_EQ(GetCameraBaseConfig()->parameters.model, 2) << c.what;
      EXPECT_EQ(GetCameraBaseConfig()->parameters.width, 0) << c.what;
      EXPECT_EQ(GetCameraBaseConfig()->parameters.fy, -510.0) << c.what;
    }
    const std::string errors = console.Error();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.refused ? 1 : 0) << c.what << ": " << errors;
    if (c.refused) {
      EXPECT_TRUE(errors.find("FY 0") != std::string::npos ||
                  errors.find("FX nan") != std::string::npos)
          << errors;
    }
  }
  if (madeCamera) CameraBaseConfigRelease();
}

TEST_F(QuillonContext, FailedPathChecksOfTheIniFormAreCriticalWithKeyAndSection) {
  struct Case {
    const char* top;
    const char* child;
    const char* expected;
  } cases[] = {
      {"[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n", nullptr,
       "The parameter 'CalibrationFile' in section [GLOBAL] is not filled correctly"},
      {"[GLOBAL]\nCalibrationFile cam.tdir\n[MULTI_TARGET]\ntargetNumber 1\ntargetName1 A\n",
       "[TARGET_TRACKING]\nTargetType CLASSIC_3D_TARGET\nModel missing.pts\n",
       "The parameter 'Model' in section [TARGET_TRACKING] is not filled correctly"},
      {"[GLOBAL]\nCalibrationFile cam.tdir\n[MULTI_TARGET]\ntargetNumber 2\ntargetName1 A\n"
       "targetName2 C\n",
       "[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n",
       "The parameter 'targetName2' in section [MULTI_TARGET] is not filled correctly"},
      {"[GLOBAL]\nCalibrationFile cam.tdir\n[PREPROCESSING]\nVideoCapFile cam.tdir\n[VIDEOCAP]\n"
       "VIDEO_CAPTURE_WIDTH 640\n",
       nullptr, "Section [VIDEOCAP] is overrided by section in file defined in 'VideoCapFile'"},
      {"[GLOBAL]\nCalibrationFile cam.tdir\n[FACE_TRACKING]\nheadCascadeClassifier none.xml\n"
       "eyeRCascadeClassifier none.xml\n[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n",
       nullptr, "The parameter 'eyeRCascadeClassifier' in section [FACE_DETECTOR]"},
  };
  for (const Case& c : cases) {
    Write("tracker.ini", c.top);
    if (c.child) Write("A/tracker.ini", c.child);
    boxes.clear();
    vucQuillonTrackingContext context;
    const std::string text = Raised(context, dir.Path("tracker.ini"));
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.expected << "\n" << text;
    ASSERT_EQ(boxes.size(), 1u) << c.expected;
    EXPECT_EQ(boxes[0].rfind("CRITICAL ERROR MIRADOR: ", 0), 0u) << boxes[0];
    EXPECT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 0);
  }
  vucQuillonTrackingContext context;
  EXPECT_NE(Raised(context, dir.Path("absent/tracker.ini")).find("Unable to read the file"),
            std::string::npos);
}

// Mistakes the INI form accepts are read as its readers say and told once on
// standard error with their file and line; a file named that does not exist
// ends the load with the file and where it was looked for as the cause (and
// the critical report of its key), a target type that is none of the names
// ends the file's read with its line as the cause and no report.
TEST_F(QuillonContext, IniMistakesAreWarnedOfOrEndTheLoadWithTheirFileAndLine) {
  const std::string head = "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n";
  const std::string ini = Base() + "tracker.ini";
  struct Values {
    double planeWidth = 1.0;
    int32_t maxIter = 3;
    int32_t processingWidth = 320;
    bool undistort = false;
  };
  const struct {
    const char* what;
    std::string text;
    std::string cause;  ///< "" when the load succeeds
    std::vector<std::string> warnings;
    const char* report;  ///< the key of the critical report, or none
    Values values;  ///< read, when the load succeeds
  } cases[] = {
      {"a number key without a value", head + "PlaneWidth\nPlaneHeight 15\n", "",
       {ini + " line 5: PlaneWidth in [TARGET_TRACKING] has no value; it stays 1"}, nullptr, {}},
      {"a number key with a word", "[PREPROCESSING]\nProcessingWidth three-hundred\n" + head, "",
       {ini + " line 2: ProcessingWidth in [PREPROCESSING] is not a whole number ('three-hundred'); it stays 320"},
       nullptr, {}},
      {"a real key with a word: atof's 0", head + "PlaneWidth three-hundred\n", "",
       {ini + " line 5: PlaneWidth in [TARGET_TRACKING] is not a number ('three-hundred'); 0 is used"},
       nullptr, {0.0, 3, 320, false}},
      {"a number read only in part", head + "MaxIterNbPreviousOnly 12x\n", "",
       {ini + " line 5: MaxIterNbPreviousOnly in [TARGET_TRACKING] is not a whole number ('12x'); 12 is used"},
       nullptr, {1.0, 12, 320, false}},
      // The form upper-cases its values: "True" reads as TRUE.
      {"a bool word other than the four", "[PREPROCESSING]\nUndistort yes\nVideoLoop True\n" + head, "",
       {ini + " line 2: Undistort in [PREPROCESSING] is not TRUE, true, FALSE or false ('yes'); it stays false"},
       nullptr, {}},
      {"a misspelt key", head + "PlaneWidht 20\n", "",
       {ini + " line 5: PlaneWidht in [TARGET_TRACKING] is not one of its keys; it is ignored"}, nullptr, {}},
      {"a section given twice", head + "PlaneWidth 2\n[TARGET_TRACKING]\nPlaneWidth 5\n", "",
       {ini + " line 6: a second [TARGET_TRACKING] section; only the first one is read"},
       nullptr, {2.0, 3, 320, false}},
      {"a header without its bracket",
       "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING\nTargetType PLANAR_TARGET\nPlaneWidth 4\n", "",
       {ini + " line 3: section header without ']', read as [TARGET_TRACKING]"},
       nullptr, {4.0, 3, 320, false}},
      {"a file named that does not exist",
       head + "[AUTO_INITIALIZATION]\nUseObjectDetectionForAutoInit TRUE\nFileModelsAndParameters Card.ai\n",
       ini + ": FileModelsAndParameters in [AUTO_INITIALIZATION] names " + Base() +
           "Card.ai, which does not exist",
       {}, "FileModelsAndParameters", {}},
      {"a calibration file that does not exist",
       "[GLOBAL]\nCalibrationFile none.tdir\n[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n",
       ini + ": CalibrationFile in [GLOBAL] names " + Base() + "none.tdir, which does not exist", {}, "CalibrationFile", {}},
      {"a target type that is not one",
       "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nTargetType PLANAR_TARGETX\n",
       ini + " line 4: TargetType in [TARGET_TRACKING] is \"PLANAR_TARGETX\", not a known type "
             "(accepted: PLANAR_AUTOINIT_TARGET, FACE_AUTOINIT_TARGET, PLANAR_TARGET, "
             "CLASSIC_3D_TARGET, PANORAMA_TAGET, UNDEFINED_TARGET)",
       {"Section TARGET_TRACKING of tracker.ini cannot be loaded"}, nullptr, {}},
      {"a target folder that does not exist",
       "[GLOBAL]\nCalibrationFile cam.tdir\n[MULTI_TARGET]\ntargetNumber 1\ntargetName1 Gone\n",
       ini + ": targetName1 in [MULTI_TARGET] names " + Base() + "Gone, which does not exist", {}, "targetName1", {}},
      {"a target type that is not one, in a target's own form",
       "[GLOBAL]\nCalibrationFile cam.tdir\n[MULTI_TARGET]\ntargetNumber 1\ntargetName1 Own\n",
       Base() + "Own/tracker.ini line 2: TargetType in [TARGET_TRACKING] is \"CLASSIC_3D_TARGETX\", not a "
                "known type (accepted: PLANAR_AUTOINIT_TARGET, FACE_AUTOINIT_TARGET, PLANAR_TARGET, "
                "CLASSIC_3D_TARGET, PANORAMA_TAGET, UNDEFINED_TARGET)",
       {"Section TARGET_TRACKING of tracker.ini cannot be loaded"}, nullptr, {}},
      {"a model that does not resolve",
       "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nTargetType UNDEFINED_TARGET\nModel gone.pts\n",
       ini + ": Model in [TARGET_TRACKING] names " + Base() + "gone.pts, which does not exist", {}, "Model", {}},
      // "BLOCK" is a file: no user can make a folder of that name.
      {"a keyframe list that cannot be made", head + "KeyframesFile Block/Learnt.kf\n",
       ini + ": KeyframesFile in [TARGET_TRACKING] names " + Base() + "BLOCK/LEARNT.KF, which could not be made: " +
           Base() + "BLOCK is a file, not a folder",
       {}, "KeyframesFile", {}},
      {"numbers in every form, empty texts, a missing keyframe list",
       head + "PlaneWidth 1e1\nPlaneHeight +2.5\nMaxIterNbPreviousOnly 0x10\nModel\n"
              "KeyframesFile Learnt.kf\n[PREPROCESSING]\nVideoCapFile\nUndistort FALSE\n",
       "", {}, nullptr, {10.0, 16, 320, false}},
  };
  Write("Own/tracker.ini", "[TARGET_TRACKING]\nTargetType CLASSIC_3D_TARGETX\n");
  Write("BLOCK", "a file\n");
  for (const auto& c : cases) {
    Write("tracker.ini", c.text);
    boxes.clear();
    ClearFailureCause();
    vucQuillonTrackingContext context;
    bool loaded = false;
    vuConsoleCapture console;
    try {
      loaded = context.Load(ini);
    } catch (const vucStructuredException&) {
    }
    EXPECT_EQ(loaded, c.cause.empty()) << c.what;
    EXPECT_EQ(FailureCause(), c.cause) << c.what;
    if (c.report) {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_NE(boxes[0].find(std::string("The parameter '") + c.report + "' in section"), std::string::npos)
          << c.what << ": " << boxes[0];
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{}) << c.what;
    }
    std::vector<std::string> warnings;
    std::istringstream lines(console.Error());
    for (std::string line; std::getline(lines, line);)
      warnings.push_back(line.substr(line.find(": ") + 2));  // after the program's name
    EXPECT_EQ(warnings, c.warnings) << c.what;
    if (!loaded) continue;
    ASSERT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 1) << c.what;
    const auto& tracking = context.GetMultiTargetConfig()->GetTarget(0)->GetTargetTracking()->GetRecord();
    const auto& preprocessing = context.GetPreProcessingConfig()->GetRecord();
    EXPECT_EQ(tracking.planeWidth, c.values.planeWidth) << c.what;
    EXPECT_EQ(tracking.maxIterNbPreviousOnly, c.values.maxIter) << c.what;
    EXPECT_EQ(preprocessing.processingWidth, c.values.processingWidth) << c.what;
    EXPECT_EQ(preprocessing.undistort, c.values.undistort) << c.what;
  }
  // The missing keyframe list is made, empty, under the name the reader gives
  // it (upper-cased, as the INI form's values are).
  EXPECT_TRUE(std::filesystem::exists(dir.Path("LEARNT.KF")));
}

// The INI form is read through the XML form written beside it: a start folder
// that takes no tracker.xml (read-only; here, for any user, a folder of that
// name) ends the load naming that file and why, not the INI file.
TEST_F(QuillonContext, AnIniFormWhoseXmlFormCannotBeWrittenNamesIt) {
  Write("tracker.ini", "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n");
  std::filesystem::create_directory(dir.Path("tracker.xml"));
  ClearFailureCause();
  vucQuillonTrackingContext context;
  bool loaded = true;
  try {
    loaded = context.Load(Base() + "tracker.ini");
  } catch (const vucStructuredException&) {
    loaded = false;
  }
  EXPECT_FALSE(loaded);
  EXPECT_EQ(FailureCause(), Base() + "tracker.xml: it cannot be written, and " + Base() +
                                "tracker.ini is read through it: the folder must be writable");
}

TEST_F(QuillonContext, XmlFormWarnsAndFailsWithoutRaising) {
  Write("tracker.ini",
        "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n");
  {
    vucQuillonTrackingContext context;
    ASSERT_TRUE(context.Load(dir.Path("tracker.ini")));
  }
  // The saved model name no longer resolves once the target is a 3D one.
  std::string xml;
  ASSERT_TRUE(ReadWholeFile(dir.Path("tracker.xml"), xml));
  const size_t type = xml.find("PLANAR_TARGET");
  ASSERT_NE(type, std::string::npos);
  xml.replace(type, 13, "CLASSIC_3D_TARGET");
  Write("bad.xml", xml);

  vuLogCapture log;
  vucQuillonTrackingContext context;
  EXPECT_FALSE(context.Load(dir.Path("bad.xml")));
  EXPECT_TRUE(log.Contains("The parameter 'Model' in section [TARGET_TRACKING] is not filled"))
      << log.Text();
  EXPECT_EQ(FailureCause().rfind(Base() + "bad.xml: Model in [TARGET_TRACKING] names ", 0), 0u)
      << FailureCause();
  EXPECT_FALSE(context.Load(dir.Path("missing.xml")));
  EXPECT_TRUE(log.Contains("Unable to read the file '" + dir.Path("missing.xml") + "'"));
  EXPECT_EQ(FailureCause(), Base() + "missing.xml: no such file");
  // A folder of the name exists: the reader is handed it and reports it
  // itself; message 102 is only for a name that is not there.
  std::filesystem::create_directory(dir.Path("folder.xml"));
  vuLogCapture folderLog;
  EXPECT_FALSE(context.Load(dir.Path("folder.xml")));
  EXPECT_FALSE(folderLog.Contains("Unable to read the file")) << folderLog.Text();
  EXPECT_EQ(FailureCause(), Base() + "folder.xml: it is a folder, not a file");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(context.GetFileName(), "");
}

// A save that cannot write its file leaves the live context as it was: full
// names, which a later save makes relative again.
TEST_F(QuillonContext, AFailedSaveKeepsTheNamesFull) {
  Write("tracker.ini",
        "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n");
  vucQuillonTrackingContext context;
  ASSERT_TRUE(context.Load(dir.Path("tracker.ini")));
  std::string& name = context.GetPreProcessingConfig()->GetRecord().videoCapFile;
  name = Base() + "cam.tdir";

  std::filesystem::create_directory(dir.Path("taken.xml"));
  EXPECT_FALSE(context.Save(Base() + "taken.xml"));
  EXPECT_EQ(name, Base() + "cam.tdir");
  EXPECT_TRUE(context.Save(Base() + "again.xml"));
  EXPECT_EQ(name, Base() + "cam.tdir");
  std::string xml;
  ASSERT_TRUE(ReadWholeFile(dir.Path("again.xml"), xml));
  EXPECT_EQ(xml.find(Base()), std::string::npos);
  EXPECT_NE(xml.find("cam.tdir"), std::string::npos);
}

TEST_F(QuillonContext, FirstContextMarkAndSectionOrder) {
  vucQuillonTrackingContext first;
  EXPECT_TRUE(first.HoldsFirstContextMark());
  EXPECT_TRUE(first.OwnsConfiguration());
  {
    vucQuillonTrackingContext second;
    EXPECT_FALSE(second.HoldsFirstContextMark());
    EXPECT_FALSE(second.OwnsConfiguration());
  }
  std::vector<std::string> names;
  for (int32_t i = 0; i < first.GetSectionCount(); ++i) names.push_back(first.GetSection(i)->GetName());
  const std::vector<std::string> expected = {"FILE_INFO", "PROCESS",  "PATH",         "VIDEOCAP",
                                             "SUBIMAGE",  "PREPROCESSING", "RENDERING", "GLOBAL",
                                             "CAMERA",    "MULTI_TARGET",  "FILTERING", "NETWORK"};
  EXPECT_EQ(names, expected);
  EXPECT_NE(first.GetTrackingPaths(), nullptr);
  EXPECT_NE(first.GetQuillonPreProcessing(), nullptr);
}

TEST_F(QuillonContext, ParseErrorsNameTheFileAndLine) {
  Write("tracker.ini",
        "[GLOBAL]\nCalibrationFile cam.tdir\n[TARGET_TRACKING]\nTargetType PLANAR_TARGET\n"
        "Model \"open\n");
  ErrorManagerResetForTest();
  vucQuillonTrackingContext context;
  EXPECT_TRUE(context.Load(dir.Path("tracker.ini")));  // the bad line is skipped
  EXPECT_NE(std::string(ErrorManagerGetLastMessage()).find("tracker.ini; line 5"),
            std::string::npos)
      << ErrorManagerGetLastMessage();
}

}  // namespace
