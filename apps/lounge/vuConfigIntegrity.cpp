#include "apps/lounge/vuConfigIntegrity.h"

#include <md5.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuString.h"
#include "core/Error/vuFailureCause.h"
#include "core/System/vuFile.h"

namespace {

constexpr size_t kDigestDigits = 32;
constexpr size_t kMinimumLength = 36;
// The same failures as progress lines, for the programs that write them.
const char kProgressNotSelf[] =
    "ERROR: The name of the main MiradorLite configuration file is incoherent";
const std::string kProgressMissingFile = "ERROR: could not open the file : ";
const std::string kProgressUnreadable = "ERROR: some problem when reading the file : ";
const char kProgressBadDigest[] = "ERROR: The scene is corrupted";

// What the user reads on standard error when the check ends the program.
const char kSignTool[] = "marbrel_sign_config";
const char kCauseNoHeader[] = ": it is not signed (no integrity header)";
const char kCauseNotSelf[] = ": its integrity header names another file";
const char kCauseMissing[] = ": the file it lists, ";
const char kCauseMissingEnd[] = ", is missing, unreadable or empty";
const char kCauseChanged[] =
    ": it or a file it lists changed since it was signed (the integrity digest does not match)";
const char kCauseSignAgain[] = "; sign it again: ";

// The command that signs the file over the same listed files.
std::string SignCommand(const std::string& path, const std::vector<std::string>& names) {
  std::string command = std::string(kSignTool) + " " + path;
  for (size_t i = 1; i < names.size(); ++i) command += " " + names[i];
  return command;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Upper(std::string text) {
  ToUpperString(text);
  return text;
}

// The header's parts: the digest digits, the listed names and where the XML
// text starts. False when the text does not have the header's shape.
bool SplitHeader(const std::string& text, std::vector<std::string>& names, size_t& xmlStart) {
  if (text.size() < kMinimumLength || text[kDigestDigits] != '|' ||
      text[kDigestDigits + 1] == '|')
    return false;
  const size_t end = text.find("||");
  if (end == std::string::npos) return false;
  names.clear();
  size_t begin = kDigestDigits + 1;
  while (begin <= end) {
    size_t bar = text.find('|', begin);
    names.push_back(text.substr(begin, bar - begin));
    begin = bar + 1;
    if (bar == end) break;
  }
  xmlStart = end + 2;
  return !names.empty();
}

// Folder of the file's absolute path, ending in '/'.
bool FullPathAndFolder(const std::string& path, std::string& full, std::string& folder) {
  full = path;
  NormalisePathSeparators(full);
  if (!GetFullPath(full)) return false;
  std::string part = PathFolder(full);
  if (part.empty()) return false;
  folder = part;
  return true;
}

std::string ListedPath(const std::string& folder, std::string name) {
  NormalisePathSeparators(name);
  return folder + name;
}

// MD5 of the XML text followed by each file's whole content; false when a
// file cannot be read or is empty (`failed` names it).
bool Digest(const std::string& xml, const std::vector<std::string>& files, uint8_t digest[16],
            std::string& failed) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  for (const std::string& file : files) {
    std::string content;
    if (!ReadWholeFileWrapper(file, content, "rb") || content.empty()) {
      failed = file;
      return false;
    }
    MD5Update(&context, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  }
  MD5Final(digest, &context);
  return true;
}

}  // namespace

bool CheckConfigIntegrity(const std::string& mainPath, const std::string& text, std::string& xml) {
  std::vector<std::string> names;
  size_t xmlStart = 0;
  if (!SplitHeader(text, names, xmlStart)) {
    SetFailureCause(mainPath + kCauseNoHeader + kCauseSignAgain + kSignTool + " " + mainPath +
                    " <the files it uses>");
    return false;
  }
  // Each pair is read as a hexadecimal number as far as it goes ("7g" is 7,
  // "zz" is 0); its low byte is the digest's.
  uint8_t expected[16];
  for (size_t k = 0; k < 16; ++k) {
    const char pair[3] = {text[2 * k], text[2 * k + 1], '\0'};
    expected[k] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16) & 0xFF);
  }

  std::string full, folder;
  if (!FullPathAndFolder(mainPath, full, folder)) return false;
  // Compared as written, upper-cased: "./Scene.xml" is not the file's own name.
  if (Upper(ListedPath(folder, names.front())) != Upper(full)) {
    WriteProgress(kProgressNotSelf);
    SetFailureCause(mainPath + kCauseNotSelf + kCauseSignAgain + SignCommand(mainPath, names));
    return false;
  }
  std::vector<std::string> files;
  for (size_t i = 1; i < names.size(); ++i) {
    files.push_back(ListedPath(folder, names[i]));
    // Only plain files: a device or pipe named in the header would never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(files.back(), error) ||
        !std::ifstream(files.back()).is_open()) {
      WriteProgress(kProgressMissingFile + files.back());
      SetFailureCause(mainPath + kCauseMissing + files.back() + kCauseMissingEnd);
      return false;
    }
  }
  std::string body = text.substr(xmlStart);
  uint8_t digest[16];
  std::string failed;
  if (!Digest(body, files, digest, failed)) {
    WriteProgress(kProgressUnreadable + failed);
    SetFailureCause(mainPath + kCauseMissing + failed + kCauseMissingEnd);
    return false;
  }
  for (size_t k = 0; k < 16; ++k) {
    if (digest[k] != expected[k]) {
      WriteProgress(kProgressBadDigest);
      SetFailureCause(mainPath + kCauseChanged + kCauseSignAgain + SignCommand(mainPath, names));
      return false;
    }
  }
  xml.swap(body);
  return true;
}

std::string StripConfigIntegrityHeader(const std::string& text) {
  std::vector<std::string> names;
  size_t xmlStart = 0;
  if (!SplitHeader(text, names, xmlStart)) return text;
  for (size_t i = 0; i < kDigestDigits; ++i)
    if (HexValue(text[i]) < 0) return text;
  return text.substr(xmlStart);
}

bool MakeConfigIntegrityHeader(const std::string& mainPath, const std::string& xml,
                               const std::vector<std::string>& listed, std::string& header,
                               std::string& error) {
  std::string full, folder;
  if (!FullPathAndFolder(mainPath, full, folder)) {
    error = "cannot resolve " + mainPath;
    return false;
  }
  std::vector<std::string> files;
  std::string names = full.substr(folder.size());
  for (const std::string& name : listed) {
    if (name.empty() || name.find('|') != std::string::npos) {
      error = "unusable file name \"" + name + "\"";
      return false;
    }
    files.push_back(ListedPath(folder, name));
    names += '|' + name;
  }
  uint8_t digest[16];
  std::string failed;
  if (!Digest(xml, files, digest, failed)) {
    error = "cannot read " + failed + " (or it is empty)";
    return false;
  }
  static const char kDigits[] = "0123456789abcdef";
  header.clear();
  for (uint8_t byte : digest) {
    header += kDigits[byte >> 4];
    header += kDigits[byte & 15];
  }
  header += '|' + names + "||";
  return true;
}
