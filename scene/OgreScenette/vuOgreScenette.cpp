/*
 * Turns a parsed scene description into live OGRE materials, sounds, nodes and objects, and keeps
 * them reachable by their scene names. A load reads the file, clears the previous scene and then
 * creates materials before nodes, because entities swap their template materials for this scene's
 * clones. OGRE gets generated names, so the maps from scene name to wrapper or clone are the way
 * back to an object. Those maps own the wrappers, while the node tree holds plain pointers to
 * them, which is why clear() destroys the tree before it empties the maps. The scene lock and the
 * video texture mode are shared by all instances.
 */
#include "scene/OgreScenette/vuOgreScenette.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreExternalTextureSourceManager.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreShadowCameraSetupFocused.h>
#include <OgreShadowCameraSetupLiSPSM.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <locale>
#include <sstream>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuCriticalSection.h"
#include "scene/OgreScenette/vuOgreScenetteBindings.h"
#include "scene/OgreVideo/vuOgreVideo.h"
#include "scene/Scenette/vuScenette.h"
#include "scene/Scenette/vuScenettePath.h"
#include "scene/Scenette/vuScenetteXml.h"
#include "scene/Sound/vuSoundRenderer.h"

namespace {
const char* const kFileNotFound = "File not found: ";
const char* const kInvalidNode = "Invalid node '";
const char* const kInvalidObject = "Invalid object '";
const char* const kInvalidAnimation = "Invalid animation '";
const char* const kInvalidSound = "Invalid sound '";
const char* const kInvalidMaterial = "Invalid material '";
const char* const kInvalidNodeOrObject = "Invalid node or object";
const char* const kIndexOutOfBound = "INDEX_OUT_OF_BOUND";
const char* const kNotFound = "not found";
const char* const kUnknownTemplate = "Scene material '%s': template material '%s' not found; material skipped\n";

// Prefixes for MakeUniqueName. OGRE names are built from these and not from the scene's own names,
// so a name that occurs twice in a scene does not clash inside OGRE.
const char* const kMaterialPrefix = "VU/Scenette/Material/";
const char* const kVideoPrefix = "VU/Scenette/Video/";
const char* const kNodePrefix = "VU/Scenette/Node/";
const char* const kEntityPrefix = "VU/Scenette/Entity/";
const char* const kLightPrefix = "VU/Scenette/Light/";
const char* const kParticlePrefix = "VU/Scenette/Particle/";
const char* const kCameraPrefix = "VU/Scenette/Camera/";

// The scene lock of every instance: set by each load, null for none.
vucCriticalSection* g_sceneLock = nullptr;
// When every instance makes its video textures.
vucOgreScenette::VideoTextures g_videoTextures = vucOgreScenette::VideoTextures::AtLoad;

// Closes the quote that the prefix opened: kInvalidNode with "door" gives Invalid node 'door'.
std::string Quoted(const char* prefix, const std::string& name) { return prefix + name + "'"; }

Ogre::Vector3 ToOgre(const vuScenette::Vector3<float>& v) { return Ogre::Vector3(v.x, v.y, v.z); }
Ogre::ColourValue Colour(const vuScenette::Vector3<float>& v) { return Ogre::ColourValue(v.x, v.y, v.z, 1.0f); }

// Goes back to a working directory when the scope ends.
class DirectoryRestorer {
 public:
  // An empty path stands for a directory that was not changed, and the destructor then does
  // nothing. As the work is in the destructor, the old directory also comes back when reading the
  // scene throws.
  explicit DirectoryRestorer(std::string previous) : m_previous(std::move(previous)) {}
  ~DirectoryRestorer() {
    if (!m_previous.empty()) vuScenette::ChangeDirectory(m_previous);
  }
  DirectoryRestorer(const DirectoryRestorer&) = delete;
  DirectoryRestorer& operator=(const DirectoryRestorer&) = delete;

 private:
  std::string m_previous;
};

// The first file of that name in the default resource group, as a path; empty when none.
std::string FindInResources(const std::string& name) {
  Ogre::FileInfoListPtr found = Ogre::ResourceGroupManager::getSingleton().findResourceFileInfo(
      Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, name, false);
  if (!found || found->empty()) return std::string();
  // The archive name is the folder part for a file system location: archive "media/scenes" and
  // file "door.xml" give "media/scenes/door.xml".
  return found->front().archive->getName() + "/" + found->front().filename;
}
}  // namespace

// Holds the scene lock until the end of the scope. The global pointer is read when the guard is
// made, so load() has to set it before its first guard. In createObject each guard ends before the
// next one starts; keep it so when adding steps there.
struct vucOgreScenette::ScopedSceneLock {
  vucScopedLock<void> lock{nullptr, g_sceneLock};
};

vucOgreScenette::vucOgreScenette() = default;

vucOgreScenette::~vucOgreScenette() {
  setAutoUpdate(false);
  clear();
}

// Parses into a local scene first, so a file that cannot be found throws while the current scene
// is still intact. The inner block releases the lock before loadScene, which takes it again for
// its own steps.
void vucOgreScenette::load(const std::string& fileName, Ogre::SceneManager* sceneManager,
                           Ogre::Camera* camera, uint32_t visibilityFlags, uint32_t creationFlags,
                           vucCriticalSection* lock) {
  g_sceneLock = lock;
  vucScenette scene;
  {
    ScopedSceneLock guard;
    std::string path = fileName;
    // A name of another kind is looked up in OGRE's resources, and it is an error only when that
    // finds nothing either.
    if (vuScenette::GetPathKind(fileName) != 1) {
      path = FindInResources(fileName);
      if (path.empty()) throw Exception(kFileNotFound + fileName);
    }
    // Relative references of the scene resolve against its own folder.
    const std::string directory = vuScenette::GetDirectoryOf(path);
    std::string previous;
    if (!directory.empty()) {
      previous = vuScenette::GetCurrentDirectoryNormalized();
      vuScenette::ChangeDirectory(directory);
    }
    // The working directory belongs to the whole process. The restorer is declared after the guard
    // and so is destroyed before it: the directory is back in place when the lock is released.
    DirectoryRestorer restorer(previous);
    // After the change of directory the original relative path would no longer resolve, so only
    // the file name is passed: "scenes/door.xml" is read as "door.xml" from within "scenes".
    // Imports are processed in the same scope, while the directory still applies.
    ReadScenetteXml(directory.empty() ? path : vuScenette::GetFileName(path), scene, true);
    scene.processImports();
  }
  loadScene(scene, sceneManager, camera, visibilityFlags, creationFlags);
}

// The new scene manager and camera are stored after clear(), since clear() needs the old ones to
// destroy the old scene and then sets both to null. The visibility flags must be in place before
// createScene, because createObject puts them on each object. Update listeners are dropped by
// clear(), so they have to be added again after a load.
void vucOgreScenette::loadScene(const vucScenette& scene, Ogre::SceneManager* sceneManager,
                                Ogre::Camera* camera, uint32_t visibilityFlags, uint32_t creationFlags) {
  {
    ScopedSceneLock guard;
    clear();
  }
  scenarioClock = 0.0f;
  m_sceneManager = sceneManager;
  m_camera = camera;
  m_visibilityFlags = visibilityFlags;
  createScene(scene, creationFlags);
}

// The order matters: createObject looks up the clones that createMaterials filed, and the render
// queues need the finished node tree. Bit 0 of the creation flags decides whether the scene may
// change settings of the whole scene manager, such as ambient light and shadows. With the bit
// clear, only the scene's own nodes and objects are added, and the camera stays the one
// createNodes chose.
void vucOgreScenette::createScene(const vucScenette& scene, uint32_t creationFlags) {
  createMaterials(scene);
  createSounds(scene);
  createNodes(scene);
  build(scene, creationFlags);
  if (m_root) assignRenderQueues(m_root.get(), 50);
  if (creationFlags & 1) applySceneSettings(scene);
}

// Gives each scene material its own clone of the template it names, so that changing it leaves the
// template and other scenes alone.
void vucOgreScenette::createMaterials(const vucScenette& scene) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  vucOgreVideo* video = vucOgreVideo::find();
  for (const auto& entry : scene.materials) {
    Ogre::MaterialPtr model = materials.getByName(entry.second);
    if (!model) {
      // Nothing to clone: the material stays out of the scene, so lookups of
      // its name fall back to OGRE's materials. Said on standard error only.
      LogConsoleProgramError(kUnknownTemplate, entry.first.c_str(), entry.second.c_str());
      continue;
    }
    Ogre::MaterialPtr clone = model->clone(MakeUniqueName(kMaterialPrefix, ""));
    // The pair is template name, then clone name. createObject matches entities by the first;
    // findMaterial and clear() go by the second.
    m_materials[entry.first] = {entry.second, clone->getName()};
    // In the other mode the clone keeps the movie's shared texture until videoTextureForStatus
    // replaces it.
    if (!video || g_videoTextures != VideoTextures::AtLoad) continue;
    // One video texture per material and movie; units of the material share it.
    std::map<std::string, std::string> videos;
    for (Ogre::Technique* technique : clone->getTechniques())
      for (Ogre::Pass* pass : technique->getPasses())
        for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
          const std::string name = unit->getTextureName();
          // A texture without a video source is an ordinary image and stays as the template has
          // it.
          if (name.empty() || !video->getSource(name)) continue;
          auto mapped = videos.find(name);
          // Three units, two on one movie and one on another, end up with two cloned textures.
          if (mapped == videos.end()) {
            const std::string copy = MakeUniqueName(kVideoPrefix, "");
            video->cloneTexture(name, copy);
            m_videoTextures.push_back(copy);
            mapped = videos.emplace(name, copy).first;
          }
          unit->setTextureName(mapped->second, Ogre::TEX_TYPE_2D);
        }
  }
}

// Applies to every instance, but only to later work: textures that were already cloned stay as
// they are.
void vucOgreScenette::setVideoTextures(VideoTextures when) { g_videoTextures = when; }

vucOgreScenette::VideoTextures vucOgreScenette::getVideoTextures() { return g_videoTextures; }

// Gives a unit its own copy of its movie texture on first use and returns the name the unit now
// shows. m_videoUnits remembers the units already served, so a second call returns the same copy
// instead of cloning the copy again. The set holds plain pointers, which is why clear() empties it
// along with the materials. In the AtLoad mode, or without a video system, the current name comes
// back unchanged.
std::string vucOgreScenette::videoTextureForStatus(Ogre::TextureUnitState* unit) {
  const std::string name = unit->getTextureName();
  vucOgreVideo* video = vucOgreVideo::find();
  if (g_videoTextures != VideoTextures::AtStatusBind || !video || m_videoUnits.count(unit)) return name;
  const std::string copy = MakeUniqueName(kVideoPrefix, "");
  video->cloneTexture(name, copy);
  m_videoTextures.push_back(copy);
  m_videoUnits.insert(unit);
  unit->setTextureName(copy, Ogre::TEX_TYPE_2D);
  return copy;
}

// Resolves each sound file in a fixed order: a path with a drive prefix as it stands, then the
// base directory, then OGRE's resources, and at last the name as written, which is left to the
// renderer. Without a renderer no entries are made, so looking up a sound finds nothing.
void vucOgreScenette::createSounds(const vucScenette& scene) {
  if (!SoundRendererInstance) return;
  for (const auto& entry : scene.sounds) {
    const std::string& file = entry.second;
    std::string resolved;
    if (vuScenette::HasDrivePrefix(file)) {
      resolved = file;
    } else if (!m_baseDirectory.empty() && vuScenette::GetPathKind(m_baseDirectory + file) == 1) {
      resolved = m_baseDirectory + file;
    }
    if (resolved.empty()) resolved = FindInResources(file);
    if (resolved.empty()) resolved = file;
    // The entry is stored even when the result is null, so users of the map check the pointer
    // before using it.
    m_sounds[entry.first] = SoundRendererCreateSound(entry.first, resolved, false);
  }
}

// The walk leaves the name of the first camera it meets in camera, and selectCamera ignores an
// empty one. The root gets an empty name and is held by m_root alone, so findNode does not find
// it.
void vucOgreScenette::createNodes(const vucScenette& scene) {
  std::string camera;
  m_root = createNode(scene.root, camera, std::string());
  selectCamera(camera);
}

// Builds a node, its objects and then its children, depth first. A node's own camera is therefore
// chosen before one further down. The wrappers are owned by m_objects and m_nodes, or by the
// displaced lists, while the parent only keeps pointers to them. The caller files the returned
// node.
std::unique_ptr<vucOgreScenette::Node3D> vucOgreScenette::createNode(const vuScenette::Node3D& properties,
                                                                    std::string& camera,
                                                                    const std::string& name) {
  Ogre::SceneNode* sceneNode = m_sceneManager->createSceneNode(MakeUniqueName(kNodePrefix, ""));
  if (!sceneNode) return nullptr;
  auto node = std::make_unique<Node3D>(sceneNode, name);
  sceneNode->showBoundingBox(properties.getShowBox());
  sceneNode->setPosition(ToOgre(properties.getPosition()));
  sceneNode->setScale(ToOgre(properties.getScale()));
  const auto& q = properties.getOrientation();
  // OGRE's constructor takes w first.
  sceneNode->setOrientation(Ogre::Quaternion(q.w, q.x, q.y, q.z));
  node->priority = properties.getPriority();
  sceneNode->setInitialState();  // what relative bindings return to
  for (const auto& entry : properties.getObjects()) {
    std::unique_ptr<Object> object = createObject(entry.second, entry.first);
    if (!object) continue;
    node->attachObject(object.get());
    if (camera.empty() && object->kind == Object::Camera) camera = entry.first;
    std::unique_ptr<Object>& slot = m_objects[entry.first];
    // A name used twice: the later one is found, the earlier stays drawn.
    if (slot) m_displacedObjects.push_back(std::move(slot));
    slot = std::move(object);
  }
  for (const auto& entry : properties.getChildren()) {
    std::unique_ptr<Node3D> child = createNode(entry.second, camera, entry.first);
    if (!child) continue;
    node->addChild(child.get(), entry.second.getVisible());
    std::unique_ptr<Node3D>& slot = m_nodes[entry.first];
    // The parent still points to the displaced wrapper, so it has to live until the tree is
    // destroyed. A child is filed after its own descendants: if "arm" contains another "arm", the
    // inner one is filed first and then displaced, and lookups find the outer one.
    if (slot) m_displacedNodes.push_back(std::move(slot));
    slot = std::move(child);
  }
  return node;
}

// Creates the OGRE object for one description, chosen by its exact kind, and copies the settings
// over. The result is not attached to a node yet; createNode does that. An unknown kind gives
// null, which createNode skips.
std::unique_ptr<vucOgreScenette::Object> vucOgreScenette::createObject(const vuScenette::Object& properties,
                                                                      const std::string& name) {
  const std::type_info& kind = properties.kind();
  std::unique_ptr<Object> object;
  if (kind == typeid(vuScenette::Entity)) {
    Ogre::Entity* entity;
    {
      ScopedSceneLock guard;
      entity = m_sceneManager->createEntity(MakeUniqueName(kEntityPrefix, ""), properties.getMesh());
    }
    object = std::make_unique<Object>(entity, name, Object::Entity);
    bool cast = true, second = false;
    properties.getShadow(cast, second);
    entity->setCastShadows(cast);
    for (size_t k = 0; k < entity->getNumSubEntities(); ++k) {
      Ogre::SubEntity* sub = entity->getSubEntity(k);
      for (const auto& material : m_materials)
        if (material.second.first == sub->getMaterialName()) {
          ScopedSceneLock guard;
          sub->setMaterialName(material.second.second);
          break;
        }
    }
    for (const auto& custom : properties.getCustoms()) {
      Ogre::SubEntity* sub = vuOgreScenetteFindSubEntity(entity, custom.sub);
      // A custom parameter for a sub-entity that is not found is skipped without an error.
      if (!sub) continue;
      ScopedSceneLock guard;
      sub->setCustomParameter(static_cast<size_t>(custom.id),
                              Ogre::Vector4(custom.value.x, custom.value.y, custom.value.z, custom.value.w));
    }
  } else if (kind == typeid(vuScenette::Light)) {
    ScopedSceneLock guard;
    Ogre::Light* light = m_sceneManager->createLight(MakeUniqueName(kLightPrefix, ""));
    object = std::make_unique<Object>(light, name, Object::Light);
    switch (properties.getType()) {
      case vuScenette::LightType::Point: light->setType(Ogre::Light::LT_POINT); break;
      case vuScenette::LightType::Spot: light->setType(Ogre::Light::LT_SPOTLIGHT); break;
      case vuScenette::LightType::Directional: light->setType(Ogre::Light::LT_DIRECTIONAL); break;
    }
    light->setDiffuseColour(Colour(properties.getDiffuse()));
    light->setSpecularColour(Colour(properties.getSpecular()));
    const auto& a = properties.getAttenuation();
    // In OGRE's order these are range, constant, linear and quadratic factor.
    light->setAttenuation(a.x, a.y, a.z, a.w);
    if (light->getType() == Ogre::Light::LT_SPOTLIGHT) {
      const auto& r = properties.getRange();
      // Inner and outer cone angles are given in degrees, and z is the falloff between them.
      light->setSpotlightRange(Ogre::Degree(r.x), Ogre::Degree(r.y), r.z);
    }
    light->setPowerScale(properties.getPower());
    light->setCastShadows(properties.getShadow());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    light->setDirection(Ogre::Vector3::NEGATIVE_UNIT_Z);  // the node turns it from there
#pragma GCC diagnostic pop
  } else if (kind == typeid(vuScenette::Particle)) {
    ScopedSceneLock guard;
    Ogre::ParticleSystem* system =
        m_sceneManager->createParticleSystem(MakeUniqueName(kParticlePrefix, ""), properties.getTemplate());
    object = std::make_unique<Object>(system, name, Object::Particle);
    bool cast = true, second = false;
    properties.getShadow(cast, second);
    system->setCastShadows(cast);
    system->setSpeedFactor(properties.getRate());
    // Switched off at creation, so that loading a scene and showing the object does not itself
    // start the emission.
    for (unsigned short k = 0; k < system->getNumEmitters(); ++k) system->getEmitter(k)->setEnabled(false);
  } else if (kind == typeid(vuScenette::Camera)) {
    ScopedSceneLock guard;
    // This camera serves as a model: selectCamera copies its lens and placement to the caller's
    // camera.
    Ogre::Camera* camera = m_sceneManager->createCamera(MakeUniqueName(kCameraPrefix, ""));
    object = std::make_unique<Object>(camera, name, Object::Camera);
    camera->setFOVy(Ogre::Degree(properties.getFovy()));
    camera->setAspectRatio(properties.getAspect());
    camera->setNearClipDistance(properties.getClips().x);
    camera->setFarClipDistance(properties.getClips().y);
    camera->setProjectionType(properties.getProjection() == vuScenette::CameraProjection::Orthographic
                                  ? Ogre::PT_ORTHOGRAPHIC
                                  : Ogre::PT_PERSPECTIVE);
  } else {
    return nullptr;
  }
  // Common to all kinds. The guards of the branches above have ended here, so the lock is taken
  // afresh.
  ScopedSceneLock guard;
  object->setVisible(properties.getVisible());
  object->priority = properties.getPriority();
  object->get()->setVisibilityFlags(m_visibilityFlags);
  return object;
}

// Priorities add up along the path from the root. With base 50, a root of priority 0, a child of 2
// and a grandchild of 1, their objects get queues 50, 52 and 53. The walk follows the wrappers, so
// hidden nodes get their queues too.
void vucOgreScenette::assignRenderQueues(Node3D* node, int32_t base) {
  for (Object* object : node->getObjects()) object->setRenderQueue(base + node->priority);
  for (Node3D* child : node->getChildren()) assignRenderQueues(child, base + node->priority);
}

void vucOgreScenette::reassignRenderQueues(int32_t base, bool force) {
  if (m_root && (base != m_root->priority || force)) assignRenderQueues(m_root.get(), base);
}

// Changes the scene manager as a whole, so everything else drawn by it is affected. The camera
// named by the environment replaces the one createNodes picked; an empty name keeps that one.
void vucOgreScenette::applySceneSettings(const vucScenette& scene) {
  const vuScenette::Environment& environment = scene.environment;
  const vuScenette::Shadow& shadow = scene.shadow;
  m_sceneManager->setAmbientLight(Colour(environment.getAmbient()));
  selectCamera(environment.getCamera());
  if (m_camera && m_camera->getViewport())
    m_camera->getViewport()->setBackgroundColour(Colour(environment.getBackground()));
  switch (shadow.getTechnique()) {
    case vuScenette::ShadowTechnique::None: m_sceneManager->setShadowTechnique(Ogre::SHADOWTYPE_NONE); break;
    case vuScenette::ShadowTechnique::TextureAdditive:
      m_sceneManager->setShadowTechnique(Ogre::SHADOWTYPE_TEXTURE_ADDITIVE);
      break;
    case vuScenette::ShadowTechnique::TextureModulative:
      m_sceneManager->setShadowTechnique(Ogre::SHADOWTYPE_TEXTURE_MODULATIVE);
      break;
    case vuScenette::ShadowTechnique::StencilAdditive:
      m_sceneManager->setShadowTechnique(Ogre::SHADOWTYPE_STENCIL_ADDITIVE);
      break;
    case vuScenette::ShadowTechnique::StencilModulative:
      m_sceneManager->setShadowTechnique(Ogre::SHADOWTYPE_STENCIL_MODULATIVE);
      break;
  }
  m_sceneManager->setShadowColour(Colour(shadow.getColor()));
  m_sceneManager->setShadowFarDistance(shadow.getDistance());
  // Reads the technique set by the switch above, so it has to come after it. The settings call
  // takes the edge length and then the number of textures: a size of (1024, 2) asks for two
  // textures of 1024 by 1024. For the other techniques a count of 0 gives the textures up.
  if (m_sceneManager->isShadowTechniqueTextureBased()) {
    m_sceneManager->setShadowTextureSettings(static_cast<uint16_t>(shadow.getSize().x),
                                             static_cast<uint16_t>(shadow.getSize().y), Ogre::PF_X8R8G8B8);
    m_sceneManager->setShadowTextureSelfShadow(shadow.getSelf());
  } else {
    m_sceneManager->setShadowTextureCount(0);
  }
  switch (shadow.getSetup()) {
    case vuScenette::ShadowCameraSetup::Uniform:
      m_sceneManager->setShadowCameraSetup(std::make_shared<Ogre::DefaultShadowCameraSetup>());
      break;
    case vuScenette::ShadowCameraSetup::Focus:
      m_sceneManager->setShadowCameraSetup(std::make_shared<Ogre::FocusedShadowCameraSetup>());
      break;
    case vuScenette::ShadowCameraSetup::Lispsm:
      m_sceneManager->setShadowCameraSetup(std::make_shared<Ogre::LiSPSMShadowCameraSetup>());
      break;
  }
}

// Makes the caller's camera look through a camera of the scene by hanging it on the same node and
// copying placement and lens. Because they share the node, the view follows when that node moves.
// An unknown name throws, while the name of an object that is not a camera leaves the view as it
// was.
void vucOgreScenette::selectCamera(const std::string& name) {
  if (!m_camera || name.empty()) return;
  Object* object = findObject(name, true);
  if (object->kind != Object::Camera || !object->get()) return;
  auto* model = static_cast<Ogre::Camera*>(object->get());
  // Detach comes first, since OGRE does not accept an object that is still attached elsewhere.
  if (Ogre::SceneNode* parent = m_camera->getParentSceneNode()) parent->detachObject(m_camera);
  if (Ogre::SceneNode* parent = model->getParentSceneNode()) parent->attachObject(m_camera);
  m_camera->setProjectionType(model->getProjectionType());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The camera's own placement, relative to the node both now hang from.
  m_camera->setPosition(model->getPosition());
  m_camera->setOrientation(model->getOrientation());
#pragma GCC diagnostic pop
  m_camera->setFOVy(model->getFOVy());
  m_camera->setAspectRatio(model->getAspectRatio());
  m_camera->setNearClipDistance(model->getNearClipDistance());
  m_camera->setFarClipDistance(model->getFarClipDistance());
  m_currentCamera = name;
}

// Takes the scene down in order of dependence: bindings, the OGRE tree, the wrappers, then sounds,
// materials and video textures. The bindings are owned here and deleted by hand before the lists
// are emptied. All containers and both pointers end up empty or null, so a second call, such as
// the one from the destructor, finds nothing left to destroy.
void vucOgreScenette::clear() {
  detachRoot();
  for (Binding* binding : m_scenario.getBindings()) delete binding;
  m_scenario.clearBindings();
  for (auto& entry : m_animations) {
    for (Binding* binding : entry.second.getBindings()) delete binding;
    entry.second.clearBindings();
  }
  // The camera belongs to the caller. It has to leave the tree first, because destroySubtree
  // destroys every camera it finds attached to a node.
  if (m_camera && m_camera->getParentSceneNode()) m_camera->getParentSceneNode()->detachObject(m_camera);
  // Has to run before the maps are emptied: the walk follows child pointers to wrappers that the
  // maps own.
  if (m_sceneManager && m_root) destroySubtree(m_root.get());
  m_root.reset();
  m_objects.clear();
  m_nodes.clear();
  m_displacedObjects.clear();
  m_displacedNodes.clear();
  for (auto& entry : m_sounds)
    if (entry.second) SoundRendererRemoveSound(entry.second);
  // The pointer form gives null once OGRE's manager is gone, so an instance that outlives it can
  // still be cleared.
  if (Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr()) {
    auto* sources = Ogre::ExternalTextureSourceManager::getSingletonPtr();
    for (const auto& entry : m_materials) {
      Ogre::MaterialPtr clone = materials->getByName(entry.second.second);
      if (!clone) continue;
      for (Ogre::Technique* technique : clone->getTechniques())
        for (Ogre::Pass* pass : technique->getPasses())
          for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
            const std::string name = unit->getTextureName();
            Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName(name, clone->getGroup());
            if (!texture) continue;
            // The unit lets go of the texture before the texture is destroyed.
            unit->setBlank();
            if (sources) sources->destroyAdvancedTexture(name, texture->getGroup());
          }
      clone->removeAllTechniques();
      materials->remove(clone);
    }
  }
  // Works from the recorded names, so it also covers copies that videoTextureForStatus made after
  // the load.
  if (Ogre::ExternalTextureSourceManager::getSingletonPtr())
    if (vucOgreVideo* video = vucOgreVideo::find())
      for (const std::string& name : m_videoTextures) video->destroyAdvancedTexture(name);
  m_animations.clear();
  m_sounds.clear();
  m_materials.clear();
  m_scenario.reset();
  m_videoTextures.clear();
  m_videoUnits.clear();
  m_updateListeners.clear();
  m_sceneManager = nullptr;
  m_camera = nullptr;
}

// Destroys a node's objects, then its children, then the node itself. The wrappers keep their
// pointers to what was destroyed, so the caller has to drop them straight afterwards, as clear()
// does.
void vucOgreScenette::destroySubtree(Node3D* node) {
  // Walks the wrappers, not OGRE's graph: hidden nodes are detached from it.
  Ogre::SceneNode* sceneNode = node->get();
  if (!sceneNode) return;
  while (sceneNode->numAttachedObjects() > 0) {
    // Index 0 each time, because detaching shortens the list.
    Ogre::MovableObject* object = sceneNode->detachObject(static_cast<unsigned short>(0));
    // OGRE's scene manager keeps cameras apart from its other movable objects and has a separate
    // call to destroy them.
    if (object->getMovableType() == "Camera")
      m_sceneManager->destroyCamera(static_cast<Ogre::Camera*>(object));
    else
      m_sceneManager->destroyMovableObject(object);
  }
  for (Node3D* child : node->getChildren()) destroySubtree(child);
  m_sceneManager->destroySceneNode(sceneNode);
}

// createNodes leaves the root without a parent, so nothing of the scene is drawn until it is
// attached to a node of the scene manager.
void vucOgreScenette::attachRoot(const std::string& sceneNodeName) {
  if (!m_root || !m_sceneManager) return;
  attachRootTo(m_sceneManager->getSceneNode(sceneNodeName));
}

void vucOgreScenette::attachRootTo(Ogre::SceneNode* node) {
  if (!m_root || !node) return;
  Ogre::SceneNode* root = m_root->get();
  if (root->getParent() == node) return;
  // An OGRE node can have only one parent, so the old link is cut before the new one is made.
  if (Ogre::Node* parent = root->getParent()) parent->removeChild(root);
  node->addChild(root);
}

// Only unlinks the root; the scene stays complete and can be attached again.
void vucOgreScenette::detachRoot() {
  if (!m_root || !m_root->get()) return;
  if (Ogre::Node* parent = m_root->get()->getParent()) parent->removeChild(m_root->get());
}

// The flag chooses between an exception and null for an unknown name, as in the other find
// methods. The returned wrapper stays owned by this instance and is gone after the next load or
// clear().
vucOgreScenette::Node3D* vucOgreScenette::findNode(const std::string& name, bool throwIfMissing) {
  auto found = m_nodes.find(name);
  if (found != m_nodes.end()) return found->second.get();
  if (throwIfMissing) throw Exception(Quoted(kInvalidNode, name));
  return nullptr;
}

vucOgreScenette::Object* vucOgreScenette::findObject(const std::string& name, bool throwIfMissing) {
  auto found = m_objects.find(name);
  if (found != m_objects.end() && found->second) return found->second.get();
  if (throwIfMissing) throw Exception(Quoted(kInvalidObject, name));
  return nullptr;
}

vucOgreScenette::Animation* vucOgreScenette::findAnimation(const std::string& name, bool throwIfMissing) {
  auto found = m_animations.find(name);
  if (found != m_animations.end()) return &found->second;
  if (throwIfMissing) throw Exception(Quoted(kInvalidAnimation, name));
  return nullptr;
}

// A known name with a null sound does not count as missing: the caller gets null even with
// throwIfMissing set, and hasSound answers false for it.
vucSound* vucOgreScenette::findSound(const std::string& name, bool throwIfMissing) {
  auto found = m_sounds.find(name);
  if (found != m_sounds.end()) return found->second;  // null when the renderer could not make it
  if (throwIfMissing) throw Exception(Quoted(kInvalidSound, name));
  return nullptr;
}

// Scene materials come first and shadow OGRE materials of the same name. The fallback to OGRE's
// own materials applies only to names the scene does not define, and noFallback turns it off. The
// material is loaded before it is returned.
Ogre::MaterialPtr vucOgreScenette::findMaterial(const std::string& name, bool throwIfMissing, bool noFallback) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr material;
  auto found = m_materials.find(name);
  if (found != m_materials.end())
    material = materials.getByName(found->second.second);
  else if (!noFallback && !name.empty())
    material = materials.getByName(name);
  if (material) {
    material->load();
    return material;
  }
  if (throwIfMissing) throw Exception(Quoted(kInvalidMaterial, name));
  return material;
}

bool vucOgreScenette::hasNode(const std::string& name) { return findNode(name, false) != nullptr; }
bool vucOgreScenette::hasObject(const std::string& name) { return findObject(name, false) != nullptr; }
bool vucOgreScenette::hasAnimation(const std::string& name) { return findAnimation(name, false) != nullptr; }
bool vucOgreScenette::hasSound(const std::string& name) { return findSound(name, false) != nullptr; }
// Goes through findMaterial, so a positive answer also loads the material.
bool vucOgreScenette::hasMaterial(const std::string& name, bool noFallback) {
  return static_cast<bool>(findMaterial(name, false, noFallback));
}

Ogre::SceneNode* vucOgreScenette::getSceneNode(const std::string& name, bool throwIfMissing) {
  Node3D* node = findNode(name, throwIfMissing);
  return node ? node->get() : nullptr;
}

bool vucOgreScenette::hasScenario() const { return !m_scenario.getBindings().empty(); }
// Video textures count once they are cloned, so in the AtStatusBind mode the answer can change
// after the load.
bool vucOgreScenette::hasMedia() const { return !m_sounds.empty() || !m_videoTextures.empty(); }

// Gives a marker text instead of throwing: with two animations, 0 and 1 return names and 2 returns
// "INDEX_OUT_OF_BOUND".
std::string vucOgreScenette::getAnimationName(unsigned index) const {
  if (index >= m_animations.size()) return kIndexOutOfBound;
  auto it = m_animations.begin();
  std::advance(it, index);
  return it->first;
}

// Searches the nodes before the objects. The root and displaced duplicates are not in the maps, so
// their OGRE names give "not found".
std::string vucOgreScenette::findSceneName(const std::string& ogreName) const {
  for (const auto& entry : m_nodes)
    if (entry.second->get() && entry.second->get()->getName() == ogreName) return entry.first;
  for (const auto& entry : m_objects)
    if (entry.second && entry.second->get() && entry.second->get()->getName() == ogreName) return entry.first;
  return kNotFound;
}

// Used when sounds are created, so it has to be set before the load it is meant for. It survives
// clear(). createSounds appends the file name without adding a separator.
void vucOgreScenette::setBaseDirectory(const std::string& path) { m_baseDirectory = vuScenette::NormalizePath(path); }

// Like the other node accessors here, works in the space of the parent node, and an unknown name
// throws in getSceneNode before the pointer is used.
void vucOgreScenette::setNodePosition(const std::string& name, const Ogre::Vector3& position) {
  getSceneNode(name, true)->setPosition(position);
}
Ogre::Vector3 vucOgreScenette::getNodePosition(const std::string& name) {
  return getSceneNode(name, true)->getPosition();
}
void vucOgreScenette::setNodeOrientation(const std::string& name, const Ogre::Quaternion& orientation) {
  getSceneNode(name, true)->setOrientation(orientation);
}
Ogre::Quaternion vucOgreScenette::getNodeOrientation(const std::string& name) {
  return getSceneNode(name, true)->getOrientation();
}
void vucOgreScenette::setNodeScale(const std::string& name, const Ogre::Vector3& scale) {
  getSceneNode(name, true)->setScale(scale);
}
Ogre::Vector3 vucOgreScenette::getNodeScale(const std::string& name) { return getSceneNode(name, true)->getScale(); }

// Nodes and objects have separate maps, so one name can be in both; the node then wins, here and
// in setVisible.
bool vucOgreScenette::isVisible(const std::string& name) {
  if (Node3D* node = findNode(name, false)) return node->isVisible();
  if (Object* object = findObject(name, false)) return object->isVisible();
  throw vuScenette::Exception(kInvalidNodeOrObject);
}

void vucOgreScenette::setVisible(const std::string& name, bool visible) {
  if (Node3D* node = findNode(name, false)) return node->setVisible(visible);
  if (Object* object = findObject(name, false)) return object->setVisible(visible);
  throw vuScenette::Exception(kInvalidNodeOrObject);
}

std::string vucOgreScenette::sceneMaterialOfClone(const std::string& cloneName) const {
  for (const auto& entry : m_materials)
    if (entry.second.second == cloneName) return entry.first;
  return std::string();
}

std::string vucOgreScenette::cloneOfSceneMaterial(const std::string& name) const {
  auto found = m_materials.find(name);
  return found == m_materials.end() ? std::string() : found->second.second;
}

// Logs the tree under the root by scene names, which it gets by mapping OGRE pointers back to map
// keys. The root's own line and objects are not printed. The classic locale keeps the decimal
// point a dot whatever the program's locale is.
void vucOgreScenette::dump() {
  if (!m_root || !m_root->get()) return;
  std::map<const void*, std::string> names;
  for (const auto& entry : m_nodes) names[entry.second->get()] = entry.first;
  for (const auto& entry : m_objects)
    if (entry.second) names[entry.second->get()] = entry.first;
  std::ostringstream out;
  out.imbue(std::locale::classic());
  dumpChildren(out, m_root->get(), names, std::string());
  LogConsole("%s", out.str().c_str());
}

// Prints one level and calls itself for the next with two more spaces. It follows OGRE's graph, so
// nodes detached by hiding are absent. The multimaps sort by name and keep entries of equal name.
// Something not in the maps, such as the caller's camera, appears with an empty name.
void vucOgreScenette::dumpChildren(std::ostream& out, Ogre::SceneNode* node,
                                   const std::map<const void*, std::string>& names, const std::string& indent) {
  auto nameOf = [&](const void* p) {
    auto found = names.find(p);
    return found == names.end() ? std::string() : found->second;
  };
  std::multimap<std::string, Ogre::SceneNode*> children;
  for (Ogre::Node* child : node->getChildren()) children.emplace(nameOf(child), static_cast<Ogre::SceneNode*>(child));
  for (const auto& child : children) {
    const Ogre::Vector3& p = child.second->getPosition();
    const Ogre::Quaternion& q = child.second->getOrientation();
    const Ogre::Vector3& s = child.second->getScale();
    out << indent << "+ '" << child.first << "': (" << p.x << ", " << p.y << ", " << p.z << ") / (" << q.x << ", "
        << q.y << ", " << q.z << ", " << q.w << ") / (" << s.x << ", " << s.y << ", " << s.z << ")\n";
    std::multimap<std::string, Ogre::MovableObject*> objects;
    for (Ogre::MovableObject* object : child.second->getAttachedObjects()) objects.emplace(nameOf(object), object);
    for (const auto& object : objects)
      out << indent << "  - " << object.second->getMovableType() << " '" << object.first << "'\n";
    dumpChildren(out, child.second, names, indent + "  ");
  }
}
