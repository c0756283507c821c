// frostel's capture creation: the chosen camera is tried at the configured
// size, then at each smaller standard size, each in "YUY2", "RGB24" and
// "RGB32", until one opens; a scripted service records what is asked of it,
// and a scripted V4L2 camera is asked the same over its own formats. Its
// camera dialog is read back from the X server.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/frostel/vuFrostelProfile.h"
#include "apps/lounge/vuCaptureSelection.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuProgramProfile.h"
#include "tests/support/vuXWindowFinder.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/apps/lounge/vuLoungeTestSupport.h"
#include "tests/video/Video/vuCameraChooserService.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVirtualCamera.h"

namespace {

using vuTest::Attempt;
constexpr int kYuy2 = 39, kRgb24 = 3, kRgb32 = 7;

class FrostelCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(VirtualCameraVariable);
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    saved = LiteConfiguration::Instance();
    LiteConfiguration::Instance().video_capture_delay = 1;
    SetMessageBoxHandler([this](const char* caption, const char*, int kind, int) {
      boxes.push_back(caption);
      return MessageBoxDefaultAnswer(kind);
    });
  }
  void TearDown() override {
    VideoChannelCloseAll();
    SetMessageBoxHandler(nullptr);
    DeleteVideoCaptureConfigs();
    VideoCaptureBinderRelease();
    LiteConfiguration::Instance() = saved;
  }
  // frostel's creation (or the one `policy` names) for the configured size.
  vusCreatedCapture Create(int width, int height) {
    LiteConfiguration::Instance().video_capture_width = width;
    LiteConfiguration::Instance().video_capture_height = height;
    return CreateVideoCapture(policy);
  }

  vusCaptureCreationPolicy policy = FrostelProfile().captureCreation;

  vuTest::FakeV4L2Backend backend;
  LiteConfiguration saved;
  std::vector<std::string> boxes;
};

// Every size from the configured one down, each in the three formats, until
// the one the camera takes; it never counts as failed.
TEST_F(FrostelCaptureTest, SizesAndFormatsAreTriedInOrderUntilOneOpens) {
  struct Case {
    int width, height;
    Attempt accepted;
    std::vector<std::pair<int, int>> sizes;  ///< the sizes tried, in order
  } cases[] = {
      {700, 500, {"", 360, 288, kRgb32}, {{700, 500}, {640, 480}, {640, 240}, {360, 288}}},
      {640, 480, {"", 360, 288, kYuy2}, {{640, 480}, {640, 240}, {360, 288}}},
      {1920, 1080, {"", 1680, 1050, kRgb24}, {{1920, 1080}, {1680, 1050}}},
      {640, 480, {"", 640, 480, kRgb32}, {{640, 480}}},
  };
  for (const Case& c : cases) {
    vuTest::ChooserService service(0);
    VideoManagerRegisterService(&service);
    backend.Add("Camera");
    service.onlyWidth = c.accepted.width;
    service.onlyHeight = c.accepted.height;
    service.onlyFormat = c.accepted.format;
    const vusCreatedCapture created = Create(c.width, c.height);
    std::vector<Attempt> expected;
    for (const auto& size : c.sizes)
      for (int format : {kYuy2, kRgb24, kRgb32}) {
        expected.push_back(Attempt{"Camera", size.first, size.second, format});
        if (size.first == c.accepted.width && size.second == c.accepted.height &&
            format == c.accepted.format)
          break;
      }
    EXPECT_EQ(service.attempts, expected) << c.width << "x" << c.height;
    EXPECT_GE(created.channel, 0);
    EXPECT_EQ(created.width, c.accepted.width);
    EXPECT_EQ(created.height, c.accepted.height);
    EXPECT_EQ(created.pixelFormat, c.accepted.format);
    EXPECT_TRUE(boxes.empty()) << "a camera that opens shows no FAILURE box";
    VideoChannelCloseAll();
    VideoManagerUnregisterService(&service);
    backend.cameras.clear();
  }
}

// A V4L2 camera that gives MJPEG pictures at 320 x 240 only: "YUY2", the
// first format tried, is asked of it at the configured size (its pictures
// converted), and the camera's size comes into force.
TEST_F(FrostelCaptureTest, V4L2CameraIsAskedOverItsOwnFormats) {
  VideoDevicesInstallService();
  ASSERT_TRUE(VideoManagerLoad());
  auto camera = backend.Add("Webcam");
  camera->sizes.clear();
  camera->Offer(vucV4L2Format_MJPEG, 320, 240);
  camera->forcedWidth = 320;
  camera->forcedHeight = 240;
  const vusCreatedCapture created = Create(700, 500);
  ASSERT_GE(created.channel, 0);
  EXPECT_EQ(created.camera, "Webcam");
  ASSERT_EQ(camera->asked.size(), 1u);
  EXPECT_EQ(camera->asked[0].fourcc, static_cast<uint32_t>(vucV4L2Format_MJPEG));
  EXPECT_EQ(camera->asked[0].width, 700);
  EXPECT_EQ(camera->asked[0].height, 500);
  EXPECT_EQ(created.width, 320);
  EXPECT_EQ(created.height, 240);
  EXPECT_EQ(created.pixelFormat, kYuy2);
  EXPECT_TRUE(boxes.empty());
  VideoChannelCloseAll();
  VideoManagerUnload();
  VideoManagerSetBuiltInService(nullptr, nullptr);
}

// The dialog window's state as the X server holds it.
struct DialogWindow {
  Display* display;
  Window window;
  std::vector<unsigned long> Property(const char* name, Atom type) const {
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 16, False,
                           type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      // Xlib hands 32-bit items over in longs, sign-extended.
      const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i) values.push_back(items[i] & 0xFFFFFFFFul);
    }
    if (data) XFree(data);
    return values;
  }
  std::pair<int, int> Position() const {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
  }
  std::pair<int, int> Centre() const {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    const int screen = DefaultScreen(display);
    return {(DisplayWidth(display, screen) - attributes.width) / 2,
            (DisplayHeight(display, screen) - attributes.height) / 2};
  }
  /// True when the dialog lies above `other` among the screen's windows.
  bool Over(Window other) const {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    const std::vector<Window> order(children, children + count);
    if (children) XFree(children);
    const auto self = std::find(order.begin(), order.end(), window);
    const auto that = std::find(order.begin(), order.end(), other);
    return self != order.end() && that != order.end() && self > that;
  }
};

bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int>(10000 * vuTest::kSanitizerWaitFactor));
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// With two cameras and none remembered, "Choose your camera" asks to stay
// above the other windows, fully opaque, and opens in the middle of the
// screen; moved away and redrawn, it comes back to the middle, on top of a
// window that covered it. Return takes the selected camera. With one camera
// no dialog shows. marbrel's dialog (the reference creation) stands the same.
TEST_F(FrostelCaptureTest, CameraDialogStaysOnTopInTheMiddle) {
  VU_REQUIRE_DISPLAY();
  for (const bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "the reference creation" : "frostel's creation");
    policy = reference ? ReferenceCaptureCreation() : FrostelProfile().captureCreation;
    backend.cameras.clear();
    struct Headless {
      ~Headless() { setenv("VU_HEADLESS", "1", 1); }
    } headless;
    unsetenv("VU_HEADLESS");
    vuTest::ChooserService service(0);
    VideoManagerRegisterService(&service);
    backend.Add("Front");
    backend.Add("Back");
    LiteConfiguration::Instance().camera.clear();
    vusCreatedCapture created;
    std::atomic<bool> done{false};
    std::thread choosing([&] {
      try {
        created = Create(640, 480);
      } catch (...) {
        ADD_FAILURE() << "the choice failed";
      }
      done = true;
    });
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    DialogWindow dialog{display, 0};
    vuFakeInput input;
    // Return on the dialog until the choice ends, also when a check failed.
    const auto answer = [&] {
      while (!done) {
        if (const Window window = FindXWindowByName("Choose your camera")) {
          input.Focus(window);
          input.Key(XK_Return);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (choosing.joinable()) choosing.join();
    };
    struct Ending {
      const std::function<void()> end;
      ~Ending() { end(); }
    } ending{answer};
    ASSERT_TRUE(WaitUntil([&] {
      dialog.window = FindXWindowByName("Choose your camera");
      return dialog.window && vuWindowViewable(dialog.window);
    })) << "no dialog";

    EXPECT_EQ(dialog.Property("_NET_WM_STATE", XA_ATOM),
              std::vector<unsigned long>{XInternAtom(display, "_NET_WM_STATE_ABOVE", False)});
    EXPECT_EQ(dialog.Property("_NET_WM_WINDOW_OPACITY", XA_CARDINAL),
              std::vector<unsigned long>{0xFFFFFFFFul});
    EXPECT_EQ(dialog.Position(), dialog.Centre());

    // A window over part of it, then the dialog moved away and redrawn.
    const std::pair<int, int> centre = dialog.Centre();
    const Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), centre.first - 50,
                                             centre.second - 40, 200, 100, 0, 0, 0);
    XMapRaised(display, cover);
    XSync(display, False);
    EXPECT_FALSE(dialog.Over(cover));
    XMoveWindow(display, dialog.window, 5, 7);
    XSync(display, False);
    XClearArea(display, dialog.window, 0, 0, 0, 0, True);
    XSync(display, False);
    EXPECT_TRUE(WaitUntil([&] {
      XSync(display, False);
      return dialog.Position() == centre && dialog.Over(cover);
    })) << "at " << dialog.Position().first << "," << dialog.Position().second;
    XDestroyWindow(display, cover);
    XSync(display, False);

    ASSERT_TRUE(input.Valid());
    answer();
    EXPECT_EQ(created.camera, "Front");
    EXPECT_GE(created.channel, 0);
    XCloseDisplay(display);
    VideoChannelCloseAll();

    int dialogs = 0;
    SetListDialogHandler([&](const char*, const std::vector<std::string>&, int selected) {
      ++dialogs;
      return selected;
    });
    backend.cameras.clear();
    backend.Add("Only");
    EXPECT_EQ(Create(640, 480).camera, "Only");
    EXPECT_EQ(dialogs, 0);
    SetListDialogHandler(nullptr);
    VideoChannelCloseAll();
    VideoManagerUnregisterService(&service);
  }
}

}  // namespace
