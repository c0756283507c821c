/*
 * Defines the sections that describe tracked targets, binds their keys to records, and handles the
 * files of the INI form of TARGET_TRACKING. Each binder's constructor sets its options and name
 * tables and then calls DeclareParameters; DeclareKeys accepts a null record, which declares keys
 * without binding them. A MULTI_TARGET list holds TARGET sections, and a TARGET builds a row of
 * child sections that its getters mostly find by position. An INI section is loaded first, since
 * ReadKeyframeList needs the file name in its record; CopyToXmlSection can then carry its settings
 * into the XML form.
 */
#include "tracker/RUD/Config/vuRUD_TargetSections.h"

#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/Base/vuByteOrderMark.h"
#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"

namespace {

// A plane size or a target count of zero or less, given in the file, is kept
// as read, and no target is tracked for it: the user hears of it, with the
// file, line and value. A text that does not read as a number was warned of
// by the binder already.
void WarnNotPositive(const vucXMLParser& parser, const char* element, double value,
                     const char* consequence) {
  vusConfigPlace place;
  // A NaN fails value > 0 as well and goes on. PlaceOfValue supplies the position and the text as
  // written; without a place there is nothing to report, so the default PlaneWidth of -1 for a key
  // absent from the file raises no message.
  if (value > 0 || !parser.PlaceOfValue(element, -1, place)) return;
  const char* text = place.text.c_str();
  char* end = nullptr;
  // The whole text has to be a number, with only white space after it: "-3" and "0 " are reported,
  // while "abc", where strtod stops at the first character, and "-3x", where an x is left over,
  // return without a message. The cast to unsigned char keeps isspace defined for bytes above 127.
  std::strtod(text, &end);
  while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (end == text || !end || *end) return;
  // Not a mistake of the file's form: standard error only.
  LogConsoleProgramError("%s: %s in %s is '%s', %s\n",
                         ConfigPlaceText(place.file, place.line).c_str(), place.key.c_str(),
                         place.section.c_str(), place.text.c_str(), consequence);
}

const char kPlaneSizeNotPositive[] = "not a positive size; the target is never tracked";

// Works for the XML and the INI record alike, since both have targetType, planeWidth and
// planeHeight. A target that is not planar returns at once, so its sizes may be zero or less
// without a message.
template <class Record>
void WarnOfPlaneSize(const vucXMLParser& parser, const Record& record) {
  if (!IsPlanarTargetType(record.targetType)) return;
  // The element names repeat the PlaneWidth and PlaneHeight keys in upper case. Renaming a key in
  // DeclareKeys means changing the string here too, or its place is no longer found.
  WarnNotPositive(parser, "PLANEWIDTH", record.planeWidth, kPlaneSizeNotPositive);
  WarnNotPositive(parser, "PLANEHEIGHT", record.planeHeight, kPlaneSizeNotPositive);
}

}  // namespace

// A name's number follows from its place in the order of adding. PANORAMA_TAGET goes in ahead of
// UNDEFINED_TARGET, which is therefore fifth without it and sixth with it; the binders move their
// default by one to match. The strings are what a file has to contain, so respelling one changes
// which files are understood.
void AddTargetTypeNames(vucEnumNames& names, bool withPanorama) {
  names.Add("PLANAR_AUTOINIT_TARGET");
  names.Add("FACE_AUTOINIT_TARGET");
  names.Add("PLANAR_TARGET");
  names.Add("CLASSIC_3D_TARGET");
  if (withPanorama) names.Add("PANORAMA_TAGET");
  names.Add("UNDEFINED_TARGET");
}

// ---------------------------------------------------------------------------
// TARGET_TRACKING, XML form

vucTargetTrackingConfig::vucTargetTrackingConfig()
    : vucRUD_RecordConfig("TARGET_TRACKING", VU_RUD_BINDER_TARGET_TRACKING) {}

// The base loads first because the size check reads the values from the filled record. A failed
// load returns before the check, and a size that is not positive does not make the load fail.
bool vucTargetTrackingConfig::Load(vucXMLParser& parser) {
  if (!vucRUD_RecordConfig::Load(parser)) return false;
  WarnOfPlaneSize(parser, GetRecord());
  return true;
}

// The flags and the type names are in place before DeclareParameters runs, because DeclareKeys
// reads them. The call belongs in this constructor and not in a base one: a virtual call made
// while a base is being built would not reach this class's DeclareKeys.
vucTargetTrackingBinder::vucTargetTrackingBinder(bool withPanoramaType, bool withModelScaleZ,
                                                 bool withReRenderRatio)
    : m_undefinedType(withPanoramaType ? VU_TARGET_UNDEFINED + 1 : VU_TARGET_UNDEFINED),
      m_withModelScaleZ(withModelScaleZ),
      m_withReRenderRatio(withReRenderRatio) {
  AddTargetTypeNames(m_targetTypes, withPanoramaType);
  DeclareParameters();
}

void vucTargetTrackingBinder::DeclareKeys(vusRUD_TargetTrackingRecord* r) {
  using R = vusRUD_TargetTrackingRecord;
  // The default is m_undefinedType and not the bare constant: once the panorama name is in the
  // table, VU_TARGET_UNDEFINED is the number of PANORAMA_TAGET.
  KeyEnum("TargetType", RUD_Field(r, &R::targetType), m_targetTypes, m_undefinedType);
  Key("Model", RUD_Field(r, &R::model), "");
  Key("PlaneWidth", RUD_Field(r, &R::planeWidth), -1.0);
  Key("PlaneHeight", RUD_Field(r, &R::planeHeight), -1.0);
  Key("ModelScaleX", RUD_Field(r, &R::modelScaleX), 1.0);
  Key("ModelScaleY", RUD_Field(r, &R::modelScaleY), 1.0);
  // Without the flag the key is not declared at all. The record still has modelScaleZ, but neither
  // a file's value nor a key default reaches it through this binder.
  if (m_withModelScaleZ) Key("ModelScaleZ", RUD_Field(r, &R::modelScaleZ), 1.0);
  // A text key although its default reads like a boolean: the setting also takes mode words, such
  // as the MODE_INLIERS that ReadKeyframeList puts in place of TRUE.
  Key("OnlineKeyframesEnabled", RUD_Field(r, &R::onlineKeyframesEnabled), "FALSE");
  Key("OnlineKeyframeCreationThreshold", RUD_Field(r, &R::onlineKeyframeCreationThreshold), 12);
  Key("AutoDeleteOnlineKeyframes", RUD_Field(r, &R::autoDeleteOnlineKeyframes), false);
  // The default comes first, then the lower and the upper bound, so an unset key already allows
  // the full VU_MAX_ONLINE_KEYFRAMES.
  KeyRange("MaxNumberOfOnlineKeyframes", RUD_Field(r, &R::maxNumberOfOnlineKeyframes),
           VU_MAX_ONLINE_KEYFRAMES, 1, VU_MAX_ONLINE_KEYFRAMES);
  Key("OnlineKeyframeCreationAngle", RUD_Field(r, &R::onlineKeyframeCreationAngle), 40.0);
  Key("OnlineKeyframeCreationDistance", RUD_Field(r, &R::onlineKeyframeCreationDistance), 500);
  Key("MaxIterNbPreviousOnly", RUD_Field(r, &R::maxIterNbPreviousOnly), 12);
  Key("FailureThresholdP", RUD_Field(r, &R::failureThresholdP), 6);
  Key("FailureThresholdKMatch", RUD_Field(r, &R::failureThresholdKMatch), 12);
  Key("FailureThresholdKPoseEst", RUD_Field(r, &R::failureThresholdKPoseEst), 12);
  if (m_withReRenderRatio)
    Key("ReRenderWinSizeRatio", RUD_Field(r, &R::reRenderWinSizeRatio), 1.5);
  Key("FaceCullAngle", RUD_Field(r, &R::faceCullAngle), 89.9);
  Key("KeyframeSwitchBias", RUD_Field(r, &R::keyframeSwitchBias), 0);
  Key("UseGPUforBackProjection", RUD_Field(r, &R::useGPUforBackProjection), false);
  Key("PickNearestFacet", RUD_Field(r, &R::pickNearestFacet), false);
  Key("AutoInitUseQualityAnalysis", RUD_Field(r, &R::autoInitUseQualityAnalysis), false);
  Key("NbFrameToDrawAutoInitObject", RUD_Field(r, &R::nbFrameToDrawAutoInitObject), 0);
  Key("IntegralPlanarReprojection", RUD_Field(r, &R::integralPlanarReprojection), 0);
  Key("SwitchReprojectionModeThreshold", RUD_Field(r, &R::switchReprojectionModeThreshold), 0.25);
  Key("PreferOfflineInfo", RUD_Field(r, &R::preferOfflineInfo), false);
  Key("DifferenceOnOff", RUD_Field(r, &R::differenceOnOff), 15.0);
  // An array field is passed as a pointer to its first float, so the null test stands here
  // directly. A pointer to the member would give the address of the whole array, which is another
  // type.
  KeyFloats("ExclusionRectangles", r ? r->exclusionRectangles : nullptr,
            VU_EXCLUSION_RECTANGLE_VALUES, -1.0f);
  Key("UseP3PRansacKFPoseEst", RUD_Field(r, &R::useP3PRansacKFPoseEst), true);
  Key("KFPoseEstRansacThresh", RUD_Field(r, &R::kfPoseEstRansacThresh), 5.0);
  Key("KFPoseEstMaxRansacIter", RUD_Field(r, &R::kfPoseEstMaxRansacIter), 50);
  Key("UseP3PRansacPKFPoseEst", RUD_Field(r, &R::useP3PRansacPKFPoseEst), true);
  Key("PKFPoseEstRansacThresh", RUD_Field(r, &R::pkfPoseEstRansacThresh), 5.0);
  Key("PKFPoseEstMaxRansacIter", RUD_Field(r, &R::pkfPoseEstMaxRansacIter), 50);
  Key("UseKLTRecursiveTracking", RUD_Field(r, &R::useKLTRecursiveTracking), true);
}

// ---------------------------------------------------------------------------
// TARGET_TRACKING, INI form

vucTargetTrackingConfigIni::vucTargetTrackingConfigIni()
    : vucRUD_RecordConfig("TARGET_TRACKING", VU_RUD_BINDER_TARGET_TRACKING_INI) {}

// Has the same sequence as the XML form's Load. It does not read the keyframe list; that takes a
// separate call to ReadKeyframeList once this has filled in keyframesFile.
bool vucTargetTrackingConfigIni::Load(vucXMLParser& parser) {
  if (!vucRUD_RecordConfig::Load(parser)) return false;
  WarnOfPlaneSize(parser, GetRecord());
  return true;
}

// Takes two flags where the XML binder takes three, because ModelScaleZ has no key in the INI
// form. The undefined type is shifted in the same way, so both forms give a target type the same
// number for the same panorama setting, which CopyToXmlSection relies on.
vucTargetTrackingIniBinder::vucTargetTrackingIniBinder(bool withPanoramaType,
                                                       bool withReRenderRatio)
    : m_undefinedType(withPanoramaType ? VU_TARGET_UNDEFINED + 1 : VU_TARGET_UNDEFINED),
      m_withReRenderRatio(withReRenderRatio) {
  AddTargetTypeNames(m_targetTypes, withPanoramaType);
  DeclareParameters();
}

void vucTargetTrackingIniBinder::DeclareKeys(vusRUD_TargetTrackingIniRecord* r) {
  using R = vusRUD_TargetTrackingIniRecord;
  KeyEnum("TargetType", RUD_Field(r, &R::targetType), m_targetTypes, m_undefinedType);
  // The defaults here are not those of the XML form: the plane is 1.0 by 1.0 and not -1.0 by -1.0,
  // MaxIterNbPreviousOnly is 3 and not 12, and FailureThresholdP is 1 and not 6. A change to one
  // form's defaults does not carry over to the other.
  Key("PlaneWidth", RUD_Field(r, &R::planeWidth), 1.0);
  Key("PlaneHeight", RUD_Field(r, &R::planeHeight), 1.0);
  Key("PreferOfflineInfo", RUD_Field(r, &R::preferOfflineInfo), false);
  Key("MaxIterNbPreviousOnly", RUD_Field(r, &R::maxIterNbPreviousOnly), 3);
  Key("KeyframesFile", RUD_Field(r, &R::keyframesFile), "Keyframes.kf");
  Key("Model", RUD_Field(r, &R::model), "Wireframe.x.pts");
  Key("ModelScaleX", RUD_Field(r, &R::modelScaleX), 1.0);
  Key("ModelScaleY", RUD_Field(r, &R::modelScaleY), 1.0);
  Key("OnlineKeyframesEnabled", RUD_Field(r, &R::onlineKeyframesEnabled), "FALSE");
  Key("OnlineKeyframeCreationThreshold", RUD_Field(r, &R::onlineKeyframeCreationThreshold), 12);
  Key("FailureThresholdKMatch", RUD_Field(r, &R::failureThresholdKMatch), 12);
  Key("FailureThresholdKPoseEst", RUD_Field(r, &R::failureThresholdKPoseEst), 12);
  if (m_withReRenderRatio)
    Key("ReRenderWinSizeRatio", RUD_Field(r, &R::reRenderWinSizeRatio), 1.5);
  Key("FaceCullAngle", RUD_Field(r, &R::faceCullAngle), 89.9);
  Key("DifferenceOnOff", RUD_Field(r, &R::differenceOnOff), 15.0);
  Key("UseOfflineKeyframesModelROI", RUD_Field(r, &R::useOfflineKeyframesModelROI), false);
  Key("KeyframeSwitchBias", RUD_Field(r, &R::keyframeSwitchBias), 0);
  Key("AutoDeleteOnlineKeyframes", RUD_Field(r, &R::autoDeleteOnlineKeyframes), false);
  KeyRange("MaxNumberOfOnlineKeyframes", RUD_Field(r, &R::maxNumberOfOnlineKeyframes),
           VU_MAX_ONLINE_KEYFRAMES, 1, VU_MAX_ONLINE_KEYFRAMES);
  Key("FailureThresholdP", RUD_Field(r, &R::failureThresholdP), 1);
  Key("UseGPUforBackProjection", RUD_Field(r, &R::useGPUforBackProjection), false);
  Key("PickNearestFacet", RUD_Field(r, &R::pickNearestFacet), false);
  Key("AutoInitUseQualityAnalysis", RUD_Field(r, &R::autoInitUseQualityAnalysis), false);
  Key("NbFrameToDrawAutoInitObject", RUD_Field(r, &R::nbFrameToDrawAutoInitObject), 0);
  Key("IntegralPlanarReprojection", RUD_Field(r, &R::integralPlanarReprojection), 0);
  Key("SwitchReprojectionModeThreshold", RUD_Field(r, &R::switchReprojectionModeThreshold), 0.25);
  Key("OnlineKeyframeCreationAngle", RUD_Field(r, &R::onlineKeyframeCreationAngle), 40.0);
  Key("OnlineKeyframeCreationDistance", RUD_Field(r, &R::onlineKeyframeCreationDistance), 500);
}

// ---------------------------------------------------------------------------
// AUTO_INITIALIZATION

vucAutoInitializationConfig::vucAutoInitializationConfig()
    : vucRUD_RecordConfig("AUTO_INITIALIZATION", VU_RUD_BINDER_AUTO_INITIALIZATION) {}

vucAutoInitializationBinder::vucAutoInitializationBinder(bool withFastInitialization)
    : m_withFastInitialization(withFastInitialization) {
  DeclareParameters();
}

void vucAutoInitializationBinder::DeclareKeys(vusRUD_AutoInitializationRecord* r) {
  using R = vusRUD_AutoInitializationRecord;
  Key("FileModelsAndParameters", RUD_Field(r, &R::fileModelsAndParameters), "Default.ai");
  Key("UseObjectDetectionForAutoInit", RUD_Field(r, &R::useObjectDetectionForAutoInit), false);
  Key("GenerateTranslatedKeyframe", RUD_Field(r, &R::generateTranslatedKeyframe), true);
  Key("UseGpu", RUD_Field(r, &R::useGpu), false);
  Key("VerboseComputation", RUD_Field(r, &R::verboseComputation), false);
  // A plain text key with no name table in this binder, unlike AreaSearchMode of
  // POINTING_DETECTION, so the record keeps the word itself and not a number.
  Key("SearchMode", RUD_Field(r, &R::searchMode), "PREVIOUS_THEN_DECLAR_ORDER");
  Key("InitWithCurrentFrame", RUD_Field(r, &R::initWithCurrentFrame), false);
  // The flag swaps one key for another: with it FastInitialization is declared, without it
  // NbrOfDetectionByFrame at the end of the list, and never both.
  if (m_withFastInitialization) Key("FastInitialization", RUD_Field(r, &R::fastInitialization), true);
  Key("CheckUpsideNormal", RUD_Field(r, &R::checkUpsideNormal), false);
  if (!m_withFastInitialization)
    Key("NbrOfDetectionByFrame", RUD_Field(r, &R::nbrOfDetectionByFrame), 5);
}

// ---------------------------------------------------------------------------
// FACE_DETECTOR

vucFaceTrackingConfig::vucFaceTrackingConfig()
    : vucRUD_RecordConfig("FACE_DETECTOR", VU_RUD_BINDER_FACE_TRACKING) {
  AddAlias("FACE_TRACKING");
}

vucFaceTrackingBinder::vucFaceTrackingBinder() {
  // The order has to agree with the face orientation constants, since the default
  // VU_FACE_UNDEFINED_MODE is given as a number and named through this table.
  m_orientationModes.Add("UNDEFINED_MODE");
  m_orientationModes.Add("EYE_TOWARD_CAMERA");
  m_orientationModes.Add("EYE_TOWARD_FIXED_POINT");
  DeclareParameters();
}

void vucFaceTrackingBinder::DeclareKeys(vusRUD_FaceTrackingRecord* r) {
  using R = vusRUD_FaceTrackingRecord;
  Key("useFaceDetector", RUD_Field(r, &R::useFaceDetector), false);
  Key("faceScaleFactor", RUD_Field(r, &R::faceScaleFactor), 180);
  Key("faceZAdjust", RUD_Field(r, &R::faceZAdjust), 20);
  Key("faceImageRotate", RUD_Field(r, &R::faceImageRotate), 0u);
  Key("MinFaceSize", RUD_Field(r, &R::minFaceSize), 20u);
  // The head position limits default to the two ends of the 32-bit unsigned range, 0 and
  // 0xFFFFFFFF (4294967295). The upper end does not fit a signed 32-bit integer, so these keys
  // have to stay unsigned.
  Key("faceHeadPosXMin", RUD_Field(r, &R::faceHeadPosXMin), 0u);
  Key("faceHeadPosXMax", RUD_Field(r, &R::faceHeadPosXMax), 0xFFFFFFFFu);
  Key("faceHeadPosYMin", RUD_Field(r, &R::faceHeadPosYMin), 0u);
  Key("faceHeadPosYMax", RUD_Field(r, &R::faceHeadPosYMax), 0xFFFFFFFFu);
  Key("headCascadeClassifier", RUD_Field(r, &R::headCascadeClassifier),
      "haarcascade_frontalface_alt2.xml");
  Key("eyeRCascadeClassifier", RUD_Field(r, &R::eyeRCascadeClassifier), "");
  Key("eyeLCascadeClassifier", RUD_Field(r, &R::eyeLCascadeClassifier), "");
  Key("mouthCascadeClassifier", RUD_Field(r, &R::mouthCascadeClassifier), "");
  Key("noseCascadeClassifier", RUD_Field(r, &R::noseCascadeClassifier), "");
  Key("typeAutoInit", RUD_Field(r, &R::typeAutoInit), 2);
  KeyEnum("faceOrientationMode", RUD_Field(r, &R::faceOrientationMode), m_orientationModes,
          VU_FACE_UNDEFINED_MODE);
  Key("faceFixedPitch", RUD_Field(r, &R::faceFixedPitch), 0.0);
  Key("newInitDelay", RUD_Field(r, &R::newInitDelay), 5);
  Key("indicePointFeature", RUD_Field(r, &R::indicePointFeature), "");
  Key("useFullResolution", RUD_Field(r, &R::useFullResolution), false);
  Key("AcceptedPointsThreshold", RUD_Field(r, &R::acceptedPointsThreshold), 20);
  Key("CorrelationThreshold", RUD_Field(r, &R::correlationThreshold), 0.6);
  Key("IpQuality", RUD_Field(r, &R::ipQuality), 0.1);
}

// ---------------------------------------------------------------------------
// INITIALIZATION

vucInitializationConfig::vucInitializationConfig()
    : vucRUD_RecordConfig("INITIALIZATION", VU_RUD_BINDER_INITIALIZATION) {}

vucInitializationBinder::vucInitializationBinder(bool withExtendedKeys)
    : m_extended(withExtendedKeys) {
  DeclareParameters();
}

void vucInitializationBinder::DeclareKeys(vusRUD_InitializationRecord* r) {
  using R = vusRUD_InitializationRecord;
  // Seven keys are declared in either case and seven more only when m_extended is set. The extra
  // ones stand between the common ones, so the flag also moves InitMatchThreshold, which is first
  // without it and second with it.
  if (m_extended) Key("UseBucketsForInit", RUD_Field(r, &R::useBucketsForInit), false);
  Key("InitMatchThreshold", RUD_Field(r, &R::initMatchThreshold), 6);
  if (m_extended) {
    Key("InitWithLightingTolerance", RUD_Field(r, &R::initWithLightingTolerance), false);
    Key("InitTranslationMode", RUD_Field(r, &R::initTranslationMode), 2);
  }
  Key("NumberOfFirstKeyframesToInitWith", RUD_Field(r, &R::numberOfFirstKeyframesToInitWith), 0);
  Key("InitWithOfflineKfs", RUD_Field(r, &R::initWithOfflineKfs), true);
  Key("InitWithHandmadeOnlineKfs", RUD_Field(r, &R::initWithHandmadeOnlineKfs), true);
  Key("InitWithOnlineKfs", RUD_Field(r, &R::initWithOnlineKfs), false);
  if (m_extended) {
    Key("InitWithLastOnlineKf", RUD_Field(r, &R::initWithLastOnlineKf), false);
    Key("InitWithPreviouslyTrackedKf", RUD_Field(r, &R::initWithPreviouslyTrackedKf), false);
    Key("UseP3PRansacPoseEst", RUD_Field(r, &R::useP3PRansacPoseEst), false);
  }
  Key("RansacInlierThreshold", RUD_Field(r, &R::ransacInlierThreshold), 1.0);
  Key("MaxRansacIterations", RUD_Field(r, &R::maxRansacIterations), 100);
  if (m_extended) Key("FastKFInitialization", RUD_Field(r, &R::fastKFInitialization), false);
}

// ---------------------------------------------------------------------------
// INTEREST_POINTS

vucInterestPointsConfig::vucInterestPointsConfig()
    : vucRUD_RecordConfig("INTEREST_POINTS", VU_RUD_BINDER_INTEREST_POINTS) {}

vucInterestPointsBinder::vucInterestPointsBinder() { DeclareParameters(); }

void vucInterestPointsBinder::DeclareKeys(vusRUD_InterestPointsRecord* r) {
  using R = vusRUD_InterestPointsRecord;
  Key("InterestPointsQuality", RUD_Field(r, &R::interestPointsQuality), 0.0001);
  Key("InterestPointsMaxNumber", RUD_Field(r, &R::interestPointsMaxNumber), 150);
  // The default 0.1 is followed by the bounds 0.0 and 1.0. No other key of this section is
  // declared with a range.
  KeyRange("InterestPointsAlpha", RUD_Field(r, &R::interestPointsAlpha), 0.1, 0.0, 1.0);
  Key("InterestPointsInitMultiplier", RUD_Field(r, &R::interestPointsInitMultiplier), 2.0);
  Key("WindowSize", RUD_Field(r, &R::windowSize), 3);
  Key("DerivSize", RUD_Field(r, &R::derivSize), 3);
  Key("Steps", RUD_Field(r, &R::steps), 1);
}

// ---------------------------------------------------------------------------
// CORRELATION

vucCorrelationConfig::vucCorrelationConfig()
    : vucRUD_RecordConfig("CORRELATION", VU_RUD_BINDER_CORRELATION) {}

vucCorrelationBinder::vucCorrelationBinder() { DeclareParameters(); }

void vucCorrelationBinder::DeclareKeys(vusRUD_CorrelationRecord* r) {
  using R = vusRUD_CorrelationRecord;
  Key("MaxDisparityU", RUD_Field(r, &R::maxDisparityU), 15);
  Key("MaxDisparityV", RUD_Field(r, &R::maxDisparityV), 15);
  Key("CorrelationThreshold", RUD_Field(r, &R::correlationThreshold), 0.5);
  Key("CorrelationWindowSize", RUD_Field(r, &R::correlationWindowSize), 11);
  // The two thresholds share the default 10 but are independent keys, as are ErrorTolKF (20.0) and
  // ErrorTolPF (5.0) of MINIMIZATION.
  Key("ReprojectionErrorThresholdKF", RUD_Field(r, &R::reprojectionErrorThresholdKF), 10);
  Key("ReprojectionErrorThresholdPF", RUD_Field(r, &R::reprojectionErrorThresholdPF), 10);
}

// ---------------------------------------------------------------------------
// MINIMIZATION

vucMinimizationConfig::vucMinimizationConfig()
    : vucRUD_RecordConfig("MINIMIZATION", VU_RUD_BINDER_MINIMIZATION) {}

vucMinimizationBinder::vucMinimizationBinder() { DeclareParameters(); }

void vucMinimizationBinder::DeclareKeys(vusRUD_MinimizationRecord* r) {
  using R = vusRUD_MinimizationRecord;
  Key("TrackingMethod", RUD_Field(r, &R::trackingMethod), 5);
  Key("LockXYZ", RUD_Field(r, &R::lockXYZ), false);
  Key("LockRoll", RUD_Field(r, &R::lockRoll), false);
  Key("NbIterations", RUD_Field(r, &R::nbIterations), 20);
  Key("UseWeightIterations", RUD_Field(r, &R::useWeightIterations), 0);
  Key("ToleranceThreshold", RUD_Field(r, &R::toleranceThreshold), 0.0001);
  Key("ErrorTolKF", RUD_Field(r, &R::errorTolKF), 20.0);
  Key("ErrorTolPF", RUD_Field(r, &R::errorTolPF), 5.0);
}

// ---------------------------------------------------------------------------
// MOVE_DETECTOR

vucMoveDetectorConfig::vucMoveDetectorConfig()
    : vucRUD_RecordConfig("MOVE_DETECTOR", VU_RUD_BINDER_MOVE_DETECTOR) {}

vucMoveDetectorBinder::vucMoveDetectorBinder() { DeclareParameters(); }

void vucMoveDetectorBinder::DeclareKeys(vusRUD_MoveDetectorRecord* r) {
  using R = vusRUD_MoveDetectorRecord;
  Key("UseMovementDetector", RUD_Field(r, &R::useMovementDetector), false);
  Key("NbFrameToUseForInitMoveDetection", RUD_Field(r, &R::nbFrameToUseForInitMoveDetection), 10);
  // This default and that of AreaPercentRequired are float literals, where the neighbouring
  // sections pass doubles. The difference matters for 0.1, which has no exact binary form: 0.1f
  // and 0.1 are different values when compared as doubles.
  Key("FixedPointRadius", RUD_Field(r, &R::fixedPointRadius), 1.5f);
  Key("MinNbFixedPoint", RUD_Field(r, &R::minNbFixedPoint), 20);
  Key("AreaPercentRequired", RUD_Field(r, &R::areaPercentRequired), 0.1f);
  Key("MaxFeatures", RUD_Field(r, &R::maxFeatures), 1000);
}

// ---------------------------------------------------------------------------
// POINTING_DETECTION

vucPointingDetectionConfig::vucPointingDetectionConfig()
    : vucRUD_RecordConfig("POINTING_DETECTION", VU_RUD_BINDER_POINTING_DETECTION) {}

vucPointingDetectionBinder::vucPointingDetectionBinder() {
  // The names have to follow the order of the search constants: AreaSearchMode is bound with
  // KeyEnum, and its default VU_SEARCH_FROM_DOWNSIDE has to be the number of the first name.
  m_searchModes.Add("SEARCH_FROM_DOWNSIDE");
  m_searchModes.Add("SEARCH_FROM_UPSIDE");
  m_searchModes.Add("SEARCH_FROM_DECLAR_ORDER");
  DeclareParameters();
}

void vucPointingDetectionBinder::DeclareKeys(vusRUD_PointingDetectionRecord* r) {
  using R = vusRUD_PointingDetectionRecord;
  Key("UsePointingDetection", RUD_Field(r, &R::usePointingDetection), false);
  Key("FilePointingDetectionParam", RUD_Field(r, &R::filePointingDetectionParam), "Default.od");
  Key("PtDetDebugMode", RUD_Field(r, &R::ptDetDebugMode), false);
  Key("PtDetFilterBufferSize", RUD_Field(r, &R::ptDetFilterBufferSize), 30);
  Key("PtDetFilterNbOfSameIdxMin", RUD_Field(r, &R::ptDetFilterNbOfSameIdxMin), 22);
  Key("PtDetFilterNbOfSameIdxConsecutive", RUD_Field(r, &R::ptDetFilterNbOfSameIdxConsecutive), 8);
  Key("PtDetfilterNbOfNegative", RUD_Field(r, &R::ptDetfilterNbOfNegative), 1);
  Key("UseGpu", RUD_Field(r, &R::useGpu), false);
  KeyEnum("AreaSearchMode", RUD_Field(r, &R::areaSearchMode), m_searchModes,
          VU_SEARCH_FROM_DOWNSIDE);
  Key("UseOptimizedCPU", RUD_Field(r, &R::useOptimizedCPU), true);
}

// ---------------------------------------------------------------------------
// KLTENGINE

vucKLTEngineConfig::vucKLTEngineConfig()
    : vucRUD_RecordConfig("KLTENGINE", VU_RUD_BINDER_KLTENGINE) {}

vucKLTEgineBinder::vucKLTEgineBinder() { DeclareParameters(); }

void vucKLTEgineBinder::DeclareKeys(vusRUD_KLTEngineRecord* r) {
  using R = vusRUD_KLTEngineRecord;
  // The defaults of 160 by 120 are half the PREPROCESSING defaults of 320 by 240 in each
  // direction, but nothing here ties the two pairs together: a change to one leaves the other as
  // it is.
  Key("ProcessingImageWidth", RUD_Field(r, &R::processingImageWidth), 160);
  Key("ProcessingImageHeight", RUD_Field(r, &R::processingImageHeight), 120);
  Key("IpQuality", RUD_Field(r, &R::ipQuality), 0.01);
  Key("IpMinDist", RUD_Field(r, &R::ipMinDist), 3.0);
  Key("KLTWinSize", RUD_Field(r, &R::kltWinSize), 3);
  Key("KLTPyrLevelNumber", RUD_Field(r, &R::kltPyrLevelNumber), 3);
}

// ---------------------------------------------------------------------------
// TARGET

vucTargetConfig::vucTargetConfig()
    : vucRUD_RecordConfig("TARGET", VU_RUD_BINDER_TARGET, nullptr, false) {
  // The base was told not to apply defaults, so the name starts out empty and not as the "Target"
  // that the TargetName key declares.
  GetRecord().targetName.clear();
  // The order of these calls is a contract. The getters below use fixed positions, and comparing
  // or copying two TARGET sections pairs their children by position. A section inserted before
  // CORRELATION, for instance, would put CORRELATION at position 7, where GetMinimization looks,
  // and its cast would give null.
  AddChild(new vucTargetTrackingConfig());
  AddChild(new vucAutoInitializationConfig());
  AddChild(new vucFaceTrackingConfig());
  AddChild(new vucKeyframeManagerConfig());
  AddChild(new vucInitializationConfig());
  AddChild(new vucInterestPointsConfig());
  AddChild(new vucCorrelationConfig());
  AddChild(new vucMinimizationConfig());
  AddChild(new vucMoveDetectorConfig());
  AddChild(new vucPointingDetectionConfig());
  // A program's own child (quillon's PANORAMA) sits before KLTENGINE.
  const int32_t extra = vucRUDBinderRegistry::GetTargetExtraChild();
  // A negative index means that the program has no extra child, and a null section is skipped.
  // AddChild takes ownership only when it accepts the section, so a refused one is deleted here.
  if (vucConfigSection* own = extra >= 0 ? vucRUDBinderRegistry::CreateProgramSection(extra) : nullptr)
    if (!AddChild(own)) delete own;
  // Comes at position 10 without an extra child and at 11 with one, which is why GetKLTEngine does
  // not use a fixed position.
  AddChild(new vucKLTEngineConfig());
}

// Children by position: the constructor's order.
vucTargetTrackingConfig* vucTargetConfig::GetTargetTracking() const {
  return dynamic_cast<vucTargetTrackingConfig*>(GetChild(0));
}
vucAutoInitializationConfig* vucTargetConfig::GetAutoInitialization() const {
  return dynamic_cast<vucAutoInitializationConfig*>(GetChild(1));
}
vucFaceTrackingConfig* vucTargetConfig::GetFaceTracking() const {
  return dynamic_cast<vucFaceTrackingConfig*>(GetChild(2));
}
vucKeyframeManagerConfig* vucTargetConfig::GetKeyframeManager() const {
  return dynamic_cast<vucKeyframeManagerConfig*>(GetChild(3));
}
vucInitializationConfig* vucTargetConfig::GetInitialization() const {
  return dynamic_cast<vucInitializationConfig*>(GetChild(4));
}
vucInterestPointsConfig* vucTargetConfig::GetInterestPoints() const {
  return dynamic_cast<vucInterestPointsConfig*>(GetChild(5));
}
vucCorrelationConfig* vucTargetConfig::GetCorrelation() const {
  return dynamic_cast<vucCorrelationConfig*>(GetChild(6));
}
vucMinimizationConfig* vucTargetConfig::GetMinimization() const {
  return dynamic_cast<vucMinimizationConfig*>(GetChild(7));
}
vucMoveDetectorConfig* vucTargetConfig::GetMoveDetector() const {
  return dynamic_cast<vucMoveDetectorConfig*>(GetChild(8));
}
vucPointingDetectionConfig* vucTargetConfig::GetPointingDetection() const {
  return dynamic_cast<vucPointingDetectionConfig*>(GetChild(9));
}
// Looked up by name because a program's extra child may push it back by one place. Positions 0 to
// 9 come before that child, so the other getters are not affected.
vucKLTEngineConfig* vucTargetConfig::GetKLTEngine() const {
  return dynamic_cast<vucKLTEngineConfig*>(FindChild("KLTENGINE"));
}

vucTargetBinder::vucTargetBinder() { DeclareParameters(); }

void vucTargetBinder::DeclareKeys(vusRUD_TargetRecord* r) {
  Key("TargetName", RUD_Field(r, &vusRUD_TargetRecord::targetName), "Target");
}

// ---------------------------------------------------------------------------
// MULTI_TARGET

vucMultiTargetConfig::vucMultiTargetConfig()
    : vucRUD_RecordConfig("MULTI_TARGET", "TARGET", VU_RUD_BINDER_MULTI_TARGET) {}

// The caller owns the new section until a list accepts it; vucRUD_Section::CopyFrom holds it in a
// unique_ptr for that time. It arrives with its full row of children, ready for values to be
// copied into them.
vucConfigSection* vucMultiTargetConfig::CreateElement() { return new vucTargetConfig(); }

bool vucMultiTargetConfig::Load(vucXMLParser& parser) {
  if (!vucRUD_RecordConfig::Load(parser)) return false;
  // Reads the count after the base has filled the record. The key's default is 0, but a file that
  // leaves the key out has no place to report, so only a count written in the file leads to the
  // message.
  WarnNotPositive(parser, "NBMAXTARGETTOTRACK", GetRecord().nbMaxTargetToTrack,
                  "not a positive count; no target is ever tracked");
  return true;
}

// Returns the new target's index, or -1 when AddChild refuses it. A refused target stays with the
// caller, and the count is left unchanged.
int32_t vucMultiTargetConfig::AddTarget(vucTargetConfig* target) {
  if (!AddChild(target)) return -1;
  // The count is a key's value, kept apart from the number of children. If a file gave 1 with
  // three targets in the list, adding a fourth makes the count 2 and returns index 3. Copying a
  // list adds its elements through AddChild directly, so nothing is counted twice, and the count
  // then arrives with the record.
  ++GetRecord().nbMaxTargetToTrack;
  return GetChildCount() - 1;
}

vucTargetConfig* vucMultiTargetConfig::GetTarget(int32_t index) const {
  return dynamic_cast<vucTargetConfig*>(GetChild(index));
}

bool vucMultiTargetConfig::RemoveTarget(int32_t index) {
  // Tested before anything changes, so an index without a child leaves the count alone.
  if (!GetChild(index)) return false;
  // Stops at zero, because a file may give a count smaller than the number of targets: with a
  // count of 1 and three targets, two removals leave 0 and not -1.
  if (GetRecord().nbMaxTargetToTrack > 0) --GetRecord().nbMaxTargetToTrack;
  return RemoveChild(index);
}

vucMultiTargetBinder::vucMultiTargetBinder() { DeclareParameters(); }

void vucMultiTargetBinder::DeclareKeys(vusRUD_MultiTargetRecord* r) {
  using R = vusRUD_MultiTargetRecord;
  Key("nbMaxTargetToTrack", RUD_Field(r, &R::nbMaxTargetToTrack), 0);
  Key("UseExclusionImage", RUD_Field(r, &R::useExclusionImage), false);
}

// ---------------------------------------------------------------------------
// TARGET_TRACKING, INI form: keyframe list and INI writing

namespace {

// Used as a format string: the arguments have to be the file name, the line number and the limit,
// in that order.
const char* const kKeyframeListLineTooLong =
    "Keyframe list \"%s\", line %d: longer than %d characters, read in pieces\n";

const char* BoolWord(bool value) { return value ? "true" : "false"; }

}  // namespace

// The list is filled from a separate file and has no key in DeclareKeys, so the base's reset
// cannot reach it. Without the explicit clear the old names would survive.
void vucTargetTrackingConfigIni::Reset() {
  vucRUD_RecordConfig::Reset();
  GetRecord().keyframeList.clear();
}

// Replaces the list with the names in keyframesFile, one to a line. It returns true on each path:
// a missing file name or a file that does not open just gives an empty list.
bool vucTargetTrackingConfigIni::ReadKeyframeList() {
  vusRUD_TargetTrackingIniRecord& r = GetRecord();
  r.keyframeList.clear();
  if (r.keyframesFile.empty()) return true;
  vuFilePtr file(std::fopen(r.keyframesFile.c_str(), "r"));
  if (!file) return true;
  // Without this, a byte order mark would become part of the first keyframe's name.
  SkipByteOrderMark(file.get());
  // Each read takes up to the limit, line end included: the rest of a longer
  // line is read as the next one.
  std::string piece;
  // Counts real lines from 1 for the message, not the pieces that a long line is cut into.
  int number = 1;
  bool warned = false;
  // The body also runs once for EOF, so a last line without a line end is still stored before the
  // loop breaks at the bottom.
  for (int c = std::fgetc(file.get());; c = std::fgetc(file.get())) {
    if (c != EOF) piece += static_cast<char>(c);
    // If the limit were 10, a line of 24 characters and its line end would be handled as pieces of
    // 10, 10 and 5, each giving a name of its own.
    const bool full = piece.size() >= static_cast<size_t>(VU_KEYFRAME_LIST_LINE_MAX);
    if (c != EOF && c != '\n' && !full) continue;
    // A full piece that ends in a line end is a complete line exactly at the limit and needs no
    // message. The flag holds the message to one for each line, however many pieces follow.
    if (full && c != '\n' && !warned) {
      LogConsoleProgramError(kKeyframeListLineTooLong, r.keyframesFile.c_str(), number,
                             VU_KEYFRAME_LIST_LINE_MAX);
      warned = true;
    }
    std::string name;
    // Blanks are dropped throughout the piece and not only at its ends, so "key 1.kf" is listed as
    // "key1.kf". Dropping the carriage return makes files with Windows line ends give the same
    // names.
    for (char ch : piece)
      if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') name += ch;
    // Blank lines and names of one or two characters are passed over; "a.k" is the shortest kind
    // that is kept.
    if (name.size() > 2) r.keyframeList.push_back(name);
    piece.clear();
    // Only a real line end moves the number on and allows a new message; a cut at the limit leaves
    // both as they are.
    if (c == '\n') {
      ++number;
      warned = false;
    }
    if (c == EOF) break;
  }
  // The comparison is exact: "TRUE" is replaced, while "true", "FALSE" or a mode word stays as it
  // is. The early returns above come before this step, so it runs only when the list file was
  // opened.
  if (r.onlineKeyframesEnabled == "TRUE") r.onlineKeyframesEnabled = "MODE_INLIERS";
  return true;
}

// Copies field by field because the two records are different types. Only the fields assigned here
// change: modelScaleZ, the exclusion rectangles and the P3P settings keep the values that xml
// already had, as do its comment and its loaded flag. A setting added to both forms needs a line
// here as well.
void vucTargetTrackingConfigIni::CopyToXmlSection(vucTargetTrackingConfig& xml) const {
  const vusRUD_TargetTrackingIniRecord& i = GetRecord();
  vusRUD_TargetTrackingRecord& x = xml.GetRecord();
  x.targetType = i.targetType;
  // The INI value replaces the XML one even if it is only a default, so a size that was never
  // given arrives as 1.0 and not as -1.0.
  x.planeWidth = i.planeWidth;
  x.planeHeight = i.planeHeight;
  x.preferOfflineInfo = i.preferOfflineInfo;
  x.maxIterNbPreviousOnly = i.maxIterNbPreviousOnly;
  x.model = i.model;
  x.modelScaleX = i.modelScaleX;
  x.modelScaleY = i.modelScaleY;
  x.onlineKeyframesEnabled = i.onlineKeyframesEnabled;
  x.onlineKeyframeCreationThreshold = i.onlineKeyframeCreationThreshold;
  x.failureThresholdKMatch = i.failureThresholdKMatch;
  x.failureThresholdKPoseEst = i.failureThresholdKPoseEst;
  x.reRenderWinSizeRatio = i.reRenderWinSizeRatio;
  x.faceCullAngle = i.faceCullAngle;
  x.differenceOnOff = i.differenceOnOff;
  x.keyframeSwitchBias = i.keyframeSwitchBias;
  x.autoDeleteOnlineKeyframes = i.autoDeleteOnlineKeyframes;
  x.maxNumberOfOnlineKeyframes = i.maxNumberOfOnlineKeyframes;
  x.failureThresholdP = i.failureThresholdP;
  x.useGPUforBackProjection = i.useGPUforBackProjection;
  x.pickNearestFacet = i.pickNearestFacet;
  x.autoInitUseQualityAnalysis = i.autoInitUseQualityAnalysis;
  x.nbFrameToDrawAutoInitObject = i.nbFrameToDrawAutoInitObject;
  x.integralPlanarReprojection = i.integralPlanarReprojection;
  x.switchReprojectionModeThreshold = i.switchReprojectionModeThreshold;
  x.onlineKeyframeCreationAngle = i.onlineKeyframeCreationAngle;
  x.onlineKeyframeCreationDistance = i.onlineKeyframeCreationDistance;
}

// Writes the section as a header and one key with its value per line, replacing an existing file.
// An empty path or a file that cannot be opened gives false. The keyframe names are not written,
// only the name of the file that lists them.
bool vucTargetTrackingConfigIni::WriteTargetIni(const std::string& path) {
  if (path.empty()) return false;
  vuFilePtr file(std::fopen(path.c_str(), "w"));
  if (!file) return false;
  const vusRUD_TargetTrackingIniRecord& r = GetRecord();
  FILE* f = file.get();
  // The type's name as the section's own binder reads it.
  const vucConfigParameter* typeKey = GetBinder() ? GetBinder()->FindParameter("TargetType") : nullptr;
  // Either step may give null, when there is no binder, no such key or no table; the file is then
  // written without a TargetType line.
  const vucEnumNames* types = typeKey ? typeKey->GetNameTable() : nullptr;
  std::fprintf(f, "[%s]\n", GetName().c_str());
  // A number that has no name in the table is left out as well, so nothing is written that could
  // not be read back as a type.
  if (const char* type = types ? types->NameOf(r.targetType) : nullptr)
    std::fprintf(f, "TargetType \"%s\"\n", type);
  // The %lf format writes six decimals: 0.25 becomes 0.250000, and digits beyond the sixth are
  // rounded away.
  std::fprintf(f, "PlaneWidth %lf\n", r.planeWidth);
  std::fprintf(f, "PlaneHeight %lf\n", r.planeHeight);
  std::fprintf(f, "PreferOfflineInfo %s\n", BoolWord(r.preferOfflineInfo));
  std::fprintf(f, "MaxIterNbPreviousOnly %d\n", r.maxIterNbPreviousOnly);
  // Empty texts are left out here, for Model and for OnlineKeyframesEnabled, so a key never
  // appears without a value.
  if (!r.keyframesFile.empty()) std::fprintf(f, "KeyframesFile \"%s\"\n", r.keyframesFile.c_str());
  if (!r.model.empty()) std::fprintf(f, "Model \"%s\"\n", r.model.c_str());
  std::fprintf(f, "ModelScaleX %lf\n", r.modelScaleX);
  std::fprintf(f, "ModelScaleY %lf\n", r.modelScaleY);
  if (!r.onlineKeyframesEnabled.empty())
    std::fprintf(f, "OnlineKeyframesEnabled %s\n", r.onlineKeyframesEnabled.c_str());
  std::fprintf(f, "OnlineKeyframeCreationThreshold %d\n", r.onlineKeyframeCreationThreshold);
  std::fprintf(f, "FailureThresholdKMatch %d\n", r.failureThresholdKMatch);
  std::fprintf(f, "FailureThresholdKPoseEst %d\n", r.failureThresholdKPoseEst);
  std::fprintf(f, "FaceCullAngle %lf\n", r.faceCullAngle);
  std::fprintf(f, "DifferenceOnOff %lf\n", r.differenceOnOff);
  std::fprintf(f, "UseOfflineKeyframesModelROI %s\n", BoolWord(r.useOfflineKeyframesModelROI));
  std::fprintf(f, "KeyframeSwitchBias %d\n", r.keyframeSwitchBias);
  std::fprintf(f, "AutoDeleteOnlineKeyframes %s\n", BoolWord(r.autoDeleteOnlineKeyframes));
  std::fprintf(f, "MaxNumberOfOnlineKeyframes %d\n", r.maxNumberOfOnlineKeyframes);
  std::fprintf(f, "FailureThresholdP %d\n", r.failureThresholdP);
  std::fprintf(f, "UseGPUforBackProjection %s\n", BoolWord(r.useGPUforBackProjection));
  std::fprintf(f, "PickNearestFacet %s\n", BoolWord(r.pickNearestFacet));
  std::fprintf(f, "AutoInitUseQualityAnalysis %s\n", BoolWord(r.autoInitUseQualityAnalysis));
  std::fprintf(f, "NbFrameToDrawAutoInitObject %d\n", r.nbFrameToDrawAutoInitObject);
  std::fprintf(f, "OnlineKeyframeCreationAngle %lf\n", r.onlineKeyframeCreationAngle);
  std::fprintf(f, "OnlineKeyframeCreationDistance %d\n", r.onlineKeyframeCreationDistance);
  std::fprintf(f, "\n");
  // Closing flushes what is still buffered, and its result is the return value. The release hands
  // the stream over, so that vuFilePtr does not close it a second time.
  return std::fclose(file.release()) == 0;
}

// Adds one name to the end of the list file and then to the list in memory. Mode "a" creates the
// file if there is none and keeps the names already in it. Without a file name nothing is stored
// and the result is false.
bool vucTargetTrackingConfigIni::AppendKeyframe(const std::string& name) {
  vusRUD_TargetTrackingIniRecord& r = GetRecord();
  if (r.keyframesFile.empty()) return false;
  vuFilePtr file(std::fopen(r.keyframesFile.c_str(), "a"));
  if (!file || std::fprintf(file.get(), "%s\n", name.c_str()) < 0) return false;
  // A buffered write fails only when the file is closed.
  if (std::fclose(file.release()) != 0) return false;
  // Comes last so that a failed write leaves the list unchanged. The name is stored as given,
  // without the dropping of blanks that ReadKeyframeList applies.
  r.keyframeList.push_back(name);
  return true;
}

// Empties the list in memory and the file behind it. With no file name there is nothing more to
// empty, which counts as success.
bool vucTargetTrackingConfigIni::ResetKeyframeList() {
  vusRUD_TargetTrackingIniRecord& r = GetRecord();
  r.keyframeList.clear();
  if (r.keyframesFile.empty()) return true;
  // Opening with mode "w" is the whole operation: it cuts an existing file to zero length or
  // creates an empty one, so nothing needs to be written.
  vuFilePtr file(std::fopen(r.keyframesFile.c_str(), "w"));
  return file != nullptr;
}
