/*
 * Picks a capture device by name and opens it, asking the user when the configuration does not
 * settle the choice. SelectVideoCaptureDevice lists the names, takes one, and tries it at a series
 * of sizes and formats; a device that fails is struck off and the chooser is asked again until one
 * opens, none is left or the user quits. The chooser function is replaceable, and the built-in
 * dialog communicates through file-level variables without a lock, so choices must run on one
 * thread at a time.
 */
#include "video/Video/vuCameraChooser.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/Error/vuFailureCause.h"
#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformMessageBox.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVirtualCamera.h"

namespace {

// Messages.
constexpr char kMessageBoxCameras[] = "message box [%s] %d cameras";

}  // namespace

namespace {

const char kFailureCaption[] = "FAILURE";
const char kNoCamera[] =
    "No Camera recognized.(Do you have your camera plugged?)\nCan not continue, the application "
    "will now exit.\nPlug your camera and restart the application.";
const char kCameraFailed[] =
    "Failed to initialize the following camera:\n%s\nPlease, either :\n - select another camera "
    "in the next dialog box\n - or, plug another camera and restart the application";
const char kNoMoreCamera[] =
    "No more functional camera found.\nCan not continue.\nPlug a functional camera and restart the "
    "application.";
const char kNoProperties[] = "Error when asking VU's VideoCapture properties";
const char kCouldNotOpen[] = "Could not open the videocapture.";
const char kOpened[] = "Videocapture open successful with : #'%d : %s in %d x %d %s";
const char kDialogCaption[] = "Choose your camera";
const char kWarningCaption[] = "Warning";
const char kQuitQuestion[] =
    "Warning: You have to choose a camera.\n\nDo you really want to quit the application?";
const char kChoiceCancelled[] =
    "%s: no camera chosen: the \"Choose your camera\" dialog cannot be shown (%s)\n";
const char kCannotBeRead[] = "%s cannot be used: %s";
const char kCannotOpen[] = "%s cannot be opened at any size or pixel format it was asked for";
const char kMissingMovie[] =
    "The file %s does not exist (VU_VIRTUAL_CAMERA names it as the camera).\n";

// Pixel formats tried at each size: "YUY2", "RGB24", "RGB32".
constexpr int kTriedFormats[] = {39, 3, 7};

// The chooser's shared state (start-up thread).
std::vector<std::string> s_list;
// Empty means that nothing is chosen; the dialog loop depends on that.
std::string s_chosen;
bool s_quit = false;
bool s_dialogOnTop = false;
bool s_infoLines = true;

// Never null: SetCameraChooser puts the built-in dialog in place of a null function.
vucCameraChooserFunction s_chooser = ChooseCameraDialog;

// Repeats the chooser until it returns a name, handing its previous answer back as the
// preselection. The quit flag is tested first, so a name returned together with a quit request
// still ends in the planned-exit exception.
std::string ChooseUntilNamed(const std::vector<std::string>& names, std::string chosen) {
  do {
    chosen = s_chooser(names, chosen);
    if (s_quit) throw vucException_PlanifiedExit();
  } while (chosen.empty());
  return chosen;
}

// The "FAILURE" text for the camera, cut to `limit` bytes (0: whole) without
// splitting a character.
std::string FailureText(const std::string& camera, size_t limit) {
  const std::string marker = "%s";
  std::string text = kCameraFailed;
  // The name is spliced in rather than formatted, so percent signs in it stay literal and its
  // length is not bounded.
  text.replace(text.find(marker), marker.size(), camera);
  if (limit > 0 && text.size() > limit) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the limit is 10 and byte 10 is the
    // second byte of a character, the cut moves back to 9 and drops that character whole.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  return text;
}

}  // namespace

// Ordered from the largest down, by width and then by height. CameraSizeList relies on this order
// when it takes the tail of the list.
const std::vector<vusCameraSize>& CameraStandardSizes() {
  static const std::vector<vusCameraSize> sizes = {
      {1680, 1050}, {1600, 1200}, {1440, 900}, {1408, 1152}, {1280, 1024}, {1280, 800},
      {1056, 864},  {1024, 768},  {800, 600},  {720, 576},   {720, 480},   {720, 240},
      {704, 576},   {640, 480},   {640, 240},  {360, 288},   {352, 288},   {352, 240},
      {320, 240},   {240, 180},   {240, 176},  {176, 144},   {160, 120},   {128, 96},
      {80, 60}};
  return sizes;
}

std::vector<vusCameraSize> CameraSizeList(int width, int height) {
  const vusCameraSize wanted{width, height};
  const std::vector<vusCameraSize>& standard = CameraStandardSizes();
  // The comparison is strict, so a wanted size that is itself a standard one is not tried twice. A
  // wanted size below the last entry leaves only itself in the list.
  auto firstSmaller = std::find_if(standard.begin(), standard.end(),
                                   [&](const vusCameraSize& s) { return s < wanted; });
  std::vector<vusCameraSize> sizes{wanted};
  sizes.insert(sizes.end(), firstSmaller, standard.end());
  return sizes;
}

// Returns true for an empty list too, so whether there is a camera must be read from names.
bool ListCameraNames(std::vector<std::string>& names) {
  names.clear();
  for (const vusVideoDevice& device : ListVideoDevices()) names.push_back(device.name);
  return true;
}

bool CameraChooserQuitRequested() { return s_quit; }

// A replacement chooser reports the user's wish to quit through this flag, which is read right
// after the chooser returns. SelectVideoCaptureDevice clears it when a new choice begins.
void SetCameraChooserQuit(bool quit) { s_quit = quit; }

void SetCameraChooser(vucCameraChooserFunction chooser) {
  s_chooser = chooser ? chooser : ChooseCameraDialog;
}

vucCameraChooserFunction GetCameraChooser() { return s_chooser; }

// Shows the list once and leaves the outcome in s_chosen and s_quit. True means that an entry was
// picked; false covers a cancel as well as a dialog that could not be shown.
bool ShowCameraDialog() {
  const auto entry = std::find(s_list.begin(), s_list.end(), s_chosen);
  // A name that is not in the list preselects the first row.
  const int selected = entry != s_list.end() ? static_cast<int>(entry - s_list.begin()) : 0;
  if (s_infoLines)
    VU_LOG_INFO(kMessageBoxCameras, kDialogCaption, static_cast<int>(s_list.size()));
  std::string failure;
  vusListDialogStyle style;
  style.topmost = s_dialogOnTop;
  const int answer = PlatformListDialog(kDialogCaption, s_list, selected, &failure, style);
  s_quit = false;
  if (!failure.empty()) {
    // Neither the list nor the question to quit can be shown: asking again
    // would never end, so the choice ends as the user's cancel would.
    std::string program;
    // The name only introduces the console message, so a generic word will do when it cannot be
    // found.
    if (GetEngineModuleName(program) != 0 || program.empty()) program = "camera";
    LogConsoleError(kChoiceCancelled, program.c_str(), failure.c_str());
    s_chosen.clear();
    s_quit = true;
    return false;
  }
  // Any answer outside the list counts as a cancel and leads to the question below.
  if (answer >= 0 && answer < static_cast<int>(s_list.size())) {
    s_chosen = s_list[static_cast<size_t>(answer)];
    return true;
  }
  // Answering no leaves the name empty and the quit flag unset, so ChooseUntilNamed calls the
  // chooser again. Yes sets the flag and makes it throw.
  s_chosen.clear();
  if (ShowMessageBox(kWarningCaption, kQuitQuestion, vucMessageBoxKind_YesNo,
                     vucMessageBoxIcon_None) == vucMessageBoxAnswer_Yes)
    s_quit = true;
  return false;
}

std::string ChooseCameraDialog(const std::vector<std::string>& names,
                               const std::string& /*preselected*/) {
  s_list = names;
  // Cleared first, because the loop runs only while no name is chosen.
  s_chosen.clear();
  while (s_chosen.empty() && !s_quit) {
    // A cancelled dialog leaves the loop at once; the repetition after a declined quit belongs to
    // ChooseUntilNamed.
    if (!ShowCameraDialog()) break;
  }
  return s_chosen;
}

// width and height go in as the wanted size and come out as the accepted one. They, channel and
// pixelFormat are assigned only after a device has opened, whereas chosenName and config are
// overwritten at each attempt and keep the last values when this throws.
void SelectVideoCaptureDevice(int& channel, int& width, const std::string& configuredName,
                              vucVideoCaptureConfig& config, bool useConfiguredName, int& height,
                              int& pixelFormat, std::string& chosenName,
                              const vusCameraSelectionPolicy& policy) {
  s_quit = false;  // a new choice starts without an earlier answer to quit
  // Kept at file level because the dialog is reached through the chooser's signature, which has no
  // room for the policy.
  s_dialogOnTop = policy.dialogOnTop;
  s_infoLines = policy.infoLines;
  // A movie named to stand in for the camera that is not there is not listed:
  // the cameras present are chosen from.
  std::vector<std::string> names;
  ListCameraNames(names);
  if (names.empty()) {
    // With no camera at all, the missing movie is why: said on standard error.
    const std::string missing = VirtualCameraGetMissingPath();
    if (!missing.empty()) {
      LogConsoleError(kMissingMovie, missing.c_str());
    }
    if (policy.boxBeforeEnding)
      ShowMessageBox(kFailureCaption, kNoCamera, vucMessageBoxKind_Ok, vucMessageBoxIcon_Error);
    throw vucApplicationError(kNoCamera, vueFailureKind::NoCamera);
  }

  std::string chosen;
  // A single camera is taken without asking, even when the configuration names another.
  if (names.size() == 1) {
    chosen = names.front();
  } else {
    chosen = configuredName;
    // A configured name that is to be used and is listed goes straight to opening. If it is to be
    // used but not listed, it is cleared and the user is asked; if it is not to be used, it serves
    // only as the preselection.
    const bool listed = std::find(names.begin(), names.end(), configuredName) != names.end();
    if (useConfiguredName && !listed) chosen.clear();
    if (!useConfiguredName || !listed) chosen = ChooseUntilNamed(names, chosen);
  }

  // With the policy on, a wanted 160 x 120 is followed by 128 x 96 and 80 x 60, which makes nine
  // attempts with three formats each. Otherwise config's own size and format are the only attempt;
  // they are copied here because the loop overwrites config.
  const std::vector<vusCameraSize> sizes =
      policy.trySizesAndFormats ? CameraSizeList(width, height)
                                : std::vector<vusCameraSize>{{config.width, config.height}};
  const std::vector<int> formats = policy.trySizesAndFormats
                                       ? std::vector<int>(std::begin(kTriedFormats),
                                                          std::end(kTriedFormats))
                                       : std::vector<int>{config.pixelFormat};
  int opened = -1;
  for (;;) {
    chosenName = chosen;
    config.friendlyName = chosen;
    // Only config's copy is normalised. The name in chosen stays as listed, so that it can be
    // found in names if the device fails.
    NormaliseAnsiText(config.friendlyName);
    for (const vusCameraSize& size : sizes) {
      // Formats vary fastest: each is tried at one size before the next size is considered, so the
      // wanted size wins over a preferred format.
      for (int format : formats) {
        config.width = size.first;
        config.height = size.second;
        config.pixelFormat = format;
        opened = VideoChannelOpen(&config);
        if (opened >= 0) break;
      }
      if (opened >= 0) break;
    }
    if (opened >= 0) {
      ClearFailureCause();  // an earlier device's, the choice went on past it
      break;
    }
    // A device whose pictures cannot be read at all: its reason goes to the
    // console, where the user starting it looks.
    std::string reason;
    const bool final = VideoChannelOpenFailureIsFinal(&reason);
    // The device and its reason are what a user of a movie or a camera can act on.
    std::string cause;
    // Tests whether the reason starts with the device name. For a device "Cam", "Cam: busy" is
    // used as it is, while "busy" becomes "Cam cannot be used: busy".
    if (final && reason.rfind(chosen + ": ", 0) == 0)
      cause = reason;  // it names the device
    else if (final)
      FormatString(cause, kCannotBeRead, chosen.c_str(), reason.c_str());
    else
      FormatString(cause, kCannotOpen, chosen.c_str());
    SetFailureCause(cause);

    VideoChannelCloseAll();
    ShowMessageBox(kFailureCaption, FailureText(chosen, policy.failureTextLimit).c_str(),
                   vucMessageBoxKind_Ok, policy.failureIcon);
    // Removes one entry, so a second device of the same name remains available. The list is not
    // read again, and a name that the chooser made up removes nothing.
    const auto failed = std::find(names.begin(), names.end(), chosen);
    if (failed != names.end()) names.erase(failed);
    // The failure reporter says the cause when the choice ends here; when it
    // goes on, standard error says it now.
    if (!names.empty()) LogConsoleProgramError("%s\n", cause.c_str());
    if (names.empty()) {
      if (policy.boxBeforeEnding)
        ShowMessageBox(kFailureCaption, kNoMoreCamera, vucMessageBoxKind_Ok,
                       vucMessageBoxIcon_Error);
      throw vucException(kNoMoreCamera);
    }
    // Asked even when one camera remains, with the failed name as the preselection.
    chosen = ChooseUntilNamed(names, chosen);
  }

  channel = opened;
  // The results come from the opened channel's own configuration rather than from the values
  // requested.
  const vucVideoCaptureConfig* accepted = VideoChannelGetConfig(opened);
  if (!accepted) {
    // A text supplied by the policy is thrown without a log entry; without one, the error is
    // logged and the fixed text is thrown.
    if (!policy.noPropertiesFailure.empty()) throw vucException(policy.noPropertiesFailure);
    VU_LOG_ERROR(kNoProperties);
    throw vucException(kCouldNotOpen);
  }
  width = accepted->width;
  height = accepted->height;
  pixelFormat = accepted->pixelFormat;
  if (policy.infoLines)
    VU_LOG_INFO(kOpened, opened, accepted->friendlyName.c_str(), width, height,
                PixelFormatName(pixelFormat).c_str());
}
