#pragma once
// Small operations of the application layer: the OGRE projection from the
// tracking camera's intrinsics, working-directory changes, the priority
// parsers of the configuration, the three-angle rotation of its groups and
// the text of the last system error.

#include <cstdint>
#include <string>

struct vusCameraParameterSet;

/// The 4x4 projection (row by row) that lines rendered objects up with the
/// video picture, from the size, principal point and focal lengths (the
/// distortion is not used); near and far are clip distances.
void ComputeProjectionMatrix(const vusCameraParameterSet& camera, double nearDistance,
                             double farDistance, float matrix[16]);

/// Whether the camera holds what a projection is made from (a size and focal
/// lengths). Without, `missingFails` throws the decomposition's failure,
/// vucException "ParamDecompMat error"; otherwise the answer is false.
bool ProjectionCameraUsable(const vusCameraParameterSet& camera, bool missingFails);

/// Makes the path's directory current; true when the current directory then is it.
bool ChangeToFileDirectory(const std::string& path);
/// Makes the module's directory current (null: the program); false without one.
bool ChangeToModuleDirectory(void* module);
/// Clears `result`, then stores the path's absolute form; false when it has none.
bool GetFullPathOf(std::string& result, const std::string& path);

/// The whole text "-3" .. "3"; anything else answers false, value unchanged.
bool ParsePriorityOffset(const std::string& text, int32_t& value);
/// An engine thread-priority name; false for an unknown name (value unchanged).
bool ParseThreadPriorityName(const std::string& text, int32_t& value);

/// Unit quaternion (w, x, y, z) of the angles in radians: the conjugate of
/// Rz(yaw) Ry(pitch) Rx(roll) acting on column vectors.
void EulerToQuaternion(double yaw, double pitch, double roll, float quaternion[4]);

/// The user's configuration folder of the program ($XDG_CONFIG_HOME, else
/// ~/.config, then the profile's settings folder), created when missing; ends with '/'.
bool GetUserConfigurationDirectory(std::string& result);

/// The system's message for the calling thread's last error number (errno)
/// into `text`; "" when the system has none. Returns `text`.
std::string& GetLastSystemErrorText(std::string& text);
