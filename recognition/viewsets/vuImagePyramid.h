#pragma once
// Image pyramids of the keypoint recogniser. Level 0 is the full image; level
// i+1 has half the width and height of level i (integer division), the same
// type and channel count. A gradient pyramid adds the x and y derivatives of
// every level (16-bit signed, 3-tap aperture).

#include <memory>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

class image_pyramid {
 public:
  /// Adopts level0 (the matrix header is moved in) and allocates the other levels.
  image_pyramid(cv::Mat&& level0, int levels);
  /// Allocates every level of an image of width x height and the OpenCV type.
  image_pyramid(int width, int height, int levels, int type);
  ~image_pyramid();
  image_pyramid(const image_pyramid&) = delete;
  image_pyramid& operator=(const image_pyramid&) = delete;

  int level_count() const { return static_cast<int>(m_levels.size()); }
  cv::Mat& operator[](int level) { return *m_levels[level]; }
  const cv::Mat& operator[](int level) const { return *m_levels[level]; }
  int width(int level = 0) const;
  int height(int level = 0) const;

  /// Levels 1 .. n-1 from level 0 by Gaussian down-sampling (5x5 kernel).
  void BuildLevels();
  /// Sets (x >> i, y >> i) on every level i when (x, y) lies in level 0.
  void set_pixel(int x, int y, double value);
  void fill(double value);
  /// A region of interest on every level: (x, y, width, height) >> i on level i.
  void set_roi(int x, int y, int width, int height);
  void reset_roi();
  /// Level's region as x, y, width, height; false when none is set.
  bool get_roi(int level, int roi[4]) const;
  std::unique_ptr<image_pyramid> Clone() const;
  /// Loads an image file in a colour mode (-1, 0, 1, 2 or 4) and builds the
  /// levels; null with a message on standard error when the mode or the file is
  /// refused, or the process ends with exit code -1 when exit_on_failure is set.
  static std::unique_ptr<image_pyramid> LoadFromFile(int levels, const std::string& path,
                                                     int mode, bool exit_on_failure = false);

 private:
  std::vector<std::unique_ptr<cv::Mat>> m_levels;
  std::vector<int> m_roi;  ///< 4 per level while a region is set, else empty
};

class gradient_pyramid {
 public:
  gradient_pyramid(int width, int height, int levels);
  /// The level-0 size and level count of an existing pyramid.
  explicit gradient_pyramid(const image_pyramid& like);
  ~gradient_pyramid();
  gradient_pyramid(const gradient_pyramid&) = delete;
  gradient_pyramid& operator=(const gradient_pyramid&) = delete;

  /// Level 0 becomes the image smoothed with a Gaussian kernel x kernel (3 when
  /// negative, a plain copy when 0); then the other levels and the gradients.
  /// The image must be 8-bit grey of the pyramid's size.
  bool build(const cv::Mat& image, int kernel);
  /// Smooths level 0 in place (kernel as above), then the same.
  void build_in_place(int kernel);
  /// x and y derivatives of every level.
  void compute_gradients();

  int level_count() const { return m_image.level_count(); }
  int width(int level = 0) const { return m_image.width(level); }
  int height(int level = 0) const { return m_image.height(level); }
  image_pyramid& image() { return m_image; }
  const image_pyramid& image() const { return m_image; }
  const cv::Mat& dx(int level) const { return m_dx[level]; }
  const cv::Mat& dy(int level) const { return m_dy[level]; }

 private:
  image_pyramid m_image;
  image_pyramid m_dx;
  image_pyramid m_dy;
};

/// x x 2^(from - to).
float ScaleToLevel(float x, int from, int to);
double ScaleToLevel(double x, int from, int to);
/// Integer form by shifts. Going down (to < from): mode 0 shifts left, mode 1
/// doubles and adds 1 at each step, mode 2 gives the mean of the two.
int ShiftToLevel(int a, int from, int to, int mode);

/// Gaussian smoothing of an 8-bit image with a size x size kernel (sigma from the size).
void SmoothImage(const cv::Mat& source, cv::Mat& target, int size);
