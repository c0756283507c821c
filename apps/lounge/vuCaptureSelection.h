#pragma once
// The video capture of the first tracking thread, made at start-up: the
// application's "videocap" settings go into a capture configuration, the
// camera is listed, chosen (the only one, the remembered one, or the user's
// choice in "Choose your camera") and opened (video/Video/vuCameraChooser.h),
// and the camera opened becomes the remembered one ("user.xml"'s "camera").
// The programs differ in the steps vusCaptureCreationPolicy names; their
// profile carries one. Main thread, during the initialisation.

#include <string>

#include "core/Base/vuPixelFormat.h"
#include "video/Video/vuCameraChooser.h"

class vucVideoCaptureConfig;

struct vusCaptureCreationPolicy {
  vusCameraSelectionPolicy selection;
  /// Writes "________________________thread_priority_videocapture : <name>".
  bool priorityLine = false;
  /// The program's own capture settings, put into the configuration after
  /// the shared ones (FillCaptureConfigFromSettings); null: none.
  void (*fillOwnSettings)(vucVideoCaptureConfig& config) = nullptr;
};

/// The programs' policies. In each, the remembered camera is taken without
/// asking, when listed, with "camera_auto_selection" on. The reference one
/// (also the default value): the size and format trial, boxes of its own
/// before ending.
vusCaptureCreationPolicy ReferenceCaptureCreation();
/// One open at the configured size and format; the "FAILURE" box without an
/// icon and at most 255 bytes; the ending failures shown by the failure
/// reporter; the priority line; no info lines of the dialog and the open.
vusCaptureCreationPolicy SingleOpenCaptureCreation();
/// As SingleOpenCaptureCreation, but with the size and format trial, the
/// "FAILURE" box with the error icon and the whole name, the camera dialog
/// above the other windows, and no priority line.
vusCaptureCreationPolicy SizeTrialCaptureCreation();

/// What CreateVideoCapture opened.
struct vusCreatedCapture {
  int channel = -1;
  int width = 0;
  int height = 0;
  int pixelFormat = vuePixelFormat_NONE;  ///< stored code of vuePixelFormat
  std::string camera;  ///< the camera's name as the device gives it
};

/// The "videocap" settings and the video-capture thread priority of the
/// application configuration into `config`.
void FillCaptureConfigFromSettings(vucVideoCaptureConfig& config);

/// Chooses and opens the camera with the policy; the opened camera becomes
/// the configuration's remembered camera. Throws vucException (no camera, no
/// working camera, no channel configuration) or vucException_PlanifiedExit
/// (the user gave up in the dialog).
vusCreatedCapture CreateVideoCapture(const vusCaptureCreationPolicy& policy);
