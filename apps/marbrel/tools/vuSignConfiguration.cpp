// Signs an application configuration file: puts the integrity header, over
// its XML text and the listed data files, in front of the XML text (an old
// header is replaced).
//   marbrel_sign_config <Scene.xml> [file relative to its folder ...]

#include <cstdio>
#include <string>
#include <vector>

#include "apps/lounge/vuConfigIntegrity.h"
#include "core/Base/vuTextFile.h"

namespace {
const char kUsage[] = "usage: %s <configuration file> [listed file ...]\n"
                      "  listed files are named relative to the configuration file's folder\n";
const char kCannotRead[] = "cannot read %s\n";
const char kCannotSign[] = "cannot sign %s: %s\n";
const char kCannotWrite[] = "cannot write %s\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  std::string text;
  if (!ReadFileRaw(path, text)) {
    std::fprintf(stderr, kCannotRead, path.c_str());
    return 1;
  }
  const std::string xml = StripConfigIntegrityHeader(text);
  std::vector<std::string> listed(argv + 2, argv + argc);
  std::string header, error;
  if (!MakeConfigIntegrityHeader(path, xml, listed, header, error)) {
    std::fprintf(stderr, kCannotSign, path.c_str(), error.c_str());
    return 1;
  }
  if (!WriteFileRaw(path, header + xml)) {
    std::fprintf(stderr, kCannotWrite, path.c_str());
    return 1;
  }
  return 0;
}
