#pragma once
// Planar keyframe renderer on the CPU: warps the keyframe image into the
// output through the plane homography (bilinear). Regions of interest of both
// images restrict the warp.

#include "tracker/RUD/KeyframeRenders/vuKfRender.h"

namespace cv {
class Mat;
}

/// cv::warpPerspective (bilinear, forward matrix) of a one-channel 8-bit output
/// of at most 32 x 32 pixels, to the bit, without the library call's set-up;
/// false, nothing written, when some source 2 x 2 block leaves the source.
bool KfWarpSmallInside(const cv::Mat& source, cv::Mat& destination, const float forward[9]);

/// The Euclidean homography R - s t n^T that the object plane
/// n . X + d = 0 induces from the keyframe camera to the render camera (n and
/// the relative pose (R, t) in keyframe camera coordinates); row-major.
void KfPlaneInducedHomography(const FptProjectionMatrix& keyframe,
                              const FptProjectionMatrix& render, const double normal[3], double d,
                              double H[9]);

class vucKfRenderPlaneCPU : public vucKfRenderPlane {
 public:
  vucKfRenderPlaneCPU();
  ~vucKfRenderPlaneCPU() override;

  void Prepare() override;
  /// Warps the keyframe image into the output. With fill, output pixels whose
  /// source lies outside the keyframe become 0; without, they keep their
  /// values. Needs a keyframe image and an output size; does nothing otherwise.
  void Render(bool fill) override;
  void SetPlaneSize(double planeWidth, double planeHeight) override;
  void SetFrontalKeyframe(const IplImage* image, double planeWidth, double planeHeight) override;
  void ComputeHomography() override;
  void ComputeHomographies() override;
  void MapRenderedToKeyframe(const double in[2], double out[2]) override;
  void MapRenderedToKeyframe(double x, double y, double& outX, double& outY) override;
  void MapKeyframeToRendered(const double in[2], double out[2]) override;
  void MapKeyframeToRendered(double x, double y, double& outX, double& outY) override;

  /// Renders the keyframe through the object plane a x + b y + c z + d = 0.
  /// With recompute, H becomes that plane's Euclidean homography between the
  /// keyframe and render cameras; without, the last one is reused.
  void RenderPlane(double a, double b, double c, double d, bool recompute, bool fill);

  /// H (keyframe pixels to output pixels) and its inverse, row-major.
  const double* GetH() const { return m_H; }
  const double* GetHinv() const { return m_Hinv; }

 private:
  void Warp(const double M[9], bool fill);

  double m_H[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double m_Hinv[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
