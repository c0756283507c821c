/*
 * Runs quillon's scene work against a real OGRE root: debug meshes on an object's nodes, video
 * textures made for animated units, the graphics step per run mode, the prefetch, and the texts
 * and archive kinds around them. The fixture tests share one root and scene manager set up per
 * test, while the graphics step and prefetch tests create their root beside an application object
 * that ends it. The manager, configurations, profile and scene settings are global, so what a test
 * changes there is reset by it, by the fixture or before the next use.
 */
#include "apps/quillon/app/vuQuillonScene.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <gtest/gtest.h>
#include "vuLogCapture.h"
#include "core/Error/vuFailureCause.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/lounge/vuGraphicsObject.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonApplication.h"
#include "apps/quillon/app/vuQuillonConfiguration.h"
#include "apps/quillon/app/vuQuillonOgre.h"
#include "apps/quillon/app/vuQuillonProfile.h"
#include "core/Base/vuException.h"
#include "core/Log/vuLogConsole.h"
#include "scene/OgreScenette/vuOgreScenette.h"
#include "scene/OgreVideo/vuOgreVideo.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "tests/apps/lounge/vuLoungeTestSupport.h"
#include "vuPrivateDisplay.h"

namespace {

// OGRE's root with a scene manager and an empty mesh for the debug entries.
class QuillonScene : public ::testing::Test {
 protected:
  // The manual mesh has no geometry and needs no file, so debug entities can be created from it by
  // name. The debug list is cleared because the configuration is a singleton that other tests also
  // fill.
  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    m_manager.CreateRoot(m_scratch.Folder());
    m_scene = m_manager.GetRoot()->createSceneManager();
    Ogre::MeshManager::getSingleton().createManual("debug.mesh", Ogre::RGN_DEFAULT);
    QuillonConfiguration().debugNodes.clear();
  }
  // gtest calls this even when SetUp ended early, hence the null checks on the scene and the mesh
  // manager. The scene goes first because its entities use the mesh, and the root goes last
  // because it owns the managers.
  void TearDown() override {
    QuillonConfiguration().debugNodes.clear();
    if (m_scene) m_manager.GetRoot()->destroySceneManager(m_scene);
    if (Ogre::MeshManager::getSingletonPtr()) Ogre::MeshManager::getSingleton().removeAll();
    m_manager.DestroyRoot();
  }
  // Builds the chain outer, middle, inner under the scene's root, as the debug entries need all
  // three nodes. Each object has its own allocation, so a returned reference stays valid when a
  // later call grows the list. The nodes belong to the scene manager.
  GraphicsObject& AddObject() {
    m_objects.push_back(std::make_unique<GraphicsObject>());
    GraphicsObject& object = *m_objects.back();
    object.outerNode = m_scene->getRootSceneNode()->createChildSceneNode();
    object.middleNode = object.outerNode->createChildSceneNode();
    object.innerNode = object.middleNode->createChildSceneNode();
    return object;
  }

  vuLoungeScratch m_scratch;
  vucOgreManager& m_manager = vucOgreManager::GetSingleton();
  Ogre::SceneManager* m_scene = nullptr;
  GraphicsObjectList m_objects;
};

// Checks the form of an entity name and returns its number: "ORX/Entity/00000042" gives 42. The
// prefix is 11 characters long, followed by exactly eight digits.
int NameNumber(const std::string& name) {
  EXPECT_EQ(name.rfind("ORX/Entity/", 0), 0u) << name;
  const std::string digits = name.substr(11);
  EXPECT_EQ(digits.size(), 8u) << name;
  return std::stoi(digits);
}

TEST_F(QuillonScene, EveryObjectGetsEveryDebugMeshWithConsecutiveNames) {
  // One entry for each of the three nodes, so after attaching, every node must hold exactly one
  // entity.
  QuillonConfiguration().debugNodes = {{"flyer", "debug.mesh"}, {"base", "debug.mesh"}, {"character", "debug.mesh"}};
  GraphicsObject& first = AddObject();
  GraphicsObject& second = AddObject();
  AttachDebugEntities(*m_scene, first);
  AttachDebugEntities(*m_scene, second);
  std::vector<Ogre::Entity*> entities;
  for (GraphicsObject* object : {&first, &second}) {
    for (Ogre::SceneNode* node : {object->outerNode, object->middleNode, object->innerNode}) {
      ASSERT_EQ(node->numAttachedObjects(), 1u);
      entities.push_back(static_cast<Ogre::Entity*>(node->getAttachedObject(0)));
    }
  }
  ASSERT_EQ(entities.size(), 6u);
  // Numbers are compared with the first one found, not with zero, so the test does not depend on
  // entities named earlier. Over two objects they must run from start to start + 5, without
  // starting again at the second object.
  const int start = NameNumber(entities[0]->getName());
  for (size_t i = 0; i < entities.size(); ++i) {
    EXPECT_EQ(NameNumber(entities[i]->getName()), start + static_cast<int>(i));
    EXPECT_EQ(entities[i]->getRenderQueueGroup(), 105);
    EXPECT_EQ(entities[i]->getVisibilityFlags(), 2u);
  }
}

// The node it names is the failure's cause: standard error, not the log.
TEST_F(QuillonScene, AnUnknownNodeEndsLoadingObjectsAsAnUnhandledException) {
  // The valid entry comes first, so the failure arises at the second one, with the list already
  // partly handled.
  QuillonConfiguration().debugNodes = {{"flyer", "debug.mesh"}, {"head", "debug.mesh"}};
  GraphicsObject& object = AddObject();
  // The cause is global; without this a text left by an earlier failure could satisfy the check
  // below.
  ClearFailureCause();
  vuLogCapture log;
  try {
    MiradorLite::RunStep("Loading graphics", "loading objects",
                         [&] { AttachDebugEntities(*m_scene, object); });
    FAIL() << "no failure";
  } catch (const vucApplicationError& e) {
    EXPECT_STREQ(e.what(),
                 "Error when 'Loading graphics' on 'loading objects' :\n-- unhandled exception --");
  }
  EXPECT_NE(FailureCause().find("Invalid debug node \"head\""), std::string::npos) << FailureCause();
  EXPECT_FALSE(log.Contains("Invalid debug node")) << log.Text();
  ClearFailureCause();
}

// Two units of "Movie" show the movie "film": the first as its source, the
// second by name.
const char kMovieMaterial[] =
    "material Movie\n{\n technique\n {\n  pass\n  {\n   texture_unit\n   {\n"
    "    texture_source vu_video\n    {\n     filename clip.avi\n     name film\n     status pause\n    }\n"
    "   }\n   texture_unit\n   {\n    texture film\n   }\n"
    "  }\n }\n}\n";

// "screen" plays its first unit through two binds; "idle" is never played.
const char kCinema[] = R"(<scene version="0.2">
  <animations>
    <animation name="show">
      <bind target="screen" attribute="status" track="looping"/>
      <bind target="screen" attribute="status" track="looping" texture_unit="0"/>
    </animation>
  </animations>
  <tracks><track name="looping"><key time="0" value="loop"/></track></tracks>
  <materials>
    <material name="screen" template="Movie"/>
    <material name="idle" template="Movie"/>
  </materials>
</scene>
)";

// The video textures scenes made.
struct MadeTextures : vucOgreVideo::TextureListener {
  std::vector<std::string> names;
  // Keeps only names with the scenes' own prefix, so the template's "film" is not counted.
  // Destruction is ignored, which makes the list a count of every such texture ever made.
  void textureCreated(const vucOgreVideo::TextureParams& params) override {
    if (params.textureName.rfind("VU/Scenette/Video/", 0) == 0) names.push_back(params.textureName);
  }
  void textureDestroyed(const std::string&) override {}
};

// quillon makes a scene's video texture at a unit's first "status" bind, for
// that unit alone: units nobody plays keep the template's movie.
TEST_F(QuillonScene, AVideoTextureIsMadeAtTheFirstStatusBindOfItsUnit) {
  vusProgramProfile profile;
  UseQuillonScene(profile);
  // Must exist before the group is initialised below: that call parses movie.material, whose
  // vu_video source is provided by this object.
  auto video = std::make_unique<vucOgreVideo>();
  const std::string folder = m_scratch.Folder() + "/movies";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(vuTest::WriteClip(folder + "/clip.avi", vuTest::ClipSpec()));
  std::ofstream(folder + "/movie.material") << kMovieMaterial;
  std::ofstream(folder + "/cinema.xml") << kCinema;
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.addResourceLocation(folder, "FileSystem", "Movies");
  groups.initialiseResourceGroup("Movies");
  MadeTextures made;
  video->addTextureListener(&made);
  Ogre::Camera* camera = m_scene->createCamera("Host");
  {
    // Scoped so that the scene is gone before the listener is removed and the video object is shut
    // down.
    vucOgreScenette cinema;
    cinema.load(folder + "/cinema.xml", m_scene, camera, 2, 0, nullptr);
    // Gives the texture name a scene material shows in one unit. Both materials copy "Movie", so
    // "film" means the unit kept the template's movie.
    auto unitName = [&](const char* material, unsigned short unit) {
      return cinema.findMaterial(material, true, true)->getTechnique(0)->getPass(0)->getTextureUnitState(unit)
          ->getTextureName();
    };
    // Checked before any animation is enabled, so it is the binding that makes the texture, not
    // the playing. The bind without a texture_unit and the one with "0" mean the same unit: two
    // bindings, one texture.
    ASSERT_EQ(made.names.size(), 1u) << "one video texture for the one unit bound, twice";
    const std::string own = made.names[0];
    EXPECT_EQ(unitName("screen", 0), own);
    EXPECT_EQ(unitName("screen", 1), "film");
    EXPECT_EQ(unitName("idle", 0), "film");
    EXPECT_EQ(cinema.findAnimation("show", true)->getBindings().size(), 2u);

    // The track's only key, at time 0, holds "loop", so a single update is enough to move the
    // scene's own movie to looping. The template's movie keeps the "pause" from its script.
    cinema.findAnimationState("show", true)->setEnabled(true);
    cinema.update();
    EXPECT_EQ(video->getSource(own)->getStatus(), SS_LOOP);
    EXPECT_EQ(video->getSource("film")->getStatus(), SS_PAUSE) << "the template's movie is left alone";
  }
  // The listener is declared after the video object and so is destroyed before it; it has to be
  // taken off first.
  video->removeTextureListener(&made);
  video->shutDown();
  // This setting is static and would otherwise carry over into later tests.
  vucOgreScenette::setVideoTextures(vucOgreScenette::VideoTextures::AtLoad);
}

// The graphics step on a scene manager of its own, in a given run mode.
class GraphicsStepApplication : public MiradorLite {
 public:
  // Lends the application a scene for one run of the step. The pointer is cleared afterwards
  // because the caller destroys that scene while the application lives on.
  void Load(Ogre::SceneManager* scene, int32_t runMode) {
    m_sceneManager = scene;
    m_runMode = runMode;
    LoadGraphics();
    m_sceneManager = nullptr;
  }
};

// Only VIDEOCAPTURE leaves the scene without its objects' root: with the
// camera and forced 3D both, the graphics load. (The application object ends
// OGRE's root when it goes.)
TEST(QuillonGraphicsStep, OnlyTheVideoCaptureModeLoadsNoGraphics) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  SetProgramProfile(&QuillonProfile());
  LiteConfiguration::Instance() = LiteConfiguration();
  {
    GraphicsStepApplication application;
    vucOgreManager& manager = vucOgreManager::GetSingleton();
    manager.CreateRoot(scratch.Folder());
    // One child is the objects' root, none means the step was left out. The last row shows that
    // the mode is matched as a whole: the combined mode includes video capture and still loads.
    struct Case {
      int32_t mode;
      size_t children;  ///< under the scene's root node
    } cases[] = {{NORMAL, 1}, {VIDEOCAPTURE, 0}, {FORCED_3D, 1}, {VIDEOCAPTURE_AND_FORCED_3D, 1}};
    for (const Case& c : cases) {
      // A new scene manager for each mode, so the child count starts from zero and not from the
      // previous case.
      Ogre::SceneManager* scene = manager.GetRoot()->createSceneManager();
      application.Load(scene, c.mode);
      EXPECT_EQ(scene->getRootSceneNode()->numChildren(), c.children) << c.mode;
      manager.GetRoot()->destroySceneManager(scene);
    }
  }
  SetProgramProfile(nullptr);
}

// quillon's prefetch step alone.
class PrefetchApplication : public QuillonApplication {
 public:
  void RunPrefetch() { Prefetch(); }
};

// A resource of the default group that does not load ends the prefetch with
// OGRE's description (before the sounds, which have no renderer here).
TEST(QuillonPrefetch, AResourceThatDoesNotLoadEndsTheStep) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  SetProgramProfile(&QuillonProfile());
  {
    PrefetchApplication application;
    vucOgreManager::GetSingleton().CreateRoot(scratch.Folder());
    // Only declares the mesh; nothing is read until the prefetch loads the default group, and
    // there is no such file to find.
    Ogre::MeshManager::getSingleton().create("missing.mesh", Ogre::RGN_DEFAULT);
    std::string text;
    try {
      application.RunPrefetch();
    } catch (const vucApplicationError& e) {
      text = e.what();
    }
    const std::string head = "Error when 'Initializing' on 'Prefetching 3D and sounds into memory' :\n";
    // The step's head has to open the text, while OGRE's own words are only searched for the mesh
    // name.
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("missing.mesh"), std::string::npos) << text;
    // Done while the root still exists, since the application ends it when this block closes.
    Ogre::MeshManager::getSingleton().removeAll();
  }
  SetProgramProfile(nullptr);
}

// An id of -1 means there is none, so the line closes with " ! "; any id given here is appended
// instead, as in " : id = 2". The texts are compared letter for letter, spelling included.
TEST(QuillonSceneLines, CoherencyLinesAndArchiveKinds) {
  EXPECT_EQ(IncoherencyLine("texture pixel format is not X8R8G8B8", -1),
            "========================= CONFIIGURATION INCOHERENCY : texture pixel format is not "
            "X8R8G8B8 ! ");
  EXPECT_EQ(IncoherencyLine("Decors orientation quaternion is fully zeroized", 2),
            "========================= CONFIIGURATION INCOHERENCY : Decors orientation quaternion "
            "is fully zeroized : id = 2");
  std::string console;
  // The writer is a plain function without captures, so the string travels through the context
  // pointer. It is uninstalled right after the report because that pointer refers to a local.
  LogSetConsoleWriter(
      [](int, const char* text, void* context) { *static_cast<std::string*>(context) += text; },
      &console);
  ReportIncoherency("Objects orientation quaternion is fully zeroized", 0);
  LogSetConsoleWriter(nullptr, nullptr);
  EXPECT_EQ(console, IncoherencyLine("Objects orientation quaternion is fully zeroized", 0) + "\n");

  // The ending decides, in upper or lower case: .dat and .zip are both opened as Zip. "dat" has no
  // dot, and in "media.dat/x" the ending belongs to a folder, so neither counts.
  struct Case {
    const char* location;
    bool zip;
  } cases[] = {{"media/PACK.DAT", true}, {"media.zip", true}, {"a.Zip", true},
               {"media", false},         {"dat", false},      {"media.dat/x", false}};
  for (const Case& c : cases)
    EXPECT_EQ(QuillonArchiveTypeOf(c.location) == "Zip", c.zip) << c.location;
}

}  // namespace
