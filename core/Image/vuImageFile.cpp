#include "core/Image/vuImageFile.h"

#include <climits>
#include <cctype>
#include <cstring>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include "core/System/vuFile.h"

bool GetImageFileKind(const std::string& path, int& kind) {
  static const char* const kExtensions[] = {".XML", ".DAT", ".BMP", ".JPG", ".JPEG"};
  // Longer than the system's path limit (terminating zero included): no file.
  if (path.size() >= PATH_MAX) return false;
  for (int row = 0; row < 5; ++row) {
    size_t length = std::strlen(kExtensions[row]);
    if (path.size() < length) continue;
    std::string ending = path.substr(path.size() - length);
    for (char& c : ending) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ending == kExtensions[row]) {
      kind = row;
      return true;
    }
  }
  return false;
}

bool IsImageLoadMode(int mode) {
  return mode == -1 || mode == 0 || mode == 1 || mode == 2 || mode == 4;
}

bool LoadImage(const std::string& path, IplImage*& slot, int mode) {
  int kind;
  if (!IsImageLoadMode(mode) || !GetImageFileKind(path, kind)) return false;
  if (path.empty() || slot) return false;
  // OpenCV would print its own warning about a missing file on standard
  // error; the caller reports it.
  if (!FileExists(path)) return false;
  // The pixels as stored: an EXIF orientation tag does not turn or flip them
  // (mode -1 already ignores it and has every flag bit set).
  const int flags = mode == cv::IMREAD_UNCHANGED ? mode : mode | cv::IMREAD_IGNORE_ORIENTATION;
  cv::Mat image = cv::imread(path, flags);
  if (image.empty()) return false;
  IplImage header = cvIplImage(image);
  slot = cvCloneImage(&header);
  return slot != nullptr;
}

bool SaveImage(const IplImage* slot, const std::string& path, int mode) {
  if (!IsImageLoadMode(mode) || !slot) return false;
  try {
    return cv::imwrite(path, cv::cvarrToMat(slot));
  } catch (const cv::Exception&) {
    return false;  // no encoder for the extension, or one that refused the image
  }
}
