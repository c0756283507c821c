/*
 * Drives the scene reader and writer with texts and scratch files and compares the resulting
 * model, the printed XML, the exceptions and the lines on standard error. Reading puts a file's
 * nodes under a generated child of the root, records imports without loading them, and converts
 * version 0.1 content to the 0.2 model; processImports then loads the recorded files. Most cases
 * go through Failure, which reads from memory under the name test.xml. Real files are used where
 * paths matter, since imports resolve against the importing file's directory.
 */
#include "scene/Scenette/vuScenetteXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <locale>
#include <ostream>
#include <string>
#include <vector>

#include "core/Base/vuTextFile.h"
#include "core/Log/vuLogConsole.h"
#include "scene/Scenette/vuScenette.h"
#include "scene/Scenette/vuScenettePath.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace vuScenette {
// Readable failures: a table prints as its properties.
void PrintTo(const PropertyTable& table, std::ostream* out) {
  // GoogleTest finds this function by argument-dependent lookup, so it has to stay in the
  // namespace of PropertyTable.
  for (const auto& property : table.properties())
    *out << property.first << "=" << property.second.toString() << ";";
}
}  // namespace vuScenette

namespace {

// A cause line without the "<program>: " it starts with.
std::string WithoutProgramName(const std::string& line) {
  const size_t colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

using vuScenette::Vector3;
using vuScenette::Vector4;
using Node3D = vucScenette::Node3D;

// A scene as an author writes it: every section, a two-level node tree with
// every object kind, custom shader values, bind options.
const char kFullScene[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- living room -->
<scene version="0.2">
  <settings>
    <environment ambient="0.2 0.2 0.25" camera="eye" background="0 0 0.1"/>
    <shadow technique="texture modulative" size="2048 2" distance="400.5" self="true"
            color="0.3 0.3 0.3" setup="lispsm"/>
  </settings>
  <imports>
    <import scene="lamp.xml" prefix="lamp/" position="1 0 2" orientation="0 0.7071 0 0.7071"/>
  </imports>
  <animations>
    <animation name="spin" loop="true" length="4">
      <bind target="table" attribute="orientation" track="turn" mode="relative" loop="true"/>
      <bind target="glow" attribute="custom" track="pulse" reset="false" id="3"/>
    </animation>
    <animation name="fade">
      <bind attribute="diffuse" track="dim" target="sun"/>
    </animation>
  </animations>
  <tracks>
    <track name="turn">
      <key time="0" value="0 0 0 1"/>
      <key time="2.5" value="0 1 0 0"/>
      <key time="4" value="0 0 0 -1"/>
    </track>
    <track name="pulse">
      <key time="0.25" value="1 0.5 0 1"/>
    </track>
    <track name="dim">
      <key time="1" value="0.5 0.5 0.5"/>
    </track>
  </tracks>
  <nodes>
    <node name="table" position="0 -0.5 0" scale="2 2 2" show_box="true">
      <objects>
        <entity name="glow" mesh="table.mesh" shadow="false false">
          <custom sub="0" id="3" value="1 0.5 0 1"/>
          <custom sub="top" id="-2" value="0.25"/>
        </entity>
        <light name="sun" type="spot" diffuse="1 0.9 0.8" range="20 35 1.5" power="2.5"/>
        <particle name="smoke" template="Fx/Smoke" rate="0.5" active="false"/>
        <camera name="eye" projection="orthographic" clips="0.1 100" fovy="60" aspect="1.5"/>
      </objects>
      <nodes>
        <node name="cup" orientation="0 0 0.382683 0.92388" visible="false"/>
      </nodes>
    </node>
  </nodes>
  <scenario>
    <action time="3" op="stop" target="spin"/>
    <action time="0.5" op="start" target="spin" data="from 0"/>
    <action time="1" op="start" target="fade"/>
  </scenario>
  <sounds>
    <sound name="hum" file="sounds/hum.ogg"/>
  </sounds>
  <materials>
    <material name="glass" template="Base/Glass"/>
  </materials>
</scene>
)";

// The exact output for a new scene: both settings elements are written with their defaults,
// attributes in name order, and empty sections are left out.
const char kEmptyScene[] =
    "<scene version=\"0.2\">\n"
    "  <settings>\n"
    "    <environment ambient=\"0 0 0\" background=\"0 0 0\" camera=\"\" />\n"
    "    <shadow color=\"0 0 0\" distance=\"10000\" self=\"false\" setup=\"uniform\" "
    "size=\"1024 1\" technique=\"none\" />\n"
    "  </settings>\n"
    "</scene>\n";

std::string Write(const std::string& path, const std::string& text) {
  // The path is handed back so that a call can be nested inside the read that uses the file.
  EXPECT_TRUE(WriteTextFile(text, path, 1));
  return path;
}

std::string Failure(const std::string& text, vucScenette& scene, bool clear = true) {
  try {
    // The file name is only a label for messages here, as the text comes from memory. Exceptions
    // of other types are not caught and fail the calling test.
    ReadScenetteXmlText(text, "test.xml", scene, clear);
  } catch (const vucScenette::Exception& e) {
    return e.what();
  }
  return "no failure";
}

/// The single root child the reader made for a file.
const Node3D& FileRoot(const vucScenette& scene) {
  // The child's name is generated and cannot be predicted, so it is taken by position. The scene
  // must have been read from a text with nodes, otherwise there is no child to return.
  EXPECT_EQ(scene.root.getChildren().size(), 1u);
  return scene.root.getChildren().begin()->second;
}

TEST(ScenetteXml, ANewSceneWritesOnlyItsSettings) {
  EXPECT_EQ(PrintScenetteXml(vucScenette()), kEmptyScene);
  const vuTest::ScratchFolder scratch;
  const std::string directory = scratch.Path();
  // An empty version, 0.2 and 0.1 all give the same text, marked 0.2: the old format is read but
  // not written.
  for (const char* version : {"", "0.2", "0.1"}) {
    WriteScenetteXml(directory + "empty.xml", vucScenette(), version);
    std::string text;
    ASSERT_TRUE(ReadTextFile(directory + "empty.xml", text, 1));
    EXPECT_EQ(text, kEmptyScene) << version;
  }
  // An unknown version does not throw on writing; it leaves an empty file in place of the earlier
  // content.
  WriteScenetteXml(directory + "empty.xml", vucScenette(), "0.3");
  // Starts non-empty so that a read which left the string untouched would be noticed.
  std::string text = "x";
  ASSERT_TRUE(ReadTextFile(directory + "empty.xml", text, 1));
  EXPECT_EQ(text, "");
  try {
    // The writer does not create the directory, so the write fails.
    WriteScenetteXml(directory + "missing/empty.xml", vucScenette());
    ADD_FAILURE();
  } catch (const vucScenette::Exception& e) {
    EXPECT_STREQ(e.what(), "Scene write failure");
  }
}

TEST(ScenetteXml, AFullSceneReadsIntoTheModel) {
  const vuTest::ScratchFolder scratch;
  const std::string directory = scratch.Path();
  vucScenette scene;
  ReadScenetteXml(Write(directory + "room.xml", kFullScene), scene, true);

  EXPECT_EQ(scene.environment.getCamera(), "eye");
  EXPECT_EQ(scene.environment.getAmbient(), (Vector3<float>{0.2f, 0.2f, 0.25f}));
  EXPECT_EQ(scene.shadow.getTechnique(), vucScenette::Shadow::Technique::TextureModulative);
  EXPECT_EQ(scene.shadow.getSize(), (vuScenette::Vector2<uint32_t>{2048, 2}));
  EXPECT_EQ(scene.shadow.getDistance(), 400.5f);
  EXPECT_EQ(scene.shadow.getSetup(), vucScenette::Shadow::CameraSetup::Lispsm);

  ASSERT_EQ(scene.imports.size(), 1u);
  // The file says only "lamp.xml"; the importing file's directory is put in front. The sound file
  // checked further down stays as written.
  EXPECT_EQ(scene.imports[0].scene, directory + "lamp.xml");
  EXPECT_EQ(scene.imports[0].prefix, "lamp/");
  EXPECT_EQ(scene.imports[0].position, (Vector3<float>{1, 0, 2}));
  // The import names no scale, so it gets 1 1 1.
  EXPECT_EQ(scene.imports[0].scale, (Vector3<float>{1, 1, 1}));
  EXPECT_EQ(scene.imports[0].orientation, (Vector4<float>{0, 0.7071f, 0, 0.7071f}));

  const vucScenette::Animation& spin = scene.animations.at("spin");
  EXPECT_TRUE(spin.loop);
  EXPECT_EQ(spin.length, 4);
  ASSERT_EQ(spin.binds.size(), 2u);
  EXPECT_EQ(spin.binds[0].mode, vucScenette::Binding::Mode::Relative);
  EXPECT_TRUE(spin.binds[0].loop);
  // Options are kept as the text from the file and converted when asked for, so "3" becomes the
  // number 3 below.
  EXPECT_EQ(spin.binds[1].options.at("reset"), vucScenette::Any("false"));
  EXPECT_EQ(spin.binds[1].getOption("id", 0u), 3u);
  // The bind has track="pulse", yet its entry in the options map stays empty: the value is kept
  // outside the map, and the writer still prints it.
  EXPECT_EQ(spin.binds[1].options.at("track"), vucScenette::Any(std::string()));
  const vucScenette::Animation& fade = scene.animations.at("fade");
  EXPECT_FALSE(fade.loop);
  // A length of -1 stands for one that was not given.
  EXPECT_EQ(fade.length, -1);
  EXPECT_EQ(fade.binds[0].target, "sun");

  ASSERT_EQ(scene.tracks.at("turn").size(), 3u);
  // Key values stay text; reading a track does not turn them into vectors.
  EXPECT_EQ(scene.tracks.at("turn").at(2.5f), vucScenette::Any("0 1 0 0"));

  const Node3D& file = FileRoot(scene);
  // The generated prefix is 19 characters long, and only that part is compared because the rest
  // depends on the counter.
  EXPECT_EQ(scene.root.getChildren().begin()->first.compare(0, 19, "VU/Scenette/Node3D/"), 0);
  EXPECT_EQ(file.getPosition(), (Vector3<float>{0, 0, 0}));
  const Node3D& table = file.getChildren().at("table");
  EXPECT_TRUE(table.getShowBox());
  EXPECT_EQ(table.getScale(), (Vector3<float>{2, 2, 2}));
  EXPECT_FALSE(table.getChildren().at("cup").getVisible());
  const vucScenette::Object& glow = table.getObjects().at("glow");
  EXPECT_EQ(glow.kind(), typeid(vucScenette::Entity));
  EXPECT_EQ(glow.getMesh(), "table.mesh");
  ASSERT_EQ(glow.getCustoms().size(), 2u);
  EXPECT_EQ(glow.getCustoms()[1].id, -2);
  // The file gives only "0.25", and the components it leaves out become 0.
  EXPECT_EQ(glow.getCustoms()[1].value, (Vector4<float>{0.25f, 0, 0, 0}));
  const vucScenette::Object& sun = table.getObjects().at("sun");
  EXPECT_EQ(sun.getType(), vucScenette::Light::Type::Spot);
  EXPECT_EQ(sun.getRange(), (Vector3<float>{20, 35, 1.5f}));
  EXPECT_EQ(sun.getAttenuation(), (Vector4<float>{100000, 1, 0, 0}));  // default kept
  EXPECT_FALSE(table.getObjects().at("smoke").getActive());
  EXPECT_EQ(table.getObjects().at("eye").getProjection(),
            vucScenette::Camera::Projection::Orthographic);

  ASSERT_EQ(scene.scenario.size(), 3u);
  // The file lists the times as 3, 0.5 and 1; reading sorts them, so the action at 0.5 comes
  // first.
  EXPECT_EQ(scene.scenario.front().time, 0.5f);
  EXPECT_EQ(scene.scenario.front().data, "from 0");
  EXPECT_EQ(scene.sounds.at("hum"), "sounds/hum.ogg");
  EXPECT_EQ(scene.materials.at("glass"), "Base/Glass");
}

TEST(ScenetteXml, WritingAndReadingBackLosesOnlyWhatTheFormatDrops) {
  // Numbers stay in the C locale under a user locale with a decimal comma.
  struct CommaNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The locale takes ownership of the facet. It stays global across both reads and the write, so
  // number code that followed it would turn 400.5 into 400,5 and fail to read it back.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));

  const vuTest::ScratchFolder scratch;
  const std::string directory = scratch.Path();
  vucScenette first;
  ReadScenetteXml(Write(directory + "room.xml", kFullScene), first, true);
  WriteScenetteXml(directory + "written.xml", first);
  vucScenette second;
  ReadScenetteXml(directory + "written.xml", second, true);
  std::locale::global(previous);

  // One more generated level above the first file's generated node.
  EXPECT_EQ(FileRoot(second).getChildren(), first.root.getChildren());
  // Import transforms and action times are not written.
  ASSERT_EQ(second.imports.size(), 1u);
  EXPECT_EQ(second.imports[0].scene, first.imports[0].scene);
  EXPECT_EQ(second.imports[0].prefix, first.imports[0].prefix);
  EXPECT_EQ(second.imports[0].position, (Vector3<float>{0, 0, 0}));
  std::vector<std::string> ops;
  // With no times in the file every action reads back as 0. The stable sort then keeps the written
  // order, which is the time order of the first scene.
  for (const vucScenette::Action& a : second.scenario) {
    EXPECT_EQ(a.time, 0);
    ops.push_back(a.op + " " + a.target + " " + a.data);
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"start spin from 0", "start fade ", "stop spin "}));

  // These three parts are known to differ and are checked above; overwriting them lets one
  // comparison cover the rest of the scene.
  second.root = first.root;
  second.imports = first.imports;
  second.scenario = first.scenario;
  EXPECT_EQ(second, first);

  // Mode and loop are written even though the source bind names neither. The remaining options
  // follow in name order, and the value 0.25 is printed with all four components.
  const std::string written = PrintScenetteXml(first);
  EXPECT_NE(written.find("<bind target=\"glow\" attribute=\"custom\" track=\"pulse\" "
                         "mode=\"absolute\" loop=\"false\" id=\"3\" reset=\"false\" />"),
            std::string::npos);
  EXPECT_NE(written.find("<custom sub=\"top\" id=\"-2\" value=\"0.25 0 0 0\" />"),
            std::string::npos);
  EXPECT_NE(written.find("distance=\"400.5\""), std::string::npos);
}

TEST(ScenetteXml, FailuresNameTheirCause) {
  vuLogCapture log;
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"not xml at all", "Invalid XML"},
      {"<scenes version=\"0.2\"/>", "Invalid XML"},
      {"<nodes><node name=\"a\"></nodes>", "Invalid XML"},
      {"<scene version=\"0.2\"><animations><animation name=\"a\"><bind attribute=\"x\" "
       "track=\"t\" mode=\"Relative\"/></animation></animations></scene>",
       "Invalid binding mode"},
      {"<scene version=\"0.2\"><settings><shadow technique=\"stencil\"/></settings></scene>",
       "Invalid shadow technique"},
      {"<scene version=\"0.2\"><nodes><node name=\"n\"><objects><light name=\"l\" "
       "type=\"ambient\"/></objects></node></nodes></scene>",
       "Invalid light type"},
      {"<scene version=\"0.2\">\n<tracks>\n<track>\n<key value=\"1\"/></track></tracks></scene>",
       "Scene file 'test.xml', line 3: element \"track\" has no \"name\" attribute"},
      {"<scene version=\"0.1\"><nodes><node name=\"n\"/></nodes></scene>",
       "Scene file 'test.xml', line 1: element \"node\" has no \"visible\" attribute"},
      // A track of another type gives keys without a value, which the read refuses.
      {"<scene version=\"0.1\"><tracks>\n<track name=\"t\" type=\"matrix\"><key time=\"1\"/></track>"
       "</tracks></scene>",
       "Scene file 'test.xml', line 0: element \"key\" has no \"value\" attribute"},
      {"<scene/>", "Scene file 'test.xml', line 1: element \"scene\" has no \"version\" attribute"},
  };
  for (const Case& c : cases) {
    vucScenette scene;
    EXPECT_EQ(Failure(c.text, scene), c.message) << c.text;
  }

  // Nesting up to the limit is read; deeper than the parser's recursion can
  // take on the loading thread's stack is refused.
  vucScenette scene;
  const int limit = kSceneXmlMaxElementDepth;
  // The scene and sounds elements are levels 1 and 2, and the loop adds limit - 2 more. With a
  // limit of 5 that would be three, reaching level 5 exactly. The sound after them proves that
  // reading went on.
  std::string deep = "<scene version=\"0.2\"><sounds>";
  for (int i = 2; i < limit; ++i) deep += "<a>";
  for (int i = 2; i < limit; ++i) deep += "</a>";
  deep += "<sound name=\"s\" file=\"a.ogg\"/></sounds></scene>";
  EXPECT_EQ(Failure(deep, scene), "no failure");
  EXPECT_EQ(scene.sounds.size(), 1u);
  // One wrapper takes the same text a single level over the limit.
  EXPECT_EQ(Failure("<x>" + deep + "</x>", scene), "Invalid XML");
  std::string deeper = "<scene version=\"0.2\"><nodes>";
  // Each round adds two levels and closes none. An unclosed scene is not refused for that alone,
  // so the failure comes from the depth.
  for (int i = 0; i < 100000; ++i) deeper += "<node name=\"n\"><nodes>";
  EXPECT_EQ(Failure(deeper, scene), "Invalid XML");

  // An unknown version fails after the scene was cleared.
  scene.sound("kept") = "a.ogg";
  EXPECT_EQ(Failure("<scene version=\"0.3\"/>", scene), "Unknow version");
  EXPECT_TRUE(scene.sounds.empty());
  // The failed read above emptied the sounds, so the entry is put back before trying the same text
  // without clearing.
  scene.sound("kept") = "a.ogg";
  EXPECT_EQ(Failure("<scene version=\"0.3\"/>", scene, false), "Unknow version");
  EXPECT_EQ(scene.sounds.size(), 1u);

  try {
    const vuTest::ScratchFolder scratch;
    ReadScenetteXml(scratch.File("none.xml"), scene, true);
    ADD_FAILURE();
  } catch (const vucScenette::Exception& e) {
    EXPECT_STREQ(e.what(), "Scene read failure");
  }
}

// The parser's first error ends its reading; the "scene" element it built
// is read, whole when the error came after it, cut short otherwise.
TEST(ScenetteXml, AnErrorAfterTheSceneElementLeavesItWhole) {
  const char kScene[] = "<scene version=\"0.2\"><sounds><sound name=\"s\" file=\"a.ogg\"/></sounds></scene>";
  // The second text opens another scene element; the first one is still the one that is read.
  for (const char* after : {"<other>", "<scene version=\"0.2\"><nodes>"}) {
    vucScenette scene;
    EXPECT_EQ(Failure(std::string(kScene) + after, scene), "no failure") << after;
    EXPECT_EQ(scene.sounds.size(), 1u) << after;
  }
  vucScenette scene;
  // Here the error falls inside the scene, and the sound that was complete before it is kept.
  EXPECT_EQ(Failure("<scene version=\"0.2\"><sounds><sound name=\"s\" file=\"a.ogg\"/>", scene), "no failure");
  EXPECT_EQ(scene.sounds.size(), 1u);
}

// Without a declaration the bytes are read as they stand (Latin-1 included),
// character references give one byte below 256; a declaration naming UTF-8
// reads UTF-8.
TEST(ScenetteXml, TheEncodingIsLeftToDetection) {
  struct Case {
    std::string text;
    std::string name;
  } cases[] = {
      {"<scene version=\"0.2\"><sounds><sound name=\"caf\xE9\" file=\"a.ogg\"/></sounds></scene>",
       "caf\xE9"},
      {"<scene version=\"0.2\"><sounds><sound name=\"caf&#233;\" file=\"a.ogg\"/></sounds></scene>",
       "caf\xE9"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<scene version=\"0.2\"><sounds>"
       "<sound name=\"caf\xE9\" file=\"a.ogg\"/></sounds></scene>",
       "caf\xE9"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scene version=\"0.2\"><sounds>"
       "<sound name=\"caf&#233;\" file=\"a.ogg\"/></sounds></scene>",
       "caf\xC3\xA9"},
      {"\xEF\xBB\xBF<scene version=\"0.2\"><sounds><sound name=\"caf\xC3\xA9\" file=\"a.ogg\"/>"
       "</sounds></scene>",
       "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    vucScenette scene;
    EXPECT_EQ(Failure(c.text, scene), "no failure") << c.text;
    // The name is looked up byte for byte: 233 is the single byte E9 when no UTF-8 is declared,
    // and the pair C3 A9 when it is. The last case has a byte order mark in place of a
    // declaration, which must not hide the scene element.
    EXPECT_EQ(scene.sounds.count(c.name), 1u) << c.text;
  }
}

// Refusals the format names give one line on standard error, none in the log.
TEST(ScenetteXml, RefusalsTellTheirCauseOnStandardError) {
  const vuTest::ScratchFolder scratch;
  struct Captured {
    std::string out, error;
  } console;
  // The writer is a plain function with a context pointer, so the lambda captures nothing and
  // reaches the two strings through that pointer. Console must therefore stay at this address
  // while the writer is set.
  LogSetConsoleWriter(
      [](int stream, const char* text, void* context) {
        auto* captured = static_cast<Captured*>(context);
        (stream == vucConsoleStream_Error ? captured->error : captured->out) += text;
      },
      &console);
  vuLogCapture log;
  struct Case {
    std::function<void()> action;
    const char* message;
    std::string cause;
  };
  const std::string missing = scratch.File("none.xml");
  const std::string unwritable = scratch.File("no/such/folder/out.xml");
  vucScenette scene;
  // One line is expected per refusal, for the first cause found: the text with both a wrong root
  // name and a bad end tag reports only the parse error. Its column 9 is where the end tag starts,
  // after the eight characters of the sounds tag.
  const Case cases[] = {
      {[&] { ReadScenetteXml(missing, scene, true); }, "Scene read failure",
       "Scene file '" + missing + "' cannot be read\n"},
      {[&] { ReadScenetteXmlText("<scenes/>", "test.xml", scene, true); }, "Invalid XML",
       "Scene file 'test.xml' has no \"scene\" element\n"},
      {[&] { ReadScenetteXmlText("<scenes version=\"0.2\">\n<sounds></scenes>", "test.xml", scene, true); },
       "Invalid XML",
       "Scene file 'test.xml' is not well-formed XML: Error reading end tag. (line 2, column 9)\n"},
      {[&] {
         std::string text = "<scene version=\"0.2\">";
         // The scene element is level 1, so this many more end one level past the limit.
         for (int i = 0; i < kSceneXmlMaxElementDepth; ++i) text += "<a>";
         ReadScenetteXmlText(text, "test.xml", scene, true);
       },
       "Invalid XML",
       "Scene file 'test.xml' nests elements deeper than " + std::to_string(kSceneXmlMaxElementDepth) +
           " levels\n"},
      {[&] { ReadScenetteXmlText("<scene version=\"0.3\"/>", "test.xml", scene, true); }, "Unknow version",
       "Scene file 'test.xml' has the unknown version \"0.3\"\n"},
      {[&] { WriteScenetteXml(unwritable, scene, ""); }, "Scene write failure",
       "Scene file '" + unwritable + "' cannot be written\n"},
  };
  // The failures the format leaves open: their text on standard error too.
  const char* const openFailures[] = {
      "<scene version=\"0.2\">\n<tracks>\n<track>\n<key value=\"1\"/></track></tracks></scene>",
      "<scene version=\"0.1\"><tracks>\n<track name=\"t\" type=\"matrix\"><key time=\"1\"/></track>"
      "</tracks></scene>",
  };
  for (const char* text : openFailures) {
    // Assigning a fresh value empties the strings in place, so the pointer held by the writer
    // stays valid.
    console = Captured();
    log.Clear();
    try {
      ReadScenetteXmlText(text, "test.xml", scene, true);
      ADD_FAILURE() << text;
    } catch (const vucScenette::Exception& e) {
      // For these failures the exception already carries the full text and the console repeats it;
      // in the cases below the exception is short and only the console names the file.
      EXPECT_EQ(WithoutProgramName(console.error), std::string(e.what()) + "\n");
    }
    EXPECT_TRUE(log.Records().empty()) << text << ": " << log.Text();
  }
  for (const Case& c : cases) {
    console = Captured();
    log.Clear();
    try {
      c.action();
      ADD_FAILURE() << c.message;
    } catch (const vucScenette::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The whole error text is compared, so a second line would fail as well.
    EXPECT_EQ(WithoutProgramName(console.error), c.cause) << c.message;
    EXPECT_EQ(console.out, "") << c.message;
    EXPECT_TRUE(log.Records().empty()) << c.message << ": " << log.Text();
  }
  // The writer has to go before its context leaves scope, or later console output would reach a
  // dead object.
  LogSetConsoleWriter(nullptr, nullptr);
}

TEST(ScenetteXml, OpenSetsFirstSectionsAndKeyTimes) {
  vucScenette scene;
  ReadScenetteXmlText(R"(<scene version="0.2">
      <settings><environment camera="one two"/></settings>
      <settings><environment camera="second"/></settings>
      <tracks><track name="t">
        <key time="soon" value="a"/><key value="b"/><key time="1e-1" value="c"/>
      </track></tracks>
      <nodes><node name="n" colour="1 0 0" priority="x"/></nodes>
      <scenario><action op="start" target="a"/></scenario>
    </scene>)",
                      "test.xml", scene, true);
  // Two rules meet here: a camera name ends at the first blank, and a second settings section is
  // ignored.
  EXPECT_EQ(scene.environment.getCamera(), "one");
  const vucScenette::Track& track = scene.tracks.at("t");
  // A time that is no number counts as 0, while the key without a time leaves no trace. The
  // exponent form is accepted, so 1e-1 gives 0.1.
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track.at(0), vucScenette::Any("a"));
  EXPECT_EQ(track.at(0.1f), vucScenette::Any("c"));
  const Node3D& node = FileRoot(scene).getChildren().at("n");
  // An attribute the node kind does not know is kept as a property without a value, and the writer
  // prints it as an empty attribute.
  EXPECT_TRUE(node.get("colour").empty());
  EXPECT_EQ(node.getPriority(), 0);
  EXPECT_NE(PrintScenetteXml(scene).find("<node name=\"n\" colour=\"\" orientation="),
            std::string::npos);

  // A scenario without actions empties it; an animation without loop and
  // length read again gets their defaults back; a bad loop word keeps it.
  ReadScenetteXmlText(R"(<scene version="0.2">
      <animations><animation name="a" loop="true" length="2"/>
                  <animation name="a"/>
                  <animation name="b" loop="true" length="3"/>
                  <animation name="b" loop="yes" length="soon"/></animations>
      <scenario/>
    </scene>)",
                      "test.xml", scene, false);
  // The scene was not cleared and still held an action from the first read, so it is the empty
  // scenario element that removed it.
  EXPECT_TRUE(scene.scenario.empty());
  EXPECT_FALSE(scene.animations.at("a").loop);
  EXPECT_EQ(scene.animations.at("a").length, -1);
  EXPECT_TRUE(scene.animations.at("b").loop);
  EXPECT_EQ(scene.animations.at("b").length, 3);
}

TEST(ScenetteXml, Version01IsConvertedTo02) {
  // The old format uses "animable" for the target, typed attributes for key values, a pose element
  // for the transform, and objects placed directly among the nodes. The odd values are deliberate
  // probes of the number conversion.
  const char kOld[] = R"(<scene version="0.1">
  <animations>
    <animation name="walk">
      <bind animable="body" attribute="translation" track="path" mode="relative"/>
      <bind animable="body" attribute="rotation" track="turn"/>
      <bind animable="body" attribute="scale" track="grow"/>
    </animation>
  </animations>
  <tracks>
    <track name="path" type="float3"><key time="0.50" f1="1" f2="2.5" f3="far"/></track>
    <track name="count" type="int"><key time="1" i="007"/></track>
    <track name="label" type="string"><key time="1" s="two words"/></track>
    <track name="on" type="bool"><key time="2" b="true"/></track>
    <track name="one" type="float"><key time="x" f="0.125"/></track>
    <track name="none" type="matrix"/>
  </tracks>
  <nodes>
    <entity name="lost" mesh="lost.mesh"/>
    <node name="body" visible="true">
      <pose>
        <position x="1" y="2" z="3"/>
        <orientation x="0" y="0" z="0" w="1"/>
      </pose>
      <nodes>
        <entity name="torso" mesh="torso.mesh"/>
        <light name="lamp"/>
        <particle name="dust" template="Fx/Dust"/>
        <camera name="ignored"/>
        <node name="head" visible="false"/>
      </nodes>
    </node>
  </nodes>
</scene>)";
  vucScenette scene;
  // The last argument is put in front of the names of the animations, tracks, nodes and objects
  // being read.
  ReadScenetteXmlText(kOld, "old.xml", scene, true, "p/");
  const std::vector<vucScenette::Binding>& binds = scene.animations.at("p/walk").binds;
  ASSERT_EQ(binds.size(), 3u);
  // A bind's target keeps its written name, although the node itself becomes "p/body".
  EXPECT_EQ(binds[0].target, "body");
  EXPECT_EQ(binds[0].attribute, "position");
  EXPECT_EQ(binds[0].mode, vucScenette::Binding::Mode::Relative);
  EXPECT_EQ(binds[1].attribute, "orientation");
  EXPECT_EQ(binds[1].mode, vucScenette::Binding::Mode::Absolute);
  EXPECT_EQ(binds[2].attribute, "scale");
  // Float components are parsed and printed again, so "far" becomes 0 and the three are joined by
  // blanks.
  EXPECT_EQ(scene.tracks.at("p/path").at(0.5f), vucScenette::Any("1 2.5 0"));
  // An integer is passed on as text, so its leading zeros survive.
  EXPECT_EQ(scene.tracks.at("p/count").at(1), vucScenette::Any("007"));
  EXPECT_EQ(scene.tracks.at("p/label").at(1), vucScenette::Any("two words"));
  EXPECT_EQ(scene.tracks.at("p/on").at(2), vucScenette::Any("true"));
  // The key's time is "x", which counts as 0.
  EXPECT_EQ(scene.tracks.at("p/one").at(0), vucScenette::Any("0.125"));
  EXPECT_TRUE(scene.tracks.at("p/none").empty());  // another type, no key: nothing to convert

  const Node3D& body = FileRoot(scene).getChildren().at("p/body");
  EXPECT_EQ(FileRoot(scene).getChildren().size(), 1u);
  EXPECT_TRUE(FileRoot(scene).getObjects().empty());  // scene-level objects are lost
  EXPECT_EQ(body.getPosition(), (Vector3<float>{1, 2, 3}));
  EXPECT_EQ(body.getScale(), (Vector3<float>{1, 1, 1}));
  EXPECT_FALSE(body.getChildren().at("p/head").getVisible());
  const auto& objects = body.getObjects();
  // Four objects stand beside the child node, but a camera is not taken over from the old format.
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects.at("p/torso").getMesh(), "torso.mesh");
  EXPECT_EQ(objects.at("p/lamp").kind(), typeid(vucScenette::Light));
  EXPECT_EQ(objects.at("p/dust").getTemplate(), "Fx/Dust");
}

TEST(ScenetteXml, ImportsResolveAgainstTheImporterAndGetTheirOwnRoot) {
  const vuTest::ScratchFolder scratch;
  const std::string directory = scratch.Path();
  ASSERT_TRUE(vuScenette::CreateDirectoryTree(directory + "scenes"));
  Write(directory + "scenes/main.xml", R"(<scene version="0.2">
      <imports><import scene="lamp.xml" prefix="left/" position="-1 0 0"/>
               <import scene="lamp.xml" prefix="right/" scale="2 2 2"/></imports>
      <animations><animation name="glow"><bind attribute="diffuse" track="t"/></animation></animations>
      <nodes><node name="room"/></nodes>
    </scene>)");
  Write(directory + "scenes/lamp.xml", R"(<scene version="0.2">
      <imports><import scene="bulb.xml"/></imports>
      <animations><animation name="glow"><bind attribute="power" track="t"/></animation></animations>
      <nodes><node name="lamp"><objects><light name="light"/></objects></node></nodes>
      <sounds><sound name="click" file="click.wav"/></sounds>
    </scene>)");
  // With no nodes this file adds no root child. It is loaded once through each lamp import, and
  // because prefixes are not handed down both loads give the same name, "glass".
  Write(directory + "scenes/bulb.xml", R"(<scene version="0.2">
      <materials><material name="glass" template="Base/Glass"/></materials>
    </scene>)");

  vucScenette scene;
  ReadScenetteXml(directory + "scenes/main.xml", scene, true);
  ASSERT_EQ(scene.imports.size(), 2u);
  EXPECT_EQ(scene.imports[0].scene, directory + "scenes/lamp.xml");
  // The read above only recorded the two imports; this call loads them, along with the ones they
  // record in turn, until the list is empty.
  EXPECT_EQ(scene.processImports(), 0);
  EXPECT_TRUE(scene.imports.empty());

  // One generated root child per file with nodes, placed by its import.
  ASSERT_EQ(scene.root.getChildren().size(), 3u);
  std::vector<const Node3D*> roots;
  // Generated names end in a counter of fixed width, so the map's name order is the order of
  // creation: the main file, then the left lamp, then the right one.
  for (const auto& child : scene.root.getChildren()) roots.push_back(&child.second);
  EXPECT_TRUE(roots[0]->getChildren().count("room"));
  EXPECT_TRUE(roots[1]->getChildren().at("left/lamp").getObjects().count("left/light"));
  EXPECT_EQ(roots[1]->getPosition(), (Vector3<float>{-1, 0, 0}));
  EXPECT_EQ(roots[2]->getScale(), (Vector3<float>{2, 2, 2}));
  EXPECT_EQ(scene.sounds.count("right/click"), 1u);
  // bulb.xml, imported without a prefix, shares the importer's names.
  EXPECT_EQ(scene.materials.size(), 1u);
  // The main file has an animation "glow" too. The prefix keeps the two apart; under one name
  // their binds would have been joined.
  EXPECT_EQ(scene.animations.at("left/glow").binds.size(), 1u);

  // Read from the current directory: the import path stays as written.
  const std::string previous = vuScenette::GetCurrentDirectoryNormalized();
  ASSERT_TRUE(vuScenette::ChangeDirectory(directory + "scenes"));
  ReadScenetteXml("main.xml", scene, true);
  // A bare file name has no directory part, so nothing is put in front of the import.
  EXPECT_EQ(scene.imports[0].scene, "lamp.xml");
  ASSERT_TRUE(vuScenette::ChangeDirectory(previous));
}

TEST(ScenetteXml, ReadingAFileTwiceMergesIntoTheScene) {
  const vuTest::ScratchFolder scratch;
  const std::string directory = scratch.Path();
  const std::string path = Write(directory + "room.xml", kFullScene);
  vucScenette scene;
  ReadScenetteXml(path, scene, true);
  // A full copy taken before the second read, to compare against afterwards.
  const vucScenette once = scene;
  ReadScenetteXml(path, scene, false);
  ASSERT_EQ(scene.root.getChildren().size(), 2u);
  EXPECT_EQ(scene.root.getChildren().begin()->second.getChildren(),
            scene.root.getChildren().rbegin()->second.getChildren());
  // Binds of an animation read again are appended, two and two, and so are imports. Track keys
  // with the same time replace each other and equal actions collapse, so tracks and scenario match
  // the single read.
  EXPECT_EQ(scene.animations.at("spin").binds.size(), 4u);
  EXPECT_EQ(scene.tracks, once.tracks);
  EXPECT_EQ(scene.scenario, once.scenario);
  EXPECT_EQ(scene.imports.size(), 2u);
}

TEST(ScenetteXml, ImportCyclesAreRefused) {
  const vuTest::ScratchFolder scratch;
  const std::string directory = scratch.Path();
  Write(directory + "a.xml", R"(<scene version="0.2">
      <imports><import scene="b.xml" prefix="b/"/></imports></scene>)");
  // The way back is spelled "./a.xml", so the check has to recognise the file under a different
  // spelling.
  Write(directory + "b.xml", R"(<scene version="0.2">
      <imports><import scene="./a.xml" prefix="a/"/></imports></scene>)");
  Write(directory + "self.xml", R"(<scene version="0.2">
      <imports><import scene="self.xml"/></imports></scene>)");
  for (const char* file : {"a.xml", "self.xml"}) {
    vuLogCapture log;
    vucScenette scene;
    // Reading does not follow imports, so a cycle goes unnoticed until they are processed.
    ReadScenetteXml(directory + file, scene, true);
    try {
      scene.processImports();
      ADD_FAILURE() << file;
    } catch (const vucScenette::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("Import cycle"), std::string::npos) << e.what();
    }
    EXPECT_EQ(scene.imports.size(), 1u) << file;  // the refused record stays first
  }

  // The same file twice, side by side, is no cycle.
  Write(directory + "twice.xml", R"(<scene version="0.2">
      <imports><import scene="leaf.xml" prefix="1/"/><import scene="leaf.xml" prefix="2/"/>
      </imports></scene>)");
  Write(directory + "leaf.xml", R"(<scene version="0.2"><nodes><node name="n"/></nodes></scene>)");
  vucScenette scene;
  ReadScenetteXml(directory + "twice.xml", scene, true);
  EXPECT_EQ(scene.processImports(), 0);
  // Each load of the leaf gives its own root child; the importing file has no nodes and adds none.
  EXPECT_EQ(scene.root.getChildren().size(), 2u);
}

// A text that is not well-formed XML: one line on standard error (not in the
// log) naming the file, the parser's reason and where it stopped. Whatever
// "scene" element the parser built is read, complete or not; without one the
// caller gets "Invalid XML".
TEST(ScenetteXml, TextThatIsNotXmlIsNamedOnStandardError) {
  struct Case {
    const char* text;
    const char* failure;  ///< "no failure" when the scene is read
    const char* node;     ///< read into the scene, or null
  } cases[] = {
      {"not xml at all", "Invalid XML", nullptr},
      {"<nodes>\n<node name=\"a\">", "Invalid XML", nullptr},
      {"<scene version=\"0.2\"><nodes><node name=\"a\"></nodes></scene>", "no failure", "a"},
      {"<scene version=\"0.2\">\n<nodes>\n<node name=\"a\">", "no failure", "a"},
      {"<scene version=\"0.2\"><nodes><node name=\"a\"/><node name=\"b\">", "no failure", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vuLogCapture log;
    // Both captures are in place before the read, so whichever channel the message takes is seen.
    vuConsoleCapture console;
    vucScenette scene;
    EXPECT_EQ(Failure(c.text, scene), c.failure);
    // A null node marks the texts without a scene element, where the root has no child to look
    // into.
    if (c.node) {
      EXPECT_EQ(FileRoot(scene).getChildren().count(c.node), 1u);
    }
    // The pieces are searched for separately because the program's name and the parser's wording
    // may vary; the newline count then proves that just one line was written.
    const std::string errors = console.Error();
    // After the program's name.
    EXPECT_NE(errors.find(": Scene file 'test.xml' is not well-formed XML: "), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(" (line "), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_FALSE(log.Contains("well-formed")) << log.Text();
  }
}

}  // namespace
