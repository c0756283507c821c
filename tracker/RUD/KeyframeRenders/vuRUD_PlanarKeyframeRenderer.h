#pragma once
// Brings a keyframe into the current view before its points are matched, so
// that correlation patches look alike: either the keyframe's plane rendered
// whole from the current pose into a work image the size of the camera frame,
// or one small square patch per feature point rendered through that point's
// own local plane (3D objects whose points lie on different facets).

#include <cstdint>
#include <memory>

typedef struct _IplImage IplImage;
class FptProjectionMatrix;
class vucKfRenderPlaneCPU;
class vucRUD_DebugWindows;
class vucRUD_FeaturePointTable;
struct vusRUD_Rect;
struct vusRUD_TargetTrackingRecord;
class vucTrackingContext;

extern const char* const kRewarpPatchWindow;  ///< "Rewarp Patch": the whole rewarp
extern const char* const kImagePatchWindow;   ///< "Image Patch": the patch mosaic

class vucRUD_PlanarKeyframeRenderer {
 public:
  vucRUD_PlanarKeyframeRenderer();
  ~vucRUD_PlanarKeyframeRenderer();
  vucRUD_PlanarKeyframeRenderer(const vucRUD_PlanarKeyframeRenderer&) = delete;
  vucRUD_PlanarKeyframeRenderer& operator=(const vucRUD_PlanarKeyframeRenderer&) = delete;

  /// The target's face-cull angle (degrees) and plane size; a new 8-bit
  /// one-channel work image of the camera frame's size (none, with a line on
  /// standard error, when a side is not positive).
  void Configure(const vusRUD_TargetTrackingRecord& target, int width, int height);
  /// The same with the TARGET_TRACKING section of a target of the context;
  /// false, with a line on standard error and no work image, when it has no
  /// such target.
  bool Configure(const vucTrackingContext& context, int32_t target, int width, int height);
  /// The work image (result of the whole rewarp); null before Configure.
  IplImage* GetImage() const { return m_workImage; }

  /// Whole rewarp of the keyframe image (taken at projection K) as seen from
  /// P; region is the keyframe's region of interest (x = -1: none). Every
  /// valid point gets its projected position, and is inside when it lies more
  /// than margin + 1 pixels within the keyframe image's borders. `output`,
  /// when given, is the only part of the work image rendered anew.
  void RewarpKeyframe(const FptProjectionMatrix& P, const FptProjectionMatrix& K,
                      vucRUD_FeaturePointTable& table, const IplImage* keyframeImage,
                      const vusRUD_Rect& region, int margin,
                      const vusRUD_Rect* output = nullptr);
  /// Patch rewarp: each valid point that faces the camera within the cull
  /// angle and whose a x a patch fits both images gets its patch (8-bit
  /// one-channel) rendered through its local plane and its inside flag; the
  /// others are outside. With shared (planar targets) the first rendered
  /// point's homography serves for all. selectSize N > 0 chooses the points
  /// as a rewarp of N x N squares does instead: keyframe position N / 2 inside
  /// the keyframe image, rendered position inside PatchMargins(N) of the work image.
  void RewarpPatches(const FptProjectionMatrix& P, const FptProjectionMatrix& K,
                     vucRUD_FeaturePointTable& table, const IplImage* keyframeImage, int a,
                     bool shared, int selectSize = 0);

  /// Margins a point's rendered position keeps from the left and top, and
  /// from the right and bottom, for its a x a patch (turned up to 45
  /// degrees) to be rendered: (int)(sqrt(2) a + 3) / 2 and (int)(sqrt(2) a + 4) / 2.
  static void PatchMargins(int a, int& nearMargin, int& farMargin);

  double GetCullAngle() const { return m_cullAngle; }

  /// Debug: each whole rewarp shows the work image in "Rewarp Patch", each
  /// patch rewarp shows the patches at four times their projected positions
  /// in "Image Patch". The windows are the caller's and are shown on the
  /// thread that rewarps; null (the default) turns debug off.
  void SetDebugWindows(vucRUD_DebugWindows* windows) { m_debugWindows = windows; }
  vucRUD_DebugWindows* GetDebugWindows() const { return m_debugWindows; }
  /// The patch mosaic of the last patch rewarp with debug on (8-bit one
  /// channel, 4 x the work image's size); null before.
  const IplImage* GetMosaic() const { return m_mosaic; }

 private:
  void ShowMosaic(const vucRUD_FeaturePointTable& table, int a);
  void SetUp(vucKfRenderPlaneCPU& renderer, const FptProjectionMatrix& P,
             const FptProjectionMatrix& K, const IplImage* keyframeImage, double planeWidth,
             double planeHeight);

  double m_cullAngle = 89.9;
  IplImage* m_workImage = nullptr;  // owned
  std::unique_ptr<vucKfRenderPlaneCPU> m_wholeRenderer;
  double m_planeWidth = 0.0;
  double m_planeHeight = 0.0;
  std::unique_ptr<vucKfRenderPlaneCPU> m_patchRenderer;
  IplImage* m_mosaic = nullptr;  // owned
  vucRUD_DebugWindows* m_debugWindows = nullptr;
};
