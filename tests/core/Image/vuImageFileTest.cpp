#include "core/Image/vuImageFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include "vuTestFiles.h"

namespace {

TEST(ImageFileKind, ExtensionsInAnyCase) {
  struct Case {
    const char* path;
    bool found;
    int kind;
  };
  const Case cases[] = {
      {"scene.xml", true, 0},    {"a/b/data.DAT", true, 1}, {"frame.Bmp", true, 2},
      {"kf.jpg", true, 3},       {"kf.JPEG", true, 4},      {"kf.jpeg", true, 4},
      {"target.png", false, -1}, {"xml", false, -1},        {".XML", true, 0},
      {"", false, -1},           {"a.xmlx", false, -1},
  };
  for (const Case& c : cases) {
    int kind = -1;
    EXPECT_EQ(GetImageFileKind(c.path, kind), c.found) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
  }
  // Paths up to the system's limit (4095 characters and the zero), far past
  // the 260 of the original design's buffers.
  int kind = -1;
  EXPECT_TRUE(GetImageFileKind(std::string(257, 'a') + ".bmp", kind));
  EXPECT_TRUE(GetImageFileKind(std::string(4091, 'a') + ".bmp", kind));  // 4095 characters
  EXPECT_FALSE(GetImageFileKind(std::string(4092, 'a') + ".bmp", kind));
}

}  // namespace

namespace {

TEST(ImageFile, LoadAndSaveThroughSlots) {
  const vuTest::ScratchFolder scratch;
  const std::string& dir = scratch.Path();
  IplImage* image = cvCreateImage(cvSize(5, 3), IPL_DEPTH_8U, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c)
        reinterpret_cast<unsigned char*>(image->imageData + y * image->widthStep)[x * 3 + c] =
            static_cast<unsigned char>(x * 40 + y * 10 + c);

  EXPECT_FALSE(SaveImage(image, dir + "a.bmp", 3));
  EXPECT_FALSE(SaveImage(nullptr, dir + "a.bmp", 1));
  ASSERT_TRUE(SaveImage(image, dir + "a.bmp", 1));
  // A write that fails says so: no folder, no encoder for the extension.
  EXPECT_FALSE(SaveImage(image, dir + "no/such/folder/a.bmp", 1));
  EXPECT_FALSE(SaveImage(image, dir + "a.unknownext", 1));

  IplImage* loaded = nullptr;
  EXPECT_FALSE(LoadImage(dir + "a.bmp", loaded, 3));
  EXPECT_FALSE(LoadImage(dir + "a.png", loaded, 1));  // no kind
  EXPECT_FALSE(LoadImage(dir + "missing.bmp", loaded, 1));
  EXPECT_EQ(loaded, nullptr);
  ASSERT_TRUE(LoadImage(dir + "a.bmp", loaded, -1));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->width, 5);
  EXPECT_EQ(loaded->height, 3);
  EXPECT_EQ(loaded->nChannels, 3);
  const cv::Mat a = cv::cvarrToMat(image), b = cv::cvarrToMat(loaded);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  EXPECT_FALSE(LoadImage(dir + "a.bmp", loaded, 0));  // slot already holds an image

  IplImage* grey = nullptr;
  ASSERT_TRUE(LoadImage(dir + "a.bmp", grey, 0));
  EXPECT_EQ(grey->nChannels, 1);
  cvReleaseImage(&grey);
  cvReleaseImage(&loaded);
  cvReleaseImage(&image);
}

}  // namespace

namespace {

// A keyframe image deep in a folder tree: its path is longer than the 260
// characters of the original design's buffers, and loads.
TEST(ImageFile, LoadsThroughAPathLongerThan260Characters) {
  const vuTest::ScratchFolder scratch;
  std::string folder = scratch.Path();
  while (folder.size() < 400) folder += std::string(60, 'd') + "/";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "keyframe_0.jpg";
  ASSERT_GT(path.size(), 260u);
  const cv::Mat picture(24, 32, CV_8UC3, cv::Scalar(10, 120, 230));
  IplImage header = cvIplImage(picture);
  ASSERT_TRUE(SaveImage(&header, path, 1));
  IplImage* loaded = nullptr;
  ASSERT_TRUE(LoadImage(path, loaded, 1)) << path.size() << " characters";
  EXPECT_EQ(loaded->width, 32);
  EXPECT_EQ(loaded->height, 24);
  cvReleaseImage(&loaded);
}

}  // namespace

namespace {

// A JPEG whose EXIF block says "turn 90 degrees to show": an APP1 segment with
// one orientation entry (value 6), put right after the start-of-image marker.
void WriteTurnedJpeg(const std::string& path, const cv::Mat& picture) {
  std::vector<unsigned char> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg));
  const unsigned char exif[] = {
      0xFF, 0xE1, 0x00, 0x22,                    // APP1, 34 bytes with the length
      'E',  'x',  'i',  'f',  0x00, 0x00,        // identifier
      'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // little-endian TIFF, IFD at 8
      0x01, 0x00,                                // one entry
      0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,  // orientation 6
      0x00, 0x00, 0x00, 0x00};                   // no next IFD
  jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
}

// Every mode loads the pixels as stored, whatever the orientation tag says.
TEST(ImageFile, LoadsStoredPixelsWhateverTheOrientationTag) {
  const vuTest::ScratchFolder scratch;
  const std::string path = scratch.Path() + "turned.jpg";
  cv::Mat picture(16, 32, CV_8UC3, cv::Scalar(0, 0, 0));
  picture.colRange(16, 32).setTo(cv::Scalar(255, 255, 255));
  WriteTurnedJpeg(path, picture);
  for (int mode : {-1, 0, 1, 2, 4}) {
    IplImage* loaded = nullptr;
    ASSERT_TRUE(LoadImage(path, loaded, mode)) << mode;
    EXPECT_EQ(loaded->width, 32) << mode;
    EXPECT_EQ(loaded->height, 16) << mode;
    const cv::Mat pixels = cv::cvarrToMat(loaded);
    EXPECT_LT(cv::mean(pixels(cv::Rect(0, 0, 8, 16)))[0], 64) << mode;      // dark on the left
    EXPECT_GT(cv::mean(pixels(cv::Rect(24, 0, 8, 16)))[0], 192) << mode;  // light on the right
    cvReleaseImage(&loaded);
  }
}

}  // namespace
