/*
 * Checks the video texture source registered with OGRE as "vu_video" at two depths. The first
 * fixture starts OGRE without a render system and passes text parameters through the source,
 * reading back what was understood. The second opens a GL window, writes a short clip to a scratch
 * folder and lets material scripts or direct calls build textures from it, then looks at the
 * pixels, the texture names or the errors. In both, the OGRE root has to exist before the video
 * object and has to outlive it.
 */
#include "scene/OgreVideo/vuOgreVideo.h"

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreExternalTextureSource.h>
#include <OgreExternalTextureSourceManager.h>
#include <OgreMaterialManager.h>
#include <OgreRectangle2D.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "tests/scene/vuOgreTestWindow.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tests/support/vuSanitizer.h"
#include "tests/video/Video/vuMovieTestClip.h"

namespace {

// OGRE's root without a render system: enough for the parameters of a
// texture source block.
class OgreVideoParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.Path().empty());
    // The first two arguments name the plugin and configuration files. With both empty OGRE loads
    // no plugins, which is why no render system exists here.
    root = std::make_unique<Ogre::Root>("", "", scratch.File("ogre.log"));
    video = std::make_unique<vucOgreVideo>();
    // The pointer is borrowed: it comes from OGRE's manager by name and is not deleted here.
    source = Ogre::ExternalTextureSourceManager::getSingleton().getExternalTextureSource("vu_video");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->initialise());
  }
  void TearDown() override {
    // The video object registers with a manager that the root owns, so it has to go while the root
    // still stands.
    video.reset();
    root.reset();
  }

  vuTest::ScratchFolder scratch;
  std::unique_ptr<Ogre::Root> root;
  std::unique_ptr<vucOgreVideo> video;
  Ogre::ExternalTextureSource* source = nullptr;
};

// One name or two different names read back as given, while the same name twice is read back once,
// as with "PF_R8G8B8\tPF_R8G8B8". An unknown name, wrong case, a third name or no name gives
// PF_X8R8G8B8.
TEST_F(OgreVideoParamsTest, FormatTakesOneOrTwoNames) {
  struct Case {
    const char* value;
    const char* read;
  };
  const Case cases[] = {
      {"PF_R8G8B8", "PF_R8G8B8"},
      {"PF_R8G8B8 PF_A8R8G8B8", "PF_R8G8B8 PF_A8R8G8B8"},
      {"PF_R8G8B8\tPF_R8G8B8", "PF_R8G8B8"},
      {"PF_NOTHING", "PF_X8R8G8B8"},
      {"pf_r8g8b8", "PF_X8R8G8B8"},  // names are case-sensitive
      {"PF_R8G8B8 PF_R8G8B8 PF_R8G8B8", "PF_X8R8G8B8"},
      {"", "PF_X8R8G8B8"},
  };
  for (const Case& c : cases) {
    // Starts each case from the defaults, so a value that is not taken cannot read back as the
    // format left by the case before it.
    ASSERT_TRUE(source->initialise());
    source->setParameter("format", c.value);
    EXPECT_EQ(source->getParameter("format"), c.read) << "'" << c.value << "'";
  }
}

// The value is a mode word and an optional stream number, split by a space or tab. A missing
// number reads as 0, and "off" drops its number, so "off 3" reads back as "off 0".
TEST_F(OgreVideoParamsTest, AudioModesAndStreams) {
  struct Case {
    const char* value;
    const char* read;
  };
  const Case cases[] = {
      {"on 1", "on 1"}, {"external", "external 0"}, {"off 3", "off 0"}, {"on\t2", "on 2"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(source->initialise());
    source->setParameter("audio", c.value);
    EXPECT_EQ(source->getParameter("audio"), c.read) << c.value;
  }
  struct Bad {
    const char* value;
    const char* message;
  };
  // Blank text counts as missing, not as an unknown mode: " \t" gets the same message as the empty
  // string.
  const Bad bad[] = {{"", "vu_video: audio: not enough parameters"},
                     {" \t", "vu_video: audio: not enough parameters"},
                     {"x", "vu_video: audio: unknow mode: 'x'"}};
  for (const Bad& b : bad) {
    try {
      source->setParameter("audio", b.value);
      ADD_FAILURE() << "'" << b.value << "' accepted";
    } catch (const vucOgreVideoException& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

// Both parameters accept fixed words and ignore others without throwing, unlike "audio". The
// status starts empty and the type starts as "movie"; initialise() brings both back, which the
// last two checks prove after "loop" and "camera" were set.
TEST_F(OgreVideoParamsTest, StatusAndTypeWords) {
  EXPECT_EQ(source->getParameter("status"), "");
  source->setParameter("status", "loop");
  EXPECT_EQ(source->getParameter("status"), "loop");
  source->setParameter("status", "rewind");  // not a status: unchanged
  EXPECT_EQ(source->getParameter("status"), "loop");
  EXPECT_EQ(source->getParameter("type"), "movie");
  source->setParameter("type", "camera");
  EXPECT_EQ(source->getParameter("type"), "camera");
  source->setParameter("type", "radio");
  EXPECT_EQ(source->getParameter("type"), "camera");
  source->setParameter("rate", "1.5");
  EXPECT_EQ(source->getParameter("rate"), "1.5");
  ASSERT_TRUE(source->initialise());
  EXPECT_EQ(source->getParameter("status"), "");
  EXPECT_EQ(source->getParameter("type"), "movie");
}

// OGRE keeps one parameter dictionary per class name, shared by the instances, so a second object
// appends to the list the first one filled. The check is relative to the size measured beforehand
// because the total also includes entries that are already there.
TEST_F(OgreVideoParamsTest, EveryConstructionAddsTheTwelveParameters) {
  const size_t before = source->getParamDictionary()->getParameters().size();
  vucOgreVideo second;
  auto* again = Ogre::ExternalTextureSourceManager::getSingleton().getExternalTextureSource("vu_video");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getParamDictionary()->getParameters().size(), before + 12);
}

// An unknown name is handled in three ways: a lookup returns null, cloning throws, and destroying
// returns quietly.
TEST_F(OgreVideoParamsTest, UnknownTexturesAreRefusedOrIgnored) {
  EXPECT_EQ(video->getSource("VU/OgreVideo/Texture/0"), nullptr);
  try {
    video->cloneTexture("nothing", "copy");
    ADD_FAILURE() << "cloned";
  } catch (const vucOgreVideoException& e) {
    EXPECT_STREQ(e.what(), "Invalid texture");
  }
  video->destroyAdvancedTexture("nothing");  // nothing happens
}


// Side of the square window in pixels; Render() gives back three bytes for each of its 128 x 128
// pixels.
constexpr int kWindow = 128;

// A GL window showing one full-screen rectangle with the material "Movie".
class OgreVideoRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    ASSERT_FALSE(scratch.Path().empty());
    // Ten frames at 50 per second make a clip of 0.2 seconds.
    vuTest::ClipSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frames = 10;
    spec.rate = 50;
    ASSERT_TRUE(vuTest::WriteClip(scratch.File("clip.avi"), spec));
    root = std::make_unique<Ogre::Root>("", "", scratch.File("ogre.log"));
    window = vuOgreTest::OpenGLWindow(*root, "OgreVideoRenderTest", kWindow);
    ASSERT_NE(window, nullptr);
    scene = root->createSceneManager();
    camera = scene->createCamera("Camera");
    // Blue differs from the red clear colour in the script and from the white and grey of the
    // clip, so a rectangle that was not drawn shows up in the pixel checks.
    window->addViewport(camera)->setBackgroundColour(Ogre::ColourValue(0, 0, 1));
    video = std::make_unique<vucOgreVideo>();
    // Makes the scratch folder the group "Movies", through which scripts find both the material
    // file and "clip.avi" by bare name.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(scratch.Path(), "FileSystem", "Movies");
  }
  // googletest calls this even when SetUp stopped early, and one test deletes the object itself,
  // so video may be null here.
  void TearDown() override {
    if (video) video->shutDown();
    video.reset();
    quads.clear();  // before OGRE's buffer manager goes
    root.reset();
  }
  // Parses a material script from the scratch folder.
  void Parse(const std::string& script) {
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before OGRE reads it. OGRE initialises a group only once, so a test has to put all its
    // materials into one call.
    std::ofstream(scratch.File("movie.material")) << script;
    Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup("Movies");
  }
  void Show(const std::string& material) {
    auto* quad = new Ogre::Rectangle2D(true);
    // Left, top, right and bottom in screen coordinates from -1 to 1, which covers the whole
    // viewport.
    quad->setCorners(-1, 1, 1, -1);
    quad->setMaterial(Ogre::MaterialManager::getSingleton().getByName(material, "Movies"));
    // An infinite box keeps the rectangle from being culled, wherever the camera looks.
    quad->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
    scene->getRootSceneNode()->attachObject(quad);
    // The scene node only refers to the rectangle; this list owns it and frees it in TearDown.
    quads.emplace_back(quad);
  }
  // Renders a frame and reads the window back (top row first, RGB).
  std::vector<uint8_t> Render() { return vuOgreTest::RenderAndRead(*root, *window, kWindow); }

  vuTest::ScratchFolder scratch;
  std::unique_ptr<Ogre::Root> root;
  Ogre::RenderWindow* window = nullptr;
  Ogre::SceneManager* scene = nullptr;
  Ogre::Camera* camera = nullptr;
  std::unique_ptr<vucOgreVideo> video;
  std::vector<std::unique_ptr<Ogre::Rectangle2D>> quads;
};

TEST_F(OgreVideoRenderTest, MaterialsShowTheMovieUpright) {
  Parse(
      "material Movie\n{\n technique\n {\n  pass\n  {\n   lighting off\n   texture_unit\n   {\n"
      "    texture_source vu_video\n    {\n     filename clip.avi\n     play_mode play\n"
      "     clear 1 0 0 1\n    }\n   }\n  }\n }\n}\n");
  ASSERT_NE(video->getSource("VU/OgreVideo/Texture/0"), nullptr);
  Show("Movie");
  std::vector<uint8_t> pixels;
  // Row 0 is the top. For x 64 and y 4 the offset is (4 * 128 + 64) * 3 = 1728, where the red byte
  // is followed by green and blue.
  auto at = [&](int x, int y) { return &pixels[(y * kWindow + x) * 3]; };
  // The first picture comes from the decoding thread; until it does, the
  // clear colour shows (for more than five frames under a sanitizer on a
  // loaded machine).
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(10000 * vuTest::kSanitizerWaitFactor));
  // The test of k comes first for a reason: pixels is empty until the first pass has rendered, and
  // at() must not be called before that. After five frames the loop goes on only while the upper
  // pixel is still pure red, the clear colour, and the deadline has not passed.
  for (int k = 0; k < 5 || (at(kWindow / 2, 4)[0] == 255 && at(kWindow / 2, 4)[1] == 0 &&
                            std::chrono::steady_clock::now() < deadline);
       ++k)
    pixels = Render();
  // Top quarter of the picture white, the rest grey: upright, not the clear
  // colour. Which picture shows depends on how long the renders took; every
  // picture's grey is at most ClipLevel(9).
  EXPECT_GT(at(kWindow / 2, 4)[1], 200);
  // Row 124 lies in the grey three quarters, which begin at row 32. The 10 leaves room for coding
  // and scaling errors.
  EXPECT_LT(at(kWindow / 2, kWindow - 4)[1], vuTest::ClipLevel(9) + 10);
  // Red and blue nearly equal means grey; the clear colour and the blue background would each
  // differ by 255 here.
  EXPECT_NEAR(at(kWindow / 2, kWindow - 4)[0], at(kWindow / 2, kWindow - 4)[2], 8);
}

// Builds a material whose single texture unit shows the given movie, paused from the start.
std::string MovieMaterial(const std::string& name, const std::string& file) {
  return "material " + name +
         "\n{\n technique\n {\n  pass\n  {\n   texture_unit\n   {\n    texture_source vu_video\n    {\n"
         "     filename " + file + "\n     status pause\n    }\n   }\n  }\n }\n}\n";
}

// Destroying a texture has to blank its name in the materials that use it and leave other
// materials alone, so A ends up with an empty name while B keeps its own.
TEST_F(OgreVideoRenderTest, DestroyedTexturesLeaveNoMaterialNamingThem) {
  Parse(MovieMaterial("A", "clip.avi") + MovieMaterial("B", "clip.avi"));
  auto unitOf = [](const char* material) {
    return Ogre::MaterialManager::getSingleton().getByName(material, "Movies")->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  };
  // Names come from one counter of the process, in creation order.
  const std::string prefix = "VU/OgreVideo/Texture/";
  const std::string first = unitOf("A")->getTextureName(), second = unitOf("B")->getTextureName();
  // rfind with position 0 tests only the start of the string. It has to hold before the digits
  // after the prefix are cut out and converted.
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  ASSERT_EQ(second.rfind(prefix, 0), 0u) << second;
  EXPECT_EQ(std::stoi(second.substr(prefix.size())), std::stoi(first.substr(prefix.size())) + 1);
  ASSERT_NE(video->getSource(first), nullptr);
  ASSERT_NE(video->getSource(second), nullptr);
  EXPECT_EQ(video->getSource(first)->getStatus(), SS_PAUSE);
  video->cloneTexture(first, "Copy");
  ASSERT_NE(video->getSource("Copy"), nullptr);
  // A clone has a source of its own, not a second name for the first one.
  EXPECT_NE(video->getSource("Copy"), video->getSource(first));
  video->destroyAdvancedTexture(first);
  EXPECT_EQ(video->getSource(first), nullptr);
  EXPECT_EQ(unitOf("A")->getTextureName(), "");
  EXPECT_EQ(unitOf("B")->getTextureName(), second);
}

TEST_F(OgreVideoRenderTest, DeletingTheSourceForgetsTexturesLeftInIt) {
  // A second source takes "vu_video" over, so deleting the first shuts the
  // second down through OGRE and leaves the first's own texture in it.
  auto other = std::make_unique<vucOgreVideo>();
  vucOgreVideo::TextureParams params;
  params.textureName = "Left";
  params.resourceGroup = "Movies";
  params.source.fileName = scratch.File("clip.avi");
  params.source.status = SS_PAUSE;
  video->createTexture(params);
  Ogre::TexturePtr held = Ogre::TextureManager::getSingleton().getByName("Left", "Movies");
  ASSERT_TRUE(held);
  // Taken before the delete as a baseline: destroying the texture would drop references held
  // elsewhere and lower this count.
  const long users = held.use_count();
  // What the delete leaves behind stays reachable (leak checker).
  static vucOgreVideoSource* forgotten = nullptr;
  forgotten = video->getSource("Left");
  ASSERT_NE(forgotten, nullptr);
  video.reset();
  // This has to end the test on failure, since the lines below use forgotten, which is valid only
  // if the source was left alive.
  ASSERT_EQ(held.use_count(), users) << "the video texture was destroyed with the source";
  EXPECT_EQ(forgotten->getStatus(), SS_PAUSE) << "its movie lives on";
  forgotten->setStatus(SS_STOP);
}

// Only the start of the message is compared. It quotes the bare file name although the parameter
// holds the full path, and the failed call must not leave a source behind under the name.
TEST_F(OgreVideoRenderTest, MissingMoviesAreNamed) {
  vucOgreVideo::TextureParams params;
  params.textureName = "Missing";
  params.resourceGroup = "Movies";
  params.source.fileName = scratch.File("absent.avi");
  try {
    video->createTexture(params);
    ADD_FAILURE() << "created";
  } catch (const vucOgreVideoException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error while creating video texture 'absent.avi': ", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(video->getSource("Missing"), nullptr);
}

// The exception passes through OGRE's script parser and out of Parse(). The text differs from that
// of a direct createTexture call.
TEST_F(OgreVideoRenderTest, ScriptsNamingMissingMoviesFail) {
  try {
    Parse(MovieMaterial("Lost", "absent.avi"));
    ADD_FAILURE() << "parsed";
  } catch (const vucOgreVideoException& e) {
    EXPECT_STREQ(e.what(), "File not found: absent.avi");
  }
  EXPECT_EQ(video->getSource("VU/OgreVideo/Texture/0"), nullptr);
}

}  // namespace
