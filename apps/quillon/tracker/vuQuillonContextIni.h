#pragma once
// quillon's INI form of a tracking context: the shared INI form's sections
// with quillon's own VIDEOCAP, PANORAMA and (main form only, filled by the
// calibration file) CAMERA. The file is read through the configuration
// manager's parser of its extension; a main form with a MULTI_TARGET block
// loads one child form per target folder, from inside that folder, under the
// main file's name. Every file name is checked against the tracking folders;
// an unreadable file, a failed check (message 115), VideoCapFile given with a
// VIDEOCAP block (125) and a failed video-capture choice (126) are critical
// errors: logged, shown and raised (vucStructuredException).
// Lives only while vucQuillonTrackingContext loads an INI file; same thread.

#include <memory>
#include <string>

#include "tracker/RUD/ConfigIni/vuTrackingContextIni.h"

class vucCameraConfig;
class vucPanoramaConfig;
class vucQuillonTrackingContext;
class vucRUDPathManager;
class vucVideoCaptureConfig;

class vucQuillonTrackingContextIni : public vucTrackingContextIni {
 public:
  /// The main form of the owning context.
  explicit vucQuillonTrackingContextIni(vucQuillonTrackingContext& owner);
  /// A target form of parent.
  explicit vucQuillonTrackingContextIni(vucQuillonTrackingContextIni& parent);
  ~vucQuillonTrackingContextIni() override;

  bool Load(const std::string& path) override;

  /// Each file name resolved in place; message 115 raised at the first that fails.
  void CheckPaths();
  /// A target form succeeds at once; the main form chooses VIDEOCAP as the
  /// context does, from its own sections.
  bool AdjustVideoCapture();
  bool LoadCalibrationFile(const std::string& name);
  /// A target form per MULTI_TARGET name, each loaded from inside its folder.
  bool LoadTargets();

  /// The sections in use (a target form's may be its parent's).
  vucVideoCaptureConfig* GetVideoCapture() const { return m_videoCaptureInUse; }
  vucPanoramaConfig* GetPanorama() const { return m_panoramaInUse; }
  vucCameraConfig* GetCamera() const;
  vucRUDPathManager* GetTrackingPaths() const;
  const std::string& GetFolder() const { return m_folder; }

 private:
  void InheritQuillonSections();

  vucQuillonTrackingContext& m_owner;
  vucQuillonTrackingContextIni* m_quillonParent = nullptr;
  vucVideoCaptureConfig* m_videoCapture = nullptr;  ///< owned by the manager
  vucPanoramaConfig* m_panorama = nullptr;          ///< owned by the manager
  vucVideoCaptureConfig* m_videoCaptureInUse = nullptr;
  vucPanoramaConfig* m_panoramaInUse = nullptr;
  std::unique_ptr<vucCameraConfig> m_camera;  ///< main form only; not a registered section
  std::string m_folder;
};
