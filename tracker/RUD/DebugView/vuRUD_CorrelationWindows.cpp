/*
 * Draws two frames of a tracked object one above the other with their point matches, and keeps the
 * platform windows that show such pictures. The two functions at the end take frames and point
 * tables from the object, let ComposeCorrelationImage build the picture and hand its ownership to
 * vucRUD_DebugWindows::Show. That class holds a window and its image together under each name, so
 * both live and go together. A missing frame travels as a null image through the composition and
 * ends as a false result, with no window touched.
 */
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <unordered_set>

#include "core/Log/vuLog.h"
#include "platform/vuPlatformWindow.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "video/Video/vuImageBuffer.h"

const char* const kKeyframeInfoWindow = "Keyframe Information";
const char* const kPreviousFrameInfoWindow = "PreviousFrame Information";

namespace {

const char* const kWindowFailed = "Debug window '%s' cannot be shown: %s\n";

// Image colours, blue-green-red.
const cv::Scalar kMatched(255, 255, 255);
const cv::Scalar kUnmatched(0, 0, 255);
const cv::Scalar kLink(125, 125, 125);
constexpr int kCircleRadius = 3;

// The sizes are tested as well as the format because the composition divides by the reference's
// width and height.
bool IsDrawable(const IplImage* image) {
  return image && image->depth == IPL_DEPTH_8U && image->width > 0 && image->height > 0 &&
         (image->nChannels == 1 || image->nChannels == 3);
}

/// The image as blue-green-red pixels of size, into `target`.
void PutColour(const IplImage* image, cv::Mat target) {
  // This is only a header over the caller's pixels; nothing is copied yet, and the source is not
  // written to.
  cv::Mat source = cv::cvarrToMat(image);
  cv::Mat colour;
  if (source.channels() == 1)
    cv::cvtColor(source, colour, cv::COLOR_GRAY2BGR);
  else
    colour = source;
  // The target is a view into a larger picture. Both branches write in its exact size and its
  // type, 8-bit with three channels, so OpenCV reuses the pixels; any other size or type would
  // make it allocate new ones and leave the picture unpainted.
  if (colour.size() == target.size())
    colour.copyTo(target);
  else
    cv::resize(colour, target, target.size(), 0, 0, cv::INTER_LINEAR);
}

cv::Point At(const vucRUD_FeaturePoint& point, double sx, double sy, int top) {
  return cv::Point(static_cast<int>(std::lround(point.u * sx)),
                   static_cast<int>(std::lround(point.v * sy)) + top);
}

const vucRUD_FeaturePoint* Linked(const vucRUD_FeaturePoint& point, vueRUD_CorrelationLink link) {
  return link == vueRUD_CorrelationLink::Keyframe ? point.firstReference : point.secondReference;
}

}  // namespace

vuRUD_OwnedImage ComposeCorrelationImage(const IplImage* current,
                                         const vucRUD_FeaturePointTable& currentPoints,
                                         const IplImage* reference,
                                         const vucRUD_FeaturePointTable& referencePoints,
                                         vueRUD_CorrelationLink link) {
  if (!IsDrawable(current) || !IsDrawable(reference)) return nullptr;
  const int width = current->width, height = current->height;
  // Two 640x480 halves make a 640x960 picture, with the reference in rows 480 to 959.
  vuRUD_OwnedImage composite(cvCreateImage(cvSize(width, 2 * height), IPL_DEPTH_8U, 3));
  if (!composite) return nullptr;
  cv::Mat image = cv::cvarrToMat(composite.get());
  PutColour(current, image(cv::Rect(0, 0, width, height)));
  PutColour(reference, image(cv::Rect(0, height, width, height)));
  // Reference points are in the reference frame's pixels, which were resized.
  const double sx = static_cast<double>(width) / reference->width;
  // Each axis has its own factor, as the resize does not keep proportions. With a 1280x960
  // reference under a 640x480 frame both are 0.5, and the reference point (200, 100) lands at
  // (100, 50 + 480) = (100, 530).
  const double sy = static_cast<double>(height) / reference->height;

  // Reference points are recognised by address, not by position, so the links must lead to the
  // very objects in referencePoints; with a copied table its points would all be drawn as
  // unmatched. The set must be full before the reference circles are drawn.
  std::unordered_set<const vucRUD_FeaturePoint*> linked;
  for (int i = 0; i < currentPoints.GetCount(); ++i) {
    const vucRUD_FeaturePoint& point = currentPoints[i];
    if (const vucRUD_FeaturePoint* other = Linked(point, link)) {
      linked.insert(other);
      cv::line(image, At(point, 1.0, 1.0, 0), At(*other, sx, sy, height), kLink, 1);
    }
  }
  // Circles come after all the lines so that no line covers them.
  for (int i = 0; i < referencePoints.GetCount(); ++i) {
    const vucRUD_FeaturePoint& point = referencePoints[i];
    cv::circle(image, At(point, sx, sy, height), kCircleRadius,
               linked.count(&point) ? kMatched : kUnmatched, 1);
  }
  for (int i = 0; i < currentPoints.GetCount(); ++i) {
    const vucRUD_FeaturePoint& point = currentPoints[i];
    cv::circle(image, At(point, 1.0, 1.0, 0), kCircleRadius,
               Linked(point, link) ? kMatched : kUnmatched, 1);
  }
  return composite;
}

// ---------------------------------------------------------------------------

struct vucRUD_DebugWindows::Entry {
  std::unique_ptr<vucPlatformWindow> window;
  vuRUD_OwnedImage image;
};

// Constructor and destructor are defined here, where Entry is complete; the header only declares
// it.
vucRUD_DebugWindows::vucRUD_DebugWindows() = default;
vucRUD_DebugWindows::~vucRUD_DebugWindows() = default;

bool vucRUD_DebugWindows::Show(const std::string& name, vuRUD_OwnedImage image) {
  if (!image || image->nChannels != 3 || image->depth != IPL_DEPTH_8U) return false;
  // Makes an empty entry for a new name, whose null window leads to the creation below.
  Entry& entry = m_windows[name];
  int width = 0, height = 0;
  if (entry.window) entry.window->GetClientSize(width, height);
  if (!entry.window || width != image->width || height != image->height) {
    // The old window goes before its successor is made, so two windows of the same name are not on
    // screen together.
    entry.window.reset();
    vusPlatformWindowDesc desc;
    desc.title = name;
    desc.width = image->width;
    desc.height = image->height;
    std::string error;
    entry.window = vucPlatformWindow::Create(desc, &error);
    if (!entry.window) {
      // An entry without a window must not stay, or IsOpen would report it as open. `entry` is
      // dangling from here on.
      m_windows.erase(name);
      // insert reports true only for a name not yet in the set, so repeated failures log once,
      // though each call tries to make the window again.
      if (m_failed.insert(name).second) VU_LOG_WARNING(kWindowFailed, name.c_str(), error.c_str());
      return false;
    }
    entry.window->Show();
  }
  // Replaces the image shown before, so a pointer got earlier from GetImage ends here; the paint
  // below must read entry.image, as `image` is now empty.
  entry.image = std::move(image);
  // The row step is passed because rows can be padded: 5 pixels take 15 bytes but a step of 16.
  return entry.window->PaintBGR(reinterpret_cast<const uint8_t*>(entry.image->imageData),
                                entry.image->width, entry.image->height,
                                entry.image->widthStep);
}

bool vucRUD_DebugWindows::ShowCopy(const std::string& name, const IplImage* image) {
  if (!IsDrawable(image)) return false;
  // Show keeps what it is given and takes three channels only, so the caller's image is converted
  // into a new one.
  vuRUD_OwnedImage copy(cvCreateImage(cvSize(image->width, image->height), IPL_DEPTH_8U, 3));
  if (!copy) return false;
  PutColour(image, cv::cvarrToMat(copy.get()));
  return Show(name, std::move(copy));
}

// Erasing the entry destroys the window and frees its image, so pointers from GetWindow and
// GetImage end here.
void vucRUD_DebugWindows::Close(const std::string& name) { m_windows.erase(name); }

bool vucRUD_DebugWindows::IsOpen(const std::string& name) const {
  return m_windows.count(name) != 0;
}

vucPlatformWindow* vucRUD_DebugWindows::GetWindow(const std::string& name) const {
  const auto found = m_windows.find(name);
  return found == m_windows.end() ? nullptr : found->second.window.get();
}

const IplImage* vucRUD_DebugWindows::GetImage(const std::string& name) const {
  const auto found = m_windows.find(name);
  return found == m_windows.end() ? nullptr : found->second.image.get();
}

// ---------------------------------------------------------------------------

namespace {

const IplImage* FrameImage(const vusImageBuffer* frame) { return frame ? frame->image : nullptr; }

}  // namespace

bool ShowKeyframeInfo(vucRUD_ObjectTracking& object, vucRUD_DebugWindows& windows) {
  const vucRUD_Keyframe* keyframe = object.GetSelectedKeyframe();
  if (!keyframe) return false;
  vuRUD_OwnedImage composite = ComposeCorrelationImage(
      FrameImage(object.GetCurrentFrameImage()), object.GetCurrentPoints(), keyframe->GetImage(),
      keyframe->GetPoints(), vueRUD_CorrelationLink::Keyframe);
  // When the composition fails, a window already open keeps its last picture.
  return composite && windows.Show(kKeyframeInfoWindow, std::move(composite));
}

bool ShowPreviousFrameInfo(vucRUD_ObjectTracking& object, vucRUD_DebugWindows& windows) {
  vuRUD_OwnedImage composite = ComposeCorrelationImage(
      FrameImage(object.GetCurrentFrameImage()), object.GetCurrentPoints(),
      FrameImage(object.GetPreviousFrameImage()), object.GetPreviousPoints(),
      vueRUD_CorrelationLink::PreviousFrame);
  return composite && windows.Show(kPreviousFrameInfoWindow, std::move(composite));
}
