/*
 * Decides where in the captured frame the cell-sized sub-image window lies. Update loads the
 * settings; each Scan then keeps the window at a set corner, follows the tracked box, or has
 * ScanStep walk a grid of cells. While scanning, the values from SetCorrectionU and SetCorrectionV
 * shift the window around the current cell before the walk goes on. Moves that could leave the
 * frame end in ClampToImage, and the maximum corner is always derived from the minimum by adding
 * the cell size.
 */
#include "video/Input/vuRUD_SubImage.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/Base/vuException.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Video/vuVideoChannel.h"

namespace {

const char kInvertedUnsupported[] =
    "INTERNAL ERROR : on sub-image context update : value of the parameter 'inverted' is "
    "unsupported";
const char kMinUNegative[] = "WARNING m_iAbsoluteMinU < 0 \n";
const char kMinVNegative[] = "WARNING m_iAbsoluteMinV < 0\n";
const char kMaxUBeyond[] = "WARNING m_iAbsoluteMaxU > imageSize\n";
const char kMaxVBeyond[] = "WARNING m_iAbsoluteMaxV > imageSize\n";
const char kWindowLargerThanFrame[] =
    "[VIDEO STATIC] sub-image: window %dx%d does not fit the %dx%d frame, its corner is kept at 0";
const char kCellCentre[] = "cell [center] [center] \n";
const char kCellConvergence[] = "cell [%d] [%d] convergence \n";
const char kHalfCellConvergence[] = "cell [%g] [%g] convergence\n";
const char kCell[] = "cell [%d] [%d] \n";
const char kHalfCell[] = "cell [%g] [%g] \n";
const char kBounds[] = "BB Size -- [%dx%d] [%dx%d]\n";

/// value limited to [-limit, limit]; a negative limit allows no move.
int LimitMagnitude(int value, int limit) {
  // std::clamp needs its low bound not above its high one; a limit of -5 would ask for the range 5
  // to -5, which is undefined.
  limit = std::max(limit, 0);
  return std::clamp(value, -limit, limit);
}

std::mutex g_variantLock;
vusRUD_SubImageVariant g_variant;

}  // namespace

vusRUD_SubImageVariant SubImageVariant() {
  std::lock_guard<std::mutex> lock(g_variantLock);
  return g_variant;
}

void SetSubImageVariant(const vusRUD_SubImageVariant& variant) {
  std::lock_guard<std::mutex> lock(g_variantLock);
  g_variant = variant;
}

// The variant is copied here, so a later SetSubImageVariant affects only objects made after it.
vucRUD_SubImage::vucRUD_SubImage() : m_variant(SubImageVariant()) {}

void vucRUD_SubImage::Update(const vusRUD_InputContext& context) {
  const vusRUD_SubImageRecord& s = context.subImage;
  const vusRUD_PreProcessingRecord& p = context.preProcessing;
  const vucVideoCaptureConfig* capture = m_variant.captureSectionInversion
                                             ? context.captureSection
                                             : VideoChannelGetConfig(context.captureChannel);
  // Without a capture section the frame counts as not inverted.
  const int inverted = capture ? capture->inverted : 0;
  // Thrown before a member is written, so a refused update leaves the object as it was.
  if (inverted > 3 && !m_variant.captureSectionInversion) throw vucException(kInvertedUnsupported);
  // 1 inverts V, 2 inverts U, 3 both. A value above 3 that gets past the check leaves the former
  // flags in place.
  if (inverted <= 3) {
    m_invertV = inverted == 1 || inverted == 3;
    m_invertU = inverted == 2 || inverted == 3;
  }

  m_enabled = s.useSubImageMode ? 1 : 0;
  m_mode = s.scanningMode;
  m_cellHeight = p.processingHeight;
  m_cellWidth = p.processingWidth;
  m_maxConvergenceIter = s.maxConvergenceIter;
  m_cornerU = s.upperLeftCornerU;
  m_cornerV = s.upperLeftCornerV;
  m_scanCenter = s.scanCenter ? 1 : 0;
  // The ranges are only stored here; PrepareScan turns them into the limits of a pass.
  m_columnFirst = static_cast<int>(s.scanColumnRange[0]);
  m_columnLast = static_cast<int>(s.scanColumnRange[1]);
  m_lineFirst = static_cast<int>(s.scanLineRange[0]);
  m_lineLast = static_cast<int>(s.scanLineRange[1]);
  m_subCellScan = s.subCellScanAvailable;
  m_adjustWithAI = s.adjustSubImageWithAI;
  m_verbose = false;
  m_fitWarned = false;
}

// Only records mode and corner; the window itself moves at the next Scan.
void vucRUD_SubImage::SetStaticPosition(int u, int v) {
  m_mode = VU_SUBIMAGE_FULL_FIXED;
  m_cornerU = u;
  m_cornerV = v;
}

// The sign follows the inversion of the axis. With U inverted, 4 is stored as -4, and ScanStep,
// which subtracts it, moves the window 4 pixels towards higher U.
void vucRUD_SubImage::SetCorrectionU(double d) { m_correctionU = m_invertU ? -d : d; }

void vucRUD_SubImage::SetCorrectionV(double d) { m_correctionV = m_invertV ? -d : d; }

int vucRUD_SubImage::MoveBy(int du, int dv) {
  if (!m_adjustWithAI) return m_invertV ? -dv : dv;
  m_iAbsoluteMinU += m_invertU ? -du : du;
  m_iAbsoluteMinV += m_invertV ? -dv : dv;
  ClampToImage();
  // From now on an untracked Scan leaves the window where this move put it, unless the mode is
  // fully fixed or the scan is inactive.
  m_hold = true;
  return m_iAbsoluteMaxU;
}

bool vucRUD_SubImage::Tracing() const {
  return m_verbose && (m_variant.consoleLines || LogLevelEnabled(vucLogLevel_Info));
}

void vucRUD_SubImage::Trace(const char* format, ...) const {
  if (!Tracing()) return;
  char text[128];
  va_list args;
  va_start(args, format);
  // Text beyond 127 characters is cut off, never written past the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (m_variant.consoleLines)
    LogConsole("%s", text);
  else
    VU_LOG_INFO("%s", text);
}

void vucRUD_SubImage::ClampToImage() {
  if (m_iAbsoluteMinU < 0) {
    Trace(kMinUNegative);
    m_iAbsoluteMinU = 0;
  }
  if (m_iAbsoluteMinV < 0) {
    Trace(kMinVNegative);
    m_iAbsoluteMinV = 0;
  }
  // A window that ends exactly at the border stays. One beyond it goes back to a pixel short of
  // the border: in a 640 wide frame with a 320 wide cell, a minimum of 400 would end at 720 and
  // becomes 319.
  if (m_imageWidth < m_iAbsoluteMinU + m_cellWidth) {
    Trace(kMaxUBeyond);
    m_iAbsoluteMinU = m_imageWidth - m_cellWidth - 1;
  }
  if (m_imageHeight < m_iAbsoluteMinV + m_cellHeight) {
    Trace(kMaxVBeyond);
    m_iAbsoluteMinV = m_imageHeight - m_cellHeight - 1;
  }
  // A window as large as the frame or larger would get a negative corner;
  // the grey conversion refuses a window that does not fit.
  if (m_iAbsoluteMinU < 0 || m_iAbsoluteMinV < 0) {
    // Logged once, until Update clears the flag, since the same misfit would otherwise repeat with
    // each clamp.
    if (!m_fitWarned)
      VU_LOG_WARNING(kWindowLargerThanFrame, m_cellWidth, m_cellHeight, m_imageWidth,
                     m_imageHeight);
    m_fitWarned = true;
    m_iAbsoluteMinU = std::max(m_iAbsoluteMinU, 0);
    m_iAbsoluteMinV = std::max(m_iAbsoluteMinV, 0);
  }
  UpdateMax();
}

void vucRUD_SubImage::UpdateMax() {
  // The maximum is exclusive: minimum 160 and width 320 give 480, while the last column inside is
  // 479.
  m_iAbsoluteMaxU = m_iAbsoluteMinU + m_cellWidth;
  m_iAbsoluteMaxV = m_iAbsoluteMinV + m_cellHeight;
}

void vucRUD_SubImage::Place(int u, int v) {
  m_iAbsoluteMinU = u;
  m_iAbsoluteMinV = v;
  UpdateMax();
}

void vucRUD_SubImage::PrepareScan() {
  m_firstColumn = m_columnFirst == -1 ? 0 : m_columnFirst;
  m_firstLine = m_lineFirst == -1 ? 0 : m_lineFirst;
  // The end is exclusive, and -1 leaves the range open. A last column of 5 gives 6; -1 with a 640
  // wide image and 320 wide cells gives 2. The width test avoids a division by zero.
  m_columnEnd = m_columnLast != -1 ? m_columnLast + 1
                : m_cellWidth > 0  ? m_imageWidth / m_cellWidth
                                   : 0;
  m_lineEnd = m_lineLast != -1   ? m_lineLast + 1
              : m_cellHeight > 0 ? m_imageHeight / m_cellHeight
                                 : 0;
  m_passStarted = false;
  m_column = m_firstColumn;
  m_line = m_firstLine;
  m_centreCountdown = m_lineEnd;
  m_subCellPass = false;
  m_convergenceCount = 0;
  m_initialised = true;
}

// The cases are tried in order of priority: fully fixed, inactive, tracked, held, then the mode's
// own behaviour for a lost object.
void vucRUD_SubImage::Scan(bool active, bool tracked, int maxMoveU, int maxMoveV, int boxUMin,
                           int boxVMin, int boxUMax, int boxVMax) {
  if (!m_initialised) PrepareScan();
  if (m_mode == VU_SUBIMAGE_FULL_FIXED) {
    Place(m_cornerU, m_cornerV);
    return;
  }
  if (!active) {
    Place(m_cornerU, m_cornerV);
    ClampToImage();
    return;
  }
  if (tracked) {
    // Finding the object ends the pass, so the next Scan prepares a new one from the first cell.
    if (m_passStarted) m_initialised = false;
    // The box is measured inside the window, so its centre minus half the cell is the distance to
    // recentre. A box from 180 to 220 in a 320 wide cell gives 200 - 160 = 40; with a limit of 30
    // the window moves 30, or 15 with halfFollowStep.
    m_moveU = (boxUMin + boxUMax) / 2 - m_cellWidth / 2;
    m_moveV = (boxVMin + boxVMax) / 2 - m_cellHeight / 2;
    if (m_invertU) m_moveU = -m_moveU;
    if (m_invertV) m_moveV = -m_moveV;
    m_moveU = LimitMagnitude(m_moveU, maxMoveU);
    m_moveV = LimitMagnitude(m_moveV, maxMoveV);
    // Integer halves truncate toward zero: a move of one pixel stays put.
    m_iAbsoluteMinU += m_variant.halfFollowStep ? m_moveU / 2 : m_moveU;
    m_iAbsoluteMinV += m_variant.halfFollowStep ? m_moveV / 2 : m_moveV;
    ClampToImage();
    return;
  }
  if (m_hold) return;
  if (m_mode == VU_SUBIMAGE_INIT_FIXED) {
    Place(m_cornerU, m_cornerV);
    ClampToImage();
  } else if (m_mode == VU_SUBIMAGE_FULL_SCAN) {
    ScanStep();
  }
}

// One step does one of three things: visit the frame's centre, shift the current cell by the
// correction, or go on to the next cell.
void vucRUD_SubImage::ScanStep() {
  if (!m_passStarted) {
    m_passStarted = true;
    m_column = m_firstColumn;
    m_line = m_firstLine;
    m_subCellPass = false;
  }
  if (m_scanCenter && m_centreCountdown == 0) {
    Place(m_imageWidth / 2 - m_cellWidth / 2, m_imageHeight / 2 - m_cellHeight / 2);
    // The countdown drops with each cell step, so with 2 lines the centre comes up again after two
    // cells of a whole-cell pass.
    m_centreCountdown = m_subCellPass ? m_lineEnd - 1 : m_lineEnd;
    Trace(kCellCentre);
  } else if ((m_correctionU != 0.0 || m_correctionV != 0.0) &&
             m_convergenceCount <= m_maxConvergenceIter) {
    // Counting starts at 0 and the limit is included, so a maximum of 3 allows four shifts per
    // cell.
    ++m_convergenceCount;
    // The cast drops the fraction: 100 - 2.5 becomes 97.
    m_iAbsoluteMinU = static_cast<int>(m_iAbsoluteMinU - m_correctionU);
    m_iAbsoluteMinV = static_cast<int>(m_iAbsoluteMinV - m_correctionV);
    if (m_subCellPass)
      Trace(kHalfCellConvergence, m_line + 0.5, m_column + 0.5);
    else
      Trace(kCellConvergence, m_line, m_column);
  } else {
    if (m_scanCenter) --m_centreCountdown;
    ++m_column;
    // Limits compared with >=: ranges that leave no cell still end each pass.
    if (!m_subCellPass) {
      if (m_column >= m_columnEnd) {
        m_column = m_firstColumn;
        ++m_line;
      }
      if (m_line >= m_lineEnd) {
        m_line = m_firstLine;
        // The step that closes the whole-cell pass already lands on the first half cell, because
        // the placement below looks at this flag.
        if (m_subCellScan) m_subCellPass = true;
      }
    } else {
      // Half cells lie between whole ones, so a row and a column each have one fewer. A 2x2 grid
      // of 320x240 cells leaves a single one, with its corner at 160, 120.
      if (m_column >= m_columnEnd - 1) {
        m_column = m_firstColumn;
        ++m_line;
      }
      if (m_line >= m_lineEnd - 1) {
        m_line = m_firstLine;
        m_subCellPass = false;
      }
    }
    // The correction belonged to the cell just left; kept, it would shift the new one at the next
    // step.
    m_correctionU = m_correctionV = 0.0;
    m_convergenceCount = 0;
    if (m_subCellPass) {
      Place(static_cast<int>((m_column + 0.5) * m_cellWidth),
            static_cast<int>((m_line + 0.5) * m_cellHeight));
      Trace(kHalfCell, m_line + 0.5, m_column + 0.5);
    } else {
      Place(m_column * m_cellWidth, m_line * m_cellHeight);
      Trace(kCell, m_line, m_column);
    }
  }
  // A correction can push the window over the border, and so can a configured range that reaches
  // past the image.
  ClampToImage();
  Trace(kBounds, m_iAbsoluteMinU, m_iAbsoluteMinV, m_iAbsoluteMaxU, m_iAbsoluteMaxV);
}
