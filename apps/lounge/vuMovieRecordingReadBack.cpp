// The frame end's read-back of the render window for the recorder.

#include <OgreException.h>
#include <OgrePixelFormat.h>
#include <OgreRenderTarget.h>

#include <opencv2/core.hpp>
#include <vector>

#include "apps/lounge/vuMovieRecording.h"
#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuPixelFormat.h"
#include "core/Log/vuLogConsole.h"
#include "video/Video/vuFrameConverter.h"

namespace {

const char kReadBackFailed[] = "%s: the render window could not be read back: %s\n";

}  // namespace

bool ReadRenderTargetPicture(Ogre::RenderTarget& target, vusImageBuffer& image) {
  const int width = static_cast<int>(target.getWidth());
  const int height = static_cast<int>(target.getHeight());
  vuePixelFormat code = image.pixelFormat;
  if (code != vuePixelFormat_RGB24 && code != vuePixelFormat_BGR24) code = vuePixelFormat_BGR24;
  if (!image.GetData() || image.GetWidth() != width || image.GetHeight() != height) {
    image.Release();  // Create does not release what the record held
    if (!image.CreateWithChannels(width, height, 3)) return false;
  }
  image.pixelFormat = code;
  // RGB24 stores R, G, B: OGRE's byte-ordered formats say the same.
  const Ogre::PixelFormat format =
      code == vuePixelFormat_RGB24 ? Ogre::PF_BYTE_RGB : Ogre::PF_BYTE_BGR;
  const size_t rowBytes = static_cast<size_t>(FrameRowBytes(code, width));
  cv::Mat rows(height, width, CV_8UC3, image.GetData(), rowBytes);
  try {
    if (rowBytes % 3 == 0) {
      Ogre::PixelBox box(width, height, 1, format, image.GetData());
      box.rowPitch = static_cast<Ogre::uint32>(rowBytes / 3);
      box.slicePitch = box.rowPitch * static_cast<Ogre::uint32>(height);
      target.copyContentsToMemory(Ogre::Box(0, 0, width, height), box);
    } else {
      // Padded rows that are not whole pixels: read into a tight copy.
      cv::Mat tight(height, width, CV_8UC3);
      target.copyContentsToMemory(Ogre::Box(0, 0, width, height),
                                  Ogre::PixelBox(width, height, 1, format, tight.data));
      tight.copyTo(rows);
    }
  } catch (const Ogre::Exception& e) {
    // Unguarded recording: OGRE's failure ends the run, as any of the frame's.
    if (!ProgramProfile().recording.guardFrames) throw;
    LogConsoleError(kReadBackFailed, ProgramName(ProgramProfile()).c_str(),
                    e.getDescription().c_str());
    return false;
  }
  cv::flip(rows, rows, 0);  // OGRE gives rows top-down
  return true;
}
