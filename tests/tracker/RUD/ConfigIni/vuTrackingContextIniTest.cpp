// The INI form: a two-target set-up (main file, target folders, keyframe
// lists, Default.ai, Default.od) turned into a context and written out as
// tracker.xml, which reloads equal; the keyframe list and the INI writers.

#include "tracker/RUD/ConfigIni/vuTrackingContextIni.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuStructuredException.h"
#include "platform/vuPlatformMessageBox.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"
#include "vuTestFiles.h"

namespace {

class TrackingContextIniFiles : public ::testing::Test {
 protected:

  void WriteKeyframe(const std::string& folder, const std::string& name, double z) {
    cv::Mat view(48, 64, CV_8UC3);
    cv::randu(view, 0, 255);
    cv::GaussianBlur(view, view, cv::Size(3, 3), 0.8);
    IplImage image = cvIplImage(view);
    FptProjectionMatrix pose;
    pose.SetPoseEuler(1, -2, z, 0.1, 0.2, 0.3);
    pose.UpdateCameraCenter();
    ASSERT_TRUE(WriteKeyframeFile(pose, &image, name + ".kf", name + ".bmp", folder));
  }

  /// tracker.ini listing targets/poster (planar, pointing pages) and
  /// targets/box (a model target with its own MINIMIZATION).
  std::string WriteSetUp() {
    const std::string poster = dir.Path("targets/poster/"), box = dir.Path("targets/box/");
    std::filesystem::create_directories(poster);
    std::filesystem::create_directories(box);
    dir.WriteFile("tracker.ini",
                  "[GLOBAL]\nCalibrationFile \"camera.tdir\"\n"
                  "[PREPROCESSING]\nProcessingWidth 320\nProcessingHeight 240\n"
                  "[AUTO_INITIALIZATION]\nUseObjectDetectionForAutoInit true\n"
                  "[MINIMIZATION]\nNbIterations 7\n"
                  "[PATH]\nMULTITARGET_PATH \"targets\\\"\n"
                  "[MULTI_TARGET]\ntargetNumber 2\nnbMaxTargetToTrack 2\n"
                  "targetName1 \"poster\"\ntargetName2 \"box\"\n");
    dir.WriteFile("Default.ai", "[POSTER]\nkeyframe front.kf\nmethod 2\nshareable 0\n[END]\n");
    dir.WriteFile("targets/poster/tracker.ini",
                  "[TARGET_TRACKING]\nTargetType PLANAR_AUTOINIT_TARGET\nPlaneWidth 100\n"
                  "PlaneHeight 60\nKeyframesFile \"list.txt\"\nOnlineKeyframesEnabled TRUE\n"
                  "Model \"poster.pts\"\n"
                  "[POINTING_DETECTION]\nUsePointingDetection true\n");
    dir.WriteFile("targets/poster/list.txt", "front.kf\r\n\r\nx\n");
    dir.WriteFile("targets/poster/Default.od",
                  "[PAGE]\nkeyframe front.kf\n[OBJECT] locU 0.25 width 0.5 [ENDOBJECT]\n[ENDPAGE]\n"
                  "[PAGE]\nkeyframe side.kf\n[ENDPAGE]\n");
    WriteKeyframe(poster, "front", 300);
    WriteKeyframe(poster, "side", 320);
    dir.WriteFile("targets/box/tracker.ini",
                  "[TARGET_TRACKING]\nTargetType CLASSIC_3D_TARGET\nModel \"box.pts\"\n"
                  "KeyframesFile \"list.txt\"\nUseOfflineKeyframesModelROI true\n"
                  "[MINIMIZATION]\nNbIterations 3\n");
    dir.WriteFile("targets/box/list.txt", "boxview.kf\n");
    dir.WriteFile("targets/box/box.pts", "0 0 0\n1 0 0\n1 1 0\n0 1 1\n");
    dir.WriteFile("targets/box/box.pts.tri", "0 1 2\n0 2 3\n");
    WriteKeyframe(box, "boxview", 250);
    return dir.Path("tracker.ini");
  }

  vuTest::RegisteredXmlParser xml;
  vuTest::ScratchDirectory dir;
};

TEST_F(TrackingContextIniFiles, TheFormReadsTargetFilesAndInherits) {
  vucTrackingContextIni ini;
  ASSERT_TRUE(ini.Load(WriteSetUp()));
  ASSERT_EQ(ini.GetTargetFormCount(), 2);
  vucTrackingContextIni* poster = ini.GetTargetForm(0);
  vucTrackingContextIni* box = ini.GetTargetForm(1);
  EXPECT_EQ(poster->GetMinimization(), ini.GetMinimization());  // none of its own
  EXPECT_EQ(box->GetMinimization()->GetRecord().nbIterations, 3);
  EXPECT_EQ(poster->GetGlobal(), ini.GetGlobal());
  const vusRUD_TargetTrackingIniRecord& tracking = poster->GetTargetTracking()->GetRecord();
  ASSERT_EQ(tracking.keyframeList.size(), 1u);  // the empty line and "x" are dropped
  EXPECT_EQ(tracking.keyframeList[0], "front.kf");
  EXPECT_EQ(tracking.onlineKeyframesEnabled, "MODE_INLIERS");
  EXPECT_EQ(box->GetTargetTracking()->GetRecord().model, dir.Path("targets/box/box.pts"));
  EXPECT_EQ(tracking.model, "poster.pts");  // a planar target's model name is left as written
  EXPECT_EQ(ini.GetGlobal()->GetRecord().calibrationFile, dir.Path("camera.tdir"));
  EXPECT_EQ(vuRUD::LastPathComponent(ini.GetMultiTarget()->GetRecord().targetName[0]), "poster");

  // Written out and read again, the form is the same.
  ASSERT_TRUE(ini.Save(dir.Path("tracker.ini")));
  vucTrackingContextIni again;
  ASSERT_TRUE(again.Load(dir.Path("tracker.ini")));
  EXPECT_TRUE(again.IsEqual(ini));
  EXPECT_TRUE(again.GetTargetForm(1)->IsEqual(*box));
  // A target file keeps only its own sections: the main file's later edits
  // still reach the sections it inherits.
  const std::string posterText = vuReadFile(dir.Path("targets/poster/tracker.ini"));
  const std::string boxText = vuReadFile(dir.Path("targets/box/tracker.ini"));
  for (const char* inherited : {"[GLOBAL]", "[PREPROCESSING]", "[SUBIMAGE]", "[MINIMIZATION]"})
    EXPECT_EQ(posterText.find(inherited), std::string::npos) << inherited << posterText;
  for (const char* own : {"[TARGET_TRACKING]", "[POINTING_DETECTION]"})
    EXPECT_NE(posterText.find(own), std::string::npos) << own << posterText;
  EXPECT_NE(boxText.find("[MINIMIZATION]"), std::string::npos) << boxText;
  EXPECT_EQ(again.GetTargetForm(0)->GetMinimization(), again.GetMinimization());
  box->GetMinimization()->GetRecord().nbIterations = 4;
  EXPECT_FALSE(again.GetTargetForm(1)->IsEqual(*box));

  // A single-target file has no target forms: form 0 is the form itself.
  dir.WriteFile("single.ini", "[GLOBAL]\nCalibrationFile \"c.tdir\"\n[TARGET_TRACKING]\n"
                              "TargetType PLANAR_TARGET\nKeyframesFile \"none.txt\"\n");
  vucTrackingContextIni single;
  ASSERT_TRUE(single.Load(dir.Path("single.ini")));
  EXPECT_EQ(single.GetTargetForm(0), &single);
  EXPECT_EQ(single.GetTargetForm(1), &single);
  EXPECT_EQ(single.GetMultiTarget()->GetRecord().targetNumber, 1);
  EXPECT_TRUE(single.GetTargetTracking()->GetRecord().keyframeList.empty());
  EXPECT_EQ(single.GetTargetTracking()->GetRecord().onlineKeyframesEnabled, "FALSE");
}

TEST_F(TrackingContextIniFiles, AssignmentCopiesEverySectionByValue) {
  vucTrackingContextIni ini;
  ASSERT_TRUE(ini.Load(WriteSetUp()));
  vucTrackingContextIni* box = ini.GetTargetForm(1);
  vucTrackingContextIni copy;
  EXPECT_FALSE(copy.IsEqual(*box));
  copy = *box;
  EXPECT_TRUE(copy.IsEqual(*box));
  EXPECT_EQ(copy.GetMinimization()->GetRecord().nbIterations, 3);
  EXPECT_EQ(copy.GetTargetTracking()->GetRecord().model, dir.Path("targets/box/box.pts"));
  EXPECT_TRUE(copy.GetFileName().empty()) << "the file name stays the form's own";
  EXPECT_EQ(copy.GetTargetFormCount(), 0);
  // Values, not shared sections: the source changes, the copy does not.
  box->GetMinimization()->GetRecord().nbIterations = 9;
  ini.GetGlobal()->GetRecord().calibrationFile = "other.tdir";
  EXPECT_EQ(copy.GetMinimization()->GetRecord().nbIterations, 3);
  EXPECT_EQ(copy.GetGlobal()->GetRecord().calibrationFile, dir.Path("camera.tdir"));
  EXPECT_FALSE(copy.IsEqual(*box));
  const vucTrackingContextIni& self = copy;
  copy = self;
  EXPECT_EQ(copy.GetMinimization()->GetRecord().nbIterations, 3);
}

TEST_F(TrackingContextIniFiles, ASetUpBecomesAContextAndItsXmlReloadsEqual) {
  vucTrackingContext context;
  ASSERT_TRUE(context.Load(WriteSetUp()));
  ASSERT_TRUE(std::filesystem::exists(dir.Path("tracker.xml")));
  vucMultiTargetConfig* targets = context.GetMultiTargetConfig();
  ASSERT_EQ(targets->GetChildCount(), 2);
  EXPECT_EQ(targets->GetRecord().nbMaxTargetToTrack, 2);
  EXPECT_EQ(targets->GetTarget(0)->GetRecord().targetName, "poster");
  EXPECT_EQ(targets->GetTarget(1)->GetRecord().targetName, "box");
  EXPECT_EQ(targets->GetTarget(0)->GetInterestPoints()->GetRecord().interestPointsMaxNumber,
            150 * 25);
  EXPECT_EQ(targets->GetTarget(0)->GetMinimization()->GetRecord().nbIterations, 7);
  EXPECT_EQ(targets->GetTarget(1)->GetMinimization()->GetRecord().nbIterations, 3);

  vucKeyframeManagerConfig* poster = targets->GetTarget(0)->GetKeyframeManager();
  ASSERT_EQ(poster->GetKeyframeCount(), 2);
  const vusKeyframeDesc* front = poster->GetKeyframeDesc(0);
  EXPECT_EQ(front->name, "poster_front.kf");
  EXPECT_TRUE(front->active);
  EXPECT_TRUE(front->IsPointingKeyframe());
  ASSERT_EQ(front->pointing->zones.size(), 1u);
  EXPECT_EQ(front->pointing->zones[0]->locU, 0.25f);
  // The auto-initialisation block is attached to it.
  EXPECT_TRUE(front->IsAutoInitKeyframe());
  EXPECT_EQ(front->detectorParams->Method, 1);
  EXPECT_FALSE(front->detectorParams->shareable);
  EXPECT_NEAR(front->translation[2], 300.0, 1e-6);
  // The page of a keyframe outside the list adds it inactive, with the
  // page's record but not marked as a pointing keyframe.
  const vusKeyframeDesc* side = poster->GetKeyframeDesc(1);
  EXPECT_EQ(side->name, "poster_side.kf");
  EXPECT_FALSE(side->active);
  EXPECT_FALSE(side->IsPointingKeyframe());
  EXPECT_EQ(side->pointing->Keyframe, "side.kf");
  EXPECT_EQ(targets->GetTarget(1)->GetKeyframeManager()->GetKeyframeCount(), 1);
  EXPECT_EQ(targets->GetTarget(1)->GetKeyframeManager()->GetMesh().GetNbTriangles(), 2u);
  // KEYFRAME keeps no region-of-interest flag here: UseOfflineKeyframesModelROI stays behind.
  EXPECT_FALSE(targets->GetTarget(1)->GetKeyframeManager()->GetKeyframeDesc(0)->computeIpOnRoi);

  const std::string xml = vuReadFile(dir.Path("tracker.xml"));
  EXPECT_NE(xml.find("<MODEL>./targets/box/box.pts</MODEL>"), std::string::npos);
  vucTrackingContext reloaded;
  ASSERT_TRUE(reloaded.Load(dir.Path("tracker.xml")));
  EXPECT_TRUE(reloaded.IsEqual(context));
}

// Pages are read against the keyframes as they are added: a page naming a
// listed keyframe in another letter case, or a keyframe an earlier page has
// added, adds nothing more.
TEST_F(TrackingContextIniFiles, APageAddsOnlyAKeyframeNotThereYet) {
  struct Case {
    const char* pages;
    std::vector<std::string> names;
    bool frontHasPage;
  } cases[] = {
      {"[PAGE] keyframe FRONT.KF [ENDPAGE]\n", {"poster_front.kf"}, true},
      {"[PAGE] keyframe side.kf [ENDPAGE]\n[PAGE] keyframe SIDE.kf [ENDPAGE]\n",
       {"poster_front.kf", "poster_side.kf"}, false},
      {"[PAGE] keyframe front.kf [ENDPAGE]\n[PAGE] keyframe Front.kf [ENDPAGE]\n"
       "[PAGE] keyframe side.kf [ENDPAGE]\n[PAGE] keyframe side.kf [ENDPAGE]\n",
       {"poster_front.kf", "poster_side.kf"}, true},
  };
  for (const Case& c : cases) {
    WriteSetUp();
    dir.WriteFile("targets/poster/Default.od", c.pages);
    vucTrackingContext context;
    ASSERT_TRUE(context.Load(dir.Path("tracker.ini"))) << c.pages;
    vucKeyframeManagerConfig* poster = context.GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManager();
    std::vector<std::string> names;
    for (int32_t k = 0; k < poster->GetKeyframeCount(); ++k)
      names.push_back(poster->GetKeyframeDesc(k)->name);
    EXPECT_EQ(names, c.names) << c.pages;
    EXPECT_EQ(poster->GetKeyframeDesc(0)->IsPointingKeyframe(), c.frontHasPage) << c.pages;
  }
}

TEST_F(TrackingContextIniFiles, FailuresClearTheContext) {
  struct Case {
    const char* file;
    std::string text;
    const char* warning;
    bool standardErrorOnly;  // a cause the readers add, not a warning of the log
  } cases[] = {
      {"Default.ai", "[POSTER] keyframe front.kf method 2\n", "the file ends before \"[END]\"",
       true},
      {"Default.ai", "[POSTER] method 2 [END]\n",
       "Default.ai\": a block names neither keyframe nor image\n", true},
      {"Default.ai", "[POSTER] imageName absent.bmp [END]\n",
       "AutoInit parsing : could not load the image", true},
      {"targets/poster/Default.od", "[PAGE] keyframe front.kf\n", "the file ends inside a page",
       true},
      // A page that names no keyframe file is read from the keyframe folder itself.
      {"targets/poster/Default.od", "[PAGE] keyframe front.kf [ENDPAGE]\n[PAGE] [ENDPAGE]\n",
       "could not load", false},
      {"targets/box/list.txt", "missing.kf\n", "could not load", false},
  };
  for (const Case& c : cases) {
    WriteSetUp();
    dir.WriteFile(c.file, c.text);
    vuLogCapture log;
    vuConsoleCapture console;
    vucTrackingContext context;
    EXPECT_FALSE(context.Load(dir.Path("tracker.ini"))) << c.file;
    EXPECT_EQ(log.Contains(c.warning), !c.standardErrorOnly) << c.file << ": " << log.Text();
    if (c.standardErrorOnly) {
      EXPECT_NE(console.Error().find(c.warning), std::string::npos) << console.Error();
    }
    EXPECT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 0);
  }
}

// A keyframe-list line longer than a read is read in pieces, each a line: the
// load goes on, the cause on standard error only.
TEST_F(TrackingContextIniFiles, ALongKeyframeListLineIsReadInPieces) {
  WriteSetUp();
  dir.WriteFile("targets/poster/list.txt", std::string(300, 'k') + "\nfront.kf\n");
  vuLogCapture log;
  vuConsoleCapture console;
  vucTrackingContextIni ini;
  ASSERT_TRUE(ini.Load(dir.Path("tracker.ini"))) << log.Text();
  EXPECT_EQ(ini.GetTargetForm(0)->GetTargetTracking()->GetRecord().keyframeList,
            (std::vector<std::string>{std::string(254, 'k'), std::string(46, 'k'), "front.kf"}));
  const char* cause = "line 1: longer than 254 characters";
  EXPECT_NE(console.Error().find(cause), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains(cause)) << log.Text();
}

// An empty target name is the folder separator alone: no critical error, and
// the load fails on the target file it names.
TEST_F(TrackingContextIniFiles, AnEmptyTargetNameFailsOnItsFile) {
  WriteSetUp();
  std::string text = vuReadFile(dir.Path("tracker.ini"));
  text.replace(text.find("targetName2 \"box\""), 18, "targetName2 \"\"");
  dir.WriteFile("tracker.ini", text);
  std::string boxes;
  SetMessageBoxHandler([&boxes](const char* caption, const char* message, int, int) {
    boxes += std::string(caption) + ": " + message;
    return 0;
  });
  vucTrackingContextIni ini;
  bool loaded = true;
  EXPECT_NO_THROW(loaded = ini.Load(dir.Path("tracker.ini")));
  SetMessageBoxHandler(nullptr);
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(boxes.empty()) << boxes;
}

// Any form answers the root form's target forms.
TEST_F(TrackingContextIniFiles, TargetFormsAreTheRootForms) {
  vucTrackingContextIni ini;
  ASSERT_TRUE(ini.Load(WriteSetUp()));
  vucTrackingContextIni* box = ini.GetTargetForm(1);
  ASSERT_NE(box, &ini);
  EXPECT_EQ(box->GetTargetForm(0), ini.GetTargetForm(0));
  EXPECT_EQ(box->GetTargetForm(1), box);
}

// A failed load or a Clear resets the form and keeps its target forms,
// each cleared; only the next load drops them.
TEST_F(TrackingContextIniFiles, ClearKeepsTheTargetFormsCleared) {
  vucTrackingContextIni ini;
  ASSERT_TRUE(ini.Load(WriteSetUp()));
  ini.Clear();
  ASSERT_EQ(ini.GetTargetFormCount(), 2);
  EXPECT_TRUE(ini.GetFileName().empty());
  for (int32_t i = 0; i < 2; ++i) {
    vucTrackingContextIni* form = ini.GetTargetForm(i);
    EXPECT_NE(form, &ini);
    EXPECT_TRUE(form->GetFileName().empty()) << i;
    EXPECT_TRUE(form->GetTargetTracking()->GetRecord().keyframeList.empty()) << i;
  }
  EXPECT_EQ(ini.GetTargetForm(1)->GetMinimization()->GetRecord().nbIterations,
            ini.GetMinimization()->GetRecord().nbIterations);  // both at the default
  EXPECT_NE(ini.GetTargetForm(1)->GetMinimization(), ini.GetMinimization());

  // The second target file is missing: the first target form stays, cleared.
  std::filesystem::remove(dir.Path("targets/box/tracker.ini"));
  vucTrackingContextIni failed;
  EXPECT_FALSE(failed.Load(dir.Path("tracker.ini")));
  ASSERT_EQ(failed.GetTargetFormCount(), 1);
  vucTrackingContextIni* poster = failed.GetTargetForm(0);
  EXPECT_NE(poster, &failed);
  EXPECT_TRUE(poster->GetFileName().empty());
  EXPECT_EQ(poster->GetTargetTracking()->GetRecord().planeWidth, 1.0);  // 100 in its file
  EXPECT_EQ(failed.GetMultiTarget()->GetRecord().targetNumber, 1);
  ASSERT_TRUE(failed.Load(WriteSetUp()));
  EXPECT_EQ(failed.GetTargetFormCount(), 2);
}

// A line whose quotes do not pair is warned of, with its file and line, and
// left out; the lines after it are read.
TEST_F(TrackingContextIniFiles, ALineWithUnpairedQuotesIsSkipped) {
  dir.WriteFile("quotes.ini",
                "[GLOBAL]\nCalibrationFile \"broken\nCalibrationFile \"c.tdir\"\n"
                "[TARGET_TRACKING]\nTargetType PLANAR_TARGET\nModel \"a\" \"b\n"
                "KeyframesFile \"none.txt\"\nPlaneWidth 42\n");
  vuLogCapture log;
  vuConsoleCapture console;
  vucTrackingContextIni ini;
  ASSERT_TRUE(ini.Load(dir.Path("quotes.ini"))) << log.Text();
  EXPECT_EQ(ini.GetGlobal()->GetRecord().calibrationFile, dir.Path("c.tdir"));
  const vusRUD_TargetTrackingIniRecord& tracking = ini.GetTargetTracking()->GetRecord();
  EXPECT_EQ(vuRUD::LastPathComponent(tracking.model), "Wireframe.x.pts");  // the default
  EXPECT_EQ(tracking.planeWidth, 42.0);
  // The reader's causes reach standard error, not the log.
  for (const char* line : {"line 2: invalid quote number", "line 6: invalid quote number"}) {
    const std::string cause = std::string("INI file \"") + dir.Path("quotes.ini") + "\", " + line;
    EXPECT_NE(console.Error().find(cause), std::string::npos) << console.Error();
    EXPECT_FALSE(log.Contains(cause)) << log.Text();
  }

  // An unknown section or key: read past, its cause on standard error only.
  dir.WriteFile("unknown.ini",
                "[GLOBAL]\nCalibrationFile \"c.tdir\"\nNoSuchKey 3\n[NO_SUCH_SECTION]\nA 1\n"
                "[TARGET_TRACKING]\nTargetType PLANAR_TARGET\nKeyframesFile \"none.txt\"\n");
  vuLogCapture unknownLog;
  vuConsoleCapture unknownConsole;
  vucTrackingContextIni unknown;
  ASSERT_TRUE(unknown.Load(dir.Path("unknown.ini")));
  for (const char* cause : {"line 3: unknown key NoSuchKey in [GLOBAL]",
                            "unknown section [NO_SUCH_SECTION]"}) {
    EXPECT_NE(unknownConsole.Error().find(cause), std::string::npos) << unknownConsole.Error();
    EXPECT_FALSE(unknownLog.Contains(cause)) << unknownLog.Text();
  }
}

// A file name that cannot be made absolute is a critical error: its box, then
// the raise; the context, or the one a reload keeps, is whole afterwards.
TEST_F(TrackingContextIniFiles, AFileNameThatCannotBeResolvedIsRaised) {
  std::string boxes;
  SetMessageBoxHandler([&boxes](const char* caption, const char* text, int, int) {
    boxes += std::string(caption) + ": " + text;
    return 0;
  });
  WriteSetUp();
  vucTrackingContext kept;
  ASSERT_TRUE(kept.Load(dir.Path("tracker.ini")));
  dir.WriteFile("targets/box/tracker.ini",
                "[TARGET_TRACKING]\nTargetType CLASSIC_3D_TARGET\nModel \"\"\n");
  vuLogCapture log;
  vucTrackingContext context;
  EXPECT_THROW(context.Load(dir.Path("tracker.ini")), vucStructuredException);
  EXPECT_EQ(context.GetMultiTargetConfig()->GetChildCount(), 0);
  EXPECT_NE(boxes.find("CRITICAL ERROR MIRADOR: The parameter 'Model' in section [TARGET_TRACKING] "
                       "is not filled correctly"),
            std::string::npos)
      << boxes;
  EXPECT_THROW(kept.LoadOrKeep(dir.Path("tracker.ini")), vucStructuredException);
  EXPECT_EQ(kept.GetMultiTargetConfig()->GetChildCount(), 2);
  SetMessageBoxHandler(nullptr);
}

TEST(TargetTrackingConfigIni, WritersAndKeyframeList) {
  vuTest::ScratchDirectory dir;
  vucRUDBinderRegistryUse registry;
  vucTargetTrackingConfigIni section;
  section.GetRecord().useGPUforBackProjection = true;
  section.GetRecord().targetType = VU_TARGET_CLASSIC_3D;
  section.GetRecord().keyframesFile = dir.Path("list.txt");
  ASSERT_TRUE(section.WriteTargetIni(dir.Path("target.ini")));
  const std::string text = vuReadFile(dir.Path("target.ini"));
  for (const char* line : {"[TARGET_TRACKING]\n", "TargetType \"CLASSIC_3D_TARGET\"\n",
                           "UseGPUforBackProjection true\n", "PickNearestFacet false\n",
                           "PlaneWidth 1.000000\n", "Model \"Wireframe.x.pts\"\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;

  ASSERT_TRUE(section.ResetKeyframeList());
  ASSERT_TRUE(section.AppendKeyframe("a.kf"));
  ASSERT_TRUE(section.AppendKeyframe("b.kf"));
  section.GetRecord().keyframeList.clear();
  ASSERT_TRUE(section.ReadKeyframeList());
  EXPECT_EQ(section.GetRecord().keyframeList, (std::vector<std::string>{"a.kf", "b.kf"}));
  // A write that fails only when the file is closed (a full device).
  section.GetRecord().keyframesFile = "/dev/full";
  EXPECT_FALSE(section.AppendKeyframe("c.kf"));
  EXPECT_EQ(section.GetRecord().keyframeList, (std::vector<std::string>{"a.kf", "b.kf"}));
  section.GetRecord().keyframesFile.clear();
  EXPECT_FALSE(section.AppendKeyframe("c.kf"));
  EXPECT_FALSE(section.WriteTargetIni(dir.Path("absent/target.ini")));

  // The type's name is the one the section's own binder reads: a binder with
  // the panorama type names 4 and 5 otherwise.
  vucTargetTrackingIniBinder panoramaBinder(true);
  section.SetBinder(&panoramaBinder);
  for (const auto& type : {std::make_pair(4, "TargetType \"PANORAMA_TAGET\"\n"),
                           std::make_pair(5, "TargetType \"UNDEFINED_TARGET\"\n")}) {
    section.GetRecord().targetType = type.first;
    ASSERT_TRUE(section.WriteTargetIni(dir.Path("panorama.ini")));
    EXPECT_NE(vuReadFile(dir.Path("panorama.ini")).find(type.second), std::string::npos)
        << type.first;
  }

  // The form's own files read back through the INI reader.
  vucMultiTargetConfigIni multi;
  multi.GetRecord().targetNumber = 2;
  multi.GetRecord().targetName[0] = "first";
  multi.GetRecord().targetName[1] = "second";
  ASSERT_TRUE(multi.WriteMultiTargetIni(dir.Path("multi.ini")));
  EXPECT_NE(vuReadFile(dir.Path("multi.ini")).find("targetName2 \"second\"\n"), std::string::npos);
}

}  // namespace
