/*
 * Detects a leading UTF-8 mark in a string or stream and consumes it only on a full three-byte
 * match.
 */
#include "core/Base/vuByteOrderMark.h"

namespace {

const char kMark[] = "\xEF\xBB\xBF";
constexpr size_t kMarkLength = 3;

}  // namespace

bool SkipByteOrderMark(std::string& text) {
  if (text.compare(0, kMarkLength, kMark) != 0) return false;
  text.erase(0, kMarkLength);
  return true;
}

bool SkipByteOrderMark(FILE* file) {
  // A stream that cannot go back (a pipe) is left alone.
  const long start = file ? std::ftell(file) : -1;
  if (start < 0) return false;
  char bytes[kMarkLength];
  if (std::fread(bytes, 1, kMarkLength, file) == kMarkLength &&
      std::string(bytes, kMarkLength) == kMark)
    return true;
  // A file under three bytes hits end of file here; clearing that and seeking back lets the caller
  // read it whole.
  std::clearerr(file);
  std::fseek(file, start, SEEK_SET);
  return false;
}
