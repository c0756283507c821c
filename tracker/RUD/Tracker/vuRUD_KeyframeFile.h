#pragma once
// The keyframe file (".kf"): a small text file naming the keyframe image, a
// pose name, a number and the pose line (camera centre, the rows of R, T).
// The image lies beside it, in the format its name's extension selects.

#include <string>

struct _IplImage;
typedef struct _IplImage IplImage;
class FptProjectionMatrix;

/// Longest keyframe image name a keyframe file may hold.
constexpr int VU_KEYFRAME_IMAGE_NAME_MAX = 259;

/// Reads the pose (centre, R, T; the second word becomes the pose's name) and
/// loads the image named on the first line from the keyframe file's folder,
/// in colour. The caller releases the image. False, with a warning naming
/// the file (and the line for a malformed one), when the file cannot be read,
/// is truncated or malformed, or the image does not load. The pose takes the
/// file's values before the image is loaded; a file that cannot be read or
/// parsed leaves it untouched, and the image is only set on success.
bool ReadKeyframeFile(FptProjectionMatrix& pose, const std::string& keyframeFile,
                      IplImage*& image);
/// Parses the text of a keyframe file (name is used in the warnings); on
/// success imageName and the pose are set.
bool ParseKeyframeText(const std::string& text, const std::string& name, FptProjectionMatrix& pose,
                       std::string& imageName);

/// Writes the keyframe file and its image. With a folder (not empty, not a
/// single blank, not "./") both names are put under it and made full paths;
/// otherwise they are used as given. Lines 1 to 3 are the image name,
/// "Unused" and "-1", line 4 the pose. A path that cannot be solved or a file
/// that cannot be written is logged and shown in a box ("ERROR MIRADOR");
/// false then, and no image is written after a failed keyframe file.
bool WriteKeyframeFile(const FptProjectionMatrix& pose, const IplImage* image,
                       const std::string& keyframeFile, const std::string& imageFile,
                       const std::string& folder);
