/*
 * Renders a planar target's keyframe as seen under a given projection and marks in the feature
 * table which points may be matched. RewarpKeyframe warps the whole keyframe into m_workImage,
 * while RewarpPatches renders a small window per point and copies it into that point's own patch;
 * both project the table first and leave their verdict in inside. Configure has to run before
 * either, because it creates the work image whose size is the output size of both renderers.
 */
#include "tracker/RUD/KeyframeRenders/vuRUD_PlanarKeyframeRenderer.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cmath>
#include <cstring>

#include "core/Config/vuCameraParameters.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_Picking.h"

const char* const kRewarpPatchWindow = "Rewarp Patch";
const char* const kImagePatchWindow = "Image Patch";

namespace {

constexpr int kMosaicScale = 4;
constexpr double kMosaicBackground = 0.0;

const char* const kNoRewarpTarget = "Keyframe rewarp: the tracking context has no target %d\n";
const char* const kNoRewarpSize = "Keyframe rewarp: no work image of %d x %d\n";

/// The intrinsics of a projection record as a camera record.
vusCameraParameters CameraOf(const FptProjectionMatrix& p) {
  vusCameraParameterSet set;
  KfCameraSetOf(p, set);
  vusCameraParameters camera;
  camera.SetCurrent(set);
  return camera;
}

// The cast truncates toward zero, so 2.5 gives 3, but values between -1.5 and 0.5 all give 0.
int Nearest(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

vucRUD_PlanarKeyframeRenderer::vucRUD_PlanarKeyframeRenderer()
    : m_wholeRenderer(std::make_unique<vucKfRenderPlaneCPU>()),
      m_patchRenderer(std::make_unique<vucKfRenderPlaneCPU>()) {}

vucRUD_PlanarKeyframeRenderer::~vucRUD_PlanarKeyframeRenderer() {
  if (m_workImage) cvReleaseImage(&m_workImage);
  if (m_mosaic) cvReleaseImage(&m_mosaic);
}

// A size that is not positive leaves the work image null, and both rewarp methods then mark every
// point as not inside.
void vucRUD_PlanarKeyframeRenderer::Configure(const vusRUD_TargetTrackingRecord& target,
                                              int width, int height) {
  m_cullAngle = target.faceCullAngle;
  m_planeWidth = target.planeWidth;
  m_planeHeight = target.planeHeight;
  if (m_workImage) cvReleaseImage(&m_workImage);
  m_workImage = nullptr;
  if (width > 0 && height > 0)
    m_workImage = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1);
  else
    LogConsoleProgramError(kNoRewarpSize, width, height);
}

bool vucRUD_PlanarKeyframeRenderer::Configure(const vucTrackingContext& context, int32_t t,
                                              int width, int height) {
  const vucMultiTargetConfig* multi = context.GetMultiTargetConfig();
  const vucTargetConfig* target = multi ? multi->GetTarget(t) : nullptr;
  if (!target || !target->GetTargetTracking()) {
    LogConsoleProgramError(kNoRewarpTarget, t);
    // Dropping the image keeps later rewarps from running with the previous target's settings,
    // which stay in the members.
    if (m_workImage) cvReleaseImage(&m_workImage);
    m_workImage = nullptr;
    return false;
  }
  Configure(target->GetTargetTracking()->GetRecord(), width, height);
  return true;
}

// Reads the output size from m_workImage, so callers must have checked it for null. The plane is
// the target's full size for a whole render and a by a for patches.
void vucRUD_PlanarKeyframeRenderer::SetUp(vucKfRenderPlaneCPU& renderer,
                                          const FptProjectionMatrix& P,
                                          const FptProjectionMatrix& K,
                                          const IplImage* keyframeImage, double planeWidth,
                                          double planeHeight) {
  renderer.SetKeyframeCamera(CameraOf(K));
  renderer.SetKeyframePose(K.R, K.T);
  renderer.SetPlaneSize(planeWidth, planeHeight);
  renderer.SetKeyframeImage(keyframeImage);
  renderer.SetCamera(CameraOf(P));
  renderer.SetPose(P.R, P.T);
  renderer.SetOutputSize(m_workImage->width, m_workImage->height);
}

void vucRUD_PlanarKeyframeRenderer::RewarpKeyframe(const FptProjectionMatrix& P,
                                                   const FptProjectionMatrix& K,
                                                   vucRUD_FeaturePointTable& table,
                                                   const IplImage* keyframeImage,
                                                   const vusRUD_Rect& region, int margin,
                                                   const vusRUD_Rect* output) {
  // Done before the early return, so the projected positions are current even when nothing is
  // rendered.
  table.ProjectAll(P);
  if (!m_workImage || !keyframeImage) {
    // Nothing rendered: no point may be matched against an older work image.
    for (int i = 0; i < table.GetCount(); ++i) table[i].inside = 0;
    return;
  }
  SetUp(*m_wholeRenderer, P, K, keyframeImage, m_planeWidth, m_planeHeight);
  // An x of -1 stands for no region: the whole keyframe is then used.
  if (region.x != -1)
    m_wholeRenderer->SetKeyframeROI(region.x, region.y, region.width, region.height);
  else
    m_wholeRenderer->ClearKeyframeROI();
  if (output)
    m_wholeRenderer->SetOutputROI(output->x, output->y, output->width, output->height);
  m_wholeRenderer->Render(true);
  m_wholeRenderer->ClearKeyframeROI();
  IplImage* rendered = m_wholeRenderer->GetRenderedImage();
  // cvCopy requires equal type and size on both sides.
  if (rendered && rendered->nChannels == 1 && rendered->depth == IPL_DEPTH_8U &&
      rendered->width == m_workImage->width && rendered->height == m_workImage->height) {
    if (rendered->roi) {
      // Black around the part rendered, as around the plane of a whole render.
      cvSetZero(m_workImage);
      cvSetImageROI(m_workImage, cvGetImageROI(rendered));
      cvCopy(rendered, m_workImage);
      cvResetImageROI(m_workImage);
    } else {
      cvCopy(rendered, m_workImage);
    }
  }
  // The output window is cleared only now because the copy above takes its position from
  // rendered->roi.
  m_wholeRenderer->ClearOutputROI();

  const int W = keyframeImage->width, H = keyframeImage->height;
  for (int i = 0; i < table.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = table[i];
    const int x = Nearest(p.projU), y = Nearest(p.projV);
    // With margin 8 and a width of 640, x must lie from 10 to 630.
    p.inside = p.valid && margin + 1 < x && x < W - margin - 1 && margin + 1 < y &&
               y < H - margin - 1;
  }
  if (m_debugWindows) m_debugWindows->ShowCopy(kRewarpPatchWindow, m_workImage);
}

// Half the diagonal of an a by a square, rounded up to whole pixels with a little slack, so the
// square fits at any rotation about its centre. For a = 16 the half diagonal is 11.3 and the
// margins are 12 and 13; for a = 15 both are 12.
void vucRUD_PlanarKeyframeRenderer::PatchMargins(int a, int& nearMargin, int& farMargin) {
  nearMargin = static_cast<int>(std::sqrt(2.0) * a + 3.0) / 2;
  farMargin = static_cast<int>(std::sqrt(2.0) * a + 4.0) / 2;
}

// Points that fail the facing or border tests get inside = 0 and keep their old patch. A positive
// selectSize switches to tests that use that size for the keyframe window and the margins; the
// rendered window stays a by a.
void vucRUD_PlanarKeyframeRenderer::RewarpPatches(const FptProjectionMatrix& P,
                                                  const FptProjectionMatrix& K,
                                                  vucRUD_FeaturePointTable& table,
                                                  const IplImage* keyframeImage, int a,
                                                  bool shared, int selectSize) {
  table.ProjectAll(P);
  if (!m_workImage || !keyframeImage || a < 1) {
    for (int i = 0; i < table.GetCount(); ++i) table[i].inside = 0;
    return;
  }
  vucKfRenderPlaneCPU& renderer = *m_patchRenderer;
  SetUp(renderer, P, K, keyframeImage, a, a);

  const int W = keyframeImage->width, H = keyframeImage->height;
  const int workW = m_workImage->width, workH = m_workImage->height;
  double origin[3], view[3] = {0.0, 0.0, 0.0};
  // One ray through the image centre serves as the viewing direction for all points, so the facing
  // test does not vary with a point's position.
  if (selectSize > 0)
    PickingViewRay(P, workW / 2, workH / 2, origin, view);
  else
    PickingViewRay(P, W / 2, H / 2, origin, view);
  const int h = a / 2;
  // For unit vectors, facing is the cosine between the normal and the direction back to the
  // camera. A cull angle of 60 degrees gives about 0.5, so faces turned away further are skipped.
  const double c = std::cos(m_cullAngle * 3.14159 / 180.0);
  int r1 = 0, r2 = 0;
  PatchMargins(selectSize > 0 ? selectSize : a, r1, r2);
  const int half = selectSize / 2;
  bool fill = true, recompute = true;
  for (int i = 0; i < table.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = table[i];
    const double* n = p.normal;
    const double facing = -(n[0] * view[0] + n[1] * view[1] + n[2] * view[2]);
    const double px = p.projU, py = p.projV, kx = p.u, ky = p.v;
    // With selectSize, the keyframe point is tested against the keyframe and the projected point
    // against the work image. Without it, both use the keyframe's size: for a = 16 and W = 640, px
    // must lie between 8 and 630 and kx between 12 and 627.
    const bool render =
        selectSize > 0
            ? c <= facing && p.valid && kx - half > 0 && kx + half < W && ky - half > 0 &&
                  ky + half < H && r1 < px && px < workW - r2 && r1 < py && py < workH - r2
            : c <= facing && p.valid && px - h > 0 && px + h + 2 < W && py - h > 0 &&
                  py + h + 2 < H && r1 < kx && kx < W - r2 && r1 < ky && ky < H - r2;
    if (!render) {
      p.inside = 0;
      continue;
    }
    // Rounds the window's corner to whole pixels: a = 16 and px = 100.3 give columns 92 to 107.
    renderer.SetOutputROI(static_cast<int>(px - h + 0.5), static_cast<int>(py - h + 0.5), a, a);
    renderer.RenderPlane(n[0], n[1], n[2], p.planeOffset, recompute, fill);
    // Only the first point rendered asks for fill; in later windows, pixels whose source lies
    // outside the keyframe keep their values.
    fill = false;
    // With shared, the homography of the first rendered point serves all the following ones, which
    // suits points on one plane. Skipped points never reach this line, so they cannot use up the
    // recomputation.
    if (shared) recompute = false;
    IplImage* patch = p.EnsurePatch(a, a);
    IplImage* output = renderer.GetRenderedImage();
    // A window cut by the work image's border (smaller than the keyframe image)
    // leaves the patch unwritten: the point is not matched then.
    p.inside = 0;
    if (patch && output && output->roi && output->roi->width == a && output->roi->height == a &&
        output->nChannels == 1 && output->depth == IPL_DEPTH_8U && !patch->roi) {
      // The rendered window's rows straight into the patch's (as cvCopy would).
      const char* from = output->imageData +
                         static_cast<size_t>(output->roi->yOffset) * output->widthStep +
                         output->roi->xOffset;
      // Copies row by row because widthStep may include padding and differs between the two
      // images.
      for (int y = 0; y < a; ++y)
        std::memcpy(patch->imageData + static_cast<size_t>(y) * patch->widthStep,
                    from + static_cast<size_t>(y) * output->widthStep, a);
      p.inside = 1;
    }
    renderer.ClearOutputROI();
  }
  if (m_debugWindows) ShowMosaic(table, a);
}

// Needs m_workImage and m_debugWindows to be non-null; RewarpPatches has checked both before
// calling.
void vucRUD_PlanarKeyframeRenderer::ShowMosaic(const vucRUD_FeaturePointTable& table, int a) {
  // Made once per work image size.
  if (m_mosaic && (m_mosaic->width != kMosaicScale * m_workImage->width ||
                   m_mosaic->height != kMosaicScale * m_workImage->height))
    cvReleaseImage(&m_mosaic);
  // cvReleaseImage sets the pointer to null, so a mosaic of the wrong size is created anew here.
  if (!m_mosaic)
    m_mosaic = cvCreateImage(cvSize(kMosaicScale * m_workImage->width,
                                    kMosaicScale * m_workImage->height),
                             m_workImage->depth, m_workImage->nChannels);
  if (!m_mosaic) return;
  cv::Mat mosaic = cv::cvarrToMat(m_mosaic);
  mosaic.setTo(cv::Scalar::all(kMosaicBackground));
  const int h = a / 2;
  for (int i = 0; i < table.GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = table[i];
    const IplImage* patch = p.GetPatch();
    if (!p.valid || !p.inside || !patch) continue;
    // Positions are scaled by 4 but patches keep their size, which spreads neighbours apart: projU
    // = 50 with a = 16 starts at column 192.
    const cv::Rect region(static_cast<int>(kMosaicScale * p.projU - h),
                          static_cast<int>(kMosaicScale * p.projV - h), a, a);
    // Patches that touch or cross the border are left out, since taking a region beyond the mosaic
    // would raise an OpenCV error.
    if (region.x <= 0 || region.y <= 0 || region.x + a >= mosaic.cols ||
        region.y + a >= mosaic.rows)
      continue;
    const cv::Mat source = cv::cvarrToMat(patch);
    if (source.size() == region.size() && source.type() == mosaic.type())
      source.copyTo(mosaic(region));
  }
  m_debugWindows->ShowCopy(kImagePatchWindow, m_mosaic);
}
