/*
 * Adapts a mesh renderer to the planar renderer interface: output and keyframe settings are
 * forwarded to the inner renderer, and m_flags records which inputs have arrived. SetPlaneSize
 * supplies the grid mesh, and Render draws it and then, if the texture's format differs from the
 * read-back's, rewrites the result into a second image. That image and its scale factors live in
 * m_conversion. Prepare builds it when absent, and a new output size, an unsuitable keyframe
 * format or a frontal keyframe drops it, so a pointer from GetRenderedImage must be fetched again
 * afterwards.
 */
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneGPU.h"

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <vector>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/vuMesh3DTextured.h"
#include "tracker/RUD/Config/vuTrackingModels.h"

/// How the 8-bit colour read-back becomes an image of the keyframe's format.
struct vucKfRenderPlaneGPU::Conversion {
  // True when depth or channel count differs; GetRenderedImage then returns converted instead of
  // the inner image.
  bool needsConversion = false;
  bool needsRescale = false;
  // Applied as value * scale + shift; 1 and 0 keep the values when only the channel count differs.
  double scale = 1.0;
  double shift = 0.0;
  IplImage* converted = nullptr;  // owned; the output in the keyframe's format

  ~Conversion() {
    if (converted) cvReleaseImage(&converted);
  }
};

// A size of 30 gives 12 cells, 10 gives 4 and is raised to 10, and 60 gives 24 and is cut to 20.
// The negated comparison sends NaN to the first return, ahead of a cast that would be undefined
// for it.
int PlaneGridCells(double size) {
  const double cells = size * 4.0 / 10.0;
  if (!(cells >= 0.0) || cells >= 20.0) return 20;  // negative and NaN compare as huge unsigned
  const int n = static_cast<int>(cells);
  return n < 10 ? 10 : n;
}

vucKfRenderPlaneGPU::vucKfRenderPlaneGPU() = default;

vucKfRenderPlaneGPU::~vucKfRenderPlaneGPU() {
  ReleaseConversion();
  m_flags &= ~(kKeyframeCameraKnown | kKeyframePoseKnown | kKeyframeImageSet | kPlaneSizeKnown);
}

void vucKfRenderPlaneGPU::ReleaseConversion() { m_conversion.reset(); }

void vucKfRenderPlaneGPU::AssignProjection(const FptProjectionMatrix& projection) {
  m_inner.AssignProjection(projection);
  m_flags |= kCameraKnown | kPoseKnown;
}

void vucKfRenderPlaneGPU::SetProjection(const FptProjectionMatrix& projection) {
  m_inner.SetProjection(projection);
  m_flags |= kCameraKnown | kPoseKnown;
}

void vucKfRenderPlaneGPU::SetCameraFromRecord(const vusCameraParameterSet& set) {
  m_inner.SetCameraFromRecord(set);
  m_flags |= kCameraKnown;
}

void vucKfRenderPlaneGPU::SetCamera(const vusCameraParameters& camera) {
  m_inner.SetCamera(camera);
  m_flags |= kCameraKnown;
}

void vucKfRenderPlaneGPU::SetPose(const double R[9], const double T[3]) {
  m_inner.SetPose(R, T);
  m_flags |= kPoseKnown;
}

// Compares against the inner renderer's actual image, so repeating the same size keeps both
// images. A real change must also drop the conversion, because Prepare would otherwise keep a
// converted image of the old size.
void vucKfRenderPlaneGPU::SetOutputSize(int width, int height) {
  const IplImage* inner = m_inner.GetRenderedImage();
  const bool changed = !inner || inner->width != width || inner->height != height;
  if (changed) {
    m_inner.SetOutputSize(width, height);
    ReleaseConversion();
  }
  m_width = width;
  m_height = height;
  m_flags |= kOutputSizeKnown;
}

// After a conversion is dropped and until Prepare rebuilds it, this returns the inner read-back,
// whose format may differ from the keyframe's.
IplImage* vucKfRenderPlaneGPU::GetRenderedImage() {
  if (m_conversion && m_conversion->needsConversion) return m_conversion->converted;
  return m_inner.GetRenderedImage();
}

FptProjectionMatrix* vucKfRenderPlaneGPU::GetProjection() { return m_inner.GetProjection(); }

// The plane uses a single keyframe, slot 0, created by the first keyframe camera or pose that
// arrives.
void vucKfRenderPlaneGPU::EnsureKeyframeSlot() {
  if (m_inner.GetKeyframeCount() == 0) m_inner.SetInputNbKeyframeToBeDefined(1);
}

void vucKfRenderPlaneGPU::AssignKeyframeProjection(const FptProjectionMatrix& projection) {
  EnsureKeyframeSlot();
  m_inner.SetKeyframeProjection(0, projection);
  m_flags |= kKeyframeCameraKnown | kKeyframePoseKnown;
  // A new keyframe camera withdraws the image flag until SetKeyframeImage is called again;
  // SetKeyframePose leaves it set.
  m_flags &= ~kKeyframeImageSet;
}

void vucKfRenderPlaneGPU::SetKeyframeProjection(const FptProjectionMatrix& projection) {
  // The qualified name bypasses virtual dispatch, so an override in a derived class is not entered
  // from here.
  vucKfRenderPlaneGPU::AssignKeyframeProjection(projection);
}

void vucKfRenderPlaneGPU::SetKeyframeCameraFromRecord(const vusCameraParameterSet& set) {
  EnsureKeyframeSlot();
  m_inner.SetKeyframeCameraFromRecord(0, set);
  m_flags |= kKeyframeCameraKnown;
  m_flags &= ~kKeyframeImageSet;
}

void vucKfRenderPlaneGPU::SetKeyframeCamera(const vusCameraParameters& camera) {
  EnsureKeyframeSlot();
  m_inner.SetKeyframeCamera(0, camera);
  m_flags |= kKeyframeCameraKnown;
  m_flags &= ~kKeyframeImageSet;
}

void vucKfRenderPlaneGPU::SetKeyframePose(const double R[9], const double T[3]) {
  EnsureKeyframeSlot();
  m_inner.SetKeyframePose(0, R, T);
  m_flags |= kKeyframePoseKnown;
}

void vucKfRenderPlaneGPU::SetKeyframeImage(const IplImage* image) {
  if (!image) return;
  // Without a slot (no keyframe camera or pose given yet) there is nothing to fit the image to.
  if (m_inner.GetKeyframeCount() == 0) return;
  m_inner.SetKeyframeImage(0, image);
  // The conversion survives only if it still suits the new image: a converted image must match its
  // depth and channels, and without one the image must be 8-bit with three channels. A one-channel
  // image after a three-channel one therefore drops it.
  if (m_conversion && (m_conversion->needsConversion
                           ? (!m_conversion->converted ||
                              m_conversion->converted->depth != image->depth ||
                              m_conversion->converted->nChannels != image->nChannels)
                           : (image->depth != IPL_DEPTH_8U || image->nChannels != 3)))
    ReleaseConversion();  // rebuilt for the new format at the next Prepare
  m_flags |= kKeyframeImageSet;
}

void vucKfRenderPlaneGPU::SetPlaneSize(double planeWidth, double planeHeight) {
  vucKfRenderPlane::SetPlaneSize(planeWidth, planeHeight);
  m_cellsX = PlaneGridCells(planeWidth);
  m_cellsY = PlaneGridCells(planeHeight);
  vucMesh3DTextured* mesh = m_inner.GetMesh();
  // An equal vertex count lets the existing mesh be kept and its vertices moved; otherwise a new
  // mesh is handed over.
  if (!mesh || mesh->GetNbVertices() != static_cast<uint32_t>((m_cellsX + 1) * (m_cellsY + 1))) {
    m_inner.SetMesh(*CreatePlaneMesh(planeWidth, planeHeight, m_cellsX, m_cellsY));
  } else {
    // The grid is centred on the origin in the plane z = 0: width 30 with 12 cells puts x at -15,
    // -12.5 and so on up to 15.
    for (int i = 0; i <= m_cellsY; ++i)
      for (int j = 0; j <= m_cellsX; ++j)
        mesh->SetVertex(static_cast<uint32_t>(i * (m_cellsX + 1) + j),
                        j * planeWidth / m_cellsX - planeWidth / 2.0,
                        i * planeHeight / m_cellsY - planeHeight / 2.0, 0.0);
    mesh->ComputeBoundingBox();
    // Texture coordinates from a keyframe projection follow the moved vertices.
    if (m_inner.GetKeyframeCount() > 0) m_inner.InvalidateTexCoords();
  }
}

void vucKfRenderPlaneGPU::SetFrontalKeyframe(const IplImage* image, double planeWidth,
                                             double planeHeight) {
  if (!image) return;
  // Must come first, since it provides the mesh and the cell counts that the loop below indexes
  // with.
  SetPlaneSize(planeWidth, planeHeight);
  vucMesh3DTextured* mesh = m_inner.GetMesh();
  // The second coordinate runs against y: row 0, at -planeHeight / 2, gets 1 and the last row gets
  // 0.
  for (int i = 0; i <= m_cellsY; ++i)
    for (int j = 0; j <= m_cellsX; ++j)
      mesh->SetTexCoord(static_cast<uint32_t>(i * (m_cellsX + 1) + j),
                        static_cast<float>(static_cast<double>(j) / m_cellsX),
                        static_cast<float>(1.0 - static_cast<double>(i) / m_cellsY));
  m_inner.FixTexCoords();
  m_inner.SetTextureImage(image);
  ReleaseConversion();  // rebuilt for the image's format at the next Prepare
  m_flags |= kKeyframeCameraKnown | kKeyframePoseKnown | kKeyframeImageSet | kPlaneSizeKnown;
}

void vucKfRenderPlaneGPU::Prepare() {
  // Runs before the two images are looked up; if either is still null, no conversion is made and
  // the next Prepare tries again.
  m_inner.Prepare();
  const IplImage* texture = m_inner.GetTextureImage();
  const IplImage* output = m_inner.GetRenderedImage();
  if (!m_conversion && texture && output) {
    auto conversion = std::make_unique<Conversion>();
    conversion->needsRescale = texture->depth != output->depth;
    conversion->needsConversion =
        conversion->needsRescale || texture->nChannels != output->nChannels;
    double low, high;
    // low and high are read only after KfDepthRange succeeds. A range of 0 to 65535 would give
    // scale 257 and shift 0, taking 255 to 65535.
    if (conversion->needsRescale && KfDepthRange(texture->depth, low, high)) {
      conversion->scale = (high - low) / 255.0;
      conversion->shift = low;  // the 8-bit source starts at 0
    }
    if (conversion->needsConversion)
      conversion->converted = cvCreateImage(cvSize(output->width, output->height),
                                            texture->depth, texture->nChannels);
    m_conversion = std::move(conversion);
  }
  m_flags |= kOutputCreated;
}

void vucKfRenderPlaneGPU::Render(bool flag) {
  // Rebuilds a conversion dropped since the last frame, before its target is written below.
  Prepare();
  m_inner.Render(flag);
  if (!m_conversion || !m_conversion->needsConversion) return;
  const IplImage* output = m_inner.GetRenderedImage();
  if (!output || !m_conversion->converted) return;
  // Read-back channels in order, rescaled to the keyframe's depth; a fourth
  // channel the read-back lacks is zero.
  const cv::Mat source = cv::cvarrToMat(output);
  cv::Mat target = cv::cvarrToMat(m_conversion->converted);
  std::vector<cv::Mat> planes;
  cv::split(source, planes);
  const int channels = target.channels();
  std::vector<cv::Mat> converted(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    // A one-channel target takes just the first read-back channel, not a weighted mix of the
    // three.
    if (c < 3) {
      planes[static_cast<size_t>(c)].convertTo(converted[static_cast<size_t>(c)], target.depth(),
                                               m_conversion->scale, m_conversion->shift);
    } else {
      converted[static_cast<size_t>(c)] = cv::Mat::zeros(source.size(), target.depth());
    }
  }
  // The target already has the merged size and type, so the pixels land in the converted image
  // itself without reallocation.
  cv::merge(converted, target);
}
