#pragma once
// Frame module that corrects lens distortion with maps built once per
// configuration from the CAMERABASE intrinsics rescaled to the processing
// size (nearest-neighbour sampling, pixels from outside the frame become 0).
// The maps exist whether or not the correction is enabled, so switching it on
// at run time acts on the next frame; while disabled the frame is copied.

#include "video/Input/vuRUD_FrameModule.h"

struct vusRUD_InputContext;

/// Undistortion maps: for each pixel of the processing frame, the source
/// position to sample (mapX, mapY: 32-bit float, one channel, processing
/// size). spare: an 8-bit one-channel image of the capture size, the
/// destination of Remap when none is given. nearest: the same positions
/// rounded to whole pixels (16-bit x, y pairs), which Remap samples with: the
/// image library rounds float maps the same way for nearest-neighbour
/// sampling, only on every call. All null until Build.
struct vusUndistortMaps {
  float coefficients[4] = {0, 0, 0, 0};  ///< A1, A2 (radial), P1, P2 (tangential)
  IplImage* mapX = nullptr;
  IplImage* mapY = nullptr;
  IplImage* spare = nullptr;
  IplImage* nearest = nullptr;

  vusUndistortMaps() = default;
  ~vusUndistortMaps() { Release(); }
  vusUndistortMaps(const vusUndistortMaps&) = delete;
  vusUndistortMaps& operator=(const vusUndistortMaps&) = delete;

  /// Maps of the camera (fx, 0, px; 0, fy, py; 0, 0, 1) with the four
  /// coefficients, as the image library's undistortion with no rectification
  /// and the same camera for the result. intrinsics: PX, PY, FX, FY. False
  /// (nothing built) for a size below 1.
  bool Build(int captureWidth, int captureHeight, int processingWidth, int processingHeight,
             const double coefficients[4], const double intrinsics[4]);
  /// Nearest-neighbour remap with 0 outside; a null destination means the
  /// spare image. False when the maps are missing or the images do not fit them.
  bool Remap(const IplImage* source, IplImage* destination);
  void Release();
  bool IsBuilt() const { return mapX && mapY && nearest; }
};

class vucRUD_FrameDistortion : public vucRUD_FrameModule {
 public:
  vucRUD_FrameDistortion();
  ~vucRUD_FrameDistortion() override;

  /// Frees the buffer and the maps, then builds the maps: coefficients and
  /// intrinsics of CAMERABASE rescaled to the processing size (in sub-image
  /// mode the focal lengths rescaled to the capture size), capture size of the
  /// context's channel; enabled := PREPROCESSING Undistort. Without CAMERABASE
  /// or an open channel no maps are built and the frames are copied.
  void Configure(const vusRUD_InputContext& context);
  void Process() override;

  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  /// A1, A2, P1, P2 by index 0..3; -1.0 outside.
  double GetCoefficient(int index) const;
  const double* GetCoefficients() const { return m_coefficients; }
  /// A1, A2, P1, P2; the maps are not rebuilt.
  void SetCoefficients(const double coefficients[4]) {
    for (int i = 0; i < 4; ++i) m_coefficients[i] = coefficients[i];
  }
  const vusUndistortMaps* GetMaps() const { return m_maps.get(); }

 private:
  vucRUD_OwnedImageBuffer m_buffer;
  std::unique_ptr<vusUndistortMaps> m_maps;
  double m_coefficients[4] = {0, 0, 0, 0};
  bool m_enabled = false;
  bool m_mismatchWarned = false;
};
