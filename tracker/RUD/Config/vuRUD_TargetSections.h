#pragma once
// The sections every target carries: TARGET and its children TARGET_TRACKING,
// AUTO_INITIALIZATION, FACE_DETECTOR (also read as FACE_TRACKING),
// KEYFRAMEMANAGER, INITIALIZATION, INTEREST_POINTS, CORRELATION, MINIMIZATION,
// MOVE_DETECTOR, POINTING_DETECTION and KLTENGINE; the XML MULTI_TARGET list of
// targets; and the INI form of TARGET_TRACKING. Each binds its keys to a plain
// record and, but for TARGET, applies its binder's defaults when built.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Configuration/vuEnumNames.h"
#include "tracker/RUD/Config/vuRUD_RecordConfig.h"

/// TARGET_TRACKING TargetType values.
enum : int32_t {
  VU_TARGET_PLANAR_AUTOINIT = 0,
  VU_TARGET_FACE_AUTOINIT = 1,
  VU_TARGET_PLANAR = 2,
  VU_TARGET_CLASSIC_3D = 3,
  VU_TARGET_UNDEFINED = 4,
};

/// A plane target (found by recognition or placed): no model file to load.
inline bool IsPlanarTargetType(int32_t targetType) {
  return targetType == VU_TARGET_PLANAR_AUTOINIT || targetType == VU_TARGET_PLANAR;
}

/// Rectangles of TARGET_TRACKING ExclusionRectangles: 4 of 4 floats.
constexpr int32_t VU_EXCLUSION_RECTANGLE_VALUES = 16;
/// Bounds of MaxNumberOfOnlineKeyframes.
constexpr int32_t VU_MAX_ONLINE_KEYFRAMES = 300;

/// The TargetType names of both TARGET_TRACKING forms; withPanorama puts
/// "PANORAMA_TAGET" at 4 and "UNDEFINED_TARGET" at 5.
void AddTargetTypeNames(vucEnumNames& names, bool withPanorama = false);

// ---------------------------------------------------------------------------
// TARGET_TRACKING, XML form

struct vusRUD_TargetTrackingRecord {
  int32_t targetType = VU_TARGET_UNDEFINED;
  std::string model;  ///< model file, in the MODEL_PATH folder
  double planeWidth = -1.0;  ///< size of a planar target
  double planeHeight = -1.0;
  double modelScaleX = 1.0;
  double modelScaleY = 1.0;
  double modelScaleZ = 1.0;
  std::string onlineKeyframesEnabled = "FALSE";
  int32_t onlineKeyframeCreationThreshold = 12;
  bool autoDeleteOnlineKeyframes = false;
  int32_t maxNumberOfOnlineKeyframes = VU_MAX_ONLINE_KEYFRAMES;
  double onlineKeyframeCreationAngle = 40.0;
  int32_t onlineKeyframeCreationDistance = 500;
  int32_t maxIterNbPreviousOnly = 12;
  int32_t failureThresholdP = 6;
  int32_t failureThresholdKMatch = 12;
  int32_t failureThresholdKPoseEst = 12;
  double reRenderWinSizeRatio = 1.5;  ///< key of the binder's withReRenderRatio option
  double faceCullAngle = 89.9;
  int32_t keyframeSwitchBias = 0;
  bool useGPUforBackProjection = false;
  bool pickNearestFacet = false;
  bool autoInitUseQualityAnalysis = false;
  int32_t nbFrameToDrawAutoInitObject = 0;
  int32_t integralPlanarReprojection = 0;
  double switchReprojectionModeThreshold = 0.25;
  bool preferOfflineInfo = false;
  double differenceOnOff = 15.0;
  float exclusionRectangles[VU_EXCLUSION_RECTANGLE_VALUES] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                              -1, -1, -1, -1, -1, -1, -1, -1};
  bool useP3PRansacKFPoseEst = true;
  double kfPoseEstRansacThresh = 5.0;
  int32_t kfPoseEstMaxRansacIter = 50;
  bool useP3PRansacPKFPoseEst = true;
  double pkfPoseEstRansacThresh = 5.0;
  int32_t pkfPoseEstMaxRansacIter = 50;
  bool useKLTRecursiveTracking = true;
};

class vucTargetTrackingConfig : public vucRUD_RecordConfig<vusRUD_TargetTrackingRecord> {
 public:
  vucTargetTrackingConfig();
  /// Also warns of a plane target's size given as zero or less (kept as read).
  bool Load(vucXMLParser& parser) override;
};

class vucTargetTrackingBinder : public vucRUD_RecordBinder<vusRUD_TargetTrackingRecord> {
 public:
  /// withPanoramaType: the TargetType table with PANORAMA_TAGET (default
  /// UNDEFINED_TARGET, 5); withModelScaleZ: the ModelScaleZ key;
  /// withReRenderRatio: the ReRenderWinSizeRatio key.
  explicit vucTargetTrackingBinder(bool withPanoramaType = false, bool withModelScaleZ = true,
                                   bool withReRenderRatio = false);
  const vucEnumNames& GetTargetTypeNames() const { return m_targetTypes; }

 private:
  void DeclareKeys(vusRUD_TargetTrackingRecord* record) override;

  vucEnumNames m_targetTypes;
  int32_t m_undefinedType;
  bool m_withModelScaleZ;
  bool m_withReRenderRatio;
};

// ---------------------------------------------------------------------------
// TARGET_TRACKING, INI form

struct vusRUD_TargetTrackingIniRecord {
  int32_t targetType = VU_TARGET_UNDEFINED;
  double planeWidth = 1.0;
  double planeHeight = 1.0;
  bool preferOfflineInfo = false;
  int32_t maxIterNbPreviousOnly = 3;
  std::string keyframesFile = "Keyframes.kf";  ///< keyframe list, in the KEYFRAME_PATH folder
  std::string model = "Wireframe.x.pts";
  double modelScaleX = 1.0;
  double modelScaleY = 1.0;
  std::string onlineKeyframesEnabled = "FALSE";
  int32_t onlineKeyframeCreationThreshold = 12;
  int32_t failureThresholdKMatch = 12;
  int32_t failureThresholdKPoseEst = 12;
  double reRenderWinSizeRatio = 1.5;  ///< key of the binder's withReRenderRatio option
  double faceCullAngle = 89.9;
  double differenceOnOff = 15.0;
  bool useOfflineKeyframesModelROI = false;
  int32_t keyframeSwitchBias = 0;
  bool autoDeleteOnlineKeyframes = false;
  int32_t maxNumberOfOnlineKeyframes = VU_MAX_ONLINE_KEYFRAMES;
  int32_t failureThresholdP = 1;
  bool useGPUforBackProjection = false;
  bool pickNearestFacet = false;
  bool autoInitUseQualityAnalysis = false;
  int32_t nbFrameToDrawAutoInitObject = 0;
  int32_t integralPlanarReprojection = 0;
  double switchReprojectionModeThreshold = 0.25;
  double onlineKeyframeCreationAngle = 40.0;
  int32_t onlineKeyframeCreationDistance = 500;
  std::vector<std::string> keyframeList;  ///< keyframe file names read from KeyframesFile
};

/// Longest line of a keyframe list file, line end included.
constexpr int32_t VU_KEYFRAME_LIST_LINE_MAX = 254;

class vucTargetTrackingConfigIni : public vucRUD_RecordConfig<vusRUD_TargetTrackingIniRecord> {
 public:
  vucTargetTrackingConfigIni();
  /// The keys' defaults and an empty keyframe list.
  void Reset() override;
  /// Also warns of a plane target's size given as zero or less (kept as read).
  bool Load(vucXMLParser& parser) override;
  /// The keyframe list from KeyframesFile: blanks and line ends dropped, lines
  /// of two characters or fewer skipped; a missing file leaves it empty. Then
  /// OnlineKeyframesEnabled "TRUE" becomes "MODE_INLIERS". A line longer than
  /// the limit is read in pieces of the limit, each a line, its cause on
  /// standard error. Always true.
  bool ReadKeyframeList();
  /// Every key the XML form shares (TargetType to OnlineKeyframeCreationDistance).
  void CopyToXmlSection(vucTargetTrackingConfig& xml) const;
  /// The section into an INI file, then its keys one per line; false when the
  /// file cannot be written.
  bool WriteTargetIni(const std::string& path);
  /// Appends the name to KeyframesFile and to the list; false without a file.
  bool AppendKeyframe(const std::string& name);
  /// Empties the list and KeyframesFile (when named); false when it cannot be created.
  bool ResetKeyframeList();
};

class vucTargetTrackingIniBinder : public vucRUD_RecordBinder<vusRUD_TargetTrackingIniRecord> {
 public:
  explicit vucTargetTrackingIniBinder(bool withPanoramaType = false, bool withReRenderRatio = false);

 private:
  void DeclareKeys(vusRUD_TargetTrackingIniRecord* record) override;

  vucEnumNames m_targetTypes;
  int32_t m_undefinedType;
  bool m_withReRenderRatio;
};

// ---------------------------------------------------------------------------
// AUTO_INITIALIZATION

struct vusRUD_AutoInitializationRecord {
  std::string fileModelsAndParameters = "Default.ai";  ///< in the AUTOINIT_PATH folder
  bool useObjectDetectionForAutoInit = false;
  bool generateTranslatedKeyframe = true;
  bool useGpu = false;
  bool verboseComputation = false;
  std::string searchMode = "PREVIOUS_THEN_DECLAR_ORDER";  ///< read by the object-detection manager
  bool initWithCurrentFrame = false;
  bool checkUpsideNormal = false;
  int32_t nbrOfDetectionByFrame = 5;
  bool fastInitialization = true;  ///< key of the binder's FastInitialization option
  /// Run time, not a key: detectors of the object's object-detection manager.
  int32_t detectorCount = 0;
};

class vucAutoInitializationConfig : public vucRUD_RecordConfig<vusRUD_AutoInitializationRecord> {
 public:
  vucAutoInitializationConfig();
};

class vucAutoInitializationBinder : public vucRUD_RecordBinder<vusRUD_AutoInitializationRecord> {
 public:
  /// withFastInitialization: the FastInitialization key and no NbrOfDetectionByFrame.
  explicit vucAutoInitializationBinder(bool withFastInitialization = false);

 private:
  void DeclareKeys(vusRUD_AutoInitializationRecord* record) override;

  bool m_withFastInitialization;
};

// ---------------------------------------------------------------------------
// FACE_DETECTOR

/// FACE_DETECTOR faceOrientationMode values.
enum : int32_t {
  VU_FACE_UNDEFINED_MODE = 0,
  VU_FACE_EYE_TOWARD_CAMERA = 1,
  VU_FACE_EYE_TOWARD_FIXED_POINT = 2,
};

struct vusRUD_FaceTrackingRecord {
  bool useFaceDetector = false;
  int32_t faceScaleFactor = 180;
  int32_t faceZAdjust = 20;
  uint32_t faceImageRotate = 0;
  uint32_t minFaceSize = 20;
  uint32_t faceHeadPosXMin = 0;
  uint32_t faceHeadPosXMax = 0xFFFFFFFFu;
  uint32_t faceHeadPosYMin = 0;
  uint32_t faceHeadPosYMax = 0xFFFFFFFFu;
  std::string headCascadeClassifier = "haarcascade_frontalface_alt2.xml";  ///< FACETRACKING_PATH
  std::string eyeRCascadeClassifier;
  std::string eyeLCascadeClassifier;
  std::string mouthCascadeClassifier;
  std::string noseCascadeClassifier;
  int32_t typeAutoInit = 2;
  int32_t faceOrientationMode = VU_FACE_UNDEFINED_MODE;
  double faceFixedPitch = 0.0;
  int32_t newInitDelay = 5;
  std::string indicePointFeature;  ///< feature-point index file
  bool useFullResolution = false;
  int32_t acceptedPointsThreshold = 20;
  double correlationThreshold = 0.6;
  double ipQuality = 0.1;

  /// The file names of the record, with their keys (cascades, then the
  /// feature-point index file).
  std::vector<std::pair<std::string*, const char*>> FileNames() {
    return {{&headCascadeClassifier, "headCascadeClassifier"},
            {&eyeRCascadeClassifier, "eyeRCascadeClassifier"},
            {&eyeLCascadeClassifier, "eyeLCascadeClassifier"},
            {&mouthCascadeClassifier, "mouthCascadeClassifier"},
            {&noseCascadeClassifier, "noseCascadeClassifier"},
            {&indicePointFeature, "indicePointFeature"}};
  }
};

/// Section "FACE_DETECTOR", also read under the alias "FACE_TRACKING".
class vucFaceTrackingConfig : public vucRUD_RecordConfig<vusRUD_FaceTrackingRecord> {
 public:
  vucFaceTrackingConfig();
};

class vucFaceTrackingBinder : public vucRUD_RecordBinder<vusRUD_FaceTrackingRecord> {
 public:
  vucFaceTrackingBinder();

 private:
  void DeclareKeys(vusRUD_FaceTrackingRecord* record) override;

  vucEnumNames m_orientationModes;
};

// ---------------------------------------------------------------------------
// INITIALIZATION

struct vusRUD_InitializationRecord {
  int32_t initMatchThreshold = 6;
  // Keys of the binder's extended list only.
  bool useBucketsForInit = false;
  bool initWithLightingTolerance = false;
  int32_t initTranslationMode = 2;
  bool initWithLastOnlineKf = false;
  bool initWithPreviouslyTrackedKf = false;
  bool useP3PRansacPoseEst = false;
  bool fastKFInitialization = false;
  int32_t numberOfFirstKeyframesToInitWith = 0;
  bool initWithOfflineKfs = true;
  bool initWithHandmadeOnlineKfs = true;
  bool initWithOnlineKfs = false;
  double ransacInlierThreshold = 1.0;
  int32_t maxRansacIterations = 100;
};

class vucInitializationConfig : public vucRUD_RecordConfig<vusRUD_InitializationRecord> {
 public:
  vucInitializationConfig();
};

class vucInitializationBinder : public vucRUD_RecordBinder<vusRUD_InitializationRecord> {
 public:
  /// withExtendedKeys: the fourteen keys of the extended list, in its order.
  explicit vucInitializationBinder(bool withExtendedKeys = false);

 private:
  void DeclareKeys(vusRUD_InitializationRecord* record) override;

  bool m_extended;
};

// ---------------------------------------------------------------------------
// INTEREST_POINTS

struct vusRUD_InterestPointsRecord {
  double interestPointsQuality = 0.0001;  ///< smallest corner response (image scaled to 0..1)
  int32_t interestPointsMaxNumber = 150;  ///< points per detection, shared among the cells
  double interestPointsAlpha = 0.1;  ///< fraction of the cell's mean response, 0..1
  double interestPointsInitMultiplier = 2.0;  ///< factor on the points during initialisation
  int32_t windowSize = 3;  ///< neighbourhood of the corner response, pixels
  int32_t derivSize = 3;  ///< derivative aperture
  int32_t steps = 1;  ///< grid cells per side
};

class vucInterestPointsConfig : public vucRUD_RecordConfig<vusRUD_InterestPointsRecord> {
 public:
  vucInterestPointsConfig();
};

class vucInterestPointsBinder : public vucRUD_RecordBinder<vusRUD_InterestPointsRecord> {
 public:
  vucInterestPointsBinder();

 private:
  void DeclareKeys(vusRUD_InterestPointsRecord* record) override;
};

// ---------------------------------------------------------------------------
// CORRELATION

struct vusRUD_CorrelationRecord {
  int32_t maxDisparityU = 15;  ///< bucket width, pixels
  int32_t maxDisparityV = 15;  ///< bucket height, pixels
  double correlationThreshold = 0.5;  ///< a pair matches above 1 minus this
  int32_t correlationWindowSize = 11;  ///< side of the window, pixels (odd)
  int32_t reprojectionErrorThresholdKF = 10;
  int32_t reprojectionErrorThresholdPF = 10;
};

class vucCorrelationConfig : public vucRUD_RecordConfig<vusRUD_CorrelationRecord> {
 public:
  vucCorrelationConfig();
};

class vucCorrelationBinder : public vucRUD_RecordBinder<vusRUD_CorrelationRecord> {
 public:
  vucCorrelationBinder();

 private:
  void DeclareKeys(vusRUD_CorrelationRecord* record) override;
};

// ---------------------------------------------------------------------------
// MINIMIZATION

struct vusRUD_MinimizationRecord {
  int32_t trackingMethod = 5;
  bool lockXYZ = false;
  bool lockRoll = false;
  int32_t nbIterations = 20;
  int32_t useWeightIterations = 0;
  double toleranceThreshold = 0.0001;
  double errorTolKF = 20.0;
  double errorTolPF = 5.0;
};

class vucMinimizationConfig : public vucRUD_RecordConfig<vusRUD_MinimizationRecord> {
 public:
  vucMinimizationConfig();
};

class vucMinimizationBinder : public vucRUD_RecordBinder<vusRUD_MinimizationRecord> {
 public:
  vucMinimizationBinder();

 private:
  void DeclareKeys(vusRUD_MinimizationRecord* record) override;
};

// ---------------------------------------------------------------------------
// MOVE_DETECTOR

struct vusRUD_MoveDetectorRecord {
  bool useMovementDetector = false;
  int32_t nbFrameToUseForInitMoveDetection = 10;  ///< frames over which fixed points are learned
  float fixedPointRadius = 1.5f;  ///< pixels a fixed point may move
  int32_t minNbFixedPoint = 20;
  float areaPercentRequired = 0.1f;  ///< fraction of the learned area
  int32_t maxFeatures = 1000;
};

class vucMoveDetectorConfig : public vucRUD_RecordConfig<vusRUD_MoveDetectorRecord> {
 public:
  vucMoveDetectorConfig();
};

class vucMoveDetectorBinder : public vucRUD_RecordBinder<vusRUD_MoveDetectorRecord> {
 public:
  vucMoveDetectorBinder();

 private:
  void DeclareKeys(vusRUD_MoveDetectorRecord* record) override;
};

// ---------------------------------------------------------------------------
// POINTING_DETECTION

/// POINTING_DETECTION AreaSearchMode values.
enum : int32_t {
  VU_SEARCH_FROM_DOWNSIDE = 0,
  VU_SEARCH_FROM_UPSIDE = 1,
  VU_SEARCH_FROM_DECLAR_ORDER = 2,
};

struct vusRUD_PointingDetectionRecord {
  bool usePointingDetection = false;
  std::string filePointingDetectionParam = "Default.od";  ///< in the POINTINGDETECTION_PATH folder
  bool ptDetDebugMode = false;
  int32_t ptDetFilterBufferSize = 30;
  int32_t ptDetFilterNbOfSameIdxMin = 22;
  int32_t ptDetFilterNbOfSameIdxConsecutive = 8;
  int32_t ptDetfilterNbOfNegative = 1;
  bool useGpu = false;
  int32_t areaSearchMode = VU_SEARCH_FROM_DOWNSIDE;
  bool useOptimizedCPU = true;
};

class vucPointingDetectionConfig : public vucRUD_RecordConfig<vusRUD_PointingDetectionRecord> {
 public:
  vucPointingDetectionConfig();
};

class vucPointingDetectionBinder : public vucRUD_RecordBinder<vusRUD_PointingDetectionRecord> {
 public:
  vucPointingDetectionBinder();

 private:
  void DeclareKeys(vusRUD_PointingDetectionRecord* record) override;

  vucEnumNames m_searchModes;
};

// ---------------------------------------------------------------------------
// KLTENGINE

struct vusRUD_KLTEngineRecord {
  int32_t processingImageWidth = 160;
  int32_t processingImageHeight = 120;
  double ipQuality = 0.01;
  double ipMinDist = 3.0;
  int32_t kltWinSize = 3;
  int32_t kltPyrLevelNumber = 3;
};

class vucKLTEngineConfig : public vucRUD_RecordConfig<vusRUD_KLTEngineRecord> {
 public:
  vucKLTEngineConfig();
};

class vucKLTEgineBinder : public vucRUD_RecordBinder<vusRUD_KLTEngineRecord> {
 public:
  vucKLTEgineBinder();

 private:
  void DeclareKeys(vusRUD_KLTEngineRecord* record) override;
};

// ---------------------------------------------------------------------------
// TARGET and MULTI_TARGET

struct vusRUD_TargetRecord {
  std::string targetName = "Target";
};

class vucKeyframeManagerConfig;

/// Section "TARGET": the target's name and its eleven child sections, in
/// element order (a program's own child, from the binder table, before
/// KLTENGINE). Built without defaults (the name starts empty).
class vucTargetConfig : public vucRUD_RecordConfig<vusRUD_TargetRecord> {
 public:
  vucTargetConfig();

  vucTargetTrackingConfig* GetTargetTracking() const;
  vucAutoInitializationConfig* GetAutoInitialization() const;
  vucFaceTrackingConfig* GetFaceTracking() const;
  vucKeyframeManagerConfig* GetKeyframeManager() const;
  vucInitializationConfig* GetInitialization() const;
  vucInterestPointsConfig* GetInterestPoints() const;
  vucCorrelationConfig* GetCorrelation() const;
  vucMinimizationConfig* GetMinimization() const;
  vucMoveDetectorConfig* GetMoveDetector() const;
  vucPointingDetectionConfig* GetPointingDetection() const;
  vucKLTEngineConfig* GetKLTEngine() const;
};

class vucTargetBinder : public vucRUD_RecordBinder<vusRUD_TargetRecord> {
 public:
  vucTargetBinder();

 private:
  void DeclareKeys(vusRUD_TargetRecord* record) override;
};

struct vusRUD_MultiTargetRecord {
  int32_t nbMaxTargetToTrack = 0;  ///< most targets tracked at once
  bool useExclusionImage = false;
};

/// Section "MULTI_TARGET": the list of TARGET sections (a target's index is
/// its position).
class vucMultiTargetConfig : public vucRUD_RecordConfig<vusRUD_MultiTargetRecord> {
 public:
  vucMultiTargetConfig();
  vucConfigSection* CreateElement() override;
  /// Also warns of a target count given as zero or less (kept as read).
  bool Load(vucXMLParser& parser) override;

  /// Takes the target; its index, -1 when refused (the caller keeps it then).
  /// Raises nbMaxTargetToTrack by one.
  int32_t AddTarget(vucTargetConfig* target);
  /// Null outside 0 .. count - 1.
  vucTargetConfig* GetTarget(int32_t index) const;
  /// Lowers nbMaxTargetToTrack by one (not below 0) and deletes target index;
  /// false outside 0 .. count - 1.
  bool RemoveTarget(int32_t index);
};

class vucMultiTargetBinder : public vucRUD_RecordBinder<vusRUD_MultiTargetRecord> {
 public:
  vucMultiTargetBinder();

 private:
  void DeclareKeys(vusRUD_MultiTargetRecord* record) override;
};
