#pragma once
// The sections a tracking context holds once (besides NETWORK, PREPROCESSING
// and SUBIMAGE, which have their own files): FILE_INFO, PROCESS, RENDERING,
// GLOBAL, FILTERING and the INI form of MULTI_TARGET. Each binds its keys to
// a plain record and applies its binder's defaults when built.

#include <cstdint>
#include <string>

#include "core/Configuration/vuEnumNames.h"
#include "tracker/RUD/Config/vuRUD_RecordConfig.h"

// ---------------------------------------------------------------------------
// FILE_INFO

/// FILE_INFO Type values.
enum : int32_t {
  VU_FILE_INFO_UNKNOWN = 0,
  VU_FILE_INFO_DODURARAR_EVIV = 1,
  VU_FILE_INFO_DIDUVEZEVU_VEDI = 2,
};

/// The version stamp a saved configuration file carries.
#define VU_FILE_INFO_VERSION "2.00.6144"

struct vusRUD_FileInfoRecord {
  int32_t type = VU_FILE_INFO_DIDUVEZEVU_VEDI;  ///< kind of configuration file
  std::string version = VU_FILE_INFO_VERSION;   ///< version stamp of the file format
};

/// A load starts from Type UNKNOWN and Version "Unknown", so a file without
/// them reads as such; a save writes the defaults, whatever was loaded.
class vucFileInfoConfig : public vucRUD_RecordConfig<vusRUD_FileInfoRecord> {
 public:
  vucFileInfoConfig();
  void BeginLoad() override;
  void BeginSave() override;
};

/// Keys: Type ("UNKNOWN", "DODURARAR_EVIV", "DIDUVEZEVU_VEDI"), Version.
class vucFileInfoBinder : public vucRUD_RecordBinder<vusRUD_FileInfoRecord> {
 public:
  /// version: the stamp this program writes.
  explicit vucFileInfoBinder(const char* version = VU_FILE_INFO_VERSION);
  const vucEnumNames& GetTypeNames() const { return m_types; }

 private:
  void DeclareKeys(vusRUD_FileInfoRecord* record) override;

  vucEnumNames m_types;
  std::string m_version;
};

// ---------------------------------------------------------------------------
// PROCESS

struct vusRUD_ProcessRecord {
  int32_t priorityClass = 0;  ///< process priority class code
  int32_t priority = 0;       ///< priority code of the thread that starts the tracking
  int32_t cpu = -1;           ///< processor affinity of that thread, -1 none
};

class vucRUD_ProcessConfig : public vucRUD_RecordConfig<vusRUD_ProcessRecord> {
 public:
  vucRUD_ProcessConfig();
};

/// Keys: priority_class, priority, cpu.
class vucRUD_ProcessBinder : public vucRUD_RecordBinder<vusRUD_ProcessRecord> {
 public:
  vucRUD_ProcessBinder();

 private:
  void DeclareKeys(vusRUD_ProcessRecord* record) override;
};

// ---------------------------------------------------------------------------
// RENDERING

struct vusRUD_RenderingRecord {
  bool showWireframeOnInit = false;
  bool showVRMLOnInit = false;
  double wireFrameLineWidth = 1.5;
  bool highQuality = false;
  double frontClippingPlane = 0.1;  ///< near plane
  double backClippingPlane = 800.0;  ///< far plane
};

class vucRenderingConfig : public vucRUD_RecordConfig<vusRUD_RenderingRecord> {
 public:
  vucRenderingConfig();
};

/// Keys: ShowWireframeOnInit, ShowVRMLOnInit, WireFrameLineWidth, HighQuality,
/// FrontClippingPlane, BackClippingPlane.
class vucRUD_RenderingBinder : public vucRUD_RecordBinder<vusRUD_RenderingRecord> {
 public:
  vucRUD_RenderingBinder();

 private:
  void DeclareKeys(vusRUD_RenderingRecord* record) override;
};

// ---------------------------------------------------------------------------
// GLOBAL

struct vusRUD_GlobalRecord {
  bool doTrackingInit = true;
  bool stepByStep = false;
  std::string calibrationFile;  ///< camera calibration file, in the CALIB_PATH folder
  bool globalPerformances = false;  ///< profiler switches
  bool displayPerformances = false;
  bool globalStatistics = false;  ///< statistics switches
  bool advancedStatistics = false;
  uint32_t useFollowingRandomSeed = 0;  ///< seed of the random generator; 0: the time
  bool logWindow = false;
};

class vucGlobalConfig : public vucRUD_RecordConfig<vusRUD_GlobalRecord> {
 public:
  vucGlobalConfig();
};

/// Keys: DoTrackingInit, StepByStep, CalibrationFile, GlobalPerformances,
/// DisplayPerformances, GlobalStatistics, AdvancedStatistics,
/// UseFollowingRandomSeed, LogWindow.
class vucGlobalBinder : public vucRUD_RecordBinder<vusRUD_GlobalRecord> {
 public:
  /// logWindow: the LogWindow default of this program's build.
  explicit vucGlobalBinder(bool logWindow = false);

 private:
  void DeclareKeys(vusRUD_GlobalRecord* record) override;

  bool m_logWindow;
};

// ---------------------------------------------------------------------------
// FILTERING

struct vusRUD_FilteringRecord {
  double jitterCompensation = 0.0;
  double shakeCompensation = 0.0;
};

class vucFilteringConfig : public vucRUD_RecordConfig<vusRUD_FilteringRecord> {
 public:
  vucFilteringConfig();
};

/// Keys: JitterCompensation, ShakeCompensation.
class vucFilteringBinder : public vucRUD_RecordBinder<vusRUD_FilteringRecord> {
 public:
  vucFilteringBinder();

 private:
  void DeclareKeys(vusRUD_FilteringRecord* record) override;
};

// ---------------------------------------------------------------------------
// MULTI_TARGET, INI form

/// Targets an INI set-up may list.
constexpr int32_t VU_INI_TARGET_COUNT = 10;

struct vusRUD_MultiTargetIniRecord {
  int32_t targetNumber = 1;  ///< number of targets listed, 1..10
  int32_t nbMaxTargetToTrack = 1;
  std::string targetName[VU_INI_TARGET_COUNT];  ///< target folders under MULTITARGET_PATH
};

class vucMultiTargetConfigIni : public vucRUD_RecordConfig<vusRUD_MultiTargetIniRecord> {
 public:
  vucMultiTargetConfigIni();
  /// The section into an INI file, then targetNumber, nbMaxTargetToTrack and
  /// each non-empty targetName; false when the file cannot be written.
  bool WriteMultiTargetIni(const std::string& path);
};

/// Keys: targetNumber (1..10), nbMaxTargetToTrack (1..10), targetName1..targetName10.
class vucMultiTargetIniBinder : public vucRUD_RecordBinder<vusRUD_MultiTargetIniRecord> {
 public:
  vucMultiTargetIniBinder();

 private:
  void DeclareKeys(vusRUD_MultiTargetIniRecord* record) override;
};
