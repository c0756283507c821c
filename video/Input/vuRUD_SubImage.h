#pragma once
// The sub-image: a window of the processing size inside the captured frame
// that the tracker processes instead of the whole frame rescaled. It sits at a
// fixed corner, follows the tracked object, or, while nothing is tracked,
// scans the frame cell by cell (optionally revisiting the centre and a
// half-cell grid, and converging on a candidate before moving on).
//
// Thread: the tracking thread only. The tracking application moves or scans
// the window once per frame before the video input graph runs; the graph's
// grey conversion cuts the window out of the frame.

#include <cstdint>

struct vusRUD_InputContext;

/// How a program's build of the sub-image differs from the reference one
/// (the default value). The program's profile chooses it at start-up.
struct vusRUD_SubImageVariant {
  /// The follow step moves the window by half of each limited move
  /// (truncated toward zero).
  bool halfFollowStep = false;
  /// The inversion comes from the context's own capture section instead of
  /// its capture channel, and a value above 3 leaves it as it was.
  bool captureSectionInversion = false;
  /// With verbose, the scan and bound lines go to standard output (the log's
  /// console channel) instead of the log at information level.
  bool consoleLines = false;
};

/// The variant of sub-images made without one: the default until the program
/// sets its own at start-up.
vusRUD_SubImageVariant SubImageVariant();
void SetSubImageVariant(const vusRUD_SubImageVariant& variant);

class vucRUD_SubImage {
 public:
  /// A sub-image of the program's variant.
  vucRUD_SubImage();
  explicit vucRUD_SubImage(const vusRUD_SubImageVariant& variant) : m_variant(variant) {}

  /// Reads the SUBIMAGE and PREPROCESSING values, and the axes to invert from
  /// the context's capture channel, or with the variant's
  /// captureSectionInversion from the context's own capture section
  /// (VIDEO_CAPTURE_INVERTED: 0 none, 1 rows, 2 columns, 3 both; a channel
  /// that is not open, no section, or a value below 0, counts as 0). A value
  /// above 3 throws vucException, or with that variant keeps the axes as they
  /// were. The scan's limits, set by the first Scan, stay.
  void Update(const vusRUD_InputContext& context);

  /// FULL_FIXED mode with the corner at (u, v).
  void SetStaticPosition(int u, int v);
  /// Pending correction of the window position (pixels), negated along an
  /// inverted axis; the scan's convergence steps move the window by it.
  void SetCorrectionU(double d);
  void SetCorrectionV(double d);
  /// With AdjustSubImageWithAI: moves the window by (du, dv) (negated along an
  /// inverted axis), clamps it, sets hold and answers m_iAbsoluteMaxU.
  /// Without: nothing moves and the answer is dv (negated when invertV).
  int MoveBy(int du, int dv);
  /// Keeps the window inside the frame; a window larger than the frame is put
  /// at 0 on that axis (with a warning) rather than at a negative corner.
  void ClampToImage();
  /// The per-frame step. active: tracking is switched on; tracked: the object
  /// that steers the window is tracked; maxMoveU/V: the largest follow step,
  /// pixels; the box: that object's bounds in window pixels.
  void Scan(bool active, bool tracked, int maxMoveU, int maxMoveV, int boxUMin, int boxVMin,
            int boxUMax, int boxVMax);

  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
  int GetMode() const { return m_mode; }
  int GetCellWidth() const { return m_cellWidth; }
  int GetCellHeight() const { return m_cellHeight; }
  bool IsInvertU() const { return m_invertU; }
  bool IsInvertV() const { return m_invertV; }
  /// Frame size, pixels; the tracking application sets the capture size.
  void SetImageSize(int width, int height) {
    m_imageWidth = width;
    m_imageHeight = height;
  }
  int GetImageWidth() const { return m_imageWidth; }
  int GetImageHeight() const { return m_imageHeight; }
  bool IsAdjustWithAI() const { return m_adjustWithAI; }
  void SetAdjustWithAI(bool adjust) { m_adjustWithAI = adjust; }
  /// Freezes the scan while no object is tracked; MoveBy sets it, the tracked object clears it.
  bool GetHold() const { return m_hold; }
  void SetHold(bool hold) { m_hold = hold; }
  /// Scan and bound lines are written (Update clears it): to the log at
  /// information level, or to standard output as the variant says.
  void SetVerbose(bool verbose) { m_verbose = verbose; }
  double GetCorrectionU() const { return m_correctionU; }
  double GetCorrectionV() const { return m_correctionV; }
  int GetColumn() const { return m_column; }
  int GetLine() const { return m_line; }
  bool IsSubCellPass() const { return m_subCellPass; }
  const vusRUD_SubImageVariant& GetVariant() const { return m_variant; }

  /// The window in frame pixels: top-left corner, and corner + cell size.
  int m_iAbsoluteMinU = 0;
  int m_iAbsoluteMinV = 0;
  int m_iAbsoluteMaxU = 0;
  int m_iAbsoluteMaxV = 0;

 private:
  /// Corner at (u, v); the far corner follows.
  void Place(int u, int v);
  void UpdateMax();
  void PrepareScan();
  void ScanStep();
  /// A scan or bound line is written when verbose (and, into the log, when
  /// information logging is on).
  bool Tracing() const;
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  vusRUD_SubImageVariant m_variant;
  int m_enabled = 0;
  int m_mode = 0;  ///< SubImageScanningMode
  int m_cellHeight = 0, m_cellWidth = 0;
  bool m_invertV = false, m_invertU = false;
  int m_maxConvergenceIter = 0;
  int m_cornerU = 0, m_cornerV = 0;
  int m_scanCenter = 0;
  int m_columnFirst = -1, m_columnLast = -1, m_lineFirst = -1, m_lineLast = -1;
  bool m_verbose = false;
  bool m_subCellScan = false;
  double m_correctionU = 0.0, m_correctionV = 0.0;
  int m_imageWidth = 0, m_imageHeight = 0;
  bool m_initialised = false;
  bool m_passStarted = false;
  int m_columnEnd = 0, m_lineEnd = 0;  ///< exclusive
  int m_firstColumn = 0, m_firstLine = 0;
  int m_column = 0, m_line = 0;
  int m_moveU = 0, m_moveV = 0;
  int m_centreCountdown = 0;  ///< scan steps before the centre cell is shown again
  bool m_subCellPass = false;
  int m_convergenceCount = 0;
  bool m_adjustWithAI = false;
  bool m_hold = false;
  bool m_fitWarned = false;  ///< the window-larger-than-frame warning was logged since Update
};
