// Signs an application configuration file: puts the integrity header, over
// its XML text and the listed data files, in front of the XML text (an old
// header is replaced). A file the program could not load is refused: empty,
// not well-formed XML, or without its MRL element.
//   marbrel_sign_config <Scene.xml> [file relative to its folder ...]
//   marbrel_sign_config --help      prints the usage

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/lounge/vuConfigIntegrity.h"
#include "core/Base/vuTextFile.h"
#include "core/Configuration/vuXMLParser.h"

namespace {
const char kUsage[] = "usage: %s <configuration file> [listed file ...]\n"
                      "  listed files are named relative to the configuration file's folder\n";
const char kCannotRead[] = "cannot read %s\n";
const char kCannotSign[] = "cannot sign %s: %s\n";
const char kCannotWrite[] = "cannot write %s\n";
const char kEmpty[] = "cannot sign %s: the file is empty\n";
const char kMalformed[] = "cannot sign %s: %s\n";
const char kNoRoot[] = "cannot sign %s: it has no MRL element\n";

// False, with the reason on standard error, for a text the program refuses.
bool IsLoadable(const std::string& path, const std::string& xml) {
  if (xml.find_first_not_of(" \t\r\n") == std::string::npos) {
    std::fprintf(stderr, kEmpty, path.c_str());
    return false;
  }
  vucXMLParser parser;
  if (parser.ParseText(xml, "MRL", path)) return true;
  if (parser.HasParseError())
    std::fprintf(stderr, kMalformed, path.c_str(), parser.GetParseErrorText().c_str());
  else
    std::fprintf(stderr, kNoRoot, path.c_str());
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::printf(kUsage, argv[0]);
    return 0;
  }
  const std::string path = argv[1];
  std::string text;
  if (!ReadFileRaw(path, text)) {
    std::fprintf(stderr, kCannotRead, path.c_str());
    return 1;
  }
  const std::string xml = StripConfigIntegrityHeader(text);
  if (!IsLoadable(path, xml)) return 1;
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
