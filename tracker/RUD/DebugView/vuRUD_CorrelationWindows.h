#pragma once
// The tracked object's correlation windows: its current frame above the
// selected keyframe ("Keyframe Information") or above the previous frame
// ("PreviousFrame Information"), every point circled (white when matched,
// red otherwise) and each match joined by a grey line. The windows are kept
// by name and painted again at each show; a window whose image changes size
// is made anew.
//
// Thread: the thread that draws the tracking application's view.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

class vucPlatformWindow;
class vucRUD_FeaturePointTable;
class vucRUD_ObjectTracking;

extern const char* const kKeyframeInfoWindow;        ///< "Keyframe Information"
extern const char* const kPreviousFrameInfoWindow;   ///< "PreviousFrame Information"

/// Which reference of a current point links it to the lower frame.
enum class vueRUD_CorrelationLink { Keyframe, PreviousFrame };

/// A new 8-bit blue-green-red image twice the height of `current`: the current
/// frame on top, the reference frame (resized to it) below. Points of each
/// table are in the pixels of their own frame; a current point is matched
/// when the link's reference is set, a reference point when a current point
/// links to it. Null when a frame is missing or not an 8-bit 1- or 3-channel image.
vuRUD_OwnedImage ComposeCorrelationImage(const IplImage* current,
                                         const vucRUD_FeaturePointTable& currentPoints,
                                         const IplImage* reference,
                                         const vucRUD_FeaturePointTable& referencePoints,
                                         vueRUD_CorrelationLink link);

class vucRUD_DebugWindows {
 public:
  vucRUD_DebugWindows();
  ~vucRUD_DebugWindows();
  vucRUD_DebugWindows(const vucRUD_DebugWindows&) = delete;
  vucRUD_DebugWindows& operator=(const vucRUD_DebugWindows&) = delete;

  /// Shows the image (taken) in the window of that name, made and put on
  /// screen at first use. False, the image dropped, without a display or
  /// when the window cannot be made (logged once per name).
  bool Show(const std::string& name, vuRUD_OwnedImage image);
  /// Shows a blue-green-red copy of an 8-bit 1- or 3-channel image; false for
  /// any other image and as Show.
  bool ShowCopy(const std::string& name, const IplImage* image);
  void Close(const std::string& name);
  bool IsOpen(const std::string& name) const;
  /// The window, null when it is not open.
  vucPlatformWindow* GetWindow(const std::string& name) const;
  /// The image the window shows, null when it is not open.
  const IplImage* GetImage(const std::string& name) const;

 private:
  struct Entry;
  std::map<std::string, Entry> m_windows;
  std::set<std::string> m_failed;  ///< names whose window could not be made (logged)
};

/// The object's current frame over its selected keyframe, in the window
/// "Keyframe Information"; false (nothing shown) without a selected keyframe
/// with an image or without a current frame image.
bool ShowKeyframeInfo(vucRUD_ObjectTracking& object, vucRUD_DebugWindows& windows);
/// The object's current frame over its previous frame, in the window
/// "PreviousFrame Information"; false without both frame images.
bool ShowPreviousFrameInfo(vucRUD_ObjectTracking& object, vucRUD_DebugWindows& windows);
