/*
 * Shows a background picture and a two-layer progress bar as Ogre screen rectangles. Build places
 * the camera and makes the rectangles, Update moves the front bar's right edge to the current
 * initialization progress, and Destroy detaches and frees them. A process-wide flag lets one scene
 * object live at a time. Update and Destroy skip rectangles that do not exist, so neither depends
 * on Build having run.
 */
#include "apps/marbrel/vuWaitingScene.h"

#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <atomic>

#include "apps/marbrel/vuInitializationProgress.h"
#include "core/Base/vuException.h"

namespace {

const char* const kSecondScene = "Cannot instanciate splach screen interface class more than once.";
const char* const kCameraName = "Waiting/Camera/0";
const char* const kMaterialGroup = "General";

std::atomic<bool> g_sceneExists{false};

struct RectangleSpec {
  const char* material;
  const char* picture;
  double left, top, right, bottom;
  Ogre::uint8 queueGroup;
  const char* node;
};

std::unique_ptr<Ogre::Rectangle2D> MakeRectangle(Ogre::SceneManager* sceneManager,
                                                 const RectangleSpec& spec) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // Ogre refuses to create a second material under a name in use, so one left by an earlier build
  // is dropped first.
  if (materials.resourceExists(spec.material, kMaterialGroup))
    materials.remove(spec.material, kMaterialGroup);
  Ogre::MaterialPtr material = materials.create(spec.material, kMaterialGroup);
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->createTextureUnitState(spec.picture);
  pass->setLightingEnabled(false);
  auto rectangle = std::make_unique<Ogre::Rectangle2D>(true);
  rectangle->setCorners(spec.left, spec.top, spec.right, spec.bottom);
  rectangle->setMaterial(material);
  rectangle->setRenderQueueGroup(spec.queueGroup);
  // An infinite box keeps the rectangle from being culled: its corners are screen coordinates, not
  // a place in the world.
  rectangle->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode(spec.node);
  node->attachObject(rectangle.get());
  return rectangle;
}

}  // namespace

vucWaitingScene::vucWaitingScene() {
  // Set and test are one atomic step, so of two threads constructing at once just one reads false.
  // The other throws; its destructor then does not run, and the flag stays set for the living
  // scene.
  if (g_sceneExists.exchange(true)) throw vucException(kSecondScene);
}

vucWaitingScene::~vucWaitingScene() { g_sceneExists = false; }

LoungeWaitingScene::LoungeWaitingScene() = default;

LoungeWaitingScene::~LoungeWaitingScene() = default;

void LoungeWaitingScene::Build(Ogre::SceneManager* sceneManager) {
  sceneManager->setAmbientLight(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f));
  Ogre::Camera* camera = sceneManager->getCamera(kCameraName);
  Ogre::SceneNode* cameraNode = camera->getParentSceneNode();
  if (!cameraNode) {
    cameraNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    cameraNode->attachObject(camera);
  }
  cameraNode->setPosition(-20, 0, 0);
  cameraNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  camera->setNearClipDistance(1);
  camera->setFarClipDistance(50000);
  // Corners run from -1 to 1 across the screen, with 1 at the top. Queue groups 0, 1 and 2 draw
  // the background, the bar's back and the bar in that order.
  m_background = MakeRectangle(
      sceneManager, {"bg", "background.png", -1.0025381, 1.0034014, 1, -1, 0, "bg"});
  m_barBack = MakeRectangle(sceneManager, {"progressBack", "progressFond.tga", BarLeft, BarTop,
                                           BarRight, BarBottom, 1, "progressback"});
  m_bar = MakeRectangle(sceneManager, {"progressbar", "progressbar.tga", BarLeft, BarTop, BarRight,
                                       BarBottom, 2, "progressbar"});
}

void LoungeWaitingScene::Update(Ogre::SceneManager*, const Ogre::FrameEvent&) {
  if (m_bar) m_bar->setCorners(BarLeft, BarTop, BarRightAt(GetInitializationProgress()), BarBottom);
}

void LoungeWaitingScene::SetupViewport(Ogre::Viewport* viewport) {
  viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 0, 1));
}

void LoungeWaitingScene::Destroy() {
  for (auto* rectangle : {&m_background, &m_barBack, &m_bar}) {
    // The node does not own the rectangle, so it is detached while the object still exists.
    if (*rectangle && (*rectangle)->getParentSceneNode())
      (*rectangle)->getParentSceneNode()->detachObject(rectangle->get());
    rectangle->reset();
  }
}
