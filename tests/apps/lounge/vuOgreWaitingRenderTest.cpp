#include "apps/lounge/vuOgreWaitingRender.h"

#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/lounge/vuInitializationProgress.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuSplashScreen.h"
#include "apps/lounge/vuWaitingScene.h"
#include "apps/marbrel/tools/vuSplashMedia.h"
#include "apps/marbrel/vuLoungeWaitingScene.h"
#include "core/Base/vuException.h"
#include "core/Error/vuFailureCause.h"
#include "platform/vuPlatformGLCurrent.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformWindow.h"
#include "tests/support/vuSanitizer.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuLoungeTestSupport.h"

namespace {

using vuSplashMedia::BarBackColour;
using vuSplashMedia::BarColour;

// Five seconds, longer under a sanitizer: a deadline for start-up work. Under
// the thread sanitizer the first frame of the default scene takes about 4 s
// on an idle machine (0.9 s without), its allocator mapping and unmapping
// every large block (OGRE's texture images, the pictures taken here) and Mesa
// compiling its shaders; on a loaded machine it took more than 15 s.
const auto kWait =
    std::chrono::milliseconds(static_cast<int>(5000 * vuTest::kSanitizerWaitFactor));

// Polls the picture of a window until `test` accepts it or kWait passes.
template <class Test>
bool PictureBecomes(uint64_t window, Test test) {
  auto end = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < end) {
    vuWindowPicture picture(window);
    if (picture.Valid() && test(picture)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits up to five seconds for the splash thread to show its window (under
// any build: the splash's own fallback shows it after 10 s).
bool BecomesShown(vucSplashScreen& splash) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    if (splash.GetWindow()->IsShown()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Pixel column of a normalised x in a window of `width` pixels.
int Column(double x, int width) { return static_cast<int>(std::lround((x + 1) / 2 * width)); }
int Row(double y, int height) { return static_cast<int>(std::lround((1 - y) / 2 * height)); }

bool IsBar(const vuRgb& c) { return vuNear(c, BarColour[0], BarColour[1], BarColour[2]); }
bool IsBarBack(const vuRgb& c) { return vuNear(c, BarBackColour[0], BarBackColour[1], BarBackColour[2]); }

TEST(WaitingSceneTest, OnlyOneExistsAtATimeAndTheBarFollowsProgress) {
  {
    LoungeWaitingScene first;
    try {
      LoungeWaitingScene second;
      FAIL() << "no failure";
    } catch (const vucException& e) {
      EXPECT_STREQ(e.what(), "Cannot instanciate splach screen interface class more than once.");
    }
  }
  SetWaitingSceneValue(30.0f);  // no scene: nowhere to go
  LoungeWaitingScene again;  // the first one is gone
  EXPECT_EQ(again.GetValue(), 0.0f);
  SetWaitingSceneValue(42.5f);
  EXPECT_EQ(again.GetValue(), 42.5f);
  EXPECT_DOUBLE_EQ(LoungeWaitingScene::BarRightAt(0), -0.635);
  EXPECT_NEAR(LoungeWaitingScene::BarRightAt(50), 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(LoungeWaitingScene::BarRightAt(100), 0.635);
  SetInitializationProgressSource([] { return 250; });
  EXPECT_EQ(GetInitializationProgress(), 100);
  SetInitializationProgressSource({});
  EXPECT_EQ(GetInitializationProgress(), 0);
}

// The bar is drawn from the value as it is given.
TEST(WaitingSceneTest, ShowsTheGivenValueUnchanged) {
  struct Shown : LoungeWaitingScene {
    using LoungeWaitingScene::Progress;
  } scene;
  for (float value : {0.0f, 42.5f, 100.0f, 150.0f, -5.0f}) {
    SetWaitingSceneValue(value);
    EXPECT_EQ(scene.Progress(), value);
  }
}

// A splash that cannot make its window, then a later failure without a cause
// of its own: 0 when the splash said so in one line on standard error at
// once, logged nothing, and the later failure is shown by its own text.
int SplashWithoutWindowThenAFailure() {
  ClearFailureCause();
  vuLogCapture log;
  std::string warned;
  {
    vuConsoleCapture console;
    vucSplashScreen splash;
    splash.width = 0;
    const bool started = splash.Start() == 0 && !splash.GetWindow();
    warned = started ? console.Error() : "";
    splash.RemoveHook();
    splash.Close();
  }
  std::string later;
  {
    vuConsoleCapture console;
    WriteFailureCause(vucApplicationError("Config file load failure."), ProgramProfile());
    later = console.Error();
  }
  std::fprintf(stderr, "[%s][%s]\n", warned.c_str(), later.c_str());
  const bool oneLine = warned.find("cannot open the splash window: ") != std::string::npos &&
                       warned.find('\n') == warned.size() - 1;
  const bool ownText = later.find(": Config file load failure.\n") != std::string::npos &&
                       later.find("splash") == std::string::npos;
  return oneLine && ownText && !log.Contains("splash window") ? 0 : 1;
}

// A splash window that cannot be made is one warning line on standard error
// at once, no log line and no failure cause: the start goes on. In a process
// of its own: the window layer stays marked by the failed window.
TEST(SplashScreenTest, AWindowThatCannotBeMadeIsOneWarningLineNotAFailureCause) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::_Exit(SplashWithoutWindowThenAFailure()), ::testing::ExitedWithCode(0), "");
}

TEST(SplashScreenTest, NeverStartedIsHarmlessAndStoppingANeverStartedRenderOnlyYields) {
  vucSplashScreen splash;
  EXPECT_EQ(splash.width, 394);
  EXPECT_EQ(splash.height, 294);
  EXPECT_EQ(splash.WaitReady(), -7);
  EXPECT_EQ(splash.SignalShow(), -7);
  splash.RemoveHook();
  splash.Close();
  EXPECT_EQ(splash.GetWindow(), nullptr);
  EXPECT_TRUE(vucOgreWaitingRender::GetSingleton().Stop());
}

// The start hooks the dialogs of its thread (they show above the splash)
// until RemoveHook, or Close without it; the window stays until Close, for
// the waiting render that may still draw into it.
TEST(SplashScreenTest, StartHooksItsThreadsDialogsUntilRemoveHook) {
  VU_REQUIRE_DISPLAY();
  for (const bool removeHook : {true, false}) {
    SCOPED_TRACE(removeHook);
    ASSERT_FALSE(PlatformDialogHookApplies());
    vucSplashScreen splash;
    ASSERT_EQ(splash.Start(), 0);
    EXPECT_TRUE(PlatformDialogHookApplies());
    bool otherThread = true;
    std::thread other([&otherThread] { otherThread = PlatformDialogHookApplies(); });
    other.join();
    EXPECT_FALSE(otherThread);
    if (removeHook) {
      splash.RemoveHook();
      EXPECT_FALSE(PlatformDialogHookApplies());
      EXPECT_NE(splash.GetWindow(), nullptr);
    }
    splash.Close();
    EXPECT_FALSE(PlatformDialogHookApplies());
    EXPECT_EQ(splash.GetWindow(), nullptr);
  }
}

// Without the waiting render's signal the window is shown after 10 s, and it
// stays, past RemoveHook, until Close.
TEST(SplashScreenTest, WithoutASignalTheWindowShowsAfterTenSecondsAndStaysUntilClose) {
  VU_REQUIRE_DISPLAY();
  vucSplashScreen splash;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(splash.Start(), 0);
  vucPlatformWindow* window = splash.GetWindow();
  ASSERT_NE(window, nullptr);
  const bool shownAtOnce = window->IsShown();
  if (std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
    EXPECT_FALSE(shownAtOnce) << "hidden until the signal or the 10 s";
  }
  const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(30);
  while (!window->IsShown() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(window->IsShown());
  splash.RemoveHook();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the thread would end now
  EXPECT_EQ(splash.GetWindow(), window);
  EXPECT_TRUE(window->IsShown());
  splash.Close();
  EXPECT_EQ(splash.GetWindow(), nullptr);
}

TEST(WaitingRenderTest, FailureStillShowsTheSplashAndLeavesNoOgreObjects) {
  VU_REQUIRE_DISPLAY();
  vuLogCapture log;
  vucSplashScreen splash;  // no waiting scene
  ASSERT_EQ(splash.Start(), 0);
  ASSERT_NE(splash.GetWindow(), nullptr);
  vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
  ASSERT_TRUE(render.Start("", &splash, ""));
  EXPECT_TRUE(BecomesShown(splash));  // long before the 10 s fallback
  EXPECT_TRUE(render.Stop());
  EXPECT_TRUE(log.Contains(
      "Error in waiting render thread: Error in initializing of the splash screen interface."));
  EXPECT_EQ(vucOgreManager::GetSingleton().GetRenderTarget(vucOgreWaitingRender::WindowName), nullptr);
  splash.RemoveHook();
  splash.Close();
}

TEST(WaitingRenderTest, DrawsTheProgressWhileTheMainThreadSetsUpItsOwnWindow) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  ASSERT_TRUE(vuSplashMedia::WriteSplashArchive(scratch.Folder() + "splash.zip"));
  std::atomic<int> progress{50};
  SetInitializationProgressSource([&] { return progress.load(); });
  LoungeWaitingScene scene;
  vucSplashScreen splash;
  splash.SetWaitingScene(&scene);
  ASSERT_EQ(splash.Start(), 0);
  vucPlatformWindow* splashWindow = splash.GetWindow();
  ASSERT_NE(splashWindow, nullptr);
  int width = 0, height = 0;
  splashWindow->GetClientSize(width, height);
  EXPECT_EQ(width, 394);
  EXPECT_EQ(height, 294);

  vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
  ASSERT_TRUE(render.Start(scratch.Folder(), &splash, scratch.Folder()));
  EXPECT_EQ(render.GetProgressCallback(), &SetWaitingSceneValue);  // the bar's only source

  // Meanwhile the main thread makes its own window and scene through the manager.
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  manager.CreateRoot(scratch.Folder());
  vusPlatformWindowDesc desc;
  desc.title = "MiradorLounge";
  desc.x = 600;
  desc.width = 160;
  desc.height = 120;
  auto own = vucPlatformWindow::Create(desc);
  ASSERT_TRUE(own);
  manager.SetHostWindow(vucOgreManager::ApplicationWindowName, own.get());
  vusRenderWindowParameters parameters;
  parameters.name = vucOgreManager::ApplicationWindowName;
  parameters.width = 160;
  parameters.height = 120;
  Ogre::RenderWindow* ownWindow = manager.CreateRenderWindow(parameters);
  {
    vucOgreManager::ScopedLock lock(manager);
    Ogre::SceneManager* scene = manager.CreateSceneManager(vucOgreManager::ApplicationSceneManagerName);
    ownWindow->addViewport(scene->createCamera("camera"))->setBackgroundColour(Ogre::ColourValue(0, 1, 0));
  }

  const int barRow = (Row(LoungeWaitingScene::BarTop, 294) + Row(LoungeWaitingScene::BarBottom, 294)) / 2;
  const int centre = Column(LoungeWaitingScene::BarRightAt(50), 394);
  EXPECT_EQ(centre, 197);
  const uint64_t handle = splashWindow->GetNativeHandle();
  EXPECT_TRUE(PictureBecomes(handle, [&](const vuWindowPicture& p) {
    return IsBar(p.At(centre - 6, barRow)) && IsBarBack(p.At(centre + 6, barRow)) &&
           IsBar(p.At(Column(LoungeWaitingScene::BarLeft, 394) + 3, barRow));
  })) << "bar's right end not at the centre";
  {
    vuWindowPicture picture(handle);
    ASSERT_TRUE(picture.Valid());
    vuRgb above = picture.At(centre, barRow - 20);  // the background picture: bluish night
    EXPECT_FALSE(IsBar(above));
    EXPECT_GT(above.b, above.r);
    EXPECT_FALSE(IsBar(picture.At(Column(LoungeWaitingScene::BarLeft, 394) - 4, barRow)));
  }
  progress = 100;
  EXPECT_TRUE(PictureBecomes(handle, [&](const vuWindowPicture& p) {
    return IsBar(p.At(Column(LoungeWaitingScene::BarRight, 394) - 3, barRow));
  }));

  EXPECT_TRUE(render.Stop());
  EXPECT_TRUE(render.IsTornDown());
  EXPECT_EQ(manager.GetRenderTarget(vucOgreWaitingRender::WindowName), nullptr);
  EXPECT_FALSE(manager.GetRoot()->hasSceneManager(vucOgreWaitingRender::SceneManagerName));
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(
      vucOgreManager::WaitingResourceGroup));
  EXPECT_TRUE(render.Stop());  // the second stop finds nothing to remove
  splash.RemoveHook();
  splash.Close();
  EXPECT_EQ(splash.GetWindow(), nullptr);

  // The main thread goes on with OGRE: its own window renders.
  struct StopAfter : Ogre::FrameListener {
    int frames = 0;
    bool frameStarted(const Ogre::FrameEvent&) override { return ++frames < 4; }
  } stopAfter;
  manager.GetRoot()->addFrameListener(&stopAfter);
  bool green = false;
  struct Probe : Ogre::FrameListener {
    uint64_t window;
    bool* green;
    bool frameStarted(const Ogre::FrameEvent&) override {
      vuWindowPicture picture(window);
      if (picture.Valid()) *green = vuNear(picture.At(80, 60), 0, 255, 0);
      return true;
    }
  } probe;
  probe.window = own->GetNativeHandle();
  probe.green = &green;
  manager.GetRoot()->addFrameListener(&probe);
  manager.RunRenderLoop(vucOgreManager::ApplicationWindowName);
  manager.GetRoot()->removeFrameListener(&probe);
  manager.GetRoot()->removeFrameListener(&stopAfter);
  EXPECT_TRUE(green);
  manager.DestroySceneManager(vucOgreManager::ApplicationSceneManagerName);
  manager.DestroyRenderWindow(vucOgreManager::ApplicationWindowName);
  manager.DestroyRoot();
  SetInitializationProgressSource({});
}

// Starts the splash and the waiting render on `scene` (media in `folder`) and
// waits up to five seconds for the render to end by itself and remove its
// OGRE objects.
bool RunUntilTornDown(vucWaitingScene* scene, vucSplashScreen& splash, const std::string& folder) {
  splash.SetWaitingScene(scene);
  vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
  if (splash.Start() != 0 || !render.Start(folder, &splash, folder)) return false;
  // A deadline, not a measure: OGRE's start-up is slow under a sanitizer.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!render.IsTornDown() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return render.IsTornDown();
}

// A scene whose frames fail after a few: the thread ends on its own and
// leaves the manager's lock free for others.
class FailingScene : public LoungeWaitingScene {
 public:
  void Update(Ogre::SceneManager* manager, const Ogre::FrameEvent& event) override {
    if (++frames > 3) throw vucException("scene update failed");
    LoungeWaitingScene::Update(manager, event);
  }
  std::atomic<int> frames{0};
};

TEST(WaitingRenderTest, AFailingFrameEndsTheThreadWithTheLockReleased) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  ASSERT_TRUE(vuSplashMedia::WriteSplashArchive(scratch.Folder() + "splash.zip"));
  vuLogCapture log;
  // The thread removes its scene manager before its window.
  std::mutex linesLock;
  std::vector<std::string> lines;
  vusProgramProfile profile;
  profile.progress = [&](const std::string& line) {
    std::lock_guard<std::mutex> hold(linesLock);
    lines.push_back(line);
  };
  SetProgramProfile(&profile);
  FailingScene scene;
  vucSplashScreen splash;
  EXPECT_TRUE(RunUntilTornDown(&scene, splash, scratch.Folder()));
  {
    std::lock_guard<std::mutex> hold(linesLock);
    auto at = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    const auto sceneManager = at("Destroy scene manager: WaitingRenderSM");
    const auto window = at("Destroy renderwindow: WaitingRender");
    EXPECT_LT(sceneManager, window);
    EXPECT_LT(window, static_cast<long>(lines.size()));
  }
  SetProgramProfile(nullptr);
  vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
  EXPECT_TRUE(render.Stop());  // the thread has ended by itself
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  bool taken = false;
  std::thread([&] {
    taken = manager.TryLock();
    if (taken) manager.Unlock();
  }).join();
  EXPECT_TRUE(taken);
  {
    // The thread ended with the GL context it took from the lock: the
    // context came back, so the next holder renders (and OGRE can free it).
    vucOgreManager::ScopedLock lock(manager);
    EXPECT_NE(PlatformGLCurrentContext(), nullptr);
  }
  // A failed frame ends the loop as a stop does, with nothing logged.
  EXPECT_FALSE(log.Contains("Error in waiting render thread")) << log.Text();
  splash.Close();
  manager.DestroyRoot();
}

// A waiting scene that counts its builds.
class CountingScene : public LoungeWaitingScene {
 public:
  void Build(Ogre::SceneManager* manager) override {
    ++builds;
    LoungeWaitingScene::Build(manager);
  }
  std::atomic<int> builds{0};
};

// A waiting scene that keeps the scene manager it is built in.
class RecordingScene : public LoungeWaitingScene {
 public:
  void Build(Ogre::SceneManager* manager) override {
    builtIn = manager->getName();
    built = true;
    LoungeWaitingScene::Build(manager);
  }
  std::string builtIn;  // read once built
  std::atomic<bool> built{false};
};

// Another scene manager made current while the waiting render sets up (the
// main thread making its own) does not take the waiting scene.
TEST(WaitingRenderTest, TheSceneIsBuiltInItsOwnSceneManagerWhateverIsMadeMeanwhile) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  ASSERT_TRUE(vuSplashMedia::WriteSplashArchive(scratch.Folder() + "splash.zip"));
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  manager.CreateRoot(scratch.Folder());
  // Between the waiting render's scene manager and its scene: its resources.
  struct MakeAnother : Ogre::ResourceGroupListener {
    void resourceGroupScriptingStarted(const Ogre::String& group, size_t) override {
      if (group == vucOgreManager::WaitingResourceGroup && !made)
        made = vucOgreManager::GetSingleton().CreateSceneManager("Meanwhile") != nullptr;
    }
    bool made = false;
  } makeAnother;
  Ogre::ResourceGroupManager::getSingleton().addResourceGroupListener(&makeAnother);
  struct RemoveListener {
    Ogre::ResourceGroupListener* listener;
    ~RemoveListener() {
      if (auto* resources = Ogre::ResourceGroupManager::getSingletonPtr())
        resources->removeResourceGroupListener(listener);
    }
  } removeListener{&makeAnother};
  RecordingScene scene;
  vucSplashScreen splash;
  splash.SetWaitingScene(&scene);
  ASSERT_EQ(splash.Start(), 0);
  vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
  ASSERT_TRUE(render.Start(scratch.Folder(), &splash, scratch.Folder()));
  const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(5);
  while (!scene.built && !render.IsTornDown() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(render.Stop());
  Ogre::ResourceGroupManager::getSingleton().removeResourceGroupListener(&makeAnother);
  EXPECT_TRUE(makeAnother.made);
  EXPECT_TRUE(scene.built);
  EXPECT_EQ(scene.builtIn, vucOgreWaitingRender::SceneManagerName);
  Ogre::SceneManager* another = manager.GetRoot()->getSceneManager("Meanwhile");
  EXPECT_FALSE(another->hasCamera("Waiting/Camera/0"));
  splash.Close();
  manager.DestroySceneManager("Meanwhile");
  manager.DestroyRoot();
}

// A stop asked while the thread still sets up (a busy machine, the software
// GL driver) ends the set-up at its next step: the scene is never built, and
// the stop does not wait for a whole set-up and its first frame.
TEST(WaitingRenderTest, AStopDuringTheSetUpEndsItBeforeTheScene) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  ASSERT_TRUE(vuSplashMedia::WriteSplashArchive(scratch.Folder() + "splash.zip"));
  vuConsoleCapture console;
  CountingScene scene;
  vucSplashScreen splash;
  splash.SetWaitingScene(&scene);
  ASSERT_EQ(splash.Start(), 0);
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
  bool stopped = false;
  // The set-up waits for OGRE's lock, held here until the stop is asked.
  manager.Lock();
  const bool started = render.Start(scratch.Folder(), &splash, scratch.Folder());
  std::thread stopper([&] { stopped = render.Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  manager.Unlock();
  stopper.join();
  ASSERT_TRUE(started);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(scene.builds, 0);
  EXPECT_EQ(console.Error(), "");
  EXPECT_EQ(manager.GetRenderTarget(vucOgreWaitingRender::WindowName), nullptr);
  splash.Close();
  manager.DestroyRoot();
}

// A waiting scene whose Build, once entered, waits until released: the
// waiting render cannot end while it waits.
class HeldScene : public LoungeWaitingScene {
 public:
  void Build(Ogre::SceneManager* manager) override {
    entered = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!released && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    LoungeWaitingScene::Build(manager);
  }
  std::atomic<bool> entered{false}, released{false};
};

// A waiting render that does not end within the stop's wait (a step of its
// set-up under way) is said once on standard error, never in the engine
// log, and is then waited for to its end.
TEST(WaitingRenderTest, AStopThatOutwaitsItsTimeSaysSoOnStandardErrorOnly) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  ASSERT_TRUE(vuSplashMedia::WriteSplashArchive(scratch.Folder() + "splash.zip"));
  vuConsoleCapture console;
  vuLogCapture log;
  HeldScene scene;
  vucSplashScreen splash;
  splash.SetWaitingScene(&scene);
  ASSERT_EQ(splash.Start(), 0);
  vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
  ASSERT_TRUE(render.Start(scratch.Folder(), &splash, scratch.Folder()));
  const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(30);
  while (!scene.entered && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Released once the stop has given up waiting.
  std::thread releaser([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (console.Error().find("the waiting render did not end within") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    scene.released = true;
  });
  const bool entered = scene.entered;
  const bool stopped = render.Stop();
  scene.released = true;
  releaser.join();
  ASSERT_TRUE(entered) << "the scene was never built";
  EXPECT_FALSE(stopped);
  EXPECT_NE(console.Error().find("the waiting render did not end within 4000 ms\n"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("did not end")) << log.Text();
  EXPECT_FALSE(log.Contains("did not stop in time")) << log.Text();
  splash.Close();
  vucOgreManager::GetSingleton().DestroyRoot();
}

TEST(WaitingRenderTest, DefaultSceneShowsOgreFailuresInABoxAndStillShowsTheSplash) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  // The lounge's archive: the default scene's model is not in it.
  ASSERT_TRUE(vuSplashMedia::WriteSplashArchive(scratch.Folder() + "splash.zip"));
  vuLogCapture log;
  std::string boxTitle, boxText;
  SetMessageBoxHandler([&](const char* caption, const char* text, int, int icon) {
    boxTitle = caption;
    boxText = text;
    EXPECT_EQ(icon, vucMessageBoxIcon_None);
    return vucMessageBoxAnswer_Ok;
  });
  vucDefaultWaitingScene scene;
  vucSplashScreen splash;
  EXPECT_TRUE(RunUntilTornDown(&scene, splash, scratch.Folder()));
  EXPECT_TRUE(vucOgreWaitingRender::GetSingleton().Stop());
  EXPECT_TRUE(BecomesShown(splash));  // the splash thread shows it on the render's signal
  EXPECT_EQ(boxTitle, "Error");
  EXPECT_EQ(boxText.rfind("Render engine exception : ", 0), 0u) << boxText;
  EXPECT_NE(boxText.find("export_polySurfaceShape1.mesh"), std::string::npos) << boxText;
  EXPECT_TRUE(log.Contains("Error in waiting render thread: "));
  EXPECT_EQ(vucOgreManager::GetSingleton().GetRenderTarget(vucOgreWaitingRender::WindowName), nullptr);
  SetMessageBoxHandler({});
  splash.Close();
  vucOgreManager::GetSingleton().DestroyRoot();
}

#ifdef VU_MARBREL_PROGRAM
TEST(WaitingRenderTest, DefaultSceneShowsItsPicturesAndAnimatedModelFromTheProgramsMedia) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  std::string media = VU_MARBREL_PROGRAM;
  media.erase(media.rfind('/') + 1);  // the program's folder holds its splash.zip
  vuLogCapture log;
  int boxes = 0;
  SetMessageBoxHandler([&](const char*, const char*, int, int) {
    ++boxes;
    return vucMessageBoxAnswer_Ok;
  });
  SetInitializationProgressSource([] { return 50; });
  vucDefaultWaitingScene scene;
  vucSplashScreen splash;
  splash.SetWaitingScene(&scene);
  ASSERT_EQ(splash.Start(), 0);
  vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
  ASSERT_TRUE(render.Start(scratch.Folder(), &splash, media));
  const uint64_t handle = splash.GetWindow()->GetNativeHandle();
  // The model: orange, lit, near the middle of the window (a missing model or
  // animation would have shown a box).
  auto orange = [](const vuRgb& c) { return c.r > 150 && c.g > 60 && c.g < 190 && c.b < 90; };
  EXPECT_TRUE(PictureBecomes(handle, [&](const vuWindowPicture& p) {
    for (int y = p.Height() / 3; y < p.Height() * 2 / 3; ++y)
      for (int x = p.Width() / 3; x < p.Width() * 2 / 3; ++x)
        if (orange(p.At(x, y))) return true;
    return false;
  })) << "no model drawn";
  EXPECT_TRUE(render.Stop());
  EXPECT_EQ(boxes, 0);
  EXPECT_FALSE(log.Contains("Error in waiting render thread"));
  SetMessageBoxHandler({});
  SetInitializationProgressSource({});
  splash.RemoveHook();
  splash.Close();
  vucOgreManager::GetSingleton().DestroyRoot();
}
#endif

}  // namespace
