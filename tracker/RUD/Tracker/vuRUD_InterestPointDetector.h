#pragma once
// Corner points for matching: the minimum-eigenvalue corner response of a grey
// image (or of its region of interest), strict local maxima above an absolute
// quality, spread over a grid of steps x steps cells so that every part of the
// image gives points, the best of each cell first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

struct vusRUD_InterestPointsRecord;
class vucTrackingContext;
class vucRUD_FeaturePointTable;

class vucRUD_InterestPointDetector {
 public:
  vucRUD_InterestPointDetector() = default;
  vucRUD_InterestPointDetector(const vucRUD_InterestPointDetector&) = delete;
  vucRUD_InterestPointDetector& operator=(const vucRUD_InterestPointDetector&) = delete;

  /// Takes the INTEREST_POINTS values and sizes the cells for the processing
  /// size. False (detector unusable) for steps, window or aperture below 1 or
  /// a size below 1.
  bool Configure(const vusRUD_InterestPointsRecord& record, int processingWidth,
                 int processingHeight);
  /// The same from the target's INTEREST_POINTS section and the context's
  /// processing size; false for a target the context does not hold.
  bool Configure(const vucTrackingContext& context, int targetIndex);
  bool IsConfigured() const { return m_configured; }
  /// The integer corner response (off unless VU_INTEGER_CORNERS is 1 when
  /// configured): used for 3x3 derivatives and odd blocks up to 7.
  void SetIntegerResponse(bool on) { m_integerResponse = on; }

  /// Writes the points of the image (8-bit, one or three channels; its region
  /// of interest when set, positions in image pixels) into the table from its
  /// first record, sets its count and returns it. The mask, when given, is
  /// 8-bit one-channel of the image's full size; points are looked for where
  /// it is non-zero. With the initialisation flag, the point budget is scaled
  /// by the configured multiplier. 0 for a region outside the image, a bad
  /// image or mask, or an unconfigured detector.
  int Detect(const IplImage* image, const IplImage* mask, vucRUD_FeaturePointTable& table,
             bool initialisation);
  /// Detect in the rectangle (x0, y0)-(x1, y1) inclusive, clipped to the image;
  /// the image's region of interest is cleared afterwards.
  int DetectInRect(IplImage* image, const IplImage* mask, vucRUD_FeaturePointTable& table, int x0,
                   int y0, int x1, int y1);

  int GetSteps() const { return m_steps; }
  /// Most points kept per frame; a new value holds from the next detection on.
  int GetMaxNumber() const { return m_maxNumber; }
  void SetMaxNumber(int maxNumber) { m_maxNumber = maxNumber; }
  // Single settings, held from the next detection on; the cells and work
  // images stay as configured.
  double GetQuality() const { return m_quality; }
  void SetQuality(double quality) { m_quality = quality; }
  double GetAlpha() const { return m_alpha; }
  void SetAlpha(double alpha) { m_alpha = alpha; }
  int GetWindowSize() const { return m_windowSize; }
  void SetWindowSize(int windowSize) { m_windowSize = windowSize; }
  int GetDerivSize() const { return m_derivSize; }
  void SetDerivSize(int derivSize) { m_derivSize = derivSize; }
  /// Scale of the point budget of an initialisation.
  double GetInitMultiplier() const { return m_initMultiplier; }
  void SetInitMultiplier(double multiplier) { m_initMultiplier = multiplier; }
  double GetCellCapacity() const { return m_cellCapacity; }

 private:
  struct Candidate {
    int x, y;
    double response;
  };
  struct Cell {
    std::vector<Candidate> candidates;  ///< floor(cellCapacity) slots
    int count = 0;
    double sum = 0.0;  ///< sum of the responses while scanning, their mean after
  };

  /// The corner response of a W x H 8-bit region (3x3 derivatives, odd block
  /// up to 7) from integer sums, its eigenvalues times scale, into rows of out.
  void IntegerResponse(const uint8_t* grey, size_t step, int W, int H, float scale, float* out,
                       size_t outStep);

  bool m_configured = false;
  bool m_integerResponse = false;
  int m_steps = 1;
  int m_windowSize = 3;
  int m_derivSize = 3;
  int m_maxNumber = 150;
  double m_initMultiplier = 2.0;
  double m_quality = 0.0001;
  double m_alpha = 0.1;
  double m_cellCapacity = 0.0;
  std::vector<Cell> m_cells;  ///< cell (column c, row r) at c * steps + r
  vuRUD_OwnedImage m_normalised;  ///< 32-bit float, the searched pixels scaled to 0..1 (at the
                                  ///< top left; as large as the largest region met)
  vuRUD_OwnedImage m_response;    ///< 32-bit float corner response
  std::vector<int16_t> m_derivatives;  ///< integer response: a row's derivatives
  std::vector<int32_t> m_sums;         ///< integer response: products and block sums
};
