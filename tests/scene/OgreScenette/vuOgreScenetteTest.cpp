/*
 * Builds whole scenes from XML text or from descriptions made in code, and checks what they become
 * in OGRE: the objects made, how tracks change them, what a scenario starts and what clearing
 * takes away. Most track tests follow one path: a scene is built, an animation is enabled and put
 * to a time, one update writes the values, and these are read back from OGRE's own objects. The
 * fixture's list owns the scenes and must be emptied before OGRE, and before a sound renderer
 * local to a test, goes away.
 */
#include "scene/OgreScenette/vuOgreScenette.h"

#include <gtest/gtest.h>

#include <OgreAnimationState.h>
#include <OgreControllerManager.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreSubEntity.h>
#include <OgreLight.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <thread>

#include "core/System/vuCriticalSection.h"
#include "scene/OgreScenette/vuOgreScenetteBindings.h"
#include "scene/OgreVideo/vuOgreVideo.h"
#include "scene/Scenette/vuScenette.h"
#include "scene/Sound/vuALSoundRenderer.h"
#include "scene/Sound/vuSound.h"
#include "tests/scene/Sound/vuSoundTestSupport.h"
#include "tests/scene/OgreScenette/vuOgreScenetteTestRig.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"

namespace {

// A room as an author writes it: every object kind, a hidden child node,
// priorities, a scene material on a template of the project's.
const char kRoom[] = R"(<scene version="0.2">
  <animations>
    <animation name="slide">
      <bind target="box" attribute="position" track="path"/>
    </animation>
  </animations>
  <tracks>
    <track name="path">
      <key time="0" value="-3 0 0"/>
      <key time="2" value="3 0 0"/>
    </track>
  </tracks>
  <nodes>
    <node name="box" position="1 2 3" priority="2">
      <objects>
        <entity name="quad" mesh="quad.mesh" priority="3"/>
        <light name="lamp" type="spot" diffuse="1 0.5 0" range="20 40 1"/>
        <particle name="smoke" template="Fx/Smoke" rate="2"/>
        <camera name="eye" fovy="45" clips="0.5 50" aspect="1.5"/>
      </objects>
      <nodes>
        <node name="lid" visible="false" priority="-1">
          <objects><entity name="cap" mesh="quad.mesh"/></objects>
        </node>
      </nodes>
    </node>
  </nodes>
  <materials>
    <material name="paint" template="Base/Green"/>
  </materials>
</scene>
)";

using vuOgreTest::OgreRig;

class OgreScenetteTest : public OgreRig {
 protected:
  void TearDown() override {
    scenes.clear();  // before OGRE goes
    OgreRig::TearDown();
  }
  // The scene enters the list before it is loaded, so one whose load throws is still owned and
  // gets destroyed in TearDown. The list holds pointers, which keeps the returned reference valid
  // when later scenes make the vector grow. The 2 is the visibility mask that the objects carry
  // afterwards, and the null takes the place of the scene lock.
  vucOgreScenette& Load(const std::string& file, uint32_t flags = 0) {
    scenes.push_back(std::make_unique<vucOgreScenette>());
    scenes.back()->load(file, scene, camera, 2, flags, nullptr);
    return *scenes.back();
  }
  // The same ownership as in Load, for a description made in code, which needs no file.
  vucOgreScenette& Build(const vucScenette& description, uint32_t flags = 0) {
    scenes.push_back(std::make_unique<vucOgreScenette>());
    scenes.back()->loadScene(description, scene, camera, 2, flags);
    return *scenes.back();
  }
  /// The message of what `action` throws; "no failure" else.
  template <class F>
  static std::string Failure(F action) {
    // A run without an exception also yields a text, so that a table of cases can list success
    // beside the failures. Exceptions not derived from std::exception pass through and fail the
    // test.
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  // Every OGRE name a scene made.
  std::set<std::string> OgreNames(vucOgreScenette& s) {
    // The names are those of the room scene, and the lookups are told to throw, so an object that
    // was not made fails the test instead of leaving a smaller set.
    std::set<std::string> names;
    for (const char* name : {"box", "lid"}) names.insert(s.getSceneNode(name, true)->getName());
    for (const char* name : {"quad", "lamp", "smoke", "eye", "cap"}) names.insert(s.findObject(name, true)->get()->getName());
    names.insert(s.findMaterial("paint", true, true)->getName());
    return names;
  }

  std::vector<std::unique_ptr<vucOgreScenette>> scenes;
};

TEST_F(OgreScenetteTest, ASceneFileBecomesNamedOgreObjects) {
  vucOgreScenette& room = Load(WriteFile("room.xml", kRoom));
  // A generated name is the kind followed by eight lower-case hexadecimal digits. The author's
  // names do not appear in it, which is why the tests go through the scene's lookups to reach an
  // object.
  const std::regex generated("VU/Scenette/(Node|Entity|Light|Particle|Camera|Material)/[0-9a-f]{8}");
  for (const std::string& name : OgreNames(room)) EXPECT_TRUE(std::regex_match(name, generated)) << name;
  struct Case {
    const char* name;
    int32_t kind;
    const char* type;
  };
  for (const Case& c : {Case{"quad", 0, "Entity"}, Case{"lamp", 1, "Light"}, Case{"smoke", 2, "ParticleSystem"},
                        Case{"eye", 3, "Camera"}}) {
    vucOgreScenette::Object* object = room.findObject(c.name, true);
    EXPECT_EQ(object->kind, c.kind) << c.name;
    EXPECT_EQ(object->get()->getMovableType(), c.type);
    EXPECT_EQ(object->get()->getParentSceneNode(), room.getSceneNode("box", true));
    EXPECT_EQ(object->get()->getVisibilityFlags(), 2u);
  }
  EXPECT_EQ(room.getNodePosition("box"), Ogre::Vector3(1, 2, 3));
  auto* lamp = static_cast<Ogre::Light*>(room.findObject("lamp", true)->get());
  EXPECT_EQ(lamp->getType(), Ogre::Light::LT_SPOTLIGHT);
  // The second number of the range "20 40 1" is the outer angle in degrees.
  EXPECT_NEAR(lamp->getSpotlightOuterAngle().valueDegrees(), 40, 1e-3);
  EXPECT_EQ(lamp->getDiffuseColour(), Ogre::ColourValue(1, 0.5f, 0));
  auto* smoke = static_cast<Ogre::ParticleSystem*>(room.findObject("smoke", true)->get());
  // The rate of 2 in the file arrives as the speed factor of the particle system.
  EXPECT_FLOAT_EQ(smoke->getSpeedFactor(), 2);
  EXPECT_FALSE(smoke->getEmitter(0)->getEnabled()) << "systems start without emitting";
  // The first scene camera is the host camera's model.
  EXPECT_EQ(room.getCurrentCameraName(), "eye");
  EXPECT_NEAR(camera->getFOVy().valueDegrees(), 45, 1e-3);
  // The host camera takes over the opening angle of "eye" and also hangs on its node, so it moves
  // along with the box.
  EXPECT_EQ(camera->getParentSceneNode(), room.getSceneNode("box", true));
  // Drawn in queue 50 plus the priorities of the node, its ancestors and the object.
  EXPECT_EQ(room.findObject("quad", true)->get()->getRenderQueueGroup(), 55);
  // The cap adds up the chain above it: 50 + 2 for the box - 1 for the lid + 0 of its own = 51.
  // The quad has 50 + 2 + 3 = 55.
  EXPECT_EQ(room.findObject("cap", true)->get()->getRenderQueueGroup(), 51);
  // A hidden node is registered and its objects made, but it hangs nowhere.
  EXPECT_FALSE(room.isVisible("lid"));
  EXPECT_EQ(room.getSceneNode("lid", true)->getParent(), nullptr);
  EXPECT_TRUE(room.isVisible("box"));
  room.setVisible("lid", true);
  EXPECT_EQ(room.getSceneNode("lid", true)->getParent(), room.getSceneNode("box", true));
  EXPECT_EQ(room.findSceneName(room.getSceneNode("lid", true)->getName()), "lid");
  // These two lookups answer a miss with a fixed text and do not throw, unlike the ones that are
  // passed true.
  EXPECT_EQ(room.findSceneName("elsewhere"), "not found");
  EXPECT_EQ(room.getAnimationName(0), "slide");
  EXPECT_EQ(room.getAnimationName(1), "INDEX_OUT_OF_BOUND");
  // The material is a clone of its template.
  Ogre::MaterialPtr paint = room.findMaterial("paint", true, true);
  EXPECT_NE(paint->getName(), "Base/Green");
  // The plain question also accepts a material that the scene did not make. With true as second
  // argument Base/Red no longer counts.
  EXPECT_TRUE(room.hasMaterial("Base/Red"));
  EXPECT_FALSE(room.hasMaterial("Base/Red", true));

  // A second load of the same file shares no OGRE name with the first.
  vucOgreScenette& again = Load("room.xml");  // found in the resource location
  // Both scenes are alive at this point, so a name they shared would be a clash within the same
  // OGRE scene manager.
  const std::set<std::string> first = OgreNames(room), second = OgreNames(again);
  for (const std::string& name : second) EXPECT_EQ(first.count(name), 0u) << name;
}

TEST_F(OgreScenetteTest, DumpWritesTheGraphBelowTheRoot) {
  vucOgreScenette& room = Load(WriteFile("room.xml", kRoom));
  room.setVisible("lid", true);
  room.setNodeScale("box", Ogre::Vector3(2, 2, 2));
  testing::internal::CaptureStdout();
  room.dump();
  const std::string text = testing::internal::GetCapturedStdout();
  // The reader hangs the file's nodes under a top node of a generated name.
  ASSERT_EQ(room.getRoot()->getChildren().size(), 1u);
  // The generated name cannot be known beforehand, so it is read from the graph and put into the
  // expected text.
  const std::string top = room.getRoot()->getChildren()[0]->getName();
  // The host camera hangs on the box because the load made it follow "eye"; it has no name in the
  // scene, hence the empty quotes. The objects are expected in the order of their scene names and
  // not in that of the file, where the quad comes first. Orientations are written x, y, z, w.
  const std::string expected =
      "+ '" + top + "': (0, 0, 0) / (0, 0, 0, 1) / (1, 1, 1)\n"
      "  + 'box': (1, 2, 3) / (0, 0, 0, 1) / (2, 2, 2)\n"
      "    - Camera ''\n"
      "    - Camera 'eye'\n"
      "    - Light 'lamp'\n"
      "    - Entity 'quad'\n"
      "    - ParticleSystem 'smoke'\n"
      "    + 'lid': (0, 0, 0) / (0, 0, 0, 1) / (1, 1, 1)\n"
      "      - Entity 'cap'\n";
  EXPECT_EQ(text, expected);
}

TEST_F(OgreScenetteTest, FailuresNameWhatIsMissing) {
  const std::string room = WriteFile("room.xml", kRoom);
  std::string badTrack = kRoom;
  // The 12 characters replaced are the bind's track attribute. The track itself is declared with a
  // name attribute and keeps its name, so the bind now refers to nothing.
  badTrack.replace(badTrack.find("track=\"path\""), 12, "track=\"nowhere\"");
  const std::string badTrackFile = WriteFile("bad_track.xml", badTrack);
  std::string badCamera = kRoom;
  // Replacing zero characters inserts the settings in front of the animations and leaves the rest
  // of the room as it was.
  badCamera.replace(badCamera.find("<animations>"), 0,
                    "<settings><environment camera=\"nobody\"/></settings>\n");
  const std::string badCameraFile = WriteFile("bad_camera.xml", badCamera);
  struct Case {
    std::string file;
    uint32_t flags;
    std::string message;
  };
  const Case cases[] = {
      {"x", 0, "File not found: x"},
      {badTrackFile, 0, "Invalid track"},
      {badCameraFile, 1, "Invalid object 'nobody'"},
      {badCameraFile, 0, "no failure"},  // scene-wide settings only on request
  };
  // The scene lock is left on every way out of a load.
  vucCriticalSection lock;
  // The attempt is made on another thread because a lock that lets its holder enter again would
  // look free to the very thread that had left it locked. The join makes the result ready before
  // it is returned.
  auto lockIsFree = [&lock] {
    bool free = false;
    std::thread([&] {
      free = CriticalSectionTryEnter(&lock);
      if (free) CriticalSectionLeave(&lock);
    }).join();
    return free;
  };
  for (const Case& c : cases) {
    // The scene is put into the list inside the action, so the failed ones stay there and are
    // destroyed with the others in TearDown. This also exercises the destruction of a scene whose
    // load was broken off.
    EXPECT_EQ(Failure([&] {
                scenes.push_back(std::make_unique<vucOgreScenette>());
                scenes.back()->load(c.file, scene, camera, 2, c.flags, &lock);
              }),
              c.message)
        << c.file;
    EXPECT_TRUE(lockIsFree()) << c.file;
  }

  vucOgreScenette& loaded = Load(room);
  // With true a miss throws and the message names what was asked for; with false it comes back as
  // null. The scenario animation has no name of the caller's, so its message carries none.
  EXPECT_EQ(Failure([&] { loaded.findAnimationState("n", true); }), "Invalid animation 'n'");
  EXPECT_EQ(loaded.findAnimationState("n", false), nullptr);
  EXPECT_EQ(Failure([&] { loaded.getScenarioAnimationState(true); }), "Invalid animation");
  EXPECT_EQ(Failure([&] { loaded.findNode("n", true); }), "Invalid node 'n'");
  EXPECT_EQ(Failure([&] { loaded.findSound("n", true); }), "Invalid sound 'n'");
  EXPECT_EQ(Failure([&] { loaded.findMaterial("n", true); }), "Invalid material 'n'");
  EXPECT_EQ(Failure([&] { loaded.setVisible("n", true); }), "Invalid node or object");
}

// Said on one line of standard error, never in the log.
TEST_F(OgreScenetteTest, AMaterialWithAnUnknownTemplateIsLeftOutWithAMessage) {
  std::string text = kRoom;
  text.replace(text.find("Base/Green"), 10, "Base/Gone");
  vuLogCapture log;
  vuConsoleCapture console;
  vucOgreScenette& room = Load(WriteFile("room.xml", text));
  EXPECT_FALSE(room.hasMaterial("paint"));
  EXPECT_TRUE(room.hasObject("quad")) << "the rest of the scene loads";
  const std::string error = console.Error();
  EXPECT_NE(error.find("Scene material 'paint': template material 'Base/Gone' not found; material skipped\n"),
            std::string::npos)
      << error;
  // Counting line ends catches a message that is split over two lines or said twice, which the
  // search for its text would not notice.
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_FALSE(log.Contains("Base/Gone")) << log.Text();
}

TEST_F(OgreScenetteTest, ANameUsedTwiceFindsTheLaterAndKeepsBothDrawn) {
  vucScenette description;
  for (const char* node : {"a", "b"}) {
    vuScenette::Entity twin;
    twin.setMesh("quad.mesh");
    // The priorities differ so that the twins can be told apart by their queues: assigned again
    // from 60, the one under "a" lands in 61 and the one under "b" in 62.
    twin.setPriority(node[0] == 'a' ? 1 : 2);
    description.root.child(node).setObject("twin", twin);
    description.root.child(node).child("inner");
  }
  vucOgreScenette& s = Build(description);
  vucOgreScenette::Object* twin = s.findObject("twin", true);
  EXPECT_EQ(twin->get()->getParentSceneNode(), s.getSceneNode("b", true));
  EXPECT_EQ(s.getSceneNode("inner", true)->getParent(), s.getSceneNode("b", true));
  // Both objects stay in the graph and keep their queues when they are assigned again.
  s.reassignRenderQueues(60, true);
  EXPECT_EQ(twin->get()->getRenderQueueGroup(), 62);
  Ogre::SceneNode* a = s.getSceneNode("a", true);
  // The name now leads to the twin under "b", so the other one is reached through its node.
  ASSERT_EQ(a->numAttachedObjects(), 1u);
  EXPECT_EQ(a->getAttachedObject(0)->getRenderQueueGroup(), 61);
  s.clear();
  // The twin under "a" can no longer be found by its name, so clearing cannot go by the name
  // lookup alone. No entity may be left in the scene manager.
  EXPECT_TRUE(scene->getMovableObjects("Entity").empty());
}

// ---------------------------------------------------------------- tracks

// A scene with one node "n" at `initial` and one animation "a" whose binds
// are added by the test.
struct TrackScene {
  vucScenette description;
  // The start position differs from zero in each component, so a result built on the initial value
  // cannot be taken for one built on zero.
  TrackScene() { description.root.child("n").setPosition({1, 2, 3}); }
  void Track(const std::string& name, std::initializer_list<std::pair<float, const char*>> keys) {
    for (const auto& key : keys) description.track(name)[key.first] = vuScenette::Any(key.second);
  }
  // Binds are appended, so their order in the animation is the order of the calls. The tests rely
  // on this when they set weights by index.
  void Bind(const std::string& attribute, const std::string& track, vuScenette::BindingMode mode,
            bool loop = false, const std::string& animation = "a") {
    vuScenette::Binding bind;
    bind.target = "n";
    bind.attribute = attribute;
    bind.track = track;
    bind.mode = mode;
    bind.loop = loop;
    description.animation(animation).binds.push_back(bind);
  }
};

// Plays animation "a" at time t for one frame.
void PlayAt(vucOgreScenette& s, float t, const std::string& animation = "a") {
  // Enabling an animation that already runs changes nothing, so repeated calls go on with the same
  // run at a new time. The value reaches the target in update, not when the time is set.
  vucOgreScenette::AnimationState* state = s.findAnimationState(animation, true);
  state->setEnabled(true);
  state->setTimePosition(t);
  s.update();
}

TEST_F(OgreScenetteTest, PositionTracksAbsoluteRelativeAndBlended) {
  using Mode = vuScenette::BindingMode;
  struct Bind {
    Mode mode;
    const char* track;
    float weight = 1.0f;
  };
  struct Case {
    const char* what;
    std::vector<Bind> binds;
    bool loop;
    float time;
    Ogre::Vector3 expected;
  };
  // Values between keys are interpolated: t = 3 lies halfway from 10 at 2 to 20 at 4, hence 15. A
  // second absolute bind of weight 1 takes the share 1 / (1 + 1), so (10 0 0) and (0 10 0) give (5
  // 5 0). A relative bind adds to the initial (1 2 3): track "c" gives (1 12 3), and track "ab" at
  // time 0, where its value is the initial one, gives (2 4 6).
  const Case cases[] = {
      {"absolute at a key", {{Mode::Absolute, "ab"}}, false, 2, {10, 0, 0}},
      {"absolute between keys", {{Mode::Absolute, "ab"}}, false, 3, {15, 0, 0}},
      {"two absolute of weight 1 average", {{Mode::Absolute, "ab"}, {Mode::Absolute, "c"}}, false, 2, {5, 5, 0}},
      // Share -3 / (-3 + 1) = 1.5: (10 0 0) * -0.5 + (0 10 0) * 1.5.
      {"a negative weight still blends", {{Mode::Absolute, "ab"}, {Mode::Absolute, "c", -3}}, false, 2, {-5, 15, 0}},
      {"weights that cancel out set the value", {{Mode::Absolute, "ab"}, {Mode::Absolute, "c", -1}}, false, 2,
       {0, 10, 0}},
      {"relative adds onto the initial state", {{Mode::Relative, "c"}}, false, 9, {1, 12, 3}},
      // The inserted time-0 key holds the initial value, not zero.
      {"absolute before the first key", {{Mode::Absolute, "ab"}}, false, 0, {1, 2, 3}},
      {"relative before the first key", {{Mode::Relative, "ab"}}, false, 0, {2, 4, 6}},
      {"absolute halfway to the first key", {{Mode::Absolute, "ab"}}, false, 1, {5.5f, 1, 1.5f}},
      // Track "ab" ends at 4: t = 9 reads t = 1.
      {"looped", {{Mode::Absolute, "ab"}}, true, 9, {5.5f, 1, 1.5f}},
      {"looped, last key at 0", {{Mode::Absolute, "c"}}, true, 9, {0, 10, 0}},
      // Track "past" ends at -2: t = -3 reads fmod(-3, -2) = -1, after its last key.
      {"looped, last key before 0", {{Mode::Absolute, "past"}}, true, -3, {20, 0, 0}},
  };
  for (const Case& c : cases) {
    // Each case builds its own scene with a fresh node, so no position or weight carries over from
    // the case before.
    TrackScene t;
    t.Track("ab", {{2.0f, "10 0 0"}, {4.0f, "20 0 0"}});
    t.Track("c", {{0.0f, "0 10 0"}});
    t.Track("past", {{-4.0f, "0 0 0"}, {-2.0f, "20 0 0"}});
    for (const Bind& bind : c.binds) t.Bind("position", bind.track, bind.mode, c.loop);
    vucOgreScenette& s = Build(t.description);
    const vucOgreScenette::BindingList& bindings = s.findAnimation("a", true)->getBindings();
    ASSERT_EQ(bindings.size(), c.binds.size()) << c.what;
    // Weights are set on the bindings after the scene is built and before the first update, since
    // they decide how that update blends.
    for (size_t k = 0; k < c.binds.size(); ++k) bindings[k]->setWeight(c.binds[k].weight);
    PlayAt(s, c.time);
    const Ogre::Vector3 at = s.getNodePosition("n");
    EXPECT_TRUE(at.positionEquals(c.expected, 1e-4f)) << c.what << ": " << at;
    // Relative targets go back to where they started each frame.
    s.update();
    // Were the target not put back first, a relative bind would add up from frame to frame: track
    // "c" would give (1 22 3) in the second update instead of (1 12 3).
    if (c.binds.size() == 1 && c.binds[0].mode == Mode::Relative) {
      EXPECT_TRUE(s.getNodePosition("n").positionEquals(c.expected, 1e-4f)) << c.what << " twice";
    }
  }
}

TEST_F(OgreScenetteTest, OrientationAndScaleTracks) {
  using Mode = vuScenette::BindingMode;
  TrackScene t;
  t.Track("yaw", {{0.0f, "0 0.7071068 0 0.7071068"}});   // 90 degrees about y (x y z w)
  t.Track("roll", {{0.0f, "0 0 0.7071068 0.7071068"}});  // 90 degrees about z
  t.Track("grow", {{0.0f, "2 3 4"}});
  t.Bind("orientation", "yaw", Mode::Absolute);
  t.Bind("orientation", "roll", Mode::Absolute);
  t.Bind("scale", "grow", Mode::Relative);
  vucOgreScenette& s = Build(t.description);
  PlayAt(s, 0);
  const Ogre::Quaternion yaw(Ogre::Degree(90), Ogre::Vector3::UNIT_Y), roll(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
  // Both orientation binds have weight 1, so the second has a share of one half and the expected
  // value lies halfway on the arc between the two turns.
  const Ogre::Quaternion midpoint = Ogre::Quaternion::Slerp(0.5f, yaw, roll);
  EXPECT_TRUE(s.getNodeOrientation("n").equals(midpoint, Ogre::Degree(0.01f))) << s.getNodeOrientation("n");
  // A relative scale multiplies the initial one: (1 1 1) becomes (2 3 4), where adding would give
  // (3 4 5). Without a fresh start the second frame would reach (4 9 16).
  EXPECT_TRUE(s.getNodeScale("n").positionEquals(Ogre::Vector3(2, 3, 4), 1e-5f));
  s.update();  // relative scale starts again from the initial scale
  EXPECT_TRUE(s.getNodeScale("n").positionEquals(Ogre::Vector3(2, 3, 4), 1e-5f));
  // Disabling restores the initial state (reset is on by default).
  s.findAnimationState("a", true)->setEnabled(false);
  // Both orientation binds were absolute, yet disabling still brings back the identity, so the
  // state from before the animation is kept for absolute binds too.
  EXPECT_TRUE(s.getNodeOrientation("n").equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(0.01f)));
  EXPECT_TRUE(s.getNodeScale("n").positionEquals(Ogre::Vector3::UNIT_SCALE, 1e-5f));
}

// Weights 1 and -1 leave no share to blend by: the second value is set as it stands.
TEST_F(OgreScenetteTest, AbsoluteWeightsThatCancelOutSetTheValue) {
  using Mode = vuScenette::BindingMode;
  TrackScene t;
  t.Track("yaw", {{0.0f, "0 0.7071068 0 0.7071068"}});
  t.Track("roll", {{0.0f, "0 0 0.7071068 0.7071068"}});
  t.Track("grow", {{0.0f, "2 3 4"}});
  t.Track("shrink", {{0.0f, "0.5 0.5 0.5"}});
  for (const char* track : {"yaw", "roll"}) t.Bind("orientation", track, Mode::Absolute);
  for (const char* track : {"grow", "shrink"}) t.Bind("scale", track, Mode::Absolute);
  vucOgreScenette& s = Build(t.description);
  const vucOgreScenette::BindingList& bindings = s.findAnimation("a", true)->getBindings();
  ASSERT_EQ(bindings.size(), 4u);
  // The binds stand in the order they were added: yaw, roll, grow, shrink. Indices 1 and 3 are
  // therefore the second of each pair. Their share would be -1 / (1 - 1), a division by zero, so
  // roll and shrink are expected unblended.
  bindings[1]->setWeight(-1.0f);
  bindings[3]->setWeight(-1.0f);
  PlayAt(s, 0);
  const Ogre::Quaternion roll(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
  EXPECT_TRUE(s.getNodeOrientation("n").equals(roll, Ogre::Degree(0.01f))) << s.getNodeOrientation("n");
  EXPECT_TRUE(s.getNodeScale("n").positionEquals(Ogre::Vector3(0.5f, 0.5f, 0.5f), 1e-5f)) << s.getNodeScale("n");
}

TEST_F(OgreScenetteTest, VisibilityTracksDetachAndAttachNodes) {
  TrackScene t;
  t.description.root.child("n").child("inner");
  // There is no key at time 0, which makes the span before 3 a case of its own: the track must
  // leave the node as it is. At 4.9 the key at 3 still holds, as a truth value cannot be
  // interpolated.
  t.Track("blink", {{3.0f, "false"}, {5.0f, "true"}});
  t.Bind("visible", "blink", vuScenette::BindingMode::Absolute);
  vucOgreScenette& s = Build(t.description);
  Ogre::SceneNode* node = s.getSceneNode("n", true);
  struct Step {
    float time;
    bool attached;
  };
  // Untouched before the first key, then stepped.
  for (const Step& step : {Step{1, true}, Step{3, false}, Step{4.9f, false}, Step{5, true}}) {
    PlayAt(s, step.time);
    EXPECT_EQ(node->getParent() != nullptr, step.attached) << step.time;
  }
  // Going back from 5 to 3 hides the node again: what a track sets depends on the time it is given
  // and not on the way there.
  PlayAt(s, 3);
  EXPECT_FALSE(s.isVisible("n"));
  // The answer of isVisible is about the node's own place under its parent. It does not look at
  // the ancestors, so a node can count as visible although nothing above it is drawn.
  EXPECT_TRUE(s.isVisible("inner")) << "still under its hidden parent";
  s.findAnimationState("a", true)->setEnabled(false);
  EXPECT_TRUE(s.isVisible("n")) << "disabling restores the visibility";
}

TEST_F(OgreScenetteTest, ScenarioStopsBeforeItStarts) {
  TrackScene t;
  t.Track("ab", {{0.0f, "0 0 0"}, {10.0f, "10 0 0"}});
  t.Bind("position", "ab", vuScenette::BindingMode::Absolute, false, "walk");
  vucScenette::ActionList actions;
  // The start is listed before the stop at the same time, so working through the list in order
  // would leave the animation off.
  actions.push_back({2.0f, "start", "walk", ""});
  actions.push_back({2.0f, "stop", "walk", ""});
  actions.push_back({4.0f, "start", "ghost", ""});  // no such animation: an empty one
  t.description.setActions(actions);
  vucOgreScenette& s = Build(t.description);
  ASSERT_TRUE(s.hasScenario());
  EXPECT_TRUE(s.hasAnimation("ghost"));
  // The clock is set by hand here, and update then carries out the actions that have come due. At
  // 1 none has, as the first stands at 2.
  s.scenarioClock = 1.0f;
  s.update();
  EXPECT_FALSE(s.findAnimationState("walk", true)->getEnabled());
  s.scenarioClock = 2.0f;
  s.update();
  EXPECT_TRUE(s.findAnimationState("walk", true)->getEnabled()) << "stopped first, then started";
  EXPECT_TRUE(s.getNodePosition("n").positionEquals(Ogre::Vector3::ZERO, 1e-5f)) << "runs from 0";
  // The clock jumps over the action at 4, which must still be carried out. "walk" was started at
  // 2, so it stands at 5.5 - 2 = 3.5, and its track moves one unit a second.
  s.scenarioClock = 5.5f;
  s.update();
  EXPECT_TRUE(s.getNodePosition("n").positionEquals(Ogre::Vector3(3.5f, 0, 0), 1e-4f));
  EXPECT_TRUE(s.findAnimationState("ghost", true)->getEnabled());
}

// Text tracks: sub-entity materials, a unit's texture and the camera.
const char kWardrobe[] = R"(<scene version="0.2">
  <animations>
    <animation name="dress">
      <bind target="figure" attribute="material" track="recolour" op="replace"/>
      <bind target="figure" attribute="material" track="edge"/>
      <bind target="poster" attribute="texture" track="pictures"/>
      <bind attribute="camera" track="views"/>
    </animation>
  </animations>
  <tracks>
    <track name="recolour"><key time="0" value="pa* Base/Green"/></track>
    <track name="edge"><key time="0" value="trim paint"/></track>
    <track name="pictures"><key time="3" value="vuTestB"/><key time="5" value="vuTestA"/></track>
    <track name="views"><key time="1" value="wide"/></track>
  </tracks>
  <nodes>
    <node name="stand">
      <objects>
        <entity name="figure" mesh="pair.mesh"/>
        <camera name="eye" fovy="30"/>
        <camera name="wide" fovy="80"/>
      </objects>
    </node>
  </nodes>
  <materials>
    <material name="paint" template="Base/Red"/>
    <material name="poster" template="Base/Textured"/>
  </materials>
</scene>
)";

TEST_F(OgreScenetteTest, TextTracksSetMaterialsTexturesAndCameras) {
  vucOgreScenette& s = Load(WriteFile("wardrobe.xml", kWardrobe));
  auto* figure = static_cast<Ogre::Entity*>(s.findObject("figure", true)->get());
  const std::string paint = s.findMaterial("paint", true, true)->getName();
  // No bind has run yet. Loading alone puts the clone of "paint" on the sub-entity that used its
  // template, while the trim keeps Base/Green, on which no scene material is based.
  ASSERT_EQ(figure->getSubEntity("body")->getMaterialName(), paint) << "the template's sub-entities get the clone";
  EXPECT_EQ(figure->getSubEntity("trim")->getMaterialName(), "Base/Green");
  Ogre::TextureUnitState* unit = s.findMaterial("poster", true)->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  EXPECT_EQ(s.getCurrentCameraName(), "eye");

  vucOgreScenette::AnimationState* dress = s.findAnimationState("dress", true);
  // All four binds of "dress" act in this one update. The camera bind names no target, because it
  // switches the view of the scene as a whole.
  PlayAt(s, 0, "dress");
  // "replace" reads the scene material's name: only "paint" matches "pa*";
  // "set" with a sub-mesh name changes that one, to the scene material's clone.
  EXPECT_EQ(figure->getSubEntity("body")->getMaterialName(), "Base/Green");
  EXPECT_EQ(figure->getSubEntity("trim")->getMaterialName(), paint);
  // Texture and camera tracks apply their first key before its time.
  EXPECT_EQ(unit->getTextureName(), "vuTestB");
  EXPECT_EQ(s.getCurrentCameraName(), "wide");
  EXPECT_NEAR(camera->getFOVy().valueDegrees(), 80, 1e-3);
  // The second picture has its key at 5, so the unit must change exactly there.
  PlayAt(s, 5, "dress");
  EXPECT_EQ(unit->getTextureName(), "vuTestA");

  dress->setEnabled(false);  // reset: everything as it was made
  EXPECT_EQ(figure->getSubEntity("body")->getMaterialName(), paint);
  EXPECT_EQ(figure->getSubEntity("trim")->getMaterialName(), "Base/Green");
  EXPECT_EQ(unit->getTextureName(), "vuTestA");
  // The reset switches back to the first scene camera, and the host camera must get its opening
  // angle of 30 degrees again, not just the name.
  EXPECT_EQ(s.getCurrentCameraName(), "eye");
  EXPECT_NEAR(camera->getFOVy().valueDegrees(), 30, 1e-3);
}

// Digits that fit 32 bits unsigned select by index, leading zeros and all;
// any other text is a sub-mesh name.
TEST_F(OgreScenetteTest, SubEntitySelectorsOfDigitsAreIndices) {
  Ogre::Entity* pair = scene->createEntity("pair.mesh");
  struct Case {
    const char* selector;
    int expected;  // sub-entity index; -1: none
  } cases[] = {{"1", 1},           {"0000000001", 1}, {"00000000000000000000", 0}, {"trim", 1},
               {"body", 0},        {"2", -1},         {"4294967295", -1},          {"4294967296", -1},
               {"1a", -1}};
  for (const Case& c : cases) {
    // 4294967295 still fits 32 bits and is an index, but the mesh has no such sub-entity.
    // 4294967296 does not fit and is looked up as a name; cut to 32 bits it would be 0 and wrongly
    // find the body. Twenty zeros are long but their value is 0, so the length of the text must
    // not decide.
    Ogre::SubEntity* found = vuOgreScenetteFindSubEntity(pair, c.selector);
    EXPECT_EQ(found, c.expected < 0 ? nullptr : pair->getSubEntity(c.expected)) << c.selector;
  }
  // The test made this entity directly in the scene manager, so no scene would remove it.
  scene->destroyEntity(pair);
}

TEST_F(OgreScenetteTest, AutoUpdateFollowsOgresFrameTime) {
  TrackScene t;
  t.Track("ab", {{0.0f, "0 0 0"}, {10.0f, "10 0 0"}});
  t.Bind("position", "ab", vuScenette::BindingMode::Absolute, false, "walk");
  vucScenette::ActionList actions;
  actions.push_back({0.0f, "start", "walk", ""});
  t.description.setActions(actions);
  vucOgreScenette& s = Build(t.description);
  // A fixed frame delay makes the result independent of how fast the machine draws.
  Ogre::ControllerManager::getSingleton().setFrameDelay(0.5f);  // every frame lasts 0.5 s
  root->renderOneFrame();  // the frame time is known from the second frame on
  s.setAutoUpdate(true);
  // Were the scene hooked in twice, each frame would count double and the clock would reach 3.0
  // after three frames instead of 3 * 0.5 = 1.5.
  s.setAutoUpdate(true);  // once is enough
  for (int k = 0; k < 3; ++k) root->renderOneFrame();
  EXPECT_FLOAT_EQ(s.scenarioClock, 1.5f);
  EXPECT_TRUE(s.getNodePosition("n").positionEquals(Ogre::Vector3(1.5f, 0, 0), 1e-4f)) << s.getNodePosition("n");
  s.setAutoUpdate(false);
  // The frame drawn after switching off must leave the clock at 1.5, which shows that the scene is
  // no longer called.
  root->renderOneFrame();
  EXPECT_FLOAT_EQ(s.scenarioClock, 1.5f);
}

// Colours, scalars and statuses of lights, passes, units, entities and
// particle systems, all driven by one animation at t = 1.
const char kWorkshop[] = R"(<scene version="0.2">
  <animations>
    <animation name="all">
      <bind target="lamp" attribute="diffuse" track="green"/>
      <bind target="lamp" attribute="range" track="cone"/>
      <bind target="bulb" attribute="range" track="cone"/>
      <bind target="paint" attribute="emissive" track="green" mode="relative"/>
      <bind target="paint" attribute="shininess" track="half"/>
      <bind target="poster" attribute="position" track="scroll" mode="relative"/>
      <bind target="poster" attribute="orientation" track="turn"/>
      <bind target="poster" attribute="scale" track="scroll"/>
      <bind target="quad" attribute="custom" track="four" id="2"/>
      <bind target="quad" attribute="aab" track="box"/>
      <bind target="smoke" attribute="status" track="fire"/>
      <bind target="smoke" attribute="rate" track="half"/>
    </animation>
  </animations>
  <tracks>
    <track name="green"><key time="0" value="0 1 0 1"/></track>
    <track name="cone"><key time="0" value="10 20 2"/></track>
    <track name="half"><key time="0" value="0.5"/><key time="2" value="1.5"/></track>
    <track name="scroll"><key time="0" value="0.25 0.5"/></track>
    <track name="turn"><key time="0" value="90"/></track>
    <track name="four"><key time="0" value="1 2 3 4"/></track>
    <track name="box"><key time="0" value="-1 -2 -3 1 2 3"/></track>
    <track name="fire"><key time="0.5" value="start"/></track>
  </tracks>
  <nodes><node name="bench"><objects>
    <light name="lamp" type="spot"/>
    <light name="bulb" type="point"/>
    <entity name="quad" mesh="quad.mesh"/>
    <particle name="smoke" template="Fx/Smoke"/>
  </objects></node></nodes>
  <materials>
    <material name="paint" template="Base/Red"/>
    <material name="poster" template="Base/Textured"/>
  </materials>
</scene>
)";

TEST_F(OgreScenetteTest, LightsPassesUnitsEntitiesAndParticlesFollowTheirTracks) {
  vucOgreScenette& s = Load(WriteFile("workshop.xml", kWorkshop));
  auto* lamp = static_cast<Ogre::Light*>(s.findObject("lamp", true)->get());
  auto* bulb = static_cast<Ogre::Light*>(s.findObject("bulb", true)->get());
  // The outer angle is remembered before anything plays, since the bind on the point light must
  // leave it alone. The mesh bounds are noted here for the same kind of comparison after the
  // reset.
  const Ogre::Radian bulbOuter = bulb->getSpotlightOuterAngle();
  Ogre::Pass* paint = s.findMaterial("paint", true, true)->getTechnique(0)->getPass(0);
  Ogre::TextureUnitState* poster = s.findMaterial("poster", true)->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  auto* quad = static_cast<Ogre::Entity*>(s.findObject("quad", true)->get());
  auto* smoke = static_cast<Ogre::ParticleSystem*>(s.findObject("smoke", true)->get());
  const Ogre::Vector3 bounds = quad->getMesh()->getBounds().getMaximum();
  EXPECT_EQ(s.findAnimation("all", true)->getBindings().size(), 12u) << "range on a point light is still bound";

  // The status track has its first key at 0.5, so at 0.25 the emitter must still be off, whereas
  // texture and camera tracks apply their first key early.
  PlayAt(s, 0.25f, "all");
  EXPECT_FALSE(smoke->getEmitter(0)->getEnabled()) << "a status track waits for its first key";
  PlayAt(s, 1, "all");
  EXPECT_EQ(lamp->getDiffuseColour(), Ogre::ColourValue(0, 1, 0, 1));
  EXPECT_NEAR(lamp->getSpotlightOuterAngle().valueDegrees(), 20, 1e-3);
  EXPECT_FLOAT_EQ(lamp->getSpotlightFalloff(), 2);
  EXPECT_EQ(bulb->getSpotlightOuterAngle(), bulbOuter) << "no cone on a point light";
  // The addition covers all four components and is not clamped: (1 0 0 1) + (0 1 0 1) = (1 1 0 2),
  // alpha included.
  EXPECT_EQ(paint->getSelfIllumination(), Ogre::ColourValue(1, 1, 0, 2)) << "relative: added to red";
  // The track runs from 0.5 at 0 to 1.5 at 2, so t = 1 gives 1.0. The particle rate below is
  // driven by the same track.
  EXPECT_FLOAT_EQ(paint->getShininess(), 1.0f);
  EXPECT_FLOAT_EQ(poster->getTextureUScroll(), 0.25f);
  EXPECT_FLOAT_EQ(poster->getTextureVScroll(), 0.5f);
  EXPECT_NEAR(poster->getTextureRotate().valueDegrees(), 90, 1e-3);
  EXPECT_FLOAT_EQ(poster->getTextureUScale(), 0.25f);
  EXPECT_EQ(quad->getSubEntity(0)->getCustomParameter(2), Ogre::Vector4(1, 2, 3, 4));
  // The bounds belong to the mesh, which entities made from it share, so the box set here reaches
  // beyond this one entity. That is why the reset has to bring back the noted maximum.
  EXPECT_EQ(quad->getMesh()->getBounds().getMaximum(), Ogre::Vector3(1, 2, 3));
  EXPECT_TRUE(smoke->getEmitter(0)->getEnabled());
  EXPECT_FLOAT_EQ(smoke->getSpeedFactor(), 1.0f) << "the rate track at t = 1";
  // If the relative values were added to the last ones, this repeated frame would give an emissive
  // colour of (1 2 0 3) and a U scroll of 0.5.
  PlayAt(s, 1, "all");  // relative values start again from the initial ones
  EXPECT_EQ(paint->getSelfIllumination(), Ogre::ColourValue(1, 1, 0, 2));
  EXPECT_FLOAT_EQ(poster->getTextureUScroll(), 0.25f);

  s.findAnimationState("all", true)->setEnabled(false);
  EXPECT_EQ(lamp->getDiffuseColour(), Ogre::ColourValue(1, 1, 1, 1));
  EXPECT_EQ(paint->getSelfIllumination(), Ogre::ColourValue(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(poster->getTextureUScroll(), 0);
  EXPECT_EQ(quad->getSubEntity(0)->getCustomParameter(2), Ogre::Vector4::ZERO);
  EXPECT_EQ(quad->getMesh()->getBounds().getMaximum(), bounds);
  EXPECT_FALSE(smoke->getEmitter(0)->getEnabled());
  EXPECT_FLOAT_EQ(smoke->getSpeedFactor(), 0.0f);
}

TEST_F(OgreScenetteTest, MeshAnimationsFollowTheirAnimation) {
  const char scene[] = R"(<scene version="0.2">
  <animations>
    <animation name="kept"><bind target="arm" attribute="mesh" track="wave" reset="false"/></animation>
    <animation name="reset"><bind target="other" attribute="mesh" track="wave"/></animation>
  </animations>
  <nodes><node name="n"><objects>
    <entity name="arm" mesh="arm.mesh"/>
    <entity name="other" mesh="arm.mesh"/>
  </objects></node></nodes>
</scene>
)";
  vucOgreScenette& s = Load(WriteFile("arm.xml", scene));
  for (const char* name : {"kept", "reset"}) {
    // The two entities share a mesh, but each has its own animation state, so the two ways of
    // ending can be compared without touching each other.
    const char* entity = std::string(name) == "kept" ? "arm" : "other";
    Ogre::AnimationState* wave = static_cast<Ogre::Entity*>(s.findObject(entity, true)->get())->getAnimationState("wave");
    // The file gives no length and there is no track called "wave" in it; the 2 seconds come from
    // the mesh's own animation of that name.
    EXPECT_FLOAT_EQ(s.findAnimationState(name, true)->getLength(), 2.0f) << name;
    PlayAt(s, 1.25f, name);
    EXPECT_TRUE(wave->getEnabled()) << name;
    EXPECT_FLOAT_EQ(wave->getTimePosition(), 1.25f) << name;
    s.findAnimationState(name, true)->setEnabled(false);
    // Without reset OGRE's animation stays enabled where it was.
    EXPECT_EQ(wave->getEnabled(), std::string(name) == "kept") << name;
    // The reset switches OGRE's animation off but does not rewind it, so the position is the same
    // in both cases.
    EXPECT_FLOAT_EQ(wave->getTimePosition(), 1.25f) << name;
  }
}

TEST_F(OgreScenetteTest, AMeshBindOnAnAnimationTheMeshLacksEndsTheLoadWithOgresException) {
  const char scene[] = R"(<scene version="0.2">
  <animations><animation name="a"><bind target="arm" attribute="mesh" track="nowhere"/></animation></animations>
  <nodes><node name="n"><objects><entity name="arm" mesh="arm.mesh"/></objects></node></nodes>
</scene>
)";
  const std::string file = WriteFile("lacking.xml", scene);
  // The type of the exception is what counts here, and Failure would reduce it to a message. Any
  // other type leaves the test body and fails it, and a load that succeeds reaches ADD_FAILURE.
  try {
    Load(file);
    ADD_FAILURE() << "the load went on without the animation";
  } catch (const Ogre::ItemIdentityException&) {
  }
}

// ---------------------------------------------------------------- clear

TEST_F(OgreScenetteTest, ClearRemovesWhatTheSceneMadeAndKeepsTheHostCamera) {
  vucOgreScenette& room = Load(WriteFile("room.xml", kRoom));
  room.attachRootTo(scene->getRootSceneNode());
  // The generated names are noted while the objects exist; after clearing, the scene's own lookups
  // have nothing left to lead to them.
  const std::string node = room.getSceneNode("box", true)->getName();
  const std::string entity = room.findObject("quad", true)->get()->getName();
  const std::string particle = room.findObject("smoke", true)->get()->getName();
  const std::string material = room.findMaterial("paint", true, true)->getName();
  // Hidden nodes hang nowhere in OGRE's graph; they go all the same.
  const std::string hidden = room.getSceneNode("lid", true)->getName();
  const std::string hiddenEntity = room.findObject("cap", true)->get()->getName();
  // This must hold beforehand, or the check that the host camera ends up detached would prove
  // nothing. Its node is among those removed, so it has to be taken off while the camera itself,
  // which the host owns, stays.
  ASSERT_EQ(camera->getParentSceneNode(), room.getSceneNode("box", true));
  room.clear();
  EXPECT_FALSE(scene->hasSceneNode(node));
  EXPECT_FALSE(scene->hasSceneNode(hidden));
  EXPECT_FALSE(scene->hasEntity(hiddenEntity));
  EXPECT_FALSE(scene->hasEntity(entity));
  EXPECT_FALSE(scene->hasParticleSystem(particle));
  EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists(material));
  EXPECT_TRUE(scene->hasCamera("Host"));
  EXPECT_EQ(camera->getParentSceneNode(), nullptr) << "the host camera survives, detached";
  EXPECT_FALSE(room.hasNode("box"));
  EXPECT_FALSE(room.hasObject("quad"));
  EXPECT_FALSE(room.hasAnimation("slide"));
  room.clear();  // twice is harmless
  Render();      // and OGRE draws what is left
}

// ---------------------------------------------------------------- media

// A screen showing a movie and a humming sound, both started by "show";
// "status" on a material without a movie makes no binding.
const char kCinema[] = R"(<scene version="0.2">
  <animations>
    <animation name="show">
      <bind target="screen" attribute="status" track="looping"/>
      <bind target="hum" attribute="status" track="playing"/>
      <bind target="hum" attribute="gain" track="quiet"/>
      <bind target="paint" attribute="status" track="playing"/>
    </animation>
  </animations>
  <tracks>
    <track name="looping"><key time="0" value="loop"/></track>
    <track name="playing"><key time="0" value="play"/></track>
    <track name="quiet"><key time="0" value="0.25"/></track>
  </tracks>
  <nodes><node name="wall"/></nodes>
  <sounds><sound name="hum" file="hum.wav"/></sounds>
  <materials>
    <material name="screen" template="Movie"/>
    <material name="paint" template="Base/Red"/>
  </materials>
</scene>
)";

const char kMovieMaterial[] =
    "material Movie\n{\n technique\n {\n  pass\n  {\n   texture_unit\n   {\n"
    "    texture_source vu_video\n    {\n     filename clip.avi\n     name film\n     status pause\n    }\n"
    "   }\n   texture_unit\n   {\n    texture film\n   }\n"
    "  }\n }\n}\n";

TEST_F(OgreScenetteTest, VideoTexturesAndSoundsAreTheScenesOwn) {
  if (!vuSoundTest::UseBackend("wave")) GTEST_SKIP() << "OpenAL chose another backend";
  auto renderer = std::make_unique<vucALSoundRenderer>();
  ASSERT_TRUE(renderer->IsReady());
  // The scenes reach the renderer through this global pointer. It has to be set before the load,
  // which makes the sounds, and put back to null before the local renderer is destroyed.
  SoundRendererInstance = renderer.get();
  vuSoundTest::WriteWav(scratch.File("hum.wav"), vuSoundTest::Tone({220}, 1.0, 22050), 1, 22050);
  // The movie material is parsed once the video texture source exists.
  auto video = std::make_unique<vucOgreVideo>();
  std::filesystem::create_directory(scratch.File("movies"));
  ASSERT_TRUE(vuTest::WriteClip(scratch.File("movies/clip.avi"), vuTest::ClipSpec()));
  WriteFile("movies/movie.material", kMovieMaterial);
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.addResourceLocation(scratch.File("movies"), "FileSystem", "Movies");
  groups.initialiseResourceGroup("Movies");
  // hum.wav was written after the scratch folder was indexed: found through the base directory.
  vucOgreScenette& cinema = *scenes.emplace_back(std::make_unique<vucOgreScenette>());
  // The base directory must be set before the load, which is why the scene is made here and not
  // through Load.
  cinema.setBaseDirectory(scratch.Path());
  cinema.load(WriteFile("cinema.xml", kCinema), scene, camera, 2, 0, nullptr);

  EXPECT_TRUE(cinema.hasMedia());
  vucSound* hum = cinema.findSound("hum", true);
  // One sound in the file makes one in the renderer; the two binds on it do not add any.
  EXPECT_EQ(renderer->GetSoundCount(), 1);
  // Both units of the clone share one new video texture of the scene's own.
  Ogre::Pass* pass = cinema.findMaterial("screen", true, true)->getTechnique(0)->getPass(0);
  const std::string first = pass->getTextureUnitState(0)->getTextureName();
  const std::string second = pass->getTextureUnitState(1)->getTextureName();
  EXPECT_EQ(first.rfind("VU/Scenette/Video/", 0), 0u) << first;
  EXPECT_EQ(first, second);
  ASSERT_NE(video->getSource(first), nullptr);
  const std::string model = "film";
  // The template's movie is found under its own name "film". A different source behind the clone's
  // name means that the scene can play its movie without touching the template's.
  EXPECT_NE(video->getSource(first), video->getSource(model));
  EXPECT_EQ(cinema.findAnimation("show", true)->getBindings().size(), 3u) << "no movie on paint: no binding";

  cinema.findAnimationState("show", true)->setEnabled(true);
  cinema.update();
  EXPECT_EQ(video->getSource(first)->getStatus(), SS_LOOP);
  EXPECT_EQ(video->getSource(model)->getStatus(), SS_PAUSE) << "the template's movie is left alone";
  EXPECT_TRUE(hum->IsPlaying());
  EXPECT_FLOAT_EQ(hum->GetGain(), 0.25f);
  // The "play" key has passed: a sound that has ended stays ended while
  // the animation's time stands still.
  hum->Stop();
  // This update runs at the same animation time as the one before. A binding that acted on its
  // current key each frame would start the sound again.
  cinema.update();
  EXPECT_FALSE(hum->IsPlaying()) << "played again at an unchanged time";

  cinema.clear();
  // The scene's own source and sound are gone, while the template's movie, which the scene did not
  // make, must remain.
  EXPECT_EQ(video->getSource(first), nullptr);
  EXPECT_NE(video->getSource(model), nullptr);
  EXPECT_EQ(renderer->GetSoundCount(), 0);
  EXPECT_FALSE(cinema.hasMedia());
  // The order matters: the scenes go first, while the video source and the renderer they use still
  // exist, then the video is shut down, and the global pointer is cleared before the renderer goes
  // out of scope.
  scenes.clear();
  video->shutDown();
  SoundRendererInstance = nullptr;
}

// A renderer that makes no sound: the scene keeps its sounds as null entries.
class RefusingSoundRenderer : public vucSoundRenderer {
 public:
  const char* GetName() const override { return "refusing"; }
  vucSound* CreateSound(const std::string&, const std::string&, bool) override { return nullptr; }
  vucSound* AddSound(std::unique_ptr<vucALSound>) override { return nullptr; }
  void RemoveSound(vucSound*) override {}
  int DestroyAllSounds() override { return 0; }
  std::unique_ptr<vucSound> DetachSound(vucSound*) override { return nullptr; }
  bool IsCaptureAvailable() const override { return false; }
  vucSound* GetSound(int) override { return nullptr; }
  int GetSoundCount() override { return 0; }
  void SetListenerPosition(double, double, double) override {}
  void SetListenerVelocity(double, double, double) override {}
  void SetListenerOrientation(const float[3], const float[3]) override {}
  void SetListener(double, double, double, double, double, double, const float[3],
                   const float[3]) override {}
  void SetListenerGain(float) override {}
  void SetDistanceModel(int32_t) override {}
  void SetReverbEffect(uint32_t) override {}
  void SetSourceReverbSend(uint32_t) override {}
  void Init() override {}
  void Shutdown() override {}
  // The renderer reports itself ready although it makes nothing, so the null comes from a refused
  // sound and not from an absent renderer.
  bool IsReady() const override { return true; }
  ALCcontext_struct* GetContext() const override { return nullptr; }
};

TEST_F(OgreScenetteTest, ASoundTheRendererCouldNotMakeIsFoundAsNull) {
  RefusingSoundRenderer renderer;
  SoundRendererInstance = &renderer;
  vucOgreScenette& quiet = Load(WriteFile(
      "quiet.xml", R"(<scene version="0.2"><nodes><node name="wall"/></nodes>
  <sounds><sound name="hum" file="hum.wav"/></sounds></scene>)"));
  // A sound that is declared but was not made differs from an unknown one: its name is found and
  // gives null without throwing, although hasSound says no. Callers must therefore check the
  // pointer even when they ask for an exception on a miss.
  EXPECT_EQ("no failure", Failure([&] { EXPECT_EQ(nullptr, quiet.findSound("hum", true)); }));
  EXPECT_FALSE(quiet.hasSound("hum"));
  EXPECT_TRUE(quiet.hasMedia());
  EXPECT_EQ("Invalid sound 'drum'", Failure([&] { quiet.findSound("drum", true); }));
  // The scene is destroyed while the renderer is still in place, and the global pointer is cleared
  // before the local renderer ends.
  scenes.clear();
  SoundRendererInstance = nullptr;
}

// ---------------------------------------------------------------- render

TEST_F(OgreScenetteTest, AnAnimatedEntityIsDrawnWhereItsTrackSays) {
  // The length erased runs from the opening of the camera element up to and including its closing
  // "/>", hence the + 2.
  std::string text = kRoom;
  // Without the scene camera the host camera keeps its own view.
  text.erase(text.find("<camera"), text.find("/>", text.find("<camera")) + 2 - text.find("<camera"));
  text.replace(text.find("position=\"1 2 3\""), 16, "position=\"0 0 0\"");
  vucOgreScenette& room = Load(WriteFile("room.xml", text));
  room.attachRootTo(scene->getRootSceneNode());
  room.findObject("lamp", true)->setVisible(false);
  vucOgreScenette::AnimationState* slide = room.findAnimationState("slide", true);
  slide->setEnabled(true);
  struct Frame {
    float time;
    float x;  // of the quad's centre: -3 at 0 s, 3 at 2 s
  };
  // The quad moves from -3 to 3 in 2 s, so x = -3 + 3 * t: -1.5 at 0.5 s and 3 at 2 s. A quad left
  // at its first place would show the background at x = 3 and fail the second frame.
  for (const Frame& frame : {Frame{0.5f, -1.5f}, Frame{2.0f, 3.0f}}) {
    slide->setTimePosition(frame.time);
    room.update();
    const std::vector<uint8_t> pixels = Render();
    auto at = [&](float x, float y) {
      // PixelOf gives column and row; the picture is stored row by row with three bytes a pixel,
      // red first and blue last.
      const auto p = PixelOf(x, y);
      return &pixels[(p.second * vuOgreTest::kWindow + p.first) * 3];
    };
    const uint8_t* centre = at(frame.x, 0);
    EXPECT_GT(centre[0], 200) << frame.time;  // red quad
    EXPECT_LT(centre[2], 60) << frame.time;
    const uint8_t* beside = at(frame.x + 1.5f, 0);  // beyond its half width of 1
    EXPECT_GT(beside[2], 200) << frame.time;        // blue background
    EXPECT_LT(beside[0], 60) << frame.time;
  }
}

}  // namespace
