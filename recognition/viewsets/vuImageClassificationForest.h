#pragma once
// Randomized-tree keypoint classifier. Every inner node compares two pixels of
// a square grey patch, every leaf holds a sparse probability distribution over
// the classes (model points). Trees are grown at random; training fills the
// leaves from generated views.
//
// Forest stream (little-endian, 32-bit words; file and memory forms alike):
//   "VUBZ", int32 1234, int32 width, height, class count, int32 tree count T,
//   T x { int32 width, height, class count, int32 d,
//         2^d nodes (int32 first offset, second offset; record 0 unused),
//         2^d leaves (int32 n, n x int32 class, n x float32 probability, int32 best) },
//   class count x float32 weights, thresholds, misclassification rates.
// Readers check every size, count, node offset and class index before use and
// leave the classifier unchanged on any failure.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cv {
class Mat;
}
class example_generator;
class keypoint_orientation_corrector;
struct StreamSink;

/// (stage, index, count): stage 0 model views, 1 tree growing, 2 refinement, 3 test.
using ProgressCallback = void (*)(int stage, int index, int count);

/// Where a program sends the forest's reports; null members keep the engine's
/// (check-site assertions, no progress lines). Set once at start-up.
struct vusForestReporting {
  /// A failed check or a refused stream: (operation, source file, line,
  /// category, sentence). Set, it also reports a stream of another id or version.
  void (*failure)(const char* function, const char* file, int line, const char* category,
                  const char* sentence) = nullptr;
  /// One formatted progress or statistics text of building, testing and refining.
  void (*progress)(const char* file, int line, const char* text) = nullptr;
  /// Set, growing a tree logs each node and leaf it makes at warning level.
  bool treeNodes = false;
  /// Without `progress`: the refinement's texts alone, as records (no line
  /// ends: "FOREST REFINEMENT: %d...    \r", "Reweighted refinement:", "Forest
  /// refinement done (...).            ").
  void (*refinement)(const char* file, int line, const char* text) = nullptr;
};
void SetForestReporting(const vusForestReporting& reporting);

/// Read position in a block of stream bytes.
struct vusStreamCursor {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  size_t remaining() const { return pos <= size ? size - pos : 0; }
};

class image_classifier {
 public:
  explicit image_classifier(ProgressCallback progress = nullptr);
  image_classifier(int width, int height, int class_count, ProgressCallback progress);
  virtual ~image_classifier();
  image_classifier(const image_classifier&) = delete;
  image_classifier& operator=(const image_classifier&) = delete;

  virtual void release() = 0;
  /// Memory form: reads at the cursor and advances it past what was read.
  virtual bool load(vusStreamCursor& cursor) = 0;
  /// FILE form: reads from the stream's position, leaves it after the stream.
  virtual bool load(FILE* file);
  /// Opens the file "rb" and reads the FILE form; false when it cannot be opened.
  virtual bool load(const std::string& name);
  /// Memory form: appends the stream's bytes.
  virtual bool save(std::vector<uint8_t>& out) const = 0;
  virtual bool save(FILE* file) const;
  virtual bool save(const std::string& name) const;
  virtual bool refine(example_generator* generator, bool orientation,
                      keypoint_orientation_corrector* corrector, int views) = 0;
  virtual bool test(example_generator* generator, bool orientation,
                    keypoint_orientation_corrector* corrector, int views) = 0;
  /// Class of a patch (8-bit, width x height); score: its probability.
  virtual int classify(const cv::Mat& patch, float* score) const = 0;

  int get_width() const { return width; }
  int get_height() const { return height; }
  int get_class_number() const { return class_number; }

 protected:
  /// Width, height and class count, checked against their bounds.
  bool load_header(vusStreamCursor& cursor, const char* function);
  bool write_header(StreamSink& sink) const;
  /// Name the FILE and named-file loads report under.
  virtual const char* load_operation() const { return "image_classifier::load"; }
  /// Pixels of a patch usable by the node offsets, null for a patch of another shape.
  const uint8_t* patch_pixels(const cv::Mat& patch) const;

  ProgressCallback progress;
  int32_t width = 0, height = 0, class_number = 0;
  bool owns_arrays = true;
};

class image_classification_tree : public image_classifier {
 public:
  struct tree_leaf {
    int32_t n = 0;     ///< entries
    int32_t best = 0;  ///< class of the highest probability
    /// n entries each, in the tree's own arrays or in the block of a forest
    /// loaded from a named file.
    int32_t* classes = nullptr;
    float* probabilities = nullptr;
  };

  explicit image_classification_tree(ProgressCallback progress = nullptr);
  /// d = depth - 1 test levels; no nodes or leaves until grown or loaded.
  image_classification_tree(int width, int height, int class_count, int depth,
                            ProgressCallback progress);
  ~image_classification_tree() override;

  void release() override;
  bool load(vusStreamCursor& cursor) override;
  using image_classifier::load;
  bool save(std::vector<uint8_t>& out) const override;
  bool save(FILE* file) const override;
  using image_classifier::save;
  /// Writes the stream section by section; false when a section was not written.
  bool write(StreamSink& sink) const;
  const char* load_operation() const override { return "image_classification_tree::load"; }
  bool refine(example_generator* generator, bool orientation,
              keypoint_orientation_corrector* corrector, int views) override;
  bool test(example_generator* generator, bool orientation,
            keypoint_orientation_corrector* corrector, int views) override;
  int classify(const cv::Mat& patch, float* score) const override;

  /// Random node tests; every leaf gets every class with probability 0.
  bool buildRandomTree();
  /// Leaf number reached by a patch of width x height bytes.
  int FindLeaf(const uint8_t* patch) const {
    const int leaves = 1 << d;
    int k = 1;
    while (k < leaves) k = 2 * k + (TestNode(k, patch) ? 1 : 0);
    return k - leaves;
  }
  /// True when the second pixel is strictly darker than the first.
  bool TestNode(int k, const uint8_t* patch) const {
    return patch[node_data[2 * k + 1]] < patch[node_data[2 * k]];
  }
  /// Probabilities times the class weights, normalised per leaf; best updated.
  void NormalizeLeaves(const float* weights);
  /// Keeps only the entries of a probability above the floor (0: positive).
  void CompactLeaves(float floor = 0.0f);
  /// Adds 1 to the entry of the class at a leaf (before compaction).
  void AddExample(int leaf, int class_index);
  /// Adds every entry of a leaf to the class sums.
  void AccumulateLeaf(int leaf, float* sums) const {
    const tree_leaf& l = leaves[leaf];
    for (int32_t i = 0; i < l.n; ++i) sums[l.classes[i]] += l.probabilities[i];
  }

  int get_d() const { return d; }
  int node_count() const { return node_data ? 1 << d : 0; }
  const tree_leaf& leaf(int i) const { return leaves[i]; }
  int leaf_count() const { return static_cast<int>(leaves.size()); }
  int32_t node_offset(int k, int which) const { return node_data[2 * k + which]; }
  const int32_t* leaf_classes(int i) const { return leaves[i].classes; }
  const float* leaf_probabilities(int i) const { return leaves[i].probabilities; }
  /// False when the nodes and leaf entries lie in a forest's block.
  bool owns_its_arrays() const { return owns_arrays; }

 private:
  friend class image_classification_forest;
  /// The memory form; with `block` (the cursor's own, writable, 4-byte aligned
  /// bytes) the nodes and leaf entries stay in it instead of being copied.
  bool load_stream(vusStreamCursor& cursor, uint8_t* block);
  /// The leaves' entries point into the tree's own arrays, leaf after leaf.
  void point_leaves_at_own_entries();

  int32_t d = 0;
  int32_t* node_data = nullptr;  ///< 2 per record, records 0 .. 2^d - 1
  std::vector<tree_leaf> leaves;
  // Own storage: the nodes, and the entries of every leaf contiguous (one
  // allocation per tree, not per leaf). Empty where a forest's block holds them.
  std::vector<int32_t> nodes;
  std::vector<int32_t> classes;
  std::vector<float> probabilities;
};

class image_classification_forest : public image_classifier {
 public:
  explicit image_classification_forest(ProgressCallback progress = nullptr);
  image_classification_forest(int width, int height, int class_count, int depth, int tree_count,
                              ProgressCallback progress);
  ~image_classification_forest() override;

  void release() override;
  bool load(vusStreamCursor& cursor) override;
  using image_classifier::load;
  bool save(std::vector<uint8_t>& out) const override;
  bool save(FILE* file) const override;
  using image_classifier::save;
  bool refine(example_generator* generator, bool orientation,
              keypoint_orientation_corrector* corrector, int views) override;
  bool test(example_generator* generator, bool orientation,
            keypoint_orientation_corrector* corrector, int views) override;
  int classify(const cv::Mat& patch, float* score) const override;

  /// Grows the trees and allocates the per-class arrays.
  bool create_trees_at_random();
  /// Leaf entries of a lower probability are dropped when refine ends: they
  /// barely move a class's score, and a deep forest of short leaves is
  /// classified faster (fewer entries summed, fewer cache lines read).
  void set_leaf_probability_floor(float floor) { leaf_floor = floor; }
  /// Class probabilities averaged over the trees (tree_count 0: all) into
  /// class-count floats.
  void posterior(const uint8_t* patch, float* probabilities, int tree_count = 0) const;
  std::unique_ptr<float[]> new_posterior(const uint8_t* patch, int tree_count = 0) const;
  /// Class of highest probability (lowest index among equal maxima), -1 without classes.
  int classify(const uint8_t* patch, float* score, int tree_count = 0) const;
  /// Reads the whole file into one block and loads its memory form; the trees'
  /// nodes and leaf entries stay in the block, which the forest keeps.
  bool load_into_memory(const std::string& name);
  /// Whether p lies in the block a load_into_memory keeps.
  bool in_backing_store(const void* p) const;

  int get_tree_number() const { return static_cast<int>(trees.size()); }
  int get_depth() const { return depth; }
  const image_classification_tree& tree(int i) const { return *trees[i]; }
  const std::vector<float>& get_weights() const { return weights; }
  const std::vector<float>& get_thresholds() const { return thresholds; }
  const std::vector<float>& get_misclassification_rates() const { return misclassification_rates; }
  bool is_refined() const { return refined; }

 protected:
  // The allocations of a load, each of which may throw std::bad_alloc.
  virtual void allocate_tree_array(std::vector<std::unique_ptr<image_classification_tree>>& array,
                                   size_t count);
  virtual std::unique_ptr<image_classification_tree> allocate_tree();
  virtual void allocate_class_array(std::vector<float>& array, size_t count);

 private:
  bool write(StreamSink& sink) const;
  /// With `store`, the cursor's bytes are its words: the trees are read in place
  /// and the store becomes the forest's backing store on success.
  bool load_stream(vusStreamCursor& cursor, std::vector<uint32_t>* store);
  const char* load_operation() const override { return "image_classification_forest::load"; }
  std::vector<uint32_t> backing_store;  ///< the block of load_into_memory (32-bit words)
  int32_t depth = 0;
  int32_t requested_trees = 0;
  std::vector<std::unique_ptr<image_classification_tree>> trees;
  std::vector<float> weights, thresholds, misclassification_rates;
  bool refined = false;
  float leaf_floor = 0.0f;
};
