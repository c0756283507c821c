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
/// any case; false for any other ending and for paths the system cannot open
/// (PATH_MAX characters, 4096 on Linux, or more).
bool GetImageFileKind(const std::string& path, int& kind);

struct _IplImage;
typedef struct _IplImage IplImage;

/// Load modes, the image library's flags: -1 unchanged, 0 grey, 1 colour,
/// 2 any depth, 4 any colour; every other value is refused.
bool IsImageLoadMode(int mode);

/// Loads an image into an empty slot; the slot then owns an image the caller
/// releases with cvReleaseImage. False for a bad mode, a path without an image
/// kind, a slot already holding an image, or a file that does not load.
bool LoadImage(const std::string& path, IplImage*& slot, int mode);
/// Saves the slot's image in the format of the path's extension. False for a
/// bad mode, an empty slot, or a write that failed (folder missing, no
/// encoder for the extension, disk full).
bool SaveImage(const IplImage* slot, const std::string& path, int mode);
