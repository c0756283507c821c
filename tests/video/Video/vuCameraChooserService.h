#pragma once
// A video service for the camera-choice tests: its cameras (named by the
// V4L2 fake's device list) open unless listed as failing or asked for
// another size and format than the one they accept, and every open attempt
// is recorded.

#include <set>
#include <string>
#include <vector>

#include "core/Config/vuVideoCaptureConfig.h"
#include "tests/video/Video/vuVideoTestSupport.h"
#include "video/Video/vuVideoService.h"

namespace vuTest {

struct Attempt {
  std::string name;
  int width, height, format;
  bool operator==(const Attempt& o) const {
    return name == o.name && width == o.width && height == o.height && format == o.format;
  }
};

// Opens every camera except the failing ones; a camera may put its own size in force.
class ChooserService : public vucVideoService {
 public:
  explicit ChooserService(int type = 3) : vucVideoService("Video chooser test", "1.0", type) {}
  vucVideoCapture* CreateCapture() override;
  bool IsAvailable() override { return true; }

  std::vector<Attempt> attempts;
  std::set<std::string> failing;
  /// Failing cameras whose pictures cannot be read at all, with this reason.
  std::set<std::string> unreadable;
  int forcedWidth = 0, forcedHeight = 0;
  /// When set, the only size and format the cameras accept.
  int onlyWidth = 0, onlyHeight = 0, onlyFormat = 0;
};

class ChooserCapture : public vuTest::SyntheticCapture {
 public:
  explicit ChooserCapture(ChooserService* service) : m_service(service) {}
  bool OpenDevice(vucVideoCaptureConfig* c) override {
    m_service->attempts.push_back(Attempt{c->friendlyName, c->width, c->height, c->pixelFormat});
    if (m_service->unreadable.count(c->friendlyName)) {
      SetErrorText("its pictures cannot be read");
      SetOpenFailureFinal(true);
      return false;
    }
    if (m_service->failing.count(c->friendlyName)) return false;
    if (m_service->onlyWidth > 0 &&
        (c->width != m_service->onlyWidth || c->height != m_service->onlyHeight ||
         c->pixelFormat != m_service->onlyFormat))
      return false;
    if (m_service->forcedWidth > 0) {
      c->width = m_service->forcedWidth;
      c->height = m_service->forcedHeight;
    }
    return vucVideoCapture::OpenDevice(c);
  }

 private:
  ChooserService* m_service;
};

inline vucVideoCapture* ChooserService::CreateCapture() { return new ChooserCapture(this); }

}  // namespace vuTest
