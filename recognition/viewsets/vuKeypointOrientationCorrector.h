#pragma once
// Keypoint orientation: the dominant gradient direction around a keypoint as
// one of 18 steps of 20 degrees (a Gaussian-weighted histogram of gradient
// directions), and patches cut rotated by that step through offset tables
// computed once per corrector, so that a patch costs P x P lookups.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv {
class Mat;
}
class gradient_pyramid;
struct example_patch;

class keypoint_orientation_corrector {
 public:
  enum { steps = 18 };

  /// Tables for patches of patch_size x patch_size on `levels` pyramid levels.
  keypoint_orientation_corrector(int width, int height, int patch_size, int levels);

  /// The dominant step 0..17 at the integer point (x, y) of two 16-bit
  /// gradient images; gradients outside the images cast no vote.
  int estimate_orientation(const cv::Mat& gx, const cv::Mat& gy, int x, int y);
  /// The same as an angle in radians (step x 2 pi / 18).
  float estimate_orientation_angle(const cv::Mat& gx, const cv::Mat& gy, int x, int y);
  /// estimate_orientation over half the window: the samples whose window
  /// column plus row is even, each row read from its left end and ended at its
  /// first sample of weight 0.
  int estimate_orientation_checkerboard(const cv::Mat& gx, const cv::Mat& gy, int x, int y);
  /// Direction step and vote of every pixel of the pyramid's gradient levels,
  /// read by estimate_mapped_orientation until the next call: a frame's
  /// keypoints share most of their windows, so each gradient is looked up once.
  void map_directions(const gradient_pyramid& pyramid);
  /// estimate_orientation at (x, y) of a level of the pyramid last mapped
  /// (the same step); 0 for a level it did not have.
  int estimate_mapped_orientation(int level, int x, int y);
  /// The patch rotated by the angle (radians) around (u, v) of a level's image.
  void correct(const cv::Mat& image, float u, float v, cv::Mat& patch, float angle, int level);
  /// The patch through the offset table of (level, step); image and patch both
  /// 8-bit or both 16-bit signed. Patch pixels reading outside the image keep
  /// their value.
  void rotate_patch(const cv::Mat& image, int x, int y, cv::Mat& patch, int step, int level);
  void rotate_patch_bilinear(const cv::Mat& image, float u, float v, cv::Mat& patch, float angle);
  /// estimate_orientation then rotate_patch at the same point; returns the step.
  int estimate_and_rotate(const cv::Mat& image, const cv::Mat& gx, const cv::Mat& gy, int x,
                          int y, cv::Mat& patch, int level);

  /// x and y derivatives of an 8-bit image (3-tap aperture, 16-bit signed).
  static void compute_gradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy);
  /// Direction step of a quartered gradient (each -255..255); -1 for (0, 0).
  static int direction_step(int gy, int gx);

  int width() const { return m_width; }
  int height() const { return m_height; }
  int patch_size() const { return m_patchSize; }
  int level_count() const { return m_levels; }
  int window_size() const { return m_window; }
  int weight(int i, int j) const { return m_weights[j * m_patchSize + i]; }
  const int32_t* histogram() const { return m_histogram; }

  /// Process-wide switch (off): bilinear rotation instead of the offset tables.
  static bool use_bilinear;

 private:
  int m_width, m_height, m_patchSize, m_levels;
  // Per (level, step): the (X, Y) displacement of every patch pixel, row by row.
  std::vector<int16_t> m_displacements;
  std::vector<int32_t> m_weights;
  int m_window;
  std::vector<int32_t> m_samples;         ///< dx, dy, weight of every weighted sample
  std::vector<ptrdiff_t> m_sampleOffsets;  ///< the samples as offsets for m_sampleStep
  ptrdiff_t m_sampleStep = -1;
  int32_t m_histogram[steps];
  /// Per mapped level: each pixel's direction step (0 when it casts no vote)
  /// and its vote's magnitude (0 when none), rows of the level's width.
  struct DirectionMap {
    int width = 0, height = 0;
    std::vector<int8_t> steps;
    std::vector<int32_t> votes;
    std::vector<ptrdiff_t> offsets;  ///< the samples as offsets for the width
  };
  std::vector<DirectionMap> m_maps;
  void sample_list();
};

/// Cuts an example's patch from the pyramid level of its keypoint: rotated to
/// the keypoint's orientation (stored in the keypoint) when `orientation` is
/// set and a corrector is given, else a centred copy. `mapped`: the corrector
/// has mapped this pyramid's directions (map_directions) since it last changed.
void ExtractPatch(bool orientation, keypoint_orientation_corrector* corrector,
                  example_patch& example, const gradient_pyramid& pyramid, bool mapped = false);
