/*
 * Copies, resets and allocates interest point records, each owning its patch image. Assign copies
 * the plain fields, then obtains a patch through EnsurePatch and copies the pixels, so two records
 * never share an image. Pointers to other points are copied as they stand and still lead to the
 * same records.
 */
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

#include <opencv2/core/core_c.h>

void vusRUD_ImageDeleter::operator()(IplImage* image) const {
  if (image) cvReleaseImage(&image);
}

void vucRUD_FeaturePoint::Assign(const vucRUD_FeaturePoint& s) {
  if (&s == this) return;
  valid = s.valid;
  inside = s.inside;
  X = s.X;
  Y = s.Y;
  Z = s.Z;
  referenceConsistent = s.referenceConsistent;
  matchConsistent = s.matchConsistent;
  matchedBack = s.matchedBack;
  u = s.u;
  v = s.v;
  projU = s.projU;
  projV = s.projV;
  extra[0] = s.extra[0];
  extra[1] = s.extra[1];
  reprojU = s.reprojU;
  reprojV = s.reprojV;
  for (int i = 0; i < 3; ++i) normal[i] = s.normal[i];
  planeOffset = s.planeOffset;
  firstReference = s.firstReference;
  secondReference = s.secondReference;
  referenceIndex = s.referenceIndex;
  bestMatch = s.bestMatch;
  intU = s.intU;
  intV = s.intV;
  bucketU = s.bucketU;
  bucketV = s.bucketV;
  bestScore = s.bestScore;
  patchMean = s.patchMean;
  patchDeviation = s.patchDeviation;
  const IplImage* source = s.patch.get();
  if (!source) return;
  IplImage* target = EnsurePatch(source->width, source->height);
  if (target) cvCopy(source, target);
}

// Positions, normal, bestMatch, buckets and scores keep their old values, so a caller reusing a
// record must overwrite those it reads later.
void vucRUD_FeaturePoint::ClearFlagsAndReferences() {
  valid = inside = 0;
  referenceConsistent = matchConsistent = matchedBack = 0;
  firstReference = secondReference = nullptr;
  referenceIndex = 0;
}

IplImage* vucRUD_FeaturePoint::EnsurePatch(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  if (patch && patch->width == width && patch->height == height && patch->nChannels == 1 &&
      patch->depth == IPL_DEPTH_8U)
    return patch.get();
  // Frees the former image, so pointers obtained earlier from GetPatch dangle; the new pixels are
  // undefined until written.
  patch.reset(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1));
  return patch.get();
}
