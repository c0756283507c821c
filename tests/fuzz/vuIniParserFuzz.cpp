// libFuzzer target: an input is an INI file read through the define table, the
// file parser, the animation loaders and the FONT section. The define table
// is emptied before each input so that every run can be replayed alone.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Config/vuAnimationLoader.h"
#include "core/Config/vuSystemSections.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuDefineTable.h"
#include "core/Configuration/vuFileParser.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/fuzz/vuFuzzScratch.h"

namespace {

std::string s_path;

// Walks every section and entry of the file with the bare parser.
void WalkFile(const std::string& path) {
  vucFileParser parser(path.c_str());
  if (!parser.Open("rt")) return;
  std::string name, key, value, error;
  int32_t index = 0;
  while (parser.FindSection(name)) {
    int result;
    while ((result = parser.ReadEntry(key, value, index, error)) == VU_INI_ENTRY ||
           result == VU_INI_BAD_QUOTES) {
      vucFileParser::StripQuotes(value);
    }
  }
}

void ParseFont(const std::string& path) {
  vucFileParser parser(path.c_str());
  if (!parser.Open("rt") || !g_FontConfig) return;
  std::string name;
  while (parser.FindSection(name))
    if (name == "FONT") g_FontConfig->ParseIni(parser);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  s_path = vuFuzzScratchFolder("ini_fuzz") + "input.ini";
  ConfigManagerCreate();
  GenericBinderRegistryCreate();
  CreateGenericLoaderManager();
  CreateFontConfig();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(s_path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  ClearDefines();
  WalkFile(s_path);
  ClearDefines();
  vusAnimationRecord record;
  g_GenericLoaderManager->LoadIniFileCount(s_path, &record);
  ClearDefines();
  ParseFont(s_path);
  return 0;
}
