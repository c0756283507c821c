#include "geometry/VRML/vuVRMLScene.h"

#include <Inventor/SoOutput.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/misc/SoProto.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "geometry/VRML/vuVRMLTimeSensor.h"
#include "tests/geometry/VRML/vuVRMLTestSupport.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"

namespace {

const std::string kHeader = "#VRML V2.0 utf8\n";
const std::string kBox = "Shape { geometry Box { size 1 2 3 } }";

std::string Padded(size_t size, const std::string& tail) {
  std::string text = kHeader;
  while (text.size() + tail.size() < size) {
    const size_t room = size - tail.size() - text.size();
    text += room > 80 ? "# padding comment line ..................................................\n"
                      : std::string(room - 1, '#') + "\n";
  }
  return text + tail;
}

int CountChildren(const vucVRMLScene& scene) {
  return scene.GetRoot() ? scene.GetRoot()->getChildren()->getLength() : -1;
}

}  // namespace

TEST(VRMLSceneTest, NormalisedCopyEndsWithLineFeedAndHasNoLineEndPairs) {
  vuScratchDirectory dir;
  struct Case {
    std::string text, copy;
  } cases[] = {
      {kHeader + kBox, kHeader + kBox + "\n\n"},
      {kHeader + kBox + "\n", kHeader + kBox + "\n"},
      // Carriage return and line feed pairs are copied as line feeds; a lone
      // carriage return stays.
      {"#VRML V2.0 utf8\r\n" + kBox + "\r\n", kHeader + kBox + "\n"},
      {"#VRML V2.0 utf8\r\n#\r\r\n" + kBox + "\r", kHeader + "#\r\n" + kBox + "\r\n\n"},
  };
  for (const Case& c : cases) {
    WriteFile("model.wrl", c.text);
    vucVRMLScene scene;
    EXPECT_TRUE(scene.Load("model.wrl"));
    EXPECT_EQ(ReadFile(VU_VRML_TEMP_FILE), c.copy);
    EXPECT_EQ(CountChildren(scene), 1);
  }
}

TEST(VRMLSceneTest, LargeFilesAreCopiedWhole) {
  vuScratchDirectory dir;
  // Sizes around the 100000-byte chunk, two of them exact multiples (the last
  // read is then empty and the last byte is the previous chunk's).
  for (size_t size : {100000u, 100001u, 200000u, 250017u}) {
    for (bool endsWithLineFeed : {false, true}) {
      const std::string text = Padded(size, endsWithLineFeed ? kBox + "\n" : kBox);
      ASSERT_EQ(text.size(), size);
      WriteFile("big.wrl", text);
      vucVRMLScene scene;
      EXPECT_TRUE(scene.Load("big.wrl")) << size;
      EXPECT_EQ(ReadFile(VU_VRML_TEMP_FILE), endsWithLineFeed ? text : text + "\n\n") << size;
      EXPECT_EQ(CountChildren(scene), 1);
    }
  }
  // A pair split by the chunk: its carriage return ends one read, its line
  // feed begins the next.
  std::string text = Padded(99999, "#\r");
  ASSERT_EQ(text.size(), 99999u);
  text.replace(0, kHeader.size(), "#VRML V2.0 utf8\r\n");  // one byte longer
  ASSERT_EQ(text[99999], '\r');
  text += "\n" + kBox + "\r\n";
  WriteFile("pair.wrl", text);
  vucVRMLScene scene;
  EXPECT_TRUE(scene.Load("pair.wrl"));
  const std::string copy = ReadFile(VU_VRML_TEMP_FILE);
  EXPECT_EQ(copy.find('\r'), std::string::npos);
  EXPECT_EQ(copy.size(), text.size() - 3);
  EXPECT_EQ(CountChildren(scene), 1);
}

TEST(VRMLSceneTest, FailedLoadsKeepTheScene) {
  vuScratchDirectory dir;
  WriteFile("good.wrl", kHeader + kBox + "\n");
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Load("good.wrl"));
  SoVRMLGroup* root = scene.GetRoot();

  testing::internal::CaptureStderr();
  EXPECT_FALSE(scene.Load("missing.wrl"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open data file missing.wrl\n");

  WriteFile("empty.wrl", "");
  EXPECT_FALSE(scene.Load("empty.wrl"));
  WriteFile("broken.wrl", kHeader + "Shape { geometry Box { size 1 2 } \n");
  EXPECT_FALSE(scene.Load("broken.wrl"));
  EXPECT_EQ(scene.GetRoot(), root);
  EXPECT_EQ(CountChildren(scene), 1);

  // The copy cannot be created (a directory holds its name): the load fails.
  std::filesystem::remove(VU_VRML_TEMP_FILE);
  std::filesystem::create_directory(VU_VRML_TEMP_FILE);
  EXPECT_FALSE(scene.Load("good.wrl"));
  EXPECT_EQ(scene.GetRoot(), root);
}

// The leak checker cannot tell a forgotten scene (Coin's global time field
// reaches every node), so the scene's own reference is counted here.
TEST(VRMLSceneTest, ClearAndReloadGiveBackTheSceneReference) {
  const std::string text = kHeader + kBox + "\n";
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(text.data(), text.size()));
  SoVRMLGroup* first = scene.GetRoot();
  first->ref();
  ASSERT_TRUE(scene.Parse(text.data(), text.size()));
  EXPECT_EQ(first->getRefCount(), 1);
  SoVRMLGroup* second = scene.GetRoot();
  second->ref();
  scene.Clear();
  EXPECT_EQ(second->getRefCount(), 1);
  first->unref();
  second->unref();
}

// Coin keeps the PROTOs of a text it fails to read (with their interface
// fields) for good; the scene releases them, and only them.
TEST(VRMLSceneTest, AFailedReadLeavesNoPrototypeBehind) {
  const std::string kept = kHeader + "PROTO Kept [ field SFFloat s 1 ] { Transform { } }\nKept { s 2 }\n";
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(kept.data(), kept.size()));
  const SoProto* keptProto = SoProto::findProto("Kept");
  ASSERT_NE(keptProto, nullptr);
  const int children = CountChildren(scene);

  const char* failed[] = {
      "PROTO Lost [ field SFFloat s 1 ] { Transform { } }\nNoSuchNode { }\n",
      "PROTO Lost [ field SFTime t 0 ] { Group { } }\nLost { t 1 }\nTransform { translation 1 }\n",
      "PROTO Kept [ ] { Group { } }\nPROTO Lost [ ] { Group { } }\nNoSuchNode { }\n",
  };
  for (const char* body : failed) {
    const std::string text = kHeader + body;
    vucVRMLScene other;
    EXPECT_FALSE(other.Parse(text.data(), text.size())) << body;
    EXPECT_EQ(SoProto::findProto("Lost"), nullptr) << body;
    EXPECT_EQ(SoProto::findProto("Kept"), keptProto) << body;
  }
  EXPECT_EQ(CountChildren(scene), children);
}

TEST(VRMLSceneTest, TimeSensorsAreTheEngineOnesAndKeepTheirExtraFields) {
  vuScratchDirectory dir;
  WriteFile("sensor.wrl", kHeader +
                              "DEF Clock TimeSensor { cycleInterval 2 loop TRUE numLoops 3 "
                              "pauseTime 1.5 resumeTime 2.5 }\n");
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Load("sensor.wrl"));
  ASSERT_EQ(CountChildren(scene), 1);
  SoNode* node = scene.GetRoot()->getChild(0);
  ASSERT_TRUE(node->isOfType(vucVRMLTimeSensor::getClassTypeId()));
  vucVRMLTimeSensor* sensor = static_cast<vucVRMLTimeSensor*>(node);
  EXPECT_FLOAT_EQ(sensor->numLoops.getValue(), 3.0f);
  EXPECT_DOUBLE_EQ(sensor->pauseTime.getValue().getValue(), 1.5);
  EXPECT_DOUBLE_EQ(sensor->resumeTime.getValue().getValue(), 2.5);

  // Written back as a plain TimeSensor with its fields, and read again.
  SoOutput out;
  out.setHeaderString("#VRML V2.0 utf8");
  out.setBuffer(malloc(1024), 1024, realloc);
  SoWriteAction write(&out);
  write.apply(scene.GetRoot());
  void* buffer = nullptr;
  size_t size = 0;
  out.getBuffer(buffer, size);
  const std::string text(static_cast<char*>(buffer), size);
  EXPECT_NE(text.find("TimeSensor"), std::string::npos) << text;
  EXPECT_EQ(text.find("vucVRMLTimeSensor"), std::string::npos) << text;
  EXPECT_NE(text.find("numLoops 3"), std::string::npos) << text;
  vucVRMLScene again;
  EXPECT_TRUE(again.Parse(text.data(), text.size()));
  free(buffer);
}

TEST(VRMLSceneTest, RecursivePrototypesAreRefused) {
  struct Case {
    const char* body;
    bool parses;
  } cases[] = {
      {"PROTO Leaf [ field SFFloat s 1 ] { Transform { children Shape { geometry Cone { } } } }\n"
       "PROTO Tree [ ] { Group { children [ Leaf { } Leaf { s 2 } ] } }\nTree { }\n",
       true},
      {"PROTO Thing [ ] { Thing { } }\nThing { }\n", false},
      {"PROTO A [ ] { Group { children B { } } }\nPROTO B [ ] { A { } }\nA { }\n", false},
      // A cycle reached through a PROTO outside it.
      {"PROTO A [ ] { A { } }\nPROTO B [ ] { Group { children A { } } }\nB { }\n", false},
      // A cycle that nothing instantiates reads.
      {"PROTO Thing [ ] { Thing { } }\nGroup { }\n", true},
      // A field named like its PROTO is no instance of it.
      {"PROTO size [ exposedField SFVec3f size 1 1 1 ] { Box { size IS size } }\n"
       "Shape { geometry size { size 2 2 2 } }\n",
       true},
      // Names in comments and strings are not uses.
      {"PROTO C [ ] { WorldInfo { title \"C { }\" } # C { }\n }\nC { }\n", true},
  };
  for (const Case& c : cases) {
    const std::string text = kHeader + c.body;
    vucVRMLScene scene;
    EXPECT_EQ(scene.Parse(text.data(), text.size()), c.parses) << c.body;
  }
  // The refusal's cause is a line on standard error, none of the log.
  vuLogCapture log;
  std::string error;
  {
    vuConsoleCapture console;
    const std::string text = kHeader + "PROTO Thing [ ] { Thing { } }\nThing { }\n";
    vucVRMLScene scene;
    EXPECT_FALSE(scene.Parse(text.data(), text.size()));
    error = console.Error();
  }
  EXPECT_EQ(error, "VRML: PROTO Thing instantiates itself\n");
  EXPECT_FALSE(log.Contains("Thing")) << log.Text();
}
