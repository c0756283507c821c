#pragma once
// quillon's start-up report and small engine operations.

#include <cstddef>

// GLErrorText, the OpenGL error text of the textures, is the geometry library's.
#include "geometry/Geometry/vuGLErrorText.h"

struct vusSystemInfo;
class vuCamera;

/// The configuration report written to the log at the main-module start: the
/// build lines, then six directory lines (29 raw lines, labels padded to 19).
void WriteConfigurationReport(const vusSystemInfo& info);
/// "---------- CURRENT SYSTEM -----------------", processors, operating system.
void WriteSystemReport(const vusSystemInfo& info);
/// Both, in this order: quillon's start-up report (vucStartupReport,
/// core/System/vuSystemInfo.h), installed by its profile.
void WriteQuillonStartupReport(const vusSystemInfo& info);

/// Index of the next token: past the characters up to the first blank (space,
/// tab, line feed, carriage return) or the end, then past the blanks.
int SkipToNextToken(const char* text);

namespace Matrix4 {
/// Element of a row-major 4x4 float matrix; row and column clamped to 0..3.
float* At(float m[16], int row, int column);
}  // namespace Matrix4

/// The normalised spherical interpolation (QuatfSlerp) written into result, returned.
float* QuatfSlerpInto(float result[4], const float a[4], const float b[4], double t);


/// The current camera of the camera registry; null when there is none.
vuCamera* GetCurrentCamera();
