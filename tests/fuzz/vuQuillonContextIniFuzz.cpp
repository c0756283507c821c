// libFuzzer target: an input is quillon's INI form of a tracking context
// ("tracker.ini") and, after a line "--", the file of its first target folder
// ("A/tracker.ini"). The calibration file "cam.tdir" is there. Critical
// reports raise, as they do in the program; a form that loads is written as
// "tracker.xml", which must then load back through the XML form.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "apps/quillon/engine/vuConfigManagerModule.h"
#include "apps/quillon/tracker/vuQuillonContext.h"
#include "apps/quillon/tracker/vuTDirFile.h"
#include "core/Error/vuStructuredException.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/fuzz/vuFuzzScratch.h"

namespace {

std::string s_folder;

void Write(const std::string& path, const std::string& text) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vuFuzzAnchorArguments(argc, argv);
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  s_folder = vuFuzzScratchFolder("quillon_context_fuzz");
  CreateDirectoryRecursive(s_folder + "A");
  Write(s_folder + "cam.tdir", FormatTDirText(320, 240, 400.0, 400.0, 160.0, 120.0));
  if (chdir(s_folder.c_str()) != 0) s_folder.clear();
  // The application's configuration, set up once: contexts own none of it.
  static vucConfigModule application("warnings.txt");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_folder.empty() || chdir(s_folder.c_str()) != 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n--\n");
  Write(s_folder + "tracker.ini", input.substr(0, split));
  Write(s_folder + "A/tracker.ini", split == std::string::npos ? "" : input.substr(split + 4));
  std::remove((s_folder + "tracker.xml").c_str());

  bool loaded = false;
  {
    vucQuillonTrackingContext context;
    try {
      loaded = context.Load(s_folder + "tracker.ini");
    } catch (const vucStructuredException&) {
    }
  }
  if (loaded) {
    vucQuillonTrackingContext xml;
    try {
      xml.Load(s_folder + "tracker.xml");
    } catch (const vucStructuredException&) {
      __builtin_trap();  // the XML form reports, it never raises
    }
  }
  return 0;
}
