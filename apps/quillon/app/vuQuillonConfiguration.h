#pragma once
// quillon's application configuration on the shared readers: its defaults,
// the keys only quillon reads (the tracking filter factors, the capture's
// pixel format, the misc section) and its priority names for the progress
// lines. Written once on the main thread during the initialisation, read
// afterwards.

#include <cstdint>
#include <string>
#include <vector>

class LiteConfiguration;
class vucXMLParser;

/// One debug node of the misc section: a mesh shown at a scene node.
struct DebugNodeRecord {
  std::string node;
  std::string mesh;
};

/// The values quillon reads beside the shared settings.
struct vusQuillonConfiguration {
  double alpha_pos = 0.53;  ///< tracking section; shown, handed to no filter
  double alpha_rot = 0.57;
  /// videocap video_capture_pixel_format: the shared enumeration's RGB32 or RGB24.
  int32_t video_capture_pixel_format;
  /// rendering/viewport/tdir: the tracking-directory file the projection
  /// matrix comes from; empty when not given.
  std::string viewport_tdir;
  bool fix_video = false;  ///< misc section
  std::vector<DebugNodeRecord> debugNodes;

  vusQuillonConfiguration();
};

/// The process-wide values.
vusQuillonConfiguration& QuillonConfiguration();

/// quillon's defaults and its form of the sections over the shared ones, before
/// a load (the quillon values too).
void ApplyQuillonConfigurationDefaults(LiteConfiguration& settings);

/// The profile's reader of quillon's keys in the shared sections, inside
/// their guards: tracking alpha_pos and alpha_rot, the capture's
/// video_capture_pixel_format ("RGB32" or "RGB24" in any case, else
/// "\tValue "%s" isn't defined."), the viewport's tdir.
void ReadQuillonSectionFields(const std::string& section, vucXMLParser& parser);

/// The profile's reader of quillon's own sections (after the shared ones):
/// misc. Throws vucException with its section's prefix.
void ReadQuillonConfiguration(vucXMLParser& main, vucXMLParser* runtime, LiteConfiguration& settings);

/// Misc section of the main document: fix_video and each debug element's node
/// and mesh, in document order (a missing text stays empty).
void ReadMiscSection(vucXMLParser& main);

/// quillon's thread-priority names, exact and case-sensitive, to the
/// engine's levels: IDLE -3, LOWEST -2, BELOW_NORMAL -1, NORMAL 0,
/// ABOVE_NORMAL 1, HIGHEST 2, TIME_CRITICAL 3 (after "THREAD_PRIORITY_");
/// false for any other name.
bool ParseQuillonThreadPriorityName(const std::string& name, int32_t& level);

/// Names of the priorities in force, for the progress lines: the engine's
/// process-priority code and thread level (-3..3) by name, "Unknown priority
/// class" / "Unknown thread priority" otherwise.
std::string PriorityClassName(int32_t code);
std::string ThreadPriorityName(int32_t level);
