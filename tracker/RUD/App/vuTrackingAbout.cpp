#include "tracker/RUD/App/vuTrackingAbout.h"

namespace {

const char* const kProduct = "MiradorLounge";
const char* const kEngine = "Marker-less tracking engine";
// Revision, flavour, build date and kind, fixed for this build.
const char* const kVersionLine = "Version      : 6146 (Uniform 6146) 2009/01/29 15:36:19 Regular";
const char* const kNotice = "Mirador Lounge runtime, built by its project from its own sources.";

}  // namespace

std::vector<std::string> TrackingAboutLines() { return {kProduct, kEngine, kVersionLine, kNotice}; }

std::string TrackingAboutString() {
  std::string text;
  for (const std::string& line : TrackingAboutLines()) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}
