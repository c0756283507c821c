/*
 * Manages the OpenCV image inside a video buffer record, together with its frame data. The image
 * is in one of three states: owned, with header and pixels allocated together; a header of the
 * record's own, whose pixels come from AllocateData or SetData; or external, attached from
 * elsewhere. The flags owned and external and the pointer block record the state and decide what
 * is freed, so they must change together with image. OpenCV exceptions are caught here, logged and
 * turned into null or false.
 */
#include "video/Video/vuImageBuffer.h"


#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Base/vuPixelFormat.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLogConsole.h"

namespace {

// A refusal of the image library: a cause of this build's own, on standard
// error only.
const char kOpenCvFailure[] = "[VIDEO STATIC] image buffer: %s failed: %s\n";

// Accepts a size of 0, unlike NewImage, because InitEmpty needs a 0 x 0 header.
IplImage* NewHeader(int width, int height, int channels) {
  if (width < 0 || height < 0 || channels < 1 || channels > 4) return nullptr;
  try {
    return cvCreateImageHeader(cvSize(width, height), IPL_DEPTH_8U, channels);
  } catch (const cv::Exception& e) {
    LogConsoleError(kOpenCvFailure, "cvCreateImageHeader", e.what());
    return nullptr;
  }
}

IplImage* NewImage(int width, int height, int channels) {
  if (width < 1 || height < 1 || channels < 1 || channels > 4) return nullptr;
  try {
    return cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
  } catch (const cv::Exception& e) {
    LogConsoleError(kOpenCvFailure, "cvCreateImage", e.what());
    return nullptr;
  }
}

// Clears the frame data alone; image, block and the ownership flags are left for the caller to
// set.
void ResetRecord(vusImageBuffer& b) {
  b.timeStamp = 0;
  b.frameNumber = -1;
  b.fieldCode = FieldCode_Empty;
  b.pixelFormat = vuePixelFormat_NONE;
  b.delayTicks = 0;
}

}  // namespace

int PixelFormatBitsPerPixel(vuePixelFormat code) { return PixelFormatBits(code); }

int PixelFormatChannels(vuePixelFormat code) { return PixelFormatHeaderChannels(code); }

int64_t PixelFormatFrameBytes(vuePixelFormat code, int width, int height) {
  if (width < 0 || height < 0) return 0;
  // Widened first so that the product does not overflow an int, and divided last so that codes of
  // less than whole bytes work: 640 x 480 at 12 bits gives 460800.
  return static_cast<int64_t>(width) * height * PixelFormatBitsPerPixel(code) / 8;
}

// ---------------------------------------------------------------------------

void vusImageBuffer::InitEmpty() {
  ResetRecord(*this);
  image = NewHeader(0, 0, 1);
  owned = false;
  external = false;
  block = nullptr;
}

bool vusImageBuffer::Create(int width, int height) { return CreateWithChannels(width, height, 1); }

bool vusImageBuffer::CreateWithChannels(int width, int height, int channels) {
  // What the record held is not released: a shallow copy may share it, and
  // its owner releases it.
  ResetRecord(*this);
  image = NewImage(width, height, channels);
  owned = image != nullptr;
  external = false;
  block = nullptr;
  return image != nullptr;
}

// Create makes a one-channel 8-bit image, so cvCopy fails on a source of another type, or on one
// of another size when no region is set. After such a failure the new image stays in the record
// and still has to be released.
bool vusImageBuffer::CreateCopy(int width, int height, const IplImage* source) {
  if (!source) return false;  // nothing to copy: no image of unset pixels
  if (!Create(width, height)) return false;
  try {
    // cvCopy works region to region, so the target needs the same region as the source. It stays
    // set on the new image afterwards.
    if (source->roi)
      cvSetImageROI(image, cvRect(source->roi->xOffset, source->roi->yOffset, source->roi->width,
                                  source->roi->height));
    cvCopy(source, image, nullptr);
    return true;
  } catch (const cv::Exception& e) {
    LogConsoleError(kOpenCvFailure, "cvCopy", e.what());
    return false;
  }
}

// An owned image goes with its pixels. Otherwise the block and the header are freed separately,
// and pixels given through SetData are left to whoever supplied them. A second call does nothing,
// because image is null by then.
void vusImageBuffer::Release() {
  if (!image) return;
  if (owned) {
    cvReleaseImage(&image);
  } else {
    if (block) {
      std::free(block);
      block = nullptr;
    }
    cvReleaseImageHeader(&image);
  }
  image = nullptr;
  owned = false;
  external = false;
}

uint8_t* vusImageBuffer::GetData() const {
  return image ? reinterpret_cast<uint8_t*>(image->imageData) : nullptr;
}

int vusImageBuffer::GetWidth() const { return image ? image->width : 0; }

int vusImageBuffer::GetHeight() const { return image ? image->height : 0; }

void vusImageBuffer::SetData(uint8_t* data) {
  if (image) image->imageData = reinterpret_cast<char*>(data);
}

// Changes the header field alone: widthStep, imageSize and the pixels stay as they were. SetHeight
// works the same way.
void vusImageBuffer::SetWidth(int width) {
  if (image) image->width = width;
}

void vusImageBuffer::SetHeight(int height) {
  if (image) image->height = height;
}

// Gives a header pixels of its own. Owned images are refused, since their pixels were allocated
// with them. A fill of -1 leaves the bytes unset; other values are written to each byte.
bool vusImageBuffer::AllocateData(size_t size, int fill) {
  if (!image || owned) return false;
  if (block) {
    // Cleared before the block is freed, so that a failed allocation below does not leave the
    // header pointing at freed memory.
    if (image->imageData == reinterpret_cast<char*>(block)) image->imageData = nullptr;
    std::free(block);
    block = nullptr;
  }
  // At least one byte is requested, because malloc(0) may answer null and would look like a
  // failure.
  block = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (!block) return false;
  if (fill != -1) std::memset(block, fill, size);
  image->imageData = reinterpret_cast<char*>(block);
  return true;
}

void vusImageBuffer::FreeData() {
  if (!image) return;
  // Header and pixels of an owned image are released together, so image becomes null here; in the
  // other case the header survives without pixels.
  if (owned) {
    cvReleaseImage(&image);
    image = nullptr;
    owned = false;
    return;
  }
  if (block) {
    std::free(block);
    block = nullptr;
  }
  image->imageData = nullptr;
}

// An image already present is written into and must fit the source's size. Three channels are
// converted to grey in R,G,B order; other sources go through cvCopy, which fails unless the types
// agree.
bool vusImageBuffer::SetGrayFrom(const IplImage* source) {
  if (!source) return false;
  if (!image) {
    if (!Create(source->width, source->height)) return false;
  }
  try {
    if (source->nChannels == 3)
      cvCvtColor(source, image, CV_RGB2GRAY);
    else
      cvCopy(source, image, nullptr);
  } catch (const cv::Exception& e) {
    LogConsoleError(kOpenCvFailure, "grey conversion", e.what());
    return false;
  }
  image->BorderMode[0] = source->BorderMode[0];
  return true;
}

// Releases first, so that SetGrayFrom creates an image of the source's size. The source must
// therefore not be this record's own image.
bool vusImageBuffer::SetGrayCopy(const IplImage* source) {
  if (!source) return false;
  Release();
  if (!SetGrayFrom(source)) return false;
  image->origin = source->origin;
  return true;
}

bool vusImageBuffer::LoadGray(const std::string& path) {
  IplImage* loaded = nullptr;
  if (!LoadImage(path, loaded, 1)) return false;
  const bool ok = SetGrayCopy(loaded);
  // The loaded image is only an intermediate and is released whether or not the copy succeeded.
  cvReleaseImage(&loaded);
  return ok;
}

// The format must take one int: "img%03d.png" with 7 loads "img007.png". Names are cut at 1000
// characters.
bool vusImageBuffer::LoadGrayFormatted(const char* format, int n) {
  if (!format) return false;
  char name[1001];
  std::snprintf(name, sizeof name, format, n);
  return LoadGray(name);
}

// Copies the smaller of length and the header's imageSize. Shorter input leaves the rest of the
// pixels unchanged.
bool vusImageBuffer::CopyData(const uint8_t* bytes, size_t length) {
  if (!image || !image->imageData || !bytes) return false;
  const size_t size = static_cast<size_t>(image->imageSize);
  std::memcpy(image->imageData, bytes, length < size ? length : size);
  return true;
}

// Takes over the pointer without owning it. What the record allocated itself is released first,
// while a previously attached image is just dropped. Attaching the image already held releases
// nothing, and attaching null leaves the record without an image.
void vusImageBuffer::Attach(IplImage* other) {
  if (image && image != other) {
    if (owned) {
      cvReleaseImage(&image);
    } else if (!external) {
      // A header of our own (InitEmpty, ResetHeader) would otherwise be lost.
      if (block) {
        std::free(block);
        block = nullptr;
      }
      cvReleaseImageHeader(&image);
    }
  }
  image = other;
  owned = false;
  external = other != nullptr;
}

// The channel count comes from pixelFormat, which Release leaves untouched, so the format has to
// be set before this call. The new header has no pixels yet.
IplImage* vusImageBuffer::ResetHeader(int width, int height) {
  Release();
  image = NewHeader(width, height, PixelFormatChannels(pixelFormat));
  owned = false;
  external = false;
  return image;
}

// A size of 0 or less keeps that dimension: a 640 x 480 image with (320, 0) becomes 320 x 480.
// Images that are not owned are left alone.
void vusImageBuffer::Resize(int width, int height) {
  if (!image || !owned) return;
  const bool widthChanges = width > 0 && width != image->width;
  const bool heightChanges = height > 0 && height != image->height;
  if (!widthChanges && !heightChanges) return;
  const int newWidth = width > 0 ? width : image->width;
  const int newHeight = height > 0 ? height : image->height;
  // The old image is released only once the scaled one is complete, so a failure keeps the record
  // as it was.
  IplImage* resized = NewImage(newWidth, newHeight, image->nChannels);
  if (!resized) return;
  try {
    cvResize(image, resized, CV_INTER_LINEAR);
  } catch (const cv::Exception& e) {
    LogConsoleError(kOpenCvFailure, "cvResize", e.what());
    cvReleaseImage(&resized);
    return;
  }
  cvReleaseImage(&image);
  image = resized;
}

// Release frees the image before the record itself is deleted; the buffers in the list must
// therefore have been made with new.
void ClearImageBuffers(vucList<vusImageBuffer>& list) {
  list.ClearEach([](vusImageBuffer* buffer) {
    buffer->Release();
    delete buffer;
  });
}
