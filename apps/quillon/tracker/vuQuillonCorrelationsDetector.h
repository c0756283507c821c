#pragma once
// quillon's point matcher: the shared correlations detector with its rows
// visited from the centre out (0, +1, -1, +2, ...), so that a poor pair fails
// on the rows that matter most. Matching a keyframe's own points also sets the
// dominant direction: the integer angle in degrees (-90 to 90) along which
// most mutual matches moved. Each frame point of a match then holds its own
// direction in extra[0] (kNoDirection without a match).
//
// Thread: the tracking thread of the object that owns it.

#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"

class vucQuillonCorrelationsDetector : public vucRUD_CorrelationsDetector {
 public:
  /// Direction stored on a point that has no match.
  static constexpr double kNoDirection = 123456.0;
  /// Dominant direction before any match moved sideways.
  static constexpr int kNoDominantDirection = 0;

  /// The best-partner searches' score, in the rows of the detector's
  /// CorrelationRows setting: CorrelateRows from the top, else CorrelateCentred.
  double Correlate(const vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& q,
                   const IplImage* firstImage, const IplImage* secondImage) const override {
    return GetCorrelationRows() == CorrelationRows_FromTop
               ? CorrelateRows(p, q, firstImage, secondImage)
               : CorrelateCentred(p, q, firstImage, secondImage);
  }
  /// Rows from the centre out; -1 as soon as the running sum is negative after
  /// a row, and for a window without contrast. Both orders sum window x window
  /// pixels from -(window / 2): an even window reaches one row and column
  /// further before the centre than after it.
  double CorrelateCentred(const vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& q,
                          const IplImage* firstImage, const IplImage* secondImage) const;
  /// Rows from top to bottom, with the same early return.
  double CorrelateRows(const vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& q,
                       const IplImage* firstImage, const IplImage* secondImage) const;

  /// The shared matching, then the matches' directions and the dominant one.
  bool MatchKeyframePoints(const IplImage* renderImage, vucRUD_FeaturePointTable& keyframe,
                           const IplImage* frameImage, vucRUD_FeaturePointTable& frame,
                           vusRUD_FeatureMatch* matches, int capacity, int& count,
                           bool useBuckets) override;
  /// Directions of the matches (the second point's position minus the first
  /// point's, at the positions the mode correlated) into the second points,
  /// kNoDirection on the second table's other points; answers the dominant one.
  int SetMatchDirections(vucRUD_FeaturePointTable& second, const vusRUD_FeatureMatch* matches,
                         int count, int mode);
  int GetDominantDirection() const { return m_dominantDirection; }
  /// Times the directions were set so far.
  int GetDirectionRuns() const { return m_directionRuns; }

  /// Dominant direction of n displacements: atan(dy / dx) in degrees for each
  /// one with dx != 0 (written to directions[i], kNoDirection for the others),
  /// counted at its degree truncated toward zero; a count that passes the
  /// best so far takes the lead, so of two equal counts the first to reach
  /// it wins. kNoDominantDirection when none moved sideways.
  static int DominantDirection(const double* dx, const double* dy, int n, double* directions);

 private:
  int m_dominantDirection = kNoDominantDirection;
  int m_directionRuns = 0;
};
