/*
 * Builds one numbered list from the virtual camera and the V4L2 cameras, and resolves a capture
 * configuration to a number in it. EnumerateDevices keeps the names in a process-wide list, while
 * SelectDevice reads the devices afresh and matches the configuration's names against them. Its
 * last step, which may force RGB32, looks the number up in the kept list, so it has an effect only
 * after an enumeration that found devices. The service is a single instance made on demand.
 */
#include "video/Video/vuDeviceList.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "core/Base/vuPixelFormat.h"
#include "core/Base/vuString.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformV4L2.h"
#include "video/Video/vuV4L2Capture.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVirtualCamera.h"

namespace {

const char kDevices[] = "[VIDEO DEVICES]";
const char kNoHardware[] = "[VIDEO DEVICES] No video capture hardware connected !";
const char kNoHardwareBox[] = "No video capture hardware connected.";
const char kBoxCaption[] = "ERROR MIRADOR";
const char kDeviceLine[] = "%d. %s";
const char kDisplayLine[] = "\t%s";
const char kSizeLine[] = "\t%s - %d x %d";
const char kBuffersLine[] = "%d buffers allocated\n";
const char kNoMatch[] = "No matching capture device was found !";
const char kSelected[] = "Device #%d selected.\n";
const char kSubIndex[] = "Incorrect capture sub-index : %d. Last valid sub-index kept : %d.";
const char kForced[] = "WARNING : Logitech or Labtec camera. Pixel format forced to RGB32 !\n";


// Guards s_rgb32Makes, which is read and replaced through the two functions below.
std::mutex s_makesLock;
std::vector<std::string> s_rgb32Makes = {"LABTEC", "LOGITECH", "QUICKCAM"};

vucVideoServiceV4L2* s_instance = nullptr;

// Process-wide, so that a service made again after VideoManagerUnload keeps
// the list and does not enumerate again.
bool s_enumerated = false;
std::vector<std::string> s_deviceNames;  // without accents, device-number order

// Takes the text by value because NormaliseAnsiText changes it in place; the caller's string stays
// as it was.
std::string WithoutAccents(std::string text) {
  NormaliseAnsiText(text);
  return text;
}

}  // namespace

std::vector<vusVideoDevice> ListVideoDevices() {
  std::vector<vusVideoDevice> devices;
  const std::string virtualPath = VirtualCameraGetPath();
  // The virtual camera goes in first: when there is one it is device 0, and the first V4L2 camera
  // becomes device 1.
  if (!virtualPath.empty())
    devices.push_back(vusVideoDevice{VirtualCameraGetName(virtualPath), virtualPath, true});
  for (const vusV4L2DeviceInfo& info : PlatformV4L2().ListDevices())
    devices.push_back(vusVideoDevice{info.card, info.path, false});
  return devices;
}

// Walks the names and stops at the match whose count equals the sub-index. With "Cam A", "Other",
// "Cam B" and wanted "Cam", sub-index 1 passes entries 0 and 1 and returns 2. Sub-index 5 reaches
// the end with two matches, logs 5 and 1, and returns 2 as well. A negative sub-index never equals
// the count, so it also ends at the last match.
int SelectDeviceByName(const std::vector<std::string>& names, const std::string& wanted,
                       int subIndex) {
  // An empty text is found at position 0 of any string, so without this test it would match every
  // device.
  if (wanted.empty()) return -1;
  const std::string key = WithoutAccents(wanted);
  int matches = 0;
  int last = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (WithoutAccents(names[i]).find(key) == std::string::npos) continue;
    if (matches == subIndex) return static_cast<int>(i);
    last = static_cast<int>(i);
    ++matches;
  }
  if (last < 0) return -1;
  VU_LOG_WARNING(kSubIndex, subIndex, matches - 1);
  return last;
}

void VideoDevicesSetRgb32Makes(const std::vector<std::string>& makes) {
  std::lock_guard<std::mutex> guard(s_makesLock);
  s_rgb32Makes = makes;
}

// Answers a copy, so the caller can walk the makes without holding the lock.
std::vector<std::string> VideoDevicesGetRgb32Makes() {
  std::lock_guard<std::mutex> guard(s_makesLock);
  return s_rgb32Makes;
}

// ---------------------------------------------------------------------------

vucVideoServiceV4L2::vucVideoServiceV4L2() : vucVideoService("Video DirectShow", "1.0", 0) {}

// A failed allocation leaves the pointer null, so the next call tries again.
vucVideoServiceV4L2* vucVideoServiceV4L2::Instance() {
  if (!s_instance) s_instance = new (std::nothrow) vucVideoServiceV4L2;
  return s_instance;
}

void vucVideoServiceV4L2::DeleteInstance() {
  delete s_instance;
  s_instance = nullptr;
}

vucVideoCapture* vucVideoServiceV4L2::CreateCapture() { return new (std::nothrow) vucV4L2Capture; }

void vucVideoServiceV4L2::ForgetDevices() {
  s_enumerated = false;
  s_deviceNames.clear();
}

void vucVideoServiceV4L2::EnumerateDevices() {
  if (s_enumerated) return;
  // Set before the listing, so finding no device also counts as done; a camera plugged in later is
  // listed only after ForgetDevices.
  s_enumerated = true;
  const std::vector<vusVideoDevice> devices = ListVideoDevices();
  if (devices.empty()) {
    VU_LOG_WARNING(kNoHardware);
    return;
  }
  VU_LOG_WARNING("%s", kDevices);
  for (size_t n = 0; n < devices.size(); ++n) {
    const vusVideoDevice& device = devices[n];
    const std::string name = WithoutAccents(device.name);
    VU_LOG_WARNING(kDeviceLine, static_cast<int>(n), name.c_str());
    // Added before the camera is opened, so one that does not open still takes its place and the
    // later entries keep their device numbers.
    s_deviceNames.push_back(name);
    VU_LOG_WARNING(kDisplayLine, device.path.c_str());
    // The virtual camera's path is a file or folder, not a V4L2 node that could be asked for frame
    // sizes.
    if (device.isVirtual) continue;
    std::unique_ptr<vucPlatformV4L2Device> camera = PlatformV4L2().CreateDevice();
    if (!camera || !camera->Open(device.path)) continue;
    for (const vusV4L2FrameSize& size : camera->ListFrameSizes())
      VU_LOG_WARNING(kSizeLine, V4L2FourCCText(size.fourcc).c_str(), size.maxWidth,
                     size.maxHeight);
    LogConsole(kBuffersLine, vucV4L2Capture::kCameraBuffers);
    camera->Close();
  }
}

bool vucVideoServiceV4L2::SelectDevice(vucVideoCaptureConfig* config) {
  if (!config) return false;
  VU_LOG_WARNING("%s", kDevices);
  const std::vector<vusVideoDevice> devices = ListVideoDevices();
  if (devices.empty()) {
    VU_LOG_WARNING(kNoHardware);
    ShowMessageBox(kBoxCaption, kNoHardwareBox, vucMessageBoxKind_Ok, vucMessageBoxIcon_None);
    return false;
  }
  std::vector<std::string> paths, names;
  for (const vusVideoDevice& device : devices) {
    paths.push_back(device.path);
    names.push_back(device.name);
  }
  int selected = -1;
  // The display name is compared with the paths first; the friendly name is tried only when that
  // gave no match. Both searches use the same sub-index.
  if (!config->displayName.empty())
    selected = SelectDeviceByName(paths, config->displayName, config->deviceSubIndex);
  if (selected < 0 && !config->friendlyName.empty())
    selected = SelectDeviceByName(names, config->friendlyName, config->deviceSubIndex);
  const bool named = !config->displayName.empty() || !config->friendlyName.empty();
  // Without a match, the driver number that came in with the configuration stays and is used
  // below, although the answer is then false.
  if (selected >= 0)
    config->driver = selected;
  else if (named)
    VU_LOG_WARNING(kNoMatch);
  VU_LOG_WARNING(kSelected, config->driver);

  // The number may be the caller's own and the kept list may be empty, so the range is checked
  // before indexing.
  if (config->driver >= 0 && config->driver < static_cast<int>(s_deviceNames.size())) {
    const std::string& name = s_deviceNames[static_cast<size_t>(config->driver)];
    for (const std::string& make : VideoDevicesGetRgb32Makes()) {
      // An empty make would be found in every name and force RGB32 on every camera, hence the
      // first test.
      if (!make.empty() && name.find(make) != std::string::npos) {
        config->pixelFormat = vuePixelFormat_RGB32;
        VU_LOG_WARNING(kForced);
        break;
      }
    }
  }
  return selected >= 0;
}

void vucVideoServiceV4L2::GetDeviceNames(std::vector<std::string>& names) {
  names.insert(names.end(), s_deviceNames.begin(), s_deviceNames.end());
}

// Hands over functions instead of an instance: the service is constructed when the first of them
// is called.
void VideoDevicesInstallService() {
  VideoManagerSetBuiltInService(
      []() -> vucVideoService* { return vucVideoServiceV4L2::Instance(); },
      []() { vucVideoServiceV4L2::DeleteInstance(); });
}
