/*
 * Turns the path in an environment variable into a source of pictures: a folder is played as a
 * sorted list of images, anything else goes to the movie decoder. For a folder, Open builds the
 * list and fixes the output size from the first image that loads. Next then decodes one file at a
 * time into a shared BGR buffer, and Convert scales that buffer to the output size in the
 * requested format. Convert therefore needs a successful Next first, also after a Seek.
 */
#include "video/Video/vuVirtualCamera.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Base/vuPixelFormat.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"
#include "video/Video/vuMovieDecoder.h"

namespace {

// Pictures larger than this on a side are refused: their frames would not fit
// a video texture, and each frame block of the capture would take hundreds of
// megabytes.
constexpr int kMaxPictureSide = 8192;

const char kSkipped[] = "[VIDEO DEVICES] virtual camera: %s, skipped";
const char kUnreadable[] = "%s cannot be read";
const char kTooLarge[] = "%s is %d x %d pixels, more than %d on a side";
const char kName[] = "Virtual camera (%s)";

const char* const kImageExtensions[] = {"png", "jpg", "jpeg", "bmp", "dib", "tif",
                                        "tiff", "ppm", "pgm", "pbm", "pnm", "webp"};

// The extension is lowered before the lookup, so "Photo.JPG" matches "jpg". The cast to unsigned
// char matters because tolower is undefined for negative char values.
bool IsImageFile(const std::string& name) {
  std::string extension;
  if (!GetFileExtension(name, extension)) return false;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find_if(std::begin(kImageExtensions), std::end(kImageExtensions),
                      [&](const char* e) { return extension == e; }) != std::end(kImageExtensions);
}

}  // namespace

namespace {

// The absolute path VU_VIRTUAL_CAMERA names ("" when unset) and whether it exists.
std::string NamedPath(bool& exists) {
  exists = false;
  std::string path;
  if (!PlatformGetEnvironment(VirtualCameraVariable, path) || path.empty()) return std::string();
  NormalisePathSeparators(path);
  std::string full = path;
  // Falls back to the path as given, since a failed call may have left something else in the
  // string.
  if (!GetFullPath(full)) full = path;
  exists = FileExists(full) || DirectoryExists(full);
  return full;
}

}  // namespace

std::string VirtualCameraGetMissingPath() {
  bool exists = false;
  const std::string full = NamedPath(exists);
  // An unset variable gives an empty path with exists false, so it too returns "" and is not
  // reported as missing.
  return exists ? std::string() : full;
}

std::string VirtualCameraGetPath() {
  bool exists = false;
  const std::string full = NamedPath(exists);
  if (full.empty()) return std::string();
  // A missing one is no camera; the camera choice names it when no camera
  // is found at all (VirtualCameraGetMissingPath).
  return exists ? full : std::string();
}

std::string VirtualCameraGetName(const std::string& path) {
  // Trailing slashes go first so that a folder still has a last component: "/data/clips/" is named
  // after "clips". A lone "/" is kept.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string name;
  if (!GetFileNameFromPath(trimmed, name, true) || name.empty()) name = trimmed;
  char text[512];
  // Cuts the text at 511 characters, so a name longer than 494 loses its end and the closing
  // bracket.
  std::snprintf(text, sizeof text, kName, name.c_str());
  return text;
}

bool VirtualCameraAccepts(int code) {
  switch (code) {
    // These YUV codes are refused before the converter is asked, so its support for them makes no
    // difference here.
    case vuePixelFormat_YUYV422: case vuePixelFormat_UYVY422:
    case vuePixelFormat_YUY2: case vuePixelFormat_YUV:
      return false;
    default: return FrameFormatIsSupported(PixelFormatOf(code));
  }
}

std::unique_ptr<vucFrameSource> VirtualCameraCreateSource(const std::string& path,
                                                         double imageRate, std::string* error) {
  if (DirectoryExists(path)) {
    auto folder = std::make_unique<vucImageFolderSource>();
    if (folder->Open(path, imageRate)) return folder;
    // The text is copied out because the source is destroyed on return. A caller that wants no
    // reason may pass null.
    if (error) *error = folder->GetError();
    return nullptr;
  }
  auto movie = std::make_unique<vucMovieDecoder>();
  if (movie->Open(path)) return movie;
  if (error) *error = movie->GetError();
  return nullptr;
}

// ---------------------------------------------------------------------------

bool vucImageFolderSource::Open(const std::string& folder, double rate) {
  m_folder = folder;
  EnsureTrailingSeparator(m_folder);
  m_files.clear();
  // A rate of zero, below zero, above 1000 or NaN fails this test and becomes 25.
  m_rate = rate > 0.0 && rate <= 1000.0 ? rate : 25.0;
  m_index = -1;
  m_hasPicture = false;

  std::vector<vusPlatformDirectoryEntry> entries;
  const char* failedCall = nullptr;
  if (PlatformListDirectory(m_folder, entries, &failedCall) != 0) {
    m_error = m_folder + ": the folder cannot be read";
    return false;
  }
  std::vector<std::string> names;
  for (const auto& entry : entries)
    if (!entry.isDirectory && IsImageFile(entry.name)) names.push_back(entry.name);
  // Plain byte order, not numeric: "img10.png" plays before "img2.png", and capitals come before
  // small letters.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) m_files.push_back(m_folder + name);

  // The first readable image gives the size; unreadable ones leave the list.
  while (!m_files.empty() && !Load(0)) {
    VU_LOG_WARNING(kSkipped, m_error.c_str());
    m_files.erase(m_files.begin());
  }
  if (m_files.empty()) {
    m_error = m_folder + ": the folder holds no image that can be read";
    return false;
  }
  // Later pictures are scaled to this size. Load was only a probe here: the index is still -1 and
  // no picture counts as loaded, so the first Next decodes file 0 again.
  m_width = m_pictureWidth;
  m_height = m_pictureHeight;
  m_hasPicture = false;
  return true;
}

// Decodes one file into the shared buffer and sets the picture size, but leaves the index and
// m_hasPicture to the callers. On failure only m_error changes, and the callers drop the file from
// the list.
bool vucImageFolderSource::Load(size_t index) {
  if (index >= m_files.size()) return false;
  char reason[1024];
  cv::Mat image = cv::imread(m_files[index], cv::IMREAD_COLOR);
  if (image.empty() || image.type() != CV_8UC3) {
    std::snprintf(reason, sizeof reason, kUnreadable, m_files[index].c_str());
    m_error = reason;
    return false;
  }
  if (image.cols > kMaxPictureSide || image.rows > kMaxPictureSide) {
    std::snprintf(reason, sizeof reason, kTooLarge, m_files[index].c_str(), image.cols, image.rows,
                  kMaxPictureSide);
    m_error = reason;
    return false;
  }
  m_pictureWidth = image.cols;
  m_pictureHeight = image.rows;
  // Rows are stored without padding, three bytes a pixel: 640 pixels make 1920 bytes. The image's
  // own rows may be padded, hence the copy row by row.
  m_pictureStep = static_cast<size_t>(image.cols) * 3;
  m_pixels.resize(m_pictureStep * static_cast<size_t>(image.rows));
  for (int y = 0; y < image.rows; ++y)
    std::memcpy(&m_pixels[m_pictureStep * static_cast<size_t>(y)], image.ptr(y), m_pictureStep);
  return true;
}

int vucImageFolderSource::Next(int /*timeoutMilliseconds*/) {
  // k stays fixed while bad files are erased, because each erase moves the next file into its
  // place. With a, b, c and m_index 0, an unreadable b is removed and c loads as index 1; the
  // frame count drops from 3 to 2.
  const size_t k = static_cast<size_t>(m_index + 1);
  while (k < m_files.size()) {
    if (Load(k)) {
      m_index = static_cast<int64_t>(k);
      m_hasPicture = true;
      return Next_Picture;
    }
    // Left out from now on, so that a looping camera reports it once.
    VU_LOG_WARNING(kSkipped, m_error.c_str());
    m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // m_index stays on the last picture, so further calls also report the end until a Seek moves it
  // back.
  m_hasPicture = false;
  return Next_End;
}

bool vucImageFolderSource::Seek(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(m_files.size())) return false;
  // Stops one before the target because Next advances first: Seek(0) stores -1 and the next call
  // loads file 0. Until then GetIndex returns -1 and Convert fails.
  m_index = index - 1;
  m_hasPicture = false;
  return true;
}

bool vucImageFolderSource::Convert(uint8_t* pixels, vuePixelFormat code) {
  if (!m_hasPicture) {
    m_error = "no picture loaded";
    return false;
  }
  const uint8_t* planes[4] = {m_pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(m_pictureStep), 0, 0, 0};
  // Source size is that of the current picture, target size that of the first one, so `pixels`
  // must hold m_width by m_height in the requested format. An 800 x 600 picture in a folder that
  // began with 640 x 480 comes out as 640 x 480.
  if (!m_converter.Convert(planes, strides, AV_PIX_FMT_BGR24, m_pictureWidth, m_pictureHeight,
                           pixels, code, m_width, m_height)) {
    m_error = m_files[static_cast<size_t>(m_index)] + ": " + m_converter.GetError();
    return false;
  }
  return true;
}
