/*
 * Holds the values quillon reads beside the shared settings and fills them from the XML
 * configuration. ApplyQuillonConfigurationDefaults has to run before a load, since the readers
 * overwrite single values or append to what is there. ReadQuillonSectionFields picks quillon's
 * keys out of the shared sections, and ReadQuillonConfiguration reads the misc section; both write
 * into the one object that QuillonConfiguration returns. The rest translates priority names and
 * codes.
 */
#include "apps/quillon/app/vuQuillonConfiguration.h"

#include <functional>

#include "apps/lounge/vuLiteConfiguration.h"
#include "core/Base/vuException.h"
#include "core/Base/vuPixelFormat.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/System/vuSystemInfo.h"

namespace {

const char kMiscPrefix[] = "Error in misc conf section:\n";
const char kMiscUnknown[] = "Unknown error in misc conf section";
const char kUndefinedValue[] = "\tValue \"%s\" isn't defined.";
const char kUnknownPriorityClass[] = "Unknown priority class";
const char kUnknownThreadPriority[] = "Unknown thread priority";

// quillon's defaults where they differ from the shared ones.
constexpr double kDefaultRenderRate = 2000.0;
constexpr double kTrackingRate = 15.0;

// Runs `read`, putting `prefix` before an inner vucException and `unknown` in
// place of any other failure.
void Guard(const char* prefix, const char* unknown, const std::function<void()>& read) {
  try {
    read();
  } catch (const vucException& e) {
    // The prefix ends in a newline, so the section's name stands on its own line above the inner
    // message.
    throw vucException(prefix + std::string(e.what()));
  } catch (...) {
    throw vucException(unknown);
  }
}

// Starts from the root each time, so the search does not depend on where an earlier reader left
// the parser.
bool FindSection(vucXMLParser& parser, const char* name) {
  parser.ReturnToRoot();
  return parser.FindChild(name);
}

const char* Text(vucXMLParser& parser, const char* name) {
  const char* text = parser.GetValue(name, -1);
  // An empty element counts as a missing one: both give null, and callers need a single test.
  return text && *text ? text : nullptr;
}

// A missing key leaves format as it was. Case is ignored, so "rgb24" selects RGB24; the
// upper-casing is done on a copy, and the error message quotes the text as written in the file.
void ReadCapturePixelFormat(vucXMLParser& parser, int32_t& format) {
  const char* text = Text(parser, "video_capture_pixel_format");
  if (!text) return;
  std::string word(text);
  ToUpperString(word);
  if (word == "RGB32")
    format = vuePixelFormat_RGB32;
  else if (word == "RGB24")
    format = vuePixelFormat_RGB24;
  else
  {
    std::string message;
    FormatString(message, kUndefinedValue, text);
    throw vucException(message);
  }
}

}  // namespace

vusQuillonConfiguration::vusQuillonConfiguration()
    : video_capture_pixel_format(vuePixelFormat_RGB32) {}

vusQuillonConfiguration& QuillonConfiguration() {
  static vusQuillonConfiguration values;
  return values;
}

void ApplyQuillonConfigurationDefaults(LiteConfiguration& settings) {
  settings.render_FPS = kDefaultRenderRate;
  settings.tracking_fps = kTrackingRate;
  settings.form.booleanFullscreen = true;
  settings.form.ownFieldLists = true;
  // This also empties debugNodes. ReadMiscSection only appends to that list, so without the reset
  // a second initialisation would hold the nodes of both loads.
  QuillonConfiguration() = vusQuillonConfiguration();
}

void ReadQuillonSectionFields(const std::string& section, vucXMLParser& parser) {
  vusQuillonConfiguration& values = QuillonConfiguration();
  // A section name not listed here is ignored, so the function can be called for sections in which
  // quillon has no keys.
  if (section == "tracking") {
    ReadXmlDouble(parser, "alpha_pos", &values.alpha_pos);
    ReadXmlDouble(parser, "alpha_rot", &values.alpha_rot);
  } else if (section == "videocap") {
    ReadCapturePixelFormat(parser, values.video_capture_pixel_format);
  } else if (section == "viewport") {
    ReadXmlString(parser, "tdir", &values.viewport_tdir);
  }
}

void ReadQuillonConfiguration(vucXMLParser& main, vucXMLParser*, LiteConfiguration&) {
  ReadMiscSection(main);
}

void ReadMiscSection(vucXMLParser& main) {
  // The misc section is optional: without it the defaults stay and no error is raised.
  if (!FindSection(main, "misc")) return;
  vusQuillonConfiguration& values = QuillonConfiguration();
  Guard(kMiscPrefix, kMiscUnknown, [&] {
    ReadXmlBool(main, "fix_video", &values.fix_video);
    vucXMLParserScope inMisc(main);
    while (main.FindNextSibling("debug")) {
      DebugNodeRecord record;
      if (const char* node = Text(main, "node")) record.node = node;
      if (const char* mesh = Text(main, "mesh")) record.mesh = mesh;
      // A debug element with neither text is still recorded, as an entry with two empty strings.
      values.debugNodes.push_back(record);
    }
  });
}

bool ParseQuillonThreadPriorityName(const std::string& name, int32_t& level) {
  static const struct {
    const char* name;
    int32_t level;
  } kNames[] = {{"THREAD_PRIORITY_IDLE", VU_THREAD_PRIORITY_IDLE},
                {"THREAD_PRIORITY_LOWEST", VU_THREAD_PRIORITY_LOWEST},
                {"THREAD_PRIORITY_BELOW_NORMAL", VU_THREAD_PRIORITY_BELOW_NORMAL},
                {"THREAD_PRIORITY_NORMAL", VU_THREAD_PRIORITY_NORMAL},
                {"THREAD_PRIORITY_ABOVE_NORMAL", VU_THREAD_PRIORITY_ABOVE_NORMAL},
                {"THREAD_PRIORITY_HIGHEST", VU_THREAD_PRIORITY_HIGHEST},
                {"THREAD_PRIORITY_TIME_CRITICAL", VU_THREAD_PRIORITY_TIME_CRITICAL}};
  for (const auto& entry : kNames) {
    if (name == entry.name) {
      level = entry.level;
      return true;
    }
  }
  // level is left untouched for an unknown name, so a caller may preset a fallback.
  return false;
}

std::string PriorityClassName(int32_t code) {
  std::string name;
  return ProcessPriorityToName(code, name) ? name : kUnknownPriorityClass;
}

std::string ThreadPriorityName(int32_t level) {
  std::string name;
  return ThreadPriorityToName(level, name) ? name : kUnknownThreadPriority;
}
