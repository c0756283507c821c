// libFuzzer target: the application configuration load. An input is up to
// three texts separated by NUL bytes: the main file, a runtime configuration
// file and user.xml. The first byte chooses whether the main text is signed
// first (so that its XML reaches the section readers) or stored as it is (so
// that the integrity header itself is checked), and whether the runtime
// configuration is the file or the built-in tree-generator document.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/lounge/vuConfigIntegrity.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "core/Base/vuException.h"
#include "core/Base/vuTextFile.h"
#include "core/System/vuFile.h"
#include "tests/fuzz/vuFuzzScratch.h"

namespace {

const std::string& Folder() { return vuFuzzScratchFolder("lite_config_fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 3)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(3);

  const std::string main = Folder() + "Scene.xml";
  const std::string runtime = Folder() + "runtime.xml";
  const std::string user = Folder() + "user.xml";
  std::string text = parts[0];
  if (mode & 1) {
    std::string header, error;
    if (MakeConfigIntegrityHeader(main, parts[0], {}, header, error)) text = header + parts[0];
  }
  WriteFileRaw(main, text);
  WriteFileRaw(runtime, parts[1]);
  WriteFileRaw(user, parts[2]);

  LiteConfiguration settings;
  try {
    settings.Load(main, mode & 2 ? "--tree-generator" : runtime, user);
    settings.SaveUserFile(user);
  } catch (const vucException&) {
    // a refused file is a result, not a fault
  }
  return 0;
}
