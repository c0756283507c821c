#pragma once
// Tracking-directory files (".tdir"): whitespace-separated tokens
//   [IMAGE_SIZE] width height
//   [TDIR] a00 .. a23        (3 x 4 camera matrix, row after row)
//   [DISTORSION] d1 d2 d3 d4
// a00 / a11 are the focal lengths x / y in pixels, a02 / a12 the principal
// point; the other matrix values are not used. Line breaks carry no meaning.

#include <string>

struct vusTDirData {
  int width = 0;
  int height = 0;
  double focalX = 0.0;
  double focalY = 0.0;
  double principalX = 0.0;
  double principalY = 0.0;
  double distortion[4] = {0.0, 0.0, 0.0, 0.0};
};

/// Reads the file into data. On failure logs the tracking message (102 not
/// readable, 103 no "[IMAGE_SIZE]", 104 no "[TDIR]" or no "[DISTORSION]",
/// where a size token that is no number counts as the missing label, 105 a
/// value that is no number or is missing, a size out of 0..1000000 or missing
/// before "[TDIR]") with the path, then the line, and leaves data unchanged.
bool ReadTDirFile(const std::string& path, vusTDirData& data);
/// The same on the file's text; path names it in the messages.
bool ParseTDirText(const std::string& text, const std::string& path, vusTDirData& data);
/// The text the panorama keyframe manager writes for a camera without
/// distortion.
std::string FormatTDirText(int width, int height, double focalX, double focalY,
                           double principalX, double principalY);

enum vueCalibrationFileKind { VU_CALIBRATION_NONE = 0, VU_CALIBRATION_TDIR, VU_CALIBRATION_DFS };
/// By the upper-cased name: ".TDIR" anywhere, else ".DFS" anywhere, else none.
vueCalibrationFileKind GetCalibrationFileKind(const std::string& name);
