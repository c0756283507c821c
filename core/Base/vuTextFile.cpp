/*
 * Moves whole files between disk and one string. The text functions check the kind number and then
 * hand over to the raw ones, which open in binary mode so that bytes pass unchanged. Success is
 * reported only after fclose has also succeeded.
 */
#include "core/Base/vuTextFile.h"

#include <cstdio>

namespace {

bool IsTextKind(int kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 4; }

}  // namespace

bool ReadTextFile(const std::string& path, std::string& result, int kind) {
  if (!IsTextKind(kind)) return false;
  // Read into a local string first, because ReadFileRaw may leave a partial text in its target.
  std::string content;
  if (!ReadFileRaw(path, content)) return false;
  result.swap(content);
  return true;
}

bool WriteTextFile(const std::string& content, const std::string& path, int kind) {
  if (!IsTextKind(kind)) return false;
  return WriteFileRaw(path, content);
}

bool ReadFileRaw(const std::string& path, std::string& result) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // Emptied once the file is open: a read that fails leaves what came before it.
  result.clear();
  char buffer[65536];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) result.append(buffer, read);
  bool complete = std::feof(file) && !std::ferror(file);
  if (std::fclose(file) != 0) complete = false;
  return complete;
}

bool WriteFileRaw(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // fclose flushes buffered bytes, so a full disk may show up only here.
  if (std::fclose(file) != 0) written = false;
  return written;
}
