#pragma once
// Optical-flow points of a tracked object: up to kMaxPoints corners sampled on
// the object in one frame, back-projected onto its model, then followed from
// frame to frame with pyramidal Lucas-Kanade flow on reduced images. The
// survivors are written as 2D/3D matches into the destination array.

#include <cstdint>
#include <memory>

#include "geometry/Minimizer/vuPointMatch.h"

typedef struct _IplImage IplImage;
class FptProjectionMatrix;
class vucMesh3D;
class vucVoxelOBBTreeMesh;

/// Model point under pixel (u, v) (processing-frame pixels) seen from the
/// pose; -1 when the view ray misses the model.
typedef int (*vuFlowPickFunction)(double point[3], double u, double v,
                                  const FptProjectionMatrix& pose, vucMesh3D* mesh,
                                  vucVoxelOBBTreeMesh* tree, int option);

/// The KLTENGINE settings the flow uses (defaults of its binder).
struct vusFlowSettings {
  int processingImageWidth = 160;   ///< flow image size
  int processingImageHeight = 120;
  double ipQuality = 0.01;          ///< corner quality relative to the best corner
  double ipMinDist = 3.0;           ///< flow pixels
  int kltWinSize = 3;               ///< half window: the window is 2 w + 1 square
  int kltPyrLevelNumber = 3;        ///< highest pyramid level
};

class vucRUD_FlowPoints {
 public:
  static constexpr int kMaxPoints = 1000;

  vucRUD_FlowPoints();
  ~vucRUD_FlowPoints();
  vucRUD_FlowPoints(const vucRUD_FlowPoints&) = delete;
  vucRUD_FlowPoints& operator=(const vucRUD_FlowPoints&) = delete;

  /// Sets the flow size and parameters for a processing frame of the given size
  /// and creates the images.
  void Configure(const vusFlowSettings& settings, int processingWidth, int processingHeight);
  /// Ray-casting routine of the back-projection (the tracking application's).
  void SetPickFunction(vuFlowPickFunction pick) { m_pick = pick; }
  /// Where the matches go (at least kMaxPoints records); not owned.
  void SetDestination(vusPointMatch* destination) { m_destination = destination; }
  /// Corners wanted by the next Sample, cut to kMaxPoints.
  void SetPointCount(int count) { m_count = count; }
  int GetPointCount() const { return m_count; }

  /// Picks corners of the frame (8-bit grey) in the region (processing-frame
  /// pixels) and keeps those that hit the model. False when no destination is
  /// set, the flow is not configured or the frame is missing or of another type.
  bool Sample(const IplImage* frame, int x, int y, int width, int height,
              const FptProjectionMatrix& pose, vucMesh3D* mesh, vucVoxelOBBTreeMesh* tree,
              int option);
  /// Keeps the sampled points that hit the model; returns their number.
  int BackProject(const FptProjectionMatrix& pose, vucMesh3D* mesh, vucVoxelOBBTreeMesh* tree,
                  int option);
  /// Follows the points into the frame (8-bit grey), writes the survivors (u,
  /// v in processing-frame pixels) into the destination and returns their
  /// number; 0, points kept, for a missing frame or one of another type.
  int Track(const IplImage* frame);
  /// Bit 0: the previous pyramid is built (set by Track, cleared by Sample).
  int32_t GetFlags() const { return m_flags; }

  double ScaleX() const { return m_scaleX; }
  double ScaleY() const { return m_scaleY; }
  /// The current point positions (flow pixels), x then y.
  const float* Points() const { return m_previousPoints; }

 private:
  struct Images;

  int m_flowWidth = 0, m_flowHeight = 0;
  double m_scaleX = 1.0, m_scaleY = 1.0;
  std::unique_ptr<Images> m_images;
  float m_pointsA[2 * kMaxPoints];
  float m_pointsB[2 * kMaxPoints];
  float* m_previousPoints = m_pointsA;
  float* m_currentPoints = m_pointsB;
  int32_t m_flags = 0;  // bit 0: the previous pyramid is built
  int32_t m_count = kMaxPoints;
  vusPointMatch* m_destination = nullptr;
  int m_windowSize = 3;
  int m_pyramidLevels = 3;
  double m_quality = 0.01;
  double m_minDistance = 3.0;
  uint8_t m_status[kMaxPoints];
  vuFlowPickFunction m_pick = nullptr;
  bool m_noPickLogged = false;
};
