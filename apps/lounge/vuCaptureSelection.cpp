/*
 * Turns the application settings into an opened video camera at start-up. CreateVideoCapture
 * copies the settings into a configuration, lets the policy's own function change it, hands
 * configuration and policy to the selection, then stores the resulting camera name back in the
 * settings. The policy builders decide only how that selection behaves and whether a priority line
 * is logged.
 */
#include "apps/lounge/vuCaptureSelection.h"

#include "apps/lounge/vuLiteConfiguration.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuSystemInfo.h"
#include "platform/vuPlatformMessageBox.h"

namespace {

const char kPriorityLine[] = "________________________thread_priority_videocapture : %s\n";
const char kNoProperties[] = "Error when asking VU's VideoCapture properties";

}  // namespace

vusCaptureCreationPolicy ReferenceCaptureCreation() { return vusCaptureCreationPolicy(); }

vusCaptureCreationPolicy SingleOpenCaptureCreation() {
  vusCaptureCreationPolicy policy;
  policy.selection.trySizesAndFormats = false;
  policy.selection.failureIcon = vucMessageBoxIcon_None;
  policy.selection.failureTextLimit = 255;
  policy.selection.boxBeforeEnding = false;
  policy.selection.dialogOnTop = false;
  policy.selection.noPropertiesFailure = kNoProperties;
  policy.selection.infoLines = false;
  policy.priorityLine = true;
  return policy;
}

// Starts from the single-open policy, so whatever is not set again here, such as infoLines,
// boxBeforeEnding and noPropertiesFailure, follows a change made there. A failureTextLimit of 0
// stands for no limit.
vusCaptureCreationPolicy SizeTrialCaptureCreation() {
  vusCaptureCreationPolicy policy = SingleOpenCaptureCreation();
  policy.selection.trySizesAndFormats = true;
  policy.selection.failureIcon = vucMessageBoxIcon_Error;
  policy.selection.failureTextLimit = 0;
  policy.selection.dialogOnTop = true;
  policy.priorityLine = false;
  return policy;
}

void FillCaptureConfigFromSettings(vucVideoCaptureConfig& config) {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  config.width = settings.video_capture_width;
  config.height = settings.video_capture_height;
  config.delay = settings.video_capture_delay;
  config.rate = static_cast<float>(settings.video_capture_rate);
  config.priority = settings.thread_priority_videocapture;
  config.rateIsDynamic = settings.video_capture_rate_is_dynamic;
  config.resynchroPeriod = static_cast<float>(settings.video_capture_resynchro_period);
  config.interlaced = settings.video_capture_interlaced;
}

vusCreatedCapture CreateVideoCapture(const vusCaptureCreationPolicy& policy) {
  LiteConfiguration& settings = LiteConfiguration::Instance();
  vucVideoCaptureConfig config;
  FillCaptureConfigFromSettings(config);
  // Runs after the shared settings so that it can override them, and before the priority and the
  // sizes are read below, so that both show the overridden values.
  if (policy.fillOwnSettings) policy.fillOwnSettings(config);
  if (policy.priorityLine) {
    std::string name;
    ThreadPriorityToName(config.priority, name);
    LogConsole(kPriorityLine, name.c_str());
  }
  vusCreatedCapture created;
  created.width = config.width;
  created.height = config.height;
  created.pixelFormat = config.pixelFormat;
  SelectVideoCaptureDevice(created.channel, created.width, settings.camera, config,
                           settings.camera_auto_selection, created.height, created.pixelFormat, created.camera,
                           policy.selection);
  // Reached only when the selection returns normally; an exception from it skips this assignment.
  settings.camera = created.camera;
  return created;
}
