/*
 * Finds keypoints as pixels that stand out from a circle of pixels around them, judged by
 * comparing opposite points of that circle. A detection smooths the image, raw_detect writes
 * signed scores, collect keeps their local extremes, pick_best copies the strongest out, and
 * subpixel refines those copies. These steps share the score matrix and the candidate lists, so
 * reset comes before the first collect, and the scores must stay untouched until subpixel has run.
 * The pyramid variant scores and collects level by level into the same lists, then picks once
 * across the levels.
 */
#include "recognition/viewsets/vuYape.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Image/vuImageFile.h"
#include "core/Log/vuLogConsole.h"
#include "recognition/viewsets/vuImagePyramid.h"

namespace {

const char* const kLevelStatistics = "Level %d: %d keypoints (%g%%)\n";

// Rounds halves away from zero. A plain cast would truncate, turning the 2.83 that a circle of
// radius 3 yields into 2 instead of 3.
int Nearest(double value) {
  return static_cast<int>(value >= 0 ? value + 0.5 : value - 0.5);
}

/// First quadrant of the circle, from (r, 0) up to, not including, (0, r).
std::vector<int> Quadrant(int r) {
  // For r = 3 this gives (3,0), (3,1), (2,2), (1,3). The last would-be point, (0,3), is left to
  // the next quadrant, which starts there; adding it here would put it in the ring twice.
  std::vector<int> q;
  int dx = r, dy = 0;
  q.push_back(dx);
  q.push_back(dy);
  for (dy = 1;; ++dy) {
    if (!(dy < dx)) break;
    dx = Nearest(std::sqrt(static_cast<double>(r * r - dy * dy)));
    q.push_back(dx);
    q.push_back(dy);
  }
  // The loop above steps by row while the circle is steep. Past the diagonal one row can span
  // several columns, so this part steps by column to leave no gaps.
  for (int x = dx - 1; x > 0; --x) {
    q.push_back(x);
    q.push_back(Nearest(std::sqrt(static_cast<double>(r * r - x * x))));
  }
  return q;
}

std::vector<int> BuildRing(int r) {
  const std::vector<int> q = Quadrant(r);
  std::vector<int> ring;
  // The other quadrants turn the first by 90 degrees: (x, y) -> (-y, x).
  for (int turn = 0; turn < 4; ++turn)
    for (size_t i = 0; i < q.size(); i += 2) {
      int x = q[i], y = q[i + 1];
      for (int t = 0; t < turn; ++t) {
        const int nx = -y;
        y = x;
        x = nx;
      }
      ring.push_back(x);
      ring.push_back(y);
    }
  // The first two points are repeated at the end because ring_score reads up to index n + 1
  // without wrapping. Radius 3 thus stores 16 + 2 points.
  ring.push_back(ring[0]);
  ring.push_back(ring[1]);
  ring.push_back(ring[2]);
  ring.push_back(ring[3]);
  return ring;
}

// Class of a ring pixel against the centre's band. With centre 100 and threshold 10, 111 is
// bright, 89 is dark, and 90 to 110 are similar.
enum : uint8_t { kSimilar = 0, kBright = 1, kDark = 2 };

}  // namespace

// Sizes are raised to at least 1 so that an empty size still yields a valid row step for the ring
// tables.
yape::yape(int width, int height)
    : m_width(width),
      m_height(height),
      m_scores(std::make_unique<cv::Mat>(std::max(height, 1), std::max(width, 1), CV_16SC1,
                                         cv::Scalar(0))),
      m_work(std::make_unique<cv::Mat>(std::max(height, 1), std::max(width, 1), CV_8UC1)) {
  for (auto& cell : m_cells) cell.reserve(max_per_cell);
  m_all.reserve(10000);
  m_rings.resize(1);
  build_ring_tables(0, static_cast<int>(m_work->step[0]));
}

yape::~yape() = default;

// The coordinates are built on the first call and shared by the detectors; C++ makes this
// initialisation of a local static thread-safe. Entry 0 stays empty, and the clamp keeps it from
// being returned.
const std::vector<int>& yape::ring(int radius) {
  static const std::vector<std::vector<int>> rings = [] {
    std::vector<std::vector<int>> all(max_radius + 1);
    for (int r = 1; r <= max_radius; ++r) all[r] = BuildRing(r);
    return all;
  }();
  return rings[std::min(std::max(radius, 1), static_cast<int>(max_radius))];
}

// Counts distinct points: the list holds two ints per point and ends in two repeated points, so
// radius 3 gives 36 / 2 - 2 = 16.
int yape::ring_size(int radius) { return static_cast<int>(ring(radius).size() / 2) - 2; }

int yape::smoothing_kernel(int radius) { return radius < 5 ? 3 : (radius < 7 ? 5 : 7); }

// Needs no table rebuild, since build_ring_tables covers the radii up to max_radius. The lower
// bound of 1 also keeps collect moving, as it advances by the radius after a keypoint.
void yape::set_radius(int radius) { m_radius = std::min(std::max(radius, 1), 19); }

void yape::reset() {
  for (auto& cell : m_cells) cell.clear();
  m_all.clear();
}

// Turns ring coordinates into offsets from the centre's pointer for one row step. With a step of
// 640, the point (2,2) becomes 2 + 2 * 640 = 1282. The step is in bytes, which equals pixels only
// because the images are 8-bit with one channel.
void yape::build_ring_tables(int level, int step) {
  if (level >= static_cast<int>(m_rings.size())) m_rings.resize(level + 1);
  ring_tables& tables = m_rings[level];
  tables.step = step;
  for (int radius = 1; radius <= max_radius; ++radius) {
    const std::vector<int>& r = ring(radius);
    std::vector<int>& offsets = tables.offsets[radius];
    offsets.resize(r.size() / 2);
    for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = r[2 * i] + r[2 * i + 1] * step;
  }
  ++m_ringBuilds;
}

// Rebuilds a level's tables when the row step differs from the one they were built for, since old
// offsets would then point at the wrong pixels. The returned reference must not be kept across a
// call that may grow m_rings.
const std::vector<int>& yape::ring_offsets(int step, int level) {
  level = std::max(level, 0);
  if (level >= static_cast<int>(m_rings.size()) || m_rings[level].step != step)
    build_ring_tables(level, step);
  return m_rings[level].offsets[m_radius];
}

// Returns 0 for a rejected centre, otherwise n times the centre minus the ring's sum. A centre of
// 200 within 16 ring pixels of 100 scores 3200 - 1600 = 1600; a centre darker than its ring scores
// below zero. `off` must hold n + 2 entries.
int yape::ring_score(const uint8_t* p, const int* off, int n) const {
  const int c = *p;
  const int lo = c - m_threshold, hi = c + m_threshold;
  auto cls = [&](int k) -> uint8_t {
    const int v = p[off[k]];
    return v > hi ? kBright : (v < lo ? kDark : kSimilar);
  };
  // The ring has four equal quadrants, so n is even and pixel h lies exactly opposite pixel 0.
  // Pixels h - 1 and h + 1 are its neighbours.
  const int h = n / 2;
  const uint8_t p0 = cls(0), a = cls(h - 1), b = cls(h), d = cls(h + 1);
  int state;
  if (p0 == kBright) {
    if (a == kDark || b == kDark || d == kDark) return 0;
    state = 0;
  } else if (p0 == kDark) {
    if (a == kBright || b == kBright || d == kBright) return 0;
    state = 1;
  } else {
    // Pixel 0 is similar, so the start state comes from the pixels facing it: `first` applies when
    // d is dark, `alternative` when d is bright. With a and b bright, a bright d gives 3 and a
    // dark d gives 6.
    int first, alternative;
    if (a == kBright) {
      if (b == kSimilar) return 0;
      if (b == kBright) first = 6, alternative = 3;
      else first = 2, alternative = 7;
    } else if (a == kDark) {
      if (b == kBright) first = 6, alternative = 3;
      else first = 2, alternative = 7;
    } else {
      return 0;
    }
    if (d == kBright) state = alternative;
    else if (d == kDark) state = first;
    else return 0;
  }
  uint8_t cp = b, cc = d;  // previous and current opposite pixels
  // Step j compares pixel j with the three facing it: cp is opposite j - 1, cc opposite j, and nx
  // opposite j + 1. Walking half the ring is enough, because the other half is read as the
  // opposite side.
  for (int j = 1; j <= h; ++j) {
    const uint8_t l = cls(j), nx = cls(h + j + 1);
    int next = -1;
    // Both outcomes of a two-way rule: N bright gives `onBright`, N dark `onDark`.
    auto branch = [&](int onBright, int onDark) {
      return nx == kBright ? onBright : (nx == kDark ? onDark : -1);
    };
    // In states 0 and 1 the previous pixel was bright or dark. In 2, 3, 6 and 7 it was similar,
    // with the opposite side staying dark (2), staying bright (3), just turned dark (6) or just
    // turned bright (7). States 4 and 5 follow the first dark or bright pixel after a similar run;
    // 8 and 9 follow a direct change from bright to dark or from dark to bright.
    switch (state) {
      case 0:
        if (l == kBright) next = nx != kDark ? 0 : -1;
        else if (l == kSimilar) next = (cp == kBright && cc == kBright) ? branch(3, 6) : -1;
        else next = (cp != kBright && cc != kBright && nx != kBright) ? 8 : -1;
        break;
      case 1:
        if (l == kDark) next = nx != kBright ? 1 : -1;
        else if (l == kSimilar) next = (cp == kDark && cc == kDark) ? branch(7, 2) : -1;
        else next = (cp != kDark && cc != kDark && nx != kDark) ? 9 : -1;
        break;
      case 2:
        if (l == kSimilar) next = branch(7, 2);
        else if (l == kDark) next = nx != kBright ? 4 : -1;
        break;
      case 3:
        if (l == kSimilar) next = branch(3, 6);
        else if (l == kBright) next = nx != kDark ? 5 : -1;
        break;
      case 4:
        if (l == kDark) next = nx != kBright ? 1 : -1;
        else if (l == kSimilar) next = cc == kDark ? branch(7, 2) : -1;
        break;
      case 5:
        if (l == kBright) next = nx != kDark ? 0 : -1;
        else if (l == kSimilar) next = cc == kBright ? branch(3, 6) : -1;
        break;
      case 6:
        if (l == kSimilar) next = branch(7, 2);
        break;
      case 7:
        if (l == kSimilar) next = branch(3, 6);
        break;
      case 8:
        if (l == kBright) next = (cc != kDark && nx != kDark) ? 9 : -1;
        else if (l == kDark) next = nx != kBright ? 1 : -1;
        break;
      case 9:
        if (l == kBright) next = nx != kDark ? 0 : -1;
        else if (l == kDark) next = (cc != kBright && nx != kBright) ? 8 : -1;
        break;
    }
    if (next < 0) return 0;
    state = next;
    cp = cc;
    cc = nx;
  }
  int sum = 0;
  for (int k = 0; k < n; ++k) sum += p[off[k]];
  return n * c - sum;
}

// Scores the pixels whose ring fits in the image, optionally limited by a mask (zero excludes a
// pixel) and by a region given as x, y, width, height. `scores` must have the image's size.
void yape::raw_detect(const cv::Mat& image, cv::Mat& scores, const cv::Mat* mask,
                      const int* roi, int level) {
  // Rejected pixels are not written below, so without this clearing they would keep scores from an
  // earlier image. collect and subpixel read 0 as no score.
  scores.setTo(cv::Scalar(0));
  const int r = m_radius;
  const int n = ring_size(r);
  const int* off = ring_offsets(static_cast<int>(image.step[0]), level).data();
  const int W = image.cols, H = image.rows;
  const int h = n / 2;
  // The vector code holds the threshold in one unsigned byte; outside 0 to 255 the scalar loop
  // handles the whole row.
  const bool sieve = m_threshold >= 0 && m_threshold <= 255 && h >= 1;
  // The band, or the region of interest where it lies further in.
  int x0 = r + 1, x1 = W - r - 3, y0 = r + 1, y1 = H - r - 3;
  if (roi) {
    x0 = std::max(x0, roi[0]), x1 = std::min(x1, roi[0] + roi[2] - 1);
    y0 = std::max(y0, roi[1]), y1 = std::min(y1, roi[1] + roi[3] - 1);
  }
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    int16_t* out = scores.ptr<int16_t>(y);
    const uint8_t* m = mask ? mask->ptr<uint8_t>(y) : nullptr;
    int x = x0;
    if (sieve) {
      // Sixteen pixels at a time, only those the scalar tests below could
      // score are scored: the ones both end tests pass and the ring's first
      // classes (pixels 0, h - 1, h and h + 1) and first step do not reject.
      const __m128i t = _mm_set1_epi8(static_cast<char>(m_threshold)), zero = _mm_setzero_si128();
      // A block is taken only if its last pixel, x + 15, is still within x1. The scalar loop
      // finishes the rest of the row.
      for (; x + 16 <= x1 + 1; x += 16) {
        const uint8_t* p = row + x;
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Saturation gives the same classes as the scalar int arithmetic: for centre 250 and
        // threshold 10, hi stops at 255 instead of 260, and no byte exceeds either.
        const __m128i hi = _mm_adds_epu8(c, t), lo = _mm_subs_epu8(c, t);
        // All ones where the ring pixel at `o` is brighter / darker than the centre's band.
        auto bright = [&](int o) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + o));
          // The saturating difference v - hi is zero exactly when v <= hi, so the comparison is
          // inverted to mark the brighter pixels. SSE2 has no unsigned byte "greater than".
          return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, hi), zero), _mm_set1_epi8(-1));
        };
        auto dark = [&](int o) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + o));
          return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(lo, v), zero), _mm_set1_epi8(-1));
        };
        auto similar = [&](const __m128i& b, const __m128i& d) { return _mm_cmpeq_epi8(_mm_or_si128(b, d), zero); };
        const __m128i B0 = bright(off[0]), D0 = dark(off[0]);
        const __m128i Ba = bright(off[h - 1]), Da = dark(off[h - 1]);
        const __m128i Bb = bright(off[h]), Db = dark(off[h]);
        const __m128i Bd = bright(off[h + 1]), Dd = dark(off[h + 1]);
        const __m128i Sa = similar(Ba, Da), Sb = similar(Bb, Db), Sd = similar(Bd, Dd);
        const __m128i ends = _mm_and_si128(similar(bright(r), dark(r)), similar(bright(-r), dark(-r)));
        // Mirrors ring_score's opening tests: a bright pixel 0 allows no dark pixel among the
        // three facing it, and a dark one no bright pixel.
        __m128i reject = _mm_or_si128(
            _mm_and_si128(B0, _mm_or_si128(Da, _mm_or_si128(Db, Dd))),
            _mm_and_si128(D0, _mm_or_si128(Ba, _mm_or_si128(Bb, Bd))));
        // With pixel 0 similar, ring_score returns 0 if a or d is similar, or if a is bright and b
        // similar. A change to its start rules must be repeated here, or candidates get lost.
        reject = _mm_or_si128(
            reject, _mm_and_si128(similar(B0, D0),
                                  _mm_or_si128(_mm_or_si128(Sa, Sd), _mm_and_si128(Ba, Sb))));
        reject = _mm_or_si128(reject, ends);
        // The walk's first step from a bright or dark first pixel (states 0
        // and 1 of ring_score), tested the same way.
        const __m128i B1 = bright(off[1]), D1 = dark(off[1]), S1 = similar(B1, D1);
        const __m128i Bn = bright(off[h + 2]), Dn = dark(off[h + 2]), Sn = similar(Bn, Dn);
        // Rejects where state 0 has no successor: pixel 1 bright with nx dark; pixel 1 similar
        // unless b and d are bright and nx is not similar; pixel 1 dark with b, d or nx bright.
        // fromDark swaps the two colours.
        const __m128i fromBright = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(B1, Dn),
                         _mm_and_si128(S1, _mm_or_si128(_mm_andnot_si128(_mm_and_si128(Bb, Bd), S1), Sn))),
            _mm_and_si128(D1, _mm_or_si128(Bb, _mm_or_si128(Bd, Bn))));
        const __m128i fromDark = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(D1, Bn),
                         _mm_and_si128(S1, _mm_or_si128(_mm_andnot_si128(_mm_and_si128(Db, Dd), S1), Sn))),
            _mm_and_si128(B1, _mm_or_si128(Db, _mm_or_si128(Dd, Dn))));
        reject = _mm_or_si128(reject, _mm_or_si128(_mm_and_si128(B0, fromBright),
                                                   _mm_and_si128(D0, fromDark)));
        // Bit k stands for pixel x + k. The loop takes the lowest set bit and clears it with keep
        // & (keep - 1), so its cost follows the number of survivors.
        unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(reject)) & 0xFFFFu;
        while (keep) {
          const int k = __builtin_ctz(keep);
          keep &= keep - 1;
          if (m && m[x + k] == 0) continue;
          out[x + k] = static_cast<int16_t>(ring_score(p + k, off, n));
        }
      }
    }
    for (; x <= x1; ++x) {
      if (m && m[x] == 0) continue;
      const uint8_t* p = row + x;
      const int c = *p, lo = c - m_threshold, hi = c + m_threshold;
      const int right = p[r], left = p[-r];
      // A cheap skip when the ring pixels at both ends of the row are within the band. The bounds
      // are strict, so a value exactly at lo or hi goes on to ring_score, which classes it as
      // similar.
      if (right > lo && right < hi && left > lo && left < hi) continue;
      out[x] = static_cast<int16_t>(ring_score(p, off, n));
    }
  }
}

// Appends to the lists without clearing them, so several levels can accumulate. The margins match
// raw_detect's and keep the 3x3 neighbourhood inside the matrix.
void yape::collect(const cv::Mat& scores, int level) {
  const int r = m_radius;
  const int W = scores.cols, H = scores.rows;
  for (int y = r + 1; y <= H - r - 3; ++y) {
    const int16_t* row = scores.ptr<int16_t>(y);
    for (int x = r + 1; x <= W - r - 3;) {
      const int s = row[x];
      if (std::abs(s) <= 4) {
        // After a weak score the scan moves on by two pixels, so the pixel in between is not
        // considered as a centre in this row.
        x += 2;
        continue;
      }
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        const int16_t* nrow = scores.ptr<int16_t>(y + dy);
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx || dy) && nrow[x + dx] != 0) ++neighbours;
      }
      // A lone score is dropped unless enough of its eight neighbours were scored too. The window
      // test then rejects only on a strictly stronger score of the same sign, so equal scores do
      // not cancel each other.
      bool extremum = neighbours >= m_minNeighbours;
      for (int dy = -r; dy <= r && extremum; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= H) continue;
        const int16_t* wrow = scores.ptr<int16_t>(yy);
        const int x0 = std::max(x - r, 0), x1 = std::min(x + r, W - 1);
        if (s > 0) {
          for (int xx = x0; xx <= x1; ++xx)
            if (wrow[xx] > s) {
              extremum = false;
              break;
            }
        } else {
          for (int xx = x0; xx <= x1; ++xx)
            if (wrow[xx] < s) {
              extremum = false;
              break;
            }
        }
      }
      if (!extremum) {
        x += 1;
        continue;
      }
      keypoint k;
      k.u = static_cast<float>(x);
      k.v = static_cast<float>(y);
      k.level = static_cast<float>(level);
      // The magnitude is stored so that bright and dark keypoints compete on one scale in
      // pick_best.
      k.score = static_cast<float>(std::abs(s));
      if (m_useBins) {
        // Cells are relative to the size of the current level, so a cell covers the same part of
        // the picture at each level.
        const int col = std::min(grid_cells * x / W, grid_cells - 1);
        const int line = std::min(grid_cells * y / H, grid_cells - 1);
        std::vector<keypoint>& cell = m_cells[line * grid_cells + col];
        // A full cell refuses later points even if they are stronger: scan order decides what gets
        // in, and the sort in pick_best only ranks those.
        if (cell.size() < static_cast<size_t>(max_per_cell)) cell.push_back(k);
      } else {
        m_all.push_back(k);
      }
      // Skips the rest of the window to the right, where an equal score could otherwise yield a
      // second keypoint in this row.
      x += r;
    }
  }
}

// With bins, each cell gets an equal share of max, rounded down, and unused shares are not passed
// on. The result is then grouped by cell, not sorted overall, and a max below the number of cells
// yields nothing. Without bins, it is sorted by falling score.
int yape::pick_best(keypoint* out, int max) {
  auto stronger = [](const keypoint& a, const keypoint& b) { return a.score > b.score; };
  int written = 0;
  if (m_useBins) {
    const int per = max / (grid_cells * grid_cells);
    for (int col = 0; col < grid_cells; ++col)
      for (int line = 0; line < grid_cells; ++line) {
        std::vector<keypoint>& cell = m_cells[line * grid_cells + col];
        std::stable_sort(cell.begin(), cell.end(), stronger);
        const int take = std::min(per, static_cast<int>(cell.size()));
        for (int i = 0; i < take; ++i) out[written++] = cell[i];
      }
    return written;
  }
  std::stable_sort(m_all.begin(), m_all.end(), stronger);
  for (const keypoint& k : m_all) {
    if (written >= max || k.score <= 0) break;
    out[written++] = k;
  }
  return written;
}

// Fits a quadratic surface to the 3x3 scores around the point and moves the point to where its
// slope is zero. It expects the whole-pixel position from collect, and the same image, scores and
// level that produced it.
void yape::subpixel(const cv::Mat& image, const cv::Mat& scores, keypoint& point, int level) {
  const int x = static_cast<int>(point.u), y = static_cast<int>(point.v);
  const int r = m_radius;
  // The rings of all nine pixels must lie inside the image, hence one pixel more than the radius
  // on each side.
  if (!(x > r && y > r && x < scores.cols - 1 - r && y < scores.rows - 1 - r)) return;
  const std::vector<int>& offsets = ring_offsets(static_cast<int>(image.step[0]), level);
  const int n = ring_size(r);
  double s[3][3];
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int value = scores.at<int16_t>(y + dy, x + dx);
      // Zero mostly marks a pixel that raw_detect rejected, not a flat one, so the fit computes
      // its ring difference here. Using the zero would distort the slopes.
      if (value == 0) {
        const uint8_t* p = image.ptr<uint8_t>(y + dy) + x + dx;
        int sum = 0;
        for (int k = 0; k < n; ++k) sum += p[offsets[k]];
        value = n * p[0] - sum;
      }
      s[dy + 1][dx + 1] = value;
    }
  const double dxx = s[1][2] - 2 * s[1][1] + s[1][0];
  const double dyy = s[2][1] - 2 * s[1][1] + s[0][1];
  const double dxy = (s[0][0] - s[0][2] - s[2][0] + s[2][2]) / 4.0;
  const double gx = (s[1][2] - s[1][0]) / 2.0;
  const double gy = (s[2][1] - s[0][1]) / 2.0;
  const double det = dxx * dyy - dxy * dxy;
  double ox = 2, oy = 2;  // "more than a pixel" unless the step is defined
  if (det != 0.0) {
    // Newton step, solved with the 2x2 inverse. For a row of scores 90, 100, 96 with gy and dxy at
    // 0, dxx is -14 and gx is 3, so ox is 3 / 14, about 0.21.
    ox = (-dyy * gx + dxy * gy) / det;
    oy = (-dxx * gy + dxy * gx) / det;
    if (std::isfinite(ox) && std::isfinite(oy))
      point.score += static_cast<float>(0.5 * (-gx * ox - gy * oy));
  }
  // Each axis is checked separately. A step beyond one pixel, an undefined step (still 2) or a NaN
  // fails the range test, and that axis moves by 0.5 instead.
  point.u += (ox >= -1 && ox <= 1) ? static_cast<float>(ox) : 0.5f;
  point.v += (oy >= -1 && oy <= 1) ? static_cast<float>(oy) : 0.5f;
}

// A caller that passes `smoothed` skips the internal smoothing. It must have the size of `image`,
// because the scores are sized from `image` while raw_detect takes its loop bounds from the
// smoothed one.
int yape::detect(const cv::Mat& image, keypoint* out, int max, const cv::Mat* smoothed) {
  if (image.empty() || image.type() != CV_8UC1 || !out || max <= 0) return 0;
  if (image.cols != m_scores->cols || image.rows != m_scores->rows)
    m_scores->create(image.rows, image.cols, CV_16SC1);
  const cv::Mat* source = smoothed;
  if (!source) {
    SmoothImage(image, *m_work, smoothing_kernel(m_radius));
    source = m_work.get();
  }
  reset();
  raw_detect(*source, *m_scores, nullptr);
  collect(*m_scores, 0);
  const int count = pick_best(out, max);
  if (m_subpixel)
    for (int i = 0; i < count; ++i) subpixel(*source, *m_scores, out[i]);
  return count;
}

pyr_yape::pyr_yape(int width, int height, int levels)
    : yape(width, height), m_levels(std::max(levels, 1)) {
  m_scorePyramid = std::make_unique<image_pyramid>(std::max(width, 1), std::max(height, 1),
                                                   m_levels, CV_16SC1);
  // Level 0 has the work image's step, built by yape; a level's 8-bit rows are its width.
  for (int level = 1; level < m_levels; ++level)
    build_ring_tables(level, m_scorePyramid->width(level));
}

pyr_yape::~pyr_yape() = default;

// A caller's pyramid is overwritten with the smoothed image and its levels, and its region of
// interest, if set, limits the search. Returned positions are in the pixels of each point's own
// level.
int pyr_yape::detect(const cv::Mat& image, keypoint* out, int max, image_pyramid* pyramid,
                     const cv::Mat* mask) {
  if (image.empty() || image.type() != CV_8UC1 || !out || max <= 0) return 0;
  if (!pyramid) {
    if (!m_ownPyramid || m_ownPyramid->width() != image.cols ||
        m_ownPyramid->height() != image.rows || m_ownPyramid->level_count() != m_levels)
      m_ownPyramid = std::make_unique<image_pyramid>(image.cols, image.rows, m_levels, CV_8UC1);
    pyramid = m_ownPyramid.get();
  }
  if (pyramid->width() != image.cols || pyramid->height() != image.rows ||
      (*pyramid)[0].type() != CV_8UC1)
    return 0;
  const int levels = std::min(m_levels, pyramid->level_count());
  if (m_scorePyramid->width() != image.cols || m_scorePyramid->height() != image.rows)
    m_scorePyramid = std::make_unique<image_pyramid>(image.cols, image.rows, m_levels, CV_16SC1);
  // A mask of another type or size is ignored, and the search then covers the whole image.
  const bool masked = mask && mask->type() == CV_8UC1 && mask->cols == image.cols &&
                      mask->rows == image.rows;
  if (masked) {
    if (!m_maskPyramid || m_maskPyramid->width() != image.cols ||
        m_maskPyramid->height() != image.rows)
      m_maskPyramid = std::make_unique<image_pyramid>(image.cols, image.rows, m_levels, CV_8UC1);
    mask->copyTo((*m_maskPyramid)[0]);
    m_maskPyramid->BuildLevels();
  }

  SmoothImage(image, (*pyramid)[0], smoothing_kernel(m_radius));
  pyramid->BuildLevels();

  reset();
  // Runs from coarse to fine. Coarse points therefore enter the capped cells first, and the stable
  // sort puts them first among equal scores.
  for (int level = levels - 1; level >= 0; --level) {
    cv::Mat& scores = (*m_scorePyramid)[level];
    int roi[4];
    const bool region = pyramid->get_roi(level, roi);
    raw_detect((*pyramid)[level], scores, masked ? &(*m_maskPyramid)[level] : nullptr,
               region ? roi : nullptr, level);
    collect(scores, level);
  }
  const int count = pick_best(out, max);
  // Runs after the pick, so only returned points are refined; each level's scores are still held
  // in its own matrix. Unlike yape::detect, this does not consult m_subpixel.
  for (int i = 0; i < count; ++i) {
    const int level = static_cast<int>(out[i].level);
    subpixel((*pyramid)[level], (*m_scorePyramid)[level], out[i], level);
  }
  return count;
}

// Checks the ring without the state walk: no similar pixel may face another within two places of
// its exact opposite. Indices wrap by modulo, so the repeated points are not needed. With n = 4
// that span includes the pixel itself, so one similar pixel is enough to fail.
bool yape::simple_ring_test(const uint8_t* p, const int* off, int n) const {
  const int c = *p, lo = c - m_threshold, hi = c + m_threshold;
  auto similar = [&](int k) {
    const int v = p[off[((k % n) + n) % n]];
    return v > lo && v < hi;
  };
  const int h = n / 2;
  for (int i = 0; i < n; ++i) {
    if (!similar(i)) continue;
    for (int d = h - 2; d <= h + 2; ++d)
      if (similar(i + d)) return false;
  }
  return true;
}

bool yape::save_image_of_detected_points(const std::string& path, const cv::Mat& image,
                                         const keypoint* points, int count) {
  if (image.empty() || image.depth() != CV_8U) return false;
  // Drawing happens on a copy, so the caller's image stays unchanged.
  cv::Mat picture;
  if (image.channels() == 1)
    cv::cvtColor(image, picture, cv::COLOR_GRAY2BGR);
  else if (image.channels() == 3)
    picture = image.clone();
  else if (image.channels() == 4)
    cv::cvtColor(image, picture, cv::COLOR_BGRA2BGR);
  else
    return false;
  for (int i = 0; i < count; ++i) {
    // The clamp keeps 1 << level within an int. The scale maps a level's coordinates to full size:
    // u = 10 at level 2 is drawn at 40.
    const int level = std::max(0, std::min(static_cast<int>(points[i].level), 30));
    const float scale = static_cast<float>(1 << level);
    const cv::Point centre(cvRound(points[i].u * scale), cvRound(points[i].v * scale));
    cv::circle(picture, centre, 3 * (1 << std::min(level, 8)), cv::Scalar(0, 0, 255), 1, cv::LINE_8);
  }
  // The header refers to the pixels of `picture` without copying them, so `picture` must outlive
  // the save.
  IplImage header = cvIplImage(picture);
  return SaveImage(&header, path, 0);
}

// Points whose level is m_levels or higher appear in no line, though they still count in the total
// behind the percentages.
void pyr_yape::stat_points(const keypoint* points, int count) const {
  for (int level = 0; level < m_levels; ++level) {
    int found = 0;
    for (int i = 0; i < count; ++i)
      if (static_cast<int>(points[i].level) == level) ++found;
    LogConsole(kLevelStatistics, level, found, count > 0 ? 100.0 * found / count : 0.0);
  }
}

// Allocates the matrices and offset tables anew on each call; for a series of images, a yape
// object that is kept reuses them.
int DetectKeypointsOnce(const cv::Mat& image, keypoint* out, int max, int radius, int threshold) {
  yape detector(image.cols, image.rows);
  detector.set_radius(radius);
  detector.set_threshold(threshold);
  return detector.detect(image, out, max);
}
