#pragma once
// The virtual camera: a movie file or a folder of images named by the
// environment variable VU_VIRTUAL_CAMERA, listed first among the video
// devices so that every program runs without a webcam. It delivers the
// pictures at their own size (the size in force, whatever size is asked
// for), plays a movie at the file's frame rate and images at
// VIDEO_CAPTURE_RATE, starts again after the last picture (a movie that goes
// bad half-way goes on at its next readable picture, or starts again), and
// delivers the RGB and grey pixel formats only (its pictures are decoded
// colour pictures, as an MJPEG camera's are). A relative path is taken from
// the current directory when the device list is read. A movie or folder from
// which nothing can be read fails its open at any size and format.

#include <memory>
#include <string>
#include <vector>

#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuFrameSource.h"

/// The environment variable that names the virtual camera's pictures.
constexpr const char* VirtualCameraVariable = "VU_VIRTUAL_CAMERA";

/// The absolute path VU_VIRTUAL_CAMERA names when it names an existing file or
/// folder; "" otherwise (a path that does not exist is no camera; the camera
/// choice names it when no camera is found).
std::string VirtualCameraGetPath();
/// The absolute path VU_VIRTUAL_CAMERA names when nothing exists there; ""
/// when it is unset, empty or names an existing file or folder.
std::string VirtualCameraGetMissingPath();
/// The device name shown to users: "Virtual camera (<file or folder name>)".
std::string VirtualCameraGetName(const std::string& path);
/// True for the pixel formats the virtual camera delivers.
bool VirtualCameraAccepts(int code);
/// The pictures of the virtual camera: a movie decoder for a file, an image
/// folder source for a folder (played at `imageRate` pictures per second).
/// Null, with *error, when nothing can be shown from the path.
std::unique_ptr<vucFrameSource> VirtualCameraCreateSource(const std::string& path,
                                                         double imageRate, std::string* error);

/// The images of one folder (PNG, JPEG, BMP, TIFF, PNM, WebP), in name order,
/// each scaled to the size of the first one. An image that cannot be read, or
/// larger than 8192 pixels on a side, is skipped with a line in the log.
class vucImageFolderSource : public vucFrameSource {
 public:
  /// False, with GetError, when the folder holds no readable image.
  bool Open(const std::string& folder, double rate);

  int GetWidth() const override { return m_width; }
  int GetHeight() const override { return m_height; }
  double GetFrameRate() const override { return m_rate; }
  int64_t GetFrameCount() const override { return static_cast<int64_t>(m_files.size()); }
  int Next(int timeoutMilliseconds) override;
  int64_t GetIndex() const override { return m_hasPicture ? m_index : -1; }
  bool Seek(int64_t index) override;
  bool Convert(uint8_t* pixels, vuePixelFormat code) override;
  std::string GetName() const override { return m_folder; }

  /// The image files, full paths in play order.
  const std::vector<std::string>& GetFiles() const { return m_files; }

 private:
  bool Load(size_t index);

  std::string m_folder;
  std::vector<std::string> m_files;
  int m_width = 0;
  int m_height = 0;
  double m_rate = 25.0;
  int64_t m_index = -1;
  bool m_hasPicture = false;
  // The current picture: 8-bit B, G, R rows.
  std::vector<uint8_t> m_pixels;
  int m_pictureWidth = 0;
  int m_pictureHeight = 0;
  size_t m_pictureStep = 0;
  vucFrameConverter m_converter;
};
