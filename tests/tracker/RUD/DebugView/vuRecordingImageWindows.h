#pragma once
// Image windows that show nothing and keep what they were asked, put in place
// of highgui's for the life of the object.

#include <opencv2/core.hpp>

#include <map>
#include <string>
#include <vector>

#include "tracker/RUD/DebugView/vuImageWindows.h"

class vuRecordingImageWindows : public vucImageWindows {
 public:
  struct Window {
    int x = 0, y = 0;
    bool open = false;
    int shows = 0;
    cv::Mat last;  // a copy of the image shown last
  };

  vuRecordingImageWindows() { SetImageWindows(this); }
  ~vuRecordingImageWindows() override { SetImageWindows(nullptr); }

  bool Open(const std::string& name, int x, int y, std::string&) override {
    Window& window = windows[name];
    window.x = x;
    window.y = y;
    window.open = true;
    return true;
  }
  bool Show(const std::string& name, const cv::Mat& image, std::string& failure) override {
    auto it = windows.find(name);
    if (it == windows.end() || !it->second.open) {
      failure = "not open";
      return false;
    }
    ++it->second.shows;
    image.copyTo(it->second.last);
    return true;
  }
  void Close(const std::string& name) override { windows[name].open = false; }
  void CloseAll() override {
    for (auto& window : windows) window.second.open = false;
  }
  void Pump(int ms) override { pumped.push_back(ms); }

  std::map<std::string, Window> windows;
  std::vector<int> pumped;
};
