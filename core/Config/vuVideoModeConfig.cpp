#include "core/Config/vuVideoModeConfig.h"

#include "core/Config/vuConfigSingleton.h"
#include "core/Configuration/vuConfigParameter.h"

namespace {

vucSharedBinder<vucVideoModeBinder> s_binder;
vucSharedSection<vucVideoModeConfig> s_section;

template <class T>
void Default(vucConfigParameter* parameter, T value, bool declaring) {
  if (parameter && declaring) parameter->SetDefault(value);
}

}  // namespace

vucVideoModeConfig::vucVideoModeConfig() : vucConfigSection("VIDEOMODE", "") {
  SetBinder(GetVideoModeBinder());
  ApplyDefaults();
}

// An accepted section has COMMENTS bound twice, to the same member.
void vucVideoModeBinder::DeclareKeys(vucVideoModeConfig* s) {
  const bool d = s == nullptr;
  auto flag = [this](const char* name, bool* target) {
    return Declare(name, VU_CONFIG_BOOL, target, 1, 0);
  };
  Default(flag("VIDEO_THROUGH", d ? nullptr : &s->videoThrough), false, d);
  Default(flag("VIDEO_OVERLAY", d ? nullptr : &s->videoOverlay), false, d);
  Default(flag("DOUBLE_BUFFER", d ? nullptr : &s->fullScreen), false, d);
  Default(flag("FULLSCREEN", d ? nullptr : &s->fullScreen), false, d);
  Default(flag("FULL_SCREEN", d ? nullptr : &s->fullScreen), false, d);
  Default(flag("NO_WAIT_VIDEO_SWITCH", d ? nullptr : &s->noWaitVideoSwitch), true, d);
  Default(Declare("VIDEO_ALPHA", VU_CONFIG_FLOAT, d ? nullptr : &s->videoAlpha, 1, 0), 1.0f, d);
  Default(flag("SYNC_SCREEN", d ? nullptr : &s->syncScreen), true, d);
}

int VideoModeBinderAcquire() { return s_binder.Acquire(); }

int VideoModeBinderRelease() { return s_binder.Release(); }

vucVideoModeBinder* GetVideoModeBinder() { return s_binder.Get(); }

void CreateVideoModeConfig() { s_section.Create(); }

vucVideoModeConfig* GetVideoModeConfig() { return s_section.Get(); }

void VideoModeConfigRelease() { s_section.Release(); }
