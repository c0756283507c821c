#include "video/Video/vuImageBuffer.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Base/vuString.h"
#include "video/Video/vuFrameConverter.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"

namespace {

// OpenCV's image allocators replaced while it lives, counting the headers
// given back.
class CountedImageAllocators {
 public:
  CountedImageAllocators() {
    s_headersFreed = 0;
    cvSetIPLAllocators(CreateHeader, AllocateData, Deallocate, CreateRoi, Clone);
  }
  ~CountedImageAllocators() { cvSetIPLAllocators(nullptr, nullptr, nullptr, nullptr, nullptr); }
  int HeadersFreed() const { return s_headersFreed; }

 private:
  static IplImage* CV_STDCALL CreateHeader(int channels, int, int depth, char*, char*, int,
                                           int origin, int align, int width, int height,
                                           IplROI*, IplImage*, void*, IplTileInfo*) {
    auto* image = static_cast<IplImage*>(std::calloc(1, sizeof(IplImage)));
    cvInitImageHeader(image, cvSize(width, height), depth, channels, origin, align);
    return image;
  }
  static void CV_STDCALL AllocateData(IplImage* image, int, int) {
    image->imageData = image->imageDataOrigin =
        static_cast<char*>(std::malloc(static_cast<size_t>(image->imageSize) + 1));
  }
  static void CV_STDCALL Deallocate(IplImage* image, int what) {
    if (what & IPL_IMAGE_DATA) {
      std::free(image->imageDataOrigin);
      image->imageData = image->imageDataOrigin = nullptr;
    }
    if ((what & IPL_IMAGE_ROI) && image->roi) {
      std::free(image->roi);
      image->roi = nullptr;
    }
    if (what & IPL_IMAGE_HEADER) {
      ++s_headersFreed;
      std::free(image);
    }
  }
  static IplROI* CV_STDCALL CreateRoi(int coi, int x, int y, int width, int height) {
    auto* roi = static_cast<IplROI*>(std::malloc(sizeof(IplROI)));
    *roi = IplROI{coi, x, y, width, height};
    return roi;
  }
  static IplImage* CV_STDCALL Clone(const IplImage*) { return nullptr; }

  static inline int s_headersFreed = 0;
};

TEST(PixelFormatTable, BitsAndChannelsOfEveryCode) {
  struct Case {
    const char* name;
    int bits;
    int channels;
  };
  const Case cases[PixelFormatCount] = {
      {"NONE", 0, 3},         {"YUV420P", 12, 3},     {"YUYV422", 16, 2},
      {"RGB24", 24, 3},       {"BGR24", 24, 3},       {"YUV422P", 16, 3},
      {"YUV444P", 24, 3},     {"RGB32", 32, 4},       {"YUV410P", 9, 3},
      {"YUV411P", 12, 3},     {"RGB565", 16, 2},      {"RGB555", 15, 2},
      {"GRAY8", 8, 1},        {"MONOWHITE", 1, 3},    {"MONOBLACK", 1, 3},
      {"PAL8", 8, 3},         {"YUVJ420P", 12, 3},    {"YUVJ422P", 16, 3},
      {"YUVJ444P", 24, 3},    {"XVMC_MPEG2_MC", 0, 3}, {"XVMC_MPEG2_IDCT", 0, 3},
      {"UYVY422", 16, 2},     {"UYYVYY411", 12, 3},   {"BGR32", 32, 3},
      {"BGR565", 16, 2},      {"BGR555", 15, 2},      {"BGR8", 8, 3},
      {"BGR4", 4, 3},         {"BGR4_BYTE", 8, 3},    {"RGB8", 8, 3},
      {"RGB4", 4, 3},         {"RGB4_BYTE", 8, 3},    {"NV12", 12, 3},
      {"NV21", 12, 3},        {"RGB32_1", 32, 3},     {"BGR32_1", 32, 3},
      {"GRAY16BE", 16, 3},    {"GRAY16LE", 16, 3},    {"ARGB32", 32, 4},
      {"YUY2", 16, 2},        {"YV12", 12, 3},        {"YUV", 16, 2},
  };
  for (int code = 0; code < PixelFormatCount; ++code) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(PixelFormatNameText(code), cases[code].name);
    EXPECT_EQ(PixelFormatBitsPerPixel(PixelFormatOf(code)), cases[code].bits);
    EXPECT_EQ(PixelFormatChannels(PixelFormatOf(code)), cases[code].channels);
  }
  // Codes outside the table size nothing.
  for (int code : {-1, 42, 1000})
    EXPECT_EQ(PixelFormatBitsPerPixel(PixelFormatOf(code)), 0) << code;
  EXPECT_EQ(PixelFormatFrameBytes(vuePixelFormat_YUY2, 640, 480), 640 * 480 * 2);
  EXPECT_EQ(PixelFormatFrameBytes(vuePixelFormat_YUV420P, 640, 480), 640 * 480 * 3 / 2);
  EXPECT_EQ(PixelFormatFrameBytes(vuePixelFormat_RGB24, -1, 480), 0);
}

TEST(PixelFormatTable, HeadersOverStoredFramesStayInsideTheFrame) {
  // A capture slot's header points at a stored frame (FrameBlockBytes): a
  // reader of the whole header (a flip, a copy) must stay inside it.
  for (int code = 0; code < PixelFormatCount; ++code) {
    const vuePixelFormat format = PixelFormatOf(code);
    if (!PixelFormatIsStored(format)) continue;
    SCOPED_TRACE(PixelFormatNameText(code));
    vusImageBuffer slot;
    slot.pixelFormat = format;
    IplImage* header = slot.ResetHeader(640, 480);
    ASSERT_NE(header, nullptr);
    EXPECT_LE(header->nChannels, PixelFormatStoredBytes(format));
    EXPECT_LE(header->widthStep, FrameRowBytes(format, 640));
    EXPECT_LE(static_cast<size_t>(header->imageSize), FrameBlockBytes(format, 640, 480));
    slot.Release();
  }
}

TEST(ImageBuffer, HeaderOverCaptureMemoryKeepsOpenCvStep) {
  // A YUY2 header has 2 channels (two bytes a pixel); its step comes from
  // OpenCV, rows padded to 4 bytes; the pixels come only through SetData.
  vusImageBuffer slot;
  slot.pixelFormat = vuePixelFormat_YUY2;
  IplImage* header = slot.ResetHeader(641, 10);
  ASSERT_NE(header, nullptr);
  EXPECT_FALSE(slot.owned);
  EXPECT_EQ(header->nChannels, 2);
  EXPECT_EQ(header->depth, IPL_DEPTH_8U);
  EXPECT_EQ(header->widthStep, (641 * 2 + 3) & ~3);
  EXPECT_EQ(slot.GetData(), nullptr);

  uint8_t pixels[64];
  const int step = header->widthStep;
  const int size = header->imageSize;
  slot.SetData(pixels);
  slot.SetWidth(8);
  slot.SetHeight(4);
  EXPECT_EQ(slot.GetData(), pixels);
  EXPECT_EQ(slot.GetWidth(), 8);
  EXPECT_EQ(slot.GetHeight(), 4);
  EXPECT_EQ(header->widthStep, step);
  EXPECT_EQ(header->imageSize, size);

  slot.pixelFormat = vuePixelFormat_GRAY8;  // a new header of one channel
  EXPECT_EQ(slot.ResetHeader(16, 16)->nChannels, 1);
  slot.Release();
  EXPECT_EQ(slot.image, nullptr);
}

TEST(ImageBuffer, ReleaseAndFreeDataAreSafeToRepeat) {
  vusImageBuffer none;
  none.Release();
  none.FreeData();
  EXPECT_EQ(none.image, nullptr);

  vusImageBuffer owned;
  ASSERT_TRUE(owned.Create(32, 16));
  EXPECT_TRUE(owned.owned);
  EXPECT_EQ(owned.frameNumber, -1);
  EXPECT_EQ(owned.fieldCode, 0);
  owned.Release();
  owned.Release();
  EXPECT_EQ(owned.image, nullptr);

  vusImageBuffer empty;
  empty.InitEmpty();
  ASSERT_NE(empty.image, nullptr);
  EXPECT_EQ(empty.GetWidth(), 0);
  EXPECT_EQ(empty.image->nChannels, 1);
  EXPECT_EQ(empty.frameNumber, -1);
  ASSERT_TRUE(empty.AllocateData(100, 7));
  EXPECT_EQ(empty.GetData()[99], 7);
  empty.FreeData();
  EXPECT_EQ(empty.GetData(), nullptr);
  empty.FreeData();
  empty.Release();
  empty.Release();
  EXPECT_EQ(empty.image, nullptr);
}

TEST(ImageBuffer, FreeDataNeverFreesPixelsItDidNotAllocate) {
  // A slot pointed at a sample's pixels must not hand them to free().
  auto* sample = static_cast<uint8_t*>(std::malloc(64));
  vusImageBuffer slot;
  slot.InitEmpty();
  slot.SetData(sample);
  slot.FreeData();
  EXPECT_EQ(slot.GetData(), nullptr);
  slot.Release();
  sample[0] = 1;  // still ours
  std::free(sample);

  // A block from AllocateData is freed by Release as well (no leak).
  vusImageBuffer withBlock;
  withBlock.InitEmpty();
  ASSERT_TRUE(withBlock.AllocateData(16, -1));
  withBlock.Release();
  EXPECT_EQ(withBlock.block, nullptr);
}

TEST(ImageBuffer, AttachKeepsOwnershipRules) {
  // Attaching the image the buffer owns keeps it and gives up ownership:
  // Release then frees the header only, the pixels stay.
  vusImageBuffer buffer;
  ASSERT_TRUE(buffer.Create(8, 8));
  IplImage* own = buffer.image;
  char* ownPixels = own->imageDataOrigin;
  buffer.Attach(own);
  EXPECT_EQ(buffer.image, own);
  EXPECT_FALSE(buffer.owned);
  buffer.Release();
  EXPECT_EQ(buffer.image, nullptr);
  ownPixels[0] = 1;  // still there
  cvFree(&ownPixels);

  // Attaching another image releases the owned one; the outside pixels stay
  // the caller's after Release.
  IplImage* outside = cvCreateImage(cvSize(4, 4), IPL_DEPTH_8U, 1);
  char* outsidePixels = outside->imageDataOrigin;
  vusImageBuffer other;
  ASSERT_TRUE(other.Create(8, 8));
  other.Attach(outside);
  EXPECT_EQ(other.image, outside);
  other.Release();
  outsidePixels[0] = 5;
  cvFree(&outsidePixels);

  // A bare header of the buffer's own is freed when replaced.
  IplImage* third = cvCreateImage(cvSize(2, 2), IPL_DEPTH_8U, 1);
  vusImageBuffer bare;
  bare.InitEmpty();
  bare.Attach(third);
  EXPECT_EQ(bare.image, third);
  cvReleaseImage(&third);
}

// Release of an attached, not-owned image gives its header back.
TEST(ImageBuffer, ReleaseOfAnAttachedImageFreesItsHeader) {
  CountedImageAllocators allocators;
  IplImage* header = cvCreateImageHeader(cvSize(4, 4), IPL_DEPTH_8U, 1);
  vusImageBuffer buffer;
  buffer.Attach(header);
  buffer.Release();
  EXPECT_EQ(buffer.image, nullptr);
  EXPECT_EQ(allocators.HeadersFreed(), 1);
}

// Create forgets what the record held: a shallow copy keeps its image, and
// whoever owns the record releases that image.
TEST(ImageBuffer, CreateLeavesWhatTheRecordHeldToItsOwner) {
  CountedImageAllocators allocators;
  vusImageBuffer first;
  ASSERT_TRUE(first.Create(64, 64));
  IplImage* held = first.image;
  vusImageBuffer copy = first;  // shares the header and pixels
  ASSERT_TRUE(copy.CreateWithChannels(2, 2, 3));
  EXPECT_NE(copy.image, held);
  EXPECT_EQ(copy.GetWidth(), 2);
  EXPECT_EQ(copy.image->nChannels, 3);
  EXPECT_TRUE(copy.owned);
  EXPECT_EQ(allocators.HeadersFreed(), 0);
  ASSERT_EQ(first.image, held);
  first.Release();
  copy.Release();
  EXPECT_EQ(allocators.HeadersFreed(), 2);

  // A bare header from InitEmpty is the caller's to release before Create.
  vusImageBuffer bare;
  bare.InitEmpty();
  IplImage* header = bare.image;
  ASSERT_TRUE(bare.Create(3, 3));
  EXPECT_NE(bare.image, header);
  EXPECT_EQ(allocators.HeadersFreed(), 2);
  cvReleaseImageHeader(&header);
  bare.Release();
}

TEST(ImageBuffer, CreateCopyHonoursRegionOfInterest) {
  IplImage* source = cvCreateImage(cvSize(10, 6), IPL_DEPTH_8U, 1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      CV_IMAGE_ELEM(source, uint8_t, y, x) = static_cast<uint8_t>(10 * y + x);
  cvSetImageROI(source, cvRect(2, 1, 4, 3));

  vusImageBuffer copy;
  ASSERT_TRUE(copy.CreateCopy(10, 6, source));
  ASSERT_NE(copy.image->roi, nullptr);
  EXPECT_EQ(copy.image->roi->xOffset, 2);
  EXPECT_EQ(copy.image->roi->height, 3);
  EXPECT_EQ(CV_IMAGE_ELEM(copy.image, uint8_t, 1, 2), 12);
  EXPECT_EQ(CV_IMAGE_ELEM(copy.image, uint8_t, 3, 5), 35);
  copy.Release();

  // A source that cannot be copied into the new image is refused, not thrown.
  cvResetImageROI(source);
  vusImageBuffer misfit;
  {
    // The library's refusal goes to standard error, not to the log.
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_FALSE(misfit.CreateCopy(5, 5, source));
    EXPECT_NE(console.Error().find("[VIDEO STATIC] image buffer: cvCopy failed: "),
              std::string::npos);
    EXPECT_FALSE(log.Contains("image buffer: cvCopy failed")) << log.Text();
  }
  misfit.Release();
  cvReleaseImage(&source);

  // No source: refused, no image of unset pixels is made.
  vusImageBuffer none;
  none.InitEmpty();
  IplImage* empty = none.image;
  EXPECT_FALSE(none.CreateCopy(10, 6, nullptr));
  EXPECT_EQ(none.image, empty);
  EXPECT_FALSE(none.owned);
  none.Release();
}

TEST(ImageBuffer, SetGrayFromConvertsOrCopies) {
  IplImage* colour = cvCreateImage(cvSize(4, 2), IPL_DEPTH_8U, 3);
  cvSet(colour, cvScalar(255, 0, 0));  // first byte 255: red in RGB order
  colour->BorderMode[0] = 42;
  vusImageBuffer grey;
  ASSERT_TRUE(grey.SetGrayFrom(colour));
  EXPECT_TRUE(grey.owned);
  EXPECT_EQ(grey.image->nChannels, 1);
  EXPECT_EQ(CV_IMAGE_ELEM(grey.image, uint8_t, 0, 0), 76);  // 0.299 x 255
  EXPECT_EQ(grey.image->BorderMode[0], 42);

  IplImage* mono = cvCreateImage(cvSize(4, 2), IPL_DEPTH_8U, 1);
  cvSet(mono, cvScalar(9));
  IplImage* before = grey.image;
  ASSERT_TRUE(grey.SetGrayFrom(mono));
  EXPECT_EQ(grey.image, before);
  EXPECT_EQ(CV_IMAGE_ELEM(grey.image, uint8_t, 1, 3), 9);

  IplImage* larger = cvCreateImage(cvSize(8, 8), IPL_DEPTH_8U, 1);
  EXPECT_FALSE(grey.SetGrayFrom(larger));
  grey.Release();
  for (IplImage* i : {colour, mono, larger}) cvReleaseImage(&i);
}

TEST(ImageBuffer, ResizeOnlyOwnedImagesThatChange) {
  vusImageBuffer owned;
  ASSERT_TRUE(owned.CreateWithChannels(8, 4, 3));
  IplImage* original = owned.image;
  owned.Resize(8, 4);
  owned.Resize(0, -1);
  EXPECT_EQ(owned.image, original);
  owned.Resize(16, 4);
  EXPECT_EQ(owned.GetWidth(), 16);
  EXPECT_EQ(owned.GetHeight(), 4);
  EXPECT_EQ(owned.image->nChannels, 3);
  owned.Release();

  vusImageBuffer header;
  header.InitEmpty();
  IplImage* bare = header.image;
  header.Resize(32, 32);
  EXPECT_EQ(header.image, bare);
  header.Release();
}

TEST(ImageBuffer, ClearImageBuffersReleasesAndDeletes) {
  vucList<vusImageBuffer> list;
  for (int i = 0; i < 3; ++i) {
    auto* buffer = new vusImageBuffer;
    ASSERT_TRUE(buffer->Create(4, 4));
    list.PushBack(buffer);
  }
  list.PushBack(nullptr);
  ClearImageBuffers(list);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetFirst(), nullptr);
  EXPECT_EQ(list.GetCachedIndex(), -1);
}

}  // namespace
