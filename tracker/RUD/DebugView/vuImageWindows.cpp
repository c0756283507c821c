/*
 * Puts highgui's global windows behind an interface whose implementation can be swapped at run
 * time. The highgui side remembers the names it opened, and showing, closing and pumping do
 * nothing for windows not in that set, so a refused Open makes the later calls harmless no-ops.
 * OpenCV exceptions end here, as a false result or silently.
 */
#include "tracker/RUD/DebugView/vuImageWindows.h"

#include <atomic>
#include <set>

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformWindow.h"

namespace {

class HighguiWindows : public vucImageWindows {
 public:
  bool Open(const std::string& name, int x, int y, std::string& failure) override {
    failure.clear();
    // Headless first: asking for the display starts the window system.
    if (MessageBoxIsHeadless() || !vucPlatformWindow::IsDisplayAvailable()) return false;
    try {
      cv::namedWindow(name, cv::WINDOW_AUTOSIZE);
      // Recorded before the move, so a window whose move throws can still be closed by name.
      m_open.insert(name);
      if (x >= 0) cv::moveWindow(name, x, y);
      return true;
    } catch (const cv::Exception& e) {
      failure = e.what();
      return false;
    }
  }

  bool Show(const std::string& name, const cv::Mat& image, std::string& failure) override {
    // imshow makes a window for an unknown name by itself, which would get round a refused Open.
    if (m_open.count(name) == 0) return false;
    try {
      cv::imshow(name, image);
      return true;
    } catch (const cv::Exception& e) {
      failure = e.what();
      return false;
    }
  }

  void Close(const std::string& name) override {
    if (m_open.erase(name) == 0) return;
    try {
      cv::destroyWindow(name);
    } catch (const cv::Exception&) {
    }
  }

  void CloseAll() override {
    if (m_open.empty()) return;
    m_open.clear();
    try {
      cv::destroyAllWindows();
    } catch (const cv::Exception&) {
    }
  }

  void Pump(int ms) override {
    if (m_open.empty()) return;
    try {
      // waitKey runs the event handling that paints; an `ms` of 0 would wait for a key without
      // limit.
      cv::waitKey(ms);
    } catch (const cv::Exception&) {
    }
  }

 private:
  std::set<std::string> m_open;
};

// Null selects highgui. The pointer is borrowed, so a replacement must stay alive until it is
// taken out and no caller uses it.
std::atomic<vucImageWindows*> g_windows{nullptr};

}  // namespace

vucImageWindows& GetImageWindows() {
  static HighguiWindows highgui;
  vucImageWindows* windows = g_windows.load();
  return windows ? *windows : highgui;
}

void SetImageWindows(vucImageWindows* windows) { g_windows.store(windows); }
