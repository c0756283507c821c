/*
 * Picks corners in a reduced grey copy of a frame, keeps the ones whose view ray hits the model,
 * and follows those from frame to frame while carrying their model positions along. Configure
 * comes first, and Sample also needs a destination set and a point count, because m_count is both
 * the number of corners wanted and, afterwards, the number of live points. Point k in flow pixels
 * and destination record k belong together, so every step that drops points compacts both arrays
 * alike. Track ends by swapping images, pyramids and point arrays, which makes its result the
 * starting side of the next call.
 */
#include "geometry/Minimizer/vuRUD_FlowPoints.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <utility>
#include <vector>

#include "core/Log/vuLogConsole.h"

namespace {

// Messages, on standard error.
constexpr char kFlowPointsNoPickingRoutine[] =
    "Flow points: no picking routine, every point dropped\n";

}  // namespace

struct vucRUD_FlowPoints::Images {
  cv::Mat previous, current;  // 8-bit grey, flow size
  std::vector<cv::Mat> previousPyramid, currentPyramid;
  std::vector<cv::Point2f> corners;
};

namespace {

// Bilinear reduction of the frame into an 8-bit grey image of the flow size.
// False for no frame, or one that is not 8-bit grey (the processing frames are).
bool ResizeFrame(const IplImage* frame, cv::Mat& out, int width, int height) {
  // The matrix made by cvarrToMat is only a header over the frame's pixels; the resize writes into
  // out, so the frame is not changed.
  if (!frame) return false;
  const cv::Mat source = cv::cvarrToMat(frame);
  if (source.empty() || source.type() != CV_8UC1) return false;
  cv::resize(source, out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  return true;
}

}  // namespace

vucRUD_FlowPoints::vucRUD_FlowPoints() : m_images(new Images) {
  m_images->corners.reserve(kMaxPoints);
}

// Defined here, where Images is complete, because the unique_ptr has to delete it.
vucRUD_FlowPoints::~vucRUD_FlowPoints() = default;

void vucRUD_FlowPoints::Configure(const vusFlowSettings& settings, int processingWidth,
                                  int processingHeight) {
  m_flowWidth = settings.processingImageWidth > 0 ? settings.processingImageWidth : 0;
  m_flowHeight = settings.processingImageHeight > 0 ? settings.processingImageHeight : 0;
  // Scales go from processing to flow pixels: a 640 wide frame with a 160 wide flow image gives
  // 0.25, so x = 100 becomes 25, and dividing by the scale leads back.
  m_scaleX = processingWidth > 0 ? double(m_flowWidth) / processingWidth : 1.0;
  m_scaleY = processingHeight > 0 ? double(m_flowHeight) / processingHeight : 1.0;
  m_windowSize = settings.kltWinSize > 0 ? settings.kltWinSize : 1;
  m_pyramidLevels = settings.kltPyrLevelNumber > 0 ? settings.kltPyrLevelNumber : 0;
  m_quality = settings.ipQuality;
  m_minDistance = settings.ipMinDist;
  // create allocates without filling, so a Sample has to supply the previous image and its points
  // before Track has anything to follow.
  m_images->previous.create(m_flowHeight, m_flowWidth, CV_8UC1);
  m_images->current.create(m_flowHeight, m_flowWidth, CV_8UC1);
  m_images->previousPyramid.clear();
  m_images->currentPyramid.clear();
  m_flags = 0;
}

bool vucRUD_FlowPoints::Sample(const IplImage* frame, int x, int y, int width, int height,
                               const FptProjectionMatrix& pose, vucMesh3D* mesh,
                               vucVoxelOBBTreeMesh* tree, int option) {
  if (!m_destination) return false;
  if (m_flowWidth <= 0 || m_flowHeight <= 0) return false;
  if (m_count > kMaxPoints) m_count = kMaxPoints;
  if (!ResizeFrame(frame, m_images->previous, m_flowWidth, m_flowHeight)) return false;

  // Region in flow pixels, products truncated toward zero.
  int x0 = static_cast<int>(x * m_scaleX), w0 = static_cast<int>(width * m_scaleX);
  int y0 = static_cast<int>(y * m_scaleY), h0 = static_cast<int>(height * m_scaleY);
  // An origin outside the image falls back to 0, and a size that is empty or runs over the edge
  // becomes the rest of the image. With a flow width of 160, x0 = 150 and w0 = 40 give w0 = 10; x0
  // = 160 passes the test and leaves w0 = 0, which the check before the corner search catches.
  if (x0 < 0 || x0 > m_flowWidth) x0 = 0;
  if (x0 + w0 > m_flowWidth || w0 < 1) w0 = m_flowWidth - x0;
  if (y0 < 0 || y0 > m_flowHeight) y0 = 0;
  if (y0 + h0 > m_flowHeight || h0 < 1) h0 = m_flowHeight - y0;

  std::vector<cv::Point2f>& corners = m_images->corners;
  corners.clear();
  // OpenCV takes a corner limit of zero or less as no limit, so a count that is not positive must
  // not reach the call.
  if (m_count > 0 && w0 > 0 && h0 > 0) {
    const cv::Mat region = m_images->previous(cv::Rect(x0, y0, w0, h0));
    cv::goodFeaturesToTrack(region, corners, m_count, m_quality, m_minDistance, cv::noArray(), 3,
                            false, 0.04);
  }
  const int found = static_cast<int>(corners.size()) < m_count ? static_cast<int>(corners.size())
                                                                : (m_count > 0 ? m_count : 0);
  // Corners come back relative to the region; adding its origin makes them positions in the whole
  // flow image.
  for (int i = 0; i < found; ++i) {
    m_previousPoints[2 * i] = corners[i].x + x0;
    m_previousPoints[2 * i + 1] = corners[i].y + y0;
  }
  m_count = found;
  // Reads m_count and the previous points, so both must be set by now; it lowers m_count to the
  // points that hit.
  BackProject(pose, mesh, tree, option);
  // The previous image has been replaced, so a pyramid kept from earlier tracking no longer
  // matches it and Track must build a new one.
  m_flags = 0;
  return true;
}

// Compacts in place: hits never exceeds k, so a write cannot reach a point that is still to be
// read. Only X, Y and Z are stored here; u and v follow in Track.
int vucRUD_FlowPoints::BackProject(const FptProjectionMatrix& pose, vucMesh3D* mesh,
                                   vucVoxelOBBTreeMesh* tree, int option) {
  if (!m_destination) return 0;
  if (!m_pick) {
    if (!m_noPickLogged) LogConsoleError(kFlowPointsNoPickingRoutine);
    m_noPickLogged = true;
    m_count = 0;
    return 0;
  }
  int hits = 0;
  for (int k = 0; k < m_count; ++k) {
    // The picking routine works in processing pixels, so the scale is undone: 40 / 0.25 = 160.
    const double u = m_previousPoints[2 * k] / m_scaleX;
    const double v = m_previousPoints[2 * k + 1] / m_scaleY;
    double point[3];
    if (m_pick(point, u, v, pose, mesh, tree, option) == -1) continue;
    vusPointMatch& match = m_destination[hits];
    match.X = point[0];
    match.Y = point[1];
    match.Z = point[2];
    m_previousPoints[2 * hits] = m_previousPoints[2 * k];
    m_previousPoints[2 * hits + 1] = m_previousPoints[2 * k + 1];
    ++hits;
  }
  m_count = hits;
  return hits;
}

int vucRUD_FlowPoints::Track(const IplImage* frame) {
  if (m_flowWidth <= 0 || m_flowHeight <= 0) return 0;
  // This return and the one above leave the count, points and previous image as they were, so a
  // later frame can still be tracked from them.
  if (!ResizeFrame(frame, m_images->current, m_flowWidth, m_flowHeight)) return 0;
  if (m_count > kMaxPoints) m_count = kMaxPoints;
  if (m_count < 0) m_count = 0;

  int survivors = 0;
  if (m_count > 0) {
    const cv::Size window(2 * m_windowSize + 1, 2 * m_windowSize + 1);
    // With bit 0 clear, as after Sample, the previous pyramid has to be built from the previous
    // image; otherwise the one swapped in by the last call is used again. Both pyramids need the
    // same window and level count as the flow call.
    if (!(m_flags & 1))
      cv::buildOpticalFlowPyramid(m_images->previous, m_images->previousPyramid, window,
                                  m_pyramidLevels);
    cv::buildOpticalFlowPyramid(m_images->current, m_images->currentPyramid, window,
                                m_pyramidLevels);
    // Headers over the fixed point and status arrays: the flow writes in place.
    cv::Mat previousPoints(m_count, 1, CV_32FC2, m_previousPoints);
    // One row per point with two floats is the shape and type the flow gives its output, so OpenCV
    // keeps this memory instead of allocating its own.
    cv::Mat currentPoints(m_count, 1, CV_32FC2, m_currentPoints);
    cv::Mat status(m_count, 1, CV_8UC1, m_status);
    cv::calcOpticalFlowPyrLK(
        m_images->previousPyramid, m_images->currentPyramid, previousPoints, currentPoints,
        status, cv::noArray(), window, m_pyramidLevels,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03f));
    // Closes the gaps left by lost points: status 1, 0, 1 moves point 2 and its model position
    // into slot 1. survivors is at most k, so record k is still intact when it is read.
    for (int k = 0; k < m_count; ++k) {
      if (!m_status[k]) continue;
      const float px = m_currentPoints[2 * k], py = m_currentPoints[2 * k + 1];
      m_currentPoints[2 * survivors] = px;
      m_currentPoints[2 * survivors + 1] = py;
      if (m_destination) {
        vusPointMatch& match = m_destination[survivors];
        const vusPointMatch& from = m_destination[k];
        match.u = px / m_scaleX;
        match.v = py / m_scaleY;
        match.X = from.X;
        match.Y = from.Y;
        match.Z = from.Z;
      }
      ++survivors;
    }
  }
  m_flags |= 1;  // the pyramid now built is the next call's previous one

  // Swaps headers and pointers, not pixels or coordinates. Points() then returns the new
  // positions, and the older buffers are overwritten by the next call.
  std::swap(m_images->previous, m_images->current);
  std::swap(m_images->previousPyramid, m_images->currentPyramid);
  std::swap(m_previousPoints, m_currentPoints);
  m_count = survivors;
  return survivors;
}
