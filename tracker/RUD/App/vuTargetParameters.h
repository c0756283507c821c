#pragma once
// TrackingApp's per-target tracking parameters for a C++ host (no command
// reaches them): fields of target i's TARGET_TRACKING, INITIALIZATION,
// INTEREST_POINTS, CORRELATION, MOVE_DETECTOR and AUTO_INITIALIZATION
// sections, and the number of targets tracked at once.
//
// Each getter reads the section's field (the type's zero or an empty text
// without target i). Each setter writes the field, then running object i
// takes it through its matching configuration step: the interest-point or
// correlation detector configured again, the move detector switched as
// UseMovementDetector says, otherwise the whole object configured from its
// target section. Without target i a setter does nothing; without object i
// only the section changes.
//
// Texts as stored: SearchMode "DECLAR_ORDER", "PREVIOUS_THEN_DECLAR_ORDER",
// "ONE_DETECTION_BY_TRAME", "N_DETECTIONS_BY_TRAME", "CALLBACK_BASED";
// OnlineKeyframesEnabled "TRUE", "FALSE", "MODE_INLIERS", "MODE_ROTATION".

#include <cstdint>
#include <string>

class TrackingApp;

// X(Name, Type, Section, Field, Step): GetTarget<Name> and SetTarget<Name>
// over the record field `Field` of target i's section `Section`.
// Step: the running object's step (Object, InterestPoints, Correlation, MoveDetector).
#define VU_TARGET_PARAMETERS(X)                                                                  \
  X(OnlineKeyframesEnabled, std::string, GetTargetTracking, onlineKeyframesEnabled, Object)      \
  X(OnlineKeyframeCreationThreshold, int32_t, GetTargetTracking, onlineKeyframeCreationThreshold, \
    Object)                                                                                      \
  X(AutoDeleteOnlineKeyframes, bool, GetTargetTracking, autoDeleteOnlineKeyframes, Object)       \
  X(MaxNumberOfOnlineKeyframes, int32_t, GetTargetTracking, maxNumberOfOnlineKeyframes, Object)  \
  X(OnlineKeyframeCreationAngle, double, GetTargetTracking, onlineKeyframeCreationAngle, Object) \
  X(OnlineKeyframeCreationDistance, int32_t, GetTargetTracking, onlineKeyframeCreationDistance,  \
    Object)                                                                                      \
  X(MaxIterNbPreviousOnly, int32_t, GetTargetTracking, maxIterNbPreviousOnly, Object)            \
  X(FailureThresholdP, int32_t, GetTargetTracking, failureThresholdP, Object)                    \
  X(FailureThresholdKMatch, int32_t, GetTargetTracking, failureThresholdKMatch, Object)          \
  X(FailureThresholdKPoseEst, int32_t, GetTargetTracking, failureThresholdKPoseEst, Object)      \
  X(FaceCullAngle, double, GetTargetTracking, faceCullAngle, Object)                             \
  X(KeyframeSwitchBias, int32_t, GetTargetTracking, keyframeSwitchBias, Object)                  \
  X(UseGPUforBackProjection, bool, GetTargetTracking, useGPUforBackProjection, Object)           \
  X(PickNearestFacet, bool, GetTargetTracking, pickNearestFacet, Object)                         \
  X(DifferenceOnOff, double, GetTargetTracking, differenceOnOff, Object)                         \
  X(PreferOfflineInfo, bool, GetTargetTracking, preferOfflineInfo, Object)                       \
  X(InitMatchThreshold, int32_t, GetInitialization, initMatchThreshold, Object)                  \
  X(InitWithOfflineKfs, bool, GetInitialization, initWithOfflineKfs, Object)                     \
  X(InitWithOnlineKfs, bool, GetInitialization, initWithOnlineKfs, Object)                       \
  X(RansacInlierThreshold, double, GetInitialization, ransacInlierThreshold, Object)             \
  X(MaxRansacIterations, int32_t, GetInitialization, maxRansacIterations, Object)                \
  X(InterestPointsQuality, double, GetInterestPoints, interestPointsQuality, InterestPoints)     \
  X(InterestPointsMaxNumber, int32_t, GetInterestPoints, interestPointsMaxNumber, InterestPoints) \
  X(InterestPointsAlpha, double, GetInterestPoints, interestPointsAlpha, InterestPoints)         \
  X(InterestPointsInitMultiplier, double, GetInterestPoints, interestPointsInitMultiplier,       \
    InterestPoints)                                                                              \
  X(InterestPointsWindowSize, int32_t, GetInterestPoints, windowSize, InterestPoints)            \
  X(InterestPointsDerivSize, int32_t, GetInterestPoints, derivSize, InterestPoints)              \
  X(InterestPointsSteps, int32_t, GetInterestPoints, steps, InterestPoints)                      \
  X(MaxDisparityU, int32_t, GetCorrelation, maxDisparityU, Correlation)                          \
  X(MaxDisparityV, int32_t, GetCorrelation, maxDisparityV, Correlation)                          \
  X(CorrelationThreshold, double, GetCorrelation, correlationThreshold, Correlation)             \
  X(CorrelationWindowSize, int32_t, GetCorrelation, correlationWindowSize, Correlation)          \
  X(ReprojectionErrorThresholdKF, int32_t, GetCorrelation, reprojectionErrorThresholdKF,         \
    Correlation)                                                                                 \
  X(ReprojectionErrorThresholdPF, int32_t, GetCorrelation, reprojectionErrorThresholdPF,         \
    Correlation)                                                                                 \
  X(UseMovementDetector, bool, GetMoveDetector, useMovementDetector, MoveDetector)               \
  X(NbFrameToUseForInitMoveDetection, int32_t, GetMoveDetector,                                  \
    nbFrameToUseForInitMoveDetection, MoveDetector)                                              \
  X(FixedPointRadius, double, GetMoveDetector, fixedPointRadius, MoveDetector)                   \
  X(MinNbFixedPoint, int32_t, GetMoveDetector, minNbFixedPoint, MoveDetector)                    \
  X(AreaPercentRequired, double, GetMoveDetector, areaPercentRequired, MoveDetector)             \
  X(MaxFeatures, int32_t, GetMoveDetector, maxFeatures, MoveDetector)                            \
  X(UseObjectDetectionForAutoInit, bool, GetAutoInitialization, useObjectDetectionForAutoInit,   \
    Object)                                                                                      \
  X(SearchMode, std::string, GetAutoInitialization, searchMode, Object)                          \
  X(NbrOfDetectionByFrame, int32_t, GetAutoInitialization, nbrOfDetectionByFrame, Object)        \
  X(InitWithCurrentFrame, bool, GetAutoInitialization, initWithCurrentFrame, Object)

#define VU_DECLARE_TARGET_PARAMETER(Name, Type, Section, Field, Step)  \
  Type GetTarget##Name(TrackingApp& app, int32_t i);                   \
  void SetTarget##Name(TrackingApp& app, int32_t i, const Type& value);
VU_TARGET_PARAMETERS(VU_DECLARE_TARGET_PARAMETER)
#undef VU_DECLARE_TARGET_PARAMETER

/// MULTI_TARGET nbMaxTargetToTrack.
int32_t GetNbMaxTargetToTrack(TrackingApp& app);
/// MULTI_TARGET nbMaxTargetToTrack and the tracking manager's limit (when it exists).
void SetNbMaxTargetToTrack(TrackingApp& app, int32_t count);
