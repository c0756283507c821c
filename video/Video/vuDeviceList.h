#pragma once
// The video input devices and the device service that answers the capture
// channels' three questions: which devices exist (EnumerateDevices, once per
// process), which device number a capture configuration means (SelectDevice,
// by VIDEO_CAPTURE_DISPLAY_NAME, then VIDEO_CAPTURE_FRIENDLY_NAME, with
// VIDEO_CAPTURE_DEVICE_SUB_INDEX telling apart devices of the same name), and
// the device names (GetDeviceNames).
//
// Device number n is entry n of ListVideoDevices: the virtual camera first
// when VU_VIRTUAL_CAMERA names one, then the V4L2 cameras in node order. A
// device's friendly name is its V4L2 card name (or the virtual camera's
// name); its display name is its node path (or the virtual camera's file or
// folder).

#include <string>
#include <vector>

#include "video/Video/vuVideoService.h"

struct vusVideoDevice {
  std::string name;  ///< friendly name, as the device gives it (UTF-8)
  std::string path;  ///< display name: the node, or the virtual camera's file or folder
  bool isVirtual = false;
};

/// The devices in device-number order, read afresh at each call.
std::vector<vusVideoDevice> ListVideoDevices();

/// Selection by name: the names that contain `wanted` (case-sensitive, both
/// sides without accents) are counted from 0 in order, and the one whose
/// count equals `subIndex` is the answer. When names match but none reaches
/// the sub-index, "Incorrect capture sub-index : %d. Last valid sub-index
/// kept : %d." is logged and the last match is the answer. -1 when nothing
/// matches (or `wanted` is empty).
int SelectDeviceByName(const std::vector<std::string>& names, const std::string& wanted,
                       int subIndex);

/// Makes whose cameras are opened in RGB32 when their name holds one of them
/// (case-sensitive): "LABTEC", "LOGITECH" and "QUICKCAM" by default; the
/// older programs keep only the first two.
void VideoDevicesSetRgb32Makes(const std::vector<std::string>& makes);
std::vector<std::string> VideoDevicesGetRgb32Makes();

/// The built-in device service (type 0): live devices and movie files.
class vucVideoServiceV4L2 : public vucVideoService {
 public:
  /// The process-wide service, made on first use; null when it cannot be.
  static vucVideoServiceV4L2* Instance();
  static void DeleteInstance();

  /// A new vucV4L2Capture; null when it cannot be allocated.
  vucVideoCapture* CreateCapture() override;
  bool IsAvailable() override { return true; }
  /// Fills the device-name list once per process and logs each device.
  void EnumerateDevices() override;
  /// Sets VIDEO_CAPTURE_NUM_DRIVER from the names, then forces RGB32 for the
  /// makes above. True when a name matched. With no device at all it shows
  /// "No video capture hardware connected." and answers false.
  bool SelectDevice(vucVideoCaptureConfig* config) override;
  void GetDeviceNames(std::vector<std::string>& names) override;

  /// The next EnumerateDevices lists the devices again (the list and its
  /// flag are process-wide, not the instance's).
  void ForgetDevices();

 private:
  vucVideoServiceV4L2();
};

/// Makes vucVideoServiceV4L2 the built-in service that VideoManagerLoad
/// registers. The program calls it before the video manager is loaded.
void VideoDevicesInstallService();
