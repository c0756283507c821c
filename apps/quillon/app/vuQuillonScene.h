#pragma once
// quillon's pieces of the scene loading: the debug meshes of the misc
// settings on every graphics object, and the coherency lines on the console.
// Main thread, during the initialisation.

#include <string>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre
struct GraphicsObject;
struct vusProgramProfile;

/// The object's node a debug entry names: "flyer" the outer node, "base" the
/// base node, "character" the character node; for another name throws a
/// vucApplicationError that the guarded step reports as an unhandled
/// exception (the cause is logged).
Ogre::SceneNode* SelectDebugNode(GraphicsObject& object, const std::string& name);
/// An entity of the mesh named "ORX/Entity/" + the process-wide counter on
/// 8 digits, in render queue 105 with visibility flags 2, on the node.
Ogre::Entity* AttachDebugEntity(Ogre::SceneManager& sceneManager, Ogre::SceneNode& node,
                                const std::string& mesh);
/// Every debug node of the misc settings (QuillonConfiguration) on the
/// object, in configuration order.
void AttachDebugEntities(Ogre::SceneManager& sceneManager, GraphicsObject& object);

/// "========================= CONFIIGURATION INCOHERENCY : " + what, then
/// " : id = " + id, or " ! " without an id (id < 0).
std::string IncoherencyLine(const std::string& what, int id);
/// The line on the console.
void ReportIncoherency(const std::string& what, int id);

/// Sets the scene-loading policies of the profile to quillon's, and the
/// scenes' video textures to be made at their units' first "status" bind.
void UseQuillonScene(vusProgramProfile& profile);
