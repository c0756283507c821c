#pragma once
// A video service: the factory of captures (and senders) for one kind of
// source, named by the type code that VIDEO_CAPTURE_TYPE selects. Services are
// built into the program or come from a video-service library; the video
// manager keeps the registry. Everything here is inline so that a service
// library needs no engine code of its own to derive from it.

#include <string>
#include <utility>
#include <vector>

class vucVideoCapture;
class vucVideoCaptureConfig;
class vucVideoSender;

class vucVideoService {
 public:
  vucVideoService(std::string name, std::string version, int type)
      : m_name(std::move(name)), m_version(std::move(version)), m_type(type) {}
  virtual ~vucVideoService() = default;
  vucVideoService(const vucVideoService&) = delete;
  vucVideoService& operator=(const vucVideoService&) = delete;

  /// A new capture owned by the caller (the channel table); null here.
  virtual vucVideoCapture* CreateCapture() { return nullptr; }
  /// A new sender owned by the caller; null here.
  virtual vucVideoSender* CreateSender() { return nullptr; }
  virtual bool IsAvailable() = 0;
  /// Lists the devices of this service (once per process for device services).
  virtual void EnumerateDevices() {}
  /// Sets VIDEO_CAPTURE_NUM_DRIVER (and what else the device needs) from the
  /// names in the configuration; false when nothing matched.
  virtual bool SelectDevice(vucVideoCaptureConfig* config) { return false; }
  /// Appends the names of the devices, device number order.
  virtual void GetDeviceNames(std::vector<std::string>& names) {}
  /// Called with 0 before every creation.
  virtual void Prepare(int argument) {}

  const std::string& GetName() const { return m_name; }
  const std::string& GetVersion() const { return m_version; }
  int GetType() const { return m_type; }

 protected:
  std::string m_name;
  std::string m_version;
  std::string m_description;  ///< free texts of the service; empty in the built-in ones
  std::string m_vendor;
  int m_type;
};

/// Entry points of a video-service library: "vuGetVideoService" hands out the
/// library's service, "vuDeleteVideoService" deletes it before the library is
/// unloaded. Both take no arguments.
extern "C" {
typedef vucVideoService* (*vucGetVideoServiceFunction)();
typedef void (*vucDeleteVideoServiceFunction)();
}
