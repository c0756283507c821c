/*
 * Defines the VIDEOMODE section and the binder describing its keys, and keeps one shared holder
 * for each behind the free functions at the end. A section fetches the shared binder as it is
 * constructed, and DeclareKeys ties the keys to its members.
 */
#include "core/Config/vuVideoModeConfig.h"

#include "core/Config/vuConfigSingleton.h"
#include "core/Configuration/vuConfigParameter.h"

namespace {

vucSharedBinder<vucVideoModeBinder> s_modeBinder;
vucSharedSection<vucVideoModeConfig> s_modeSection;

}  // namespace

vucVideoModeConfig::vucVideoModeConfig() : vucConfigSection("VIDEOMODE", "") {
  // The defaults are held by the binder's parameters, so the binder is set before they are
  // applied.
  SetBinder(GetVideoModeBinder());
  ApplyDefaults();
}

// An accepted section has COMMENTS bound twice, to the same member.
void vucVideoModeBinder::DeclareKeys(vucVideoModeConfig* s) {
  // Without a section the keys are declared with null targets; with one, Declare finds the same
  // parameters by name and points them at its members.
  const bool d = s == nullptr;
  auto flag = [this](const char* name, bool* target) {
    return Declare(name, VU_CONFIG_BOOL, target, 1, 0);
  };
  SetParameterDefault(flag("VIDEO_THROUGH", d ? nullptr : &s->videoThrough), false, d);
  SetParameterDefault(flag("VIDEO_OVERLAY", d ? nullptr : &s->videoOverlay), false, d);
  // This key and the next two write one member, and vucConfigBinder::Read goes in declaration
  // order: with DOUBLE_BUFFER true and FULL_SCREEN false in a file, fullScreen ends false.
  SetParameterDefault(flag("DOUBLE_BUFFER", d ? nullptr : &s->fullScreen), false, d);
  SetParameterDefault(flag("FULLSCREEN", d ? nullptr : &s->fullScreen), false, d);
  SetParameterDefault(flag("FULL_SCREEN", d ? nullptr : &s->fullScreen), false, d);
  SetParameterDefault(flag("NO_WAIT_VIDEO_SWITCH", d ? nullptr : &s->noWaitVideoSwitch), true, d);
  SetParameterDefault(Declare("VIDEO_ALPHA", VU_CONFIG_FLOAT, d ? nullptr : &s->videoAlpha, 1, 0), 1.0f, d);
  SetParameterDefault(flag("SYNC_SCREEN", d ? nullptr : &s->syncScreen), true, d);
}

int VideoModeBinderAcquire() { return s_modeBinder.Acquire(); }

int VideoModeBinderRelease() { return s_modeBinder.Release(); }

vucVideoModeBinder* GetVideoModeBinder() { return s_modeBinder.Get(); }

void CreateVideoModeConfig() { s_modeSection.Create(); }

vucVideoModeConfig* GetVideoModeConfig() { return s_modeSection.Get(); }

void VideoModeConfigRelease() { s_modeSection.Release(); }
