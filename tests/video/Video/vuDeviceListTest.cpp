/*
 * Tests how a capture device is chosen by name and how the V4L2 service lists cameras, picks one
 * and adjusts the configuration. The first test calls the matcher on a plain list. The others
 * share a fixture: a test scripts cameras in the fake backend, fills the configuration, calls
 * SelectDevice and then reads the driver index, the pixel format and the logged lines. Cameras
 * have to be added before the first call that enumerates, because the device list is kept for the
 * whole process.
 */
#include "video/Video/vuDeviceList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/Config/vuVideoCaptureConfig.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "video/Video/vuV4L2Capture.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVirtualCamera.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

TEST(DeviceSelection, NameSubstringAndSubIndex) {
  const std::vector<std::string> names = {"Integrated Camera", "USB Cam", "USB Cam",
                                          "Caméra Pro"};
  struct Case {
    std::string wanted;
    int subIndex;
    int expected;
  };
  // `expected` is a position in `names`, while `subIndex` counts matches alone: "USB Cam" matches
  // positions 1 and 2, so sub-index 1 gives 2.
  const Case cases[] = {
      {"USB Cam", 0, 1},     {"USB Cam", 1, 2},      {"USB", 0, 1},  // a part of the name
      {"Integ", 0, 0},       {"Camera Pro", 0, 3},                   // accents do not matter
      {"Caméra P", 0, 3},    {"usb cam", 0, -1},                     // case does
      {"Webcam", 0, -1},     {"", 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectDeviceByName(names, c.wanted, c.subIndex), c.expected)
        << c.wanted << " " << c.subIndex;

  // With matches at positions 1 and 2, sub-index 5 is out of range. The call falls back to
  // sub-index 1, hence position 2, and logs both numbers.
  vuLogCapture log;
  EXPECT_EQ(SelectDeviceByName(names, "USB Cam", 5), 2);  // the last match
  EXPECT_TRUE(log.Contains("Incorrect capture sub-index : 5. Last valid sub-index kept : 1."));
}

// The backend installs itself when the fixture is constructed, so it is in place before SetUp gets
// the service, and it is removed after TearDown has deleted the instance.
class DeviceServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(VirtualCameraVariable);
    service = vucVideoServiceV4L2::Instance();
    ASSERT_NE(service, nullptr);
    // Deleting the instance does not empty the list, so without this call a test would see the
    // cameras of the one before.
    service->ForgetDevices();
  }
  void TearDown() override {
    // The makes and the message box handler are process-wide too. One test shortens the makes, and
    // another installs a handler that refers to its own locals, which must not be called once that
    // test is over.
    VideoDevicesSetRgb32Makes({"LABTEC", "LOGITECH", "QUICKCAM"});
    SetMessageBoxHandler(nullptr);
    vucVideoServiceV4L2::DeleteInstance();
  }

  vuTest::FakeV4L2Backend backend;
  vucVideoServiceV4L2* service = nullptr;
  vucVideoCaptureConfig config;
};

TEST_F(DeviceServiceTest, DevicesAreEnumeratedOncePerProcess) {
  backend.Add("Integrated Camera");
  backend.Add("Caméra USB");
  vuLogCapture log;
  vuConsoleCapture console;
  service->EnumerateDevices();
  service->EnumerateDevices();
  // The list and its flag outlive the instance: a service made again after
  // the manager's unload neither lists nor logs again.
  vucVideoServiceV4L2::DeleteInstance();
  service = vucVideoServiceV4L2::Instance();
  ASSERT_NE(service, nullptr);
  service->EnumerateDevices();
  // Three calls over two instances reach the backend once.
  EXPECT_EQ(backend.lists.load(), 1);
  // The buffers each camera streams through, once per camera.
  EXPECT_EQ(console.Out(), "4 buffers allocated\n4 buffers allocated\n");
  std::vector<std::string> lines;
  for (const vuLogCapture::Record& record : log.Records()) lines.push_back(record.message);
  // The fake numbers its nodes by twice the position, hence /dev/video2 for the second camera. Its
  // accent is gone from the listed name.
  const std::vector<std::string> expected = {
      "[VIDEO DEVICES]", "0. Integrated Camera", "\t/dev/video0", "\tYUYV - 640 x 480",
      "1. Camera USB",   "\t/dev/video2",       "\tYUYV - 640 x 480"};
  EXPECT_EQ(lines, expected);
  // GetDeviceNames appends, so what the caller's vector already holds stays in front.
  std::vector<std::string> names = {"kept"};
  service->GetDeviceNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "Integrated Camera", "Camera USB"}));
}

TEST_F(DeviceServiceTest, NoDeviceEnumeratesToTheHardwareLineAlone) {
  vuLogCapture log;
  service->EnumerateDevices();
  ASSERT_EQ(log.Records().size(), 1u) << log.Text();
  EXPECT_EQ(log.Records()[0].message, "[VIDEO DEVICES] No video capture hardware connected !");
  EXPECT_EQ(log.Records()[0].level, vucLogLevel_Warning);
}

TEST_F(DeviceServiceTest, SelectionByDisplayNameThenFriendlyName) {
  backend.Add("USB Cam");
  backend.Add("USB Cam");
  backend.Add("Other");
  vuLogCapture log;
  // Starts at 0 so that the expected 1, the second "USB Cam", can only come from the selection. No
  // EnumerateDevices is needed first: SelectDevice lists the devices itself.
  config.driver = 0;
  config.friendlyName = "USB Cam";
  config.deviceSubIndex = 1;
  EXPECT_TRUE(service->SelectDevice(&config));
  EXPECT_EQ(config.driver, 1);
  EXPECT_TRUE(log.Contains("Device #1 selected."));
  // Every line of the device list is a warning, the selection's too.
  for (const vuLogCapture::Record& record : log.Records())
    EXPECT_EQ(record.level, vucLogLevel_Warning) << record.message;

  // The third camera's node is 2 x 2 = 4, so this path means driver 2, although the friendly name
  // still matches drivers 0 and 1.
  config.displayName = "/dev/video4";  // preferred to the friendly name
  config.deviceSubIndex = 0;
  EXPECT_TRUE(service->SelectDevice(&config));
  EXPECT_EQ(config.driver, 2);

  config.displayName = "/dev/video9";  // no such node: the friendly name decides
  EXPECT_TRUE(service->SelectDevice(&config));
  EXPECT_EQ(config.driver, 0);

  // Now neither name matches. The call fails and leaves the driver at 2 rather than resetting it.
  config.friendlyName = "Missing";
  config.driver = 2;
  EXPECT_FALSE(service->SelectDevice(&config));
  EXPECT_EQ(config.driver, 2);
  EXPECT_TRUE(log.Contains("No matching capture device was found !"));

  config.displayName.clear();
  config.friendlyName.clear();
  // The warning of the previous step is still recorded and would defeat the check below.
  log.Clear();
  EXPECT_FALSE(service->SelectDevice(&config));
  EXPECT_EQ(config.driver, 2);
  EXPECT_FALSE(log.Contains("No matching capture device"));
}

TEST_F(DeviceServiceTest, SomeMakesAreOpenedInRgb32) {
  backend.Add("HD Pro LOGITECH C920");
  backend.Add("logitech c270");
  backend.Add("QUICKCAM Zoom");
  service->EnumerateDevices();
  struct Case {
    int driver;
    bool forced;
  };
  vuLogCapture log;
  // No name is set here, so the make is looked up for the driver already in the configuration.
  // Case matters: "logitech c270" keeps format 39. The format is set again in each round because a
  // forced one overwrites it.
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
    config.driver = c.driver;
    config.pixelFormat = 39;
    service->SelectDevice(&config);
    EXPECT_EQ(config.pixelFormat, c.forced ? 7 : 39) << c.driver;
  }
  EXPECT_TRUE(log.Contains("WARNING : Logitech or Labtec camera. Pixel format forced to RGB32 !"));

  // The shorter list applies at the next selection, without enumerating again: driver 2, a
  // QUICKCAM, now keeps 39.
  VideoDevicesSetRgb32Makes({"LABTEC", "LOGITECH"});  // the older programs
  config.driver = 2;
  config.pixelFormat = 39;
  service->SelectDevice(&config);
  EXPECT_EQ(config.pixelFormat, 39);
}

TEST_F(DeviceServiceTest, NoDeviceShowsTheHardwareBox) {
  std::string caption, text;
  // The handler answers in place of a real dialog and keeps the texts for the checks after the
  // call.
  SetMessageBoxHandler([&](const char* c, const char* t, int kind, int icon) {
    caption = c;
    text = t;
    EXPECT_EQ(kind, vucMessageBoxKind_Ok);
    EXPECT_EQ(icon, vucMessageBoxIcon_None);
    return vucMessageBoxAnswer_Ok;
  });
  vuLogCapture log;
  config.friendlyName = "Any";
  EXPECT_FALSE(service->SelectDevice(&config));
  EXPECT_EQ(caption, "ERROR MIRADOR");
  EXPECT_EQ(text, "No video capture hardware connected.");
  EXPECT_TRUE(log.Contains("[VIDEO DEVICES] No video capture hardware connected !"));
}

TEST_F(DeviceServiceTest, InstalledAsTheBuiltInServiceOfTypeZero) {
  // Registers the service first; VideoManagerLoad then makes it available in the registry under
  // type 0.
  VideoDevicesInstallService();
  ASSERT_TRUE(VideoManagerLoad());
  vucVideoService* loaded = VideoServiceRegistryGet(0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetName(), "Video DirectShow");
  EXPECT_EQ(loaded->GetType(), 0);
  EXPECT_TRUE(loaded->IsAvailable());
  std::unique_ptr<vucVideoCapture> capture(VideoServiceCreateCapture(0));
  EXPECT_NE(dynamic_cast<vucV4L2Capture*>(capture.get()), nullptr);
  // Releases the capture while the service that made it still exists.
  capture.reset();
  VideoManagerUnload();  // deletes the instance
  EXPECT_EQ(VideoServiceRegistryCount(), 0);
  // The registration would otherwise carry over into later tests.
  VideoManagerSetBuiltInService(nullptr, nullptr);
  // Unloading left this pointer dangling. TearDown does not use it, but calls DeleteInstance a
  // second time, which therefore has to accept that no instance is left.
  service = nullptr;
}

}  // namespace
