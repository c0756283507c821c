/*
 * Keeps a stack of OpenCV matrices in which each level halves the one before, and joins three such
 * stacks to hold a grey image with its x and y derivatives. The constructors allocate the levels
 * and BuildLevels fills the smaller ones from level 0, so it must run again after level 0 is
 * written directly. A gradient pyramid smooths, down-samples and differentiates in that order,
 * since each stage reads the result of the one before. The free functions at the end carry
 * coordinates between levels.
 */
#include "recognition/viewsets/vuImagePyramid.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

#include "core/Log/vuLogConsole.h"

namespace {
const char* const kUnknownColourFormat = "%s: unable to load image, unknown color format.\n";
const char* const kUnableToLoad = "%s: unable to load image.\n";
}  // namespace

// A count below 1 becomes 1, so level 0 exists and width(0) is valid. The smaller levels are
// allocated without being initialised: 640 x 480 with 3 levels adds 320 x 240 and 160 x 120.
image_pyramid::image_pyramid(cv::Mat&& level0, int levels) {
  if (levels < 1) levels = 1;
  m_levels.push_back(std::make_unique<cv::Mat>(std::move(level0)));
  for (int i = 1; i < levels; ++i) {
    const cv::Mat& above = *m_levels.back();
    m_levels.push_back(std::make_unique<cv::Mat>(above.rows / 2, above.cols / 2, above.type()));
  }
}

image_pyramid::image_pyramid(int width, int height, int levels, int type)
    : image_pyramid(cv::Mat(height, width, type, cv::Scalar::all(0)), levels) {}

image_pyramid::~image_pyramid() = default;

int image_pyramid::width(int level) const { return m_levels[level]->cols; }
int image_pyramid::height(int level) const { return m_levels[level]->rows; }

void image_pyramid::BuildLevels() {
  for (size_t i = 1; i < m_levels.size(); ++i) {
    const cv::Mat& above = *m_levels[i - 1];
    cv::Mat& level = *m_levels[i];
    // Halving a side of 1 gives 0, so a small image ends in empty levels, which pyrDown cannot
    // take.
    if (above.cols < 2 || above.rows < 2 || level.empty()) {
      level.setTo(cv::Scalar::all(0));
      continue;
    }
    // The explicit size matters: by default pyrDown rounds up, turning a side of 5 into 3 instead
    // of the 2 allocated.
    cv::pyrDown(above, level, level.size());
  }
}

void image_pyramid::set_pixel(int x, int y, double value) {
  if (x < 0 || y < 0 || x >= width(0) || y >= height(0)) return;
  for (size_t i = 0; i < m_levels.size(); ++i) {
    cv::Mat& level = *m_levels[i];
    // The shift can land past the edge: in an image 5 wide, x = 4 maps to 2 on level 1, whose
    // width is 2, so the test below skips it.
    const int lx = x >> i, ly = y >> i;
    if (lx < level.cols && ly < level.rows)
      level(cv::Rect(lx, ly, 1, 1)).setTo(cv::Scalar::all(value));
  }
}

void image_pyramid::fill(double value) {
  for (auto& level : m_levels) level->setTo(cv::Scalar::all(value));
}

void image_pyramid::set_roi(int x, int y, int width, int height) {
  m_roi.clear();
  for (size_t i = 0; i < m_levels.size(); ++i)
    for (int v : {x, y, width, height}) m_roi.push_back(v >> i);
}

void image_pyramid::reset_roi() { m_roi.clear(); }

bool image_pyramid::get_roi(int level, int roi[4]) const {
  if (m_roi.empty() || level < 0 || level >= level_count()) return false;
  std::copy(m_roi.begin() + 4 * level, m_roi.begin() + 4 * level + 4, roi);
  return true;
}

std::unique_ptr<image_pyramid> image_pyramid::Clone() const {
  auto copy = std::make_unique<image_pyramid>(m_levels[0]->clone(), level_count());
  // Copied rather than rebuilt, so lower levels changed by set_pixel keep their values.
  for (int i = 1; i < level_count(); ++i) m_levels[i]->copyTo((*copy)[i]);
  copy->m_roi = m_roi;
  return copy;
}

std::unique_ptr<image_pyramid> image_pyramid::LoadFromFile(int levels, const std::string& path,
                                                           int mode, bool exit_on_failure) {
  int flags;
  // The accepted numbers equal OpenCV's own flag values, but a combination such as 6 is refused
  // before the file is opened.
  switch (mode) {
    case 0: flags = cv::IMREAD_GRAYSCALE; break;
    case 1: flags = cv::IMREAD_COLOR; break;
    case 2: flags = cv::IMREAD_ANYDEPTH; break;
    case 4: flags = cv::IMREAD_ANYCOLOR; break;
    case -1: flags = cv::IMREAD_UNCHANGED; break;
    default:
      LogConsoleError(kUnknownColourFormat, path.c_str());
      if (exit_on_failure) std::exit(-1);
      return nullptr;
  }
  cv::Mat image = cv::imread(path, flags);
  if (image.empty()) {
    LogConsoleError(kUnableToLoad, path.c_str());
    if (exit_on_failure) std::exit(-1);
    return nullptr;
  }
  auto pyramid = std::make_unique<image_pyramid>(std::move(image), levels);
  pyramid->BuildLevels();
  return pyramid;
}

gradient_pyramid::gradient_pyramid(int width, int height, int levels)
    : m_image(width, height, levels, CV_8UC1),
      m_dx(width, height, levels, CV_16SC1),
      m_dy(width, height, levels, CV_16SC1) {}

gradient_pyramid::gradient_pyramid(const image_pyramid& like)
    : gradient_pyramid(like.width(0), like.height(0), like.level_count()) {}

gradient_pyramid::~gradient_pyramid() = default;

void SmoothImage(const cv::Mat& source, cv::Mat& target, int size) {
  if (size < 0) size = 3;
  if (size == 0) {
    source.copyTo(target);
    return;
  }
  // GaussianBlur accepts odd sizes only, so 4 becomes 5.
  if (size % 2 == 0) ++size;
  cv::GaussianBlur(source, target, cv::Size(size, size), 0, 0, cv::BORDER_REPLICATE);
}

bool gradient_pyramid::build(const cv::Mat& image, int kernel) {
  if (image.type() != CV_8UC1 || image.cols != width(0) || image.rows != height(0)) return false;
  SmoothImage(image, m_image[0], kernel);
  m_image.BuildLevels();
  compute_gradients();
  return true;
}

void gradient_pyramid::build_in_place(int kernel) {
  if (kernel != 0) {
    // Smoothing reads from a copy so that source and target do not share pixels.
    cv::Mat copy = m_image[0].clone();
    SmoothImage(copy, m_image[0], kernel);
  }
  m_image.BuildLevels();
  compute_gradients();
}

void gradient_pyramid::compute_gradients() {
  for (int i = 0; i < level_count(); ++i) {
    // Sobel raises an error on an empty matrix, and small images can have empty levels.
    if (m_image[i].empty()) continue;
    cv::Sobel(m_image[i], m_dx[i], CV_16S, 1, 0, 1);
    cv::Sobel(m_image[i], m_dy[i], CV_16S, 0, 1, 1);
  }
}

float ScaleToLevel(float x, int from, int to) {
  if (from == to) return x;
  return from > to ? x * static_cast<float>(1 << (from - to))
                   : x / static_cast<float>(1 << (to - from));
}

double ScaleToLevel(double x, int from, int to) {
  if (from == to) return x;
  return from > to ? x * static_cast<double>(1 << (from - to))
                   : x / static_cast<double>(1 << (to - from));
}

int ShiftToLevel(int a, int from, int to, int mode) {
  if (to > from) return a >> (to - from);
  if (to == from) return a;
  const int steps = from - to;
  const int plain = a * (1 << steps);
  int odd = a;
  // Each doubling adds 1, which reaches the last pixel of the block that a covers: a = 3 from
  // level 2 to 0 gives plain 12, odd 7 then 15, and a mean of 13.
  for (int i = 0; i < steps; ++i) odd = 2 * odd + 1;
  switch (mode) {
    case 0: return plain;
    case 1: return odd;
    default: return (plain + odd) >> 1;
  }
}
