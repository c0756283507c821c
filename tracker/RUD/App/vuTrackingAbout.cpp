/*
 * Builds the fixed lines the tracker gives about itself and joins them, each line feed going in
 * before a line when text already stands, so none ends the answer.
 */
#include "tracker/RUD/App/vuTrackingAbout.h"

#include "core/Base/vuVersion.h"

namespace {

const char* const kProduct = "MiradorLounge";
const char* const kEngine = "Marker-less tracking engine";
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
