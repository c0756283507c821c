/*
 * Finds the dominant gradient direction around a keypoint and cuts a patch turned by that
 * direction. The constructor prepares the rotation displacements and sample weights; an estimate
 * then adds weighted squared gradient magnitudes to a histogram of direction steps and returns the
 * strongest step. Gradients are read either straight from the derivative matrices or from maps
 * that map_directions must have filled for the current pyramid. ExtractPatch joins the two halves
 * for one keypoint. The histogram is a member that each estimate overwrites, so a corrector can
 * serve one estimate at a time.
 */
#include "recognition/viewsets/vuKeypointOrientationCorrector.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "recognition/viewsets/vuAffineImageGenerator.h"
#include "recognition/viewsets/vuImagePyramid.h"

namespace {

const char* const kInvalidDepths =
    "keypoint_orientation_corrector::rotate_patch invalid depths\ndepth 1 = %d\ndepth 2 = %d\n";

// Twice this value is the 6.28318 that correct() divides by, so steps turned into angles convert
// back consistently.
const float kPi = 3.14159f;

/// 513 x 513 direction steps indexed by (gy + 256, gx + 256); shared by every corrector.
const std::vector<int8_t>& DirectionTable() {
  // Built once, on first use; the language makes the initialisation of a local static thread-safe.
  // The entry -1 marks the zero gradient, which has no direction.
  static const std::vector<int8_t> table = [] {
    std::vector<int8_t> t(513 * 513);
    for (int gy = -256; gy <= 256; ++gy)
      for (int gx = -256; gx <= 256; ++gx) {
        int8_t& entry = t[(gy + 256) * 513 + gx + 256];
        if (gx == 0 && gy == 0) {
          entry = -1;
          continue;
        }
        // Adding pi moves the angle to 0 to 360 degrees, with 0 towards negative x. A gradient of
        // gx = 10, gy = 0 gives 180 degrees, then 180 / 20 + 0.5 = 9.5, so step 9.
        double d = (std::atan2(static_cast<double>(gy), static_cast<double>(gx)) + 3.14159) *
                   180.0 / 3.14159;
        d = std::min(std::max(d, 0.0), 359.0);
        int step = static_cast<int>(d / 20.0 + 0.5);
        // Entries index the histogram directly, so the range 0 to 17 must stay below the class
        // constant steps.
        entry = static_cast<int8_t>(std::min(std::max(step, 0), 17));
      }
    return t;
  }();
  return table;
}

/// The entries of DirectionTable for quartered gradients of magnitude below
/// kSmall, (2 kSmall - 1)^2 bytes: most of a frame's pixels, looked up in a
/// table that stays in the nearest cache. The zero gradient's entry is 0.
const int kSmall = 32;
const std::vector<int8_t>& SmallDirectionTable() {
  static const std::vector<int8_t> table = [] {
    const int side = 2 * kSmall - 1;
    std::vector<int8_t> t(side * side);
    // Derived from the full table so that both lookups agree for the same gradient. Raising -1 to
    // 0 lets the entry serve as a histogram index without a test.
    const std::vector<int8_t>& whole = DirectionTable();
    for (int qy = -kSmall + 1; qy < kSmall; ++qy)
      for (int qx = -kSmall + 1; qx < kSmall; ++qx)
        t[(qy + kSmall - 1) * side + qx + kSmall - 1] =
            std::max<int8_t>(whole[(qy + 256) * 513 + qx + 256], 0);
    return t;
  }();
  return table;
}

// Brings a 16-bit derivative into the range of DirectionTable: 1200 becomes 300 and is clamped to
// 255. The shift rounds down, so 3 gives 0 but -1 gives -1.
inline int Quarter(int g) {
  const int q = g >> 2;
  return q < -255 ? -255 : (q > 255 ? 255 : q);
}

}  // namespace

// Shared by all correctors and read by correct() alone; rotate_patch and estimate_and_rotate take
// the nearest pixel whatever its value.
bool keypoint_orientation_corrector::use_bilinear = false;

keypoint_orientation_corrector::keypoint_orientation_corrector(int width, int height,
                                                               int patch_size, int levels)
    : m_width(width),
      m_height(height),
      m_patchSize(std::max(patch_size, 1)),
      m_levels(std::max(levels, 1)) {
  // The table holds one P x P block per step, row by row, with an (x, y) pair for each patch
  // pixel. rotate_patch relies on this layout to find its block.
  const int P = m_patchSize;
  // The displacements do not depend on the level: the row stride of each level
  // is applied when a patch is cut, so any image layout works.
  m_displacements.resize(static_cast<size_t>(steps) * P * P * 2);
  const float h = P * 0.5f;
  for (int s = 0; s < steps; ++s) {
    const float a = s * 2 * kPi / steps;
    const float c = std::cos(a), n = std::sin(a);
    int16_t* table = &m_displacements[static_cast<size_t>(s) * P * P * 2];
    for (int j = 0; j < P; ++j)
      for (int i = 0; i < P; ++i) {
        // The offset from the patch centre is turned by the step's angle, so the table tells which
        // image pixel a patch pixel reads, not where an image pixel goes.
        const float dx = i - h, dy = j - h;
        table[2 * (j * P + i)] = static_cast<int16_t>(std::trunc(dx * c - dy * n + 0.5f));
        table[2 * (j * P + i) + 1] = static_cast<int16_t>(std::trunc(dx * n + dy * c + 0.5f));
      }
  }
  // Weights follow a Gaussian of sigma 5 around (k, k), scaled to 100 and truncated: 5 pixels away
  // the weight is 60, at 15 it is 1 and at 16 it is 0.
  const int k = P / 2;
  m_weights.resize(static_cast<size_t>(P) * P);
  for (int j = 0; j < P; ++j)
    for (int i = 0; i < P; ++i)
      m_weights[j * P + i] =
          static_cast<int32_t>(100.0 * std::exp(-((i - k) * (i - k) + (j - k) * (j - k)) / 50.0));
  // The window shrinks to the part of the middle row with non-zero weight. With P = 40, k is 20
  // and the first zero lies at i = 36, giving a window of 32; with P = 32 no zero is met and the
  // window stays 32.
  m_window = P;
  for (int i = k + 1; i < P; ++i)
    if (m_weights[k * P + i] == 0) {
      m_window = 2 * (i - k);
      break;
    }
  std::fill(m_histogram, m_histogram + steps, 0);
  // Called for its side effect: the table is built now instead of during the first estimate.
  DirectionTable();
}

// Expects gradients already divided by 4, as Quarter returns them. The result is -1 for the zero
// gradient as well as for values outside the table.
int keypoint_orientation_corrector::direction_step(int gy, int gx) {
  if (gy < -256 || gy > 256 || gx < -256 || gx > 256) return -1;
  return DirectionTable()[(gy + 256) * 513 + gx + 256];
}

// Adds weight times squared magnitude to the bin of each sample's direction. A sample of weight 60
// with rx = 40 and ry = 0 has qx = 10 and adds 60 * 100 = 6000 to step 9. Unsuitable matrices
// return 0, which a caller cannot tell from a real step 0.
int keypoint_orientation_corrector::estimate_orientation(const cv::Mat& gx, const cv::Mat& gy,
                                                         int x, int y) {
  std::fill(m_histogram, m_histogram + steps, 0);
  if (gx.type() != CV_16SC1 || gy.type() != CV_16SC1 || gx.size() != gy.size()) return 0;
  const std::vector<int8_t>& table = DirectionTable();
  const int m = m_window / 2;
  sample_list();
  // OpenCV gives the row stride in bytes, while the offsets below are added to int16_t pointers.
  const ptrdiff_t step = static_cast<ptrdiff_t>(gx.step[0] / sizeof(int16_t));
  // Offsets depend on the row stride, which can differ between pyramid levels, so they are kept
  // until a matrix with another stride arrives.
  if (step != m_sampleStep) {
    m_sampleOffsets.clear();
    for (size_t s = 0; s < m_samples.size(); s += 3)
      m_sampleOffsets.push_back(m_samples[s] + m_samples[s + 1] * step);
    m_sampleStep = step;
  }
  // Samples reach from -m to m - 1, so this test covers them all. The strides must match too,
  // because one offset list addresses both matrices.
  const bool inside = x - m >= 0 && y - m >= 0 && x + m < gx.cols && y + m < gx.rows &&
                      gy.step[0] == gx.step[0];
  // Points at the entry of the zero gradient, so negative quarters can be used as indexes
  // directly.
  const int8_t* directions = table.data() + 256 * 513 + 256;
  if (inside) {
    const int16_t* px = gx.ptr<int16_t>(y) + x;
    const int16_t* py = gy.ptr<int16_t>(y) + x;
    const size_t count = m_sampleOffsets.size();
    for (size_t k = 0; k < count; ++k) {
      const int rx = px[m_sampleOffsets[k]], ry = py[m_sampleOffsets[k]];
      const int step = directions[Quarter(ry) * 513 + Quarter(rx)];
      if (step < 0) continue;
      // The vote uses the unclamped quarters; the clamp serves the table lookup alone.
      const int qx = rx >> 2, qy = ry >> 2;
      m_histogram[step] += m_samples[3 * k + 2] * (qy * qy + qx * qx);
    }
  } else {
    for (size_t s = 0; s < m_samples.size(); s += 3) {
      const int xx = x + m_samples[s], yy = y + m_samples[s + 1];
      // Near a border the samples outside are dropped and the rest still vote. If none remain, the
      // histogram stays zero and the result is 0.
      if (xx < 0 || yy < 0 || xx >= gx.cols || yy >= gx.rows) continue;
      const int rx = gx.ptr<int16_t>(yy)[xx], ry = gy.ptr<int16_t>(yy)[xx];
      const int step = directions[Quarter(ry) * 513 + Quarter(rx)];
      if (step < 0) continue;
      const int qx = rx >> 2, qy = ry >> 2;
      m_histogram[step] += m_samples[s + 2] * (qy * qy + qx * qx);
    }
  }
  int best = 0;
  for (int s = 1; s < steps; ++s)
    if (m_histogram[s] > m_histogram[best]) best = s;
  return best;
}

// Votes like estimate_orientation, but from one colour of a checkerboard: row j starts at column j
// & 1 and columns advance by two, so no two samples that share a side are both read. It needs
// neither the sample list nor cached offsets.
int keypoint_orientation_corrector::estimate_orientation_checkerboard(const cv::Mat& gx,
                                                                      const cv::Mat& gy, int x,
                                                                      int y) {
  std::fill(m_histogram, m_histogram + steps, 0);
  if (gx.type() != CV_16SC1 || gy.type() != CV_16SC1 || gx.size() != gy.size()) return 0;
  const int8_t* directions = DirectionTable().data() + 256 * 513 + 256;
  const int m = m_window / 2;
  for (int j = 0; j < 2 * m && j < m_patchSize; ++j)
    for (int i = j & 1; i < 2 * m && i < m_patchSize; i += 2) {
      const int w = m_weights[j * m_patchSize + i];
      if (w == 0) break;
      const int xx = x + i - m, yy = y + j - m;
      if (xx < 0 || yy < 0 || xx >= gx.cols || yy >= gx.rows) continue;
      const int rx = gx.ptr<int16_t>(yy)[xx], ry = gy.ptr<int16_t>(yy)[xx];
      const int step = directions[Quarter(ry) * 513 + Quarter(rx)];
      if (step < 0) continue;
      const int qx = rx >> 2, qy = ry >> 2;
      m_histogram[step] += w * (qy * qy + qx * qx);
    }
  int best = 0;
  for (int s = 1; s < steps; ++s)
    if (m_histogram[s] > m_histogram[best]) best = s;
  return best;
}

void keypoint_orientation_corrector::sample_list() {
  // The list is filled once and not refreshed, so the weights and the window must not change
  // afterwards. A patch size of 1 gives m = 0 and no samples, and estimates based on the list then
  // return 0.
  if (!m_samples.empty()) return;
  // The samples of non-zero weight, as (dx, dy, weight), for this window.
  const int m = m_window / 2;
  for (int j = 0; j < 2 * m && j < m_patchSize; ++j)
    for (int dx = -m; dx < m; ++dx) {
      const int i = m + dx;
      if (i < m_patchSize && m_weights[j * m_patchSize + i] != 0) {
        m_samples.push_back(dx);
        m_samples.push_back(j - m);
        m_samples.push_back(m_weights[j * m_patchSize + i]);
      }
    }
}

// Works out direction and squared magnitude once per pixel, so overlapping keypoint windows need
// not repeat it. The maps are copies: call this again whenever the pyramid's gradients change,
// before estimate_mapped_orientation.
void keypoint_orientation_corrector::map_directions(const gradient_pyramid& pyramid) {
  sample_list();
  const int8_t* directions = DirectionTable().data() + 256 * 513 + 256;
  const int smallSide = 2 * kSmall - 1;
  const int8_t* small = SmallDirectionTable().data() + (kSmall - 1) * smallSide + kSmall - 1;
  m_maps.resize(pyramid.level_count());
  for (int level = 0; level < pyramid.level_count(); ++level) {
    const cv::Mat& gx = pyramid.dx(level);
    const cv::Mat& gy = pyramid.dy(level);
    DirectionMap& map = m_maps[level];
    // A level with unsuitable matrices gets an empty map, for which the estimate finds no samples
    // and returns 0.
    const bool usable = gx.type() == CV_16SC1 && gy.type() == CV_16SC1 && gx.size() == gy.size();
    const int width = usable ? gx.cols : 0, height = usable ? gx.rows : 0;
    // Map rows are packed without padding, so the width is the stride and the offsets stay valid
    // while it is unchanged.
    if (map.width != width || map.offsets.empty()) {
      map.offsets.clear();
      for (size_t k = 0; k < m_samples.size(); k += 3)
        map.offsets.push_back(m_samples[k] + static_cast<ptrdiff_t>(m_samples[k + 1]) * width);
    }
    map.width = width;
    map.height = height;
    map.steps.resize(static_cast<size_t>(width) * height);
    map.votes.resize(map.steps.size());
    for (int y = 0; y < height; ++y) {
      const int16_t* rx = gx.ptr<int16_t>(y);
      const int16_t* ry = gy.ptr<int16_t>(y);
      int8_t* steps = &map.steps[static_cast<size_t>(y) * width];
      int32_t* votes = &map.votes[static_cast<size_t>(y) * width];
      // A zero gradient (no direction, step 0 in the map) votes 0 anyway.
      for (int x = 0; x < width; ++x) {
        const int qx = rx[x] >> 2, qy = ry[x] >> 2;
        votes[x] = qy * qy + qx * qx;
      }
      for (int x = 0; x < width; ++x) {
        const int qx = rx[x] >> 2, qy = ry[x] >> 2;
        // The unsigned cast checks both bounds at once: -31 becomes 0 and 31 becomes 62, both
        // below 63, while -40 wraps to a huge number and fails. A zero gradient passes the test,
        // so the full table's -1 is not reached here.
        steps[x] = static_cast<unsigned>(qx + kSmall - 1) < unsigned(smallSide) &&
                           static_cast<unsigned>(qy + kSmall - 1) < unsigned(smallSide)
                       ? small[qy * smallSide + qx]
                       : directions[Quarter(ry[x]) * 513 + Quarter(rx[x])];
      }
    }
  }
}

// Gives the same step as estimate_orientation on the gradients that were mapped. A level without a
// map returns 0.
int keypoint_orientation_corrector::estimate_mapped_orientation(int level, int x, int y) {
  std::fill(m_histogram, m_histogram + steps, 0);
  if (level < 0 || level >= static_cast<int>(m_maps.size())) return 0;
  const DirectionMap& map = m_maps[level];
  const int m = m_window / 2;
  if (x - m >= 0 && y - m >= 0 && x + m < map.width && y + m < map.height) {
    const size_t centre = static_cast<size_t>(y) * map.width + x;
    // This local name hides the class constant, hence the qualified names further down.
    const int8_t* steps = map.steps.data() + centre;
    const int32_t* votes = map.votes.data() + centre;
    const ptrdiff_t* offsets = map.offsets.data();
    const size_t count = map.offsets.size();
    // Two histograms in turn: neighbours mostly vote for the same step.
    int32_t h[2][keypoint_orientation_corrector::steps] = {};
    size_t k = 0;
    // Successive adds to one bin would each wait for the previous store; alternating between two
    // arrays avoids that. Samples are triples, so for k = 4 the two weights are at 14 and 17.
    for (; k + 1 < count; k += 2) {
      h[0][steps[offsets[k]]] += m_samples[3 * k + 2] * votes[offsets[k]];
      h[1][steps[offsets[k + 1]]] += m_samples[3 * k + 5] * votes[offsets[k + 1]];
    }
    // An odd number of samples leaves one over after the pairs.
    if (k < count) h[0][steps[offsets[k]]] += m_samples[3 * k + 2] * votes[offsets[k]];
    for (int s = 0; s < keypoint_orientation_corrector::steps; ++s) m_histogram[s] = h[0][s] + h[1][s];
  } else {
    for (size_t s = 0; s < m_samples.size(); s += 3) {
      const int xx = x + m_samples[s], yy = y + m_samples[s + 1];
      if (xx < 0 || yy < 0 || xx >= map.width || yy >= map.height) continue;
      const size_t at = static_cast<size_t>(yy) * map.width + xx;
      m_histogram[map.steps[at]] += m_samples[s + 2] * map.votes[at];
    }
  }
  int best = 0;
  for (int s = 1; s < steps; ++s)
    if (m_histogram[s] > m_histogram[best]) best = s;
  return best;
}

float keypoint_orientation_corrector::estimate_orientation_angle(const cv::Mat& gx,
                                                                 const cv::Mat& gy, int x, int y) {
  // The angle is in radians; with 18 steps, step 9 becomes 3.14159.
  return estimate_orientation(gx, gy, x, y) * 2 * kPi / steps;
}

void keypoint_orientation_corrector::correct(const cv::Mat& image, float u, float v,
                                             cv::Mat& patch, float angle, int level) {
  // This path uses the exact angle and sub-pixel position, while the one below rounds to a table
  // step and a whole pixel.
  if (use_bilinear) {
    rotate_patch_bilinear(image, u, v, patch, angle);
    return;
  }
  // The small bias keeps an angle made from a step on that step despite rounding.
  int step = static_cast<int>(angle * steps / 6.28318f + 1e-3f);
  // Angles are clamped, not wrapped, so callers should pass values from 0 up to one full turn.
  step = std::min(std::max(step, 0), steps - 1);
  rotate_patch(image, static_cast<int>(u + 0.5f), static_cast<int>(v + 0.5f), patch, step, level);
}

namespace {

// Copies the nearest image pixel for each patch pixel through one step's displacement block. T
// must be the element type of both matrices, since strides and pointers are counted in it.
template <class T>
void RotateThrough(const cv::Mat& image, int x, int y, cv::Mat& patch, const int16_t* table,
                   int P) {
  const int W = image.cols, H = image.rows;
  const ptrdiff_t step = static_cast<ptrdiff_t>(image.step[0] / sizeof(T));
  const T* centre = image.ptr<T>(0) + x + static_cast<ptrdiff_t>(y) * step;
  // A patch turned about its centre stays within P * 0.75 + 1 pixels of it.
  const int reach = (P * 3) / 4 + 1;
  // The farthest corner lies about 0.71 P from the centre: for P = 32 that is 22.6 against a reach
  // of 25. When this holds, no pixel needs its own bounds check.
  const bool inside = x - reach >= 0 && y - reach >= 0 && x + reach < W && y + reach < H;
  for (int j = 0; j < P; ++j) {
    T* out = patch.ptr<T>(j);
    const int16_t* d = table + 2 * j * P;
    if (inside) {
      for (int i = 0; i < P; ++i)
        out[i] = centre[d[2 * i] + static_cast<ptrdiff_t>(d[2 * i + 1]) * step];
    } else {
      for (int i = 0; i < P; ++i) {
        const int xx = x + d[2 * i], yy = y + d[2 * i + 1];
        // A patch pixel whose source lies outside the image keeps its earlier content, so the
        // caller decides what shows there.
        if (xx >= 0 && yy >= 0 && xx < W && yy < H)
          out[i] = centre[d[2 * i] + static_cast<ptrdiff_t>(d[2 * i + 1]) * step];
      }
    }
  }
}

}  // namespace

void keypoint_orientation_corrector::rotate_patch(const cv::Mat& image, int x, int y,
                                                  cv::Mat& patch, int step, int level) {
  const int P = m_patchSize;
  // The patch must be allocated beforehand. A bad step or a patch that is too small returns
  // without a message, and in a larger patch just the top left P x P pixels are written.
  if (step < 0 || step >= steps || patch.rows < P || patch.cols < P) return;
  const int16_t* table = &m_displacements[static_cast<size_t>(step) * P * P * 2];
  if (image.type() == CV_8UC1 && patch.type() == CV_8UC1) {
    RotateThrough<uint8_t>(image, x, y, patch, table, P);
  } else if (image.type() == CV_16SC1 && patch.type() == CV_16SC1) {
    RotateThrough<int16_t>(image, x, y, patch, table, P);
  } else {
    // The depths as the frames' IplImage headers give them.
    LogConsoleError(kInvalidDepths, cvIplDepth(image.type()), cvIplDepth(patch.type()));
  }
}

void keypoint_orientation_corrector::rotate_patch_bilinear(const cv::Mat& image, float u, float v,
                                                           cv::Mat& patch, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  // The centre comes from the patch itself, so its size need not equal the corrector's. At angle
  // 0, pixel (16, 16) of a 32 x 32 patch reads exactly (u, v).
  const float hx = patch.cols * 0.5f, hy = patch.rows * 0.5f;
  // Patch pixel (i, j) reads the image at (u, v) + R(angle) (i - hx, j - hy).
  cv::Matx23f map(c, -s, u - c * hx + s * hy, s, c, v - s * hx - c * hy);
  // The inverse flag tells OpenCV that the matrix already maps patch to image, so it is not
  // inverted. The transparent border leaves patch pixels without a source unchanged, as the table
  // path does.
  cv::warpAffine(image, patch, map, patch.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_TRANSPARENT);
}

int keypoint_orientation_corrector::estimate_and_rotate(const cv::Mat& image, const cv::Mat& gx,
                                                        const cv::Mat& gy, int x, int y,
                                                        cv::Mat& patch, int level) {
  // If the gradients are refused the step is 0, and a patch is still cut with it.
  const int step = estimate_orientation(gx, gy, x, y);
  rotate_patch(image, x, y, patch, step, level);
  return step;
}

// Uses the same derivative filter as gradient_pyramid and yields the signed 16-bit type that
// estimate_orientation demands.
void keypoint_orientation_corrector::compute_gradients(const cv::Mat& image, cv::Mat& gx,
                                                       cv::Mat& gy) {
  cv::Sobel(image, gx, CV_16S, 1, 0, 1);
  cv::Sobel(image, gy, CV_16S, 0, 1, 1);
}

void ExtractPatch(bool orientation, keypoint_orientation_corrector* corrector,
                  example_patch& example, const gradient_pyramid& pyramid, bool mapped) {
  keypoint& point = example.point;
  // The clamp keeps the index valid for a level outside the pyramid. The keypoint's u and v are
  // used unscaled, so they must be in the pixels of that level.
  const int level = std::min(std::max(static_cast<int>(point.level), 0), pyramid.level_count() - 1);
  const cv::Mat& image = pyramid.image()[level];
  cv::Mat& patch = *example.patch;
  if (orientation && corrector) {
    const int x = static_cast<int>(point.u), y = static_cast<int>(point.v);
    // The mapped form needs an earlier map_directions call on this same pyramid. The angle is
    // stored in the keypoint before the patch is cut with it.
    point.orientation =
        mapped ? corrector->estimate_mapped_orientation(level, x, y) * 2 * kPi /
                     keypoint_orientation_corrector::steps
               : corrector->estimate_orientation_angle(pyramid.dx(level), pyramid.dy(level), x, y);
    corrector->correct(image, point.u, point.v, patch, point.orientation, level);
    return;
  }
  // Centred copy, taken only when the rectangle lies strictly inside the level.
  const int x = static_cast<int>(point.u) - patch.cols / 2;
  const int y = static_cast<int>(point.v) - patch.rows / 2;
  // If the rectangle does not fit, the patch keeps its old content and nothing reports it. In a
  // level 100 wide, a 32-wide patch may start at x = 67 at most.
  if (x >= 0 && y >= 0 && x + patch.cols < image.cols && y + patch.rows < image.rows)
    image(cv::Rect(x, y, patch.cols, patch.rows)).copyTo(patch);
}
