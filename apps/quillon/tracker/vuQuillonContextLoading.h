#pragma once
// Steps that quillon's tracking context and its INI form share while loading:
// the choice of the VIDEOCAP section, the calibration file and the critical
// report of a tracking message.

#include <cstdint>
#include <string>

class vucCameraConfig;
class vucPreProcessingConfig;
class vucRUDPathManager;
class vucVideoCaptureConfig;

/// Logs the tracking message (up to two text arguments) at critical level,
/// shows it captioned "CRITICAL ERROR MIRADOR" and raises vucStructuredException.
void RaiseTrackerMessage(int32_t number, const std::string& first, const std::string& second);

/// The VIDEOCAP section of a context: with takeApplications the application's
/// default section, its movie found under the process-wide VIDEO_PATH (message
/// 126 raised when it is not there); otherwise the VIDEOCAP of videoCapFile
/// when one is named, a relative movie found under that file's own VIDEO_PATH.
/// Leaves the process-wide path manager holding that file's PATH section.
bool ChooseVideoCapture(vucVideoCaptureConfig& section, const std::string& videoCapFile,
                        vucRUDPathManager& paths, bool takeApplications);

/// The calibration file into the camera and, for quillon's PREPROCESSING, its
/// distortion coefficients. An empty name succeeds without change.
bool LoadCalibrationInto(const std::string& name, vucCameraConfig& camera,
                         vucPreProcessingConfig* preProcessing);
