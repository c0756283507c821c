#pragma once
// Pointing detection over the virtual buttons of one page (a keyframe of a
// planar target). The keyframe is rendered once into the frontal view of the
// plane (the reference image); every frame the camera frame is rectified into
// the same view with the current pose, each area checks whether its points
// are still there, and one of the activated areas is chosen as the pointed
// one. The concrete detectors differ in the renderers that rectify.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tracker/RUD/PointingDetection/vuRUD_AreaDescriptor.h"

struct vusKeyframeDesc;
struct vusCameraParameterSet;
class vucKfRenderPlane;

/// How SelectArea chooses among the activated areas (AreaSearchMode).
enum : int32_t {
  VU_PTDET_SEARCH_FROM_DOWNSIDE = 0,     ///< smallest locV (the topmost area)
  VU_PTDET_SEARCH_FROM_UPSIDE = 1,       ///< largest locV
  VU_PTDET_SEARCH_FROM_DECLAR_ORDER = 2, ///< first in declaration order
};

class vucRUD_PointingDetection {
 public:
  virtual ~vucRUD_PointingDetection();
  vucRUD_PointingDetection(const vucRUD_PointingDetection&) = delete;
  vucRUD_PointingDetection& operator=(const vucRUD_PointingDetection&) = delete;

  /// Rectifies the camera frame with the current pose; the rectified image
  /// (owned by the current renderer) or null.
  virtual IplImage* Detect(const IplImage* frame, const FptProjectionMatrix& projection) = 0;

  /// Renders the reference image of the keyframe over a plane of the given
  /// size and prepares the current renderer for the tracking camera.
  void Setup(const vusKeyframeDesc& keyframe, double planeWidth, double planeHeight,
             const vusCameraParameterSet& camera);
  /// Size of the reference image (0 x 0 without one).
  void GetReferenceSize(double& width, double& height) const;
  void SetName(const vusKeyframeDesc& keyframe);
  const std::string& GetName() const { return m_name; }
  /// Removes every area, the activation bits and the groups.
  void ClearAreas();
  void AddArea(int32_t locU, int32_t locV, int32_t width, int32_t height, int32_t corrWinSizeLoc,
               int32_t corrWinSizeDec, double corrThreshLoc, double corrThreshDec,
               int32_t searchAreaSize, double ipQuality, double ipdist, double detectionThreshold,
               const std::string& objectString);
  /// Replaces the groups; entries that name no area are dropped with a warning.
  void SetGroups(const std::vector<std::vector<int32_t>>& groups);
  /// Restricts detection to group g when there is one.
  void SelectGroup(uint32_t g);
  void ClearGroupSelection() { m_groupSelected = false; }
  bool IsGroupSelected() const { return m_groupSelected; }
  const std::vector<std::vector<int32_t>>& GetGroups() const { return m_groups; }
  /// Finds area i's points again with its current parameters.
  void UpdateArea(int i);
  int GetAreaCount() const { return static_cast<int>(m_areas.size()); }
  vucRUD_AreaDescriptor* GetArea(int i) { return m_areas[i].get(); }
  const vucRUD_AreaDescriptor* GetArea(int i) const { return m_areas[i].get(); }
  bool IsActivated(int i) const { return m_activated[i]; }

  /// One frame: the index of the pointed area, -1 when none.
  int Process(const IplImage* frame, const FptProjectionMatrix& projection, int32_t mode);
  /// Chooses among the activated areas by the search mode; -1 when none.
  int SelectArea(int32_t mode);
  int GetSelectedArea() const { return m_selectedArea; }

  /// Draws the areas and their points over the rectified frame (colour).
  void DrawDebugImage();
  IplImage* GetDebugImage() { return m_debugImage; }
  IplImage* GetReferenceImage() { return m_reference; }
  IplImage* GetCurrentImage() { return m_current; }

 protected:
  vucRUD_PointingDetection(std::unique_ptr<vucKfRenderPlane> referenceRenderer,
                           std::unique_ptr<vucKfRenderPlane> currentRenderer);

  /// The frame as 8-bit grey: the frame itself, or a converted copy kept here.
  const IplImage* GreyFrame(const IplImage* frame);
  /// Hands the frame (as grey) and the camera pose to the current renderer;
  /// null when there is no frame.
  vucKfRenderPlane* PrepareCurrentRenderer(const IplImage* frame,
                                           const FptProjectionMatrix& projection);

  std::string m_name;
  std::unique_ptr<vucKfRenderPlane> m_referenceRenderer;
  std::unique_ptr<vucKfRenderPlane> m_currentRenderer;
  std::vector<std::unique_ptr<vucRUD_AreaDescriptor>> m_areas;
  std::vector<bool> m_activated;
  int32_t m_selectedArea = -1;
  bool m_groupSelected = false;
  std::vector<std::vector<int32_t>> m_groups;
  uint32_t m_selectedGroup = 0;
  IplImage* m_reference = nullptr;  // owned by the reference renderer
  IplImage* m_current = nullptr;    // owned by the current renderer
  IplImage* m_debugImage = nullptr; // owned

 private:
  IplImage* m_greyFrame = nullptr;  // owned; colour frames converted
};
