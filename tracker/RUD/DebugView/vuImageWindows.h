#pragma once
// Named windows that show OpenCV images: the profiler's timer graphs and the
// calibration error chart. The process's windows are highgui's, which stay
// closed where nobody may see them (no display, or VU_HEADLESS set, as the
// test programs and what they start have it); a test puts its own windows in
// place to see what would be shown.
//
// Thread: the caller's; highgui wants one thread for all of its windows.

#include <string>

namespace cv {
class Mat;
}

class vucImageWindows {
 public:
  virtual ~vucImageWindows() = default;
  /// Makes the window, sized to its images, at x, y on screen (where the
  /// window system chooses when x < 0). False when it cannot be made, with the
  /// reason in `failure` (empty when no window may be shown at all).
  virtual bool Open(const std::string& name, int x, int y, std::string& failure) = 0;
  /// Shows the image in the open window; false, with the reason, when it cannot.
  virtual bool Show(const std::string& name, const cv::Mat& image, std::string& failure) = 0;
  virtual void Close(const std::string& name) = 0;
  /// Closes every window.
  virtual void CloseAll() = 0;
  /// Lets the open windows paint for up to `ms` milliseconds.
  virtual void Pump(int ms) = 0;
};

/// The windows set last, else highgui's.
vucImageWindows& GetImageWindows();
/// Puts the windows (not owned) in place of highgui's; null brings them back.
void SetImageWindows(vucImageWindows* windows);
