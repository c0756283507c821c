#pragma once
// An OGRE window on the test's own X server with the media a scene test
// loads, all written by the test into a scratch folder that is OGRE's default
// resource location: a red, a green and a textured material, two small
// textures, a smoke particle template, and "quad.mesh" (a 2 x 2 square
// facing +z), "pair.mesh" and "arm.mesh" with its skeleton, written through
// OGRE's serializers. The host camera "Host" looks down -z from (0, 0, 10) with an
// orthographic view 10 units high.

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreKeyFrame.h>
#include <OgreSceneManager.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreSkeletonSerializer.h>
#include <OgreSubMesh.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/scene/vuOgreTestWindow.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tests/video/Video/vuMovieTestClip.h"

namespace vuOgreTest {

constexpr int kWindow = 128;
constexpr float kViewHeight = 10.0f;  // world units over the window's height

// Lit only by their own emission: flat colours whatever the lights.
const char kMaterials[] = R"(
material Base/Red
{
  technique
  {
    pass
    {
      ambient 0 0 0
      diffuse 0 0 0
      emissive 1 0 0
    }
  }
}
material Base/Textured
{
  technique
  {
    pass
    {
      texture_unit
      {
        texture vuTestA
      }
    }
  }
}
material Base/Green
{
  technique
  {
    pass
    {
      ambient 0 0 0
      diffuse 0 0 0
      emissive 0 1 0
    }
  }
}
)";

const char kParticles[] = R"(
particle_system Fx/Smoke
{
  material Base/Red
  particle_width 0.2
  particle_height 0.2
  quota 50
  emitter Point
  {
    emission_rate 20
    velocity 1
    time_to_live 1
  }
}
)";

class OgreRig : public ::testing::Test {
 protected:
  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    ASSERT_FALSE(scratch.Path().empty());
    root = std::make_unique<Ogre::Root>("", "", scratch.File("ogre.log"));
    window = OpenGLWindow(*root, "OgreScenetteTest", kWindow, true);
    ASSERT_NE(window, nullptr);
    scene = root->createSceneManager();
    camera = scene->createCamera("Host");
    camera->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
    camera->setOrthoWindowHeight(kViewHeight);
    camera->setNearClipDistance(1);
    camera->setFarClipDistance(100);
    cameraNode = scene->getRootSceneNode()->createChildSceneNode("HostNode", Ogre::Vector3(0, 0, 10));
    cameraNode->attachObject(camera);
    viewport = window->addViewport(camera);
    viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 1));
    camera->setAspectRatio(1.0f);
    for (const char* name : {"vuTestA", "vuTestB"})
      Ogre::TextureManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, 4, 4, 0,
                                                        Ogre::PF_X8R8G8B8);
    std::ofstream(scratch.File("test.material")) << kMaterials;
    std::ofstream(scratch.File("test.particle")) << kParticles;
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(scratch.Path(), "FileSystem", Ogre::RGN_DEFAULT);
    groups.initialiseAllResourceGroups();
    // The mesh names a parsed material; its folder is indexed once written.
    std::filesystem::create_directory(scratch.File("meshes"));
    WriteQuad("meshes/quad.mesh");
    WritePair("meshes/pair.mesh");
    WriteArm("meshes/arm.mesh", "meshes/arm.skeleton");
    groups.addResourceLocation(scratch.File("meshes"), "FileSystem", Ogre::RGN_DEFAULT);
  }
  void TearDown() override { root.reset(); }

  /// A section of one 2 x 2 square at z = 0 facing +z, centred on (x, 0).
  static void AddSquare(Ogre::ManualObject& shape, const char* material, float x) {
    shape.begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    shape.position(x - 1, -1, 0);
    shape.position(x + 1, -1, 0);
    shape.position(x + 1, 1, 0);
    shape.position(x - 1, 1, 0);
    shape.quad(0, 1, 2, 3);
    shape.end();
  }

  /// Writes a 2 x 2 square at z = 0 with "Base/Red" through the serializer.
  void WriteQuad(const std::string& name) {
    Ogre::ManualObject* shape = scene->createManualObject();
    AddSquare(*shape, "Base/Red", 0);
    Ogre::MeshPtr mesh = shape->convertToMesh("vuOgreTestQuad");
    Ogre::MeshSerializer().exportMesh(mesh.get(), scratch.File(name));
    Ogre::MeshManager::getSingleton().remove(mesh);
    scene->destroyManualObject(shape);
  }

  /// Two squares side by side: sub-mesh "body" with "Base/Red", "trim" with "Base/Green".
  void WritePair(const std::string& name) {
    Ogre::ManualObject* shape = scene->createManualObject();
    const char* materials[] = {"Base/Red", "Base/Green"};
    for (int k = 0; k < 2; ++k) AddSquare(*shape, materials[k], 2.0f * k);
    Ogre::MeshPtr mesh = shape->convertToMesh("vuOgreTestPair");
    mesh->nameSubMesh("body", 0);
    mesh->nameSubMesh("trim", 1);
    Ogre::MeshSerializer().exportMesh(mesh.get(), scratch.File(name));
    Ogre::MeshManager::getSingleton().remove(mesh);
    scene->destroyManualObject(shape);
  }

  /// A square on one bone whose 2 s animation "wave" moves it from x = 0 to 2.
  void WriteArm(const std::string& meshName, const std::string& skeletonName) {
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create("arm.skeleton", Ogre::RGN_DEFAULT);
    Ogre::Bone* bone = skeleton->createBone("root");
    Ogre::NodeAnimationTrack* track = skeleton->createAnimation("wave", 2.0f)->createNodeTrack(0, bone);
    track->createNodeKeyFrame(0)->setTranslate(Ogre::Vector3::ZERO);
    track->createNodeKeyFrame(2)->setTranslate(Ogre::Vector3(2, 0, 0));
    skeleton->setBindingPose();
    Ogre::SkeletonSerializer().exportSkeleton(skeleton.get(), scratch.File(skeletonName));
    Ogre::ManualObject* shape = scene->createManualObject();
    AddSquare(*shape, "Base/Red", 0);
    Ogre::MeshPtr mesh = shape->convertToMesh("vuOgreTestArm");
    mesh->setSkeletonName("arm.skeleton");
    for (unsigned vertex = 0; vertex < 4; ++vertex) {
      Ogre::VertexBoneAssignment assignment;
      assignment.vertexIndex = vertex;
      assignment.boneIndex = 0;
      assignment.weight = 1.0f;
      mesh->getSubMesh(0)->addBoneAssignment(assignment);
    }
    mesh->_compileBoneAssignments();
    Ogre::MeshSerializer().exportMesh(mesh.get(), scratch.File(meshName));
    Ogre::MeshManager::getSingleton().remove(mesh);
    Ogre::SkeletonManager::getSingleton().remove(skeleton);
    scene->destroyManualObject(shape);
  }

  std::vector<uint8_t> Render() { return RenderAndRead(*root, *window, kWindow); }
  /// The window pixel of a world point on the plane z = 0.
  static std::pair<int, int> PixelOf(float x, float y) {
    const float scale = kWindow / kViewHeight;
    return {static_cast<int>(kWindow / 2 + x * scale), static_cast<int>(kWindow / 2 - y * scale)};
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(scratch.File(name)) << text;
    return scratch.File(name);
  }

  vuTest::ScratchFolder scratch;
  std::unique_ptr<Ogre::Root> root;
  Ogre::RenderWindow* window = nullptr;
  Ogre::SceneManager* scene = nullptr;
  Ogre::Camera* camera = nullptr;
  Ogre::SceneNode* cameraNode = nullptr;
  Ogre::Viewport* viewport = nullptr;
};

}  // namespace vuOgreTest
