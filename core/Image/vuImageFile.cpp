#include "core/Image/vuImageFile.h"

#include <cctype>
#include <cstring>

bool GetImageFileKind(const std::string& path, int& kind) {
  static const char* const kExtensions[] = {".XML", ".DAT", ".BMP", ".JPG", ".JPEG"};
  if (path.size() > 260) return false;
  for (int row = 0; row < 5; ++row) {
    size_t length = std::strlen(kExtensions[row]);
    if (path.size() < length) continue;
    std::string ending = path.substr(path.size() - length);
    for (char& c : ending) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ending == kExtensions[row]) {
      kind = row;
      return true;
    }
  }
  return false;
}
