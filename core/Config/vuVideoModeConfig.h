#pragma once
// The section "VIDEOMODE": how the video is shown. DOUBLE_BUFFER, FULLSCREEN
// and FULL_SCREEN are three keys bound to the one full-screen flag.

#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuTypedBinder.h"

class vucVideoModeConfig : public vucConfigSection {
 public:
  /// Takes the process-wide mode binder and its defaults.
  vucVideoModeConfig();

  bool videoThrough = false;
  bool videoOverlay = false;
  bool fullScreen = false;
  bool noWaitVideoSwitch = true;
  float videoAlpha = 1.0f;
  bool syncScreen = true;
};

class vucVideoModeBinder : public vucTypedBinder<vucVideoModeConfig> {
 public:

 private:
  void DeclareKeys(vucVideoModeConfig* section) override;
};

/// Use-counted process-wide binder: 0, or -6 when it cannot be allocated.
int VideoModeBinderAcquire();
int VideoModeBinderRelease();
vucVideoModeBinder* GetVideoModeBinder();

/// Makes the video module's VIDEOMODE section and offers it to the
/// configuration manager (a refused one is kept here until the release).
void CreateVideoModeConfig();
vucVideoModeConfig* GetVideoModeConfig();
void VideoModeConfigRelease();
