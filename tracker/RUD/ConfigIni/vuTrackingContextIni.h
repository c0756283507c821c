#pragma once
// The INI form of a tracking set-up: a main file ("tracker.ini") with the
// shared sections and, for several targets, one file per target folder named
// like the main file, each with its keyframe list. A target form inherits the
// main form's shared sections, and its per-target sections where its file has
// none. vucTrackingContext::LoadIni turns a loaded form into a context.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Configuration/vuConfigManager.h"

class vucGlobalConfig;
class vucPreProcessingConfig;
class vucRUD_NetworkConfig;
class vucFilteringConfig;
class vucRenderingConfig;
class vucAutoInitializationConfig;
class vucRUD_ProcessConfig;
class vucSubImageConfig;
class vucTargetTrackingConfigIni;
class vucFaceTrackingConfig;
class vucInitializationConfig;
class vucInterestPointsConfig;
class vucCorrelationConfig;
class vucMinimizationConfig;
class vucMoveDetectorConfig;
class vucPointingDetectionConfig;
class vucFileInfoConfig;
class vucPathManager;
class vucMultiTargetConfigIni;

class vucTrackingContextIni : public vucConfigManager {
 public:
  /// parent: the main form of a target form; null for the main form. Takes a
  /// use of the tracking binder registry and builds the 19 sections.
  explicit vucTrackingContextIni(vucTrackingContextIni* parent = nullptr);
  ~vucTrackingContextIni() override;

  /// Loads the file and, for a main form with MULTI_TARGET, its target files;
  /// file names are made absolute against the tracking paths. False, the form
  /// cleared, on any failure (logged as a warning naming the key or file).
  virtual bool Load(const std::string& path);
  /// File name and every section back to their defaults; the target forms
  /// stay, each cleared the same way.
  void Clear();
  /// The root form itself, whatever the index, when it has no target forms;
  /// else target form i, null outside 0 .. count - 1.
  vucTrackingContextIni* GetTargetForm(int32_t index);
  int32_t GetTargetFormCount() const { return static_cast<int32_t>(m_targetForms.size()); }
  /// Writes every section in use as INI: each target form into its own file
  /// first, then this form into path (which becomes its file name). False at
  /// the first file that cannot be written.
  bool Save(const std::string& path);
  /// The 19 sections in use compared pairwise.
  bool IsEqual(const vucTrackingContextIni& other) const;
  /// The 19 sections in use copied pairwise (values, not the file name or the
  /// target forms); a section this form shares with another is written through.
  vucTrackingContextIni& operator=(const vucTrackingContextIni& other);
  const std::string& GetFileName() const { return m_fileName; }

  // The sections in use (a target form's may be the main form's).
  vucGlobalConfig* GetGlobal() const { return m_global; }
  vucPreProcessingConfig* GetPreProcessing() const { return m_preProcessing; }
  vucRUD_NetworkConfig* GetNetwork() const { return m_network; }
  vucFilteringConfig* GetFiltering() const { return m_filtering; }
  vucRenderingConfig* GetRendering() const { return m_rendering; }
  vucAutoInitializationConfig* GetAutoInitialization() const { return m_autoInit; }
  vucRUD_ProcessConfig* GetProcess() const { return m_process; }
  vucSubImageConfig* GetSubImage() const { return m_subImage; }
  vucTargetTrackingConfigIni* GetTargetTracking() const { return m_targetTracking; }
  vucFaceTrackingConfig* GetFaceTracking() const { return m_faceTracking; }
  vucInitializationConfig* GetInitialization() const { return m_initialization; }
  vucInterestPointsConfig* GetInterestPoints() const { return m_interestPoints; }
  vucCorrelationConfig* GetCorrelation() const { return m_correlation; }
  vucMinimizationConfig* GetMinimization() const { return m_minimization; }
  vucMoveDetectorConfig* GetMoveDetector() const { return m_moveDetector; }
  vucPointingDetectionConfig* GetPointingDetection() const { return m_pointingDetection; }
  vucFileInfoConfig* GetFileInfo() const { return m_fileInfo; }
  vucPathManager* GetPaths() const { return m_paths; }
  vucMultiTargetConfigIni* GetMultiTarget() const { return m_multiTarget; }

 protected:
  /// A target form: the main form's shared sections in use, and its
  /// per-target sections where this form's file held none.
  void InheritSections();
  void UseOwnSections();
  vucTrackingContextIni* GetParent() const { return m_parent; }
  void AddTargetForm(std::unique_ptr<vucTrackingContextIni> form) {
    m_targetForms.push_back(std::move(form));
  }
  void ClearTargetForms() { m_targetForms.clear(); }
  void SetFileName(const std::string& name) { m_fileName = name; }

 private:
  bool Finish();
  std::vector<vucConfigSection*> SectionsInUse() const;
  bool MakeFileNamesAbsolute();

  vucTrackingContextIni* m_parent;
  std::vector<std::unique_ptr<vucTrackingContextIni>> m_targetForms;
  std::string m_fileName;
  // The registered sections (owned by the manager) ...
  std::vector<vucConfigSection*> m_own;
  // ... and the ones in use.
  vucGlobalConfig* m_global = nullptr;
  vucPreProcessingConfig* m_preProcessing = nullptr;
  vucRUD_NetworkConfig* m_network = nullptr;
  vucFilteringConfig* m_filtering = nullptr;
  vucRenderingConfig* m_rendering = nullptr;
  vucAutoInitializationConfig* m_autoInit = nullptr;
  vucRUD_ProcessConfig* m_process = nullptr;
  vucSubImageConfig* m_subImage = nullptr;
  vucTargetTrackingConfigIni* m_targetTracking = nullptr;
  vucFaceTrackingConfig* m_faceTracking = nullptr;
  vucInitializationConfig* m_initialization = nullptr;
  vucInterestPointsConfig* m_interestPoints = nullptr;
  vucCorrelationConfig* m_correlation = nullptr;
  vucMinimizationConfig* m_minimization = nullptr;
  vucMoveDetectorConfig* m_moveDetector = nullptr;
  vucPointingDetectionConfig* m_pointingDetection = nullptr;
  vucFileInfoConfig* m_fileInfo = nullptr;
  vucPathManager* m_paths = nullptr;
  vucMultiTargetConfigIni* m_multiTarget = nullptr;
};

namespace vuRUD {
/// The name of the last non-empty component of a path ('\' or '/' separated).
std::string LastPathComponent(const std::string& path);
}  // namespace vuRUD
