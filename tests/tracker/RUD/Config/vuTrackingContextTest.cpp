// The tracking context: its sections compared and copied, the XML form loaded
// with the targets' geometry and keyframe images, saved elsewhere with
// relative names, and the failures that clear it.

#include "tracker/RUD/Config/vuTrackingContext.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/Config/vuCameraParameters.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuFailureCause.h"
#include "core/Error/vuStructuredException.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/support/vuLogCapture.h"
#include "vuConsoleCapture.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/ConfigIni/vuTrackingContextIni.h"
#include "video/Input/vuRUD_InputContext.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "video/Video/vuVideoChannel.h"
#include "vuTestFiles.h"

namespace {

class TrackingContextFiles : public ::testing::Test {
 protected:

  /// A set-up of two targets: a planar one with a keyframe whose image lies
  /// in keyframes/, and a model target whose vertex files lie in models/.
  std::string WriteSetUp(const std::string& model = "box.pts",
                         const std::string& type = "CLASSIC_3D_TARGET") {
    std::filesystem::create_directories(dir.Path("keyframes"));
    std::filesystem::create_directories(dir.Path("models"));
    cv::Mat view(48, 64, CV_8UC3);
    cv::randu(view, 0, 255);
    cv::GaussianBlur(view, view, cv::Size(5, 5), 1.0);
    cv::imwrite(dir.Path("keyframes/front.bmp"), view);
    dir.WriteFile("models/box.pts", "0 0 0\n1 0 0\n1 1 0\n0 1 1\n");
    dir.WriteFile("models/box.pts.tri", "0 1 2\n0 2 3\n");
    dir.WriteFile(
        "tracker.xml",
        "<?xml version=\"1.0\" ?>\n<VU><MiradorRUD>"
        "<PATH><KEYFRAME_PATH>keyframes/</KEYFRAME_PATH><MODEL_PATH>models/</MODEL_PATH></PATH>"
        "<PREPROCESSING><PROCESSINGWIDTH>640</PROCESSINGWIDTH>"
        "<PROCESSINGHEIGHT>480</PROCESSINGHEIGHT></PREPROCESSING>"
        "<MULTI_TARGET><NBMAXTARGETTOTRACK>2</NBMAXTARGETTOTRACK>"
        "<TARGET><TARGETNAME>poster</TARGETNAME><TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET"
        "</TARGETTYPE><PLANEWIDTH>100</PLANEWIDTH><PLANEHEIGHT>60</PLANEHEIGHT></TARGET_TRACKING>"
        "<KEYFRAMEMANAGER><KEYFRAME><NAME>front</NAME><IMAGE>front.bmp</IMAGE></KEYFRAME>"
        "</KEYFRAMEMANAGER></TARGET>"
        "<TARGET><TARGETNAME>box</TARGETNAME><TARGET_TRACKING><TARGETTYPE>" +
            type + "</TARGETTYPE><MODEL>" + model +
            "</MODEL></TARGET_TRACKING></TARGET>"
            "</MULTI_TARGET></MiradorRUD></VU>\n");
    return dir.Path("tracker.xml");
  }

  vuTest::RegisteredXmlParser xml;
  vuTest::ScratchDirectory dir;
};

vucTargetConfig* Target(const vucTrackingContext& context, int32_t i) {
  return context.GetMultiTargetConfig()->GetTarget(i);
}

// A context drops its use of the binder registry before its sections go.
TEST(TrackingContext, ReleasesTheRegistryBeforeItsSections) {
  struct Probe : vucConfigSection {
    explicit Probe(int32_t& seen) : vucConfigSection("PROBE", ""), seen(seen) {}
    ~Probe() override { seen = vucRUDBinderRegistry::GetUseCount(); }
    int32_t& seen;
  };
  int32_t seen = -1;
  auto context = std::make_unique<vucTrackingContext>();
  context->AddSection(new Probe(seen));
  const int32_t uses = vucRUDBinderRegistry::GetUseCount();
  context.reset();
  EXPECT_EQ(seen, uses - 1);
}

TEST(TrackingContext, NewContextsAreEqualAndShareOneRegistry) {
  auto first = std::make_unique<vucTrackingContext>();
  vucTrackingContext second;
  EXPECT_EQ(vucRUDBinderRegistry::GetUseCount(), 2);
  EXPECT_TRUE(first->IsEqual(second));
  EXPECT_EQ(second.GetSectionCount(), 10);
  EXPECT_EQ(second.GetSection(2)->GetName(), "PATH");
  first.reset();
  // The second still reads and writes through its binders.
  EXPECT_TRUE(second.GetGlobalConfig()->SetValues("StepByStep;true") == false);
  EXPECT_TRUE(second.GetGlobalConfig()->GetRecord().stepByStep);
  second.Clear();
  EXPECT_FALSE(second.GetGlobalConfig()->GetRecord().stepByStep);
  EXPECT_TRUE(second.GetFileName().empty());

  // The video input's record comes from the context's sections.
  second.GetPreProcessingConfig()->GetRecord().processingWidth = 160;
  second.GetRenderingConfig()->GetRecord().highQuality = true;
  const vusRUD_InputContext input = second.GetInputContext(3);
  EXPECT_EQ(input.captureChannel, 3);
  EXPECT_EQ(input.preProcessing.processingWidth, 160);
  EXPECT_TRUE(input.highQuality);
}

TEST_F(TrackingContextFiles, LoadsTargetsGeometryAndImages) {
  vucTrackingContext context;
  ASSERT_TRUE(context.Load(WriteSetUp()));
  EXPECT_EQ(context.GetFileName(), dir.Path("tracker.xml"));
  ASSERT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 2);

  vucKeyframeManagerConfig* poster = Target(context, 0)->GetKeyframeManager();
  EXPECT_EQ(poster->GetMesh().GetNbVertices(), 25u);  // 4 x 4 grid
  vusKeyframeDesc* front = poster->GetKeyframeDesc(0);
  ASSERT_NE(front->GetImage(), nullptr);
  EXPECT_EQ(front->GetImage()->width, 64);
  EXPECT_EQ(front->mesh, &poster->GetMesh());
  // The camera is the process-wide one rescaled to the processing size.
  EXPECT_EQ(poster->GetCamera().current.width, 640);
  EXPECT_EQ(front->camera.width, 640);

  const std::string model = Target(context, 1)->GetTargetTracking()->GetRecord().model;
  EXPECT_EQ(model, dir.Path("models/box.pts"));
  EXPECT_EQ(Target(context, 1)->GetKeyframeManager()->GetMesh().GetNbTriangles(), 2u);

  // A copy compares equal; a different value does not.
  vucTrackingContext copy;
  copy = context;
  EXPECT_TRUE(copy.IsEqual(context));
  EXPECT_TRUE(copy.GetFileName().empty());
  Target(copy, 1)->GetTargetTracking()->GetRecord().faceCullAngle = 10;
  EXPECT_FALSE(copy.IsEqual(context));
}

TEST_F(TrackingContextFiles, SavedElsewhereWithRelativeNamesAndReloadsEqual) {
  vucTrackingContext context;
  ASSERT_TRUE(context.Load(WriteSetUp()));
  std::filesystem::create_directories(dir.Path("copy/keyframes"));
  const std::string copyFile = dir.Path("copy/tracker.xml");
  ASSERT_TRUE(context.Save(copyFile));
  EXPECT_EQ(context.GetFileName(), copyFile);
  // Relative in the file, absolute in memory.
  const std::string text = vuReadFile(copyFile);
  EXPECT_NE(text.find("<MODEL>./../../models/box.pts</MODEL>"), std::string::npos) << text;
  EXPECT_EQ(Target(context, 1)->GetTargetTracking()->GetRecord().model,
            dir.Path("models/box.pts"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("copy/keyframes/front.bmp")));

  vucTrackingContext reloaded;
  ASSERT_TRUE(reloaded.Load(copyFile));
  EXPECT_TRUE(reloaded.IsEqual(context));
}

TEST_F(TrackingContextFiles, AFailedSaveKeepsTheNamesAbsolute) {
  vucTrackingContext context;
  ASSERT_TRUE(context.Load(WriteSetUp()));
  vuLogCapture log;
  // The folder exists but its keyframe folder does not: the images cannot be written.
  std::filesystem::create_directories(dir.Path("nokf"));
  EXPECT_FALSE(context.Save(dir.Path("nokf/tracker.xml")));
  EXPECT_TRUE(log.Contains("Unable to save keyframe image named front.bmp")) << log.Text();
  EXPECT_EQ(Target(context, 1)->GetTargetTracking()->GetRecord().model,
            dir.Path("models/box.pts"));
  EXPECT_EQ(context.GetFileName(), dir.Path("tracker.xml"));
  // A folder that does not exist: nothing is written, names stay absolute.
  EXPECT_FALSE(context.Save(dir.Path("absent/tracker.xml")));
  EXPECT_EQ(Target(context, 1)->GetTargetTracking()->GetRecord().model,
            dir.Path("models/box.pts"));
  EXPECT_EQ(context.GetPathManager()->GetResolvedPath(VUMLTPATH_KEYFRAME),
            dir.Path("keyframes") + "/");
}

TEST_F(TrackingContextFiles, FailedLoads) {
  vucTrackingContext context;
  context.GetGlobalConfig()->GetRecord().stepByStep = true;
  // No extension: false, the sections kept.
  dir.WriteFile("tracker", "x");
  EXPECT_FALSE(context.Load(dir.Path("tracker")));
  EXPECT_TRUE(context.GetGlobalConfig()->GetRecord().stepByStep);
  // No file: cleared.
  EXPECT_FALSE(context.Load(dir.Path("absent.xml")));
  EXPECT_FALSE(context.GetGlobalConfig()->GetRecord().stepByStep);

  struct Case {
    std::string model, type;
    const char* warning;
  } cases[] = {
      {"", "CLASSIC_3D_TARGET", "The parameter 'Model' in section [TARGET_TRACKING] is not"},
      {"absent.pts", "CLASSIC_3D_TARGET", "Unable to load geometry :\n"},
  };
  for (const Case& c : cases) {
    vuLogCapture log;
    EXPECT_FALSE(context.Load(WriteSetUp(c.model, c.type))) << c.model;
    EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
    EXPECT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 0);
  }
  // A keyframe image that is not there.
  WriteSetUp();
  std::filesystem::remove(dir.Path("keyframes/front.bmp"));
  vuLogCapture log;
  EXPECT_FALSE(context.Load(dir.Path("tracker.xml")));
  EXPECT_TRUE(log.Contains("Unable to load keyframe image named front.bmp")) << log.Text();

  // A tracking file nested past the parser's bound is refused, naming it.
  std::string deep = "<VU><MiradorRUD>";
  for (int i = 0; i < 100000; ++i) deep += "<TARGET_TRACKING>";
  dir.WriteFile("deep.xml", deep);
  EXPECT_FALSE(context.Load(dir.Path("deep.xml")));
  const std::string deepCause =
      "XML error in " + dir.Path("deep.xml") + " : elements nested deeper";
  EXPECT_EQ(FailureCause().rfind(deepCause, 0), 0u) << FailureCause();
  EXPECT_FALSE(log.Contains("XML error")) << log.Text();  // the failure's cause, not a log line

  // Only a type above UNDEFINED_TARGET is unknown; any other non-planar one
  // loads the model.
  ASSERT_TRUE(context.Load(WriteSetUp()));
  for (int32_t type : {5, -1}) {
    vuLogCapture typeLog;
    Target(context, 1)->GetTargetTracking()->GetRecord().targetType = type;
    EXPECT_EQ(type < 0, context.LoadTargetGeometry(1)) << type;
    EXPECT_EQ(type > 4, typeLog.Contains("Unknown target type")) << type;
  }
}

// A load that fails names its cause: a value the file gave that could not
// be taken (the key left at a default that cannot load) with the accepted
// names, else the file; a value refused in an earlier load is not named.
TEST_F(TrackingContextFiles, AFailedLoadNamesTheValueThatCouldNotBeTaken) {
  struct Case {
    std::string model, type;
    std::string cause;  ///< after the file's path
  } cases[] = {
      {"", "CLASSIC_3D_TARGETX",
       ": TARGETTYPE in [TARGET_TRACKING] is \"CLASSIC_3D_TARGETX\", not a known type (accepted: "
       "PLANAR_AUTOINIT_TARGET, FACE_AUTOINIT_TARGET, PLANAR_TARGET, CLASSIC_3D_TARGET, "
       "UNDEFINED_TARGET)"},
      {"", "CLASSIC_3D_TARGET",
       ": it cannot be loaded as a tracking configuration (see the log and standard error)"},
  };
  for (const Case& c : cases) {
    vucTrackingContext context;
    vuLogCapture log;
    vuConsoleCapture console;
    const std::string file = WriteSetUp(c.model, c.type);
    EXPECT_FALSE(context.Load(file)) << c.type;
    EXPECT_EQ(FailureCause(), file + c.cause);
    // The section the load stopped at is named on standard error, not in the log.
    if (c.cause.find("not a known type") != std::string::npos) {
      EXPECT_NE(console.Error().find(" of " + file + " cannot be loaded\n"), std::string::npos)
          << console.Error();
      EXPECT_FALSE(log.Contains("cannot be loaded")) << log.Text();
    }
  }
}

TEST_F(TrackingContextFiles, AddedTargetsMustShareTheCamera) {
  vucTrackingContext context;
  auto target = std::make_unique<vucTargetConfig>();
  target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
  target->GetTargetTracking()->GetRecord().planeWidth = 10;
  target->GetTargetTracking()->GetRecord().planeHeight = 10;
  EXPECT_EQ(context.AddTarget(target.release()), 0);
  EXPECT_EQ(context.GetMultiTargetConfig()->GetRecord().nbMaxTargetToTrack, 1);

  // One with keyframes taken by another camera is refused.
  auto other = std::make_unique<vucTargetConfig>();
  vucKeyframeManagerConfig* keyframes = other->GetKeyframeManager();
  keyframes->SetMesh(Target(context, 0)->GetKeyframeManager()->GetMesh());
  vusKeyframeDesc desc;
  desc.mesh = &keyframes->GetMesh();
  IplImage* image = cvCreateImage(cvSize(4, 4), IPL_DEPTH_8U, 1);
  desc.SetImage(image);
  cvReleaseImage(&image);
  ASSERT_EQ(keyframes->AddKeyframe(desc), 0);
  vusCameraParameters camera = ProcessCameraParameters();
  camera.current.fx *= 2;
  keyframes->SetCameraRecord(camera);
  EXPECT_EQ(context.AddTarget(other.get()), -1);
  // The same camera at a processing size of its own is taken; another one at
  // that size is not.
  vusCameraParameters small = ProcessCameraParameters();
  small.Rescale(320, 240);
  vusCameraParameters otherSmall = ProcessCameraParameters();
  otherSmall.calibrated.fx *= 1.5;
  otherSmall.Rescale(320, 240);
  keyframes->SetCameraRecord(otherSmall);
  EXPECT_EQ(context.AddTarget(other.get()), -1);
  keyframes->SetCameraRecord(small);
  EXPECT_EQ(context.AddTarget(other.release()), 1);
}

TEST_F(TrackingContextFiles, TargetOfAFileWithAnotherProcessingSizeIsTaken) {
  vucTrackingContext file;
  ASSERT_TRUE(file.Load(WriteSetUp()));  // processed at 640 x 480
  ASSERT_GT(Target(file, 0)->GetKeyframeManager()->GetKeyframeCount(), 0);
  vucTrackingContext context;
  vucPreProcessingConfig* pre = context.GetPreProcessingConfig();
  pre->GetRecord().processingWidth = 320;
  pre->GetRecord().processingHeight = 240;
  auto target = std::make_unique<vucTargetConfig>();
  target->CopyFrom(*Target(file, 0));
  ASSERT_EQ(context.AddTarget(target.get()), 0);
  target.release();
  // It takes the camera this context tracks with.
  EXPECT_EQ(Target(context, 0)->GetKeyframeManager()->GetCamera().current.width, 320);
}

// A context processed at a size other than the process-wide camera's, saved
// and loaded again (as an object is loaded from a file), gives back targets
// that the running context takes: their keyframes hold the same camera at
// the processing size.
TEST_F(TrackingContextFiles, TargetOfAContextSavedAndLoadedAgainIsTaken) {
  vucTrackingContext running;
  ASSERT_TRUE(running.Load(WriteSetUp()));  // processed at 640 x 480
  ASSERT_NE(ProcessCameraParameters().current.width, 640);
  std::filesystem::create_directories(dir.Path("saved/keyframes"));
  ASSERT_TRUE(running.Save(dir.Path("saved/tracker.xml")));
  vucTrackingContext file;
  ASSERT_TRUE(file.Load(dir.Path("saved/tracker.xml")));
  auto target = std::make_unique<vucTargetConfig>();
  target->CopyFrom(*Target(file, 0));
  ASSERT_GT(target->GetKeyframeManager()->GetKeyframeCount(), 0);
  ASSERT_EQ(running.AddTarget(target.get()), 2);
  target.release();
}

class IniFormContext : public vucTrackingContext {
 public:
  using vucTrackingContext::LoadFromIniForm;
};

// An INI form's target takes the last component of its targetName even when
// the form has no target forms of its own.
TEST_F(TrackingContextFiles, TargetOfAnIniFormIsNamedAfterItsTargetName) {
  dir.WriteFile("single.ini",
                "[GLOBAL]\nCalibrationFile \"c.tdir\"\n[TARGET_TRACKING]\n"
                "TargetType PLANAR_TARGET\nPlaneWidth 100\nPlaneHeight 60\n"
                "KeyframesFile \"none.txt\"\n");
  vucTrackingContextIni form;
  ASSERT_TRUE(form.Load(dir.Path("single.ini")));
  ASSERT_EQ(form.GetTargetFormCount(), 0);
  form.GetMultiTarget()->GetRecord().targetName[0] = dir.Path("targets/Single/");
  IniFormContext context;
  ASSERT_TRUE(context.LoadFromIniForm(form));
  ASSERT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 1);
  EXPECT_EQ(Target(context, 0)->GetRecord().targetName, "Single");
}

TEST_F(TrackingContextFiles, ResolvesTheCaptureAndCalibrationFiles) {
  dir.WriteFile("tracker.xml",
                "<VU><MiradorRUD><PREPROCESSING><VIDEOCAPFILE>cap/video.xml</VIDEOCAPFILE>"
                "</PREPROCESSING><GLOBAL><CALIBRATIONFILE>cam.tdir</CALIBRATIONFILE></GLOBAL>"
                "</MiradorRUD></VU>");
  dir.WriteFile("plain.xml", "<VU><MiradorRUD><PREPROCESSING/></MiradorRUD></VU>");
  std::string name;
  bool isCapture = true;
  ASSERT_TRUE(vucTrackingContext::ResolveVideoCapFile(dir.Path("tracker.xml"), name, isCapture));
  EXPECT_EQ(name, dir.Path("cap/video.xml"));
  EXPECT_FALSE(isCapture);  // another XML file
  ASSERT_TRUE(vucTrackingContext::ResolveVideoCapFile(dir.Path("plain.xml"), name, isCapture));
  EXPECT_EQ(name, dir.Path("plain.xml"));
  EXPECT_TRUE(isCapture);
  ASSERT_TRUE(vucTrackingContext::ResolveCalibrationFile(dir.Path("tracker.xml"), name));
  EXPECT_EQ(name, dir.Path("cam.tdir"));
  dir.WriteFile("nocalib.xml", "<VU><MiradorRUD><GLOBAL/></MiradorRUD></VU>");
  ASSERT_TRUE(vucTrackingContext::ResolveCalibrationFile(dir.Path("nocalib.xml"), name));
  EXPECT_EQ(name, dir.Path("nocalib.xml"));  // none named: the context file itself
  // A context file named relative to the current folder is the same file:
  // itself when it names no capture or calibration file.
  std::filesystem::create_directories(dir.Path("sub"));
  for (const char* file : {"plain.xml", "sub/plain.xml"})
    dir.WriteFile(file, "<VU><MiradorRUD><PREPROCESSING/><GLOBAL/></MiradorRUD></VU>");
  {
    vuTest::ScopedCurrentDirectory here(dir.Path());
    for (const char* relative : {"plain.xml", "sub/plain.xml"}) {
      SCOPED_TRACE(relative);
      isCapture = false;
      ASSERT_TRUE(vucTrackingContext::ResolveVideoCapFile(relative, name, isCapture));
      EXPECT_EQ(name, dir.Path(relative));
      EXPECT_TRUE(isCapture);
      ASSERT_TRUE(vucTrackingContext::ResolveCalibrationFile(relative, name));
      EXPECT_EQ(name, dir.Path(relative));
    }
  }
  // A file that cannot be read is a critical error: its box, then the raise.
  std::string boxes;
  SetMessageBoxHandler([&boxes](const char* caption, const char* text, int, int) {
    boxes += std::string(caption) + ": " + text;
    return 0;
  });
  EXPECT_THROW(vucTrackingContext::ResolveCalibrationFile(dir.Path("absent.xml"), name),
               vucStructuredException);
  EXPECT_THROW(vucTrackingContext::ResolveVideoCapFile(dir.Path("absent.xml"), name, isCapture),
               vucStructuredException);
  SetMessageBoxHandler(nullptr);
  EXPECT_NE(boxes.find("CRITICAL ERROR MIRADOR: Unable to read the file '" +
                       dir.Path("absent.xml") + "'"),
            std::string::npos)
      << boxes;
}

// In sub-image mode the focal lengths are stretched by the capture size of
// the context's own capture channel; a context without one leaves them as
// they are and says why on standard error only.
TEST(TrackingContextCamera, SubImageFocalLengthsFollowTheContextsCaptureChannel) {
  vuTest::MovieChannel movie(std::string(VU_SAMPLES_DIR) + "/planar_target/sequence.mp4");
  ASSERT_TRUE(movie.IsOpen());
  const vucVideoCaptureConfig* capture = VideoChannelGetConfig(movie.Channel());
  ASSERT_NE(nullptr, capture);
  ASSERT_GT(capture->width, 0);
  vucTrackingContext context;
  const int width = capture->width / 2, height = capture->height / 4;
  context.SetRunProcessingSize(width, height);
  context.GetSubImageConfig()->GetRecord().useSubImageMode = true;
  const vusCameraParameters plain = context.GetProcessingCamera();

  context.SetCaptureChannel(movie.Channel());
  vusCameraParameters camera = context.GetTrackingCamera();
  EXPECT_DOUBLE_EQ(plain.current.fx * capture->width / width, camera.current.fx);
  EXPECT_DOUBLE_EQ(plain.current.fy * capture->height / height, camera.current.fy);

  for (int channel : {-1, movie.Channel() + 1}) {
    context.SetCaptureChannel(channel);
    vuLogCapture log{-1};
    vuConsoleCapture console;
    camera = context.GetTrackingCamera();
    EXPECT_DOUBLE_EQ(plain.current.fx, camera.current.fx) << channel;
    EXPECT_DOUBLE_EQ(plain.current.fy, camera.current.fy) << channel;
    EXPECT_NE(std::string::npos,
              console.Error().find("Capture channel " + std::to_string(channel) +
                                   " is not open: the sub-image focal lengths are left unscaled\n"))
        << console.Error();
    EXPECT_FALSE(log.Contains("is not open")) << log.Text();
  }
}

}  // namespace
