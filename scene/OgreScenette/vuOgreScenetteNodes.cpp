// Scene node and movable object wrappers: a hidden node is one whose OGRE
// node is detached from its logical parent's.

#include <OgreMovableObject.h>
#include <OgreRenderQueue.h>
#include <OgreSceneNode.h>

#include <algorithm>

#include "core/Log/vuLogConsole.h"

#include "scene/OgreScenette/vuOgreScenette.h"

namespace {
const char* const kQueueClamped = "Scene object '%s': render queue %d drawn in OGRE's last queue %d\n";

template <class T>
void EraseFirst(std::vector<T*>& list, T* item) {
  auto found = std::find(list.begin(), list.end(), item);
  if (found != list.end()) list.erase(found);
}
}  // namespace

void vucOgreScenette::Node3D::addChild(Node3D* child, bool attach) {
  if (!child || child->m_parent) return;
  child->m_parent = this;
  if (attach && m_object && child->m_object) m_object->addChild(child->m_object);
  m_children.push_back(child);
}

void vucOgreScenette::Node3D::removeChild(Node3D* child) {
  if (!child || child->m_parent != this) return;
  child->m_parent = nullptr;
  if (m_object && child->m_object && child->m_object->getParent() == m_object)
    m_object->removeChild(child->m_object);
  EraseFirst(m_children, child);
}

void vucOgreScenette::Node3D::attachObject(Object* object) {
  if (!object || !object->get() || !m_object || object->get()->isAttached()) return;
  m_objects.push_back(object);
  m_object->attachObject(object->get());
}

void vucOgreScenette::Node3D::detachObject(Object* object) {
  if (!object || !object->get() || !m_object || object->get()->getParentSceneNode() != m_object) return;
  m_object->detachObject(object->get());
  EraseFirst(m_objects, object);
}

void vucOgreScenette::Node3D::setVisible(bool visible) {
  if (!m_object || !m_parent || !m_parent->m_object) return;
  const bool attached = m_object->getParent() != nullptr;
  if (visible && !attached) m_parent->m_object->addChild(m_object);
  // The logical parent's node lets go; a node the host moved elsewhere stays there.
  if (!visible && attached) m_parent->m_object->removeChild(m_object);
}

bool vucOgreScenette::Node3D::isVisible() const { return m_object && m_object->getParent(); }

void vucOgreScenette::Object::setVisible(bool visible) {
  if (m_object) m_object->setVisible(visible);
}

bool vucOgreScenette::Object::isVisible() const { return m_object && m_object->isVisible(); }

void vucOgreScenette::Object::setRenderQueue(int32_t base) {
  if (!m_object) return;
  int32_t group = ((base + priority) % 256 + 256) % 256;
  // OGRE refuses groups above its last one (an assertion): those are drawn
  // last, in that group, said on one line of standard error (no log line).
  if (group > Ogre::RENDER_QUEUE_MAX) {
    LogConsoleProgramError(kQueueClamped, m_name.c_str(), static_cast<int>(group), static_cast<int>(Ogre::RENDER_QUEUE_MAX));
    group = Ogre::RENDER_QUEUE_MAX;
  }
  m_object->setRenderQueueGroup(static_cast<uint8_t>(group));
}
