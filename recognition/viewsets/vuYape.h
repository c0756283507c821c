#pragma once
// Keypoint detector of the planar recogniser. Every pixel gets a signed ring
// score: a pixel clearly brighter or darker than a digital circle around it,
// with a pattern along the circle that a blob or a corner produces and an edge
// does not. Keypoints are the local extrema of the score with enough non-zero
// neighbours. pyr_yape runs the detector on every level of a Gaussian pyramid.
// Coordinates of a keypoint are in the pixels of its level.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cv {
class Mat;
}
class image_pyramid;

/// The detector's output record (48 bytes).
struct keypoint {
  float u = 0, v = 0;
  float level = 0;        ///< pyramid level as a number
  float score = 0;        ///< |ring score|
  float orientation = 0;  ///< radians, set by the orientation corrector
  float scale = 1;
  int32_t class_index = -1;
  int32_t index = -1;
  float reserved[4] = {0, 0, 0, 0};
};

class yape {
 public:
  enum { max_radius = 19, grid_cells = 4, max_per_cell = 1000 };

  yape(int width, int height);
  virtual ~yape();
  yape(const yape&) = delete;
  yape& operator=(const yape&) = delete;

  /// Detects on one 8-bit image; writes at most max keypoints and returns their
  /// count. The image is smoothed first unless a smoothed copy is given.
  int detect(const cv::Mat& image, keypoint* out, int max, const cv::Mat* smoothed = nullptr);

  /// 1 .. 19 (clamped).
  void set_radius(int radius);
  int get_radius() const { return m_radius; }
  void set_threshold(int threshold) { m_threshold = threshold; }
  int get_threshold() const { return m_threshold; }
  void set_use_bins(bool use) { m_useBins = use; }
  bool get_use_bins() const { return m_useBins; }
  void set_minimal_neighbour_number(int n) { m_minNeighbours = n; }
  void set_use_subpixel(bool use) { m_subpixel = use; }
  /// Empties the keypoint store.
  void reset();

  /// The digital circle of a radius as (dx, dy) pairs, the first two repeated
  /// at its end (ring index n is point 0, n + 1 is point 1).
  static const std::vector<int>& ring(int radius);
  /// Number of points of the circle (4, 12, 16, 20, 28, 32, 40 for radii 1 to 7).
  static int ring_size(int radius);
  /// Gaussian kernel the detector smooths with: 3 below radius 5, 5 for 5 and 6, 7 from 7.
  static int smoothing_kernel(int radius);

  /// Ring score of the pixel at p of an image with the given row step (0 when rejected).
  int ring_score(const uint8_t* p, const int* offsets, int n) const;
  /// The simpler ring test: false when two ring points n/2 - 2 to n/2 + 2
  /// steps apart are both within the threshold of the pixel at p.
  bool simple_ring_test(const uint8_t* p, const int* offsets, int n) const;

  /// Writes a colour copy of the image with a circle at every keypoint
  /// (level-0 pixels); false when the file is not written.
  static bool save_image_of_detected_points(const std::string& path, const cv::Mat& image,
                                            const keypoint* points, int count);

 protected:
  /// Ring offsets of the current radius on a level whose images have this row
  /// step (n + 2 entries). A level's tables (every radius) are built once per
  /// step, that is once per image size, and kept.
  const std::vector<int>& ring_offsets(int step, int level = 0);
  /// Scores of every pixel of the scanned band (narrowed to the region of
  /// interest x, y, width, height when one is given); 0 outside it and under a zero mask.
  void raw_detect(const cv::Mat& image, cv::Mat& scores, const cv::Mat* mask,
                  const int* roi = nullptr, int level = 0);
  /// Keypoints among the scores of one level.
  void collect(const cv::Mat& scores, int level);
  int pick_best(keypoint* out, int max);
  /// A singular Newton step (or one that is not finite) leaves the score as it
  /// is and moves the point by half a pixel, like a step of more than a pixel.
  void subpixel(const cv::Mat& image, const cv::Mat& scores, keypoint& point, int level = 0);

  /// Ring offsets of radii 1 to 19 for one row step.
  struct ring_tables {
    int step = -1;
    std::vector<int> offsets[max_radius + 1];
  };
  /// Builds a level's tables for a row step.
  void build_ring_tables(int level, int step);

  int m_width, m_height;
  int m_radius = 7;
  int m_threshold = 10;
  int m_minNeighbours = 3;
  bool m_useBins = true;
  bool m_subpixel = false;
  std::unique_ptr<cv::Mat> m_scores;
  std::unique_ptr<cv::Mat> m_work;
  std::vector<keypoint> m_cells[grid_cells * grid_cells];
  std::vector<keypoint> m_all;
  std::vector<ring_tables> m_rings;  ///< one per pyramid level (one for yape)
  int m_ringBuilds = 0;              ///< tables built so far, every level counted
};

class pyr_yape : public yape {
 public:
  pyr_yape(int width, int height, int levels);
  ~pyr_yape() override;

  /// Detects over a pyramid: the image is smoothed into level 0 of the given
  /// pyramid (the detector's own when null), the levels are built, and keypoints
  /// are searched on every level where the mask (8-bit, image size) is non-zero.
  int detect(const cv::Mat& image, keypoint* out, int max, image_pyramid* pyramid = nullptr,
             const cv::Mat* mask = nullptr);
  int level_count() const { return m_levels; }
  /// Prints on standard output, for every level, "Level <l>: <count> keypoints
  /// (<percentage>%)" of the keypoints given.
  void stat_points(const keypoint* points, int count) const;

 private:
  int m_levels;
  std::unique_ptr<image_pyramid> m_scorePyramid;
  std::unique_ptr<image_pyramid> m_ownPyramid;
  std::unique_ptr<image_pyramid> m_maskPyramid;
};

/// One detection with a temporary detector of the image's size.
int DetectKeypointsOnce(const cv::Mat& image, keypoint* out, int max, int radius, int threshold);
