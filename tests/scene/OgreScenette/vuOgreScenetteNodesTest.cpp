#include <gtest/gtest.h>

#include <OgreLight.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <memory>
#include <string>

#include "scene/OgreScenette/vuOgreScenette.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/video/Video/vuMovieTestClip.h"

namespace {

using Node3D = vucOgreScenette::Node3D;
using Object = vucOgreScenette::Object;

// Scene nodes and lights need OGRE's root and a scene manager, no render system.
class OgreScenetteNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_unique<Ogre::Root>("", "", scratch.File("ogre.log"));
    scene = root->createSceneManager();
  }
  std::unique_ptr<Node3D> Node(const char* name) {
    return std::make_unique<Node3D>(scene->createSceneNode(name), name);
  }

  vuTest::ScratchFolder scratch;
  std::unique_ptr<Ogre::Root> root;
  Ogre::SceneManager* scene = nullptr;
};

TEST_F(OgreScenetteNodesTest, HiddenNodesKeepTheirParent) {
  auto parent = Node("parent"), other = Node("other"), child = Node("child");
  parent->addChild(child.get(), true);
  other->addChild(child.get(), true);  // already has a parent: nothing changes
  EXPECT_EQ(child->getParent(), parent.get());
  EXPECT_TRUE(other->getChildren().empty());
  EXPECT_EQ(child->get()->getParent(), parent->get());

  for (int k = 0; k < 2; ++k) {  // twice changes nothing more
    child->setVisible(false);
    EXPECT_FALSE(child->isVisible());
    EXPECT_EQ(child->get()->getParent(), nullptr);
    EXPECT_EQ(child->getParent(), parent.get());
    ASSERT_EQ(parent->getChildren().size(), 1u);
  }
  for (int k = 0; k < 2; ++k) {
    child->setVisible(true);
    EXPECT_EQ(child->get()->getParent(), parent->get());
  }
  parent->setVisible(false);  // no parent wrapper: nothing to detach from
  EXPECT_FALSE(parent->isVisible());

  // A child added hidden is registered but not in OGRE's graph.
  auto hidden = Node("hidden");
  parent->addChild(hidden.get(), false);
  EXPECT_EQ(hidden->get()->getParent(), nullptr);
  hidden->setVisible(true);
  EXPECT_EQ(hidden->get()->getParent(), parent->get());
  parent->removeChild(hidden.get());
  EXPECT_EQ(hidden->getParent(), nullptr);
  EXPECT_EQ(hidden->get()->getParent(), nullptr);
  EXPECT_EQ(parent->getChildren().size(), 1u);

  // Hiding detaches from the logical parent's scene node only: a scene node
  // the host moved under a node of its own stays there.
  Ogre::SceneNode* host = scene->createSceneNode("host");
  parent->get()->removeChild(child->get());
  host->addChild(child->get());
  child->setVisible(false);
  EXPECT_EQ(child->get()->getParent(), host);
  EXPECT_TRUE(child->isVisible());
}

TEST_F(OgreScenetteNodesTest, ObjectsAttachOnceAndQueuesWrap) {
  auto a = Node("a"), b = Node("b");
  Object lamp(scene->createLight("lamp"), "lamp", Object::Light);
  a->attachObject(&lamp);
  b->attachObject(&lamp);  // attached elsewhere: nothing
  EXPECT_EQ(lamp.get()->getParentSceneNode(), a->get());
  EXPECT_TRUE(b->getObjects().empty());
  b->detachObject(&lamp);  // not b's: nothing
  EXPECT_EQ(lamp.get()->getParentSceneNode(), a->get());
  a->detachObject(&lamp);
  EXPECT_FALSE(lamp.get()->isAttached());
  EXPECT_TRUE(a->getObjects().empty());

  struct Case {
    int32_t base, priority;
    int expected;
  };
  // Wrapped to 0..255; what OGRE cannot take is drawn in its last queue (105),
  // said on one line of standard error, never in the log.
  for (const Case& c : {Case{50, 5, 55}, Case{250, 10, 4}, Case{50, 80, 105}, Case{50, -60, 105}}) {
    vuLogCapture log;
    vuConsoleCapture console;
    lamp.priority = c.priority;
    lamp.setRenderQueue(c.base);
    EXPECT_EQ(lamp.get()->getRenderQueueGroup(), c.expected) << c.base << " + " << c.priority;
    const std::string error = console.Error();
    const std::string said =
        c.expected == 105 ? "Scene object 'lamp': render queue " + std::to_string((c.base + c.priority + 256) % 256) +
                                " drawn in OGRE's last queue 105\n"
                          : "";
    EXPECT_EQ(error.substr(error.empty() ? 0 : error.find(": ") + 2), said) << error;
    EXPECT_FALSE(log.Contains("render queue")) << log.Text();
  }
  lamp.setVisible(false);
  EXPECT_FALSE(lamp.isVisible());
  Object empty(nullptr, "empty", Object::Entity);
  EXPECT_FALSE(empty.isVisible());
  empty.setVisible(true);  // without a movable object: nothing
}

}  // namespace
