/*
 * Draws the splash shown during start-up and moves its bar as progress arrives.
 * SetWaitingSceneValue stores a value in the registered scene; Update reads it back through
 * Progress and turns it into the bar's right edge. The base class keeps the one-scene rule and
 * lends the camera and rectangle helpers from which the default scene builds its content. Build
 * comes before Update, and Destroy must run while the scene manager still lives.
 */
#include "apps/lounge/vuWaitingScene.h"

#include <OgreAnimationState.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreFrameListener.h>
#include <OgreLight.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <mutex>

#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "platform/vuPlatformMessageBox.h"

namespace {

const char* const kSecondScene = "Cannot instanciate splach screen interface class more than once.";
const char* const kWaitingCameraName = "Waiting/Camera/0";
const char* const kMaterialGroup = "General";
const char* const kErrorTitle = "Error";
const char* const kOgreErrorPrefix = "Render engine exception : ";
const char* const kStdErrorPrefix = "Exception : ";
const char* const kUnknownError = "Unknown exception ";

// The one waiting scene of the process.
std::mutex g_sceneLock;
// Not owned: the constructor sets it, the destructor clears it, and g_sceneLock is held for every
// access.
vucWaitingScene* g_scene = nullptr;

// A material of its own showing one picture, unlit.
Ogre::MaterialPtr MakePictureMaterial(const char* name, const char* picture) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // The name must be free in the group, since create throws on a duplicate. A new material already
  // has one technique with one pass, which the next line relies on.
  Ogre::MaterialPtr material = materials.create(name, kMaterialGroup);
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->createTextureUnitState(picture);
  pass->setLightingEnabled(false);
  return material;
}

}  // namespace

std::unique_ptr<Ogre::Rectangle2D> vucWaitingScene::MakeRectangle(Ogre::SceneManager* sceneManager,
                                                                  const RectangleSpec& spec) {
  Ogre::MaterialPtr material = MakePictureMaterial(spec.material, spec.picture);
  auto rectangle = std::make_unique<Ogre::Rectangle2D>(true);
  rectangle->setCorners(spec.left, spec.top, spec.right, spec.bottom);
  rectangle->setMaterial(material);
  rectangle->setRenderQueueGroup(spec.queueGroup);
  // Screen coordinates say nothing about a place in the world, so the infinite box keeps frustum
  // culling from dropping the rectangle.
  rectangle->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode(spec.node);
  node->attachObject(rectangle.get());
  return rectangle;
}

void vucWaitingScene::DropRectangles(
    std::initializer_list<std::unique_ptr<Ogre::Rectangle2D>*> rectangles) {
  for (auto* rectangle : rectangles) {
    if (*rectangle && (*rectangle)->getParentSceneNode())
      (*rectangle)->getParentSceneNode()->detachObject(rectangle->get());
    rectangle->reset();
  }
}

namespace {

// Shows a failure of the default scene in a message box, then passes it on.
template <class Operation>
void ShowingFailures(Operation operation) {
  // Ogre::Exception derives from std::exception, so its handler must come first or the full
  // description would be lost. The bare throw passes on the original object with its own type.
  try {
    operation();
  } catch (const Ogre::Exception& e) {
    ShowMessageBox(kErrorTitle, (kOgreErrorPrefix + e.getFullDescription()).c_str(),
                       vucMessageBoxKind_Ok, vucMessageBoxIcon_None);
    throw;
  } catch (const std::exception& e) {
    ShowMessageBox(kErrorTitle, (std::string(kStdErrorPrefix) + e.what()).c_str(),
                       vucMessageBoxKind_Ok, vucMessageBoxIcon_None);
    throw;
  } catch (...) {
    ShowMessageBox(kErrorTitle, kUnknownError, vucMessageBoxKind_Ok, vucMessageBoxIcon_None);
    throw;
  }
}

}  // namespace

void SetWaitingSceneValue(float value) {
  // Held through SetValue so that the scene's base destructor, which takes the same lock, cannot
  // finish in between. Without a scene the value is dropped.
  std::lock_guard<std::mutex> lock(g_sceneLock);
  if (g_scene) g_scene->SetValue(value);
}

vucWaitingScene::vucWaitingScene() {
  std::lock_guard<std::mutex> lock(g_sceneLock);
  // Throwing here leaves g_scene on the first scene: no destructor runs for an object whose
  // constructor failed.
  if (g_scene) throw vucException(kSecondScene);
  g_scene = this;
}

vucWaitingScene::~vucWaitingScene() {
  std::lock_guard<std::mutex> lock(g_sceneLock);
  if (g_scene == this) g_scene = nullptr;
}

double vucWaitingScene::Progress() const { return GetValue(); }

void vucWaitingScene::SetUpLightAndCamera(Ogre::SceneManager* sceneManager) {
  sceneManager->setAmbientLight(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f));
  Ogre::Camera* camera = sceneManager->getCamera(kWaitingCameraName);
  Ogre::SceneNode* cameraNode = camera->getParentSceneNode();
  if (!cameraNode) {
    cameraNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    cameraNode->attachObject(camera);
  }
  // Position first: lookAt works out the direction from where the node stands, here along +x
  // towards the origin.
  cameraNode->setPosition(-20, 0, 0);
  cameraNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  camera->setNearClipDistance(1);
  camera->setFarClipDistance(50000);
}

// ---------------------------------------------------------------- default scene

vucDefaultWaitingScene::vucDefaultWaitingScene() = default;

// Defined here because deleting the unique_ptr members needs the full Rectangle2D type, which the
// header only declares.
vucDefaultWaitingScene::~vucDefaultWaitingScene() = default;

void vucDefaultWaitingScene::Build(Ogre::SceneManager* sceneManager) {
  ShowingFailures([&] {
    SetUpLightAndCamera(sceneManager);
    Ogre::MaterialPtr sky = MakePictureMaterial("BackGround", "background.tga");
    sky->getTechnique(0)->getPass(0)->setDepthBias(-100);
    // The sky material is looked up by name, so it has to exist by now. The plane's normal points
    // along -x, back at the camera.
    sceneManager->setSkyPlane(true, Ogre::Plane(Ogre::Vector3(-9, 0, 0), 10), "BackGround", -2, 1,
                              true, 0, 1, 1, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    m_barBack = MakeRectangle(sceneManager, {"progressBack", "progressFond.tga", BarLeft, BarTop,
                                             0.64, BarBottom, Ogre::RENDER_QUEUE_MAIN, "progressback"});
    m_bar = MakeRectangle(sceneManager, {"progressbar", "progressbar.tga", BarLeft, BarTop,
                                         BarLeft + BarWidth, BarBottom, Ogre::RENDER_QUEUE_MAIN,
                                         "progressbar"});
    m_picture = MakeRectangle(sceneManager, {"Background", "DownloadingSceanario.tga", -0.85, 0.5,
                                             0.85, 0.076, Ogre::RENDER_QUEUE_MAIN, "Background"});
    Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode(
        Ogre::Vector3(6, 0.78f, 0));
    node->setScale(1, 1, 1);
    Ogre::Entity* model = sceneManager->createEntity("tris", "export_polySurfaceShape1.mesh");
    node->attachObject(model);
    // The mesh must carry an animation of this name, or getAnimationState throws. Looping lets
    // Update pass an ever-growing time: with a 2 s animation, 5 s lands at 1 s.
    m_timeline = model->getAnimationState("timeline");
    m_timeline->setEnabled(true);
    m_timeline->setLoop(true);
    for (size_t i = 0; i < model->getNumSubEntities(); ++i) {
      // Changes the material itself, not a copy, so anything else using it is affected too.
      Ogre::Pass* pass = model->getSubEntity(i)->getMaterial()->getTechnique(0)->getPass(0);
      pass->setDepthBias(100);
      pass->setDepthCheckEnabled(false);
    }
    Ogre::Light* light = sceneManager->createLight("pointLight1");
    light->setType(Ogre::Light::LT_POINT);
    light->setDiffuseColour(Ogre::ColourValue::White);
    sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(-10, 0, 0))->attachObject(light);
    m_elapsed = 0;
  });
}

void vucDefaultWaitingScene::Update(Ogre::SceneManager*, const Ogre::FrameEvent& event) {
  ShowingFailures([&] {
    if (m_picture) {
      Ogre::Pass* pass = m_picture->getMaterial()->getTechnique(0)->getPass(0);
      pass->getTextureUnitState(0)->setTextureName("MiradorWebSplash.tga");
    }
    // The bar grows from its fixed left edge: at 0 the right edge is -0.8, at 50 it is 1.6 * 0.5 -
    // 0.8 = 0, at 100 it is 0.8.
    if (m_bar)
      m_bar->setCorners(BarLeft, BarTop, BarWidth * Progress() / 100.0 + BarLeft,
                        BarBottom);
    m_elapsed += event.timeSinceLastFrame;
    if (m_timeline) m_timeline->setTimePosition(static_cast<Ogre::Real>(m_elapsed));
  });
}

void vucDefaultWaitingScene::SetupViewport(Ogre::Viewport* viewport) {
  viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 0, 1));
}

void vucDefaultWaitingScene::Destroy() {
  // The rectangles are owned here. The entity behind m_timeline belongs to the scene manager, so
  // that pointer is just forgotten, and a later Update skips it.
  DropRectangles({&m_barBack, &m_bar, &m_picture});
  m_timeline = nullptr;
}
