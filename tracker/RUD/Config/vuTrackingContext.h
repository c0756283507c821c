#pragma once
// The configuration of one tracking set-up: the ten context sections (their
// order is the file's element order under "VU/MiradorRUD"), the targets with
// their keyframes, the tracking paths and the file it came from. Loaded from
// "tracker.xml" or from the INI form (written out as "tracker.xml" then), and
// saved as XML with file names relative to the file's folder.
// Built, loaded and saved on one thread; takes no lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Config/vuCameraParameters.h"
#include "core/Configuration/vuConfigManager.h"
#include "tracker/RUD/ConfigIni/vuPointingDetectionFile.h"

class vucFileInfoConfig;
class vucRUD_ProcessConfig;
class vucPathManager;
class vucSubImageConfig;
class vucPreProcessingConfig;
class vucRenderingConfig;
class vucGlobalConfig;
class vucMultiTargetConfig;
class vucFilteringConfig;
class vucRUD_NetworkConfig;
class vucTargetConfig;
class vucTrackingContextIni;
struct vusPointingPage;
struct vusRUD_InputContext;
class vucVideoCaptureConfig;

/// Identifiers of the tracking paths (not read from the environment).
constexpr char VUMLTPATH_ARCONF[] = "VUMLTPATH_ARCONF";
constexpr char VUMLTPATH_VIDEO[] = "VUMLTPATH_VIDEO";
constexpr char VUMLTPATH_CALIB[] = "VUMLTPATH_CALIB";
constexpr char VUMLTPATH_MODEL[] = "VUMLTPATH_MODEL";
constexpr char VUMLTPATH_KEYFRAME[] = "VUMLTPATH_KEYFRAME";
constexpr char VUMLTPATH_AUTOINIT[] = "VUMLTPATH_AUTOINIT";
constexpr char VUMLTPATH_POINTINGDETECTION[] = "VUMLTPATH_POINTINGDETECTION";
constexpr char VUMLTPATH_MULTITARGET[] = "VUMLTPATH_MULTITARGET";
constexpr char VUMLTPATH_FACETRACKING[] = "VUMLTPATH_FACETRACKING";

/// Root path of the tracking file's sections.
constexpr char VU_TRACKING_ROOT[] = "VU/MiradorRUD";

/// A path manager with the nine tracking paths (default "./", below
/// VUPATH_BASEPATH) in its own table.
std::unique_ptr<vucPathManager> TrackingPathManagerCreate();

/// The process-wide camera (CAMERABASE), both sets; its defaults when there is none.
vusCameraParameters ProcessCameraParameters();
/// The camera is the process-wide one, rescaled to the camera's own image size.
bool IsProcessCamera(const vusCameraParameterSet& camera);

/// Puts the process-wide camera back, at the end of its scope, as it was when
/// the keeper was made: a failed load clears it, and a file that is only
/// looked at, or refused, must not change the running set-up.
class vucProcessCameraKeeper {
 public:
  vucProcessCameraKeeper();
  ~vucProcessCameraKeeper();
  vucProcessCameraKeeper(const vucProcessCameraKeeper&) = delete;
  vucProcessCameraKeeper& operator=(const vucProcessCameraKeeper&) = delete;
  /// The camera as it is now stays.
  void Dismiss() { m_restore = false; }

 private:
  vusCameraParameterSet m_saved;
  bool m_restore = true;
};


class vucTrackingContext : public vucConfigManager {
 public:
  /// Takes a use of the tracking binder registry, then builds the sections.
  vucTrackingContext();
  /// Deletes the sections, then drops the registry use.
  ~vucTrackingContext() override;
  /// Copies each section from the other's (not the file name).
  vucTrackingContext& operator=(const vucTrackingContext& other);

  vucFileInfoConfig* GetFileInfoConfig() const { return m_fileInfo; }
  vucRUD_ProcessConfig* GetProcessConfig() const { return m_process; }
  vucPathManager* GetPathManager() const { return m_paths; }
  vucSubImageConfig* GetSubImageConfig() const { return m_subImage; }
  vucPreProcessingConfig* GetPreProcessingConfig() const { return m_preProcessing; }
  vucRenderingConfig* GetRenderingConfig() const { return m_rendering; }
  vucGlobalConfig* GetGlobalConfig() const { return m_global; }
  vucMultiTargetConfig* GetMultiTargetConfig() const { return m_multiTarget; }
  vucFilteringConfig* GetFilteringConfig() const { return m_filtering; }
  vucRUD_NetworkConfig* GetNetworkConfig() const { return m_network; }
  const std::string& GetFileName() const { return m_fileName; }

  /// All ten sections equal, in order.
  bool IsEqual(const vucTrackingContext& other) const;
  /// Every section and the process-wide camera at their defaults; no file name.
  void Clear();
  /// What the video input reads: the capture channel, the own VIDEOCAP
  /// section, PREPROCESSING, SUBIMAGE and RENDERING HighQuality.
  vusRUD_InputContext GetInputContext(int32_t captureChannel) const;
  /// The context's own VIDEOCAP section; null for a context without one.
  virtual vucVideoCaptureConfig* GetVideoCaptureSection() const { return nullptr; }

  /// Loads "*.ini" as the INI form, any other extension as XML. False, the
  /// context cleared, on any failure (a path without an extension: false and
  /// the sections kept).
  virtual bool Load(const std::string& path);
  /// Writes the XML form with names relative to the file's folder, and the
  /// keyframe images into the KEYFRAME_PATH folder. False when anything
  /// failed; the names in memory stay absolute on every path.
  virtual bool Save(const std::string& path);
  /// Load, but a failure leaves the sections, the file name and the
  /// process-wide camera as they were (a host that keeps its own set-up).
  bool LoadOrKeep(const std::string& path);
  /// The INI form read and turned into targets and keyframes, then saved as
  /// "tracker.xml" in the base folder.
  virtual bool LoadIni(const std::string& path);

  /// Takes the target unless it has keyframes whose camera differs from the
  /// process-wide one at the keyframes' size (-1, the caller keeps it);
  /// builds its geometry; its index.
  int32_t AddTarget(vucTargetConfig* target);
  /// A host's frame size for this run (0 x 0: none): the tracking processes
  /// frames of that size while PREPROCESSING keeps the file's size, which is
  /// what Save writes.
  void SetRunProcessingSize(int32_t width, int32_t height) {
    m_runProcessingWidth = width;
    m_runProcessingHeight = height;
  }
  /// The size the tracking processes: the run's size when set, else
  /// PREPROCESSING ProcessingWidth x ProcessingHeight.
  int32_t GetProcessingWidth() const;
  int32_t GetProcessingHeight() const;
  /// The capture channel the context's frames come from (-1: none, the host
  /// feeds them); its capture size stretches the sub-image focal lengths.
  void SetCaptureChannel(int32_t channel) { m_captureChannel = channel; }
  int32_t GetCaptureChannel() const { return m_captureChannel; }
  /// The camera targets are tracked with: the process-wide one rescaled to
  /// the processing size, its focal lengths stretched by the capture over the
  /// processing size in sub-image mode.
  vusCameraParameters GetTrackingCamera() const;
  /// The process-wide camera rescaled to the processing size.
  vusCameraParameters GetProcessingCamera() const;
  /// Camera (GetTrackingCamera) and mesh (plane grid or model file) of target index.
  bool LoadTargetGeometry(int32_t index);
  /// Every file name of the context made absolute (or relative) against its
  /// tracking path; false, with a warning, at the first that cannot be.
  bool ConvertFileNames(bool absolute);
  bool MakeFileNamesRelative() { return ConvertFileNames(false); }
  bool LoadKeyframeImages(const std::string& folder);
  /// False, with a warning per image, when any could not be written.
  bool SaveKeyframeImages(const std::string& folder) const;

  /// The capture file a context file asks for (its PREPROCESSING
  /// VideoCapFile, else the file itself), as a full path; isCaptureFile is
  /// false for another XML file. A file without a readable PREPROCESSING
  /// section is a critical error (boxed, then raised).
  static bool ResolveVideoCapFile(const std::string& contextFile, std::string& name,
                                  bool& isCaptureFile);
  /// The GLOBAL CalibrationFile of a context file (the context file itself
  /// when it names none), as a full path.
  static bool ResolveCalibrationFile(const std::string& contextFile, std::string& name);

  /// Reads the INI form's auto-initialisation file and attaches its blocks
  /// to the planar auto-initialisation targets (or adds their keyframes).
  bool LoadAutoInitFile(vucTrackingContextIni& ini);
  /// Reads a target form's pointing-detection file into pages.
  bool LoadPointingDetectionFile(vucTrackingContextIni& form, vusPointingPageList& pages);

 protected:
  /// The INI form LoadIni reads with (a program's own form derives from it).
  virtual std::unique_ptr<vucTrackingContextIni> CreateIniForm();
  /// The sections, targets and keyframes of a loaded INI form, then the
  /// context saved as "tracker.xml" in its base folder.
  bool LoadFromIniForm(vucTrackingContextIni& ini);
  /// A program's own sections taken from the INI form (after the shared ones).
  virtual void CopyIniSections(vucTrackingContextIni& ini) { (void)ini; }
  /// A program's own target sections taken from the target's form.
  virtual void CopyIniTargetSections(vucTargetConfig& target, vucTrackingContextIni& form) {
    (void)target;
    (void)form;
  }
  void SetFileName(const std::string& name) { m_fileName = name; }
  /// The highest TargetType of the program's word list (UNDEFINED_TARGET):
  /// LoadTargetGeometry refuses the types above it.
  virtual int32_t GetLastTargetType() const;

 private:
  bool FinishXmlLoad();
  std::vector<std::string*> FileNames();

  std::string m_fileName;
  vucFileInfoConfig* m_fileInfo = nullptr;
  vucRUD_ProcessConfig* m_process = nullptr;
  vucPathManager* m_paths = nullptr;
  vucSubImageConfig* m_subImage = nullptr;
  vucPreProcessingConfig* m_preProcessing = nullptr;
  vucRenderingConfig* m_rendering = nullptr;
  vucGlobalConfig* m_global = nullptr;
  vucMultiTargetConfig* m_multiTarget = nullptr;
  vucFilteringConfig* m_filtering = nullptr;
  vucRUD_NetworkConfig* m_network = nullptr;
  int32_t m_runProcessingWidth = 0;
  int32_t m_runProcessingHeight = 0;
  int32_t m_captureChannel = 0;
};
