/*
 * Renders random affine views of an 8-bit model image and cuts labelled patches around given model
 * points. SetImage has to come first: it stores the model and a marked copy and sizes the view and
 * its pyramid. Each generate call then draws an affinity into m_a, warps the marked copy through
 * it, builds the pyramid and maps the points through the same m_a, so positions match pixels. The
 * patches live in a pool owned by the generator; release makes them reusable, after which earlier
 * pointers may show new contents. Noise and background bytes come from precomputed tables read
 * through one shared cursor.
 */
#include "recognition/viewsets/vuAffineImageGenerator.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/Base/vuRandom.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Image/vuImageUtils.h"
#include "recognition/viewsets/vuImagePyramid.h"
#include "recognition/viewsets/vuKeypointOrientationCorrector.h"

namespace {
const char* const kNoScalePair =
    "affine_image_generator: no pair of scales in [%g, %g] x [%g, %g] has a product in [%g, %g]\n";
}  // namespace

// ---------------------------------------------------------------- example patch

example_patch::example_patch(int patch_size)
    : patch(std::make_unique<cv::Mat>(patch_size, patch_size, CV_8UC1, cv::Scalar(0))) {}

example_patch::~example_patch() = default;

example_generator::~example_generator() = default;

// The base version offers no examples; it clears the set so that no old pointers remain in it.
bool example_generator::generate(bool, keypoint_orientation_corrector*,
                                 std::vector<example_patch*>& set) {
  set.clear();
  return false;
}

void example_generator::release() {}

// ---------------------------------------------------------------- generator

affine_image_generator::affine_image_generator()
    : m_model(std::make_unique<cv::Mat>()),
      m_marked(std::make_unique<cv::Mat>()),
      m_view(std::make_unique<cv::Mat>()) {
  m_pointBuffer.reserve(point_buffer_size);
  // Fills both tables, so WarpView can read them even if no noise level is ever chosen.
  SetNoiseLevel(20);
}

affine_image_generator::~affine_image_generator() = default;

// For a non-negative vuRand the result lies in [0, 1): the largest value is 32766 / 32767.
float affine_image_generator::Uniform() {
  return static_cast<float>(vuRand() % 32767) / 32767.0f;
}

int affine_image_generator::NextCursor() {
  const int at = m_cursor;
  // Wrapping to a random entry from 1 to 6 instead of 0 shifts each pass through the tables, so
  // their pattern does not repeat at a fixed period.
  m_cursor = (m_cursor + 1 >= noise_table_size) ? vuRand() % 6 + 1 : m_cursor + 1;
  return at;
}

void affine_image_generator::SetNoiseLevel(int amplitude) {
  m_noiseLevel = amplitude;
  m_cursor = 0;
  m_noise.resize(noise_table_size);
  m_bytes.resize(noise_table_size);
  for (int i = 0; i < noise_table_size; ++i) {
    // Two numbers are drawn per entry even at amplitude 0, so the same random sequence gives the
    // same background bytes at every noise level. An amplitude of 20 maps the first draw to
    // -20..19.
    const int first = vuRand();
    const int second = vuRand();
    // A negative amplitude keeps the remainder's sign rule: values in [-a, -3a).
    m_noise[i] = amplitude != 0
                     ? static_cast<int16_t>(first % (2 * int64_t{amplitude}) - amplitude)
                     : 0;
    m_bytes[i] = static_cast<uint8_t>(second % 256);
  }
}

bool affine_image_generator::HasImage() const { return !m_model->empty(); }
int affine_image_generator::ViewWidth() const { return m_view->cols; }
int affine_image_generator::ViewHeight() const { return m_view->rows; }

// Rejects anything but a non-empty 8-bit single-channel image, leaving the earlier state intact. A
// negative width or a height of zero or less makes the view as large as the model.
bool affine_image_generator::SetImage(const cv::Mat& model, const int corners[8], int view_width,
                                      int view_height) {
  if (model.empty() || model.type() != CV_8UC1) return false;
  model.copyTo(*m_model);
  model.copyTo(*m_marked);
  if (view_width < 0 || view_height <= 0)
    model.copyTo(*m_view);
  else
    m_view->create(view_height, view_width, CV_8UC1);
  // The pyramid is sized for the view, so it has to be replaced whenever the view is set up again.
  m_pyramid = std::make_unique<gradient_pyramid>(m_view->cols, m_view->rows, m_levels);
  SetRegion(corners);
  return true;
}

// Uses the whole image as region. Unlike SetRegion, it neither smooths the marked copy nor paints
// a border into it.
bool affine_image_generator::SetImage(const cv::Mat& model) {
  if (model.empty() || model.type() != CV_8UC1) return false;
  model.copyTo(*m_model);
  model.copyTo(*m_marked);
  model.copyTo(*m_view);
  m_pyramid = std::make_unique<gradient_pyramid>(m_view->cols, m_view->rows, m_levels);
  const float w = static_cast<float>(model.cols - 1), h = static_cast<float>(model.rows - 1);
  const float whole[8] = {0, 0, w, 0, w, h, 0, h};
  std::copy(whole, whole + 8, m_corners);
  return true;
}

void affine_image_generator::SetRegion(const int corners[8]) {
  if (m_model->empty()) return;
  const int w = m_model->cols, h = m_model->rows;
  // Null corners or a negative first coordinate select the whole image.
  if (!corners || corners[0] < 0) {
    const float whole[8] = {0, 0, float(w - 1), 0, float(w - 1), float(h - 1), 0, float(h - 1)};
    std::copy(whole, whole + 8, m_corners);
  } else {
    for (int i = 0; i < 8; ++i) m_corners[i] = static_cast<float>(corners[i]);
  }
  // Starts again from the untouched model, so repeated calls do not accumulate smoothing or old
  // borders.
  cv::medianBlur(*m_model, *m_marked, 3);
  const float* c = m_corners;  // tl (0, 1), tr (2, 3), br (4, 5), bl (6, 7)
  for (int y = 0; y < h; ++y) {
    uint8_t* row = m_marked->ptr<uint8_t>(y);
    for (int x = 0; x < w; ++x) {
      // A pixel must lie strictly inside all four sides, which keeps the upright rectangle that
      // fits between the corners. For a whole image 100 pixels wide, columns 1 to 98 remain.
      const bool outside = x <= c[0] || x <= c[6] || x >= c[2] || x >= c[4] || y <= c[1] ||
                           y <= c[3] || y >= c[5] || y >= c[7];
      if (outside)
        row[x] = 128;
      else if (row[x] == 128)
        row[x] = 127;
    }
  }
}

// Tests against the bounding box of the corners, less two pixels on each side: corners from 0 to
// 99 accept 2 to 97.
bool affine_image_generator::InRegion(float x, float y) const {
  const float* c = m_corners;
  const float minU = std::min({c[0], c[2], c[4], c[6]}), maxU = std::max({c[0], c[2], c[4], c[6]});
  const float minV = std::min({c[1], c[3], c[5], c[7]}), maxV = std::max({c[1], c[3], c[5], c[7]});
  return minU + 2 <= x && x <= maxU - 2 && minV + 2 <= y && y <= maxV - 2;
}

void affine_image_generator::GetCorners(int corners[8]) const {
  // A corner read as an int near its limit may round past it as a float.
  for (int i = 0; i < 8; ++i)
    corners[i] = static_cast<int>(std::min(std::max(static_cast<double>(m_corners[i]),
                                                    static_cast<double>(INT_MIN)),
                                           static_cast<double>(INT_MAX)));
}

void affine_image_generator::SetThetaRange(float min, float max) { m_theta[0] = min, m_theta[1] = max; }
void affine_image_generator::SetPhiRange(float min, float max) { m_phi[0] = min, m_phi[1] = max; }

void affine_image_generator::SetScaleRanges(float min1, float max1, float min2, float max2) {
  m_scales[0] = min1, m_scales[1] = max1, m_scales[2] = min2, m_scales[3] = max2;
  m_useProduct = false;
}

void affine_image_generator::SetScaleRangesWithProduct(float min1, float max1, float min2,
                                                       float max2, float minProduct,
                                                       float maxProduct) {
  // Has to precede the flag below, because SetScaleRanges switches the product limit off.
  SetScaleRanges(min1, max1, min2, max2);
  m_product[0] = minProduct, m_product[1] = maxProduct;
  m_useProduct = true;
}

// The share is a probability and the tilts are angles in radians. The cap of 1.4 keeps the cosine
// at about 0.17 or more, so the second scale cannot collapse to zero, and the upper tilt is never
// below the lower one.
void affine_image_generator::SetSteepViews(float share, float minTilt, float maxTilt) {
  m_steep[0] = std::min(std::max(share, 0.0f), 1.0f);
  m_steep[1] = std::min(std::max(minTilt, 0.0f), 1.4f);
  m_steep[2] = std::min(std::max(maxTilt, m_steep[1]), 1.4f);
}

void affine_image_generator::SetLevelNumber(int levels) {
  m_levels = std::max(levels, 1);
  if (!m_view->empty())
    m_pyramid = std::make_unique<gradient_pyramid>(m_view->cols, m_view->rows, m_levels);
}

// Keeps the caller's pointer without copying, so the array must outlive its use by generate. A
// null pointer or a count of zero or less means no points.
void affine_image_generator::SetModelPoints(const model_point* points, int count) {
  m_points = count > 0 ? points : nullptr;
  m_pointCount = points ? std::max(count, 0) : 0;
}

// Also detaches any array given to SetModelPoints.
void affine_image_generator::EmptyPointBuffer() {
  m_pointBuffer.clear();
  m_points = m_pointBuffer.data();
  m_pointCount = 0;
}

// Returns false once the buffer is full. A successful call makes the buffer the active point list,
// replacing an array set through SetModelPoints.
bool affine_image_generator::AddPoint(double u, double v, float level, int classIndex) {
  if (m_pointBuffer.size() >= static_cast<size_t>(point_buffer_size)) return false;
  model_point p;
  p.u = u, p.v = v, p.level = level, p.class_index = classIndex;
  m_pointBuffer.push_back(p);
  m_points = m_pointBuffer.data();
  m_pointCount = static_cast<int>(m_pointBuffer.size());
  return true;
}

// With the view centre as offset, ViewToModel returns its input: the centre is subtracted and
// added back.
void affine_image_generator::ResetAffinity() {
  const float a[6] = {1, 0, float(m_view->cols / 2), 0, 1, float(m_view->rows / 2)};
  SetAffinity(a);
}

void affine_image_generator::SetAffinity(const float a[6]) { std::copy(a, a + 6, m_a); }

// The affinity acts about the view centre, and a[2], a[5] give the model point seen there. The
// centre uses integer halves, 320 for a width of 641, and ModelToView and WarpView must round the
// same way.
void affine_image_generator::ViewToModel(float x, float y, float& u, float& v) const {
  const float dx = x - static_cast<float>(m_view->cols / 2);
  const float dy = y - static_cast<float>(m_view->rows / 2);
  u = m_a[0] * dx + m_a[1] * dy + m_a[2];
  v = m_a[3] * dx + m_a[4] * dy + m_a[5];
}

// Inverts ViewToModel by the 2 x 2 determinant. When that is zero or not finite it returns false
// and leaves x and y unset.
bool affine_image_generator::ModelToView(float u, float v, float& x, float& y) const {
  const float det = m_a[0] * m_a[4] - m_a[3] * m_a[1];
  if (det == 0.0f || !std::isfinite(det)) return false;
  x = ((u - m_a[2]) * m_a[4] - (v - m_a[5]) * m_a[1]) / det + static_cast<float>(m_view->cols / 2);
  y = ((v - m_a[5]) * m_a[0] - (u - m_a[2]) * m_a[3]) / det + static_cast<float>(m_view->rows / 2);
  return true;
}

// Works in two passes: the first affinity has no shift and shows where the region's corners land,
// the second adds a shift that brings the region to a view edge. False means that no acceptable
// pair of scales was found.
bool affine_image_generator::RandomAffinity() {
  const int w = m_view->cols, h = m_view->rows;
  const float theta = m_theta[0] + (m_theta[1] - m_theta[0]) * Uniform();
  const float phi = m_phi[0] + (m_phi[1] - m_phi[0]) * Uniform();
  float s1 = m_scales[0] + (m_scales[1] - m_scales[0]) * Uniform();
  float s2 = m_scales[2] + (m_scales[3] - m_scales[2]) * Uniform();
  if (m_useProduct) {
    int draws = 1;
    // Pairs are redrawn until their product fits. The draw limit ends the loop when the ranges
    // make that impossible.
    while (s1 * s2 < m_product[0] || s1 * s2 > m_product[1]) {
      if (draws++ >= max_scale_draws) {
        LogConsoleProgramError(kNoScalePair, m_scales[0], m_scales[1], m_scales[2], m_scales[3],
                     m_product[0], m_product[1]);
        return false;
      }
      s1 = m_scales[0] + (m_scales[1] - m_scales[0]) * Uniform();
      s2 = m_scales[2] + (m_scales[3] - m_scales[2]) * Uniform();
    }
  }
  // Replaces the second scale after the product test, so steep views are not bound by the product
  // limits: s1 = 1 with a tilt of 1 gives s2 of about 0.54. A share of 0 consumes no random
  // number.
  if (m_steep[0] > 0 && Uniform() < m_steep[0])
    s2 = s1 * std::cos(m_steep[1] + (m_steep[2] - m_steep[1]) * Uniform());
  AffineFromParameters(m_a, w / 2, h / 2, theta, phi, s1, s2, 0, 0);
  float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
  for (int i = 0; i < 4; ++i) {
    float x, y;
    // A singular affinity is kept: its view gives no example (see generate).
    if (!ModelToView(m_corners[2 * i], m_corners[2 * i + 1], x, y)) return true;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  // A coin flip per axis puts either the near edge at m_patchSize or the far edge at that distance
  // from the view's end. For a patch size of 32 and width 640, minX = -50.5 gives 32 + 50 = 82,
  // and maxX = 700 gives 640 - 32 - 700 = -92.
  const float tx = (vuRand() % 2 == 0) ? m_patchSize - std::trunc(minX)
                                       : w - m_patchSize - std::trunc(maxX);
  const float ty = (vuRand() % 2 == 0) ? m_patchSize - std::trunc(minY)
                                       : h - m_patchSize - std::trunc(maxY);
  AffineFromParameters(m_a, w / 2, h / 2, theta, phi, s1, s2, tx, ty);
  return true;
}

void affine_image_generator::WarpView() {
  if (m_marked->empty() || m_view->empty()) return;
  // View pixel q samples the marked model at A (q - c) + (a2, a5), c the view
  // centre: the same mapping as ViewToModel, so that labels and pixels agree.
  const float cx = static_cast<float>(m_view->cols / 2), cy = static_cast<float>(m_view->rows / 2);
  // warpAffine counts pixels from the top-left corner, so the centre offset is folded into the
  // translation terms.
  const cv::Matx23f map(m_a[0], m_a[1], m_a[2] - m_a[0] * cx - m_a[1] * cy, m_a[3], m_a[4],
                        m_a[5] - m_a[3] * cx - m_a[4] * cy);
  // The inverse flag is needed because the map already leads from view to model. Pixels that fall
  // outside the model get the background mark 128.
  cv::warpAffine(*m_marked, *m_view, map, m_view->size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar(128));
  // Runs before blur and brightness, which would alter the value 128 and make the background
  // unrecognisable.
  if (m_randomBackground) {
    for (int y = 0; y < m_view->rows; ++y) {
      uint8_t* row = m_view->ptr<uint8_t>(y);
      for (int x = 0; x < m_view->cols; ++x)
        if (row[x] == 128) row[x] = m_bytes[NextCursor()];
    }
  }
  if (!m_degrade) return;
  if (vuRand() % 3 == 0) {
    // Kernel sizes 3, 5 or 7, used in about one view of three; the zero sigma lets OpenCV derive
    // it from the size.
    const int k = 3 + 2 * (vuRand() % 3);
    cv::GaussianBlur(*m_view, *m_view, cv::Size(k, k), 0);
  }
  if (m_brightness) {
    // The offset lies in [-10, 10) and the gain in [0.8, 1.2). A pixel of 200 with gain 1.1 and
    // offset 5 becomes 225, and convertTo clamps results to 0..255.
    const float offset = 20 * Uniform() - 10;
    const float gain = 0.4f * Uniform() + 0.8f;
    m_view->convertTo(*m_view, CV_8U, gain, offset);
  }
  // Noise comes last, so neither the blur nor the gain changes its strength.
  if (m_noiseLevel > 0) {
    for (int y = 0; y < m_view->rows; ++y) {
      uint8_t* row = m_view->ptr<uint8_t>(y);
      for (int x = 0; x < m_view->cols; ++x)
        row[x] = cv::saturate_cast<uint8_t>(row[x] + m_noise[NextCursor()]);
    }
  }
}

void affine_image_generator::GenerateView() {
  WarpView();
  // Built from the finished view, so all levels derive from the same degraded pixels.
  if (m_pyramid && !m_view->empty()) m_pyramid->build(*m_view, m_smoothing);
}

// False reports a missing image, failed scales or a failed mapping; true may still come with an
// empty set when no point fits. The pointers in set belong to the generator's pool.
bool affine_image_generator::generate(bool orientation, keypoint_orientation_corrector* corrector,
                                      std::vector<example_patch*>& set) {
  set.clear();
  if (!HasImage() || !m_pyramid || !RandomAffinity()) return false;
  // A singular affinity maps no model point into the view: an empty set.
  float x0, y0;
  if (!ModelToView(0, 0, x0, y0)) return true;
  GenerateView();
  for (int k = 0; k < m_pointCount; ++k) {
    const model_point& p = m_points[k];
    const int level = static_cast<int>(p.level);
    if (level < 0 || level >= m_pyramid->level_count()) continue;
    float x, y;
    // A point's coordinates are in pixels of its own level, so they are brought to level 0 for the
    // mapping and back to that level afterwards.
    if (!ModelToView(ScaleToLevel(static_cast<float>(p.u), level, 0),
                     ScaleToLevel(static_cast<float>(p.v), level, 0), x, y))
      return false;
    // The jitter is applied after scaling, so its size is in pixels of the point's level.
    x = ScaleToLevel(x, 0, level) + m_jitter * (2 * Uniform() - 1);
    y = ScaleToLevel(y, 0, level) + m_jitter * (2 * Uniform() - 1);
    // A point mapped beyond any level (a cache's) is not converted to int.
    if (!(std::fabs(x) < 1e9f && std::fabs(y) < 1e9f)) continue;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // A full patch size is kept free on every side: with patches of 32 and a level 100 pixels
    // wide, ix may run from 33 to 67.
    if (!(m_patchSize < ix && ix < m_pyramid->width(level) - m_patchSize && m_patchSize < iy &&
          iy < m_pyramid->height(level) - m_patchSize))
      continue;
    // The pool stores pointers to examples, so those already handed out stay valid when the vector
    // grows.
    if (m_used == m_pool.size()) m_pool.push_back(std::make_unique<example_patch>(m_patchSize));
    example_patch& e = *m_pool[m_used];
    // A pooled example may date from a time with another patch size.
    if (e.patch->cols != m_patchSize) *e.patch = cv::Mat(m_patchSize, m_patchSize, CV_8UC1);
    ++m_used;
    e.class_index = p.class_index;
    e.model_u = static_cast<float>(p.u);
    e.model_v = static_cast<float>(p.v);
    // Clears what an earlier use of this pooled example left in the keypoint.
    e.point = keypoint();
    e.point.u = x;
    e.point.v = y;
    e.point.level = static_cast<float>(level);
    // A plain pointer to the shared pyramid: the next generate rebuilds its contents, and SetImage
    // or SetLevelNumber destroys it.
    e.pyramid = m_pyramid.get();
    ExtractPatch(orientation, corrector, e, *m_pyramid);
    set.push_back(&e);
  }
  return true;
}

// Frees no memory; it only lets the next generate overwrite the pooled examples. Without it,
// successive calls keep adding to the pool.
void affine_image_generator::release() { m_used = 0; }
