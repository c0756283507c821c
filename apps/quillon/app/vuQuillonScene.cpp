/*
 * Supplies the scene-loading hooks that UseQuillonScene puts in the profile: one hangs the
 * configured debug meshes on a graphics object's nodes, the other prints configuration
 * incoherencies. For each configured entry AttachDebugEntities has SelectDebugNode find the node,
 * then AttachDebugEntity create and attach the mesh.
 */
#include "apps/quillon/app/vuQuillonScene.h"

#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "apps/lounge/vuGraphicsObject.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonConfiguration.h"
#include "core/Base/vuException.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "scene/OgreScenette/vuOgreScenette.h"

namespace {

const char kEntityPrefix[] = "ORX/Entity/";
const char kInvalidDebugNode[] = "Invalid debug node";
const char kIncoherency[] = "========================= CONFIIGURATION INCOHERENCY : ";
// OGRE draws queue groups in ascending order, so these meshes come after the default group, 50.
constexpr int kDebugRenderQueue = 105;
constexpr unsigned kSceneVisibility = 2;  // the scene viewport's mask

}  // namespace

Ogre::SceneNode* SelectDebugNode(GraphicsObject& object, const std::string& name) {
  Ogre::SceneNode* node = nullptr;
  if (name == "flyer")
    node = object.outerNode;
  else if (name == "base")
    node = object.middleNode;
  else if (name == "character")
    node = object.innerNode;
  // Catches an unknown name (the comparison is case-sensitive) and also a known one whose node is
  // null, so callers may dereference the result.
  if (!node) {
    const std::string cause =
        std::string(kInvalidDebugNode) + " \"" + name + "\" (object \"" + object.name + "\")";
    // The cause reaches standard error with the failure; the log keeps the step's text.
    SetFailureCause(cause);
    throw vucApplicationError(cause, vueFailureKind::Unhandled, vueStepReport::Hidden);
  }
  return node;
}

Ogre::Entity* AttachDebugEntity(Ogre::SceneManager& sceneManager, Ogre::SceneNode& node,
                                const std::string& mesh) {
  // The scene manager owns the entity and refuses a second one of the same name, hence the unique
  // name.
  Ogre::Entity* entity = sceneManager.createEntity(MakeUniqueName(kEntityPrefix), mesh);
  entity->setRenderQueueGroup(kDebugRenderQueue);
  entity->setVisibilityFlags(kSceneVisibility);
  node.attachObject(entity);
  return entity;
}

void AttachDebugEntities(Ogre::SceneManager& sceneManager, GraphicsObject& object) {
  // The node is selected before the entity is created, so a bad entry creates nothing, while
  // meshes of earlier entries stay attached.
  for (const DebugNodeRecord& entry : QuillonConfiguration().debugNodes)
    AttachDebugEntity(sceneManager, *SelectDebugNode(object, entry.node), entry.mesh);
}

std::string IncoherencyLine(const std::string& what, int id) {
  std::string line = kIncoherency + what;
  // 0 is a valid id; a negative one means none.
  if (id >= 0)
    line += " : id = " + std::to_string(id);
  else
    line += " ! ";
  return line;
}

void ReportIncoherency(const std::string& what, int id) {
  LogConsole("%s\n", IncoherencyLine(what, id).c_str());
}

// The two hooks wait in the profile, but the video texture setting belongs to the class and takes
// effect at once, while the profile is being built.
void UseQuillonScene(vusProgramProfile& profile) {
  profile.decorateObject = &AttachDebugEntities;
  profile.reportIncoherency = &ReportIncoherency;
  // A movie of a scene material gets a texture of the scene's own only where
  // a "status" bind plays it.
  vucOgreScenette::setVideoTextures(vucOgreScenette::VideoTextures::AtStatusBind);
}
