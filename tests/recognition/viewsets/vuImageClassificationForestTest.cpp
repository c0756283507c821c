#include "recognition/viewsets/vuImageClassificationForest.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/Base/vuByteOrder.h"
#include "core/Base/vuRandom.h"
#include "tests/support/vuSanitizer.h"
#include "recognition/viewsets/vuAffineImageGenerator.h"
#include "tests/geometry/Geometry/vuCheckSiteRecorder.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

/// Generator of noisy 16x16 patches of `classes` fixed random patterns; the
/// last class is never produced.
class PatternGenerator : public example_generator {
 public:
  explicit PatternGenerator(int classes) : m_rng(3) {
    for (int c = 0; c < classes; ++c) {
      cv::Mat p(16, 16, CV_8U);
      m_rng.fill(p, cv::RNG::UNIFORM, 0, 256);
      m_patterns.push_back(p);
    }
  }
  bool generate(bool, keypoint_orientation_corrector*, std::vector<example_patch*>& set) override {
    set.clear();
    for (int c = 0; c + 1 < static_cast<int>(m_patterns.size()); ++c) {
      m_examples.push_back(std::make_unique<example_patch>(16));
      example_patch& e = *m_examples.back();
      cv::Mat noise(16, 16, CV_16S);
      m_rng.fill(noise, cv::RNG::NORMAL, 0, 12);
      cv::Mat noisy;
      m_patterns[c].convertTo(noisy, CV_16S);
      noisy += noise;
      noisy.convertTo(*e.patch, CV_8U);
      e.class_index = c;
      set.push_back(&e);
    }
    return true;
  }
  void release() override { m_examples.clear(); }
  const cv::Mat& pattern(int c) const { return m_patterns[c]; }

 private:
  cv::RNG m_rng;
  std::vector<cv::Mat> m_patterns;
  std::vector<std::unique_ptr<example_patch>> m_examples;
};

std::vector<uint8_t> Trained(int seed, int classes = 6, int depth = 6, int trees = 8) {
  vuSrand(seed);
  image_classification_forest forest(16, 16, classes, depth, trees, nullptr);
  EXPECT_TRUE(forest.create_trees_at_random());
  PatternGenerator generator(classes);
  EXPECT_TRUE(forest.refine(&generator, false, nullptr, 40));
  EXPECT_TRUE(forest.test(&generator, false, nullptr, 10));
  std::vector<uint8_t> bytes;
  forest.save(bytes);
  return bytes;
}

bool LoadBytes(image_classification_forest& forest, const std::vector<uint8_t>& bytes) {
  vusStreamCursor c;
  c.data = bytes.data();
  c.size = bytes.size();
  return forest.load(c);
}

TEST(vuImageClassificationForest, TreeShapeFollowsTheDepth) {
  vuSrand(1);
  image_classification_tree deep(32, 32, 5, 10, nullptr);
  ASSERT_TRUE(deep.buildRandomTree());
  EXPECT_EQ(deep.get_d(), 9);
  EXPECT_EQ(deep.node_count(), 512);
  EXPECT_EQ(deep.leaf_count(), 512);
  for (int k = 1; k < 512; ++k)
    for (int which = 0; which < 2; ++which) {
      EXPECT_GE(deep.node_offset(k, which), 0);
      EXPECT_LT(deep.node_offset(k, which), 32 * 32);
    }
  EXPECT_EQ(deep.leaf(3).n, 5);
  // A flat patch compares equal pixels everywhere: always the even child.
  std::vector<uint8_t> flat(32 * 32, 77);
  EXPECT_EQ(deep.FindLeaf(flat.data()), 0);

  image_classification_tree shallow(32, 32, 5, 1, nullptr);
  ASSERT_TRUE(shallow.buildRandomTree());
  EXPECT_EQ(shallow.get_d(), 0);
  EXPECT_EQ(shallow.leaf_count(), 1);
  EXPECT_EQ(shallow.FindLeaf(flat.data()), 0);
}

// Leaves of every class that no memory holds are reported as such; the
// nodes fitted.
TEST(vuImageClassificationForest, LeavesThatCannotBeAllocatedAreReported) {
  VU_SKIP_UNDER_ALLOCATOR_SANITIZER();
  vuCheckSiteRecorder recorder;
  image_classification_tree tree(32, 32, 1 << 22, 22, nullptr);
  EXPECT_FALSE(tree.buildRandomTree());
  EXPECT_TRUE(recorder.Has("Unable to allocate memory for tree leaves!")) << recorder.First();
  EXPECT_FALSE(recorder.Has("Unable to allocate memory for tree nodes!"));
  EXPECT_EQ(tree.leaf_count(), 0);
}

// A program that asks for it (frostel) logs each node and leaf a tree grows,
// with the count made so far; the others log none.
TEST(vuImageClassificationForest, GrowingLogsEachNodeAndLeafWhenAsked) {
  const auto grown = [](bool treeNodes) {
    vusForestReporting reporting;
    reporting.treeNodes = treeNodes;
    SetForestReporting(reporting);
    vuLogCapture log;
    image_classification_tree tree(32, 32, 5, 3, nullptr);  // 3 nodes, 4 leaves
    EXPECT_TRUE(tree.buildRandomTree());
    SetForestReporting(vusForestReporting());
    std::vector<std::string> lines;
    for (const vuLogCapture::Record& r : log.Records())
      if (r.message.rfind("BUILDING RANDOM TREE", 0) == 0) {
        EXPECT_EQ(r.level, vucLogLevel_Warning);
        lines.push_back(r.message);
      }
    return lines;
  };
  EXPECT_EQ(grown(false), std::vector<std::string>{});
  const std::vector<std::string> lines = grown(true);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines.front(), "BUILDING RANDOM TREE: ~ 1 nodes.\r");
  EXPECT_EQ(lines.back(), "BUILDING RANDOM TREE: ~ 7 nodes.\r");
}

TEST(vuImageClassificationForest, TrainingClassifiesAndDropsUnseenClasses) {
  vuSrand(8);
  image_classification_forest forest(16, 16, 6, 8, 10, nullptr);
  ASSERT_TRUE(forest.create_trees_at_random());
  PatternGenerator generator(6);
  ASSERT_TRUE(forest.refine(&generator, false, nullptr, 60));
  EXPECT_FALSE(forest.refine(&generator, false, nullptr, 1)) << "a refined forest is not refined again";
  ASSERT_TRUE(forest.test(&generator, false, nullptr, 20));
  EXPECT_FLOAT_EQ(forest.get_weights()[5], 0.0f);
  EXPECT_FLOAT_EQ(forest.get_weights()[0], 1.0f / 60);
  EXPECT_FLOAT_EQ(forest.get_misclassification_rates()[5], 0.5f);
  for (int t = 0; t < forest.get_tree_number(); ++t)
    for (int l = 0; l < forest.tree(t).leaf_count(); ++l) {
      const auto& leaf = forest.tree(t).leaf(l);
      float sum = 0;
      for (int i = 0; i < leaf.n; ++i) {
        EXPECT_NE(forest.tree(t).leaf_classes(l)[i], 5);
        EXPECT_GT(forest.tree(t).leaf_probabilities(l)[i], 0);
        sum += forest.tree(t).leaf_probabilities(l)[i];
      }
      if (leaf.n > 0) {
        EXPECT_NEAR(sum, 1.0f, 1e-4);
      }
    }
  int right = 0;
  for (int c = 0; c < 5; ++c) {
    float score = 0;
    if (forest.classify(generator.pattern(c), &score) == c) ++right;
    EXPECT_GT(score, 0.0f);
  }
  EXPECT_GE(right, 4);
  float probabilities[6];
  forest.posterior(generator.pattern(0).ptr<uint8_t>(0), probabilities);
  float total = 0;
  for (float p : probabilities) total += p;
  EXPECT_NEAR(total, 1.0f, 1e-4);
  // A patch of another shape is refused.
  cv::Mat wrong(8, 8, CV_8U, cv::Scalar(0));
  EXPECT_EQ(forest.classify(wrong, nullptr), -1);
}

TEST(vuImageClassificationForest, ALeafFloorDropsTheRareEntriesAndKeepsTheClasses) {
  // Shallow trees on noisy patterns: most leaves hold several classes.
  auto entries = [](const image_classification_forest& f, float& least) {
    int n = 0;
    least = 1;
    for (int t = 0; t < f.get_tree_number(); ++t)
      for (int l = 0; l < f.tree(t).leaf_count(); ++l)
        for (int i = 0; i < f.tree(t).leaf(l).n; ++i, ++n)
          least = std::min(least, f.tree(t).leaf_probabilities(l)[i]);
    return n;
  };
  PatternGenerator generator(6);
  vuSrand(8);
  image_classification_forest all(16, 16, 6, 3, 10, nullptr);
  ASSERT_TRUE(all.create_trees_at_random());
  ASSERT_TRUE(all.refine(&generator, false, nullptr, 60));
  vuSrand(8);
  image_classification_forest floored(16, 16, 6, 3, 10, nullptr);
  floored.set_leaf_probability_floor(0.15f);
  ASSERT_TRUE(floored.create_trees_at_random());
  ASSERT_TRUE(floored.refine(&generator, false, nullptr, 60));
  float leastAll = 0, leastFloored = 0;
  const int before = entries(all, leastAll), after = entries(floored, leastFloored);
  EXPECT_LT(leastAll, 0.15f);
  EXPECT_GT(leastFloored, 0.15f);
  EXPECT_LT(after, before);
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(floored.classify(generator.pattern(c), nullptr), all.classify(generator.pattern(c), nullptr));
}

TEST(vuImageClassificationForest, SameSeedSameForestAndBothStreamFormsAgree) {
  const std::vector<uint8_t> a = Trained(21), b = Trained(21), c = Trained(22);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  ASSERT_EQ(std::memcmp(a.data(), "VUBZ", 4), 0);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&a[4]), 1234);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&a[8]), 16);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&a[16]), 6);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&a[20]), 8);  // trees
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&a[36]), 5);  // first tree's d = depth - 1

  image_classification_forest forest;
  ASSERT_TRUE(LoadBytes(forest, a));
  EXPECT_EQ(forest.get_depth(), 6);
  std::vector<uint8_t> again;
  forest.save(again);
  EXPECT_EQ(again, a);

  // FILE form: same bytes, and a file load gives the same forest.
  const std::string path = ::testing::TempDir() + "vu_forest_test.bin";
  ASSERT_TRUE(forest.save(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> fromFile(a.size() + 8);
  EXPECT_EQ(std::fread(fromFile.data(), 1, fromFile.size(), f), a.size());
  std::fclose(f);
  fromFile.resize(a.size());
  EXPECT_EQ(fromFile, a);
  image_classification_forest fileForest, memoryForest;
  ASSERT_TRUE(fileForest.load(path));
  ASSERT_TRUE(memoryForest.load_into_memory(path));
  PatternGenerator generator(6);
  float p1[6], p2[6], p3[6];
  for (int cl = 0; cl < 5; ++cl) {
    forest.posterior(generator.pattern(cl).ptr<uint8_t>(0), p1);
    fileForest.posterior(generator.pattern(cl).ptr<uint8_t>(0), p2);
    memoryForest.posterior(generator.pattern(cl).ptr<uint8_t>(0), p3);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(p1[i], p2[i]);
      EXPECT_EQ(p1[i], p3[i]);
    }
  }
  EXPECT_FALSE(fileForest.load(path + ".missing"));
  std::remove(path.c_str());
}

// A tree's own test logs its header, each class and the overall rate as
// records of their own; a class never produced is not represented.
TEST(vuImageClassificationForest, TreeTestLogsEachClassOnItsOwn) {
  vuSrand(4);
  image_classification_tree tree(16, 16, 3, 6, nullptr);
  ASSERT_TRUE(tree.buildRandomTree());
  PatternGenerator generator(3);
  ASSERT_TRUE(tree.refine(&generator, false, nullptr, 20));
  vuLogCapture log;
  ASSERT_TRUE(tree.test(&generator, false, nullptr, 2));
  std::vector<std::string> records;
  for (const vuLogCapture::Record& r : log.Records())
    if (r.message.rfind("GENERATING", 0) != 0) {
      EXPECT_EQ(r.level, vucLogLevel_Warning);
      records.push_back(r.message);
    }
  ASSERT_EQ(records.size(), 8u);
  const std::vector<std::string> fixed = {"Test: ", "[class 0: ", "", "[class 1: ", "",
                                          "[class 2: ", "not represented !!!]."};
  for (size_t i = 0; i < fixed.size(); ++i)
    if (!fixed[i].empty()) {
      EXPECT_EQ(records[i], fixed[i]);
    }
  for (size_t i : {2, 4}) {
    EXPECT_NE(records[i].find("% inliers]."), std::string::npos) << records[i];
  }
  EXPECT_EQ(records[7].rfind("ok) -> ", 0), 0u) << records[7];
  EXPECT_NE(records[7].find("% inliers."), std::string::npos) << records[7];
}

// A missing FILE is reported under the loading class's own operation.
TEST(vuImageClassificationForest, NullFileIsReportedByTheClassLoadingIt) {
  image_classification_forest forest;
  image_classification_tree tree;
  const struct {
    image_classifier* classifier;
    const char* function;
  } cases[] = {{&forest, "image_classification_forest::load"},
               {&tree, "image_classification_tree::load"}};
  for (const auto& c : cases) {
    vuCheckSiteRecorder recorder;
    EXPECT_FALSE(c.classifier->load(static_cast<FILE*>(nullptr)));
    ASSERT_EQ(recorder.Reports().size(), 1u);
    EXPECT_EQ(recorder.Reports()[0].function, c.function);
    EXPECT_TRUE(recorder.Has("File pointer shouldn't be NULL!"));
  }
}

TEST(vuImageClassificationForest, WrongIdOrVersionLoadsNothingSilently) {
  const std::vector<uint8_t> good = Trained(5);
  const std::vector<uint8_t> other = Trained(6, 4, 4, 3);
  image_classification_forest forest;
  ASSERT_TRUE(LoadBytes(forest, good));
  vuCheckSiteRecorder recorder;
  std::vector<uint8_t> badId = other, badVersion = other;
  badId[3] = 'Y';
  vuByteOrder::Store<int32_t>(&badVersion[4], 1233);
  EXPECT_FALSE(LoadBytes(forest, badId));
  EXPECT_FALSE(LoadBytes(forest, badVersion));
  EXPECT_TRUE(recorder.Empty());
  std::vector<uint8_t> kept;
  forest.save(kept);
  EXPECT_EQ(kept, good);
}

/// A one-tree stream of depth 1 (d = 0: one node record, one leaf) over
/// 16x16 patches and two classes.
struct SmallStream {
  int32_t headerWidth = 16, headerClasses = 2;  // the forest's own header
  int32_t record0[2] = {0, 0};
  std::vector<int32_t> classes = {1, 0};
  std::vector<float> probabilities = {0.25f, 0.75f};
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b = {'V', 'U', 'B', 'Z'};
    for (int32_t v : {1234, headerWidth, 16, headerClasses, 1, 16, 16, 2, 0, record0[0], record0[1],
                      static_cast<int32_t>(classes.size())})
      vuByteOrder::Append(b, v);
    for (int32_t v : classes) vuByteOrder::Append(b, v);
    for (float v : probabilities) vuByteOrder::Append(b, v);
    vuByteOrder::Append(b, int32_t(0));  // best
    for (float v : {1.0f, 2.0f, 0.1f, 0.2f, 0.5f, 0.5f}) vuByteOrder::Append(b, v);
    return b;
  }
};

// The forest takes its sizes from the first tree; the unused node record
// comes back as it was read; a leaf may name a class more than once.
TEST(vuImageClassificationForest, StreamsReadAsTheirTreesSayAndSaveAsRead) {
  struct Case {
    const char* name;
    SmallStream stream;
  } cases[3];
  cases[0].name = "forest header unlike the tree's";
  cases[0].stream.headerWidth = 0;
  cases[0].stream.headerClasses = -3;
  cases[1].name = "unused node record set";
  cases[1].stream.record0[0] = 5;
  cases[1].stream.record0[1] = 7;
  cases[2].name = "leaf with more entries than classes";
  cases[2].stream.classes = {1, 0, 1};
  cases[2].stream.probabilities = {0.25f, 0.5f, 0.25f};
  vuCheckSiteRecorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image_classification_forest forest;
    ASSERT_TRUE(LoadBytes(forest, c.stream.Bytes())) << recorder.First();
    EXPECT_EQ(forest.get_width(), 16);
    EXPECT_EQ(forest.get_class_number(), 2);
    EXPECT_EQ(forest.get_depth(), 1);
    cv::Mat patch(16, 16, CV_8U, cv::Scalar(9));
    float probabilities[2];
    forest.posterior(patch.ptr<uint8_t>(0), probabilities);
    EXPECT_FLOAT_EQ(probabilities[0], c.name == cases[2].name ? 0.5f : 0.75f);
    EXPECT_FLOAT_EQ(probabilities[1], c.name == cases[2].name ? 0.5f : 0.25f);
    SmallStream expected = c.stream;
    expected.headerWidth = 16;
    expected.headerClasses = 2;
    std::vector<uint8_t> saved;
    forest.save(saved);
    EXPECT_EQ(saved, expected.Bytes());
  }
  EXPECT_TRUE(recorder.Empty()) << recorder.First();
}

TEST(vuImageClassificationForest, CorruptStreamsAreRefusedAndKeepTheOldForest) {
  const std::vector<uint8_t> good = Trained(5, 4, 3, 2);
  image_classification_forest forest;
  ASSERT_TRUE(LoadBytes(forest, good));
  vuCheckSiteRecorder recorder;
  // Every truncation fails.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    ASSERT_FALSE(LoadBytes(forest, cut)) << n;
  }
  // Layout: 24-byte forest header, then the first tree: 16 bytes of header and d,
  // 2^d node records from byte 40 (record 1 at 48), then its leaves.
  const int d = vuByteOrder::Load<int32_t>(&good[36]);
  ASSERT_EQ(d, 2);
  const size_t firstLeaf = 40 + 8 * (1 << d);
  // A short read or an allocation is reported through the check sites; a
  // damaged value the stream does hold is refused with its cause on standard
  // error only ("forest stream: ...").
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
    const char* message;
  } cases[] = {
      {"node offset past the patch", 48, 16 * 16, "forest stream: a tree node offset"},
      {"negative node offset", 52, -1, "forest stream: a tree node offset"},
      {"huge depth", 36, 40, "Unable to allocate memory for tree nodes!"},
      {"negative depth", 36, -1, "Unable to allocate memory for tree nodes!"},
      {"more nodes than the stream holds", 36, 20, "Unable to load the nodes of the tree!"},
      {"negative leaf count", firstLeaf, -1, "Unable to load the leaves of the tree!"},
      {"negative tree count", 20, -1, "Unable to allocate memory for forest's trees!"},
      // One tree more than the file holds: the weights are read as its header
      // and size, the thresholds as its one node record, then its leaf is cut short.
      {"tree count past the trees", 20, 3, "Unable to load the leaves of the tree!"},
      {"tree of zero width", 24, 0, "forest stream: a tree node offset"},
      {"tree of negative classes", 32, -3, "forest stream: a tree leaf names a class"},
  };
  const auto refused = [&](const std::vector<uint8_t>& bad, const char* message,
                           const std::string& name) {
    recorder.Clear();
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_FALSE(LoadBytes(forest, bad)) << name;
    if (std::strncmp(message, "forest stream:", 14) == 0) {
      EXPECT_TRUE(recorder.Empty()) << name << ": " << recorder.First();
      EXPECT_NE(console.Error().find(message), std::string::npos) << name << ": " << console.Error();
      EXPECT_FALSE(log.Contains("forest stream")) << name;
    } else {
      EXPECT_TRUE(recorder.Has(message)) << name << ": " << recorder.First();
    }
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    vuByteOrder::Store<int32_t>(&bad[c.at], c.value);
    refused(bad, c.message, c.name);
  }
  // A stream with no tree is refused unreported.
  recorder.Clear();
  std::vector<uint8_t> none = good;
  vuByteOrder::Store<int32_t>(&none[20], 0);
  EXPECT_FALSE(LoadBytes(forest, none));
  EXPECT_TRUE(recorder.Empty()) << recorder.First();
  // A class index outside the classes, in the first leaf holding an entry.
  size_t at = firstLeaf;
  for (int l = 0; l < (1 << d); ++l) {
    const int32_t n = vuByteOrder::Load<int32_t>(&good[at]);
    if (n > 0) break;
    at += 8;
  }
  std::vector<uint8_t> bad = good;
  vuByteOrder::Store<int32_t>(&bad[at + 4], 4);
  refused(bad, "forest stream: a tree leaf names a class outside 0..3", "class index");
  // A best entry outside the classes.
  bad = good;
  vuByteOrder::Store<int32_t>(&bad[at + 4 + 8 * vuByteOrder::Load<int32_t>(&good[at])], 4);
  refused(bad, "forest stream: a tree leaf names a class outside 0..3", "best");
  // A later tree of other patches or classes than the first, whose sizes the
  // forest takes: its nodes would fall outside the patch.
  size_t second = firstLeaf;
  for (int l = 0; l < (1 << d); ++l) second += 8 + 8 * vuByteOrder::Load<int32_t>(&good[second]);
  ASSERT_EQ(vuByteOrder::Load<int32_t>(&good[second + 12]), d);
  for (size_t field : {second, second + 4, second + 8}) {
    std::vector<uint8_t> other = good;
    vuByteOrder::Store<int32_t>(&other[field], vuByteOrder::Load<int32_t>(&good[field]) + 1);
    refused(other, "forest stream: a tree's patch size or class count differs",
            "sizes " + std::to_string(field - second));
  }
  std::vector<uint8_t> kept;
  forest.save(kept);
  EXPECT_EQ(kept, good);
}

std::vector<uint8_t> Base64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int held = 0;
  for (char ch : text) {
    const size_t v = digits.find(ch);
    if (v == std::string::npos) break;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<uint8_t>(bits >> held));
    }
  }
  return out;
}

// A forest that records the tree array it is asked to reserve and can be
// told to find no memory for it.
class CountingForest : public image_classification_forest {
 public:
  size_t reserved = 0;
  bool noMemory = false;

 protected:
  void allocate_tree_array(std::vector<std::unique_ptr<image_classification_tree>>& array,
                           size_t count) override {
    reserved = count;
    if (noMemory) throw std::bad_alloc();
    image_classification_forest::allocate_tree_array(array, count);
  }
};

// A tree count reserves no more trees than the rest of the stream can hold
// (32 bytes each at least): a short cache naming billions of trees fails at
// its first missing tree. A count the stream holds still reports a failed
// allocation.
TEST(vuImageClassificationForest, ATreeCountReservesNoMoreThanTheStreamHolds) {
  const std::vector<uint8_t> good = Trained(5, 4, 3, 2);
  // The finding of the recognition fuzz target: its first byte picks the forest file.
  std::vector<uint8_t> finding = Base64(
      "BFZVQlrSBAAAEAAAABAAAAAeAAAAAgAEVlVCWtIEAAAQAAAAEAAAAB4AAAACAAAAEAAAABAAAAAeAAAAAwAAAAAAAAAAAAAAkgAAAAAQAHoA");
  finding.erase(finding.begin());
  ASSERT_EQ(vuByteOrder::Load<int32_t>(&finding[20]), 0x56040002);  // 11.5 GB of tree references
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t count;  // stored at byte 20 when not 0
    size_t reserved;
    const char* message;  // null: the stream loads
  } cases[] = {
      {"count of the stream", good, 0, 2, nullptr},
      {"huge count", good, 0x7fffffff, (good.size() - 24) / 32, "Unable to load the leaves of the tree!"},
      {"count past the trees", good, 3, 3, "Unable to load the leaves of the tree!"},
      {"fuzz finding", finding, 0, (finding.size() - 24) / 32, "Unable to allocate memory for tree nodes!"},
  };
  vuCheckSiteRecorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.Clear();
    std::vector<uint8_t> bytes = c.bytes;
    if (c.count) vuByteOrder::Store<int32_t>(&bytes[20], c.count);
    CountingForest forest;
    EXPECT_EQ(LoadBytes(forest, bytes), c.message == nullptr) << recorder.First();
    EXPECT_EQ(forest.reserved, c.reserved);
    if (c.message) {
      EXPECT_TRUE(recorder.Has(c.message)) << recorder.First();
    }
    EXPECT_FALSE(recorder.Has("Unable to allocate memory for forest's trees!"));
  }
  CountingForest starved;
  starved.noMemory = true;
  EXPECT_FALSE(LoadBytes(starved, good));
  EXPECT_EQ(starved.reserved, 2u);
  EXPECT_TRUE(recorder.Has("Unable to allocate memory for forest's trees!"));
}

// A forest without a class writes empty sections: nothing reaches fwrite.
TEST(vuImageClassificationForest, AForestWithoutClassesWritesAndReadsItsFile) {
  vuSrand(2);
  image_classification_forest forest(16, 16, 0, 3, 2, nullptr);
  ASSERT_TRUE(forest.create_trees_at_random());
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(forest.save(file));
  std::rewind(file);
  image_classification_forest back;
  EXPECT_TRUE(back.load(file));
  std::fclose(file);
  EXPECT_EQ(back.get_tree_number(), 2);
  EXPECT_EQ(back.get_class_number(), 0);
}

// Growing refuses a forest without trees, unreported; other sizes grow as
// given, and a class count no allocation holds is reported by the tree.
TEST(vuImageClassificationForest, GrowingRefusesOnlyWhatItCannotGrow) {
  struct Case {
    int width, height, classes, trees;
    bool grown;
    const char* report;
  } cases[] = {
      {16, 16, 3, 0, false, nullptr},
      {16, 16, 3, -2, false, nullptr},
      {0, 16, 3, 2, true, nullptr},
      {16, 0, 3, 2, true, nullptr},
      {16, 16, 0, 2, true, nullptr},
      {16, 16, -1, 2, false, "Unable to allocate memory for tree leaves!"},
  };
  vuCheckSiteRecorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << c.classes << " "
                                      << c.trees);
    recorder.Clear();
    image_classification_forest forest(c.width, c.height, c.classes, 3, c.trees, nullptr);
    EXPECT_EQ(forest.create_trees_at_random(), c.grown);
    EXPECT_EQ(forest.get_tree_number(), c.grown ? c.trees : 0);
    if (c.report) {
      EXPECT_TRUE(recorder.Has(c.report)) << recorder.First();
    } else {
      EXPECT_TRUE(recorder.Empty()) << recorder.First();
    }
  }
}

// A forest read from a named file keeps the file's block: its trees' nodes
// and leaf entries lie in it; it classifies and saves as the copy does. A
// failed read keeps the forest and its block.
TEST(vuImageClassificationForest, AForestReadFromAFileKeepsItsBlock) {
  const std::vector<uint8_t> good = Trained(5);
  const std::string path = ::testing::TempDir() + "vu_forest_block_" + std::to_string(::getpid()) + ".bin";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(good.data(), 1, good.size(), file);
  std::fclose(file);
  image_classification_forest inBlock, copied;
  ASSERT_TRUE(inBlock.load_into_memory(path));
  ASSERT_TRUE(LoadBytes(copied, good));
  int entries = 0;
  for (int t = 0; t < inBlock.get_tree_number(); ++t) {
    const image_classification_tree& tree = inBlock.tree(t);
    EXPECT_FALSE(tree.owns_its_arrays());
    EXPECT_TRUE(copied.tree(t).owns_its_arrays());
    for (int l = 0; l < tree.leaf_count(); ++l)
      if (tree.leaf(l).n > 0) {
        ++entries;
        EXPECT_TRUE(inBlock.in_backing_store(tree.leaf_classes(l)));
        EXPECT_TRUE(inBlock.in_backing_store(tree.leaf_probabilities(l)));
        EXPECT_FALSE(copied.in_backing_store(copied.tree(t).leaf_classes(l)));
      }
  }
  EXPECT_GT(entries, 0);
  PatternGenerator generator(6);
  for (int c = 0; c < 5; ++c) {
    float a = 0, b = 0;
    EXPECT_EQ(inBlock.classify(generator.pattern(c).ptr<uint8_t>(0), &a),
              copied.classify(generator.pattern(c).ptr<uint8_t>(0), &b));
    EXPECT_EQ(a, b);
  }
  std::vector<uint8_t> saved;
  inBlock.save(saved);
  EXPECT_EQ(saved, good);
  // A cut file is refused: the forest keeps its trees and their block.
  file = std::fopen(path.c_str(), "wb");
  std::fwrite(good.data(), 1, good.size() / 2, file);
  std::fclose(file);
  vuCheckSiteRecorder recorder;
  EXPECT_FALSE(inBlock.load_into_memory(path));
  std::remove(path.c_str());
  saved.clear();
  inBlock.save(saved);
  EXPECT_EQ(saved, good);
  inBlock.release();
  EXPECT_FALSE(inBlock.in_backing_store(saved.data()));
}

}  // namespace
