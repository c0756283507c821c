/*
 * Corrects lens distortion by looking up, for each output pixel, the source pixel to copy.
 * Configure does the costly part once: it scales the camera intrinsics to the processing size and
 * lets Build turn them into float maps and then whole-pixel maps. Process then runs Remap on each
 * frame, or copies the frame when correction is off, no maps exist or the sizes differ. The frame
 * and the maps must therefore both have the processing size for a correction to take place.
 */
#include "video/Input/vuRUD_FrameDistortion.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuCameraParameters.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLogConsole.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Video/vuVideoChannel.h"

namespace {

const char kNoCameraBase[] =
    "[VIDEO STATIC] lens correction: no CAMERABASE section, frames are not undistorted";
const char kSizeMismatch[] =
    "[VIDEO STATIC] lens correction: a %dx%d frame does not fit the %dx%d maps, frames are "
    "copied\n";

}  // namespace

// ---------------------------------------------------------------------------

bool vusUndistortMaps::Build(int captureWidth, int captureHeight, int processingWidth,
                             int processingHeight, const double coefficients[4],
                             const double intrinsics[4]) {
  // Releasing first frees the images of an earlier build and makes IsBuilt false, so a rejected
  // size leaves no stale maps in use.
  Release();
  if (captureWidth < 1 || captureHeight < 1 || processingWidth < 1 || processingHeight < 1)
    return false;
  spare = cvCreateImage(cvSize(captureWidth, captureHeight), IPL_DEPTH_8U, 1);
  for (int i = 0; i < 4; ++i) this->coefficients[i] = static_cast<float>(coefficients[i]);
  mapX = cvCreateImage(cvSize(processingWidth, processingHeight), IPL_DEPTH_32F, 1);
  mapY = cvCreateImage(cvSize(processingWidth, processingHeight), IPL_DEPTH_32F, 1);

  // Row-major camera matrix. The intrinsics arrive as PX, PY, FX, FY, hence index 2 for the first
  // focal length and index 0 for the centre beside it.
  const float camera[9] = {static_cast<float>(intrinsics[2]),
                           0,
                           static_cast<float>(intrinsics[0]),
                           0,
                           static_cast<float>(intrinsics[3]),
                           static_cast<float>(intrinsics[1]),
                           0,
                           0,
                           1};
  // These matrices only wrap the arrays without copying them, so both arrays must outlive the
  // calls below.
  const cv::Mat cameraMatrix(3, 3, CV_32F, const_cast<float*>(camera));
  const cv::Mat distortion(4, 1, CV_32F, this->coefficients);
  // Views of the two images: the maps are written in place.
  cv::Mat x = cv::cvarrToMat(mapX);
  cv::Mat y = cv::cvarrToMat(mapY);
  // The maps already have the requested size and type, so the library keeps their memory and fills
  // mapX and mapY. With another size or type it would allocate new matrices and leave the two
  // images unwritten.
  cv::initUndistortRectifyMap(cameraMatrix, distortion, cv::noArray(), cameraMatrix,
                              cv::Size(processingWidth, processingHeight), CV_32FC1, x, y);
  nearest = cvCreateImage(cvSize(processingWidth, processingHeight), IPL_DEPTH_16S, 2);
  cv::Mat rounded = cv::cvarrToMat(nearest);
  // The last argument asks for nearest-neighbour maps: a position (10.6, 20.2) is stored as (11,
  // 20), and no table of fractions is needed.
  cv::convertMaps(x, y, rounded, cv::noArray(), CV_16SC2, true);
  return true;
}

bool vusUndistortMaps::Remap(const IplImage* source, IplImage* destination) {
  IplImage* to = destination ? destination : spare;
  // IsBuilt is tested first because the size checks read mapX. The spare image has the capture
  // size, so it passes only when that equals the processing size, and only for 8-bit one-channel
  // sources.
  if (!IsBuilt() || !source || !to || to->width != mapX->width || to->height != mapX->height ||
      to->nChannels != source->nChannels || to->depth != source->depth)
    return false;
  // Nearest-neighbour sampling, pixels from outside the frame filled with 0.
  const cv::Mat from = cv::cvarrToMat(source);
  cv::Mat into = cv::cvarrToMat(to);
  cv::remap(from, into, cv::cvarrToMat(nearest), cv::noArray(), cv::INTER_NEAREST,
            cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return true;
}

void vusUndistortMaps::Release() {
  if (mapX) cvReleaseImage(&mapX);
  if (mapY) cvReleaseImage(&mapY);
  if (spare) cvReleaseImage(&spare);
  if (nearest) cvReleaseImage(&nearest);
}

// ---------------------------------------------------------------------------

vucRUD_FrameDistortion::vucRUD_FrameDistortion() : vucRUD_FrameModule(1) {}

vucRUD_FrameDistortion::~vucRUD_FrameDistortion() = default;

double vucRUD_FrameDistortion::GetCoefficient(int index) const {
  return index >= 0 && index < 4 ? m_coefficients[index] : -1.0;
}

void vucRUD_FrameDistortion::Configure(const vusRUD_InputContext& context) {
  m_buffer.reset();
  m_maps.reset();
  // Each configuration may log a size mismatch once more.
  m_mismatchWarned = false;
  m_enabled = context.preProcessing.undistort;

  const vucCameraBaseConfig* cameraBase = GetCameraBaseConfig();
  if (!cameraBase) {
    LogConsoleError("%s\n", kNoCameraBase);  // a cause of this build's own
    // The coefficients keep their earlier values here, and with m_maps empty Process copies every
    // frame.
    return;
  }
  const vusCameraParameterSet& set = cameraBase->parameters;
  m_coefficients[0] = set.a1;
  m_coefficients[1] = set.a2;
  m_coefficients[2] = set.p1;
  m_coefficients[3] = set.p2;

  const vucVideoCaptureConfig* capture = VideoChannelGetConfig(context.captureChannel);
  if (!capture) return;  // the capture module reports the channel
  const int captureWidth = capture->width;
  const int captureHeight = capture->height;
  const int processingWidth = context.preProcessing.processingWidth;
  const int processingHeight = context.preProcessing.processingHeight;

  m_maps = std::make_unique<vusUndistortMaps>();
  vusCameraParameters camera;
  camera = set;
  camera.Rescale(processingWidth, processingHeight);
  if (context.subImage.useSubImageMode) {
    // The window is cut from the full frame: its focal lengths are those of the capture size.
    vusCameraParameterSet current = camera.current;
    // Example: with a capture width of 640 and a processing width of 320, a rescaled fx of 400
    // becomes 800. The centre stays as rescaled to the processing size.
    current.fx *= static_cast<double>(captureWidth) / processingWidth;
    current.fy *= static_cast<double>(captureHeight) / processingHeight;
    camera.SetCurrent(current);
  }
  const double intrinsics[4] = {camera.current.px, camera.current.py, camera.current.fx,
                                camera.current.fy};
  // The result needs no check here: after a failed build IsBuilt is false and Process falls back
  // to copying.
  m_maps->Build(captureWidth, captureHeight, processingWidth, processingHeight, m_coefficients,
                intrinsics);
}

void vucRUD_FrameDistortion::Process() {
  vusImageBuffer* source = GetInputFrame(0);
  if (!source || !source->image) {
    SetOutputFrame(nullptr);
    return;
  }
  const IplImage* in = source->image;
  // The output takes the size of the incoming frame, not of the maps, so a frame of another size
  // is refused by Remap and can still be copied.
  vusImageBuffer* buffer = EnsureBuffer(m_buffer, in->width, in->height, in->nChannels);
  if (!buffer) {
    SetOutputFrame(nullptr);
    return;
  }
  bool remapped = false;
  if (m_enabled && m_maps && m_maps->IsBuilt()) {
    remapped = m_maps->Remap(in, buffer->image);
    if (!remapped && !m_mismatchWarned) {
      m_mismatchWarned = true;
      LogConsoleError(kSizeMismatch, in->width, in->height, m_maps->mapX->width,
                      m_maps->mapX->height);
    }
  }
  // Remap refuses before it writes anything, so this one copy serves a disabled correction,
  // missing maps and a mismatch alike.
  if (!remapped) cvCopy(in, buffer->image, nullptr);
  buffer->timeStamp = source->timeStamp;
  SetOutputFrame(buffer);
}
