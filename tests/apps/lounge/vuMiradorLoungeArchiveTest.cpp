/*
 * Checks a folder-backed OGRE archive and its factory against a small tree of real files. Each
 * fixture test starts from a scratch folder that SetUp fills through WriteFile, then asks the
 * archive to open, test, list or search names and compares exact results, order included. Relative
 * paths such as "media" must resolve inside the scratch folder, since some tests build absolute
 * names for the same files from its path. The factory test needs no files, as it compares only
 * names and type strings.
 */
#include "apps/lounge/vuMiradorLoungeArchive.h"

#include <OgreDataStream.h>
#include <OgreStringVector.h>
#include <gtest/gtest.h>

#include <fstream>

#include "apps/lounge/vuOgreManager.h"
#include "vuLoungeTestSupport.h"

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a test reads it.
  std::ofstream(path, std::ios::binary) << content;
}

// media/ with a mesh under models/, textures, and materials at two depths.
class MiradorLoungeArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The length is given because the literal holds a zero byte: without it the string would end
    // after "MESH", 4 bytes instead of 7.
    WriteFile("media/models/car.mesh", std::string("MESH\0\1\2", 7));
    WriteFile("media/textures/wood.png", "pngpngpng");
    WriteFile("media/textures/Stone.PNG", "PNG");
    WriteFile("media/textures/notes.txt", "x");
    WriteFile("media/base.material", "material base {}");
    WriteFile("media/models/car.material", "material car {}");
    WriteFile("media/models/parts/wheel.material", "material wheel {}");
    // Lies beside media/, so only an absolute name or one that climbs with ".." can reach it.
    WriteFile("outside/secret.mesh", "outside");
  }
  static std::vector<std::string> Names(const Ogre::StringVectorPtr& names) {
    return std::vector<std::string>(names->begin(), names->end());
  }
  // Declared before the archive, so the scratch folder is set up first and removed last.
  vuLoungeScratch m_scratch;
  MiradorLoungeArchive m_archive{"media"};
};

// An absolute name opens even outside the archive, whereas exists() answers false for that same
// file.
TEST_F(MiradorLoungeArchiveTest, OpensRelativeAbsoluteAndMissingNames) {
  EXPECT_EQ(m_archive.getName(), "media");
  EXPECT_EQ(m_archive.getType(), "MiradorLounge Files");
  struct Case {
    std::string name;
    std::string content;
  } cases[] = {
      {"models/car.mesh", std::string("MESH\0\1\2", 7)},
      {"Models/CAR.Mesh", std::string("MESH\0\1\2", 7)},  // letter case of the request ignored
      {"models\\car.material", "material car {}"},
      {(m_scratch.Path() / "outside/secret.mesh").string(), "outside"},
      {"models/missing.mesh", ""},
      {"../outside/secret.mesh", ""},  // climbs out of the archive
      {"models/../../outside/secret.mesh", ""},
      {"models/../textures/wood.png", "pngpngpng"},  // stays inside
  };
  for (const Case& c : cases) {
    Ogre::DataStreamPtr stream = m_archive.open(c.name);
    // Names that are missing or climb out still give a stream, one of size 0, so a null pointer is
    // a failure for every case.
    ASSERT_TRUE(stream) << c.name;
    // The stream carries the name as requested, not as spelled on disk: "Models/CAR.Mesh" stays
    // so.
    EXPECT_EQ(stream->getName(), c.name);
    EXPECT_EQ(stream->size(), c.content.size()) << c.name;
    EXPECT_EQ(stream->getAsString(), c.content) << c.name;
  }
}

TEST_F(MiradorLoungeArchiveTest, ExistsOnlyInsideItsFolder) {
  const std::string inside = (m_scratch.Path() / "media/models/car.mesh").string();
  std::string insideOtherCase = inside;
  // "media/models" and its replacement are both 12 characters long; the scratch folder's own part
  // of the path keeps its letter case.
  insideOtherCase.replace(insideOtherCase.find("media/models"), 12, "MEDIA/Models");
  struct Case {
    std::string name;
    bool exists;
  } cases[] = {
      {"models/car.mesh", true},
      {"MODELS/car.MESH", true},
      {"models", true},
      {"models/none.mesh", false},
      {inside, true},
      {insideOtherCase, true},
      {(m_scratch.Path() / "outside/secret.mesh").string(), false},  // exists, but not here
      {(m_scratch.Path() / "media/../outside/secret.mesh").string(), false},
      {"../outside/secret.mesh", false},
      {"models/../../outside/secret.mesh", false},
      {"models/./../textures/wood.png", true},
  };
  for (const Case& c : cases) EXPECT_EQ(m_archive.exists(c.name), c.exists) << c.name;
  // The time is 0 for a present file and a missing one alike, so it cannot tell them apart.
  for (const char* name : {"models/car.mesh", "none"}) EXPECT_EQ(m_archive.getModifiedTime(name), 0);
  EXPECT_FALSE(m_archive.isCaseSensitive());
}

TEST_F(MiradorLoungeArchiveTest, ListsFilesOrFoldersWithoutReservedNames) {
  // The first argument asks for recursion, the second for folders instead of files.
  EXPECT_EQ(Names(m_archive.list(false, true)), (std::vector<std::string>{"models", "textures"}));
  EXPECT_EQ(Names(m_archive.list(false, false)), (std::vector<std::string>{"base.material"}));
  EXPECT_EQ(Names(m_archive.list(true, true)),
            (std::vector<std::string>{"models", "textures", "models/parts"}));
}

TEST_F(MiradorLoungeArchiveTest, FindFileInfoFillsPathBaseNameAndSizes) {
  Ogre::FileInfoListPtr infos = m_archive.findFileInfo("textures/*.png", false);
  // Stops the test here on a wrong count, since the next lines index entries 0 and 1.
  ASSERT_EQ(infos->size(), 2u);
  const Ogre::FileInfo& stone = (*infos)[0];
  const Ogre::FileInfo& wood = (*infos)[1];
  EXPECT_EQ(stone.filename, "textures/Stone.PNG");
  EXPECT_EQ(wood.filename, "textures/wood.png");
  for (const Ogre::FileInfo* info : {&stone, &wood}) {
    EXPECT_EQ(info->path, "textures/");
    EXPECT_EQ(info->archive, &m_archive);
  }
  EXPECT_EQ(wood.basename, "wood.png");
  EXPECT_EQ(wood.compressedSize, 9u);
  EXPECT_EQ(wood.uncompressedSize, 9u);
  EXPECT_EQ(stone.uncompressedSize, 3u);
  // The folder part of a pattern is found whatever its letter case.
  EXPECT_EQ(m_archive.findFileInfo("TEXTURES/wood.png", false)->size(), 1u);
  // A folder that does not exist gives an empty list, not a null one.
  EXPECT_TRUE(m_archive.find("nothing/*.png", true)->empty());
}

TEST_F(MiradorLoungeArchiveTest, RecursiveFindListsEachFolderBeforeItsSubfolders) {
  EXPECT_EQ(Names(m_archive.find("*.material", true)),
            (std::vector<std::string>{"base.material", "models/car.material",
                                      "models/parts/wheel.material"}));
  // The folder part sets where the search starts, yet the names found stay relative to the
  // archive's root.
  EXPECT_EQ(Names(m_archive.find("models/*.material", true)),
            (std::vector<std::string>{"models/car.material", "models/parts/wheel.material"}));
  EXPECT_EQ(Names(m_archive.find("*.material", false)), (std::vector<std::string>{"base.material"}));
}

TEST(MiradorLoungeArchiveFactoryTest, MakesArchivesOfItsTypeAndTypesLocations) {
  MiradorLoungeArchiveFactory factory;
  EXPECT_EQ(factory.getType(), "MiradorLounge Files");
  Ogre::Archive* archive = factory.createInstance("some/folder", true);
  EXPECT_EQ(archive->getName(), "some/folder");
  EXPECT_EQ(archive->getType(), "MiradorLounge Files");
  // The archive goes back to the factory that made it, which destroys it.
  factory.destroyInstance(archive);

  struct Case {
    const char* location;
    const char* type;
  } cases[] = {
      {"media/splash.zip", "Zip"},  {"media/pack.dat", "Zip"},
      {"MEDIA/PACK.DAT", "MiradorLounge Files"},  // the test of the extension is exact
      {"media/textures", "MiradorLounge Files"},  {"a.zip", "Zip"},
      {".zip", "MiradorLounge Files"},            // found at index 0
      {"x.zi", "MiradorLounge Files"},            {"", "MiradorLounge Files"},
      {"archive.zip/extra", "MiradorLounge Files"},
  };
  // Only the text of the location counts: "archive.zip/extra" is no Zip because the extension is
  // not at its end.
  for (const Case& c : cases)
    EXPECT_EQ(vucOgreManager::ArchiveTypeOf(c.location), c.type) << c.location;
}

}  // namespace
