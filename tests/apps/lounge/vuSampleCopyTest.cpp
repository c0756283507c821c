// The classifier cache that the program tests share: a run leaves its
// classifiers for the next copies only when every copied folder is the
// sample's own, since the model image is rendered from files of several.

#include "tests/apps/lounge/vuSampleCopy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(SampleCopy, ClassifiersAreKeptOnlyFromRunsOnTheSamplesOwnFiles) {
  const fs::path root = fs::path(::testing::TempDir()) / ("vu_sample_copy_" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path source = root / "samples", cache = root / "cache";
  // A start folder with the calibration, a target folder with the keyframe.
  Write(source / "start/calibration.xml", "<FX>343</FX>\n");
  Write(source / "target/keyframe.jpg", "picture");
  const std::vector<std::string> folders = {"start", "target"};
  const std::string classifier = "target/keyframe_model.jpg.classifier";
  // The sample's own classifier, kept by an earlier run.
  Write(cache / classifier / "model_digest.txt", "sample plain\n");

  struct Case {
    const char* what;
    const char* changed;  ///< a file of the copy the run changed, or none
    const char* digest;   ///< of the classifier the run trained
    const char* kept;     ///< the cache's digest afterwards
  };
  const Case cases[] = {
      {"another camera in the start folder", "start/calibration.xml", "other camera plain\n",
       "sample plain\n"},
      {"another keyframe beside the classifier", "target/keyframe.jpg", "other picture plain\n",
       "sample plain\n"},
      {"the sample's own files, trained the other way", nullptr, "sample robust\n",
       "sample robust\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = root / "copy";
    fs::remove_all(copy);
    vuTest::CopySampleFolders(source.string(), copy.string(), folders, cache.string());
    ASSERT_TRUE(fs::exists(copy / classifier / "model_digest.txt"));
    if (c.changed) Write(copy / c.changed, "changed by the test");
    Write(copy / classifier / "model_digest.txt", c.digest);
    Write(copy / classifier / "forest.bin", c.digest);
    vuTest::KeepSampleClassifiers(source.string(), copy.string(), folders, cache.string());
    EXPECT_EQ(vuTest::FileText(cache / classifier / "model_digest.txt"), c.kept);
    EXPECT_EQ(fs::exists(cache / classifier / "forest.bin"), std::string(c.kept) == c.digest);
  }
  fs::remove_all(root);
}

}  // namespace
