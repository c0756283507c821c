#pragma once
// The sections below a target's KEYFRAMEMANAGER: KEYFRAME and its children
// CAMERAMLT, PLANAR_DETECTOR and KF_POINTING_DETECTION, whose keys are bound to
// the keyframe description (vusKeyframeDesc) and the records it owns, and the
// pointing area and group lists, one section per record of the page, in the
// page's order (index i of the sections is index i of the records).

#include <cstdint>
#include <memory>
#include <string>

#include "core/Config/vuCameraParameters.h"

class vucMesh3D;
#include "core/Configuration/vuEnumNames.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuPointingPage.h"
#include "tracker/RUD/Config/vuRUD_RecordConfig.h"

// ---------------------------------------------------------------------------
// CAMERAMLT

/// The keyframe description's camera set; keeps the set's values when built.
class vucCameraRUDConfig : public vucRUD_RecordConfig<vusCameraParameterSet> {
 public:
  explicit vucCameraRUDConfig(vusCameraParameterSet& camera);
  /// Equal model and size, each real within 1e-8, equal comments; with a
  /// binder that has a tolerance, the six bound values within it and nothing else.
  bool IsEqual(const vucRUD_Section& other) const override;
  /// Copies the set and marks the section loaded.
  void SetCameraRecord(const vusCameraParameterSet& camera);
  /// With a binder that has a tolerance: the six bound values alone, the
  /// loaded flag and binder kept; otherwise the base's copy.
  void CopyFrom(const vucRUD_Section& other) override;
};

/// Keys: MaxX, MaxY, FX, FY, PX, PY.
class vucCameraRUDBinder : public vucRUD_RecordBinder<vusCameraParameterSet> {
 public:
  /// focal: the FX and FY default of this program's build; tolerance: when
  /// positive, sections compare their six values within it alone.
  explicit vucCameraRUDBinder(double focal = 400.0, double tolerance = 0.0);
  double GetTolerance() const { return m_tolerance; }
  /// The six bound values of a and b within the tolerance.
  bool ValuesClose(const vusCameraParameterSet& a, const vusCameraParameterSet& b) const;
  static void CopyValues(const vusCameraParameterSet& from, vusCameraParameterSet& to);

 private:
  void DeclareKeys(vusCameraParameterSet* camera) override;

  double m_focal;
  double m_tolerance;
};

// ---------------------------------------------------------------------------
// PLANAR_DETECTOR

/// The keyframe description's planar-detector parameters; keeps the record's
/// values when built.
class vucPlanarDetectorConfig : public vucRUD_RecordConfig<vucPlanarDetectorParams> {
 public:
  explicit vucPlanarDetectorConfig(vucPlanarDetectorParams& params);
  /// The whole record equal, equal comments.
  bool IsEqual(const vucRUD_Section& other) const override;
  /// Copies a whole record into the bound one and marks the section loaded.
  void SetParams(const vucPlanarDetectorParams& params);
};

/// Keys in the order of the PLANAR_DETECTOR table. orientationAngleLimit and
/// projectedAreaRatioLimit are doubles of the record read and written as
/// floats ("%f"): the binder moves them through floats of its own.
class vucPlanarDetectorBinder : public vucRUD_RecordBinder<vucPlanarDetectorParams> {
 public:
  /// withAutoInitKeyframeKey: the IsAutoInitKeyframe key.
  explicit vucPlanarDetectorBinder(bool withAutoInitKeyframeKey = true);
  bool Read(vucXMLParser& parser) override;
  bool SetValue(const char* name, const char* text, int32_t index) override;
  void ResetToDefaults() override;
  const vucEnumNames& GetMethodNames() const { return m_methods; }

 private:
  void DeclareKeys(vucPlanarDetectorParams* params) override;
  /// The two floats into the bound record's doubles.
  void StoreLimits();

  vucEnumNames m_methods;
  vucPlanarDetectorParams* m_bound = nullptr;  // record of the section last bound
  bool m_withAutoInitKeyframeKey = true;
  float m_orientationAngleLimit = -1.0f;
  float m_projectedAreaRatioLimit = -1.0f;
};

// ---------------------------------------------------------------------------
// POINTING_DETECTION_AREA and its list

/// One zone of the page; the binder declares no defaults, so the zone keeps
/// its values until a file sets them.
class vucPointingDetectionAreaConfig : public vucRUD_RecordConfig<vusPointingZone> {
 public:
  explicit vucPointingDetectionAreaConfig(vusPointingZone& zone);
};

/// Keys: locU, locV, width, height, corrWinSizeLoc, corrWinSizeDec,
/// corrThreshLoc, corrThreshDec, searchAreaSize, ipdist, ipQuality,
/// detectionThreshold, objectString; none with a default.
class vucPointingDetectionAreaBinder : public vucRUD_RecordBinder<vusPointingZone> {
 public:
  vucPointingDetectionAreaBinder();

 private:
  void DeclareKeys(vusPointingZone* zone) override;
};

/// "POINTING_DETECTION_AREA_LIST" of POINTING_DETECTION_AREA elements over the
/// page's zones; the two lists change together.
class vucPointingDetectionAreaListConfig : public vucRUD_Section {
 public:
  /// One area section per zone already in the page.
  explicit vucPointingDetectionAreaListConfig(vusPointingPage& page);

  /// Appends a zone with its constructor's values and answers a section over it.
  vucConfigSection* CreateElement() override;
  void ClearElements() override;
  void Reset() override;
  void BeginLoad() override;
  /// Adds a copy of the zone; its index, -1 when refused.
  int32_t AddArea(const vusPointingZone& zone);
  /// Removes area index and its zone; false outside 0 .. count - 1.
  bool RemoveArea(int32_t index);
  /// Section list rebuilt from the page's zones (after the page was replaced).
  void RebuildElements();

 private:
  vusPointingPage& m_page;
};

// ---------------------------------------------------------------------------
// POINTING_DETECTION_GROUP and its list

/// One group of the page; keeps the group's texts when built.
class vucPointingDetectionGroupConfig : public vucRUD_RecordConfig<vusPointingGroup> {
 public:
  explicit vucPointingDetectionGroupConfig(vusPointingGroup& group);
};

/// Keys: objects, groupString.
class vucPointingDetectionGroupBinder : public vucRUD_RecordBinder<vusPointingGroup> {
 public:
  vucPointingDetectionGroupBinder();

 private:
  void DeclareKeys(vusPointingGroup* group) override;
};

/// "POINTING_DETECTION_GROUP_LIST" of POINTING_DETECTION_GROUP elements over
/// the page's groups; the two lists change together.
class vucPointingDetectionGroupListConfig : public vucRUD_Section {
 public:
  explicit vucPointingDetectionGroupListConfig(vusPointingPage& page);

  vucConfigSection* CreateElement() override;
  void ClearElements() override;
  void Reset() override;
  void BeginLoad() override;
  int32_t AddGroup(const vusPointingGroup& group);
  bool RemoveGroup(int32_t index);
  void RebuildElements();

 private:
  vusPointingPage& m_page;
};

// ---------------------------------------------------------------------------
// KF_POINTING_DETECTION

/// The keyframe description's pointing page, with the area and group lists.
class vucKfPointingDetectionConfig : public vucRUD_RecordConfig<vusPointingPage> {
 public:
  explicit vucKfPointingDetectionConfig(vusPointingPage& page);
  /// The loaded flag, the binder, the page's values and both lists.
  void CopyFrom(const vucRUD_Section& other) override;
  vucPointingDetectionAreaListConfig* GetAreaList() const;
  vucPointingDetectionGroupListConfig* GetGroupList() const;
};

/// Keys: IsPointingDetectionKeyframe, Keyframe, MaxMoveThreshold,
/// MaxZThreshold, YawThreshold, PitchThreshold.
class vucKfPointingDetectionBinder : public vucRUD_RecordBinder<vusPointingPage> {
 public:
  vucKfPointingDetectionBinder();

 private:
  void DeclareKeys(vusPointingPage* page) override;
};

// ---------------------------------------------------------------------------
// KEYFRAME

/// Section "KEYFRAME": a keyframe description of its own and the keyframe
/// image's file name; built with the description's values.
class vucKeyframeConfig : public vucRUD_Section {
 public:
  vucKeyframeConfig();
  /// Over a copy of the description.
  explicit vucKeyframeConfig(const vusKeyframeDesc& desc);

  vusKeyframeDesc& GetDesc() { return *m_desc; }
  const vusKeyframeDesc& GetDesc() const { return *m_desc; }
  std::string& GetImageName() { return m_imageName; }
  const std::string& GetImageName() const { return m_imageName; }
  vucCameraRUDConfig* GetCamera() const;
  vucPlanarDetectorConfig* GetPlanarDetector() const;
  vucKfPointingDetectionConfig* GetPointing() const;

  /// Descriptions (vusKeyframeDesc::Differs), image names, comments, children.
  bool IsEqual(const vucRUD_Section& other) const override;
  void CopyFrom(const vucRUD_Section& other) override;

  /// Loads folder + image name (no separator added) as the description's
  /// image; false, with a warning, when no such image loads.
  bool LoadKeyframeImage(const std::string& folder);
  /// Saves the description's image to folder + image name; false when it has
  /// no image or the save fails.
  bool SaveKeyframeImage(const std::string& folder) const;

 private:
  void CreateChildren();

  std::unique_ptr<vusKeyframeDesc> m_desc;  // children point into it
  std::string m_imageName;
};

/// Keys: Name, Image, PoseRot (9 doubles, identity), PoseTrans (3 doubles, 0),
/// Active.
class vucKeyFrameBinder : public vucTypedBinder<vucKeyframeConfig, vucRUDBinder> {
 public:
  /// withComputeIpOnRoi: the ComputeIP_OnROI key.
  explicit vucKeyFrameBinder(bool withComputeIpOnRoi = false);

 private:
  void DeclareKeys(vucKeyframeConfig* section) override;

  bool m_withComputeIpOnRoi = false;
};

// ---------------------------------------------------------------------------
// KEYFRAMEMANAGER

/// Results of vucKeyframeManagerConfig::AddKeyframe.
enum : int32_t {
  VU_ADD_KEYFRAME_NO_IMAGE = -1,
  VU_ADD_KEYFRAME_NO_GEOMETRY = -3,
  VU_ADD_KEYFRAME_OTHER_GEOMETRY = -4,
  VU_ADD_KEYFRAME_REFUSED = -5,
};

/// Section "KEYFRAMEMANAGER": the list of a target's KEYFRAME sections, the
/// camera of its keyframes and the target's mesh, which every keyframe's
/// description points at.
class vucKeyframeManagerConfig : public vucRUD_Section {
 public:
  vucKeyframeManagerConfig();
  ~vucKeyframeManagerConfig() override;
  /// A keyframe over the shared mesh.
  vucConfigSection* CreateElement() override;
  /// A keyframe taken is pointed at the shared mesh.
  bool AddChild(vucConfigSection* section) override;
  /// Null outside 0 .. count - 1.
  vucKeyframeConfig* GetKeyframe(int32_t index) const;
  vusKeyframeDesc* GetKeyframeDesc(int32_t index) const;
  /// Empty outside 0 .. count - 1.
  std::string GetKeyframeName(int32_t index) const;
  int32_t GetKeyframeCount() const { return GetChildCount(); }

  /// Keeps the camera; every keyframe whose CAMERAMLT was not loaded takes its
  /// current values and is marked loaded; the others take its lens model and
  /// distortion, which CAMERAMLT does not hold. With a six-value CAMERAMLT (a
  /// binder with a tolerance) a section that loaded none takes the current
  /// size, principal point and focal lengths alone; a loaded one is left as
  /// it is.
  void SetCamera(const vusCameraParameters& camera);
  /// Keeps the camera only.
  void SetCameraRecord(const vusCameraParameters& camera);
  const vusCameraParameters& GetCamera() const { return *m_camera; }
  /// Copies the mesh into the shared mesh and points every description at it.
  void SetMesh(const vucMesh3D& mesh);
  const vucMesh3D& GetMesh() const { return *m_mesh; }

  int32_t CountAutoInitKeyframes() const;
  int32_t CountNonAutoInitKeyframes() const;
  int32_t CountPointingKeyframes() const;
  /// The n-th keyframe among those of that kind; null when there are fewer.
  vusKeyframeDesc* GetAutoInitKeyframe(int32_t n) const;
  vucPlanarDetectorConfig* GetAutoInitDetectorConfig(int32_t n) const;
  vusKeyframeDesc* GetPointingKeyframe(int32_t n) const;
  vucKfPointingDetectionConfig* GetPointingSection(int32_t n) const;
  /// Adds a copy to the n-th pointing keyframe's list; the new index or -1.
  int32_t AddPointingArea(int32_t n, const vusPointingZone& zone);
  bool RemovePointingArea(int32_t n, int32_t area);
  int32_t AddPointingGroup(int32_t n, const vusPointingGroup& group);
  bool RemovePointingGroup(int32_t n, int32_t group);

  /// Points the description at the shared mesh, then adds a new keyframe over
  /// a copy of it, its CAMERAMLT from the description's camera (marked
  /// loaded), its image name "<name>.bmp". The new index, or
  /// VU_ADD_KEYFRAME_* with a warning (the description then unchanged).
  int32_t AddKeyframe(vusKeyframeDesc& desc);
  /// Exchanges two positions; false outside 0 .. count - 1.
  bool SwapKeyframes(int32_t i, int32_t j);

  /// Every keyframe's image from folder + its image name; false at the first failure.
  bool LoadKeyframeImages(const std::string& folder);
  /// Every keyframe's image into folder + its image name; false, with a
  /// warning, when any could not be written (the others are still written).
  bool SaveKeyframeImages(const std::string& folder) const;

  /// Cameras, meshes, then the keyframes in order.
  bool IsEqual(const vucRUD_Section& other) const override;
  /// Loaded flag, binder, camera, mesh, then a copy of every keyframe, each
  /// pointed at this manager's mesh.
  void CopyFrom(const vucRUD_Section& other) override;

 private:
  void PointAtMesh();

  std::unique_ptr<vusCameraParameters> m_camera;
  std::unique_ptr<vucMesh3D> m_mesh;
};
