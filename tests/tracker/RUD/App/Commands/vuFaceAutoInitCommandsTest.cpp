/*
 * Checks the commands that configure automatic face initialisation: engine type, scale factor,
 * image rotation and the names of the classifier and index files. Values go into a target's face
 * section, and the tests then look at what the command does to the running objects. Changing the
 * engine type rebuilds them all, scale and rotation reconfigure one, and a file name reconfigures
 * only when the set of files the engine needs is complete. The fixture's Reconfigures sends a
 * command and tells whether an object, the first unless another index is given, was configured
 * again.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/vuConsoleCapture.h"
#include "tests/tracker/RUD/App/Commands/vuCommandAppFixture.h"

namespace {

using FaceCommands = vuCommandAppFixture;

// The scale factor is cut to a whole number towards zero, so 2.7 gives 2 and -2.7 gives -2, not
// -3. File names keep their backslashes and spaces, and fields after the second are dropped. The
// last row leaves out the name and so clears the nose.xml set a few rows earlier; the order of the
// rows matters.
TEST_F(FaceCommands, SettersWriteTheFaceSectionAndGettersReadItBack) {
  Start({VU_TARGET_PLANAR, VU_TARGET_FACE_AUTOINIT});
  struct Case {
    const char* set;
    const char* get;
    const char* answer;
  };
  const Case cases[] = {
      {"SetFaceAutoInitType;1;3", "GetFaceAutoInitType;1", "3"},
      {"SetScaleFactorFaceAutoInit;1;2.7", "GetScaleFactorFaceAutoInit;1", "2.000000"},
      {"SetScaleFactorFaceAutoInit;1;-2.7", "GetScaleFactorFaceAutoInit;1", "-2.000000"},
      {"SetFaceImageRotate;1;90", "GetFaceImageRotate;1", "90"},
      {"SetFaceImageRotate;1;-90", "GetFaceImageRotate;1", "-90"},
      // A file name is the second field as split, unchanged.
      {"SetFaceClassifierName;1;Cascades\\Face Alt.xml;ignored", "GetFaceClassifierName;1",
       "Cascades\\Face Alt.xml"},
      {"SetREyeClassifierName;1;reye.xml", "GetREyeClassifierName;1", "reye.xml"},
      {"SetLEyeClassifierName;1;leye.xml", "GetLEyeClassifierName;1", "leye.xml"},
      {"SetMouthClassifierName;1;mouth.xml", "GetMouthClassifierName;1", "mouth.xml"},
      {"SetNoseClassifierName;1;nose.xml", "GetNoseClassifierName;1", "nose.xml"},
      {"SetFileIndicePoint;1;points.txt", "GetFileIndicePoint;1", "points.txt"},
      {"SetNoseClassifierName;1", "GetNoseClassifierName;1", ""},
  };
  for (const Case& c : cases) {
    Set(c.set);
    EXPECT_EQ(c.answer, Get(c.get)) << c.set;
  }
  EXPECT_EQ(3, Target(1).GetFaceTracking()->GetRecord().typeAutoInit);
  EXPECT_EQ("", Target(0).GetFaceTracking()->GetRecord().indicePointFeature);  // only target 1
  EXPECT_EQ("false", Get("IsFaceTrackingDefined;0"));
  EXPECT_EQ("true", Get("IsFaceTrackingDefined;1"));
}

// The number of objects tells a rebuild from a reconfiguration. Target2 is added to the
// configuration after Start, so the count stays at 2 through the scale and rotation commands and
// reaches 3 only when the engine type changes.
TEST_F(FaceCommands, EngineTypeRebuildsEveryObjectAndScaleOrRotationReconfigureOne) {
  Start({VU_TARGET_FACE_AUTOINIT, VU_TARGET_PLANAR});
  // A section the running objects do not know yet: only a rebuild makes its object.
  AddTarget("Target2", VU_TARGET_PLANAR, 300.0, 200.0);
  EXPECT_TRUE(Reconfigures("SetScaleFactorFaceAutoInit;0;150"));
  EXPECT_TRUE(Reconfigures("SetFaceImageRotate;0;180"));
  // Asks about object 1 while the command addresses target 0: the neighbour must stay as it is.
  EXPECT_FALSE(Reconfigures("SetFaceImageRotate;0;180", 1));
  EXPECT_EQ(2, app.GetTrackingManager()->GetCount());
  Set("SetFaceAutoInitType;0;4");
  EXPECT_EQ(3, app.GetTrackingManager()->GetCount());
}

// Rebuilding the tracking objects must not rebuild the output graph along with them, or a mode set
// while running would be lost.
TEST_F(FaceCommands, EngineTypeLeavesTheRunningOutputGraphAsItIs) {
  Start({VU_TARGET_FACE_AUTOINIT});
  ASSERT_NE(nullptr, app.GetOutputGraph());
  // The running graph's own mode, which a graph built again from the
  // section would not keep.
  Set("setMode;1");
  ASSERT_EQ("1", Get("getMode"));
  Set("SetFaceAutoInitType;0;4");
  EXPECT_EQ("1", Get("getMode"));
  EXPECT_EQ(1, app.GetTrackingManager()->GetCount());
}

// The callback clears the face cascade so that the target starts incomplete. Names may then arrive
// in any order, and the object is not configured with half of its files.
TEST_F(FaceCommands, FilesReconfigureOnlyOnceTheEngineHasAllItNeeds) {
  Start({VU_TARGET_FACE_AUTOINIT},
        [](vucTargetConfig& t) { t.GetFaceTracking()->GetRecord().headCascadeClassifier.clear(); });
  EXPECT_EQ("false", Get("IsAllFaceFileSet;0"));

  // Engines 0 to 2 need the face cascade alone.
  EXPECT_TRUE(Reconfigures("SetFaceClassifierName;0;face.xml"));
  EXPECT_EQ("true", Get("IsAllFaceFileSet;0"));

  // The feature engine needs all six; the last one named reconfigures.
  Target(0).GetFaceTracking()->GetRecord().typeAutoInit = 3;
  for (const char* command : {"SetREyeClassifierName;0;r.xml", "SetLEyeClassifierName;0;l.xml",
                              "SetMouthClassifierName;0;m.xml", "SetNoseClassifierName;0;n.xml",
                              "SetFaceClassifierName;0;face.xml"}) {
    // Five of the six names are set by the end of this loop. Even naming the face cascade, which
    // was enough before, does not reconfigure while the index file is absent.
    EXPECT_FALSE(Reconfigures(command)) << command;
    EXPECT_EQ("false", Get("IsAllFaceFileSet;0")) << command;
  }
  EXPECT_TRUE(Reconfigures("SetFileIndicePoint;0;points.txt"));
  EXPECT_EQ("true", Get("IsAllFaceFileSet;0"));
  // Every later change while complete reconfigures again; emptying one does not.
  EXPECT_TRUE(Reconfigures("SetMouthClassifierName;0;mouth2.xml"));
  EXPECT_FALSE(Reconfigures("SetMouthClassifierName;0;"));
  EXPECT_EQ("false", Get("IsAllFaceFileSet;0"));
}

// Covers a bad target index, including an empty one, and values that are no number or out of
// range. None of these may change a field or touch the running object.
TEST_F(FaceCommands, MissingTargetsAndUnreadableNumbersChangeNothing) {
  Start({VU_TARGET_FACE_AUTOINIT});
  // A copy, not a reference; otherwise the comparisons below would compare the record with itself.
  const vusRUD_FaceTrackingRecord before = Target(0).GetFaceTracking()->GetRecord();
  vuConsoleCapture console;
  for (const char* command :
       {"SetFaceAutoInitType;1;3", "SetFaceAutoInitType;-1;3", "SetFaceAutoInitType;x;3",
        "SetFaceAutoInitType;0;three", "SetScaleFactorFaceAutoInit;0;1e12",
        "SetScaleFactorFaceAutoInit;0;", "SetFaceImageRotate;2;90",
        "SetFaceClassifierName;-1;x.xml", "SetFileIndicePoint;;x.txt"})
    EXPECT_FALSE(Reconfigures(command)) << command;  // nor rebuilt
  const vusRUD_FaceTrackingRecord& after = Target(0).GetFaceTracking()->GetRecord();
  EXPECT_EQ(before.typeAutoInit, after.typeAutoInit);
  EXPECT_EQ(before.faceScaleFactor, after.faceScaleFactor);
  EXPECT_EQ(before.faceImageRotate, after.faceImageRotate);
  EXPECT_EQ(before.headCascadeClassifier, after.headCascadeClassifier);
  EXPECT_EQ(before.indicePointFeature, after.indicePointFeature);
  // The refusals' causes on standard error only.
  const std::string errors = console.Error();
  // Counts the messages, stepping one character past each hit so that the same one is not found
  // again. Four commands carry a numeric index without a target (1, -1, 2 and -1), hence the lower
  // bound of 4.
  int missing = 0;
  for (size_t at = errors.find("no target"); at != std::string::npos;
       at = errors.find("no target", at + 1))
    ++missing;
  EXPECT_GE(missing, 4) << errors;
  EXPECT_NE(errors.find("scale factor 1e+12 out of range, command ignored"), std::string::npos)
      << errors;
  EXPECT_EQ(Count("command ignored"), 0);

  // A missing target gives an empty answer even from the yes-or-no commands, which keeps it
  // distinct from "false".
  for (const char* command : {"IsFaceTrackingDefined;1", "GetFaceAutoInitType;-1",
                              "IsAllFaceFileSet;7", "GetNoseClassifierName;x"})
    EXPECT_EQ("", Get(command)) << command;
}

}  // namespace
