#pragma once
// The camera choice at start-up. SelectVideoCaptureDevice lists the cameras,
// picks one (the only one, the configured one, or the user's choice in the
// "Choose your camera" dialog), then opens a capture channel on it at the
// wanted size and, failing that, at smaller standard sizes, each in "YUY2",
// "RGB24" and "RGB32". A camera that cannot be opened is reported and taken
// off the list, and the user chooses again. No camera (left) ends start-up
// with a vucException; giving up in the dialog ends it with a
// vucException_PlanifiedExit. Start-up thread only.
//
// The programs differ in a few steps (vusCameraSelectionPolicy): whether the
// camera is opened once as configured or through the size and format trial,
// the failure box's icon and length, whether the ending failures show their
// own box, the failure of a channel without configuration, and whether the
// dialog stays above the other windows.

#include <string>
#include <utility>
#include <vector>

class vucVideoCaptureConfig;

/// Answers the chosen camera's name given the list and a proposed name; ""
/// asks again (or ends with the quit flag set, CameraChooserQuitRequested).
using vucCameraChooserFunction = std::string (*)(const std::vector<std::string>& names,
                                                 const std::string& proposed);

/// The steps in which the programs' camera selections differ.
struct vusCameraSelectionPolicy {
  /// Try the wanted size and the smaller standard sizes, each in "YUY2",
  /// "RGB24" and "RGB32"; false: one open with the configuration as it is.
  bool trySizesAndFormats = true;
  /// The "FAILURE" box of a camera that did not open: its icon
  /// (vucMessageBoxIcon) and its text's longest length in bytes (0: whole).
  int failureIcon = 1;
  size_t failureTextLimit = 0;
  /// "No Camera recognized..." and "No more functional camera found..." show
  /// their own box before they end start-up (else the failure reporter does).
  bool boxBeforeEnding = true;
  /// What ends start-up when the open channel has no configuration; empty:
  /// the log line and "Could not open the videocapture.".
  std::string noPropertiesFailure;
  /// The "Choose your camera" dialog stays above the other windows, centred
  /// (vusListDialogStyle::topmost, platform/vuPlatformDialog.h).
  bool dialogOnTop = true;
  /// Logs the dialog's showing ("message box [Choose your camera] %d cameras")
  /// and the successful open ("Videocapture open successful with : ...").
  bool infoLines = true;
};

/// Installs the camera-choice function of the process; null installs
/// ChooseCameraDialog (the default).
void SetCameraChooser(vucCameraChooserFunction chooser);
vucCameraChooserFunction GetCameraChooser();
/// Sets the quit flag, for a chooser of one's own whose user gave up.
void SetCameraChooserQuit(bool quit);

/// Width and height in pixels.
using vusCameraSize = std::pair<int, int>;

/// The 25 standard sizes, largest first (by width, then height).
const std::vector<vusCameraSize>& CameraStandardSizes();
/// The sizes tried for a wanted size: the wanted size, then the standard
/// sizes from the first one smaller than it (by width, then height) on.
std::vector<vusCameraSize> CameraSizeList(int width, int height);

/// The camera names in device order; true (the list itself cannot fail).
bool ListCameraNames(std::vector<std::string>& names);
/// The chooser: shows the dialog until the user picks a camera, and answers
/// its name; "" when the user cancelled (CameraChooserQuitRequested then says
/// whether the user also chose to quit). The preselected name is not used:
/// the dialog always opens on the first entry.
std::string ChooseCameraDialog(const std::vector<std::string>& names,
                               const std::string& preselected);
/// Shows the "Choose your camera" dialog once over the chooser's list; true
/// when it ended with OK. Cancel empties the chosen name and asks whether to
/// quit the application. A dialog that cannot be shown (no display) is a
/// cancel with the quit flag set, told as one line on standard error. The dialog stands as the policy of the last
/// SelectVideoCaptureDevice asked (dialogOnTop).
bool ShowCameraDialog();
/// The user answered Yes to quitting after Cancel.
bool CameraChooserQuitRequested();

/// Chooses and opens the camera. `config` is a VIDEOCAP section prepared by
/// the caller (rate, delay, priority, type...); `width` and `height` come in
/// as the wanted size. On return `channel` is the open capture channel,
/// `width`, `height` and `pixelFormat` what the camera put in force, and
/// `chosenName` the camera's name; its VIDEO_CAPTURE_FRIENDLY_NAME is the name
/// without accents. With `useConfiguredName` a listed configured name is
/// taken without asking, and an unlisted one is not proposed to the chooser.
/// Throws vucException (no camera, no working camera, no channel
/// configuration) or vucException_PlanifiedExit (the user quit).
void SelectVideoCaptureDevice(int& channel, int& width, const std::string& configuredName,
                              vucVideoCaptureConfig& config, bool useConfiguredName, int& height,
                              int& pixelFormat, std::string& chosenName,
                              const vusCameraSelectionPolicy& policy = vusCameraSelectionPolicy());
