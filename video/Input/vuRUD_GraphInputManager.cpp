/*
 * Builds the module graph that turns a captured frame into the tracker's frame, runs it one frame
 * at a time and gives access to the results through pointers into the graph. Build has to come
 * before Run; without a graph Run does nothing and the getters fall back to values such as 0, -1
 * or null. The images stay in the modules' own buffers, so a caller that wants to keep pixels past
 * the next run takes a copy.
 */
#include "video/Input/vuRUD_GraphInputManager.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "core/Config/vuCameraParameters.h"
#include "video/Input/vuRUD_FrameDistortion.h"
#include "video/Input/vuRUD_FrameFlip.h"
#include "video/Input/vuRUD_FrameGrayConversion.h"
#include "video/Input/vuRUD_FrameRescale.h"
#include "video/Input/vuRUD_FrameToProcess.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_VideoCapture.h"
#include "video/Module/vuModuleGraph.h"

namespace {

// cvCopy raises an error when sizes or types differ, so the copy functions ask this first. A null
// image on either side counts as a mismatch.
bool SameLayout(const IplImage* a, const IplImage* b) {
  return a && b && a->width == b->width && a->height == b->height && a->nChannels == b->nChannels &&
         a->depth == b->depth;
}

}  // namespace

vucRUD_GraphInputManager::vucRUD_GraphInputManager() = default;

vucRUD_GraphInputManager::~vucRUD_GraphInputManager() { Destroy(); }

void vucRUD_GraphInputManager::Clear() {
  // The modules die with the graph, so each pointer below would dangle if it were not cleared
  // along with it.
  m_graph.reset();
  m_capture = nullptr;
  m_rescale = nullptr;
  m_gray = nullptr;
  m_flip = nullptr;
  m_distortion = nullptr;
  m_toProcess = nullptr;
  m_hqDistortion = nullptr;
  m_hqFlip = nullptr;
  m_highQuality = nullptr;
}

void vucRUD_GraphInputManager::Destroy() { Clear(); }

void vucRUD_GraphInputManager::Build(const vusRUD_InputContext& context) {
  // Starting from nothing also drops what was set on the former modules, such as the distortion
  // flag and coefficients.
  Destroy();
  m_graph = std::make_unique<vucModuleGraph>();
  vucModuleGraph& g = *m_graph;
  // Listed in this order; the graph owns them.
  m_capture = g.AddModule(std::make_unique<vucRUD_VideoCapture>());
  m_capture->Configure(context);
  m_gray = g.AddModule(std::make_unique<vucRUD_FrameGrayConversion>());
  m_gray->Configure(context);
  m_rescale = g.AddModule(std::make_unique<vucRUD_FrameRescale>());
  m_rescale->Configure(context);
  m_flip = g.AddModule(std::make_unique<vucRUD_FrameFlip>());
  m_flip->Configure(context);
  m_distortion = g.AddModule(std::make_unique<vucRUD_FrameDistortion>());
  m_distortion->Configure(context);
  m_toProcess = g.AddModule(std::make_unique<vucRUD_FrameToProcess>());

  // A data link hands over the frame, a control link gives the next module its turn to run; each
  // step of the chain has both.
  g.Link(m_capture, 0, m_gray, 0);
  // Output 1 is the repeat flag: it tells the gray module to take the odd rows when the same
  // interlaced frame comes again.
  g.Link(m_capture, 1, m_gray, 2);
  g.Link(m_gray, 0, m_rescale, 0);
  g.Link(m_rescale, 0, m_flip, 0);
  g.Link(m_flip, 0, m_distortion, 0);
  g.Link(m_distortion, 0, m_toProcess, 0);
  g.LinkControl(m_capture, m_gray);
  g.LinkControl(m_gray, m_rescale);
  g.LinkControl(m_rescale, m_flip);
  g.LinkControl(m_flip, m_distortion);
  g.LinkControl(m_distortion, m_toProcess);

  if (context.highQuality) {
    // The high-quality distortion module is listed but never linked: it never runs.
    m_hqDistortion = g.AddModule(std::make_unique<vucRUD_FrameDistortion>());
    m_hqDistortion->Configure(context);
    m_hqFlip = g.AddModule(std::make_unique<vucRUD_FrameFlip>());
    m_hqFlip->Configure(context);
    m_highQuality = g.AddModule(std::make_unique<vucRUD_HighQualityFrame>());
    // This branch leaves the chain right at the capture, before gray and rescale, so its frame
    // keeps the full size and the colour.
    g.Link(m_capture, 0, m_hqFlip, 0);
    g.Link(m_hqFlip, 0, m_highQuality, 0);
    g.LinkControl(m_capture, m_hqFlip);
    g.LinkControl(m_hqFlip, m_highQuality);
  }
}

void vucRUD_GraphInputManager::Run(vucRUD_SubImage* subImage) {
  if (!m_graph || !m_capture) return;
  // The gray module is given the address, not a copy, so the record has to stay alive while the
  // graph runs. It must be set before the run, which reads it.
  m_gray->SetSubImage(subImage);
  m_graph->AddStart(m_capture);
  m_graph->Run();
}

int vucRUD_GraphInputManager::GetCaptureWidth() const {
  return m_capture ? m_capture->GetWidth() : 0;
}

int vucRUD_GraphInputManager::GetCaptureHeight() const {
  return m_capture ? m_capture->GetHeight() : 0;
}

// This is the configured size, known once Build has returned and before a frame has run.
int vucRUD_GraphInputManager::GetProcessWidth() const {
  return m_rescale ? m_rescale->GetWidth() : 0;
}

int vucRUD_GraphInputManager::GetProcessHeight() const {
  return m_rescale ? m_rescale->GetHeight() : 0;
}

int64_t vucRUD_GraphInputManager::GetFrameTime() const {
  const vusImageBuffer* slot = m_capture ? m_capture->GetCurrentSlot() : nullptr;
  return slot ? slot->timeStamp : -1;
}

// A run that yields no frame leaves the previous one here, so a non-null result does not show that
// the last run delivered something new.
vusImageBuffer* vucRUD_GraphInputManager::GetProcessedImage() const {
  return m_toProcess ? m_toProcess->GetLast() : nullptr;
}

vusImageBuffer* vucRUD_GraphInputManager::GetHighQualityImage() const {
  return m_highQuality ? m_highQuality->GetLast() : nullptr;
}

bool vucRUD_GraphInputManager::CopyProcessedFrame(vusImageBuffer* buffer) const {
  const vusImageBuffer* frame = GetProcessedImage();
  if (!buffer || !frame || !SameLayout(frame->image, buffer->image)) return false;
  cvCopy(frame->image, buffer->image, nullptr);
  return true;
}

bool vucRUD_GraphInputManager::CopyHighQualityImage(IplImage* destination) const {
  const vusImageBuffer* frame = GetHighQualityImage();
  if (!frame || !SameLayout(frame->image, destination)) return false;
  cvCopy(frame->image, destination, nullptr);
  return true;
}

IplImage* vucRUD_GraphInputManager::CopyCurrentFrame() const {
  const vusImageBuffer* slot = m_capture ? m_capture->GetCurrentSlot() : nullptr;
  // An image header can exist without pixels, so the data pointer is tested as well before
  // cloning.
  if (!slot || !slot->image || !slot->image->imageData) return nullptr;
  return cvCloneImage(slot->image);
}

IplImage* vucRUD_GraphInputManager::GetGrayImage() const {
  return m_gray ? m_gray->GetImage() : nullptr;
}

void vucRUD_GraphInputManager::SetDistortionEnabled(bool enabled) {
  if (m_distortion) m_distortion->SetEnabled(enabled);
}

bool vucRUD_GraphInputManager::IsDistortionEnabled() const {
  return m_distortion && m_distortion->IsEnabled();
}

void vucRUD_GraphInputManager::SetDistortionCoefficients(const vusCameraParameters& camera,
                                                         bool enabled) {
  if (!m_distortion) return;
  const double coefficients[4] = {camera.current.a1, camera.current.a2, camera.current.p1,
                                  camera.current.p2};
  m_distortion->SetCoefficients(coefficients);
  m_distortion->SetEnabled(enabled);
}

double vucRUD_GraphInputManager::GetDistortionCoefficient(int index) const {
  return m_distortion ? m_distortion->GetCoefficient(index) : -1.0;
}

int vucRUD_GraphInputManager::GetFlipMode() const {
  return m_flip ? m_flip->GetMode() : RUD_FlipNone;
}

int vucRUD_GraphInputManager::GetCaptureChannel() const {
  return m_capture ? m_capture->GetChannel() : 0;
}

// GetGrayImage returns null from here until another frame has been converted.
void vucRUD_GraphInputManager::ReleaseGrayImages() {
  if (m_gray) m_gray->ReleaseImages();
}

// Works from the gray module's image in three steps: stretch a field to frame height, undistort,
// flip. Anything but an 8-bit one-channel image is refused, as the result is created in that
// format.
IplImage* vucRUD_GraphInputManager::MakeDisplayFrame(const vusRUD_DisplayCamera& camera) const {
  const IplImage* gray = GetGrayImage();
  if (!gray || gray->nChannels != 1 || gray->depth != IPL_DEPTH_8U) return nullptr;
  // This wraps the module's pixels without copying them. The steps below write into images of
  // their own, so the module's image stays as it is.
  const cv::Mat grey = cv::cvarrToMat(gray);
  const vusImageBuffer* slot = m_capture ? m_capture->GetCurrentSlot() : nullptr;
  const bool single =
      slot && (slot->fieldCode == FieldCode_First || slot->fieldCode == FieldCode_Second);

  cv::Mat stretched;
  // A field holds half the rows: 640x240 becomes 640x480. A full frame keeps its size.
  cv::resize(grey, stretched, cv::Size(grey.cols, single ? 2 * grey.rows : grey.rows), 0, 0,
             cv::INTER_LINEAR);
  cv::Mat corrected;
  if (IsDistortionEnabled()) {
    const cv::Matx33d matrix(camera.fx, 0, camera.cx, 0, camera.fy, camera.cy, 0, 0, 1);
    const double* c = m_distortion->GetCoefficients();
    // OpenCV reads four coefficients as k1, k2, p1, p2, which is the order
    // SetDistortionCoefficients fills in.
    const cv::Vec4d coefficients(c[0], c[1], c[2], c[3]);
    cv::Mat mapX, mapY;
    // Passing the same matrix as old and new camera keeps focal lengths and centre, so only the
    // lens distortion is removed. The maps are computed on each call, so another camera or image
    // size takes effect at once.
    cv::initUndistortRectifyMap(matrix, coefficients, cv::noArray(), matrix, stretched.size(),
                                CV_32FC1, mapX, mapY);
    cv::remap(stretched, corrected, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT,
              cv::Scalar::all(0));
  } else {
    corrected = stretched;
  }
  IplImage* result = cvCreateImage(cvSize(corrected.cols, corrected.rows), IPL_DEPTH_8U, 1);
  // The wrapper has the size and type that flip and copyTo need, so they write straight into
  // result. With a mismatch they would allocate new pixels and leave result unfilled.
  cv::Mat out = cv::cvarrToMat(result);
  const int mode = GetFlipMode();
  // These modes are also cv::flip's codes: 0 swaps top and bottom, 1 left and right, -1 both. Any
  // other mode copies the image unflipped.
  if (mode == -1 || mode == 0 || mode == 1)
    cv::flip(corrected, out, mode);
  else
    corrected.copyTo(out);
  return result;
}
