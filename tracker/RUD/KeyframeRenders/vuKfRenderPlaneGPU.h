#pragma once
// Planar keyframe renderer through OpenGL: the plane becomes a grid mesh
// drawn by an inner mesh renderer, textured by the keyframe image. Its output
// has the keyframe image's pixel format (converted from the 8-bit colour
// read-back when they differ), so it stands in for the CPU planar renderer.
// Needs a current OpenGL context on the calling thread.

#include <memory>

#include "tracker/RUD/KeyframeRenders/vuKfRender.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderMesh3D.h"

class vucKfRenderPlaneGPU : public vucKfRenderPlane {
 public:
  vucKfRenderPlaneGPU();
  ~vucKfRenderPlaneGPU() override;

  void AssignProjection(const FptProjectionMatrix& projection) override;
  void SetProjection(const FptProjectionMatrix& projection) override;
  void SetCameraFromRecord(const vusCameraParameterSet& set) override;
  void SetCamera(const vusCameraParameters& camera) override;
  void SetPose(const double R[9], const double T[3]) override;
  void SetOutputSize(int width, int height) override;
  /// Needs a keyframe image or a frontal keyframe first.
  void Prepare() override;
  void Render(bool flag) override;
  IplImage* GetRenderedImage() override;
  FptProjectionMatrix* GetProjection() override;

  void AssignKeyframeProjection(const FptProjectionMatrix& projection) override;
  void SetKeyframeProjection(const FptProjectionMatrix& projection) override;
  void SetKeyframeCameraFromRecord(const vusCameraParameterSet& set) override;
  void SetKeyframeCamera(const vusCameraParameters& camera) override;
  void SetKeyframePose(const double R[9], const double T[3]) override;
  void SetKeyframeImage(const IplImage* image) override;
  /// Plane size and its grid mesh (PlaneGridCells cells per axis).
  void SetPlaneSize(double planeWidth, double planeHeight) override;
  void SetFrontalKeyframe(const IplImage* image, double planeWidth, double planeHeight) override;
  // Point mapping is the CPU renderer's business: these do nothing here.
  void ComputeHomography() override {}
  void ComputeHomographies() override {}
  void MapRenderedToKeyframe(const double[2], double[2]) override {}
  void MapRenderedToKeyframe(double, double, double&, double&) override {}
  void MapKeyframeToRendered(const double[2], double[2]) override {}
  void MapKeyframeToRendered(double, double, double&, double&) override {}

  vucKfRenderMesh3D& GetInnerRenderer() { return m_inner; }

 private:
  struct Conversion;
  void EnsureKeyframeSlot();
  void ReleaseConversion();

  vucKfRenderMesh3D m_inner;
  std::unique_ptr<Conversion> m_conversion;  ///< null until the first Prepare
  int m_cellsX = 0;
  int m_cellsY = 0;
};

/// Grid cells along a plane side: trunc(size * 4 / 10) within [10, 20]
/// (compared unsigned, so a negative size gives 20).
int PlaneGridCells(double size);
