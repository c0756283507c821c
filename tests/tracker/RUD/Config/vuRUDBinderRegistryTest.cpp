// The tracking binder registry: its use count, its lookups, and every key of
// its 28 binders (name, type, element count, default, range) checked against
// the documented vocabulary, in declaration order, on sections built for real.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuEnumNames.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"

namespace {

// Expected limits of a numeric key, both inclusive. They are doubles so that one type serves
// integer and floating-point keys; a double holds every 32-bit integer exactly, so 2147483647
// loses nothing.
struct Range {
  // False means that no limits are expected. The two numbers are then ignored and
  // RangesClampWhatIsRead skips the row.
  bool set;
  // A smaller value is not refused but stored as this one: with a minimum of 1, reading 0 leaves
  // 1.
  double minimum;
  // A larger value is stored as this one. When it equals the largest 32-bit integer, no integer
  // key can go beyond it, and the clamp test leaves the upper side out.
  double maximum;
};
// Stands in the rows of keys without limits, which keeps the few rows with real limits easy to
// spot in the table.
constexpr Range kNoRange = {false, 0, 0};

// One expected key of one binder. Rows of the same binder must stand in its declaration order,
// because a row's place among them decides which parameter it is compared with. Rows of different
// binders could be mixed, as they are grouped by index before the comparison. A new key needs its
// row at the matching place, or the rows after it are compared with the wrong parameters.
struct KeyRow {
  // Index passed to the registry, and also the key under which the fixture finds the section to
  // test with.
  int32_t binder;
  // Documented spelling in mixed case. The binder holds the name in capitals, so the order test
  // converts a copy before comparing, while the other tests look the parameter up with this
  // spelling as it stands.
  const char* name;
  // Besides being compared with the declared type, this selects the value the reset test writes
  // and the number format the clamp test uses.
  uint32_t type;
  // Compared with the declared count as it is. The vector rows have counts of 2, 3, 9 and 16, and
  // their default text needs one word for each element.
  int32_t count;
  const char* byDefault;  // null: declared without a default
  // Used by the clamp test alone; the order test compares name, type, count and the presence of a
  // default.
  Range range;
};

// Declaration order of each binder; COMMENTS comes first and is not listed.
const KeyRow kKeys[] = {
    // FILE_INFO
    {VU_RUD_BINDER_FILE_INFO, "Type", VU_CONFIG_ENUM, 1, "DIDUVEZEVU_VEDI", kNoRange},
    {VU_RUD_BINDER_FILE_INFO, "Version", VU_CONFIG_STRING, 1, "2.00.6144", kNoRange},
    // PROCESS
    {VU_RUD_BINDER_PROCESS, "priority_class", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_PROCESS, "priority", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_PROCESS, "cpu", VU_CONFIG_INT, 1, "-1", kNoRange},
    // SUBIMAGE
    {VU_RUD_BINDER_SUBIMAGE, "UseSubImageMode", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "SubImageScanningMode", VU_CONFIG_ENUM, 1, "FULL_SCAN", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "MaxConvergenceIter", VU_CONFIG_INT, 1, "3", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "AdjustSubImageWithAI", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "UpperLeftCornerU", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "UpperLeftCornerV", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "ScanCenter", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "ScanColumnRange", VU_CONFIG_FLOAT_VECTOR, 2, "-1 -1", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "ScanLineRange", VU_CONFIG_FLOAT_VECTOR, 2, "-1 -1", kNoRange},
    {VU_RUD_BINDER_SUBIMAGE, "SubCellScanAvailable", VU_CONFIG_BOOL, 1, "true", kNoRange},
    // PREPROCESSING
    {VU_RUD_BINDER_PREPROCESSING, "ClockAccuracy", VU_CONFIG_DOUBLE, 1, "0.000001", kNoRange},
    {VU_RUD_BINDER_PREPROCESSING, "VideoCapFile", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_PREPROCESSING, "VideoLoop", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_PREPROCESSING, "FrameSkip", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_PREPROCESSING, "ProcessingWidth", VU_CONFIG_INT, 1, "320", kNoRange},
    {VU_RUD_BINDER_PREPROCESSING, "ProcessingHeight", VU_CONFIG_INT, 1, "240", kNoRange},
    {VU_RUD_BINDER_PREPROCESSING, "SubSamplingMode", VU_CONFIG_ENUM, 1, "STANDARD", kNoRange},
    {VU_RUD_BINDER_PREPROCESSING, "Undistort", VU_CONFIG_BOOL, 1, "false", kNoRange},
    // RENDERING
    {VU_RUD_BINDER_RENDERING, "ShowWireframeOnInit", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_RENDERING, "ShowVRMLOnInit", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_RENDERING, "WireFrameLineWidth", VU_CONFIG_DOUBLE, 1, "1.5", kNoRange},
    {VU_RUD_BINDER_RENDERING, "HighQuality", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_RENDERING, "FrontClippingPlane", VU_CONFIG_DOUBLE, 1, "0.1", kNoRange},
    {VU_RUD_BINDER_RENDERING, "BackClippingPlane", VU_CONFIG_DOUBLE, 1, "800.0", kNoRange},
    // GLOBAL
    {VU_RUD_BINDER_GLOBAL, "DoTrackingInit", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_GLOBAL, "StepByStep", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_GLOBAL, "CalibrationFile", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_GLOBAL, "GlobalPerformances", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_GLOBAL, "DisplayPerformances", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_GLOBAL, "GlobalStatistics", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_GLOBAL, "AdvancedStatistics", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_GLOBAL, "UseFollowingRandomSeed", VU_CONFIG_UINT, 1, "0", kNoRange},
    {VU_RUD_BINDER_GLOBAL, "LogWindow", VU_CONFIG_BOOL, 1, "false", kNoRange},
    // FILTERING
    {VU_RUD_BINDER_FILTERING, "JitterCompensation", VU_CONFIG_DOUBLE, 1, "0.0", kNoRange},
    {VU_RUD_BINDER_FILTERING, "ShakeCompensation", VU_CONFIG_DOUBLE, 1, "0.0", kNoRange},
    // NETWORK
    {VU_RUD_BINDER_NETWORK, "CamWrtObj", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_NETWORK, "SendTime", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_NETWORK, "UseThreadMilliseconds", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_NETWORK, "MS", VU_CONFIG_DOUBLE, 1, "16.68335002", kNoRange},
    {VU_RUD_BINDER_NETWORK, "PhaseMS", VU_CONFIG_INT, 1, "8", {true, -10000, 10000}},
    {VU_RUD_BINDER_NETWORK, "NetworkDelay", VU_CONFIG_INT, 1, "2", {true, 0, 10000}},
    {VU_RUD_BINDER_NETWORK, "MatOutputTrans", VU_CONFIG_DOUBLE_VECTOR, 16, nullptr, kNoRange},
    {VU_RUD_BINDER_NETWORK, "MatOutputRot", VU_CONFIG_DOUBLE_VECTOR, 16, nullptr, kNoRange},
    {VU_RUD_BINDER_NETWORK, "NetworkOutputFormat", VU_CONFIG_INT, 1, "0", {true, -10000, 10000}},
    {VU_RUD_BINDER_NETWORK, "SceneID", VU_CONFIG_INT, 1, "-1", {true, -1, 2147483647}},
    {VU_RUD_BINDER_NETWORK, "Host1", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Host2", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Host3", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Host4", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Host5", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Host6", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Host7", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Host8", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Port1", VU_CONFIG_INT, 1, "7001", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Port2", VU_CONFIG_INT, 1, "7001", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Port3", VU_CONFIG_INT, 1, "7001", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Port4", VU_CONFIG_INT, 1, "7001", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Port5", VU_CONFIG_INT, 1, "7001", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Port6", VU_CONFIG_INT, 1, "7001", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Port7", VU_CONFIG_INT, 1, "7001", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Port8", VU_CONFIG_INT, 1, "7001", kNoRange},
    {VU_RUD_BINDER_NETWORK, "SendUDP", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Ip1", VU_CONFIG_INT, 1, "127", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Ip2", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Ip3", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_NETWORK, "Ip4", VU_CONFIG_INT, 1, "1", kNoRange},
    {VU_RUD_BINDER_NETWORK, "LocalPort", VU_CONFIG_INT, 1, "5003", kNoRange},
    // MULTI_TARGET, XML form
    {VU_RUD_BINDER_MULTI_TARGET, "nbMaxTargetToTrack", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET, "UseExclusionImage", VU_CONFIG_BOOL, 1, "false", kNoRange},
    // MULTI_TARGET, INI form
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetNumber", VU_CONFIG_INT, 1, "1", {true, 1, 10}},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "nbMaxTargetToTrack", VU_CONFIG_INT, 1, "1", {true, 1, 10}},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName1", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName2", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName3", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName4", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName5", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName6", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName7", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName8", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName9", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_MULTI_TARGET_INI, "targetName10", VU_CONFIG_STRING, 1, "", kNoRange},
    // TARGET
    {VU_RUD_BINDER_TARGET, "TargetName", VU_CONFIG_STRING, 1, "Target", kNoRange},
    // TARGET_TRACKING, XML form
    {VU_RUD_BINDER_TARGET_TRACKING, "TargetType", VU_CONFIG_ENUM, 1, "UNDEFINED_TARGET", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "Model", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "PlaneWidth", VU_CONFIG_DOUBLE, 1, "-1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "PlaneHeight", VU_CONFIG_DOUBLE, 1, "-1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "ModelScaleX", VU_CONFIG_DOUBLE, 1, "1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "ModelScaleY", VU_CONFIG_DOUBLE, 1, "1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "ModelScaleZ", VU_CONFIG_DOUBLE, 1, "1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "OnlineKeyframesEnabled", VU_CONFIG_STRING, 1, "FALSE", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "OnlineKeyframeCreationThreshold", VU_CONFIG_INT, 1, "12", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "AutoDeleteOnlineKeyframes", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "MaxNumberOfOnlineKeyframes", VU_CONFIG_INT, 1, "300", {true, 1, 300}},
    {VU_RUD_BINDER_TARGET_TRACKING, "OnlineKeyframeCreationAngle", VU_CONFIG_DOUBLE, 1, "40.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "OnlineKeyframeCreationDistance", VU_CONFIG_INT, 1, "500", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "MaxIterNbPreviousOnly", VU_CONFIG_INT, 1, "12", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "FailureThresholdP", VU_CONFIG_INT, 1, "6", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "FailureThresholdKMatch", VU_CONFIG_INT, 1, "12", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "FailureThresholdKPoseEst", VU_CONFIG_INT, 1, "12", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "FaceCullAngle", VU_CONFIG_DOUBLE, 1, "89.9", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "KeyframeSwitchBias", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "UseGPUforBackProjection", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "PickNearestFacet", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "AutoInitUseQualityAnalysis", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "NbFrameToDrawAutoInitObject", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "IntegralPlanarReprojection", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "SwitchReprojectionModeThreshold", VU_CONFIG_DOUBLE, 1, "0.25", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "PreferOfflineInfo", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "DifferenceOnOff", VU_CONFIG_DOUBLE, 1, "15.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "ExclusionRectangles", VU_CONFIG_FLOAT_VECTOR, 16, "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "UseP3PRansacKFPoseEst", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "KFPoseEstRansacThresh", VU_CONFIG_DOUBLE, 1, "5.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "KFPoseEstMaxRansacIter", VU_CONFIG_INT, 1, "50", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "UseP3PRansacPKFPoseEst", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "PKFPoseEstRansacThresh", VU_CONFIG_DOUBLE, 1, "5.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "PKFPoseEstMaxRansacIter", VU_CONFIG_INT, 1, "50", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING, "UseKLTRecursiveTracking", VU_CONFIG_BOOL, 1, "true", kNoRange},
    // TARGET_TRACKING, INI form
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "TargetType", VU_CONFIG_ENUM, 1, "UNDEFINED_TARGET", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "PlaneWidth", VU_CONFIG_DOUBLE, 1, "1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "PlaneHeight", VU_CONFIG_DOUBLE, 1, "1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "PreferOfflineInfo", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "MaxIterNbPreviousOnly", VU_CONFIG_INT, 1, "3", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "KeyframesFile", VU_CONFIG_STRING, 1, "Keyframes.kf", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "Model", VU_CONFIG_STRING, 1, "Wireframe.x.pts", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "ModelScaleX", VU_CONFIG_DOUBLE, 1, "1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "ModelScaleY", VU_CONFIG_DOUBLE, 1, "1.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "OnlineKeyframesEnabled", VU_CONFIG_STRING, 1, "FALSE", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "OnlineKeyframeCreationThreshold", VU_CONFIG_INT, 1, "12", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "FailureThresholdKMatch", VU_CONFIG_INT, 1, "12", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "FailureThresholdKPoseEst", VU_CONFIG_INT, 1, "12", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "FaceCullAngle", VU_CONFIG_DOUBLE, 1, "89.9", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "DifferenceOnOff", VU_CONFIG_DOUBLE, 1, "15.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "UseOfflineKeyframesModelROI", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "KeyframeSwitchBias", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "AutoDeleteOnlineKeyframes", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "MaxNumberOfOnlineKeyframes", VU_CONFIG_INT, 1, "300", {true, 1, 300}},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "FailureThresholdP", VU_CONFIG_INT, 1, "1", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "UseGPUforBackProjection", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "PickNearestFacet", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "AutoInitUseQualityAnalysis", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "NbFrameToDrawAutoInitObject", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "IntegralPlanarReprojection", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "SwitchReprojectionModeThreshold", VU_CONFIG_DOUBLE, 1, "0.25", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "OnlineKeyframeCreationAngle", VU_CONFIG_DOUBLE, 1, "40.0", kNoRange},
    {VU_RUD_BINDER_TARGET_TRACKING_INI, "OnlineKeyframeCreationDistance", VU_CONFIG_INT, 1, "500", kNoRange},
    // AUTO_INITIALIZATION
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "FileModelsAndParameters", VU_CONFIG_STRING, 1, "Default.ai", kNoRange},
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "UseObjectDetectionForAutoInit", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "GenerateTranslatedKeyframe", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "UseGpu", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "VerboseComputation", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "SearchMode", VU_CONFIG_STRING, 1, "PREVIOUS_THEN_DECLAR_ORDER", kNoRange},
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "InitWithCurrentFrame", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "CheckUpsideNormal", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_AUTO_INITIALIZATION, "NbrOfDetectionByFrame", VU_CONFIG_INT, 1, "5", kNoRange},
    // FACE_DETECTOR
    {VU_RUD_BINDER_FACE_TRACKING, "useFaceDetector", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceScaleFactor", VU_CONFIG_INT, 1, "180", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceZAdjust", VU_CONFIG_INT, 1, "20", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceImageRotate", VU_CONFIG_UINT, 1, "0", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "MinFaceSize", VU_CONFIG_UINT, 1, "20", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceHeadPosXMin", VU_CONFIG_UINT, 1, "0", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceHeadPosXMax", VU_CONFIG_UINT, 1, "4294967295", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceHeadPosYMin", VU_CONFIG_UINT, 1, "0", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceHeadPosYMax", VU_CONFIG_UINT, 1, "4294967295", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "headCascadeClassifier", VU_CONFIG_STRING, 1, "haarcascade_frontalface_alt2.xml", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "eyeRCascadeClassifier", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "eyeLCascadeClassifier", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "mouthCascadeClassifier", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "noseCascadeClassifier", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "typeAutoInit", VU_CONFIG_INT, 1, "2", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceOrientationMode", VU_CONFIG_ENUM, 1, "UNDEFINED_MODE", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "faceFixedPitch", VU_CONFIG_DOUBLE, 1, "0.0", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "newInitDelay", VU_CONFIG_INT, 1, "5", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "indicePointFeature", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "useFullResolution", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "AcceptedPointsThreshold", VU_CONFIG_INT, 1, "20", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "CorrelationThreshold", VU_CONFIG_DOUBLE, 1, "0.6", kNoRange},
    {VU_RUD_BINDER_FACE_TRACKING, "IpQuality", VU_CONFIG_DOUBLE, 1, "0.1", kNoRange},
    // INITIALIZATION
    {VU_RUD_BINDER_INITIALIZATION, "InitMatchThreshold", VU_CONFIG_INT, 1, "6", kNoRange},
    {VU_RUD_BINDER_INITIALIZATION, "NumberOfFirstKeyframesToInitWith", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_INITIALIZATION, "InitWithOfflineKfs", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_INITIALIZATION, "InitWithHandmadeOnlineKfs", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_INITIALIZATION, "InitWithOnlineKfs", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_INITIALIZATION, "RansacInlierThreshold", VU_CONFIG_DOUBLE, 1, "1.0", kNoRange},
    {VU_RUD_BINDER_INITIALIZATION, "MaxRansacIterations", VU_CONFIG_INT, 1, "100", kNoRange},
    // INTEREST_POINTS
    {VU_RUD_BINDER_INTEREST_POINTS, "InterestPointsQuality", VU_CONFIG_DOUBLE, 1, "0.0001", kNoRange},
    {VU_RUD_BINDER_INTEREST_POINTS, "InterestPointsMaxNumber", VU_CONFIG_INT, 1, "150", kNoRange},
    {VU_RUD_BINDER_INTEREST_POINTS, "InterestPointsAlpha", VU_CONFIG_DOUBLE, 1, "0.1", {true, 0, 1}},
    {VU_RUD_BINDER_INTEREST_POINTS, "InterestPointsInitMultiplier", VU_CONFIG_DOUBLE, 1, "2.0", kNoRange},
    {VU_RUD_BINDER_INTEREST_POINTS, "WindowSize", VU_CONFIG_INT, 1, "3", kNoRange},
    {VU_RUD_BINDER_INTEREST_POINTS, "DerivSize", VU_CONFIG_INT, 1, "3", kNoRange},
    {VU_RUD_BINDER_INTEREST_POINTS, "Steps", VU_CONFIG_INT, 1, "1", kNoRange},
    // CORRELATION
    {VU_RUD_BINDER_CORRELATION, "MaxDisparityU", VU_CONFIG_INT, 1, "15", kNoRange},
    {VU_RUD_BINDER_CORRELATION, "MaxDisparityV", VU_CONFIG_INT, 1, "15", kNoRange},
    {VU_RUD_BINDER_CORRELATION, "CorrelationThreshold", VU_CONFIG_DOUBLE, 1, "0.5", kNoRange},
    {VU_RUD_BINDER_CORRELATION, "CorrelationWindowSize", VU_CONFIG_INT, 1, "11", kNoRange},
    {VU_RUD_BINDER_CORRELATION, "ReprojectionErrorThresholdKF", VU_CONFIG_INT, 1, "10", kNoRange},
    {VU_RUD_BINDER_CORRELATION, "ReprojectionErrorThresholdPF", VU_CONFIG_INT, 1, "10", kNoRange},
    // MINIMIZATION
    {VU_RUD_BINDER_MINIMIZATION, "TrackingMethod", VU_CONFIG_INT, 1, "5", kNoRange},
    {VU_RUD_BINDER_MINIMIZATION, "LockXYZ", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_MINIMIZATION, "LockRoll", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_MINIMIZATION, "NbIterations", VU_CONFIG_INT, 1, "20", kNoRange},
    {VU_RUD_BINDER_MINIMIZATION, "UseWeightIterations", VU_CONFIG_INT, 1, "0", kNoRange},
    {VU_RUD_BINDER_MINIMIZATION, "ToleranceThreshold", VU_CONFIG_DOUBLE, 1, "0.0001", kNoRange},
    {VU_RUD_BINDER_MINIMIZATION, "ErrorTolKF", VU_CONFIG_DOUBLE, 1, "20.0", kNoRange},
    {VU_RUD_BINDER_MINIMIZATION, "ErrorTolPF", VU_CONFIG_DOUBLE, 1, "5.0", kNoRange},
    // MOVE_DETECTOR
    {VU_RUD_BINDER_MOVE_DETECTOR, "UseMovementDetector", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_MOVE_DETECTOR, "NbFrameToUseForInitMoveDetection", VU_CONFIG_INT, 1, "10", kNoRange},
    {VU_RUD_BINDER_MOVE_DETECTOR, "FixedPointRadius", VU_CONFIG_FLOAT, 1, "1.5", kNoRange},
    {VU_RUD_BINDER_MOVE_DETECTOR, "MinNbFixedPoint", VU_CONFIG_INT, 1, "20", kNoRange},
    {VU_RUD_BINDER_MOVE_DETECTOR, "AreaPercentRequired", VU_CONFIG_FLOAT, 1, "0.1", kNoRange},
    {VU_RUD_BINDER_MOVE_DETECTOR, "MaxFeatures", VU_CONFIG_INT, 1, "1000", kNoRange},
    // POINTING_DETECTION
    {VU_RUD_BINDER_POINTING_DETECTION, "UsePointingDetection", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "FilePointingDetectionParam", VU_CONFIG_STRING, 1, "Default.od", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "PtDetDebugMode", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "PtDetFilterBufferSize", VU_CONFIG_INT, 1, "30", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "PtDetFilterNbOfSameIdxMin", VU_CONFIG_INT, 1, "22", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "PtDetFilterNbOfSameIdxConsecutive", VU_CONFIG_INT, 1, "8", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "PtDetfilterNbOfNegative", VU_CONFIG_INT, 1, "1", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "UseGpu", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "AreaSearchMode", VU_CONFIG_ENUM, 1, "SEARCH_FROM_DOWNSIDE", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION, "UseOptimizedCPU", VU_CONFIG_BOOL, 1, "true", kNoRange},
    // KLTENGINE
    {VU_RUD_BINDER_KLTENGINE, "ProcessingImageWidth", VU_CONFIG_INT, 1, "160", kNoRange},
    {VU_RUD_BINDER_KLTENGINE, "ProcessingImageHeight", VU_CONFIG_INT, 1, "120", kNoRange},
    {VU_RUD_BINDER_KLTENGINE, "IpQuality", VU_CONFIG_DOUBLE, 1, "0.01", kNoRange},
    {VU_RUD_BINDER_KLTENGINE, "IpMinDist", VU_CONFIG_DOUBLE, 1, "3.0", kNoRange},
    {VU_RUD_BINDER_KLTENGINE, "KLTWinSize", VU_CONFIG_INT, 1, "3", kNoRange},
    {VU_RUD_BINDER_KLTENGINE, "KLTPyrLevelNumber", VU_CONFIG_INT, 1, "3", kNoRange},
    // KEYFRAME
    {VU_RUD_BINDER_KEYFRAME, "Name", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_KEYFRAME, "Image", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_KEYFRAME, "PoseRot", VU_CONFIG_DOUBLE_VECTOR, 9, "1 0 0 0 1 0 0 0 1", kNoRange},
    {VU_RUD_BINDER_KEYFRAME, "PoseTrans", VU_CONFIG_DOUBLE_VECTOR, 3, "0 0 0", kNoRange},
    {VU_RUD_BINDER_KEYFRAME, "Active", VU_CONFIG_BOOL, 1, "true", kNoRange},
    // CAMERAMLT
    {VU_RUD_BINDER_CAMERA, "MaxX", VU_CONFIG_INT, 1, "320", kNoRange},
    {VU_RUD_BINDER_CAMERA, "MaxY", VU_CONFIG_INT, 1, "240", kNoRange},
    {VU_RUD_BINDER_CAMERA, "FX", VU_CONFIG_DOUBLE, 1, "400.0", kNoRange},
    {VU_RUD_BINDER_CAMERA, "FY", VU_CONFIG_DOUBLE, 1, "400.0", kNoRange},
    {VU_RUD_BINDER_CAMERA, "PX", VU_CONFIG_DOUBLE, 1, "160.0", kNoRange},
    {VU_RUD_BINDER_CAMERA, "PY", VU_CONFIG_DOUBLE, 1, "120.0", kNoRange},
    // PLANAR_DETECTOR
    {VU_RUD_BINDER_PLANAR_DETECTOR, "IsAutoInitKeyframe", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "ImageName", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "Keyframe", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "ModelImageWidth", VU_CONFIG_UINT, 1, "320", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "Method", VU_CONFIG_ENUM, 1, "USE_ONLY_KEYFRAME", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "match_score_threshold", VU_CONFIG_FLOAT, 1, "0.03", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "max_ransac_iterations", VU_CONFIG_INT, 1, "800", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "ransac_dist_threshold", VU_CONFIG_FLOAT, 1, "5.0", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "ransac_stop_support", VU_CONFIG_UINT, 1, "50", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "min_support_affine", VU_CONFIG_UINT, 1, "10", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "min_support_homography", VU_CONFIG_UINT, 1, "10", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "nb_iter_estimate_homography", VU_CONFIG_UINT, 1, "2", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "non_linear_refine_threshold", VU_CONFIG_FLOAT, 1, "4.0", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "min_view_rate", VU_CONFIG_DOUBLE, 1, "0.1", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "views_number", VU_CONFIG_INT, 1, "100", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "max_keypoint_number", VU_CONFIG_INT, 1, "400", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "patch_size", VU_CONFIG_INT, 1, "32", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "tree_number", VU_CONFIG_INT, 1, "16", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "yape_radius", VU_CONFIG_INT, 1, "3", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "level_number_gausspyr", VU_CONFIG_INT, 1, "3", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "noise_level", VU_CONFIG_INT, 1, "20", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "min_theta", VU_CONFIG_FLOAT, 1, "0.0", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "max_theta", VU_CONFIG_FLOAT, 1, "6.283185", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "min_phi", VU_CONFIG_FLOAT, 1, "0.0", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "max_phi", VU_CONFIG_FLOAT, 1, "3.141593", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "min_scale1", VU_CONFIG_FLOAT, 1, "0.5", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "max_scale1", VU_CONFIG_FLOAT, 1, "1.5", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "min_scale2", VU_CONFIG_FLOAT, 1, "0.5", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "max_scale2", VU_CONFIG_FLOAT, 1, "1.5", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "sample_number_for_refining", VU_CONFIG_INT, 1, "1000", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "orientationAngleLimit", VU_CONFIG_FLOAT, 1, "-1.0", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "projectedAreaRatioLimit", VU_CONFIG_FLOAT, 1, "-1.0", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "shareable", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "use_bins_when_creating_model", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "use_bins_when_detecting_pts", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "use_random_background", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "use_orientation_correction", VU_CONFIG_BOOL, 1, "true", kNoRange},
    {VU_RUD_BINDER_PLANAR_DETECTOR, "objectName", VU_CONFIG_STRING, 1, "", kNoRange},
    // KF_POINTING_DETECTION
    {VU_RUD_BINDER_KF_POINTING_DETECTION, "IsPointingDetectionKeyframe", VU_CONFIG_BOOL, 1, "false", kNoRange},
    {VU_RUD_BINDER_KF_POINTING_DETECTION, "Keyframe", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_KF_POINTING_DETECTION, "MaxMoveThreshold", VU_CONFIG_INT, 1, "30", kNoRange},
    {VU_RUD_BINDER_KF_POINTING_DETECTION, "MaxZThreshold", VU_CONFIG_DOUBLE, 1, "10000.0", kNoRange},
    {VU_RUD_BINDER_KF_POINTING_DETECTION, "YawThreshold", VU_CONFIG_DOUBLE, 1, "125.0", kNoRange},
    {VU_RUD_BINDER_KF_POINTING_DETECTION, "PitchThreshold", VU_CONFIG_DOUBLE, 1, "55.0", kNoRange},
    // POINTING_DETECTION_AREA: no defaults, the zone keeps its values
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "locU", VU_CONFIG_FLOAT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "locV", VU_CONFIG_FLOAT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "width", VU_CONFIG_FLOAT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "height", VU_CONFIG_FLOAT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "corrWinSizeLoc", VU_CONFIG_INT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "corrWinSizeDec", VU_CONFIG_INT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "corrThreshLoc", VU_CONFIG_DOUBLE, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "corrThreshDec", VU_CONFIG_DOUBLE, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "searchAreaSize", VU_CONFIG_INT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "ipdist", VU_CONFIG_INT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "ipQuality", VU_CONFIG_FLOAT, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "detectionThreshold", VU_CONFIG_DOUBLE, 1, nullptr, kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_AREA, "objectString", VU_CONFIG_STRING, 1, nullptr, kNoRange},
    // POINTING_DETECTION_GROUP
    {VU_RUD_BINDER_POINTING_DETECTION_GROUP, "objects", VU_CONFIG_STRING, 1, "", kNoRange},
    {VU_RUD_BINDER_POINTING_DETECTION_GROUP, "groupString", VU_CONFIG_STRING, 1, "", kNoRange},
};

// Splits at white space of any length, so leading, trailing and doubled blanks produce no empty
// words and an empty text gives no words at all. "1 0 0" gives three words, which ValueIs relies
// on when it compares the number of words with the number of elements.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  // The extraction is the loop condition, so the loop ends at the first failed read and a
  // half-read word is never added.
  for (std::string w; stream >> w;) words.push_back(w);
  return words;
}

/// Element count behind a parameter's target (a vector of count 1 holds 3).
int32_t ElementsOf(const vucConfigParameter& p) {
  // The vector test is needed because a scalar has a count of 1 too, and must stay at one element.
  // A vector of count 3, such as PoseTrans, already gives 3 through the second branch, and PoseRot
  // gives 9.
  return p.IsVector() && p.GetCount() == 1 ? 3 : p.GetCount();
}

/// Compares the bound value with the expected text, exactly, by the key's type.
::testing::AssertionResult ValueIs(const vucConfigParameter& p, const std::string& expected) {
  // Points at the field inside the section the binder is bound to, without its type. The caller
  // therefore has to bind the right section first, and each cast below has to match the
  // parameter's type, since nothing else checks it.
  const void* t = p.GetTarget();
  std::string actual;
  // The formatted text serves twice: it is the value compared for booleans and enums, and it shows
  // the actual content in the failure message of every type.
  p.Format(actual, 0);
  // Builds the failure in one place. It returns the result by value, so a caller can append
  // details, as the element count and element index below do.
  auto fail = [&]() {
    return ::testing::AssertionFailure() << p.Name() << " holds \"" << actual << "\", expected \""
                                         << expected << "\"";
  };
  // Strings, booleans and enums are settled here with one comparison. The numeric types leave
  // through the default branch and are compared element by element, since a formatted number could
  // hide a small difference.
  switch (p.GetType()) {
    case VU_CONFIG_STRING:
      // Compares the stored string itself and not its formatted text, so whatever formatting might
      // add or change has no influence on the result.
      return *static_cast<const std::string*>(t) == expected ? ::testing::AssertionSuccess()
                                                             : fail();
    case VU_CONFIG_BOOL:
      // The formatted text has to be the same word as in the table, "true" or "false"; another
      // spelling of the same state would count as a difference.
      return actual == expected ? ::testing::AssertionSuccess() : fail();
    case VU_CONFIG_ENUM:
      // Compares by name, so the table can say FULL_SCAN without knowing its number, and a value
      // whose name is missing or misspelled in the name table fails.
      return actual == expected ? ::testing::AssertionSuccess() : fail();
    default:
      break;
  }
  // Each element is converted from its own word, so the expected numbers go through the standard
  // parser and not through the parser under test.
  const std::vector<std::string> words = Words(expected);
  const int32_t n = ElementsOf(p);
  // Has to come before the loop, which indexes the words up to n: a default of two words for a
  // vector of three elements would otherwise be read past its end. The count is added to the
  // message because the two texts alone may not show the reason.
  if (static_cast<int32_t>(words.size()) != n) return fail() << " (" << n << " elements)";
  for (int32_t i = 0; i < n; ++i) {
    const char* w = words[static_cast<size_t>(i)].c_str();
    // Starts as false, so a type without a case in the switch below is reported as a mismatch
    // instead of passing unnoticed.
    bool equal = false;
    switch (p.GetType()) {
      case VU_CONFIG_INT:
        // The stored 32-bit value is widened to long for the comparison, which keeps its sign:
        // "-1" matches a stored -1.
        equal = static_cast<const int32_t*>(t)[i] == std::strtol(w, nullptr, 10);
        break;
      case VU_CONFIG_UINT:
      case VU_CONFIG_ULONG:
        // Both unsigned types are read as 32 bits wide. The unsigned parser is needed for defaults
        // such as 4294967295, which is the largest 32-bit value and does not fit a signed one.
        equal = static_cast<const uint32_t*>(t)[i] == std::strtoul(w, nullptr, 10);
        break;
      case VU_CONFIG_FLOAT:
      case VU_CONFIG_FLOAT_VECTOR:
        // The expected number is narrowed to float before the comparison. Without the cast the
        // stored float would be widened to double, and 0.1 as a float differs from 0.1 as a
        // double, so a correct default would fail. The same step turns "6.283185" into the float
        // just below that of 2 pi.
        equal = static_cast<const float*>(t)[i] == static_cast<float>(std::strtod(w, nullptr));
        break;
      case VU_CONFIG_DOUBLE:
      case VU_CONFIG_DOUBLE_VECTOR:
        // Compared without a tolerance, so a default such as 16.68335002 has to be the very double
        // that its decimal text stands for.
        equal = static_cast<const double*>(t)[i] == std::strtod(w, nullptr);
        break;
    }
    // Stops at the first difference and names its index, which matters for the long vectors: in
    // sixteen equal-looking numbers the text alone would not show the place.
    if (!equal) return fail() << " at element " << i;
  }
  return ::testing::AssertionSuccess();
}

/// One section of every kind, each bound to its registry binder.
class KeyTable : public ::testing::Test {
 protected:
  // Fills the lookup from binder index to section. It runs after all members have been
  // constructed, so the addresses taken here belong to finished objects. Each registry index needs
  // one entry; the order test asserts this before it uses an entry, so a new binder needs a line
  // here as well as rows in the key table.
  KeyTable() {
    // The two local pointers hide the members of the same names, which is why the members are
    // reached through this. They let the lines below use the same arrow form as the sections that
    // come as pointers.
    vucTargetConfig* target = &this->target;
    vucKeyframeConfig* keyframe = &this->keyframe;
    // The map stores the addresses as pointers to the common base, without owning them. Sections
    // from the getters belong to the target or keyframe above them and last only as long as that
    // parent keeps them.
    sections = {
        {VU_RUD_BINDER_FILE_INFO, tree.fileInfo},
        {VU_RUD_BINDER_PROCESS, tree.process},
        {VU_RUD_BINDER_SUBIMAGE, tree.subImage},
        {VU_RUD_BINDER_PREPROCESSING, tree.preProcessing},
        {VU_RUD_BINDER_RENDERING, tree.rendering},
        {VU_RUD_BINDER_GLOBAL, tree.global},
        {VU_RUD_BINDER_FILTERING, tree.filtering},
        {VU_RUD_BINDER_NETWORK, tree.network},
        {VU_RUD_BINDER_MULTI_TARGET, tree.multiTarget},
        {VU_RUD_BINDER_MULTI_TARGET_INI, &multiTargetIni},
        {VU_RUD_BINDER_TARGET, target},
        {VU_RUD_BINDER_TARGET_TRACKING, target->GetTargetTracking()},
        {VU_RUD_BINDER_TARGET_TRACKING_INI, &targetTrackingIni},
        {VU_RUD_BINDER_AUTO_INITIALIZATION, target->GetAutoInitialization()},
        {VU_RUD_BINDER_FACE_TRACKING, target->GetFaceTracking()},
        {VU_RUD_BINDER_INITIALIZATION, target->GetInitialization()},
        {VU_RUD_BINDER_INTEREST_POINTS, target->GetInterestPoints()},
        {VU_RUD_BINDER_CORRELATION, target->GetCorrelation()},
        {VU_RUD_BINDER_MINIMIZATION, target->GetMinimization()},
        {VU_RUD_BINDER_MOVE_DETECTOR, target->GetMoveDetector()},
        {VU_RUD_BINDER_POINTING_DETECTION, target->GetPointingDetection()},
        {VU_RUD_BINDER_KLTENGINE, target->GetKLTEngine()},
        {VU_RUD_BINDER_KEYFRAME, keyframe},
        {VU_RUD_BINDER_CAMERA, keyframe->GetCamera()},
        {VU_RUD_BINDER_PLANAR_DETECTOR, keyframe->GetPlanarDetector()},
        {VU_RUD_BINDER_KF_POINTING_DETECTION, keyframe->GetPointing()},
        {VU_RUD_BINDER_POINTING_DETECTION_AREA, &area},
        {VU_RUD_BINDER_POINTING_DETECTION_GROUP, &groupSection},
    };
  }

  // Sections that resets of their parents would delete stand alone.
  vuTest::TrackingTree tree;
  // Separate from any target inside the tree. Resetting the tree's multi-target section must not
  // take away the target section, or one of its subsections, that a later row still refers to.
  vucTargetConfig target;
  // Stands outside any target for the same reason. Its camera, planar detector and pointing
  // sections are entered in the map next to it, so they have to survive the resets that the tests
  // make row by row.
  vucKeyframeConfig keyframe;
  // Plain record that the area section works on. It has to be declared before that section, since
  // members are constructed in declaration order and the section receives a reference to it.
  vusPointingZone zone;
  // The counterpart for the group section, with the same rule of order: moving it below
  // groupSection would hand over a reference to an object not yet constructed.
  vusPointingGroup group;
  // Writes through to zone. Its keys have no defaults, so the reset test expects them to keep what
  // was set, here in a zone that stays in place during the whole test.
  vucPointingDetectionAreaConfig area{zone};
  // Unlike the area section its two keys do have defaults, so a reset has to change the group
  // record it refers to.
  vucPointingDetectionGroupConfig groupSection{group};
  // The INI form has a binder of its own with different defaults: nbMaxTargetToTrack is 1 here
  // with limits of 1 to 10, but 0 without limits in the XML form. It therefore needs its own
  // section beside tree.multiTarget.
  vucMultiTargetConfigIni multiTargetIni;
  // Differs from the XML form in order and defaults, for example 3 instead of 12 for
  // MaxIterNbPreviousOnly and 1.0 instead of -1.0 for PlaneWidth, so the rows of one form cannot
  // serve for the other.
  vucTargetTrackingConfigIni targetTrackingIni;
  // Declared last and so destroyed first, before the sections it points at. Indexing with brackets
  // adds a null entry for an unknown index, so a caller that is not sure of an index has to ask
  // count first.
  std::map<int32_t, vucConfigSection*> sections;
};

// Compares the declared parameters with the key table by position. A key that was added, removed,
// renamed or moved on one side only makes this fail, so the binder and the table have to be
// changed together.
TEST_F(KeyTable, EveryBinderDeclaresExactlyTheListedKeysInOrder) {
  // Groups the rows by binder. Appending keeps their table order inside each group, and that order
  // is the expected declaration order.
  std::map<int32_t, std::vector<const KeyRow*>> byBinder;
  for (const KeyRow& row : kKeys) byBinder[row.binder].push_back(&row);
  // The number of groups has to equal the number of binders, so a new binder without any rows is
  // noticed here; the loop below goes by the groups and would pass over it.
  ASSERT_EQ(byBinder.size(), static_cast<size_t>(VU_RUD_BINDER_COUNT));
  for (const auto& [index, rows] : byBinder) {
    // Needs a live registry: without any use GetBinder returns null, as the registry tests at the
    // end show. The pointer is asserted because everything below goes through it.
    vucConfigBinder* binder = vucRUDBinderRegistry::GetBinder(index);
    ASSERT_NE(binder, nullptr) << index;
    // Asked with count before the brackets are used, since they would quietly insert a null
    // section for a missing index and the next line would call through it.
    ASSERT_EQ(sections.count(index), 1u) << index;
    // Compares addresses, so the section must use the registry's own binder and not an equal one
    // built separately. It also catches a section entered under the wrong index in the fixture.
    EXPECT_EQ(sections[index]->GetBinder(), binder) << index;
    // The extra one is COMMENTS, which the table leaves out: the two rows of FILTERING stand for
    // three parameters. This has to be an assertion, since the loop below reads a parameter for
    // each row and a shorter binder would be read past its end.
    ASSERT_EQ(binder->GetParameterCount(), static_cast<int32_t>(rows.size()) + 1) << index;
    // Fixes the place of the unlisted key at the front, which the shift by one in the loop below
    // relies on.
    EXPECT_EQ(binder->GetParameter(0)->Name(), "COMMENTS");
    for (size_t k = 0; k < rows.size(); ++k) {
      const KeyRow& row = *rows[k];
      // Converted in a copy, because the table keeps the documented spelling for the lookups of
      // the other tests: "cpu" becomes "CPU" here only.
      std::string upper = row.name;
      ToUpperString(upper);
      // Row k belongs to parameter k + 1, behind COMMENTS. For PROCESS the row "cpu" has k = 2 and
      // is compared with parameter 3.
      const vucConfigParameter* p = binder->GetParameter(static_cast<int32_t>(k) + 1);
      // Adds the key's name to each failure of this iteration; the checks below would otherwise
      // report two numbers without saying which key they belong to.
      SCOPED_TRACE(row.name);
      EXPECT_EQ(p->Name(), upper);
      EXPECT_EQ(p->GetType(), row.type);
      EXPECT_EQ(p->GetCount(), row.count);
      // Checks only whether a default was declared. Its value is checked by the reset test, which
      // sees it arrive in the section.
      EXPECT_EQ(p->HasDefault(), row.byDefault != nullptr);
    }
  }
}

// Takes every row through the same steps: bind, write another value, reset, bind again, compare.
// Writing first matters, because a section that was just built may hold its defaults already and a
// reset without effect would pass.
TEST_F(KeyTable, AResetGivesEveryKeyItsDefaultAndKeepsKeysWithout) {
  for (const KeyRow& row : kKeys) {
    SCOPED_TRACE(row.name);
    vucConfigSection* section = sections[row.binder];
    vucConfigBinder* binder = section->GetBinder();
    // Binders are shared through the registry, so one may still point at another section. Binding
    // it first makes the write below and the parameter's target refer to this section.
    ASSERT_TRUE(binder->Bind(section));
    // The lookup gets the documented spelling although the names are held in capitals, so it also
    // shows that a key is found regardless of case.
    vucConfigParameter* p = binder->FindParameter(row.name);
    ASSERT_NE(p, nullptr);
    // A value unlike any default, set before the reset.
    const char* other = row.type == VU_CONFIG_BOOL ? "true" : "7";
    // An enum takes names and not numbers, so "7" would be no use here. The first name of its own
    // table is valid for each enum without listing one per key.
    if (row.type == VU_CONFIG_ENUM) other = p->GetNameTable()->NameOf(0);
    // Asserted, because a refused write would leave the old value in place and the comparison
    // after the reset would prove nothing. The 7 need not arrive as such: InterestPointsAlpha is
    // limited to 0 to 1 and so holds 1, which still differs from its default of 0.1.
    ASSERT_TRUE(binder->SetValue(row.name, other, 0));
    std::string before;
    // Taken after the write and from the section itself, so it records what was really stored, in
    // the same form as the text taken after the reset.
    p->Format(before, 0);
    section->Reset();
    // Bound again before reading, so the parameter points into this section whatever the reset did
    // with the shared binder in between.
    ASSERT_TRUE(binder->Bind(section));
    // The two kinds of key have opposite rules: one with a default must lose the value written
    // above, one without must keep it. A default declared where the table has null would wipe data
    // that a reset is expected to leave alone.
    if (row.byDefault) {
      EXPECT_TRUE(ValueIs(*p, row.byDefault));
    } else {
      std::string after;
      p->Format(after, 0);
      // Covers the two output matrices of NETWORK and the keys of the pointing areas. Both texts
      // come from the same formatting, so equal text means that the value shown is unchanged.
      EXPECT_EQ(after, before);
    }
  }
}

// Writes a value just outside each limit and expects the limit itself to be stored. The write
// still has to report success, so a number outside the range counts as read and corrected, not as
// an error.
TEST_F(KeyTable, RangesClampWhatIsRead) {
  for (const KeyRow& row : kKeys) {
    // Most rows have no limits and drop out here. Among those that stay, InterestPointsAlpha is
    // the only one that is not an integer.
    if (!row.range.set) continue;
    SCOPED_TRACE(row.name);
    vucConfigSection* section = sections[row.binder];
    vucConfigBinder* binder = section->GetBinder();
    // Needed for each row, since the previous one may have used the same binder for another
    // section or a different binder altogether.
    ASSERT_TRUE(binder->Bind(section));
    vucConfigParameter* p = binder->FindParameter(row.name);
    // Decides both the number format and the size of the step. The rows with limits are of type
    // INT or DOUBLE, so one flag is enough to tell them apart.
    const bool integer = row.type == VU_CONFIG_INT;
    // Turns a limit into the text a configuration would hold. Integers are written in full through
    // a 64-bit type, which has room for a limit plus or minus one; "%g" keeps six significant
    // digits and would shorten larger numbers. For the floating-point row it has to write only
    // -0.5, 0, 1 and 1.5, which it does exactly.
    auto text = [&](double v) {
      std::string s;
      if (integer)
        FormatString(s, "%" PRId64, static_cast<int64_t>(v));
      else
        FormatString(s, "%g", v);
      return s;
    };
    // The smallest step that leaves an integer range, and half a unit for the floating-point one.
    // Both 0.5 and the limits 0 and 1 are exact in binary, so no rounding gets into the
    // comparison.
    const double step = integer ? 1.0 : 0.5;
    // For PhaseMS this writes -10001 and expects -10000; for SceneID it writes -2 and expects -1;
    // for InterestPointsAlpha it writes -0.5 and expects 0.
    ASSERT_TRUE(binder->SetValue(row.name, text(row.range.minimum - step).c_str(), 0));
    EXPECT_TRUE(ValueIs(*p, text(row.range.minimum)));
    // SceneID ends at 2147483647. One more would not fit the 32-bit field, so a result could come
    // from the number conversion instead of the range, and the upper side is left out for such a
    // key.
    if (row.range.maximum < 2147483647.0) {
      // For targetNumber this writes 11 and expects 10; for MaxNumberOfOnlineKeyframes 301 becomes
      // 300, and for InterestPointsAlpha 1.5 becomes 1.
      ASSERT_TRUE(binder->SetValue(row.name, text(row.range.maximum + step).c_str(), 0));
      EXPECT_TRUE(ValueIs(*p, text(row.range.maximum)));
    }
  }
}

// Follows the use count from 0 to 2 and back while watching one binder. The binders must exist
// from the first use on, stay at the same address through further uses, and be gone from the
// lookup after the last release.
TEST(RUDBinderRegistry, LivesFromTheFirstUseToTheLastRelease) {
  // The test needs a registry that nobody uses yet. A section or a use kept alive elsewhere in the
  // test program, for example in a static object, would stop it here, and the later counts would
  // be off by the same amount.
  ASSERT_EQ(vucRUDBinderRegistry::GetUseCount(), 0);
  // Even a valid index gives null before the first use, so callers cannot fetch a binder without
  // holding the registry alive.
  EXPECT_EQ(vucRUDBinderRegistry::GetBinder(0), nullptr);
  // The count must stay at 0 and not go to -1. Otherwise the AddRef below would only bring it back
  // to 0, and the counts checked further down would be one too low.
  vucRUDBinderRegistry::Release();  // nothing to release: no effect
  vucRUDBinderRegistry::AddRef();
  // Kept as the reference for the comparisons below. It may be used only while the count is above
  // 0.
  vucConfigBinder* binder = vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_GLOBAL);
  ASSERT_NE(binder, nullptr);
  // A second use must not build the binders anew: the lookup has to return the same address, or
  // sections that already hold the old one would be cut off from the registry.
  vucRUDBinderRegistry::AddRef();
  EXPECT_EQ(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_GLOBAL), binder);
  vucRUDBinderRegistry::Release();
  // Two uses less one release leave 1. The binder must still be there, since only the release that
  // reaches 0 may end it.
  EXPECT_EQ(vucRUDBinderRegistry::GetUseCount(), 1);
  EXPECT_EQ(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_GLOBAL), binder);
  {
    // The inner block destroys the section before the last release, so nothing that works with the
    // binder is left when the registry ends and the count is expected to be 0.
    vucGlobalConfig section;  // still served by the live registry
    EXPECT_EQ(section.GetBinder(), binder);
  }
  // Pairs with the first AddRef. The early Release on the unused registry does not count, so two
  // calls of each kind balance.
  vucRUDBinderRegistry::Release();
  EXPECT_EQ(vucRUDBinderRegistry::GetUseCount(), 0);
  // The lookup has to answer null again and not hand out the old address, which is why the saved
  // pointer is not touched from here on.
  EXPECT_EQ(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_GLOBAL), nullptr);
}

// Checks both ends of the index range while the registry is alive. The index is signed, so the
// lookup has to test for negative values as well as for values that are too large.
TEST(RUDBinderRegistry, IndicesOutsideTheTableGiveNoBinder) {
  // Holds the registry alive for the whole test and has to be a named object, since a temporary
  // would end with its own statement. Without a live registry each lookup would give null, and the
  // three checks for bad indices would pass for the wrong reason.
  vucRUDBinderRegistryUse use;
  // Every index below the count must have a binder, so a constant added to the list without a
  // binder behind it fails here with its number.
  for (int32_t index = 0; index < VU_RUD_BINDER_COUNT; ++index)
    EXPECT_NE(vucRUDBinderRegistry::GetBinder(index), nullptr) << index;
  // The count itself is the first index past the table, the value that a comparison with "less or
  // equal" would let through by mistake.
  EXPECT_EQ(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_COUNT), nullptr);
  EXPECT_EQ(vucRUDBinderRegistry::GetBinder(-1), nullptr);
  // The smallest 32-bit integer has no positive counterpart, so it also covers a check that works
  // by negating the index or subtracting from it.
  EXPECT_EQ(vucRUDBinderRegistry::GetBinder(INT32_MIN), nullptr);
}

}  // namespace
