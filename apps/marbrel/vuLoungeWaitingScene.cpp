/*
 * Shows the splash as three rectangles and stretches one of them with the progress. Build creates
 * them, Update then moves just the bar's right edge, and Destroy gives up all three.
 */
#include "apps/marbrel/vuLoungeWaitingScene.h"

#include <OgreColourValue.h>
#include <OgreRectangle2D.h>
#include <OgreViewport.h>

LoungeWaitingScene::LoungeWaitingScene() = default;

LoungeWaitingScene::~LoungeWaitingScene() = default;

void LoungeWaitingScene::Build(Ogre::SceneManager* sceneManager) {
  SetUpLightAndCamera(sceneManager);
  m_background = MakeRectangle(
      sceneManager, {"bg", "background.png", -1.0025381, 1.0034014, 1, -1, 0, "bg"});
  m_barBack = MakeRectangle(sceneManager, {"progressBack", "progressFond.tga", BarLeft, BarTop,
                                           BarRight, BarBottom, 1, "progressback"});
  // Starts at full width, exactly over its back, until the first Update.
  m_bar = MakeRectangle(sceneManager, {"progressbar", "progressbar.tga", BarLeft, BarTop, BarRight,
                                       BarBottom, 2, "progressbar"});
}

void LoungeWaitingScene::Update(Ogre::SceneManager*, const Ogre::FrameEvent&) {
  // A progress of 50 puts the right edge at -0.635 + 1.27 * 0.5 = 0, the middle of the screen.
  if (m_bar) m_bar->setCorners(BarLeft, BarTop, BarRightAt(Progress()), BarBottom);
}

void LoungeWaitingScene::SetupViewport(Ogre::Viewport* viewport) {
  viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 0, 1));
}

void LoungeWaitingScene::Destroy() { DropRectangles({&m_background, &m_barBack, &m_bar}); }
