#pragma once
// The video input graph of a tracking context: the capture module and the
// chain of frame modules that turn each captured frame into the grey,
// rescaled, flipped and undistorted frame the tracker processes, plus, with
// RENDERING HighQuality, a branch that keeps the flipped full-size frame for
// display.
//
//   capture -> gray -> rescale -> flip -> distortion -> toProcess
//      \-> hqFlip -> highQuality                 (HighQuality only)
//
// Thread: the tracking thread of the context builds, runs and reads it.

#include <cstdint>
#include <memory>

#include "video/Video/vuImageBuffer.h"

struct vusCameraParameters;
class vucModuleGraph;
class vucRUD_FrameDistortion;
class vucRUD_FrameFlip;
class vucRUD_FrameGrayConversion;
class vucRUD_FrameRescale;
class vucRUD_FrameToProcess;
class vucRUD_HighQualityFrame;
class vucRUD_SubImage;
class vucRUD_VideoCapture;
struct vusRUD_InputContext;

/// Camera intrinsics for MakeDisplayFrame, pixels of the processing frame.
struct vusRUD_DisplayCamera {
  double fx = 0, fy = 0, cx = 0, cy = 0;
};

class vucRUD_GraphInputManager {
 public:
  vucRUD_GraphInputManager();
  /// Destroy.
  ~vucRUD_GraphInputManager();
  vucRUD_GraphInputManager(const vucRUD_GraphInputManager&) = delete;
  vucRUD_GraphInputManager& operator=(const vucRUD_GraphInputManager&) = delete;

  /// Makes and configures the modules and links them into a new graph.
  void Build(const vusRUD_InputContext& context);
  /// One frame: the gray module reads the sub-image record (null: none), the
  /// graph runs from the capture module. Waits for a new frame.
  void Run(vucRUD_SubImage* subImage);
  /// Deletes every module, then the graph.
  void Destroy();

  int GetCaptureWidth() const;
  int GetCaptureHeight() const;
  /// The rescale module's output size, 0 without it.
  int GetProcessWidth() const;
  int GetProcessHeight() const;
  /// The current frame's time stamp (clock ticks), or -1 without a current
  /// frame: the end of the video.
  int64_t GetFrameTime() const;
  /// Copies the processing frame's image into the buffer's image, when both
  /// exist and have the same layout; false otherwise.
  bool CopyProcessedFrame(vusImageBuffer* buffer) const;
  /// The last processing frame, or the last full-size frame, or null (not owned).
  vusImageBuffer* GetProcessedImage() const;
  vusImageBuffer* GetHighQualityImage() const;
  /// Copies the last full-size frame into the caller's image of the same layout.
  bool CopyHighQualityImage(IplImage* destination) const;
  /// A new copy of the capture's current frame owned by the caller
  /// (cvReleaseImage), or null.
  IplImage* CopyCurrentFrame() const;
  /// The gray module's output image, or null.
  IplImage* GetGrayImage() const;
  void SetDistortionEnabled(bool enabled);
  bool IsDistortionEnabled() const;
  /// The distortion module's coefficients become the current set's A1, A2,
  /// P1, P2 (the maps stay as configured) and its enable flag `enabled`;
  /// nothing without the module.
  void SetDistortionCoefficients(const vusCameraParameters& camera, bool enabled);
  /// Coefficient A1, A2, P1, P2 by index; -1.0 without the distortion module.
  double GetDistortionCoefficient(int index) const;
  int GetFlipMode() const;
  int GetCaptureChannel() const;
  void ReleaseGrayImages();
  /// A new 8-bit grey image owned by the caller (cvReleaseImage): the grey
  /// frame at full height (a field is stretched back to frame height),
  /// undistorted with the given camera when the correction is on, and
  /// flipped like the processing frame. Null without a grey frame.
  IplImage* MakeDisplayFrame(const vusRUD_DisplayCamera& camera) const;

  vucModuleGraph* GetGraph() const { return m_graph.get(); }
  vucRUD_VideoCapture* GetCapture() const { return m_capture; }
  vucRUD_FrameGrayConversion* GetGray() const { return m_gray; }
  vucRUD_FrameRescale* GetRescale() const { return m_rescale; }
  vucRUD_FrameFlip* GetFlip() const { return m_flip; }
  vucRUD_FrameDistortion* GetDistortion() const { return m_distortion; }
  vucRUD_FrameToProcess* GetToProcess() const { return m_toProcess; }
  vucRUD_FrameDistortion* GetHighQualityDistortion() const { return m_hqDistortion; }
  vucRUD_FrameFlip* GetHighQualityFlip() const { return m_hqFlip; }
  vucRUD_HighQualityFrame* GetHighQuality() const { return m_highQuality; }

 private:
  /// Deletes the graph with its modules and forgets them.
  void Clear();

  // The graph owns the modules; the pointers name them for links and settings.
  std::unique_ptr<vucModuleGraph> m_graph;
  vucRUD_VideoCapture* m_capture = nullptr;
  vucRUD_FrameRescale* m_rescale = nullptr;
  vucRUD_FrameGrayConversion* m_gray = nullptr;
  vucRUD_FrameFlip* m_flip = nullptr;
  vucRUD_FrameDistortion* m_distortion = nullptr;
  vucRUD_FrameToProcess* m_toProcess = nullptr;
  vucRUD_FrameDistortion* m_hqDistortion = nullptr;
  vucRUD_FrameFlip* m_hqFlip = nullptr;
  vucRUD_HighQualityFrame* m_highQuality = nullptr;
};
