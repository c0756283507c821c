#include "video/Input/vuRUD_FrameGrayConversion.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include <cstdarg>
#include <string>

#include "core/Base/vuPixelFormat.h"
#include "core/Base/vuString.h"
#include "core/Log/vuLogConsole.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_SubImage.h"

namespace {

enum WarningKind { Warn_NoImages = 0, Warn_Window = 1, Warn_Layout = 2 };

const char kNoImages[] =
    "[VIDEO STATIC] grey conversion: no working images for a %dx%d frame (format %d), frame "
    "dropped";
const char kWindowOutside[] =
    "[VIDEO STATIC] grey conversion: window (%d, %d, %dx%d) does not fit the %dx%d view or the "
    "%dx%d output, frame dropped";
const char kLayoutMismatch[] =
    "[VIDEO STATIC] grey conversion: a frame of %d channels does not match its pixel format %d, "
    "frame dropped";

}  // namespace

// A cause of this build's own: once per configuration, on standard error only.
void vucRUD_FrameGrayConversion::WarnOnce(int kind, const char* format, ...) {
  const uint32_t bit = 1u << kind;
  if (m_warned & bit) return;
  m_warned |= bit;
  std::string text;
  va_list args;
  va_start(args, format);
  FormatStringV(text, format, args);
  va_end(args);
  LogConsoleError("%s\n", text.c_str());
}

void vucRUD_FrameGrayConversion::Configure(const vusRUD_InputContext& context) {
  if (m_view && m_view->image) cvResetImageROI(m_view->image);
  ReleaseImages();
  m_processingWidth = context.preProcessing.processingWidth;
  m_processingHeight = context.preProcessing.processingHeight;
  m_warned = 0;
}

void vucRUD_FrameGrayConversion::ReleaseImages() {
  m_output.reset();
  m_view.reset();
  m_layout = Layout{};
}

void vucRUD_FrameGrayConversion::SetSubImage(vucRUD_SubImage* subImage) {
  if (!IsInputOwned(1)) {
    CreateOwnedInput<vucRUD_SubImage*>(1, subImage);
    return;
  }
  if (vucRUD_SubImage** holder = Input<vucRUD_SubImage*>(1))
    *holder = subImage;
  else
    CreateOwnedInput<vucRUD_SubImage*>(1, subImage);  // a link had pointed it elsewhere
}

bool vucRUD_FrameGrayConversion::MakeImages(const Layout& layout) {
  ReleaseImages();
  const int W = layout.width;
  const int H = layout.height;
  vucRUD_OwnedImageBuffer view(new vusImageBuffer);
  view->InitEmpty();
  view->pixelFormat = PixelFormatOf(layout.pixelFormat);
  if (!(layout.single ? view->ResetHeader(2 * W, H / 2) : view->ResetHeader(W, H))) return false;

  int outWidth = W, outHeight = H;
  if (layout.subImage) {
    outWidth = m_processingWidth;
    outHeight = layout.single ? m_processingHeight / 2 : m_processingHeight;
  } else if (layout.single) {
    outHeight = H / 2;
  }
  vucRUD_OwnedImageBuffer output(new vusImageBuffer);
  if (!output->CreateWithChannels(outWidth, outHeight, 1)) return false;
  m_view = std::move(view);
  m_output = std::move(output);
  m_layout = layout;
  return true;
}

void vucRUD_FrameGrayConversion::Process() {
  vusImageBuffer* source = GetInputFrame(0);
  if (!source || !source->image || !source->image->imageData) {
    SetOutputFrame(nullptr);
    return;
  }
  vucRUD_SubImage** holder = Input<vucRUD_SubImage*>(1);
  vucRUD_SubImage* subImage = holder ? *holder : nullptr;
  const bool windowed = subImage && subImage->IsEnabled();
  const bool single = source->fieldCode == FieldCode_First || source->fieldCode == FieldCode_Second;
  IplImage* in = source->image;
  const int W = in->width;
  const int H = in->height;

  Layout layout;
  layout.width = W;
  layout.height = H;
  layout.pixelFormat = source->pixelFormat;
  layout.single = single;
  layout.subImage = windowed;
  // A frame of another layout than the images were made for meets images of
  // the wrong size: make them again for it.
  if (!m_output || !(layout == m_layout)) {
    if (!MakeImages(layout)) {
      WarnOnce(Warn_NoImages, kNoImages, W, H, source->pixelFormat);
      SetOutputFrame(nullptr);
      return;
    }
  }
  IplImage* view = m_view->image;
  IplImage* out = m_output->image;

  // The view reads the source's rows in place, so both must have the same
  // pixel layout; a field row of the view spans two source rows.
  if (in->nChannels != view->nChannels || in->depth != IPL_DEPTH_8U) {
    WarnOnce(Warn_Layout, kLayoutMismatch, in->nChannels, source->pixelFormat);
    SetOutputFrame(nullptr);
    return;
  }
  view->widthStep = single ? 2 * in->widthStep : in->widthStep;
  view->imageSize = view->widthStep * view->height;

  bool** repeatWord = Input<bool*>(2);
  const int repeat = (repeatWord && *repeatWord && **repeatWord) ? 1 : 0;

  bool roi = true;
  int x = 0, y = 0, w = view->width, h = view->height;
  if (windowed && single) {
    x = subImage->m_iAbsoluteMinU + repeat * W;
    y = subImage->m_iAbsoluteMinV / 2;
    w = subImage->m_iAbsoluteMaxU - subImage->m_iAbsoluteMinU;
    h = (subImage->m_iAbsoluteMaxV - subImage->m_iAbsoluteMinV) / 2;
  } else if (windowed) {
    x = subImage->m_iAbsoluteMinU;
    y = subImage->m_iAbsoluteMinV;
    w = subImage->m_iAbsoluteMaxU - subImage->m_iAbsoluteMinU;
    h = subImage->m_iAbsoluteMaxV - subImage->m_iAbsoluteMinV;
  } else if (single) {
    x = repeat * W;
    w = W;
    h = H / 2;
  } else {
    roi = false;
  }
  // The window must lie inside the half of the view it reads and have the
  // output's size (the image library would clip it silently, then refuse the
  // conversion).
  const int limitX = single ? (x >= W ? 2 * W : W) : view->width;
  if (x < 0 || y < 0 || w != out->width || h != out->height || x + w > limitX ||
      y + h > view->height) {
    WarnOnce(Warn_Window, kWindowOutside, x, y, w, h, view->width, view->height, out->width,
             out->height);
    SetOutputFrame(nullptr);
    return;
  }
  view->imageData = in->imageData;
  // The region of interest record is made once and then rewritten in place:
  // removing it frees it, so it is removed only when no longer wanted.
  if (roi)
    cvSetImageROI(view, cvRect(x, y, w, h));
  else if (view->roi)
    cvResetImageROI(view);

  switch (source->pixelFormat) {
    case vuePixelFormat_YUYV422:
    case vuePixelFormat_YUY2: {
      // Cameras deliver YUYV: the luma bytes come first in each pair.
      const int pairs[2] = {0, 0};
      const CvArr* from[1] = {view};
      CvArr* to[1] = {out};
      cvMixChannels(from, 1, to, 1, pairs, 1);
      break;
    }
    case vuePixelFormat_UYVY422:
    case vuePixelFormat_YUV: {
      const int pairs[2] = {1, 0};  // the luma bytes
      const CvArr* from[1] = {view};
      CvArr* to[1] = {out};
      cvMixChannels(from, 1, to, 1, pairs, 1);
      break;
    }
    case vuePixelFormat_RGB24:
      cvCvtColor(view, out, CV_RGB2GRAY);
      break;
    case vuePixelFormat_BGR24:
      cvCvtColor(view, out, CV_BGR2GRAY);
      break;
    case vuePixelFormat_RGB32:
    case vuePixelFormat_ARGB32:
      cvCvtColor(view, out, CV_RGBA2GRAY);
      break;
    case vuePixelFormat_GRAY8:
      cvCopy(view, out, nullptr);
      break;
    case vuePixelFormat_RGB565: {
      // Little-endian 16-bit words, red in the high bits.
      cv::Mat from = cv::cvarrToMat(view);
      cv::Mat to = cv::cvarrToMat(out);
      cv::cvtColor(from, to, cv::COLOR_BGR5652GRAY);
      break;
    }
    default:
      break;  // no conversion: the output keeps its pixels
  }
  m_output->timeStamp = source->timeStamp;
  SetOutputFrame(m_output.get());
}
