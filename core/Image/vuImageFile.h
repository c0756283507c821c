#pragma once
// Image file kinds found from a path's extension.

#include <string>

enum : int {
  VU_FILE_KIND_XML = 0,
  VU_FILE_KIND_DAT = 1,
  VU_FILE_KIND_BMP = 2,
  VU_FILE_KIND_JPG = 3,
  VU_FILE_KIND_JPEG = 4,
};

/// The kind of the path's ending ".XML", ".DAT", ".BMP", ".JPG" or ".JPEG", in
/// any case; false for any other ending and for paths over 260 characters.
bool GetImageFileKind(const std::string& path, int& kind);
