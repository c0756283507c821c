// libFuzzer target: an input is one of quillon's INI configuration files, read
// into its XML document (includes, defines, upper-casing), rendered back as
// INI, and every value expanded as a path value is. The input is written as
// "vu_qini_fuzz.ini" in a folder of its own, the current folder, beside
// "other.ini", which defines a name in terms of itself and includes the input
// back; the environment names a variable whose value names itself. The define
// table is emptied before each input so that every run can be replayed alone.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/quillon/engine/vuIniParser.h"
#include "apps/quillon/engine/vuIniPrinter.h"
#include "core/Configuration/vuDefineTable.h"
#include "core/Configuration/vuPathManager.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/fuzz/vuFuzzScratch.h"

namespace {

const char kInput[] = "vu_qini_fuzz.ini";

void WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// Every rendered value ("KEY value" lines), expanded as a path value is.
void ExpandValues(const std::string& ini) {
  size_t start = 0;
  while (start < ini.size()) {
    size_t end = ini.find('\n', start);
    if (end == std::string::npos) end = ini.size();
    const size_t blank = ini.find(' ', start);
    if (blank != std::string::npos && blank < end) {
      std::string value = ini.substr(blank + 1, end - blank - 1);
      ExpandEnvironmentVariables(value);
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vuFuzzAnchorArguments(argc, argv);
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  if (chdir(vuFuzzScratchFolder("qini_fuzz").c_str()) != 0) std::abort();
  const std::string other =
      "[DEFINE] SELF \"SELF SELF\"\n[INCLUDE] \"vu_qini_fuzz.ini\"\n[OTHER]\nvalue SELF\n";
  WriteFile("other.ini", other.data(), other.size());
  setenv("VU_FUZZ_SELF", "$(VU_FUZZ_SELF)/x", 1);
  setenv("VU_FUZZ_PCT", "%VU_FUZZ_PCT%", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFile(kInput, data, size);
  ClearDefines();
  vucIniParser parser;
  std::string text;
  if (parser.LoadFile(kInput, text, "VU/MiradorRUD")) {
    std::string ini;
    RenderIniText(parser.GetDocument(), "VU/MiradorRUD", ini);
    ExpandValues(ini);
    std::string path = "$(VU_FUZZ_SELF)/%VU_FUZZ_PCT%/" + ini.substr(0, 64);
    ExpandEnvironmentVariables(path);
  }
  ClearDefines();
  return 0;
}
