/*
 * Exercises the commands that create, remove, load, rename, copy, reset and switch tracked
 * objects. Two sides are compared throughout: the target configuration in the context and the
 * running objects built from it. Some operations rebuild or reconfigure the objects while others
 * write the configuration only, and the tests pin down which does what. Requests arrive as command
 * text, through handlers that take the argument text, or as direct calls on the application.
 * Targets and objects are addressed by the same index, so a removal shifts the later ones, and
 * refused input must leave things as they were.
 */
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuCameraParameters.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "geometry/Geometry/vuMesh3D.h"
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include "tests/support/vuConsoleCapture.h"
#include "tests/tracker/RUD/App/Commands/vuCommandTestSupport.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "vuLogCapture.h"

namespace {

// A host-fed application whose context holds two planar targets, "Poster"
// (200.7 x 100) and "Card" (-3.9 x 54), tracking at most one at a time.
class TargetCommands : public vuTest::TrackingCommandTest {
 protected:
  // The targets must be in the context before Start, which builds the tracked objects from them.
  // The limit of 1 lies below the number of targets, so a command that raises it can be seen to do
  // so.
  void SetUp() override {
    // The fractions tell cutting off from rounding: a width of 200.7 is answered as 200 and Card's
    // -3.9 as -3, not as 201 or -4.
    AddTarget("Poster", VU_TARGET_PLANAR, 200.7, 100.0);
    AddTarget("Card", VU_TARGET_PLANAR, -3.9, 54.0);
    Targets()->GetRecord().nbMaxTargetToTrack = 1;
    Start();
  }
};

// A bad index gives the word error for a name, but an empty answer for a type or a plane size. An
// index is read from its leading digits, so 1abc means 1 while x is refused. Index 2 is the first
// one past the end.
TEST_F(TargetCommands, GetCommandsAnswerFromTheContextAndRefuseBadIndices) {
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"GetNbObjectToTrack", "2"},      {"GetTargetNumber", "2"},
      {"GetObjectName;1", "Card"},      {"GetObjectName;2", "error"},
      {"GetObjectName;5", "error"},     {"GetObjectName;-1", "error"},
      {"GetObjectName;x", "error"},     {"GetObjectName;1abc", "Card"},
      {"GetObjectType;0", "2"},         {"GetObjectType;2", ""},
      {"GetPlaneWidth;0", "200"},       {"GetPlaneWidth;1", "-3"},
      {"GetPlaneHeight;1", "54"},       {"GetPlaneHeight;-1", ""},
      {"GetPlaneWidth;", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, Get(c.command)) << c.command;
}

TEST_F(TargetCommands, CreateObjectAddsANamedTargetAndRebuildsTheObjectsInPlace) {
  // Kept for the comparison below: creating a target refills this manager instead of replacing it,
  // so the pointer remains usable for reading the new count and objects.
  const vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  app.ExecuteSetCommand("CreateObject;Box");
  ASSERT_EQ(3, Targets()->GetChildCount());
  EXPECT_EQ("Box", Targets()->GetTarget(2)->GetRecord().targetName);
  EXPECT_EQ(VU_TARGET_UNDEFINED, Tracking(2).targetType);  // section defaults applied
  // Adding a target raises the limit along with it, from the fixture's 1 to 2.
  EXPECT_EQ(2, Targets()->GetRecord().nbMaxTargetToTrack);
  EXPECT_EQ(manager, app.GetTrackingManager());
  EXPECT_EQ(3, manager->GetCount());
  EXPECT_GT(manager->GetObject(0)->GetFovX(), 0.0);  // fields of view follow the rebuild
  EXPECT_EQ("3", Get("GetNbObjectToTrack"));
  EXPECT_EQ("Box", Get("GetObjectName;2"));
}

TEST_F(TargetCommands, RemoveObjectShiftsTheTargetsAndKeepsTheLimitAtZero) {
  // With the limit already at 0, a removal must not take it down to -1.
  Targets()->GetRecord().nbMaxTargetToTrack = 0;
  const char* refused[] = {"RemoveObject;2", "RemoveObject;-1", "RemoveObject;none"};
  for (const char* command : refused) {
    app.ExecuteSetCommand(command);
    EXPECT_EQ(2, Targets()->GetChildCount()) << command;
  }
  app.ExecuteSetCommand("RemoveObject;0");
  EXPECT_EQ(0, Targets()->GetRecord().nbMaxTargetToTrack);
  // Card was target 1 and moves to index 0 once Poster is gone, so an index noted before a removal
  // may name another target afterwards.
  EXPECT_EQ("Card", Get("GetObjectName;0"));
  EXPECT_EQ("1", Get("GetTargetNumber"));
  // The new manager takes frames of the processing size.
  ASSERT_NE(nullptr, app.GetTrackingManager()->GetCurrentFrame());
  // One byte per pixel at 320 x 240. Process is handed a bare pointer without a size, so the
  // buffer has to be this large.
  std::vector<uint8_t> frame(320 * 240, 7);
  EXPECT_EQ(0, app.Process(frame.data()));
}

// Each row starts with the detection flag the rows above left. Type 3 has to come first, as it is
// the one row that shows the flag still unset; type 1 then sets it and no later row clears it, not
// even the type -1.
TEST_F(TargetCommands, SetObjectTypeWritesTheConfigurationOnly) {
  struct Case {
    const char* command;
    int32_t type;
    bool objectDetection;
  } cases[] = {
      {"SetObjectType;0;3", 3, false},  // not auto-initialised: detection left as it was
      {"SetObjectType;0;1", 1, true},
      {"SetObjectType;0;2", 2, true},   // stays set once set
      {"SetObjectType;0;9", 9, true},   // no such type: written as given, the object warns
      {"SetObjectType;0;-1", -1, true},
      {"SetObjectType;0;", -1, true},   // no number: nothing written
  };
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.type, Tracking(0).targetType) << c.command;
    EXPECT_EQ(c.objectDetection, Targets()->GetTarget(0)->GetAutoInitialization()->GetRecord()
                                     .useObjectDetectionForAutoInit) << c.command;
  }
  // The refused type must not land on a neighbouring target either, so Card is checked to be still
  // planar.
  app.ExecuteSetCommand("SetObjectType;5;0");  // no target 5: nothing anywhere
  EXPECT_EQ(VU_TARGET_PLANAR, Tracking(1).targetType);
}

TEST_F(TargetCommands, SetPlaneSizeStoresWholeNumbersAsReals) {
  app.ExecuteSetCommand("SetPlaneSize;0;210;297");
  EXPECT_DOUBLE_EQ(210.0, Tracking(0).planeWidth);
  EXPECT_DOUBLE_EQ(297.0, Tracking(0).planeHeight);
  EXPECT_EQ("210", Get("GetPlaneWidth;0"));
  EXPECT_EQ("297", Get("GetPlaneHeight;0"));
  // The last of these names a valid target and a width but no height. Nothing is stored then, not
  // even the 5, so Card keeps both of its former sizes.
  const char* refused[] = {"SetPlaneSize;2;1;1", "SetPlaneSize;-1;1;1", "SetPlaneSize;1;5;"};
  for (const char* command : refused) app.ExecuteSetCommand(command);
  EXPECT_DOUBLE_EQ(-3.9, Tracking(1).planeWidth);
  EXPECT_DOUBLE_EQ(54.0, Tracking(1).planeHeight);
}

// Only what the objects themselves report (Box has no geometry) is logged.
TEST_F(TargetCommands, RebuildingAndReconfiguringAddNoLogLineOfTheirOwn) {
  vuLogCapture log{-1};
  // The order matters: Box becomes target 2 when it is created, and the last command removes that
  // same target, which leaves the two objects counted below.
  for (const char* command : {"CreateObject;Box", "SetPlaneSize;0;210;297", "RemoveObject;2"})
    app.ExecuteSetCommand(command);
  EXPECT_EQ(2, app.GetTrackingManager()->GetCount());
  // Messages at other levels may pass, since the objects report their own troubles; a debug or
  // trace line fails the test and is shown with its text.
  for (const auto& record : log.Records())
    EXPECT_TRUE(record.level != vucLogLevel_Debug && record.level != vucLogLevel_Trace)
        << record.message;
}

TEST_F(TargetCommands, PauseTrackingSetsAndClearsTheFlag) {
  const struct {
    const char* command;
    bool paused;
  } cases[] = {{"PauseTracking;TRUE", true}, {"PauseTracking;maybe", true},
               {"PauseTracking;false", false}};
  // The word maybe is sent while the flag is set, so reading an unknown word as false would show.
  for (const auto& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.paused, app.IsTrackingPaused()) << c.command;
  }
}

// A tracking file as a user writes it: one planar target, no keyframes.
const char kOtherFile[] = R"(<?xml version="1.0" standalone="yes" ?>
<VU>
    <MiradorRUD>
        <MULTI_TARGET>
            <NBMAXTARGETTOTRACK>1</NBMAXTARGETTOTRACK>
            <TARGET>
                <TARGETNAME>Label</TARGETNAME>
                <TARGET_TRACKING>
                    <TARGETTYPE>PLANAR_TARGET</TARGETTYPE>
                    <PLANEWIDTH>80.0</PLANEWIDTH>
                    <PLANEHEIGHT>40.0</PLANEHEIGHT>
                </TARGET_TRACKING>
            </TARGET>
        </MULTI_TARGET>
    </MiradorRUD>
</VU>
)";

TEST_F(TargetCommands, TargetsOfAnotherFileAreCountedNamedAndLoaded) {
  // The temporary stream is closed at the end of this statement, so the whole file is written
  // before a command opens it.
  std::ofstream(scratch.Path() / "other.xml") << kOtherFile;
  const std::string file = (scratch.Path() / "other.xml").string();
  // These queries look into a file without adding its targets: the context still holds two when it
  // is counted further down. A missing file answers 0 or an empty name.
  EXPECT_EQ("1", Get("GetNbObjectFromFile;" + file));
  EXPECT_EQ("Label", Get("GetNameObjectLoaded;" + file + ";0"));
  EXPECT_EQ("", Get("GetNameObjectLoaded;" + file + ";1"));
  EXPECT_EQ("0", Get("GetNbObjectFromFile;missing.xml"));
  EXPECT_EQ("", Get("GetNameObjectLoaded;missing.xml;0"));
  // A file whose reading stops at a second target's unknown type: what was
  // read before still counts.
  std::string torn = kOtherFile;
  // Inserts the second target just before the closing tag, so that Label has been read when the
  // reader meets the unknown type. Both are counted, hence the 2 below.
  torn.insert(torn.find("</MULTI_TARGET>"),
              "<TARGET><TARGETNAME>Torn</TARGETNAME><TARGET_TRACKING>"
              "<TARGETTYPE>ROUND_TARGET</TARGETTYPE></TARGET_TRACKING></TARGET>");
  std::ofstream(scratch.Path() / "torn.xml") << torn;
  const std::string tornFile = (scratch.Path() / "torn.xml").string();
  EXPECT_EQ("2", Get("GetNbObjectFromFile;" + tornFile));
  EXPECT_EQ("Label", Get("GetNameObjectLoaded;" + tornFile + ";0"));

  // This camera belongs to the whole process and outlives the test. Its fx is saved, set to 512 as
  // a marker that a load would overwrite, and put back at the end. Without such a camera these
  // checks are skipped.
  vucCameraBaseConfig* camera = GetCameraBaseConfig();
  const double fx = camera ? camera->parameters.fx : 0.0;
  if (camera) camera->parameters.fx = 512.0;
  {
    // Both captures end with this block, so they hold the output of the two refused loads and
    // nothing of the successful one that follows.
    vuLogCapture log{-1};
    vuConsoleCapture console;
    app.ExecuteSetCommand("LoadObject;missing.xml;0");
    // Unlike the missing file, this one can be read but holds a single target, so the refusal
    // comes from the index 3.
    app.ExecuteSetCommand("LoadObject;" + file + ";3");
    EXPECT_EQ(2, Targets()->GetChildCount());
    EXPECT_NE(std::string::npos, console.Error().find("No target 3 in tracking file '" + file))
        << console.Error();
    EXPECT_FALSE(log.Contains("No target")) << log.Text();
  }
  if (camera) {
    EXPECT_EQ(512.0, camera->parameters.fx);  // a failed load keeps the running camera
  }

  // The loaded target is appended behind Poster and Card as index 2, and the running objects grow
  // to three with it.
  app.ExecuteSetCommand("LoadObject;" + file + ";0");
  ASSERT_EQ(3, Targets()->GetChildCount());
  EXPECT_EQ("Label", Get("GetObjectName;2"));
  EXPECT_DOUBLE_EQ(80.0, Tracking(2).planeWidth);
  EXPECT_EQ(3, app.GetTrackingManager()->GetCount());
  if (camera) camera->parameters.fx = fx;
}

// The bundled sample is processed at 320 x 240, not at the process-wide
// camera's own size: its target and keyframe still come in.
TEST_F(TargetCommands, TargetWithKeyframesOfTheSampleIsLoaded) {
  // The last field picks target 0 of the sample. It is called Card, like the fixture's second
  // target, and is still taken in at index 2; after this the index, not the name, tells the two
  // apart.
  app.ExecuteSetCommand(std::string("LoadObject;") + VU_SAMPLES_DIR +
                        "/planar_target/tracker.xml;0");
  ASSERT_EQ(3, Targets()->GetChildCount());
  EXPECT_EQ("Card", Get("GetObjectName;2"));
  EXPECT_EQ(1, Targets()->GetTarget(2)->GetKeyframeManager()->GetKeyframeCount());
  EXPECT_EQ(3, app.GetTrackingManager()->GetCount());
}

// The typed accessors return the real width of 200.7 where the command answers 200. A missing
// target gives -1 for the type, 0.0 for a size and an empty name, so a size of 0.0 alone does not
// tell a missing target from a flat one.
TEST_F(TargetCommands, TargetAccessorsAndNameTestsReadTheConfiguration) {
  EXPECT_EQ(1, app.GetMaxTargetsToTrack());
  EXPECT_EQ(VU_TARGET_PLANAR, app.GetTargetType(1));
  EXPECT_DOUBLE_EQ(200.7, app.GetTargetPlaneWidth(0));
  EXPECT_DOUBLE_EQ(54.0, app.GetTargetPlaneHeight(1));
  EXPECT_EQ("Card", app.GetTargetName(1));
  for (int32_t missing : {2, -1}) {
    EXPECT_EQ(-1, app.GetTargetType(missing)) << missing;
    EXPECT_EQ(0.0, app.GetTargetPlaneWidth(missing)) << missing;
    EXPECT_EQ(0.0, app.GetTargetPlaneHeight(missing)) << missing;
    EXPECT_EQ("", app.GetTargetName(missing)) << missing;
  }
  EXPECT_TRUE(app.IsTargetNameUsed("Card"));
  EXPECT_FALSE(app.IsTargetNameUsed("card"));
  EXPECT_FALSE(app.HasDuplicateTargetNames());

  // The renaming handler: a missing target or index changes nothing.
  for (const char* refused : {"2;Poster", "-1;Poster", "x;Poster"}) {
    // The handler is called directly and takes only the text after the command name: the index,
    // then the new name.
    RenameObject(refused, app);
    EXPECT_EQ("Poster", app.GetTargetName(0)) << refused;
    EXPECT_EQ("Card", app.GetTargetName(1)) << refused;
  }
  // Renaming accepts a name already in use. Both targets are now called Poster, and Card is free
  // again.
  RenameObject("1;Poster", app);
  EXPECT_EQ("Poster", app.GetTargetName(1));
  EXPECT_FALSE(app.IsTargetNameUsed("Card"));
  EXPECT_TRUE(app.HasDuplicateTargetNames());
}

TEST_F(TargetCommands, CopiesTakeAFreeNameAndRebuildTheObjects) {
  // The result is the index of the copy, which is appended behind the two existing targets.
  EXPECT_EQ(2, app.CopyTarget(0));
  EXPECT_EQ("copy_Poster", app.GetTargetName(2));
  EXPECT_DOUBLE_EQ(200.7, Tracking(2).planeWidth);
  EXPECT_EQ(VU_TARGET_PLANAR, Tracking(2).targetType);
  EXPECT_EQ("Poster", app.GetTargetName(0));  // the original stays
  EXPECT_EQ(3, app.GetTrackingManager()->GetCount());
  // A copy raises the limit too, from 1 to 2.
  EXPECT_EQ(2, app.GetMaxTargetsToTrack());
  // The name copy_Poster is taken by now, so the prefix is put in front once more to reach a free
  // one.
  EXPECT_EQ(3, app.CopyTarget(0));
  EXPECT_EQ("copy_copy_Poster", app.GetTargetName(3));
  EXPECT_FALSE(app.HasDuplicateTargetNames());
  // The targets now fill indices 0 to 3, so 4 is the first past the end. Both refusals return -1
  // and add neither a target nor an object.
  EXPECT_EQ(-1, app.CopyTarget(4));
  EXPECT_EQ(-1, app.CopyTarget(-1));
  EXPECT_EQ(4, Targets()->GetChildCount());
  EXPECT_EQ(4, app.GetTrackingManager()->GetCount());
}

TEST_F(TargetCommands, ModelAndFaceFilesAreWrittenToTheConfigurationOnly) {
  // Held as a copy and compared with the object's name after both writes, which shows that the
  // running object was not configured again.
  const std::string running = app.GetTrackingManager()->GetObject(1)->GetModelName();
  EXPECT_TRUE(app.SetTargetModelFile(1, "box.pts"));
  EXPECT_EQ("box.pts", Tracking(1).model);
  // This refers to the live record and so shows the later write, while cascade is a copy taken
  // before it. Were cascade a reference too, the check below would compare the record with itself.
  const vusRUD_FaceTrackingRecord& face = Targets()->GetTarget(1)->GetFaceTracking()->GetRecord();
  const std::string cascade = face.headCascadeClassifier;
  // Replaces the box.pts written above, since both calls store into the same model field.
  EXPECT_TRUE(app.SetTargetFaceFile(1, "head.pts"));
  EXPECT_EQ("head.pts", Tracking(1).model);
  EXPECT_EQ("head.pts.txt", face.indicePointFeature);  // the index file named after the model
  EXPECT_EQ(cascade, face.headCascadeClassifier);
  EXPECT_EQ(running, app.GetTrackingManager()->GetObject(1)->GetModelName());
  EXPECT_FALSE(app.SetTargetModelFile(2, "box.pts"));
  EXPECT_FALSE(app.SetTargetFaceFile(-1, "face.xml"));
}

TEST_F(TargetCommands, ResetTargetRestoresTheDefaultsAndReconfiguresItsObject) {
  // The expected values come from a freshly reset configuration, so the test holds whatever the
  // defaults are.
  vucTargetConfig defaults;
  defaults.Reset();
  // The pointer is used again after the reset, to show that the object was not replaced and to
  // read the type it has then.
  const vucRUD_ObjectTracking* card = app.GetTrackingManager()->GetObject(1);
  ASSERT_DOUBLE_EQ(54.0, card->GetPlaneHeight());
  EXPECT_TRUE(app.ResetTarget(1));
  EXPECT_EQ(defaults.GetRecord().targetName, app.GetTargetName(1));
  EXPECT_EQ(defaults.GetTargetTracking()->GetRecord().targetType, Tracking(1).targetType);
  EXPECT_EQ(defaults.GetTargetTracking()->GetRecord().planeHeight, Tracking(1).planeHeight);
  EXPECT_EQ(card, app.GetTrackingManager()->GetObject(1));  // configured again in place
  EXPECT_EQ(defaults.GetTargetTracking()->GetRecord().targetType, card->GetTargetType());
  EXPECT_EQ("Poster", app.GetTargetName(0));
  EXPECT_DOUBLE_EQ(200.7, Tracking(0).planeWidth);
  EXPECT_FALSE(app.ResetTarget(2));
  EXPECT_FALSE(app.ResetTarget(-1));
}

// A target whose keyframes were taken with another camera than the running
// one is refused: nothing changes, the cause on standard error only.
TEST_F(TargetCommands, TargetOfAnotherCameraIsRefused) {
  auto target = std::make_unique<vucTargetConfig>();
  target->Reset();
  target->GetRecord().targetName = "Other";
  vucKeyframeManagerConfig* keyframes = target->GetKeyframeManager();
  vusCameraParameters other = ProcessCameraParameters();
  // Doubling and adding 1 gives a different value even when the running fx is 0, which doubling
  // alone would leave equal.
  other.current.fx = 2 * other.current.fx + 1.0;
  // The camera and mesh set here are the ones the keyframe below uses. It therefore fits its own
  // target and is accepted by AddKeyframe, which leaves the refusal to the tracking context.
  keyframes->SetCameraRecord(other);
  keyframes->SetMesh(*CreatePlaneMesh(2.0, 1.0, 2, 2));
  cv::Mat image(48, 64, CV_8UC1, cv::Scalar(90));
  // The header owns no pixels but points into image, which has to stay alive for as long as the
  // header is in use.
  IplImage header = cvIplImage(image);
  vusKeyframeDesc kf;
  kf.name = "front";
  kf.camera = other.current;
  kf.SetImage(&header);
  kf.mesh = &keyframes->GetMesh();
  ASSERT_GE(keyframes->AddKeyframe(kf), 0);

  vuLogCapture log{-1};
  vuConsoleCapture console;
  // Ownership passes to the call, so target is empty afterwards and must not be used again.
  AddTargetAndRebuild(app, std::move(target));
  EXPECT_EQ(2, Targets()->GetChildCount());
  EXPECT_NE(std::string::npos,
            console.Error().find("Target 'Other' refused by the tracking context"))
      << console.Error();
  EXPECT_FALSE(log.Contains("refused by the tracking context")) << log.Text();
}

// "Card" auto-initialises through two detectors, one per auto-initialisation
// keyframe; "Poster" starts from its keyframe.
class TrackingSwitches : public vuTest::TrackingCommandTest {
 protected:
  void SetUp() override {
    AddTarget("Card", VU_TARGET_PLANAR_AUTOINIT, 200, 100);
    // The keyframes are flagged before Start, because the detectors are made from the flagged
    // ones: two flags give two detectors.
    for (const char* name : {"front", "back"})
      AddKeyframe(0, name).detectorParams->IsAutoInitKeyframe = true;
    AddTarget("Poster", VU_TARGET_PLANAR, 200, 100);
    AddKeyframe(1, "front");
    Start();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use detectors 0
    // and 1 without checking for them again.
    ASSERT_NE(nullptr, Detection());
    ASSERT_EQ(2, Detection()->GetDetectorCount());
  }
  vucRUD_ObjectTracking* Object(int i) { return app.GetTrackingManager()->GetObject(i); }
  // Object 0 is Card. Poster, object 1, detects nothing and serves the tests as a refused case.
  vucObjectDetectionManager* Detection() { return Object(0)->GetDetectionManager(); }
};

// Both detectors start active and each row builds on the one before. The fields are the switch,
// the object and the detector, so the first row turns off detector 1 of object 0. The refused rows
// ask for true while detector 0 is off, so a switch applied to the wrong place would show there.
TEST_F(TrackingSwitches, AutoInitDetectorsAreSwitchedOneByOne) {
  struct Case {
    const char* command;
    bool first, second;
  } cases[] = {
      {"ActivateAutoInitObjects;false;0;1", true, false},
      {"ActivateAutoInitObject;false;0;0", false, false},  // the same command
      {"ActivateAutoInitObjects;true;0;1", false, true},
      {"ActivateAutoInitObjects;true;0;2", false, true},  // no detector 2
      {"ActivateAutoInitObjects;true;0;-1", false, true},
      {"ActivateAutoInitObjects;true;1;0", false, true},  // object 1 detects nothing
      {"ActivateAutoInitObjects;true;7;0", false, true},
  };
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.first, Detection()->IsDetectorActive(0)) << c.command;
    EXPECT_EQ(c.second, Detection()->IsDetectorActive(1)) << c.command;
  }
}

// Most refused rows ask for the opposite of the present state: true for objects 1 and 7 while the
// detectors are off, and false for object x while they are on. An unreadable switch, x, changes
// nothing either.
TEST_F(TrackingSwitches, EveryDetectorOfAnObjectIsSwitchedTogether) {
  struct Case {
    const char* arguments;
    bool active;
  } cases[] = {
      {"false;0", false}, {"true;1", false},  // object 1 detects nothing
      {"true;7", false},  {"x;0", false},     {"true;0", true},
      {"false;x", true},
  };
  for (const Case& c : cases) {
    ActivateObjectDetectors(c.arguments, app);
    EXPECT_EQ(c.active, Detection()->IsDetectorActive(0)) << c.arguments;
    EXPECT_EQ(c.active, Detection()->IsDetectorActive(1)) << c.arguments;
  }
  // The direct call reports whether there was anything to switch: object 1 has no detectors and
  // object 2 does not exist, so both return false and object 0 keeps its detectors off.
  EXPECT_TRUE(app.ActivateObjectDetectors(0, false));
  EXPECT_FALSE(Detection()->IsDetectorActive(0));
  EXPECT_FALSE(app.ActivateObjectDetectors(1, true));
  EXPECT_FALSE(app.ActivateObjectDetectors(2, true));
  EXPECT_FALSE(Detection()->IsDetectorActive(1));
}

TEST_F(TrackingSwitches, ResetObjectStartsTheObjectAgain) {
  // Everything is switched off first, so that each restart shows as a change of state. The state
  // an object restarts in follows from its target: Poster goes to INIT, the auto-initialised Card
  // to AUTOINIT.
  app.ExecuteSetCommand("ActivateAllTracking;false");
  ASSERT_EQ(VU_RUD_STATE_OFF, Object(1)->GetState());
  EXPECT_TRUE(app.ResetObject(1));
  EXPECT_EQ(VU_RUD_STATE_INIT, Object(1)->GetState());
  // Still off, since a reset reaches only the object it names.
  EXPECT_EQ(VU_RUD_STATE_OFF, Object(0)->GetState());
  EXPECT_TRUE(app.ResetObject(0));
  EXPECT_EQ(VU_RUD_STATE_AUTOINIT, Object(0)->GetState());
  EXPECT_FALSE(app.ResetObject(2));
  EXPECT_FALSE(app.ResetObject(-1));
}

// An object without the detector named: nothing changes, and why reaches
// standard error only.
TEST_F(TrackingSwitches, AMissingDetectorIsReportedOnStandardErrorOnly) {
  vuLogCapture log{-1};
  vuConsoleCapture console;
  app.ExecuteSetCommand("ActivateAutoInitObjects;false;0;2");
  EXPECT_TRUE(Detection()->IsDetectorActive(0));
  EXPECT_TRUE(Detection()->IsDetectorActive(1));
  // The line break is part of the text looked for, so the message has to end right after the
  // detector number.
  EXPECT_NE(std::string::npos, console.Error().find("Object 0 has no detector 2\n"))
      << console.Error();
  EXPECT_FALSE(log.Contains("has no detector")) << log.Text();
}

// Switching one object changes its state, and for Card its detectors too, but not the
// application's flag. After everything is off, turning object 0 on brings Card to AUTOINIT with
// both detectors active while the flag stays false. ActivateAllTracking changes the objects and
// the flag together. The rows build on each other, and the one for object 4 changes nothing.
TEST_F(TrackingSwitches, TrackingIsSwitchedPerObjectOrForAll) {
  struct Case {
    const char* command;
    int card, poster;
    bool detectors, enabled;
  } cases[] = {
      {"ActivateObjectTracking;false;1", VU_RUD_STATE_AUTOINIT, VU_RUD_STATE_OFF, true, true},
      {"ActivateObjectTracking;true;1", VU_RUD_STATE_AUTOINIT, VU_RUD_STATE_INIT, true, true},
      {"ActivateObjectTracking;false;4", VU_RUD_STATE_AUTOINIT, VU_RUD_STATE_INIT, true, true},
      {"ActivateAllTracking;false", VU_RUD_STATE_OFF, VU_RUD_STATE_OFF, false, false},
      {"ActivateObjectTracking;true;0", VU_RUD_STATE_AUTOINIT, VU_RUD_STATE_OFF, true, false},
      {"ActivateAllTracking;true", VU_RUD_STATE_AUTOINIT, VU_RUD_STATE_INIT, true, true},
  };
  // The first rows expect the flag to be true and send no command that sets it, so it is set here.
  app.SetTrackingEnabled(true);
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.card, Object(0)->GetState()) << c.command;
    EXPECT_EQ(c.poster, Object(1)->GetState()) << c.command;
    EXPECT_EQ(c.detectors, Detection()->IsDetectorActive(0)) << c.command;
    EXPECT_EQ(c.detectors, Detection()->IsDetectorActive(1)) << c.command;
    EXPECT_EQ(c.enabled, app.IsTrackingEnabled()) << c.command;
  }
}

}  // namespace
