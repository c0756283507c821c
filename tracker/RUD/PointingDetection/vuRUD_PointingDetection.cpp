/*
 * Runs the virtual buttons of one page: it rectifies the page's keyframe into a reference image,
 * tests areas of it against the rectified camera frame and selects one activated area. Setup must
 * come before AddArea, because each area takes the reference pointer when it is initialised, and
 * areas must exist before SetGroups, which checks indices against them. Process then handles a
 * frame: it calls Detect, tests the chosen areas against m_current and passes the activation flags
 * to SelectArea. An area's index is shared by the area list, the activation flags and the groups.
 * Both renderers use the same output size, so reference coordinates also hold in the rectified
 * frame.
 */
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetection.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "core/Config/vuCameraParameters.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/KeyframeRenders/vuKfRender.h"

namespace {

const char* const kNoKeyframeImage =
    "Pointing detection: keyframe '%s' has no image; its page has no reference\n";
const char* const kBadReferenceSize =
    "Pointing detection: keyframe '%s' gives no reference size (camera width %d, plane %g x %g)\n";
const char* const kBadGroupEntry =
    "Pointing detection: page '%s', group %u names area %d, which does not exist; entry dropped\n";

// SelectArea bounds of the two locV searches.
constexpr int32_t kDownsideStart = 10000;
constexpr int32_t kUpsideStart = 0;

// Debug colours, blue-green-red.
const cv::Scalar kActiveColour(0, 0, 255);
const cv::Scalar kInactiveColour(255, 0, 0);
const cv::Scalar kConfirmedColour(0, 255, 0);
const cv::Scalar kFoundColour(0, 255, 255);
const cv::Scalar kLostColour(255, 0, 0);
constexpr int kCrossHalfSize = 3;

/// A grey copy of a colour image (caller owns it).
IplImage* GreyCopy(const IplImage* image) {
  IplImage* grey = cvCreateImage(cvSize(image->width, image->height), image->depth, 1);
  const cv::Mat source = cv::cvarrToMat(image);
  // This header shares the pixels of the new image. Its size and type already match the result, so
  // cvtColor writes in place instead of allocating a separate buffer.
  cv::Mat destination = cv::cvarrToMat(grey);
  // Channel 0 is red, with or without a fourth channel.
  cv::cvtColor(source, destination, image->nChannels == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
  return grey;
}

}  // namespace

// Takes ownership of both renderers; neither may be null, as Setup uses them without a check.
vucRUD_PointingDetection::vucRUD_PointingDetection(
    std::unique_ptr<vucKfRenderPlane> referenceRenderer,
    std::unique_ptr<vucKfRenderPlane> currentRenderer)
    : m_referenceRenderer(std::move(referenceRenderer)),
      m_currentRenderer(std::move(currentRenderer)) {}

// Areas hold borrowed pointers to the reference image, so they go before the renderer members,
// which are destroyed after this body. The two legacy images have no owner object and need an
// explicit release.
vucRUD_PointingDetection::~vucRUD_PointingDetection() {
  m_areas.clear();
  if (m_debugImage) cvReleaseImage(&m_debugImage);
  if (m_greyFrame) cvReleaseImage(&m_greyFrame);
}

// Null and single-channel frames are passed straight through. A colour frame is converted into
// m_greyFrame, which this object owns and replaces at the next colour frame, so the result must
// not be kept beyond that.
const IplImage* vucRUD_PointingDetection::GreyFrame(const IplImage* frame) {
  if (!frame || frame->nChannels == 1) return frame;
  if (m_greyFrame) cvReleaseImage(&m_greyFrame);
  m_greyFrame = GreyCopy(frame);
  return m_greyFrame;
}

// Returns the renderer this object still owns, loaded with the frame and its pose but not yet
// rendered. A null frame gives null and leaves the renderer's pose and image as they were.
vucKfRenderPlane* vucRUD_PointingDetection::PrepareCurrentRenderer(
    const IplImage* frame, const FptProjectionMatrix& projection) {
  frame = GreyFrame(frame);
  if (!frame) return nullptr;
  m_currentRenderer->SetKeyframePose(projection.R, projection.T);
  m_currentRenderer->SetKeyframeImage(frame);
  return m_currentRenderer.get();
}

void vucRUD_PointingDetection::Setup(const vusKeyframeDesc& keyframe, double planeWidth,
                                     double planeHeight, const vusCameraParameterSet& camera) {
  // Cleared before the checks, so an early return leaves a page without a reference and areas
  // added to it get no points.
  m_reference = nullptr;
  m_current = nullptr;
  m_selectedArea = -1;
  const int cw = keyframe.camera.width;
  if (cw <= 0 || !(planeWidth > 0.0) || !(planeHeight > 0.0)) {
    LogConsoleProgramError(kBadReferenceSize, keyframe.name.c_str(), cw, planeWidth, planeHeight);
    return;
  }
  // Keeps the plane's proportions at the camera's width, rounding down: 640 pixels for a 300 x 100
  // plane give a height of 213.
  const int ch = static_cast<int>(planeHeight * cw / planeWidth);
  const IplImage* image = keyframe.GetImage();
  if (!image) {
    LogConsoleProgramError(kNoKeyframeImage, keyframe.name.c_str());
  } else {
    // The area code reads grey images: a colour keyframe is converted first.
    IplImage* grey = image->nChannels > 1 ? GreyCopy(image) : nullptr;
    const IplImage* source = grey ? grey : image;
    // Such a keyframe is used without its recorded camera and pose; the others are rectified
    // through both.
    if (keyframe.detectorParams && keyframe.IsAutoInitKeyframe() &&
        keyframe.detectorParams->Method == VU_PLANAR_USE_ONLY_IMAGE) {
      // The image is a frontal picture of the whole plane.
      m_referenceRenderer->SetFrontalKeyframe(source, planeWidth, planeHeight);
    } else {
      m_referenceRenderer->SetKeyframeCameraFromRecord(keyframe.camera);
      m_referenceRenderer->SetKeyframePose(keyframe.rotation, keyframe.translation);
      m_referenceRenderer->SetPlaneSize(planeWidth, planeHeight);
      m_referenceRenderer->SetKeyframeImage(source);
    }
    if (grey) cvReleaseImage(&grey);
    m_referenceRenderer->SetRenderSize(cw, ch);
    m_referenceRenderer->Render(true);
    m_reference = m_referenceRenderer->GetRenderedImage();
  }
  // Done even when the keyframe has no image, because Process reads the plane size from this
  // renderer.
  m_currentRenderer->SetKeyframeCameraFromRecord(camera);
  m_currentRenderer->SetPlaneSize(planeWidth, planeHeight);
  // Must equal the reference's render size, or the areas refuse the frame as differing in size.
  m_currentRenderer->SetRenderSize(cw, ch);
}

// Gives 0 x 0 while there is no reference, so callers must check before dividing by the result.
void vucRUD_PointingDetection::GetReferenceSize(double& width, double& height) const {
  width = m_reference ? m_reference->width : 0.0;
  height = m_reference ? m_reference->height : 0.0;
}

void vucRUD_PointingDetection::SetName(const vusKeyframeDesc& keyframe) { m_name = keyframe.name; }

// Groups hold area indices and would be meaningless without the areas. The group selection itself
// stays, and with no groups left Process tests all areas.
void vucRUD_PointingDetection::ClearAreas() {
  m_areas.clear();
  m_activated.clear();
  m_groups.clear();
}

void vucRUD_PointingDetection::AddArea(int32_t locU, int32_t locV, int32_t width, int32_t height,
                                       int32_t corrWinSizeLoc, int32_t corrWinSizeDec,
                                       double corrThreshLoc, double corrThreshDec,
                                       int32_t searchAreaSize, double ipQuality, double ipdist,
                                       double detectionThreshold,
                                       const std::string& objectString) {
  vusAreaParameters p;
  p.locU = locU;
  p.locV = locV;
  p.width = width;
  p.height = height;
  p.corrWinSizeLoc = corrWinSizeLoc;
  p.corrWinSizeDec = corrWinSizeDec;
  p.corrThreshLoc = corrThreshLoc;
  p.corrThreshDec = corrThreshDec;
  p.searchAreaSize = searchAreaSize;
  p.ipQuality = ipQuality;
  p.ipdist = ipdist;
  p.detectionThreshold = detectionThreshold;
  p.objectString = objectString;
  auto area = std::make_unique<vucRUD_AreaDescriptor>();
  area->Init(p, m_reference);
  // Appended even when Init found no points, so area indices follow the order of the AddArea
  // calls; the flag added below keeps m_activated the same length.
  m_areas.push_back(std::move(area));
  m_activated.push_back(false);
}

void vucRUD_PointingDetection::SetGroups(const std::vector<std::vector<int32_t>>& groups) {
  m_groups.clear();
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<int32_t> kept;
    for (int32_t entry : groups[g]) {
      if (entry >= 0 && entry < GetAreaCount()) {
        kept.push_back(entry);
      } else {
        LogConsoleProgramError(kBadGroupEntry, m_name.c_str(), static_cast<unsigned>(g), entry);
      }
    }
    // A group is kept even if all its entries were dropped, so later groups keep their numbers.
    // Selecting an empty group tests no area.
    m_groups.push_back(std::move(kept));
  }
}

// An unknown number is ignored and the previous selection stays in force.
void vucRUD_PointingDetection::SelectGroup(uint32_t g) {
  if (g < m_groups.size()) {
    m_groupSelected = true;
    m_selectedGroup = g;
  }
}

// Needed after a change of window size, corner quality or corner distance, since the stored points
// and patch statistics were computed with the old values. It also picks up the present reference
// image.
void vucRUD_PointingDetection::UpdateArea(int i) {
  if (i < 0 || i >= GetAreaCount()) return;
  // Copied by value, so Init is not handed a reference to the very member it overwrites.
  const vusAreaParameters parameters = m_areas[i]->GetParameters();
  m_areas[i]->Init(parameters, m_reference);
}

// Returns the index of the selected area, or -1 when none is selected.
int vucRUD_PointingDetection::Process(const IplImage* frame, const FptProjectionMatrix& projection,
                                      int32_t mode) {
  Detect(frame, projection);
  // Areas skipped below must read as inactive rather than keep the flag of an earlier frame.
  std::fill(m_activated.begin(), m_activated.end(), false);
  std::vector<int32_t> candidates;
  // A selected group the list no longer holds (groups replaced) tests every area.
  if (m_groupSelected && m_selectedGroup < m_groups.size()) {
    candidates = m_groups[m_selectedGroup];
  } else {
    for (int i = 0; i < GetAreaCount(); ++i) candidates.push_back(i);
  }
  const double planeWidth = m_currentRenderer->GetPlaneWidth();
  const double planeHeight = m_currentRenderer->GetPlaneHeight();
  for (int32_t i : candidates) {
    if (i < 0 || i >= GetAreaCount() || !m_current) continue;
    // An area partly outside the camera image would lose points just as a covered one does, so it
    // is left out instead of being reported as activated.
    if (m_areas[i]->IsOutOfView(projection, planeWidth, planeHeight, projection.width0,
                                projection.height0))
      continue;
    m_activated[i] = m_areas[i]->Detect(m_current);
  }
  return SelectArea(mode);
}

// Reduces the activation flags to one index and stores it in m_selectedArea. Strict comparisons
// mean that, of several areas at the same locV, the one added first wins.
int vucRUD_PointingDetection::SelectArea(int32_t mode) {
  int best = -1;
  switch (mode) {
    // Picks the smallest locV, the activated area nearest the top of the reference image: of areas
    // at 50 and 200 it takes 50.
    case VU_PTDET_SEARCH_FROM_DOWNSIDE: {
      int32_t bound = kDownsideStart;
      for (int i = 0; i < GetAreaCount(); ++i) {
        if (m_activated[i] && m_areas[i]->GetLocV() < bound) {
          bound = m_areas[i]->GetLocV();
          best = i;
        }
      }
      break;
    }
    // The opposite choice, the largest locV: of areas at 50 and 200 it takes 200.
    case VU_PTDET_SEARCH_FROM_UPSIDE: {
      int32_t bound = kUpsideStart;
      for (int i = 0; i < GetAreaCount(); ++i) {
        if (m_activated[i] && m_areas[i]->GetLocV() > bound) {
          bound = m_areas[i]->GetLocV();
          best = i;
        }
      }
      break;
    }
    case VU_PTDET_SEARCH_FROM_DECLAR_ORDER:
      // Position plays no part here; the loop ends at the first activated index.
      for (int i = 0; i < GetAreaCount() && best < 0; ++i)
        if (m_activated[i]) best = i;
      break;
    // An unknown mode selects nothing, though the activation flags stay set.
    default:
      break;
  }
  m_selectedArea = best;
  return best;
}

void vucRUD_PointingDetection::DrawDebugImage() {
  if (!m_current) return;
  if (m_debugImage &&
      (m_debugImage->width != m_current->width || m_debugImage->height != m_current->height))
    cvReleaseImage(&m_debugImage);
  // cvReleaseImage also sets the pointer to null, so a change of size leads to a new image here.
  if (!m_debugImage)
    m_debugImage = cvCreateImage(cvSize(m_current->width, m_current->height), IPL_DEPTH_8U, 3);
  const cv::Mat current = cv::cvarrToMat(m_current);
  cv::Mat debug = cv::cvarrToMat(m_debugImage);
  cv::cvtColor(current, debug, cv::COLOR_GRAY2BGR);
  for (int i = 0; i < GetAreaCount(); ++i) {
    const vucRUD_AreaDescriptor& a = *m_areas[i];
    const cv::Scalar& colour = m_activated[i] ? kActiveColour : kInactiveColour;
    const cv::Point p0(a.GetLocU(), a.GetLocV()), p1(a.GetLocU() + a.GetWidth(), a.GetLocV());
    const cv::Point p2(a.GetLocU() + a.GetWidth(), a.GetLocV() + a.GetHeight());
    const cv::Point p3(a.GetLocU(), a.GetLocV() + a.GetHeight());
    cv::line(debug, p0, p1, colour, 1, cv::LINE_8);
    cv::line(debug, p1, p2, colour, 1, cv::LINE_8);
    cv::line(debug, p2, p3, colour, 1, cv::LINE_8);
    cv::line(debug, p3, p0, colour, 1, cv::LINE_8);
    for (int k = 0; k < a.GetPointCount(); ++k) {
      // Marks sit at the reference positions, not where the point was matched in this frame.
      const cv::Point centre(a.GetReferencePoint(k).x, a.GetReferencePoint(k).y);
      // Confirmed is tested first because a confirmed point is also found. Green means confirmed,
      // yellow found only, blue lost.
      if (a.IsConfirmed(k))
        cv::circle(debug, centre, 1, kConfirmedColour, 1);
      else if (a.IsFound(k))
        cv::circle(debug, centre, 1, kFoundColour, 2);
      else
        cv::circle(debug, centre, 1, kLostColour, 2);
    }
    const int cx = static_cast<int>(a.GetLostCentroidX());
    const int cy = static_cast<int>(a.GetLostCentroidY());
    const cv::Rect inside(0, 0, debug.cols, debug.rows);
    const cv::Point h0(cx - kCrossHalfSize, cy), h1(cx + kCrossHalfSize, cy);
    const cv::Point v0(cx, cy - kCrossHalfSize), v1(cx, cy + kCrossHalfSize);
    // Each stroke of the cross is drawn only if both its ends lie in the image. With no lost
    // points the centroid is (0, 0), the strokes would start at -3, and no cross appears.
    if (inside.contains(h0) && inside.contains(h1)) cv::line(debug, h0, h1, kFoundColour, 1);
    if (inside.contains(v0) && inside.contains(v1)) cv::line(debug, v0, v1, kFoundColour, 1);
  }
}
