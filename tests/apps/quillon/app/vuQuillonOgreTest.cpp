/*
 * Checks the engine variants that quillon's profile selects against a real OGRE root, driven
 * through the one vucOgreManager singleton. The first test creates a host window, render window
 * and scene, toggles full screen there and back, and compares quillon's result with the shared
 * layer's. The second looks at the exception that leaves a failed resource location. Because the
 * singleton outlives each root, a variant selected for one run stays in force until the test sets
 * it back, which both tests do before DestroyRoot.
 */
#include "apps/quillon/app/vuQuillonOgre.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "tests/apps/lounge/vuLoungeTestSupport.h"

namespace {

// Ignores its message and answers 1: the checks read sizes and viewports, not what a procedure
// does.
int32_t AnyProcedure(vucPlatformWindow*, uint32_t, uint32_t, int32_t) { return 1; }

// Alt+Enter on a 320 x 240 window (4:3) of a program started with a profile:
// quillon's window switches at its own size and keeps its viewports; the
// shared switch letterboxes the scene's viewport on a screen of another
// aspect. Both cover the screen and come back to 320 x 240.
TEST(QuillonOgre, FullScreenAtTheWindowsOwnSizeKeepsTheViewports) {
  VU_REQUIRE_DISPLAY();
  int screenWidth = 0, screenHeight = 0;
  ASSERT_TRUE(vucPlatformWindow::GetScreenSize(screenWidth, screenHeight));
  // Cross-multiplied to compare width/height with 4/3 in whole numbers: 1024 x 768 gives 3072 on
  // both sides and stops here, 1920 x 1080 gives 5760 against 4320. On a 4:3 screen a letterboxed
  // viewport would fill the window too, and the two cases could not be told apart.
  ASSERT_NE(screenWidth * 3, screenHeight * 4) << "needs a screen that is not 4:3";
  struct Case {
    const char* program;
    std::function<void(vusProgramProfile&)> use;
    bool viewportsKept;
  } cases[] = {{"quillon", &UseQuillonOgre, true}, {"shared", nullptr, false}};
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    vusProgramProfile profile;
    // The shared case holds an empty function, and calling one throws std::bad_function_call.
    if (c.use) c.use(profile);
    if (profile.selectEngineVariants) profile.selectEngineVariants();
    vuLoungeScratch scratch;
    manager.CreateRoot(scratch.Folder());
    vusPlatformWindowDesc desc;
    desc.title = "QuillonOgreTest";
    desc.width = 320;
    desc.height = 240;
    std::string error;
    std::unique_ptr<vucPlatformWindow> host = vucPlatformWindow::Create(desc, &error);
    ASSERT_TRUE(host) << error;
    vusFullScreenLayout layout;
    layout.windowWidth = 320;
    layout.windowHeight = 240;
    layout.viewportWidth = 320;
    layout.viewportHeight = 240;
    layout.windowKeepRatio = layout.viewportKeepRatio = true;
    manager.SetFullScreenLayout(layout);
    manager.SetHostWindow(vucOgreManager::ApplicationWindowName, host.get());
    vusRenderWindowParameters parameters;
    parameters.name = vucOgreManager::ApplicationWindowName;
    parameters.width = 320;
    parameters.height = 240;
    parameters.procedure = &AnyProcedure;
    Ogre::RenderWindow* window = manager.CreateRenderWindow(parameters);
    Ogre::SceneManager* scene = manager.CreateSceneManager(vucOgreManager::ApplicationSceneManagerName);
    Ogre::Camera* camera = scene->createCamera("QuillonOgreTestCamera");
    window->addViewport(camera, 0);
    window->addViewport(camera, 1);
    host->Show();

    const struct {
      bool fullScreen;
      int width, height;
    } steps[] = {{true, screenWidth, screenHeight}, {false, 320, 240}};
    // One toggle per step, so each entry is the state expected after it: full screen first, then
    // the window again.
    for (const auto& step : steps) {
      manager.ToggleFullScreen(vucOgreManager::ApplicationWindowName, false);
      EXPECT_EQ(manager.IsFullScreen(host.get()), step.fullScreen);
      int width = 0, height = 0;
      host->GetClientSize(width, height);
      EXPECT_EQ(width, step.width) << step.fullScreen;
      EXPECT_EQ(height, step.height) << step.fullScreen;
      EXPECT_EQ(window->getWidth(), static_cast<unsigned>(step.width)) << step.fullScreen;
      const Ogre::Viewport* viewport = window->getViewport(1);
      // Viewport sizes are fractions of the window. A 4:3 picture at full height on a 16:9 screen
      // takes 0.75 of the width, so it is not whole.
      const bool whole = viewport->getLeft() == 0 && viewport->getTop() == 0 &&
                         viewport->getWidth() == 1 && viewport->getHeight() == 1;
      // An equality, so the shared case must also lose its whole viewport in full screen and
      // regain it in the window.
      EXPECT_EQ(whole, c.viewportsKept || !step.fullScreen) << step.fullScreen;
    }
    // The shared case selects no variant itself and would otherwise run with quillon's switch.
    manager.SetFullScreenSwitch(vueFullScreenSwitch::Placed);
    manager.DestroySceneManager(vucOgreManager::ApplicationSceneManagerName);
    manager.DestroyRenderWindow(vucOgreManager::ApplicationWindowName);
    manager.DestroyRoot();
  }
}

// A media location that cannot be added fails with OGRE's own exception, which
// the guarded step "initializing ressource group and ressources locations" names.
TEST(QuillonOgre, ResourceLocationFailuresPassThroughUnchanged) {
  VU_REQUIRE_DISPLAY();
  vusProgramProfile profile;
  UseQuillonOgre(profile);
  profile.selectEngineVariants();
  vuLoungeScratch scratch;
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  manager.CreateRoot(scratch.Folder());
  const std::string missing = scratch.Folder() + "missing.zip";
  try {
    manager.AddResourceLocations({missing}, "QuillonOgreTest");
    ADD_FAILURE() << "added";
  } catch (const Ogre::Exception& e) {
    // This handler must precede the std::exception one, which is a base of Ogre::Exception and
    // would catch it first.
    EXPECT_NE(e.getDescription().find(missing), std::string::npos) << e.getDescription();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  manager.SetResourceFailuresRewritten(true);
  manager.SetFullScreenSwitch(vueFullScreenSwitch::Placed);
  manager.DestroyRoot();
}

}  // namespace
