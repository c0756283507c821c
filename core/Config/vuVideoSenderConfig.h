#pragma once
// The section "VIDEOSEND": a video sender (its picture, rate, destination and
// the capture channel it takes frames from).

#include <cstdint>
#include <string>

#include "core/Configuration/vuConfigSection.h"
#include "core/Base/vuPixelFormat.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuTypedBinder.h"

class vucVideoSenderConfig : public vucConfigSection {
 public:
  /// Takes the process-wide sender binder and its defaults.
  vucVideoSenderConfig();

  /// Copies the loaded flag, binder and every keyed field.
  void CopyFields(const vucVideoSenderConfig& other);
  /// Every keyed field equal (the rate exactly).
  bool IsEqual(const vucVideoSenderConfig& other) const;

  int32_t width = 768;  ///< pixels
  int32_t height = 576;
  int32_t pixelFormat = vuePixelFormat_BGR24;
  float rate = 25.0f;       ///< frames per second
  int32_t bitRate = 400000;
  int32_t priority = 3;
  int32_t type = 0;
  int32_t cpu = 0;
  int32_t inverted = 0;
  int32_t active = 0;
  std::string remoteIp;
  int32_t localPort = 5002;
  int32_t remotePort = 5004;
  int32_t maxPayloadSize = 30500;
  std::string outputFile;
  int32_t channel = -1;  ///< capture channel the sender follows
};

class vucVideoSenderBinder : public vucTypedBinder<vucVideoSenderConfig> {
 public:
  /// Fills the pixel-format names, then declares the keys with their defaults.
  bool DeclareParameters() override;

 private:
  void DeclareKeys(vucVideoSenderConfig* section) override;

  vucEnumNames m_pixelFormats;
};

/// Use-counted process-wide binder: 0, or -6 when it cannot be allocated.
int VideoSenderBinderAcquire();
int VideoSenderBinderRelease();
vucVideoSenderBinder* GetVideoSenderBinder();

/// Makes the video module's VIDEOSEND section and offers it to the
/// configuration manager (a refused one is kept here until the release).
void CreateVideoSenderConfig();
vucVideoSenderConfig* GetVideoSenderConfig();
void VideoSenderConfigRelease();
