/*
 * Reads a camera calibration file of either kind into the camera section and the distortion
 * coefficients. The kind picks one of two loaders, and each touches the caller's data only once
 * its file has been read.
 */
#include "apps/quillon/tracker/vuCalibrationFile.h"

#include "apps/quillon/engine/vuCameraRecord.h"
#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/tracker/vuTDirFile.h"
#include "core/System/vuFile.h"

namespace {

// Starts from the section's current model, so whatever the file does not give keeps its value. The
// focal lengths go both to the focal fields and to the FX and FY parameters, which must agree.
bool LoadTDir(const std::string& name, vucCameraConfig& camera, double distortion[4]) {
  vusTDirData data;
  if (!ReadTDirFile(name, data)) return false;
  vusCameraModel model;
  camera.GetModel(model);
  model.width = data.width;
  model.height = data.height;
  model.principalX = data.principalX;
  model.principalY = data.principalY;
  model.focalX = data.focalX;
  model.focalY = data.focalY;
  model.parameters[VU_CAMERA_FX] = data.focalX;
  model.parameters[VU_CAMERA_FY] = data.focalY;
  camera.SetModel(model);
  for (int i = 0; i < 4; ++i) distortion[i] = data.distortion[i];
  return true;
}

bool LoadDfs(const std::string& name, vucCameraConfig& camera, double distortion[4]) {
  // Loaded into a copy, so that a file that fails half way changes nothing.
  vucCameraConfig loaded;
  loaded.Assign(camera);
  if (!loaded.LoadFile(name)) return false;
  camera.Assign(loaded);
  // Same coefficient order as the other loader: two radial, then two tangential.
  distortion[0] = loaded.a1;
  distortion[1] = loaded.a2;
  distortion[2] = loaded.parameters[VU_CAMERA_P1];
  distortion[3] = loaded.parameters[VU_CAMERA_P2];
  return true;
}

}  // namespace

bool LoadCalibrationFile(const std::string& name, vucCameraConfig& camera, double distortion[4]) {
  // The name may come upper-cased or typed in any case: found whatever its case.
  std::string found(name);
  if (!found.empty()) FindPathIgnoringCase(found);
  // The kind comes from the name as given, not from the path found.
  switch (GetCalibrationFileKind(name)) {
    case VU_CALIBRATION_TDIR:
      return LoadTDir(found, camera, distortion);
    case VU_CALIBRATION_DFS:
      return LoadDfs(found, camera, distortion);
    default:
      return true;
  }
}
