/*
 * Checks the commands that load, scale and unload models, and the app methods that read model
 * settings and save a mesh. Three places hold state and are kept apart: the target's
 * configuration, the mesh of the running object, and the geometries of the debug view. Many tests
 * change one and check that another did not follow. Command names differ by letter case alone,
 * such as GetModelScaleX for the configuration and getModelScale for the running mesh. Model files
 * are written to a scratch directory before the app starts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "geometry/Geometry/vuMesh3D.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/tracker/RUD/App/Commands/vuCommandTestSupport.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "vuLogCapture.h"

namespace {

// A box-shaped chair model: a vertex file with its triangle file, and the same
// quad as a VRML97 face set.
const char kChairVertices[] = "0 0 0\n1 0 0\n1 1 0\n0 1 1\n";
// Each line holds three indices into the vertex list; both triangles share the edge from vertex 0
// to vertex 2.
const char kChairTriangles[] = "0 1 2\n0 2 3\n";
// The -1 ends the face, and its four corners become two triangles on loading. The width of 4,
// against 1 in the vertex file, lets a test tell which of the two models is loaded.
const char kChairVrml[] = R"(#VRML V2.0 utf8
Shape {
  geometry IndexedFaceSet {
    coord Coordinate { point [ 0 0 0, 4 0 0, 4 2 0, 0 2 0 ] }
    coordIndex [ 0, 1, 2, 3, -1 ]
  }
}
)";

// Two targets: a planar "Poster" whose model file is "poster.wrl" and a model
// target "Chair" with ModelScaleX 1.75.
class ModelCommands : public vuTest::TrackingCommandTest {
 protected:
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before Start. The targets and the scale are set first as well, so that the app starts from
  // finished sections. No poster.wrl is written.
  void SetUp() override {
    std::ofstream(scratch.Path() / "chair.pts") << kChairVertices;
    std::ofstream(scratch.Path() / "chair.pts.tri") << kChairTriangles;
    std::ofstream(scratch.Path() / "chair.wrl") << kChairVrml;
    AddTarget("Poster", VU_TARGET_PLANAR, 200, 100, "poster.wrl");
    AddTarget("Chair", VU_TARGET_CLASSIC_3D, 0, 0, "chair.pts");
    Tracking(1).modelScaleX = 1.75;
    Start();
  }
  vucRUD_ObjectTracking* Object(int i) { return app.GetTrackingManager()->GetObject(i); }
};

// The command has no target index and works on object 0; the pointer taken first shows that object
// 1 keeps its mesh. A failed load must leave the earlier mesh in place, which is checked by
// comparing pointers.
TEST_F(ModelCommands, LoadTrackingModelReadsVertexFilesAndVrmlIntoObjectZero) {
  const vucMesh3D* chair = Object(1)->GetMesh();
  // Scales the running model beforehand, so that the 1.000000 read after loading proves a reset
  // and not just an untouched default.
  app.ExecuteSetCommand("setModelScale;0;2;3");
  app.ExecuteSetCommand("loadTrackingModel;chair.pts");  // triangles from chair.pts.tri
  ASSERT_NE(nullptr, Object(0)->GetMesh());
  EXPECT_EQ(4u, Object(0)->GetMesh()->GetNbVertices());
  EXPECT_EQ(2u, Object(0)->GetMesh()->GetNbTriangles());
  EXPECT_EQ("1.000000", Get("getModelScale;X;0"));  // a new model starts unscaled
  EXPECT_EQ(chair, Object(1)->GetMesh());

  app.ExecuteSetCommand("loadTrackingModel;chair.wrl");
  ASSERT_NE(nullptr, Object(0)->GetMesh());
  EXPECT_EQ(2u, Object(0)->GetMesh()->GetNbTriangles());
  vusBoundingBox box;
  Object(0)->GetMesh()->GetBoundingBox(box);
  float high[3];
  box.GetMax(high);
  EXPECT_FLOAT_EQ(4.0f, high[0]);

  const vucMesh3D* kept = Object(0)->GetMesh();
  app.ExecuteSetCommand("loadTrackingModel;missing.pts");
  EXPECT_EQ(kept, Object(0)->GetMesh());
  EXPECT_TRUE(Tracking(0).model == "poster.wrl");  // the configuration is not touched
}

// The rows build on each other: each expects the state left by the row before, so they cannot be
// reordered. The configuration's getter answers whole numbers, which is why 2.5 reads back as "2".
// A factor of 0, which would flatten the model, is refused, while a negative one is allowed.
TEST_F(ModelCommands, ScaleCommandsStretchTheModelInOneOrBothViews) {
  app.ExecuteSetCommand("loadTrackingModel;chair.pts");
  struct Case {
    const char* command;
    const char* runningX;     // getModelScale;X;0
    const char* runningY;     // getModelScale;Y;0
    const char* configuredX;  // GetModelScaleX;0
  } cases[] = {
      {"setModelScaleX;0;2.5", "2.500000", "1.000000", "2"},
      {"setModelScale;0;2;3", "2.000000", "3.000000", "2"},  // running view only
      {"setModelScaleY;0;0.5", "2.000000", "0.500000", "2"},
      {"setModelScaleX;0;-1", "-1.000000", "0.500000", "-1"},  // a mirror, in both views
      {"setModelScaleX;0;0", "-1.000000", "0.500000", "-1"},   // refused in both views
      {"setModelScaleX;0;", "-1.000000", "0.500000", "-1"},
      {"setModelScaleX;2;4", "-1.000000", "0.500000", "-1"},  // no object 2
  };
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.runningX, Get("getModelScale;X;0")) << c.command;
    EXPECT_EQ(c.runningY, Get("getModelScale;Y;0")) << c.command;
    EXPECT_EQ(c.configuredX, Get("GetModelScaleX;0")) << c.command;
  }
  EXPECT_DOUBLE_EQ(-1.0, Tracking(0).modelScaleX);
  EXPECT_DOUBLE_EQ(0.5, Tracking(0).modelScaleY);
  double corner[3];
  // Factors replace one another and do not multiply up. X was given 2.5, 2 and -1 in turn;
  // multiplied together they would put this corner at -5, but it lies at -1.
  Object(0)->GetMesh()->GetVertex(corner, 2);  // (1, 1, 0) scaled by (-1, 0.5)
  EXPECT_NEAR(-1.0, corner[0], 1e-6);
  EXPECT_NEAR(0.5, corner[1], 1e-6);
}

// Three kinds of refusal: "error" for the name of a missing target, an empty answer for its scale,
// and 0.000000 for an axis that is not known on an existing target. Chair's 1.75 is answered as
// "1".
TEST_F(ModelCommands, ModelGetCommandsAnswerTheConfigurationAndRefuseBadIndices) {
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"GetModelName;1", "chair.pts"}, {"GetModelName;2", "error"},
      {"GetModelName;-1", "error"},    {"GetModelScaleX;1", "1"},
      {"GetModelScaleY;1", "1"},       {"GetModelScaleX;3", ""},
      {"getModelScale;x;0", "0.000000"},  // axes compare exactly
      {"getModelScale;Z;0", "0.000000"},
      {"getModelScale;X;2", ""},       {"getModelScale;X;-1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, Get(c.command)) << c.command;
}

// Despite its name the command answers the last index, not a count: -1 for an empty view, 0 after
// the first load. Without a debug view it answers 0, so 0 alone does not prove that a geometry
// exists. Unloading empties an entry but keeps its place, so indices already handed out stay
// valid.
TEST_F(ModelCommands, ViewGeometriesKeepTheirIndicesThroughUnloading) {
  EXPECT_EQ("0", Get("getNumberOfGeomtries"));  // no debug view
  app.ExecuteSetCommand("loadGeometry;chair.wrl");
  EXPECT_EQ("0", Get("getNumberOfGeomtries"));

  app.GetViewState().debugView = std::make_unique<vucRUD_DebugView>();
  const vucRUD_DebugView& view = *app.GetViewState().debugView;
  EXPECT_EQ("-1", Get("getNumberOfGeomtries"));
  struct Case {
    const char* command;
    const char* count;
  } cases[] = {
      {"loadGeometry;chair.wrl", "0"},
      {"loadOcclusionGeometry;missing.wrl", "1"},  // appended all the same
      {"unloadGeometry;0", "1"},
      {"unloadGeometry;0", "1"},   // already unloaded
      {"unloadGeometry;2", "1"},   // no such entry
      {"unloadGeometry;-1", "1"},
      {"loadGeometry;chair.wrl", "2"},
  };
  // Three loads are made in all, one of them failing, and they take the entries 0, 1 and 2. The
  // last load does not reuse entry 0, although that was unloaded.
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.count, Get("getNumberOfGeomtries")) << c.command;
  }
  ASSERT_NE(nullptr, view.GetVRMLScene(0));
  EXPECT_EQ(nullptr, view.GetVRMLScene(0)->GetRoot());  // unloaded
  EXPECT_EQ(nullptr, view.GetVRMLScene(1)->GetRoot());  // never loaded
  EXPECT_NE(nullptr, view.GetVRMLScene(2)->GetRoot());
}

TEST_F(ModelCommands, ModelOperationsReadTheConfigurationAndSaveTheMesh) {
  EXPECT_EQ("chair.pts", app.GetTargetModelFile(1));
  EXPECT_EQ("chair", app.GetTargetModelName(1));
  EXPECT_EQ("", app.GetTargetModelFile(2));
  EXPECT_EQ("", app.GetTargetModelName(-1));
  // Has to come before the table, whose values are read while it is being initialised.
  Tracking(1).modelScaleZ = 0.5;
  struct Case {
    double got, expected;
  } cases[] = {
      {app.GetTargetModelScaleX(1), 1.75}, {app.GetTargetModelScaleY(1), 1.0},
      {app.GetTargetModelScaleZ(1), 0.5},  {app.GetTargetModelScaleX(2), 0.0},
      {app.GetTargetModelScaleY(-1), 0.0}, {app.GetTargetModelScaleZ(2), 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.expected, c.got);

  // Saves the mesh and reads it back through the constructor that takes a stream, so writer and
  // reader are checked against each other. Four vertices match the chair file.
  const std::string file = (scratch.Path() / "chair.mesh").string();
  ASSERT_TRUE(app.SaveTargetMesh(1, file));
  FILE* stream = std::fopen(file.c_str(), "rb");
  ASSERT_NE(nullptr, stream);
  vucMesh3D read(stream);
  std::fclose(stream);
  EXPECT_FALSE(read.HasLoadError());
  EXPECT_EQ(4u, read.GetNbVertices());
  EXPECT_FALSE(app.SaveTargetMesh(2, file));
  // The directory "no" does not exist, so the file cannot be opened and the failure comes back as
  // false.
  EXPECT_FALSE(app.SaveTargetMesh(1, (scratch.Path() / "no" / "chair.mesh").string()));
}

TEST_F(ModelCommands, LoadFailuresGoToStandardErrorOnly) {
  // The view has to exist first, since loadGeometry adds nothing without one.
  app.GetViewState().debugView = std::make_unique<vucRUD_DebugView>();
  vuLogCapture log;
  vuConsoleCapture console;
  app.ExecuteSetCommand("loadTrackingModel;missing.pts");
  app.ExecuteSetCommand("loadGeometry;missing.wrl");
  EXPECT_NE(std::string::npos, console.Error().find("Tracking model 'missing.pts' could not be loaded"));
  EXPECT_NE(std::string::npos, console.Error().find("Geometry 'missing.wrl' could not be loaded"));
  EXPECT_FALSE(log.Contains("could not be loaded"));
}

// The sensor's complaint serves as a counter: one message for each initialisation that finds no
// microphone. The result therefore depends on the machine the test runs on.
TEST_F(ModelCommands, ViewGeometryIsInitialisedTwice) {
  // Each initialisation tries the speech sensor's microphone while none runs:
  // without a microphone both tries say so.
  std::ofstream(scratch.Path() / "speech.wrl")
      << "#VRML V2.0 utf8\nDEF TimeSourceSpeech TimeSensor { cycleInterval 1 loop TRUE }\n";
  app.GetViewState().debugView = std::make_unique<vucRUD_DebugView>();
  vuConsoleCapture console;
  app.ExecuteSetCommand("loadGeometry;speech.wrl");
  const std::string errors = console.Error();
  int tries = 0;
  for (size_t at = errors.find("TimeSourceSpeech: no microphone"); at != std::string::npos;
       at = errors.find("TimeSourceSpeech: no microphone", at + 1))
    ++tries;
  // No message means that a microphone was opened, and then the number of initialisations cannot
  // be told from the output. The test is skipped in that case instead of failing.
  if (tries == 0) GTEST_SKIP() << "a microphone opened: one initialisation starts it for both";
  EXPECT_EQ(2, tries);
}

}  // namespace
