#pragma once
// Pairs the points of two feature-point tables by normalised cross-correlation
// of square grey-level windows: frame points against frame points
// (FptPointMatcher::matchPoints), or keyframe points, each with its own stored
// window, against the points of the current image (MatchPatchesToImage).
// Candidates are looked for in the 3 x 3 buckets around a point (buckets as
// large as the maximum disparities), and a pair is kept only when each point
// is the other's best partner.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

struct vusRUD_CorrelationRecord;
class vucTrackingContext;
class vucRUD_FeaturePointTable;

/// One mutual match, in the caller's match array.
struct vusRUD_FeatureMatch {
  vucRUD_FeaturePoint* second = nullptr;  ///< point of the second table
  vucRUD_FeaturePoint* first = nullptr;   ///< point of the first table
  int32_t tag = 0;                        ///< the caller's; not touched by the matcher
  double score = 0.0;                     ///< correlation, -1..1
  int32_t user = 0;                       ///< the caller's; not touched by the matcher
};

class FptPointMatcher {
 public:
  /// Placement of the first table's points.
  enum Mode : int {
    Mode_ImagePositions = 0,      ///< frame points at their image positions
    Mode_ProjectedPositions = 2,  ///< points at their projected positions
  };

  virtual ~FptPointMatcher() = default;
  /// Matches the first table's points (in the first image) with the second's
  /// (in the second image; the margin test uses the first image's size, each
  /// window must fit its own image). Writes at most capacity matches
  /// and their number into count; false (count 0) for bad images or an
  /// unconfigured matcher.
  virtual bool matchPoints(const IplImage* firstImage, vucRUD_FeaturePointTable& first,
                           const IplImage* secondImage, vucRUD_FeaturePointTable& second,
                           vusRUD_FeatureMatch* matches, int capacity, int& count, int mode,
                           bool useBuckets) = 0;
};

class vucRUD_CorrelationsDetector : public FptPointMatcher {
 public:
  vucRUD_CorrelationsDetector() = default;
  vucRUD_CorrelationsDetector(const vucRUD_CorrelationsDetector&) = delete;
  vucRUD_CorrelationsDetector& operator=(const vucRUD_CorrelationsDetector&) = delete;

  /// Takes the CORRELATION values and allocates both bucket grids for the
  /// processing size, all empty. False (matcher unusable) for a window below 1,
  /// a MaxDisparityV below 1 with a positive MaxDisparityU, a size below 1, or
  /// grids that cannot be allocated.
  bool Configure(const vusRUD_CorrelationRecord& record, int processingWidth,
                 int processingHeight);
  /// The same from the target's CORRELATION section and the context's
  /// processing size; false for a target the context does not hold.
  bool Configure(const vucTrackingContext& context, int targetIndex);
  void ReleaseBuckets();
  bool IsConfigured() const { return m_configured; }

  bool matchPoints(const IplImage* firstImage, vucRUD_FeaturePointTable& first,
                   const IplImage* secondImage, vucRUD_FeaturePointTable& second,
                   vusRUD_FeatureMatch* matches, int capacity, int& count, int mode,
                   bool useBuckets) override;
  /// The keyframe step's matching of a keyframe's own points (at their
  /// projected positions in the render) with the frame's: matchPoints here;
  /// a program's matcher may add to it.
  virtual bool MatchKeyframePoints(const IplImage* renderImage, vucRUD_FeaturePointTable& keyframe,
                                   const IplImage* frameImage, vucRUD_FeaturePointTable& frame,
                                   vusRUD_FeatureMatch* matches, int capacity, int& count,
                                   bool useBuckets) {
    return matchPoints(renderImage, keyframe, frameImage, frame, matches, capacity, count,
                       Mode_ProjectedPositions, useBuckets);
  }
  /// Matches the first table's points, placed at their projected positions and
  /// correlated through their own patch images (at least window x window),
  /// with the second table's points in the image.
  bool MatchPatchesToImage(vucRUD_FeaturePointTable& first, const IplImage* secondImage,
                           vucRUD_FeaturePointTable& second, vusRUD_FeatureMatch* matches,
                           int capacity, int& count, bool useBuckets);

  /// Correlation of p's window in the first image with q's in the second (both
  /// statistics computed); -1 as soon as the running sum is negative after a
  /// row, and for a window without contrast.
  /// A program's matcher may visit the rows in another order.
  virtual double Correlate(const vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& q,
                           const IplImage* firstImage, const IplImage* secondImage) const;
  /// The same with p's window read from its patch image, rows from the centre outwards.
  double CorrelatePatch(const vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& q,
                        const IplImage* secondImage) const;

  /// Row order of the correlation that a program's matcher chooses for its
  /// best-partner searches; the shared matcher always sums from the top row.
  enum CorrelationRows : int {
    CorrelationRows_FromCentre = 0,  ///< 0, +1, -1, +2, ... (the default)
    CorrelationRows_FromTop = 1,     ///< -h down to +h
  };
  void SetCorrelationRows(CorrelationRows rows) { m_correlationRows = rows; }
  CorrelationRows GetCorrelationRows() const { return m_correlationRows; }

  int GetWindow() const { return m_window; }
  double GetMinScore() const { return m_minScore; }
  int GetReprojectionThresholdKF() const { return m_reprojKF; }
  int GetReprojectionThresholdPF() const { return m_reprojPF; }
  int GetDisparityU() const { return m_dispU; }
  int GetDisparityV() const { return m_dispV; }
  int GetBucketColumns() const { return m_columns; }
  int GetBucketRows() const { return m_rows; }
  int GetBucketCapacity() const { return m_capacity; }

 protected:
  /// Sizes one bucket array, all zero; throws std::bad_alloc when the memory
  /// cannot be had.
  virtual void AllocateBucketArray(std::vector<int>& array, size_t count);

 private:
  struct Grid {
    std::vector<int> slots;   ///< columns x rows x capacity: indices in the table
    std::vector<int> counts;  ///< columns x rows
  };
  /// A second point as the prepared search reads it, one after another.
  struct SecondPoint {
    double mean = 0.0, deviation = 0.0;  ///< the window's statistics
    double best = -2.0;                  ///< the point's bestScore, kept along
    int32_t sum = 0;                     ///< the window's grey-level sum
    bool inside = false;
  };
  /// Each window of a matching pass, read once before the candidates are: the
  /// first points' pixels and the row sums of both sides, so that a candidate
  /// costs one dot product a row. Grown once, reused frame after frame.
  struct WindowRows {
    int side = 0;                      ///< rows and columns of a window
    int lanes = 0;                     ///< side rounded up to the vector width
    std::vector<int> offsets;          ///< rows in the order summed, from the centre row
    std::vector<int16_t> firstPixels;  ///< point x row x lanes, zero beyond the side
    std::vector<int32_t> firstSums;    ///< point x (rows, whole window): grey-level sums
    std::vector<int32_t> secondSums;   ///< the same for the second points
    std::vector<uint8_t> secondWide;   ///< point: `lanes` pixels readable from every row
    int packed = 0;                    ///< side * side rounded up to 16
    std::vector<int16_t> firstPacked;  ///< point x packed: the rows one after another, zero after
    std::vector<int16_t> secondPacked;  ///< the same for the second points
    std::vector<SecondPoint> seconds;  ///< point
    std::vector<int> candidates;       ///< a first point's candidates: their second indices
    std::vector<int32_t> dots;         ///< its packed dot product with each of them
  };

  /// Both grids sized for the configured columns, rows and capacity; false,
  /// the failure shown on standard error, when one cannot be had.
  bool AllocateBuckets();
  void FillBuckets(vucRUD_FeaturePointTable& table, Grid& grid);
  /// Sets the statistics of every point in use of the table from the image;
  /// a point whose window does not fit the image loses its inside flag.
  void ComputeStatistics(vucRUD_FeaturePointTable& table, const IplImage* image) const;
  /// Clears p's statistics; true when its window is to be read (inside, and
  /// fitting the image: the flag is cleared otherwise).
  bool StartStatistics(vucRUD_FeaturePoint& p, const IplImage* image) const;
  void ComputePatchStatistics(vucRUD_FeaturePointTable& table) const;
  /// The window rows of the first table (from firstImage, or from the patches
  /// when it is null) and the row sums of the second's windows; sets the
  /// statistics of the image windows (ComputeStatistics) on the way.
  void PrepareRows(vucRUD_FeaturePointTable& first, const IplImage* firstImage,
                   vucRUD_FeaturePointTable& second, const IplImage* secondImage);
  /// Correlate (image windows) or CorrelatePatch (patches) from the prepared
  /// rows, first[i] (p) against second[j] (q), their denominator positive.
  double CorrelatePreparedRows(const vucRUD_FeaturePoint& p, int i, const vucRUD_FeaturePoint& q,
                               int j, const IplImage* secondImage, double denominator) const;
  void PlaceSecond(vucRUD_FeaturePointTable& table, int width, int height) const;
  bool InsideMargin(int x, int y, int width, int height) const;
  /// Clears the best partners and scores of both tables.
  static void ClearBest(vucRUD_FeaturePointTable& first, vucRUD_FeaturePointTable& second);
  /// visit(j) for the index of each second point in the 3 x 3 buckets around
  /// p (after FillBuckets), bucket by bucket.
  template <class Visit>
  void VisitNeighbours(const vucRUD_FeaturePoint& p, Visit visit) const;
  template <class Score>
  void Search(vucRUD_FeaturePointTable& first, vucRUD_FeaturePointTable& second, bool useBuckets,
              double meanLimit, Score score);
  /// Search's visits and scores from the prepared rows, after PrepareRows.
  void SearchPrepared(vucRUD_FeaturePointTable& first, const IplImage* firstImage,
                      vucRUD_FeaturePointTable& second, const IplImage* secondImage,
                      bool useBuckets, double meanLimit);
  static int Select(vucRUD_FeaturePointTable& first, vucRUD_FeaturePointTable& second,
                    vusRUD_FeatureMatch* matches, int capacity);

  bool m_configured = false;
  int m_window = 11;
  int m_area = 121;
  double m_minScore = 0.5;
  int m_reprojKF = 10, m_reprojPF = 10;
  int m_width = 0, m_height = 0;
  int m_dispU = 15, m_dispV = 15;
  int m_columns = 0, m_rows = 0, m_capacity = 0;
  Grid m_firstBuckets, m_secondBuckets;
  WindowRows m_windowRows;
  CorrelationRows m_correlationRows = CorrelationRows_FromCentre;
};
