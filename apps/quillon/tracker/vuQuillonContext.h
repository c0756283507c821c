#pragma once
// quillon's tracking context: the shared context over quillon's binder table
// (PANORAMA in every target, the distortion coefficients in PREPROCESSING,
// the eleven tracking folders as PATH) with two sections of its own, VIDEOCAP
// after PATH and CAMERA after GLOBAL. It is a configuration module too: the
// first one made before the application set the configuration up owns it.
//
// LoadQuillonTrackingContext is the entry point of the tracking application
// and of the program: a folder (its "tracker.ini") or a file, XML or INI.
//
// Loading changes the process's current folder (the tracking folders, then
// BASE_PATH) and, for a VideoCapFile with its own PATH section, the
// process-wide path manager: contexts are loaded on one thread while nothing
// else uses relative names. Not locked.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/quillon/engine/vuConfigManagerModule.h"
#include "tracker/RUD/Config/vuTrackingContext.h"

class vucCameraConfig;
class vucRUDPathManager;
class vucVideoCaptureConfig;
class vucQuillonPreProcessingConfig;

/// File name of the INI form looked for in a folder, and of the XML form a
/// loaded INI form is written to.
constexpr char VU_QUILLON_TRACKER_INI[] = "tracker.ini";
constexpr char VU_QUILLON_TRACKER_XML[] = "tracker.xml";

/// Chooses quillon's binder table before the context's base builds its sections.
class vucQuillonContextSetUp {
 protected:
  vucQuillonContextSetUp();
  vucConfigModule m_module;
};

class vucQuillonTrackingContext : private vucQuillonContextSetUp, public vucTrackingContext {
 public:
  /// A file name resolved in place against a tracking folder (entry index).
  using Resolver = std::function<bool(std::string& name, int32_t entry)>;

  /// Takes the first-context mark when no other context holds it.
  vucQuillonTrackingContext();
  /// Gives the mark back, then the sections go, then the configuration module.
  ~vucQuillonTrackingContext() override;

  /// By the upper-cased extension: "INI" the INI form (written out as
  /// "tracker.xml"), any other the XML form then FinishLoad. False, the
  /// context cleared, on failure; a missing XML file logs message 102.
  /// Critical failures of the INI form raise (vucStructuredException).
  bool Load(const std::string& path) override;
  /// Writes the XML form with names relative to their tracking folders and an
  /// empty CalibrationFile, and the keyframe images; the names are full paths
  /// again afterwards.
  bool Save(const std::string& path) override;

  /// After the XML sections were read: file names resolved, video capture
  /// chosen, calibration file, target geometry and keyframe images.
  bool FinishLoad();
  /// The XML form's file names through the resolver, in the fixed order;
  /// message 115 (key, section) at warning level at the first failure. On
  /// success the resolved BASE_PATH becomes the current folder.
  bool CheckPaths(const Resolver& resolver);
  /// VIDEOCAP: the application's (first context while the application owns
  /// the configuration), or the one of PREPROCESSING VideoCapFile.
  bool AdjustVideoCapture();
  /// The calibration file (".tdir" or ".dfs") into CAMERA and the distortion
  /// coefficients; an empty name changes nothing.
  bool LoadCalibrationFile(const std::string& name);
  /// Makes the file's folder current and leaves its file part in path; false
  /// when the folder cannot be entered or the file does not open.
  static bool EnterFileDirectory(std::string& path);

  vucRUDPathManager* GetTrackingPaths() const;
  vucVideoCaptureConfig* GetVideoCaptureSection() const override { return m_videoCapture; }
  vucCameraConfig* GetCameraSection() const { return m_camera; }
  /// The CAMERA section's model, size, principal point, focal lengths (FX,
  /// FY) and distortion (A1, A2, P1, P2) become the process-wide camera
  /// (CAMERABASE) that the targets are tracked with; on every load and camera
  /// command. A focal length of 0 or not a number (one line on standard
  /// error), or no process-wide camera, changes nothing.
  void UseCameraSection() const;
  vucQuillonPreProcessingConfig* GetQuillonPreProcessing() const;
  /// Folder (ending with '/') and file name of the file last loaded or saved.
  const std::string& GetFolder() const { return m_folder; }
  const std::string& GetFile() const { return m_file; }
  bool HoldsFirstContextMark() const { return m_firstContext; }
  bool OwnsConfiguration() const { return m_module.IsOwner(); }

  /// Resolvers over this context's tracking folders: full paths of existing
  /// files (names the INI form upper-cased found whatever their case), and
  /// names made relative to their folder.
  Resolver ResolveFiles() const;
  Resolver MakeNamesRelative() const;

 protected:
  std::unique_ptr<vucTrackingContextIni> CreateIniForm() override;
  void CopyIniSections(vucTrackingContextIni& ini) override;
  void CopyIniTargetSections(vucTargetConfig& target, vucTrackingContextIni& form) override;
  /// quillon's word list has PANORAMA_TAGET at 4: UNDEFINED_TARGET is 5.
  int32_t GetLastTargetType() const override;

 private:
  void ClearFile();

  vucVideoCaptureConfig* m_videoCapture = nullptr;  ///< registered, else in m_keptSections
  vucCameraConfig* m_camera = nullptr;
  /// Own sections the context refused (a section of the name was there).
  std::vector<std::unique_ptr<vucConfigSection>> m_keptSections;
  std::string m_folder;
  std::string m_file;
  bool m_firstContext = false;
};

/// Loads the tracking context of a folder or file: an existing file is loaded
/// from its own folder; anything else is taken as a folder holding
/// "tracker.ini". Raises on a folder that cannot be entered (message 127) and
/// on the critical failures of the INI form; false on the others.
bool LoadQuillonTrackingContext(vucQuillonTrackingContext& context, const std::string& folderOrFile);

/// Resolves a name in place against a tracking folder, as ResolvePath does,
/// but finds a name whatever its case when it is missing as written.
bool ResolveTrackingName(const vucRUDPathManager& paths, std::string& name, int32_t entry,
                         bool isFile, bool create);
