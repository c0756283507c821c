/*
 * Recognises small grey patches with a forest of random binary trees and reads and writes such
 * forests as byte streams. A patch descends each tree by tests on two pixel offsets per node, and
 * the class probabilities of the reached leaves are averaged. Building draws the nodes at random,
 * refining counts labelled patches in the leaves and turns the counts into sparse probabilities,
 * and testing derives a threshold and an error rate per class. That order matters: refining needs
 * built trees and works once. Loading fills a fresh object first, so that a failure leaves the old
 * one as it was.
 */
#include "recognition/viewsets/vuImageClassificationForest.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/Base/vuByteOrder.h"
#include "core/Base/vuRandom.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "recognition/viewsets/vuAffineImageGenerator.h"

namespace {

// Check-site texts.
const char* const kFileNull = "File pointer shouldn't be NULL!";
const char* const kDataNull = "Data pointer shouldn't be NULL!";
const char* const kLoadWidth = "Unable to load the image width of the image classifier!";
const char* const kLoadHeight = "Unable to load the image height of the image classifier!";
const char* const kLoadClasses = "Unable to load the number of class of the image classifier!";
const char* const kSaveWidth = "Unable to save the image width of the image classifier!";
const char* const kSaveHeight = "Unable to save the image height of the image classifier!";
const char* const kSaveClasses = "Unable to save the number of class of the image classifier!";
const char* const kLoadTreeSize = "Unable to load the size of the tree!";
const char* const kLoadNodes = "Unable to load the nodes of the tree!";
const char* const kLoadLeaves = "Unable to load the leaves of the tree!";
const char* const kSaveTreeSize = "Unable to save the size of the tree!";
const char* const kSaveNodes = "Unable to save the nodes of the tree!";
const char* const kSaveLeaves = "Unable to save the leaves of the tree!";
const char* const kAllocNodes = "Unable to allocate memory for tree nodes!";
const char* const kAllocLeaves = "Unable to allocate memory for tree leaves!";
const char* const kLoadId = "Unable to load the header Id of the forest!";
const char* const kLoadVersion = "Unable to load the header version of the forest!";
const char* const kLoadTreeCount = "Unable to load the number of trees of the forest!";
const char* const kLoadWeights = "Unable to load the weights array of the forest!";
const char* const kLoadThresholds = "Unable to load the thresholds array of the forest!";
const char* const kLoadRates = "Unable to load the misclassification_rates array of the forest!";
const char* const kSaveId = "Unable to save the header Id of the forest!";
const char* const kSaveVersion = "Unable to save the header version of the forest!";
const char* const kSaveTreeCount = "Unable to save the number of trees of the forest!";
const char* const kSaveWeights = "Unable to save the weights array of the forest!";
const char* const kSaveThresholds = "Unable to save the thresholds array of the forest!";
const char* const kSaveRates = "Unable to save the misclassification_rates array of the forest!";
const char* const kAllocTrees = "Unable to allocate memory for forest's trees!";
const char* const kAllocTree = "Unable to allocate memory for a forest's tree!";
const char* const kAllocWeights = "Unable to allocate memory for weights array of the forest!";
const char* const kAllocThresholds =
    "Unable to allocate memory for thresholds array of the forest!";
const char* const kAllocRates =
    "Unable to allocate memory for misclassification_rates array of the forest!";

// Log texts of the tree's own training passes.
const char* const kRefinementStep = "REFINEMENT: %d...    \r";
const char* const kRefinementDone =
    "Refinement done (%d calls to generate_random_examples).            \n";
const char* const kTestingStep = "GENERATING TESTING SET: %d...    \r";
const char* const kTestHeader = "Test: ";
const char* const kTestClass = "[class %d: ";
const char* const kTestClassRate = "%.1f%% inliers].";
const char* const kTestClassMissing = "not represented !!!].";
const char* const kTestRate = "ok) -> %.1f%% inliers.";
// The carriage return without a line feed sends the cursor back to the start of the line, so the
// next count overwrites this one on a console.
const char* const kTreeNodeMade = "BUILDING RANDOM TREE: ~ %d nodes.\r";

const char* const kBadId = "Invalid forest file : Bad header Id!";
const char* const kTooOld = "Invalid forest file : File is too old! You need to regenerate it!";
const char* const kCategoryAssertion = "Assertion";
// Damaged streams the reading refuses; causes of standard error only.
const char* const kNodeOutsidePatch =
    "forest stream: a tree node offset lies outside the %dx%d patch\n";
const char* const kLeafOutOfRange =
    "forest stream: a tree leaf names a class outside 0..%d\n";
const char* const kTreeSizesDiffer =
    "forest stream: a tree's patch size or class count differs from the first tree's\n";

// Progress and statistics texts of a reporting program.
const char* const kBuildingTree = "FOREST: BUILDING TREE # %d\n";
const char* const kTreeBuilt = "Random tree built (%d nodes).     \n";
const char* const kForestTestingStep = "GENERATING TESTING SET: %d... \r";
const char* const kTestingHeader[] = {
    "\n",
    "Testing: \n",
    "Classification rate = [#p | Y(p) = c = Y^(p)] / [#p | Y(p) = c = Y^(p) or Y(p) != c = Y^(p)]\n",
    "Ambiguity measure   = [#p | Y(p) = c != Y^(p)] / [#p | Y(p) = c = Y^(p)]\n",
};
const char* const kClassLine = "CLASS %4d: ";
const char* const kClassStats = "%5d generated samples,  T = % 4.2f, % 6.1f%% inliers, ";
const char* const kClassAmbiguity = "Ambig: %4.3f\n";
const char* const kClassNoAmbiguity = "Ambig: +oo\n";
const char* const kDashes = "-------------------------------------------\n";
const char* const kGlobalEstimation = " GLOBAL ESTIMATION: %.4f%% inliers.\n";
const char* const kMeanAmbiguity = "         E[Ambig] = %f\n";
const char* const kForestRefinementStep = "FOREST REFINEMENT: %d...    \r";
const char* const kReweighted = "Reweighted refinement: \n";
const char* const kForestRefinementDone =
    "Forest refinement done (%d calls to generate_random_examples).            \n";
// The same as records of their own.
const char* const kReweightedRecord = "Reweighted refinement:";
const char* const kForestRefinementDoneRecord =
    "Forest refinement done (%d calls to generate_random_examples).            ";
// A class without a correctly classified sample counts this in the mean ambiguity.
constexpr double kNoSampleAmbiguity = 2.0;

// One set of reporters for the whole process, read without a lock by every check and print below.
vusForestReporting g_forestReporting;

// Hands a failed check to the program's reporter and returns the condition unchanged, so that a
// check can stand inside an if. The reporter is called without a null test here; FOREST_CHECK
// takes this path only when one is set.
bool ForestFailure(const char* function, int line, bool ok, const char* category,
                   const char* sentence) {
  if (!ok) g_forestReporting.failure(function, __FILE__, line, category, sentence);
  return ok;
}

// A refused stream reported as a failed assertion; the engine's build refuses it silently.
void ForestRefusal(const char* function, int line, const char* sentence) {
  // Without a reporter nothing is said at all, unlike FOREST_CHECK, which then falls back on the
  // engine's own check. The caller still has to fail by itself, since nothing is returned.
  if (g_forestReporting.failure)
    g_forestReporting.failure(function, __FILE__, line, kCategoryAssertion, sentence);
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 2 and its values start at 3.
void ForestPrint(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ForestPrint(int line, const char* format, ...) {
  // Returns before any formatting, so a program without a progress reporter pays only for this
  // test.
  if (!g_forestReporting.progress) return;
  char text[512];
  va_list args;
  va_start(args, format);
  // Writes at most 511 characters and the terminating zero; a longer text is cut, never written
  // past the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_forestReporting.progress(__FILE__, line, text);
}

// A refinement text: the progress text, else its record form to the refinement reporter.
void ForestRefinementPrint(int line, const char* text, const char* record, int value) {
  char formatted[512];
  if (g_forestReporting.progress) {
    // The value is passed even for a text without a conversion, such as kReweighted: printf
    // functions evaluate and ignore surplus arguments.
    std::snprintf(formatted, sizeof formatted, text, value);
    g_forestReporting.progress(__FILE__, line, formatted);
  } else if (g_forestReporting.refinement) {
    std::snprintf(formatted, sizeof formatted, record, value);
    g_forestReporting.refinement(__FILE__, line, formatted);
  }
}

// A check site through the program's reporter when it set one, else as every
// engine check site.
#define FOREST_CHECK(function, condition, category, sentence)                                 \
  (g_forestReporting.failure                                                                  \
       ? ForestFailure((function), __LINE__, static_cast<bool>(condition), (category),       \
                       (sentence))                                                            \
       : VU_CHECK_AT(function, condition, category, sentence))

// The first four bytes of a forest stream, compared byte by byte on loading and so independent of
// the host's byte order.
const char kForestId[4] = {'V', 'U', 'B', 'Z'};
// Written after the id and compared for equality on loading, so a newer number is refused just
// like an older one. Change it whenever the layout that write() gives changes.
const int32_t kForestVersion = 1234;

// Deepest tree whose 2^d records an int counts (d).
const int32_t kMaxDepthLevels = 30;

// Fewest stream bytes a tree takes: its header and d, one node record, one empty leaf.
const size_t kMinTreeBytes = 3 * 4 + 4 + 8 + 8;

}  // namespace

// Copies the whole set over the old one without a lock, so call it before other threads load,
// train or test a forest.
void SetForestReporting(const vusForestReporting& reporting) { g_forestReporting = reporting; }

/// Where serialised bytes go: a memory block or a FILE, section by section, so
/// that both forms hold the same bytes.
struct StreamSink {
  // One of the two targets is set by the caller and neither is owned. With both set the memory
  // block wins; with neither, put() fails.
  std::vector<uint8_t>* memory = nullptr;
  FILE* file = nullptr;
  bool put(const std::vector<uint8_t>& bytes) {
    // Nothing to write (a forest without a class); fwrite must not see the null data().
    if (bytes.empty()) return memory || file;
    // Appends, so that successive sections, and whatever the vector held before, stay in front.
    if (memory) {
      memory->insert(memory->end(), bytes.begin(), bytes.end());
      return true;
    }
    // With an element size of 1 the result of fwrite is a byte count, so a partly written section
    // compares unequal and counts as a failure.
    return file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
};

namespace {

// The type of the argument decides how many bytes are written: a header field must be an int32_t
// to match the int32_t that the loading side takes.
template <class T>
std::vector<uint8_t> Bytes(T value) {
  std::vector<uint8_t> out;
  vuByteOrder::Append(out, value);
  return out;
}

// Reads one value at the cursor through its position, which the cursor shares with the caller; the
// result tells whether the stream still held the value.
template <class T>
bool Take(vusStreamCursor& c, T& value) {
  return vuByteOrder::Read(c.data, c.size, c.pos, value);
}

template <class T>
bool TakeArray(vusStreamCursor& c, T* values, size_t count) {
  return vuByteOrder::ReadArray(c.data, c.size, c.pos, values, count);
}

/// The bytes of a stream from its position to its end, or to a read error.
void ReadRest(FILE* file, std::vector<uint8_t>& out) {
  // Reads in chunks instead of asking for the file size, so streams that cannot seek work too. A
  // read error looks like the end of the stream; the parser then finds the missing field.
  out.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) out.insert(out.end(), chunk, chunk + n);
}

// A draw from 0 to 32766/32767, so below 1. The node drawing relies on this: 2 * Uniform() - 1
// reaches -1 but not +1, which keeps the offsets off the far edge of a patch.
float Uniform() { return static_cast<float>(vuRand() % 32767) / 32767.0f; }

}  // namespace

// ---------------------------------------------------------------- classifier

image_classifier::image_classifier(ProgressCallback progress_) : progress(progress_) {}

// The sizes are taken as given, without a check; patches are later compared with exactly this
// width and height.
image_classifier::image_classifier(int width_, int height_, int class_count,
                                   ProgressCallback progress_)
    : progress(progress_), width(width_), height(height_), class_number(class_count) {}

image_classifier::~image_classifier() = default;

// Reads everything up to the end of the file into memory, parses it with the class's own cursor
// reading, then seeks back to the first byte not used. Several classifiers can therefore follow
// one another in a seekable file.
bool image_classifier::load(FILE* file) {
  if (!FOREST_CHECK(load_operation(), file != nullptr, VU_CHECK_PARAMETER, kFileNull))
    return false;
  // Gives -1 on a stream without a position, such as a pipe; the seek back is then left out and
  // the bytes after the classifier are consumed.
  const long start = std::ftell(file);
  std::vector<uint8_t> block;
  // A stream that fails ends where its reading stopped: the first field it
  // cannot give reports the failure.
  ReadRest(file, block);
  // An empty file is a stream that ends at once, not a missing one.
  static const uint8_t kNothing = 0;
  // The cursor only points into the local block, so the loading it is given to has to copy what it
  // keeps.
  vusStreamCursor cursor;
  cursor.data = block.empty() ? &kNothing : block.data();
  cursor.size = block.size();
  const bool ok = load(cursor);
  // Leave the stream right after what was read (or where it was, on failure).
  if (start >= 0) std::fseek(file, start + static_cast<long>(ok ? cursor.pos : 0), SEEK_SET);
  return ok;
}

// Opened in binary mode, as text mode on some platforms would translate bytes of the stream. The
// result is false both for a file that cannot be opened and for one that cannot be parsed.
bool image_classifier::load(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return false;
  const bool ok = load(file);
  std::fclose(file);
  return ok;
}

// Serialises into memory first and writes once, so a failure to serialise leaves the file
// untouched.
bool image_classifier::save(FILE* file) const {
  if (!FOREST_CHECK("image_classifier::save", file != nullptr, VU_CHECK_PARAMETER, kFileNull))
    return false;
  std::vector<uint8_t> bytes;
  if (!save(bytes)) return false;
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool image_classifier::save(const std::string& name) const {
  FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) return false;
  const bool written = save(file);
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. The
  // file is closed even when writing failed.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

// Takes width, height and class count, in that order, and sets the members only when all three
// were there. The caller passes the function name under which a failure is reported, and checks
// the ranges itself.
bool image_classifier::load_header(vusStreamCursor& c, const char* function) {
  int32_t w = 0, h = 0, n = 0;
  if (!FOREST_CHECK(function, Take(c, w), VU_CHECK_FILE_IO, kLoadWidth)) return false;
  if (!FOREST_CHECK(function, Take(c, h), VU_CHECK_FILE_IO, kLoadHeight)) return false;
  if (!FOREST_CHECK(function, Take(c, n), VU_CHECK_FILE_IO, kLoadClasses)) return false;
  width = w, height = h, class_number = n;
  return true;
}

// Writes the three fields in the order load_header takes them. The &= does not short-circuit, so
// the later fields are still attempted after a failure and each failing one is reported.
bool image_classifier::write_header(StreamSink& sink) const {
  const char* function = "image_classifier::save";
  bool ok = FOREST_CHECK(function, sink.put(Bytes(width)), VU_CHECK_FILE_IO, kSaveWidth);
  ok &= FOREST_CHECK(function, sink.put(Bytes(height)), VU_CHECK_FILE_IO, kSaveHeight);
  ok &= FOREST_CHECK(function, sink.put(Bytes(class_number)), VU_CHECK_FILE_IO, kSaveClasses);
  return ok;
}

// Node offsets are flat indices, row * width + column. They fit only a patch of exactly this size
// with one byte per pixel and no padding between rows, so any other image gives null, which the
// callers treat as a patch to skip or refuse.
const uint8_t* image_classifier::patch_pixels(const cv::Mat& patch) const {
  if (patch.type() != CV_8UC1 || patch.cols != width || patch.rows != height ||
      !patch.isContinuous())
    return nullptr;
  return patch.ptr<uint8_t>(0);
}

// ---------------------------------------------------------------- tree

image_classification_tree::image_classification_tree(ProgressCallback progress_)
    : image_classifier(progress_) {}

// The depth counts levels including the leaves, while d counts the tests on the way down, held
// between 0 and 30. A depth of 10 gives d = 9, hence 512 leaves; a depth of 0 or 1 gives a single
// leaf and no test.
image_classification_tree::image_classification_tree(int width_, int height_, int class_count,
                                                     int depth, ProgressCallback progress_)
    : image_classifier(width_, height_, class_count, progress_),
      d(std::min(std::max(depth - 1, 0), static_cast<int>(kMaxDepthLevels))) {}

image_classification_tree::~image_classification_tree() = default;

// Drops the node pointer together with the arrays, since it may point into them or into a block
// this tree does not own. The sizes and d stay, so that buildRandomTree can go on from here.
void image_classification_tree::release() {
  node_data = nullptr;
  nodes.clear();
  leaves.clear();
  classes.clear();
  probabilities.clear();
  owns_arrays = true;
}

// Hands each leaf its stretch of the two shared arrays, in leaf order. With n = 2, 0, 3 the leaves
// start at entries 0, 2 and 2. The counts must add up to the array size, and any later growth of
// the arrays makes the pointers stale.
void image_classification_tree::point_leaves_at_own_entries() {
  size_t first = 0;
  for (tree_leaf& l : leaves) {
    l.classes = classes.data() + first;
    l.probabilities = probabilities.data() + first;
    first += static_cast<size_t>(l.n);
  }
}

// Draws the tests of all inner nodes and gives every leaf an entry for every class with
// probability 0. What the tree held before is gone, also when an allocation fails.
bool image_classification_tree::buildRandomTree() {
  const int count = 1 << d;
  release();
  const char* failed = kAllocNodes;
  try {
    // Two offsets for each of 2^d records. The root is record 1 and the children of k are 2k and
    // 2k + 1, so record 0 holds no test and stays zero.
    nodes.assign(2 * static_cast<size_t>(count), 0);
    failed = kAllocLeaves;
    leaves.resize(count);
    // Every leaf has room for every class until compaction: 512 leaves and 200 classes take 102400
    // entries in each of the two arrays.
    classes.resize(static_cast<size_t>(count) * class_number);
    probabilities.assign(static_cast<size_t>(count) * class_number, 0.0f);
    node_data = nodes.data();
  } catch (const std::exception&) {
    // bad_alloc, or length_error for a size no vector holds (a negative class count).
    FOREST_CHECK("image_classification_tree::buildRandomTree", false, VU_CHECK_ALLOCATION,
                failed);
    release();
    return false;
  }
  // Integer halves: for a 32 x 32 patch r is 16 and the draws, truncated towards zero, run from
  // -16 to 15 around the centre, which gives columns and rows 0 to 31.
  const float r = static_cast<float>(width / 2);
  for (int k = 1; k < count; ++k) {
    // Four draws per node in a fixed order, so the same vuRand state gives the same tree.
    // Reordering them changes every tree grown from a given seed.
    const float a = 2 * Uniform() - 1, b = 2 * Uniform() - 1;
    const float c = 2 * Uniform() - 1, e = 2 * Uniform() - 1;
    // Column and row around the centre folded into one index. In a 32 x 32 patch a = 0.5 and b =
    // -0.25 give 8 + (16 - 4) * 32 + 16 = 408, which is row 12, column 24.
    nodes[2 * k] = static_cast<int32_t>(r * a) +
                   (height / 2 + static_cast<int32_t>(r * b)) * width + width / 2;
    nodes[2 * k + 1] = static_cast<int32_t>(r * c) +
                       (height / 2 + static_cast<int32_t>(r * e)) * width + width / 2;
    if (g_forestReporting.treeNodes) VU_LOG_WARNING(kTreeNodeMade, k);
  }
  for (int l = 0; l < count; ++l) {
    leaves[l].n = class_number;
    leaves[l].best = 0;
    // The arrays got their full size above and do not grow in this loop, so these pointers stay
    // valid.
    leaves[l].classes = classes.data() + static_cast<size_t>(l) * class_number;
    leaves[l].probabilities = probabilities.data() + static_cast<size_t>(l) * class_number;
    // Class i sits at entry i of every leaf, which is what the quick path of AddExample looks for.
    for (int i = 0; i < class_number; ++i) leaves[l].classes[i] = i;
    if (g_forestReporting.treeNodes) VU_LOG_WARNING(kTreeNodeMade, count + l);
  }
  owns_arrays = true;
  return true;
}

// Adds one sample of a class to a leaf. The index must not be negative, as only its upper end is
// compared here; both refine methods check the range before they call. The value counts samples
// until NormalizeLeaves turns it into a probability.
void image_classification_tree::AddExample(int leaf, int class_index) {
  const tree_leaf& l = leaves[leaf];
  const int32_t* c = l.classes;
  // Before compaction a leaf holds every class at its own index.
  if (class_index < l.n && c[class_index] == class_index) {
    l.probabilities[class_index] += 1.0f;
    return;
  }
  // After compaction the entries are sparse and must be searched. A class the leaf no longer holds
  // is ignored: no entry is added for it.
  for (int32_t i = 0; i < l.n; ++i)
    if (c[i] == class_index) {
      l.probabilities[i] += 1.0f;
      return;
    }
}

// Turns each leaf's counts into probabilities that sum to 1, each count first multiplied by its
// class's weight when weights are given, and sets the leaf's best class. Counts 3 and 1 with
// weights 0.5 and 1 give 1.5 and 1, so 0.6 and 0.4. The weights are indexed by class, not by
// entry.
void image_classification_tree::NormalizeLeaves(const float* weights) {
  for (tree_leaf& l : leaves) {
    float* p = l.probabilities;
    const int32_t* c = l.classes;
    double s = 0;
    for (int32_t i = 0; i < l.n; ++i) s += p[i] * (weights ? weights[c[i]] : 1.0f);
    int best = 0;
    for (int32_t i = 0; i < l.n; ++i) {
      // A leaf no sample reached has the sum 0 and keeps zeros instead of a division by zero.
      p[i] = s > 0 ? static_cast<float>(p[i] * (weights ? weights[c[i]] : 1.0f) / s) : 0.0f;
      // The strict comparison keeps the first of equal entries. Entry best was already normalised,
      // as best never lies beyond i, so both sides are on the same scale.
      if (p[i] > p[best]) best = i;
    }
    // An unreached leaf that has entries names the class of its first one; a leaf without entries
    // names class 0.
    l.best = l.n > 0 ? c[best] : 0;
  }
}

// Drops the entries at or below the floor, and entries of 0 whatever the floor is. The others keep
// their order and values: the sums are not brought back to 1, and the leaf's best class stays even
// when its entry goes.
void image_classification_tree::CompactLeaves(float floor) {
  std::vector<int32_t> keptClasses;
  std::vector<float> keptProbabilities;
  for (tree_leaf& l : leaves) {
    const size_t first = keptClasses.size();
    for (int32_t i = 0; i < l.n; ++i)
      if (l.probabilities[i] > std::max(floor, 0.0f)) {
        keptClasses.push_back(l.classes[i]);
        keptProbabilities.push_back(l.probabilities[i]);
      }
    // The old count was the bound of the loop above, so it is replaced only now.
    l.n = static_cast<int32_t>(keptClasses.size() - first);
  }
  // The kept entries are the tree's own from now on (its nodes may stay in a block).
  classes.swap(keptClasses);
  // The old arrays now live in the local vectors and end with this function, so until the next
  // call the leaves still point at them.
  probabilities.swap(keptProbabilities);
  point_leaves_at_own_entries();
}

// Answers with the best class of the one leaf the patch reaches, or -1 for an unusable patch or a
// tree without leaves. The score is that class's probability, and 0 when compaction removed its
// entry.
int image_classification_tree::classify(const cv::Mat& patch, float* score) const {
  const uint8_t* pixels = patch_pixels(patch);
  if (!pixels || leaves.empty()) {
    if (score) *score = 0;
    return -1;
  }
  const tree_leaf& l = leaves[FindLeaf(pixels)];
  if (score) {
    *score = 0;
    for (int32_t i = 0; i < l.n; ++i)
      if (l.classes[i] == l.best) *score = l.probabilities[i];
  }
  return l.best;
}

// Adds the patches of the given number of views to the leaves and normalises at the end. The
// counts go on top of what the leaves already hold, which is zero after buildRandomTree.
bool image_classification_tree::refine(example_generator* generator, bool orientation,
                                       keypoint_orientation_corrector* corrector, int views) {
  if (!generator || leaves.empty()) return false;
  std::vector<example_patch*> set;
  for (int i = 0; i < views; ++i) {
    VU_LOG_WARNING(kRefinementStep, views - i);
    if (!generator->generate(orientation, corrector, set)) return false;
    for (example_patch* e : set) {
      // Patches of another size or type and classes outside the range are passed over without an
      // error.
      const uint8_t* pixels = patch_pixels(*e->patch);
      if (pixels && e->class_index >= 0 && e->class_index < class_number)
        AddExample(FindLeaf(pixels), e->class_index);
    }
    // The patches are valid only until this call; the pointers left in the set must not be
    // followed until generate fills it again.
    generator->release();
  }
  // No weights: a class that appeared more often in the views weighs more in the leaves. The
  // forest's refine evens this out.
  NormalizeLeaves(nullptr);
  VU_LOG_WARNING(kRefinementDone, views);
  return true;
}

// Classifies fresh views and logs the share of right answers per class and over all samples. The
// tree itself is not changed.
bool image_classification_tree::test(example_generator* generator, bool orientation,
                                     keypoint_orientation_corrector* corrector, int views) {
  if (!generator || leaves.empty()) return false;
  std::vector<int> examples(class_number, 0), correct(class_number, 0);
  std::vector<example_patch*> set;
  for (int i = 0; i < views; ++i) {
    VU_LOG_WARNING(kTestingStep, views - i);
    if (!generator->generate(orientation, corrector, set)) return false;
    for (example_patch* e : set) {
      if (e->class_index < 0 || e->class_index >= class_number) continue;
      // Counted before classifying, so a patch the tree cannot use, answered with -1, counts as a
      // wrong answer.
      ++examples[e->class_index];
      if (classify(*e->patch, nullptr) == e->class_index) ++correct[e->class_index];
    }
    generator->release();
  }
  VU_LOG_WARNING("%s", kTestHeader);
  long all = 0, right = 0;
  for (int c = 0; c < class_number; ++c) {
    VU_LOG_WARNING(kTestClass, c);
    if (examples[c] > 0)
      VU_LOG_WARNING(kTestClassRate, 100.0 * correct[c] / examples[c]);
    else
      VU_LOG_WARNING("%s", kTestClassMissing);
    all += examples[c];
    right += correct[c];
  }
  // Taken over all samples, not as the mean of the class rates: 90 of 100 and 1 of 10 give 91 /
  // 110 = 82.7%, not 50%.
  VU_LOG_WARNING(kTestRate, all ? 100.0 * right / all : 0.0);
  return true;
}

// Appends to the vector without clearing it. Writing to memory has no failing branch in put(), so
// the result of write() is not used.
bool image_classification_tree::save(std::vector<uint8_t>& out) const {
  StreamSink sink;
  sink.memory = &out;
  write(sink);
  return true;
}

// Writes section by section straight to the file, so a failure can leave the earlier sections
// behind.
bool image_classification_tree::save(FILE* file) const {
  if (!FOREST_CHECK("image_classification_tree::save", file != nullptr, VU_CHECK_PARAMETER,
                   kFileNull))
    return false;
  StreamSink sink;
  sink.file = file;
  return write(sink);
}

// Layout: the three header fields, d, 2^d pairs of offsets including the unused pair 0, then for
// each leaf its count n, n classes, n probabilities and the best class. load_stream takes them in
// the same order, so both must change together.
bool image_classification_tree::write(StreamSink& sink) const {
  const char* function = "image_classification_tree::save";
  bool ok = write_header(sink);
  ok &= FOREST_CHECK(function, sink.put(Bytes(d)), VU_CHECK_FILE_IO, kSaveTreeSize);
  const int count = 1 << d;
  std::vector<uint8_t> bytes;
  for (int k = 0; k < count; ++k) {
    // A tree without nodes writes zeros, so the number of records always matches d.
    vuByteOrder::Append(bytes, node_data ? node_data[2 * k] : 0);
    vuByteOrder::Append(bytes, node_data ? node_data[2 * k + 1] : 0);
  }
  ok &= FOREST_CHECK(function, sink.put(bytes), VU_CHECK_FILE_IO, kSaveNodes);
  bytes.clear();
  for (int l = 0; l < count; ++l) {
    // A tree that was not built still writes 2^d leaves, each with no entries and best class 0, so
    // that the stream can be read back.
    if (l >= static_cast<int>(leaves.size())) {
      vuByteOrder::Append(bytes, int32_t(0));
      vuByteOrder::Append(bytes, int32_t(0));
      continue;
    }
    const tree_leaf& leaf = leaves[l];
    vuByteOrder::Append(bytes, leaf.n);
    vuByteOrder::AppendArray(bytes, leaf.classes, static_cast<size_t>(leaf.n));
    vuByteOrder::AppendArray(bytes, leaf.probabilities, static_cast<size_t>(leaf.n));
    vuByteOrder::Append(bytes, leaf.best);
  }
  ok &= FOREST_CHECK(function, sink.put(bytes), VU_CHECK_FILE_IO, kSaveLeaves);
  return ok;
}

// Without a block every array is copied, so the cursor's bytes may go away after the call.
bool image_classification_tree::load(vusStreamCursor& c) { return load_stream(c, nullptr); }

// Reads a tree into a fresh object and takes it over only when every check has passed; on failure
// this tree and the cursor position stay as they were. With a block, which must be the memory the
// cursor reads, nodes and leaf entries are used in place and the block has to outlive the tree.
bool image_classification_tree::load_stream(vusStreamCursor& c, uint8_t* block) {
  const char* function = "image_classification_tree::load";
  if (!FOREST_CHECK(function, c.data != nullptr, VU_CHECK_PARAMETER, kDataNull)) return false;
  const size_t start = c.pos;
  image_classification_tree fresh(progress);
  auto fail = [&]() {
    c.pos = start;
    return false;
  };
  if (!fresh.load_header(c, "image_classifier::load")) return fail();
  int32_t levels = -1;
  // A d of 31 or more, or a negative one, would make the shift below meaningless, hence the range
  // check before it.
  if (!FOREST_CHECK(function, Take(c, levels), VU_CHECK_FILE_IO, kLoadTreeSize)) return fail();
  // 2^d records of no representable size cannot be allocated.
  if (!FOREST_CHECK(function, levels >= 0 && levels <= kMaxDepthLevels, VU_CHECK_ALLOCATION,
                   kAllocNodes))
    return fail();
  fresh.d = levels;
  const int count = 1 << levels;
  // Node offsets index the patch: they must lie in it.
  const int64_t area = static_cast<int64_t>(fresh.width) * fresh.height;
  // Records the stream cannot hold are a short read, found before allocating them.
  bool nodesOk = static_cast<size_t>(count) <= c.remaining() / 8;
  // Used in place the records must be aligned: every field of the stream takes a multiple of 4
  // bytes, so an aligned block keeps each position a multiple of 4.
  if (nodesOk && block) {
    // The records stay where they are: 32-bit little-endian words of the block.
    fresh.node_data = reinterpret_cast<int32_t*>(block + c.pos);
    c.pos += 8 * static_cast<size_t>(count);
  } else if (nodesOk) {
    fresh.nodes.resize(2 * static_cast<size_t>(count));
    nodesOk = TakeArray(c, fresh.nodes.data(), fresh.nodes.size());
    fresh.node_data = fresh.nodes.data();
  }
  if (!FOREST_CHECK(function, nodesOk, VU_CHECK_FILE_IO, kLoadNodes)) return fail();
  bool inPatch = true;
  // Starts at 1 because record 0 holds no test. Offsets are checked here once, as the descent
  // through a patch reads pixels without looking at them again.
  for (int k = 1; inPatch && k < count; ++k)
    inPatch = fresh.node_data[2 * k] >= 0 && fresh.node_data[2 * k] < area &&
              fresh.node_data[2 * k + 1] >= 0 && fresh.node_data[2 * k + 1] < area;
  if (!inPatch) {
    LogConsoleProgramError(kNodeOutsidePatch, fresh.width, fresh.height);
    return fail();
  }
  // A leaf takes at least 8 bytes, its count and its best class, so a stream too short for 2^d of
  // them is refused before the leaves are allocated.
  bool leavesOk = static_cast<size_t>(count) <= c.remaining() / 8;
  bool inRange = true;
  if (leavesOk) fresh.leaves.resize(count);
  for (int l = 0; leavesOk && l < count; ++l) {
    int32_t n = -1;
    // After the count the stream must hold 8 bytes per entry and 4 for the best class. With 20
    // bytes left, (20 - 4) / 8 = 2 entries fit. The min keeps the unsigned subtraction from
    // wrapping when fewer than 4 bytes are left.
    leavesOk = Take(c, n) && n >= 0 &&
               static_cast<size_t>(n) <= (c.remaining() - std::min<size_t>(c.remaining(), 4)) / 8;
    if (!leavesOk) break;
    tree_leaf& leaf = fresh.leaves[l];
    leaf.n = n;
    const int32_t* entries;
    if (block) {
      // Both arrays of a leaf lie one after the other in the block: n classes of 4 bytes, then n
      // probabilities.
      leaf.classes = reinterpret_cast<int32_t*>(block + c.pos);
      leaf.probabilities = reinterpret_cast<float*>(block + c.pos + 4 * static_cast<size_t>(n));
      c.pos += 8 * static_cast<size_t>(n);
      entries = leaf.classes;
    } else {
      const size_t first = fresh.classes.size();
      // Growing may move the arrays, so the leaf's own pointers are left unset until all leaves
      // are read.
      fresh.classes.resize(first + static_cast<size_t>(n));
      fresh.probabilities.resize(first + static_cast<size_t>(n));
      leavesOk = TakeArray(c, fresh.classes.data() + first, static_cast<size_t>(n)) &&
                 TakeArray(c, fresh.probabilities.data() + first, static_cast<size_t>(n));
      entries = fresh.classes.data() + first;
    }
    leavesOk = leavesOk && Take(c, leaf.best);
    if (!leavesOk) break;
    // The best class may be -1, and 0 is accepted even for a tree without classes, since leaves
    // without entries are saved with a 0.
    inRange = leaf.best >= -1 && leaf.best < std::max(fresh.class_number, int32_t(1));
    // Classes of entries are used as indices into arrays of class_number values when classifying,
    // so one outside that range refuses the whole stream.
    for (int32_t i = 0; inRange && i < n; ++i)
      inRange = entries[i] >= 0 && entries[i] < fresh.class_number;
    if (!inRange) break;
  }
  // A short read is reported first; a class out of range leaves leavesOk true and gets its own
  // message below.
  if (!FOREST_CHECK(function, leavesOk, VU_CHECK_FILE_IO, kLoadLeaves)) return fail();
  if (!inRange) {
    LogConsoleProgramError(kLeafOutOfRange, fresh.class_number - 1);
    return fail();
  }
  // Copied entries grew leaf by leaf: their addresses are known only now.
  if (!block) fresh.point_leaves_at_own_entries();
  width = fresh.width, height = fresh.height, class_number = fresh.class_number;
  d = fresh.d;
  node_data = fresh.node_data;
  // Swapping vectors keeps their storage where it is, so node_data and the pointers inside the
  // leaves, taken from the fresh tree, remain valid.
  nodes.swap(fresh.nodes);
  leaves.swap(fresh.leaves);
  classes.swap(fresh.classes);
  probabilities.swap(fresh.probabilities);
  // False when the arrays lie in the caller's block.
  owns_arrays = block == nullptr;
  return true;
}

// ---------------------------------------------------------------- forest

image_classification_forest::image_classification_forest(ProgressCallback progress_)
    : image_classifier(progress_) {}

// Only remembers the sizes; trees come from create_trees_at_random or from loading.
image_classification_forest::image_classification_forest(int width_, int height_,
                                                         int class_count, int depth_,
                                                         int tree_count,
                                                         ProgressCallback progress_)
    : image_classifier(width_, height_, class_count, progress_),
      depth(depth_),
      requested_trees(tree_count) {}

image_classification_forest::~image_classification_forest() = default;

// Drops the trees before the block they may point into, and allows refine again. The sizes, the
// depth and the requested number of trees stay, so the forest can be built anew.
void image_classification_forest::release() {
  trees.clear();
  backing_store.clear();
  weights.clear();
  thresholds.clear();
  misclassification_rates.clear();
  refined = false;
}

// Builds the requested trees with random tests and empty statistics. The forest cannot recognise
// anything before refine has filled the leaves. A tree that fails to build empties the whole
// forest, so there is never a forest with only some of its trees.
bool image_classification_forest::create_trees_at_random() {
  release();
  // No tree: a forest that divides by zero when it classifies, refused unreported.
  if (requested_trees < 1) return false;
  try {
    trees.reserve(requested_trees);
  } catch (const std::bad_alloc&) {
    FOREST_CHECK("image_classification_forest::create_trees_at_random", false,
                VU_CHECK_ALLOCATION, kAllocTrees);
    return false;
  }
  for (int i = 0; i < requested_trees; ++i) {
    if (progress) progress(1, i, requested_trees);
    ForestPrint(__LINE__, kBuildingTree, i);
    // The trees get no progress callback: the forest reports for them, by tree.
    auto t = std::make_unique<image_classification_tree>(width, height, class_number, depth,
                                                         nullptr);
    if (!t->buildRandomTree()) {
      release();
      return false;
    }
    trees.push_back(std::move(t));
    // Inner nodes and leaves together: with depth 10 a tree has 511 tests and 512 leaves, 1023 =
    // 2^10 - 1.
    ForestPrint(__LINE__, kTreeBuilt, (1 << std::min(depth, 30)) - 1);
  }
  // The weights start as counters: refine adds 1 per sample and inverts them at the end.
  weights.assign(class_number, 0.0f);
  thresholds.assign(class_number, 0.0f);
  misclassification_rates.assign(class_number, 0.0f);
  owns_arrays = true;
  return true;
}

// Fills the leaves of all trees from generated views, one time only: it refuses a forest already
// refined or loaded, whose leaves hold probabilities instead of counts. It rewrites the leaf
// arrays without a lock, so no other thread may classify meanwhile.
bool image_classification_forest::refine(example_generator* generator, bool orientation,
                                         keypoint_orientation_corrector* corrector, int views) {
  if (!generator || trees.empty() || refined) return false;
  std::vector<example_patch*> set;
  for (int i = 0; i < views; ++i) {
    if (progress) progress(2, i, views);
    ForestRefinementPrint(__LINE__, kForestRefinementStep, kForestRefinementStep, views - i);
    if (!generator->generate(orientation, corrector, set)) {
      generator->release();
      return false;
    }
    for (example_patch* e : set) {
      const uint8_t* pixels = patch_pixels(*e->patch);
      if (!pixels || e->class_index < 0 || e->class_index >= class_number) continue;
      // Every tree sees every sample; the trees differ only by their random tests.
      for (auto& t : trees) t->AddExample(t->FindLeaf(pixels), e->class_index);
      weights[e->class_index] += 1.0f;
    }
    generator->release();
  }
  ForestRefinementPrint(__LINE__, kReweighted, kReweightedRecord, 0);
  // From samples per class to one over that number, so that a class seen often does not win by
  // numbers alone. Class A seen 200 times and B 50 times, with 20 and 10 samples in a leaf, give
  // 0.1 and 0.2, so 1/3 for A and 2/3 for B. A class never seen keeps 0.
  for (float& w : weights) w = w != 0.0f ? 1.0f / w : 0.0f;
  for (auto& t : trees) {
    // Normalising must come first: the floor of CompactLeaves is compared with probabilities, and
    // the weighting needs the raw counts.
    t->NormalizeLeaves(weights.data());
    t->CompactLeaves(leaf_floor);
  }
  refined = true;
  ForestRefinementPrint(__LINE__, kForestRefinementDone, kForestRefinementDoneRecord, views);
  return true;
}

// Classifies fresh views and sets for each class its misclassification rate and a score threshold.
// The previous values are replaced only after all views were generated. The leaves do not change.
bool image_classification_forest::test(example_generator* generator, bool orientation,
                                       keypoint_orientation_corrector* corrector, int views) {
  if (!generator || trees.empty()) return false;
  const int n = class_number;
  std::vector<int> examples(n, 0), correct(n, 0);
  // For each class 100 bins, one per hundredth of the score, filed under the class the forest
  // answered, not the true one: the threshold judges how far an answer can be believed.
  std::vector<int> rightBins(static_cast<size_t>(n) * 100, 0), wrongBins(static_cast<size_t>(n) * 100, 0);
  std::vector<example_patch*> set;
  for (int i = 0; i < views; ++i) {
    if (progress) progress(3, i, views);
    ForestPrint(__LINE__, kForestTestingStep, views - i);
    if (!generator->generate(orientation, corrector, set)) {
      generator->release();
      return false;
    }
    for (example_patch* e : set) {
      const uint8_t* pixels = patch_pixels(*e->patch);
      if (!pixels || e->class_index < 0 || e->class_index >= n) continue;
      float score = 0;
      const int predicted = classify(pixels, &score);
      if (predicted < 0) continue;
      // A score of 0.567 goes to bin 56; a score of 1 would give 100 and is held in bin 99.
      const int bin = std::min(std::max(static_cast<int>(score / 0.01f), 0), 99);
      ++examples[e->class_index];
      if (predicted == e->class_index) {
        ++correct[e->class_index];
        ++rightBins[static_cast<size_t>(predicted) * 100 + bin];
      } else {
        ++wrongBins[static_cast<size_t>(predicted) * 100 + bin];
      }
    }
    generator->release();
  }
  thresholds.assign(n, 0.0f);
  misclassification_rates.assign(n, 0.0f);
  for (int c = 0; c < n; ++c) {
    // A class without a sample gets the rate 0.5, neither right nor wrong.
    misclassification_rates[c] =
        examples[c] > 0 ? 1.0f - static_cast<float>(correct[c]) / examples[c] : 0.5f;
    // Stays when no bin stops the search below; lying under every possible score, it excludes
    // none.
    float threshold = -0.01f;
    int right = 0, wrong = 0;
    // Adds up the answers from the highest score down and stops at the first bin where more than
    // 10 answers are under 60% right. With 7 right and 5 wrong down to bin 40, 7 / 12 = 0.583 and
    // the threshold is 0.40.
    for (int b = 99; b >= 0; --b) {
      right += rightBins[static_cast<size_t>(c) * 100 + b];
      wrong += wrongBins[static_cast<size_t>(c) * 100 + b];
      if (right + wrong > 10 && static_cast<float>(right) / (right + wrong) < 0.6f) {
        threshold = b * 0.01f;
        break;
      }
    }
    thresholds[c] = threshold;
  }
  // The statistics are worked out only for a reporter; the thresholds and rates are complete by
  // now.
  if (g_forestReporting.progress) {
    for (const char* line : kTestingHeader) ForestPrint(__LINE__, "%s", line);
    // Ambiguity of a class: samples wrongly given it over samples rightly given it.
    int all = 0, right = 0;
    double ambiguitySum = 0.0;
    for (int c = 0; c < n; ++c) {
      int wrongAsC = 0;
      // The bins are filed under the answered class, so this sum holds samples of other classes
      // taken for c.
      for (int b = 0; b < 100; ++b) wrongAsC += wrongBins[static_cast<size_t>(c) * 100 + b];
      all += examples[c];
      right += correct[c];
      ForestPrint(__LINE__, kClassLine, c);
      ForestPrint(__LINE__, kClassStats, examples[c], thresholds[c],
                  examples[c] > 0 ? 100.0 * correct[c] / examples[c] : 0.0);
      if (correct[c] > 0) {
        const double ambiguity = static_cast<double>(wrongAsC) / correct[c];
        ambiguitySum += ambiguity;
        ForestPrint(__LINE__, kClassAmbiguity, ambiguity);
      } else {
        // The printed value is infinite, which no mean could take in, so a fixed number stands for
        // it.
        ambiguitySum += kNoSampleAmbiguity;
        ForestPrint(__LINE__, "%s", kClassNoAmbiguity);
      }
    }
    ForestPrint(__LINE__, "%s", kDashes);
    ForestPrint(__LINE__, kGlobalEstimation, all > 0 ? 100.0 * right / all : 0.0);
    ForestPrint(__LINE__, kMeanAmbiguity, n > 0 ? ambiguitySum / n : 0.0);
    ForestPrint(__LINE__, "%s", kDashes);
  }
  return true;
}

// Writes the mean of the reached leaves over the first tree_count trees, or over all trees when
// the count is 0, negative or too large. The caller gives room for class_number floats and a patch
// of the forest's size; without trees all values are 0.
void image_classification_forest::posterior(const uint8_t* patch, float* out,
                                            int tree_count) const {
  std::fill(out, out + class_number, 0.0f);
  int used = static_cast<int>(trees.size());
  if (tree_count > 0 && tree_count < used) used = tree_count;
  if (used == 0) return;
  for (int t = 0; t < used; ++t) trees[t]->AccumulateLeaf(trees[t]->FindLeaf(patch), out);
  const float scale = 1.0f / used;
  for (int c = 0; c < class_number; ++c) out[c] *= scale;
}

std::unique_ptr<float[]> image_classification_forest::new_posterior(const uint8_t* patch,
                                                                    int tree_count) const {
  // At least one element, so a forest without classes still returns an array that can be pointed
  // at.
  std::unique_ptr<float[]> out(new float[std::max(class_number, 1)]);
  posterior(patch, out.get(), tree_count);
  return out;
}

// Gives the class with the highest mean probability and that mean as score, or -1 and 0 for a null
// patch or a forest without trees or classes. The patch must have the forest's size; only the
// cv::Mat form checks this.
int image_classification_forest::classify(const uint8_t* patch, float* score,
                                          int tree_count) const {
  if (score) *score = 0;
  if (class_number <= 0 || trees.empty() || !patch) return -1;
  // The posterior's sums over the classes the reached leaves hold (leaves are
  // sparse); its scale by 1 / T changes neither the order nor, applied to the
  // best one alone, its value. Every other class sums to 0.
  // Per thread: one trained forest serves the tracking threads of several
  // contexts at once. All zeros between calls.
  thread_local std::vector<float> scratch;
  // Grows and never shrinks, so forests with different class counts can share it on one thread;
  // entries beyond this forest's classes stay untouched.
  if (scratch.size() < static_cast<size_t>(class_number)) scratch.resize(class_number, 0.0f);
  int used = static_cast<int>(trees.size());
  if (tree_count > 0 && tree_count < used) used = tree_count;
  // The trees descend level by level together, then their leaves are read
  // ahead of the sums: the memory reads of the trees overlap instead of
  // waiting for one another.
  thread_local std::vector<int> reached;
  // Every descent starts at node 1, the root.
  reached.assign(used, 1);
  int deepest = 0;
  for (int t = 0; t < used; ++t) deepest = std::max(deepest, trees[t]->get_d());
  for (int level = 0; level < deepest; ++level)
    for (int t = 0; t < used; ++t) {
      const image_classification_tree& tree = *trees[t];
      // A passed test goes to child 2k + 1, a failed one to 2k. A tree with a smaller d stops here
      // early and keeps its leaf node while the others go on.
      if (level < tree.get_d()) reached[t] = 2 * reached[t] + (tree.TestNode(reached[t], patch) ? 1 : 0);
    }
  for (int t = 0; t < used; ++t) {
    // Leaf nodes are numbered from 2^d. With d = 2, a passed and then a failed test go 1, 3, 6,
    // which is leaf 6 - 4 = 2.
    reached[t] -= 1 << trees[t]->get_d();
    __builtin_prefetch(&trees[t]->leaf(reached[t]));
  }
  for (int t = 0; t < used; ++t) {
    // Every cache line of the leaf's entries, not only the first.
    const int32_t* c = trees[t]->leaf_classes(reached[t]);
    const float* p = trees[t]->leaf_probabilities(reached[t]);
    const int n = trees[t]->leaf(reached[t]).n;
    // Entries of both arrays take 4 bytes, so 16 of them fill 64 bytes, a common size of a cache
    // line.
    for (int i = 0; i < n; i += 16) {
      __builtin_prefetch(c + i);
      __builtin_prefetch(p + i);
    }
  }
  for (int t = 0; t < used; ++t) {
    const image_classification_tree& tree = *trees[t];
    const int leaf = reached[t];
    const int n = tree.leaf(leaf).n;
    const int32_t* c = tree.leaf_classes(leaf);
    const float* p = tree.leaf_probabilities(leaf);
    // Indexed without a check: loading refuses leaf classes outside the class count, and built
    // trees hold only classes below it.
    for (int i = 0; i < n; ++i) scratch[c[i]] += p[i];
  }
  // The best class, the lowest of equals: one pass over the classes costs
  // less than the branches of listing the touched ones as they come.
  int best = 0;
  // When no reached leaf holds a positive entry, nothing exceeds 0 and the answer is class 0 with
  // the score 0, not -1.
  float top = 0.0f;
  for (int c = 0; c < class_number; ++c)
    if (scratch[c] > top) top = scratch[c], best = c;
  // Restores the zeros the next call on this thread counts on, touching only the entries that were
  // added to. An early return between the sums and this loop would leak them into the next patch.
  for (int t = 0; t < used; ++t) {
    const image_classification_tree& tree = *trees[t];
    const int32_t* c = tree.leaf_classes(reached[t]);
    for (int i = 0, n = tree.leaf(reached[t]).n; i < n; ++i) scratch[c[i]] = 0.0f;
  }
  // Three trees that give the best class 0.9, 0.6 and nothing sum to 1.5, so the score is 0.5.
  if (score) *score = top * (1.0f / used);
  return best;
}

// An image of another type or size gives null pixels here and so the answer -1.
int image_classification_forest::classify(const cv::Mat& patch, float* score) const {
  return classify(patch_pixels(patch), score, 0);
}

// Appends to the vector without clearing it, like the tree's form.
bool image_classification_forest::save(std::vector<uint8_t>& out) const {
  StreamSink sink;
  sink.memory = &out;
  write(sink);
  return true;
}

bool image_classification_forest::save(FILE* file) const {
  if (!FOREST_CHECK("image_classification_forest::save", file != nullptr, VU_CHECK_PARAMETER,
                   kFileNull))
    return false;
  StreamSink sink;
  sink.file = file;
  return write(sink);
}

// Layout: id, version, the three header fields, the number of trees, each tree with a header of
// its own, then weights, thresholds and misclassification rates with one float per class. Later
// sections are still attempted after a failure, so true means that all were written.
bool image_classification_forest::write(StreamSink& sink) const {
  const char* function = "image_classification_forest::save";
  bool ok = FOREST_CHECK(function, sink.put(std::vector<uint8_t>(kForestId, kForestId + 4)),
                        VU_CHECK_FILE_IO, kSaveId);
  ok &= FOREST_CHECK(function, sink.put(Bytes(kForestVersion)), VU_CHECK_FILE_IO, kSaveVersion);
  ok &= write_header(sink);
  ok &= FOREST_CHECK(function, sink.put(Bytes(static_cast<int32_t>(trees.size()))),
                    VU_CHECK_FILE_IO, kSaveTreeCount);
  for (const auto& t : trees) ok &= t->write(sink);
  const struct {
    const std::vector<float>* values;
    const char* message;
  } arrays[] = {{&weights, kSaveWeights},
                {&thresholds, kSaveThresholds},
                {&misclassification_rates, kSaveRates}};
  for (const auto& a : arrays) {
    std::vector<uint8_t> bytes;
    // Missing values are written as 0, so that each array has as many floats as the header has
    // classes, the number the loading side expects.
    for (int c = 0; c < class_number; ++c)
      vuByteOrder::Append(bytes, c < static_cast<int>(a.values->size()) ? (*a.values)[c] : 0.0f);
    ok &= FOREST_CHECK(function, sink.put(bytes), VU_CHECK_FILE_IO, a.message);
  }
  return ok;
}

// Without a store the trees copy their arrays out of the cursor's bytes.
bool image_classification_forest::load(vusStreamCursor& c) { return load_stream(c, nullptr); }

// Reads a whole forest into a fresh object and replaces this one only at the end, so a failure
// leaves this forest and the cursor position as they were. With a store, whose words must be the
// cursor's bytes, the trees point into it and the forest takes the store over on success.
bool image_classification_forest::load_stream(vusStreamCursor& c, std::vector<uint32_t>* store) {
  // Read in place: the cursor's bytes are the store's words.
  uint8_t* block = store ? reinterpret_cast<uint8_t*>(store->data()) : nullptr;
  const char* function = "image_classification_forest::load";
  if (!FOREST_CHECK(function, c.data != nullptr, VU_CHECK_PARAMETER, kDataNull)) return false;
  const size_t start = c.pos;
  auto fail = [&]() {
    c.pos = start;
    return false;
  };
  char id[4];
  if (!FOREST_CHECK(function, TakeArray(c, reinterpret_cast<int8_t*>(id), 4), VU_CHECK_FILE_IO,
                   kLoadId))
    return fail();
  if (std::memcmp(id, kForestId, 4) != 0) {
    // A wrong id and a wrong version are not short reads, so they go through ForestRefusal, which
    // is silent without a reporter.
    ForestRefusal(function, __LINE__, kBadId);
    return fail();
  }
  int32_t version = 0;
  if (!FOREST_CHECK(function, Take(c, version), VU_CHECK_FILE_IO, kLoadVersion)) return fail();
  if (version != kForestVersion) {
    ForestRefusal(function, __LINE__, kTooOld);
    return fail();
  }
  image_classification_forest fresh(progress);
  if (!fresh.load_header(c, "image_classifier::load")) return fail();
  int32_t count = 0;
  if (!FOREST_CHECK(function, Take(c, count), VU_CHECK_FILE_IO, kLoadTreeCount)) return fail();
  // A stream with no tree is refused unreported: such a forest would divide by
  // zero when it classifies.
  if (count == 0) return fail();
  // An allocation failure drops what was read so far with `fresh`.
  const auto allocated = [&](auto&& allocate, const char* sentence) {
    try {
      // Runs one allocation and turns bad_alloc into a reported failure. Other exceptions pass
      // through.
      allocate();
      return true;
    } catch (const std::bad_alloc&) {
      FOREST_CHECK(function, false, VU_CHECK_ALLOCATION, sentence);
      return false;
    }
  };
  // A negative count is an array no allocation gives. A count the stream
  // cannot hold reserves only the trees it can: the reading then fails at the
  // first tree missing, not at an allocation of what no file describes.
  const auto allocateTrees = [&] {
    if (count < 0) throw std::bad_alloc();
    // Only reserves room: the trees are appended one by one below.
    allocate_tree_array(fresh.trees,
                        std::min(static_cast<size_t>(count), c.remaining() / kMinTreeBytes));
  };
  if (!allocated(allocateTrees, kAllocTrees)) return fail();
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<image_classification_tree> t;
    if (!allocated([&] { t = allocate_tree(); }, kAllocTree)) return fail();
    // The block is passed on with the shared cursor, so each tree finds its arrays at the position
    // where the one before ended.
    if (!t->load_stream(c, block)) return fail();
    fresh.trees.push_back(std::move(t));
  }
  // Every tree must describe the same patches and classes as the first.
  // The forest's sizes are the first tree's, whatever its own header says.
  const image_classification_tree& first = *fresh.trees[0];
  fresh.width = first.get_width();
  fresh.height = first.get_height();
  fresh.class_number = first.get_class_number();
  bool same = true;
  // classify checks a patch against one size and sums into one array of classes for all trees, so
  // a tree that differs would read outside the patch or the array.
  for (const auto& t : fresh.trees)
    same = same && t->get_width() == first.get_width() && t->get_height() == first.get_height() &&
           t->get_class_number() == first.get_class_number();
  if (!same) {
    LogConsoleProgramError("%s", kTreeSizesDiffer);
    return fail();
  }
  // The constructors take d as the depth minus 1; this is the way back, so a forest rebuilt after
  // loading has trees as deep.
  fresh.depth = first.get_d() + 1;
  const int n = fresh.class_number;
  const struct {
    std::vector<float>* values;
    const char* allocation;
    const char* message;
  } arrays[] = {{&fresh.weights, kAllocWeights, kLoadWeights},
                {&fresh.thresholds, kAllocThresholds, kLoadThresholds},
                {&fresh.misclassification_rates, kAllocRates, kLoadRates}};
  for (const auto& a : arrays) {
    // Checked before the allocation, so a class count the stream cannot back up allocates nothing.
    // A negative count becomes a huge unsigned number and fails here as well.
    const bool fits = static_cast<size_t>(n) <= c.remaining() / 4;
    if (fits && !allocated([&] { allocate_class_array(*a.values, n); }, a.allocation))
      return fail();
    if (!FOREST_CHECK(function, fits && TakeArray(c, a.values->data(), n), VU_CHECK_FILE_IO,
                     a.message))
      return fail();
  }
  // From here on nothing can fail. The old trees must go before the store they may point into is
  // replaced.
  release();
  // The new trees point into the store's words, which a swap leaves where they are.
  if (store) backing_store.swap(*store);
  width = fresh.width, height = fresh.height, class_number = fresh.class_number;
  depth = fresh.depth;
  // The forest remembers the number it read, so create_trees_at_random would build as many again.
  requested_trees = count;
  trees.swap(fresh.trees);
  weights.swap(fresh.weights);
  thresholds.swap(fresh.thresholds);
  misclassification_rates.swap(fresh.misclassification_rates);
  // The leaves hold compacted probabilities, so a loaded forest refuses refine;
  // create_trees_at_random clears this.
  refined = true;
  owns_arrays = true;
  return true;
}

void image_classification_forest::allocate_tree_array(
    std::vector<std::unique_ptr<image_classification_tree>>& array, size_t count) {
  // Reserves without adding elements. This may throw bad_alloc, which load_stream reports.
  array.reserve(count);
}

std::unique_ptr<image_classification_tree> image_classification_forest::allocate_tree() {
  // Null is the progress callback: a tree being loaded reports none.
  return std::make_unique<image_classification_tree>(nullptr);
}

void image_classification_forest::allocate_class_array(std::vector<float>& array, size_t count) {
  // Unlike the tree array this one gets its full size, as the values are read straight into it.
  array.resize(count);
}

// Loads a forest without copying its tree arrays: the file's bytes are kept as one block that the
// trees point into. The weights, thresholds and rates are still copied.
bool image_classification_forest::load_into_memory(const std::string& name) {
  std::string text;
  if (!ReadWholeFile(name.c_str(), text, "rb")) return false;
  const size_t size = text.size();
  // One block of 32-bit words (one at least, so that an empty file has data).
  std::vector<uint32_t> block(size / 4 + 1, 0);
  // Words instead of bytes give the block the alignment that the integers and floats read in place
  // need. A file of 10 bytes gets 3 words, the last bytes being zero.
  std::memcpy(block.data(), text.data(), size);
  // Frees the file's text before parsing, so the bytes are not held twice.
  text = std::string();
  vusStreamCursor cursor;
  cursor.data = reinterpret_cast<const uint8_t*>(block.data());
  // The true size, without the padding, so a cut file is still noticed as a short read.
  cursor.size = size;
  // The stream's words are little-endian: read in place on such a host only.
  if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) return load_stream(cursor, nullptr);
  // On success the forest swaps this block into its backing store; on failure the block ends with
  // this function.
  return load_stream(cursor, &block);
}

// Tells whether an address lies in the block kept by load_into_memory, its end excluded. The size
// is in words, hence the factor 4; for a built or copied forest the block is empty and the answer
// is false.
bool image_classification_forest::in_backing_store(const void* p) const {
  const uint8_t* at = static_cast<const uint8_t*>(p);
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(backing_store.data());
  return !backing_store.empty() && at >= begin && at < begin + 4 * backing_store.size();
}
