#include "apps/lounge/vuOgreManager.h"

#include <OgreCamera.h>
#include <OgreCodec.h>
#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreFrameListener.h>
#include <OgrePlugin.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <atomic>
#include <fstream>
#include <functional>

#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuException.h"
#include "tests/support/vuSanitizer.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuLoungeTestSupport.h"

namespace {

int32_t ProcedureA(vucPlatformWindow*, uint32_t, uint32_t, int32_t) { return 1; }
int32_t ProcedureB(vucPlatformWindow*, uint32_t, uint32_t, int32_t) { return 2; }

// Calls a function at the start of each frame; false ends the render loop.
struct FrameCallback : Ogre::FrameListener {
  std::function<bool(int frame)> onFrame;
  int frames = 0;
  bool frameStarted(const Ogre::FrameEvent&) override { return onFrame(frames++); }
};

class OgreManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    m_manager.CreateRoot(m_scratch.Folder());
  }
  void TearDown() override { m_manager.DestroyRoot(); }

  std::unique_ptr<vucPlatformWindow> MakeHost(int width, int height) {
    vusPlatformWindowDesc desc;
    desc.title = "OgreManagerTest";
    desc.width = width;
    desc.height = height;
    std::string error;
    auto window = vucPlatformWindow::Create(desc, &error);
    EXPECT_TRUE(window) << error;
    return window;
  }
  static vusRenderWindowParameters Parameters(const char* name, unsigned width, unsigned height) {
    vusRenderWindowParameters p;
    p.name = name;
    p.width = width;
    p.height = height;
    p.procedure = ProcedureA;
    return p;
  }

  vuLoungeScratch m_scratch;
  vucOgreManager& m_manager = vucOgreManager::GetSingleton();
};

TEST_F(OgreManagerTest, RootStartsOnceWithItsPluginsAndLog) {
  Ogre::Root* root = m_manager.GetRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->getRenderSystem(), nullptr);
  EXPECT_EQ(root->getRenderSystem()->getName(), "OpenGL Rendering Subsystem");
  std::vector<std::string> plugins;
  for (Ogre::Plugin* plugin : root->getInstalledPlugins()) plugins.push_back(plugin->getName());
  EXPECT_EQ(plugins, (std::vector<std::string>{"GL RenderSystem", "ParticleFX"}));
  // The image codec plug-in registers codecs only.
  EXPECT_NE(Ogre::Codec::getCodec("png"), nullptr);
  EXPECT_NE(Ogre::Codec::getCodec("tga"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(m_scratch.Path() / "Ogre.txt"));

  m_manager.CreateRoot(m_scratch.Folder() + "elsewhere/");
  EXPECT_EQ(m_manager.GetRoot(), root);
  EXPECT_EQ(root->getInstalledPlugins().size(), plugins.size());
  EXPECT_FALSE(std::filesystem::exists(m_scratch.Path() / "elsewhere"));

  // Folders and archives go to OGRE with the archive type of their name.
  std::filesystem::create_directories("media/sub");
  std::ofstream("media/sub/a.material") << "// empty\n";
  m_manager.AddResourceLocations({"media"}, "TestGroup");
  const auto& locations = Ogre::ResourceGroupManager::getSingleton().getResourceLocationList("TestGroup");
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(locations.front().archive->getType(), "MiradorLounge Files");
  // OGRE's own failure, after the section's prefix.
  try {
    m_manager.AddResourceLocations({"missing.zip"}, "TestGroup");
    ADD_FAILURE() << "a missing archive was accepted";
  } catch (const vucException& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("exception in [RENDER] section: ", 0), 0u) << text;
    EXPECT_NE(text.find("missing.zip"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot open archive"), std::string::npos) << text;
  }
  m_manager.RemoveResourceLocations({"media"}, "TestGroup");
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("TestGroup"));
}

TEST_F(OgreManagerTest, WindowLargerThanTheScreenFailsBeforeAnythingChanges) {
  auto host = MakeHost(64, 48);
  ASSERT_TRUE(host);
  host->SetProcedure(ProcedureB);
  m_manager.SetHostWindow("AtLoungeRenderWindow", host.get());
  int screenWidth = 0, screenHeight = 0;
  ASSERT_TRUE(vucPlatformWindow::GetScreenSize(screenWidth, screenHeight));
  try {
    m_manager.CreateRenderWindow(Parameters("AtLoungeRenderWindow", screenWidth + 1, 48));
    FAIL() << "no failure";
  } catch (const vucApplicationError& e) {
    EXPECT_STREQ(e.what(),
                 "Your actual screen resolution is not compatible with the 3D graphics scenario "
                 "configuration.\nPassing to a bigger resolution of your screen could solve this "
                 "problem.\nProgram can not continue and will exit.");
  }
  EXPECT_EQ(host->GetProcedure(), ProcedureB);
  EXPECT_EQ(m_manager.GetRenderTarget("AtLoungeRenderWindow"), nullptr);
  // After a failure inside a locked operation, another thread can take the lock.
  bool taken = false;
  std::thread([&] {
    taken = m_manager.TryLock();
    if (taken) m_manager.Unlock();
  }).join();
  EXPECT_TRUE(taken);
  m_manager.DestroyRenderWindow("AtLoungeRenderWindow");
}

// Parameters OGRE's GL window does not read are passed on without a word:
// the log holds nothing about them.
TEST_F(OgreManagerTest, UnusedWindowOptionsAreNotLogged) {
  for (const char* name : {"FSAA", "vsync", "gamma", "parentWindowHandle", "hidden", "title"})
    EXPECT_TRUE(OgreReadsWindowOption(name)) << name;
  for (const char* name : {"colourDepth", "pixel", "fsaa", ""})
    EXPECT_FALSE(OgreReadsWindowOption(name)) << name;

  vuLogCapture log;
  auto host = MakeHost(64, 48);
  ASSERT_TRUE(host);
  m_manager.SetHostWindow("first", host.get());
  m_manager.CreateRenderWindow(Parameters("first", 64, 48));
  m_manager.DestroyRenderWindow("first");
  EXPECT_FALSE(log.Contains("OGRE option")) << log.Text();
}

// Only the user's switch writes its progress line: the full screen applied
// when the render loop starts writes none.
TEST_F(OgreManagerTest, OnlyTheUsersSwitchWritesTheToggleLine) {
  std::vector<std::string> lines;
  vusProgramProfile profile;
  profile.progress = [&lines](const std::string& line) { lines.push_back(line); };
  SetProgramProfile(&profile);
  auto host = MakeHost(64, 48);
  ASSERT_TRUE(host);
  m_manager.SetHostWindow("AtLoungeRenderWindow", host.get());
  m_manager.CreateRenderWindow(Parameters("AtLoungeRenderWindow", 64, 48));
  const std::string line = "Toggle full screen mode for window: AtLoungeRenderWindow";
  lines.clear();
  m_manager.ToggleFullScreen("AtLoungeRenderWindow", true);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 0);
  m_manager.ToggleFullScreen("AtLoungeRenderWindow", false);
  m_manager.ToggleFullScreen("AtLoungeRenderWindow", false);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2);
  SetProgramProfile(nullptr);
  m_manager.DestroyRenderWindow("AtLoungeRenderWindow");
}

// A failure the manager swallows is one line on standard error, not a log record.
TEST_F(OgreManagerTest, SwallowedFailuresAreNotReported) {
  vuConsoleCapture console;
  vuLogCapture log;
  m_manager.LoadResourceGroup("NoSuchGroup");
  EXPECT_FALSE(log.Contains("NoSuchGroup")) << log.Text();
  EXPECT_EQ(console.Error(), "");
}

TEST_F(OgreManagerTest, WindowProcedureComesBackWhenTheLastRenderWindowOfItsHostGoes) {
  auto host = MakeHost(64, 48);
  ASSERT_TRUE(host);
  host->SetProcedure(ProcedureB);
  m_manager.SetHostWindow("first", host.get());
  m_manager.SetHostWindow("second", host.get());
  m_manager.CreateRenderWindow(Parameters("first", 64, 48));
  vusRenderWindowParameters second = Parameters("second", 64, 48);
  second.procedure = ProcedureA;
  m_manager.CreateRenderWindow(second);
  EXPECT_EQ(host->GetProcedure(), ProcedureA);
  m_manager.DestroyRenderWindow("first");
  EXPECT_EQ(host->GetProcedure(), ProcedureA);
  EXPECT_EQ(m_manager.GetRenderTarget("first"), nullptr);
  m_manager.DestroyRenderWindow("second");
  EXPECT_EQ(host->GetProcedure(), ProcedureB);

  // A host that had no procedure: none is remembered, none put back.
  auto bare = MakeHost(64, 48);
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->GetProcedure(), nullptr);
  m_manager.SetHostWindow("third", bare.get());
  m_manager.CreateRenderWindow(Parameters("third", 64, 48));
  EXPECT_EQ(bare->GetProcedure(), ProcedureA);
  m_manager.DestroyRenderWindow("third");
  EXPECT_EQ(bare->GetProcedure(), ProcedureA);
}

TEST_F(OgreManagerTest, RenderLoopShowsWhatWasRenderedUntilAListenerRefusesAFrame) {
  auto host = MakeHost(320, 240);
  ASSERT_TRUE(host);
  m_manager.SetHostWindow("AtLoungeRenderWindow", host.get());
  Ogre::RenderWindow* window =
      m_manager.CreateRenderWindow(Parameters("AtLoungeRenderWindow", 320, 240));
  EXPECT_EQ(window->getWidth(), 320u);
  EXPECT_EQ(window->getHeight(), 240u);
  EXPECT_EQ(m_manager.GetCurrentWindow(), window);
  EXPECT_FALSE(window->isActive());

  Ogre::SceneManager* scene = m_manager.CreateSceneManager("AtLoungeSM");
  EXPECT_EQ(m_manager.GetSceneManager(), scene);
  Ogre::Camera* camera = scene->createCamera("camera");
  window->addViewport(camera, 0)->setBackgroundColour(Ogre::ColourValue(1, 0, 0));
  // The right half: viewport 1.
  window->addViewport(camera, 1, 0.5f, 0.0f, 0.5f, 1.0f)->setBackgroundColour(Ogre::ColourValue(0, 0, 1));

  FrameCallback listener;
  bool shownWhileRendering = false;
  vuWindowPicture picture;
  listener.onFrame = [&](int frame) {
    if (frame < 4) return true;
    shownWhileRendering = host->IsShown();
    picture = vuWindowPicture(host->GetNativeHandle());
    return false;
  };
  m_manager.GetRoot()->addFrameListener(&listener);
  m_manager.RunRenderLoop("AtLoungeRenderWindow");
  m_manager.GetRoot()->removeFrameListener(&listener);

  EXPECT_EQ(listener.frames, 5);
  EXPECT_TRUE(shownWhileRendering);
  EXPECT_FALSE(host->IsShown());
  ASSERT_TRUE(picture.Valid());
  ASSERT_EQ(picture.Width(), 320);
  EXPECT_TRUE(vuNear(picture.At(80, 120), 255, 0, 0));
  EXPECT_TRUE(vuNear(picture.At(240, 120), 0, 0, 255));
  EXPECT_TRUE(vuNear(picture.At(159, 10), 255, 0, 0));
  EXPECT_TRUE(vuNear(picture.At(161, 230), 0, 0, 255));

  // A failure thrown by a listener passes out of the loop and leaves the
  // window shown: only a loop that ends by itself hides it.
  FrameCallback failing;
  failing.onFrame = [](int frame) -> bool {
    if (frame < 1) return true;
    throw vucException("listener failure");
  };
  m_manager.GetRoot()->addFrameListener(&failing);
  EXPECT_THROW(m_manager.RunRenderLoop("AtLoungeRenderWindow"), vucException);
  m_manager.GetRoot()->removeFrameListener(&failing);
  EXPECT_TRUE(host->IsShown());
  EXPECT_TRUE(window->isVisible());
  host->Hide();

  m_manager.DestroySceneManager("AtLoungeSM");
  EXPECT_EQ(m_manager.GetSceneManager(), nullptr);
  m_manager.DestroyRenderWindow("AtLoungeRenderWindow");
}

// A scene with shadows draws its first frame (OGRE's shadow programs are
// found), and where the technique can draw here the shadow is there: a box
// lit from above at 45 degrees towards +x, seen from straight above, throws
// its shadow onto the floor on the +x side only. Stencil shadows need a
// stencil buffer, which the test's X server may not give the window.
TEST_F(OgreManagerTest, ShadowTechniquesDrawTheirShadows) {
  auto host = MakeHost(320, 240);
  ASSERT_TRUE(host);
  m_manager.SetHostWindow("AtLoungeRenderWindow", host.get());
  Ogre::RenderWindow* window =
      m_manager.CreateRenderWindow(Parameters("AtLoungeRenderWindow", 320, 240));
  const Ogre::Plane ground(Ogre::Vector3::UNIT_Y, 0);
  Ogre::MeshManager::getSingleton().createPlane("ShadowTestFloor", Ogre::RGN_DEFAULT, ground,
                                                 2000, 2000, 1, 1, true, 1, 1, 1,
                                                 Ogre::Vector3::UNIT_Z);
  const bool stencil =
      m_manager.GetRoot()->getRenderSystem()->getCapabilities()->hasCapability(Ogre::RSC_HWSTENCIL);
  struct Case {
    Ogre::ShadowTechnique technique;
    bool probed;  // the shadow is looked for
  } cases[] = {{Ogre::SHADOWTYPE_STENCIL_MODULATIVE, stencil},
               {Ogre::SHADOWTYPE_STENCIL_ADDITIVE, stencil},
               {Ogre::SHADOWTYPE_TEXTURE_MODULATIVE, false},
               {Ogre::SHADOWTYPE_TEXTURE_ADDITIVE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    vucOgreManager::ScopedLock lock(m_manager);
    Ogre::SceneManager* scene = m_manager.CreateSceneManager("AtLoungeSM");
    scene->setShadowTechnique(c.technique);
    scene->setAmbientLight(Ogre::ColourValue(0.1f, 0.1f, 0.1f));
    Ogre::Light* light = scene->createLight("sun");
    light->setType(Ogre::Light::LT_DIRECTIONAL);
    Ogre::SceneNode* lightNode = scene->getRootSceneNode()->createChildSceneNode();
    lightNode->attachObject(light);
    lightNode->setDirection(Ogre::Vector3(1, -1, 0).normalisedCopy(), Ogre::Node::TS_WORLD);
    Ogre::Entity* floor = scene->createEntity("ShadowTestFloor");
    floor->setCastShadows(false);
    scene->getRootSceneNode()->createChildSceneNode()->attachObject(floor);
    // A cube of 100 at a height of 100 to 200: its shadow spans x 50..250.
    Ogre::Entity* box = scene->createEntity(Ogre::SceneManager::PT_CUBE);
    scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 150, 0))->attachObject(box);
    // Straight down from 500 (screen right = +x): 45 degrees of height show
    // 207 units each side of the centre row at the floor, 276 along x.
    Ogre::Camera* camera = scene->createCamera("camera");
    camera->setNearClipDistance(1);
    Ogre::SceneNode* eye = scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 500, 0));
    eye->setOrientation(Ogre::Quaternion(Ogre::Degree(-90), Ogre::Vector3::UNIT_X));
    eye->attachObject(camera);
    window->addViewport(camera)->setBackgroundColour(Ogre::ColourValue::Blue);

    std::vector<uint8_t> pixels(320 * 240 * 3);
    EXPECT_NO_THROW(window->update(false));
    Ogre::PixelBox picture(320, 240, 1, Ogre::PF_BYTE_RGB, pixels.data());
    window->copyContentsToMemory(picture, picture);
    // Floor x = +-170 on the centre row: columns 160 +- 170 * 160 / 276.
    const uint8_t lit = pixels[(120 * 320 + 61) * 3];
    const uint8_t shadowed = pixels[(120 * 320 + 258) * 3];
    EXPECT_GT(lit, 100);
    if (c.probed) {
      EXPECT_LT(shadowed, lit / 2);
    }
    window->removeAllViewports();
    m_manager.DestroySceneManager("AtLoungeSM");
  }
  m_manager.DestroyRenderWindow("AtLoungeRenderWindow");
}

// Without OGRE's shadow programs the root still starts; the first frame of a
// scene that asks for shadows says so in one line of standard error, once,
// and a scene without shadows says nothing.
TEST_F(OgreManagerTest, MissingShadowProgramsAreToldWhenShadowsAreAsked) {
  const std::string installed = m_manager.GetOgreMediaFolder();
  m_manager.DestroyRoot();
  m_manager.SetOgreMediaFolder(m_scratch.Folder() + "no-media");
  EXPECT_NO_THROW(m_manager.CreateRoot(m_scratch.Folder()));
  m_manager.SetOgreMediaFolder(installed);
  Ogre::SceneManager* scene = m_manager.CreateSceneManager("AtLoungeSM");
  {
    vuConsoleCapture console;
    EXPECT_TRUE(m_manager.GetRoot()->renderOneFrame());
    EXPECT_EQ(console.Error(), "");
  }
  scene->setShadowTechnique(Ogre::SHADOWTYPE_TEXTURE_ADDITIVE);
  vuConsoleCapture console;
  for (int frame = 0; frame < 2; ++frame) m_manager.GetRoot()->renderOneFrame();
  const std::string error = console.Error();
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_NE(error.find("OGRE's shadow programs are missing: " + m_scratch.Folder() +
                       "no-media/ShadowVolume\n"),
            std::string::npos)
      << error;
  m_manager.DestroySceneManager("AtLoungeSM");
}

TEST(OgreManagerViewportTest, FullScreenPillarboxesAndLetterboxesKeepingTheRatio) {
  vusFullScreenLayout layout;
  layout.windowWidth = 640;
  layout.windowHeight = 480;
  layout.windowKeepRatio = true;
  layout.viewportLeft = 0;
  layout.viewportTop = 0;
  layout.viewportWidth = 640;
  layout.viewportHeight = 480;
  layout.viewportKeepRatio = true;
  struct Case {
    int screenWidth, screenHeight;
    bool leaving;
    bool set0;
    vusViewportRect viewport0;
    bool set1;
    vusViewportRect viewport1;
  } cases[] = {
      // 4:3 on 16:10: pillarbox, the scene viewport narrowed and centred alike.
      {1680, 1050, false, true, {(1 - 0.8333333) / 2, 0, 0.8333333, 1}, true,
       {(1 - 0.8333333) / 2, 0, 0.8333333, 1}},
      {1680, 1050, true, true, {0, 0, 1, 1}, true, {0, 0, 1, 1}},
      // 4:3 on 5:4: letterbox.
      {1280, 1024, false, true, {0, (1 - 0.9375) / 2, 1, 0.9375}, true,
       {0, (1 - 0.9375) / 2, 1, 0.9375}},
      {1280, 1024, true, true, {0, 0, 1, 1}, true, {0, 0, 1, 1}},
      {1024, 768, false, false, {}, false, {}},  // same ratio: nothing changes
  };
  for (const Case& c : cases) {
    bool set0 = false, set1 = false;
    vusViewportRect viewport0, viewport1{0, 0, 1, 1};
    vucOgreManager::ComputeViewports(layout, c.screenWidth, c.screenHeight, c.leaving, &set0,
                                     viewport0, &set1, viewport1);
    SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
    EXPECT_EQ(set0, c.set0);
    EXPECT_EQ(set1, c.set1);
    if (c.set0) {
      EXPECT_NEAR(viewport0.left, c.viewport0.left, 1e-6);
      EXPECT_NEAR(viewport0.top, c.viewport0.top, 1e-6);
      EXPECT_NEAR(viewport0.width, c.viewport0.width, 1e-6);
      EXPECT_NEAR(viewport0.height, c.viewport0.height, 1e-6);
    }
    if (c.set1) {
      EXPECT_NEAR(viewport1.left, c.viewport1.left, 1e-6);
      EXPECT_NEAR(viewport1.top, c.viewport1.top, 1e-6);
      EXPECT_NEAR(viewport1.width, c.viewport1.width, 1e-6);
      EXPECT_NEAR(viewport1.height, c.viewport1.height, 1e-6);
    }
  }
  // Without keepratio entering full screen changes no viewport.
  layout.windowKeepRatio = layout.viewportKeepRatio = false;
  bool set0 = true, set1 = true;
  vusViewportRect viewport0, viewport1;
  vucOgreManager::ComputeViewports(layout, 1680, 1050, false, &set0, viewport0, &set1, viewport1);
  EXPECT_FALSE(set0);
  EXPECT_FALSE(set1);
}

// A try that takes the lock keeps it: it never lets go and waits again. Two
// threads try over and over; each that holds the lock waits for the other's
// try under way to return, which it does at once unless the try blocks
// behind the holder.
TEST(OgreManagerLockTest, ASuccessfulTryKeepsTheLockAndNeverWaits) {
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  std::atomic<bool> trying{false}, done{false}, blocked{false};
  std::thread taker([&] {
    while (!done) {
      if (!manager.TryLock()) continue;
      if (trying) {
        const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(2.0);
        while (trying && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        if (trying) blocked = true;
      }
      manager.Unlock();
      std::this_thread::yield();
    }
  });
  int taken = 0;
  // At least 20000 tries, and on until one succeeds: a slow scheduler may let
  // the other thread hold the lock through the first ones.
  const auto giveUp = std::chrono::steady_clock::now() + vuTest::ScaledWait(20.0);
  for (int i = 0; (i < 20000 || (taken == 0 && std::chrono::steady_clock::now() < giveUp)) && !blocked;
       ++i) {
    trying = true;
    const bool locked = manager.TryLock();
    trying = false;
    if (locked) {
      ++taken;
      manager.Unlock();
    }
  }
  done = true;
  taker.join();
  EXPECT_FALSE(blocked) << "a try waited for the lock";
  EXPECT_GT(taken, 0);
}

}  // namespace
