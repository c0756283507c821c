#pragma once
// The calibration file of a tracking context (GLOBAL CalibrationFile, or the
// argument of the script command that sets it): a tracking-directory file
// (".tdir") or a DFS camera file (the CAMERA section in the INI form), chosen
// by the upper-cased name.

#include <string>

class vucCameraConfig;

/// Loads the file into the camera section and the four PREPROCESSING
/// distortion coefficients (k1, k2, p1, p2). A name missing as written is
/// looked up whatever its case. An empty name or another extension succeeds
/// without change; a failed load changes nothing.
bool LoadCalibrationFile(const std::string& name, vucCameraConfig& camera, double distortion[4]);
