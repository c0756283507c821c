#pragma once
// One interest point of a frame or keyframe: where it was found, where it lies
// on the target's model, what the matcher and the reprojection checks found
// for it, and (keyframe points) its own correlation window.

#include <cstdint>
#include <memory>

struct _IplImage;
typedef struct _IplImage IplImage;

/// Releases an image made by cvCreateImage.
struct vusRUD_ImageDeleter {
  void operator()(IplImage* image) const;
};
using vuRUD_OwnedImage = std::unique_ptr<IplImage, vusRUD_ImageDeleter>;

struct vucRUD_FeaturePoint {
  vucRUD_FeaturePoint() = default;
  vucRUD_FeaturePoint(vucRUD_FeaturePoint&&) = default;
  vucRUD_FeaturePoint& operator=(vucRUD_FeaturePoint&&) = default;
  vucRUD_FeaturePoint(const vucRUD_FeaturePoint&) = delete;
  vucRUD_FeaturePoint& operator=(const vucRUD_FeaturePoint&) = delete;

  /// Every field but the patch image; then the source's patch is copied into
  /// this record's own (re-made when the sizes differ). A source without a
  /// patch leaves this record's patch as it is.
  void Assign(const vucRUD_FeaturePoint& source);
  /// The record as new, but the patch image is kept.
  void ClearFlagsAndReferences();

  /// Owned 8-bit one-channel patch of width x height, re-made only when the
  /// size differs; null for a size below 1 or no memory.
  IplImage* EnsurePatch(int width, int height);
  IplImage* GetPatch() const { return patch.get(); }
  void ReleasePatch() { patch.reset(); }

  uint8_t valid = 0;   ///< lies on the model (back-projection)
  uint8_t inside = 0;  ///< its correlation window fits the image (matcher)
  double X = 0.0, Y = 0.0, Z = 0.0;  ///< model position
  uint8_t referenceConsistent = 0;
  uint8_t matchConsistent = 0;
  uint8_t matchedBack = 0;  ///< set on the point that a consistent match references
  double u = 0.0, v = 0.0;  ///< image position, pixels
  double projU = 0.0, projV = 0.0;  ///< model position projected with the current pose
  double extra[2] = {0.0, 0.0};  ///< carried and copied
  double reprojU = 0.0, reprojV = 0.0;  ///< the referenced point projected with the current pose
  double normal[3] = {0.0, 0.0, 0.0};  ///< normal of the model triangle under the point
  double planeOffset = 0.0;  ///< d with normal . (X, Y, Z) + d = 0
  vucRUD_FeaturePoint* firstReference = nullptr;   ///< for the reference check; not owned
  vucRUD_FeaturePoint* secondReference = nullptr;  ///< for the match check; not owned
  int32_t referenceIndex = 0;
  vucRUD_FeaturePoint* bestMatch = nullptr;  ///< matcher's best partner; not owned
  int16_t intU = 0, intV = 0;  ///< rounded position the matcher correlates at
  int16_t bucketU = 0, bucketV = 0;  ///< bucket column and row; -1 when not bucketed
  double bestScore = 0.0;
  double patchMean = 0.0;  ///< grey level mean of the correlation window
  double patchDeviation = 0.0;

 private:
  vuRUD_OwnedImage patch;
};
