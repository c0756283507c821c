#pragma once
// quillon's tracking application: the shared TrackingApp with quillon's
// scenario start from a working directory, its initialisation (load modes,
// process settings, first object's fields of view), its keyboard shortcuts and
// its command table (vuQuillonCommands.h).
//
// Tracked objects are made through one object kind (QuillonSetObjectKind):
// its factory and the few operations quillon's own object adds; without one
// the shared object is made and those operations do nothing.
//
// Thread: the tracking thread that owns the application; no lock of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

struct vusCameraModel;

struct vusCameraParameterSet;

/// What quillon asks of a tracked object beyond the shared object. Every
/// entry may be null: the shared object is made, and the operation answers
/// false (or 0) and changes nothing.
struct vusQuillonObjectKind {
  vucRUD_ObjectFactory factory = nullptr;
  /// Key "l": panorama learning into the folder; true when it started.
  bool (*startPanoramaLearning)(vucRUD_ObjectTracking& object, const std::string& folder) = nullptr;
  /// The keyframes manager learns keyframes automatically (tracking then starts off).
  bool (*isAutomaticLearning)(const vucRUD_ObjectTracking& object) = nullptr;
  /// The keyframes manager is in keyframes-map mode without automatic learning.
  bool (*isKeyframesMapMode)(const vucRUD_ObjectTracking& object) = nullptr;
  void (*resetKeyframesMap)(vucRUD_ObjectTracking& object) = nullptr;
  /// The keyframes manager's InitWithLastOnlineKf switch; null without one.
  bool* (*initWithLastOnlineKf)(vucRUD_ObjectTracking& object) = nullptr;
  /// Correlations between the current frame's points and running keyframe k.
  int32_t (*scoreKeyframe)(vucRUD_ObjectTracking& object, int32_t k) = nullptr;
  /// Region-of-interest flag of running keyframe k's interest-point computation.
  void (*setKeyframeROI)(vucRUD_ObjectTracking& object, int32_t k, bool onROI) = nullptr;
  /// The running keyframes made again from target t's descriptions, their
  /// interest points computed anew.
  void (*reloadKeyframes)(vucRUD_ObjectTracking& object, const vucTrackingContext& context,
                          int32_t t) = nullptr;
};

/// Process-wide; set once at start-up before an application is made.
void QuillonSetObjectKind(const vusQuillonObjectKind& kind);
const vusQuillonObjectKind& QuillonObjectKind();
/// quillon's tracking choices, called once by the program at start-up (after
/// QuillonSelectEngineVariants): the object kind of quillon's tracked object
/// and its target settings read from quillon's tracking context.
void QuillonSelectTrackingVariants();

/// PROCESS priority_class clamped to quillon's four classes (0 normal, 1 idle,
/// 2 high, 3 real time) and priority to -3 .. 3.
int32_t QuillonProcessClass(int32_t priorityClass);
int32_t QuillonThreadPriority(int32_t priority);

class QuillonTrackingApp : public TrackingApp {
 public:
  /// Initialisation modes: 1 the program's load of a folder or file (as the
  /// shared application loads), 2 starts a scenario whose directory is
  /// already current.
  static constexpr int32_t kProgramMode = 1;
  static constexpr int32_t kScenarioMode = 2;

  /// Registers quillon's command table in place of the shared one; its
  /// context is quillon's (vucQuillonTrackingContext).
  QuillonTrackingApp();
  ~QuillonTrackingApp() override;

  void RegisterCommands() override;

  /// "launchScenario": working directory, one initialisation on the first
  /// call (a failure throws vucStructuredException), view size, "vuEventPose".
  void LaunchScenario(const std::string& folder);
  /// "setWorkingDir": the context's file name and folder from the argument
  /// ("tracker.ini" when it names no file) and the folder made current; a
  /// folder that cannot be entered is a critical report (message 127) that throws.
  void SetWorkingDirectory(const std::string& argument);
  const std::string& GetContextFileName() const { return m_contextFileName; }

  /// Init in a load mode: mode 2 with an empty name loads nothing, with a
  /// name tries it once; other modes load as the shared application does.
  bool SafeInitMode(int32_t mode, const std::string& path, int32_t channel, bool buildInput,
                    int32_t width, int32_t height);
  /// The program's load: the context of a folder (its "tracker.ini") or a
  /// file tried once, frames handed in by the host at width x height. A
  /// failure is a critical report that throws vucStructuredException.
  void InitForHost(const std::string& folderOrFile, int32_t width, int32_t height);
  void Init(const std::string& path, int32_t channel, bool buildInput, int32_t width,
            int32_t height) override;
  /// As the shared one, with the seed logged and quillon's priority ranges.
  int ApplyProcessSettings() override;
  /// A new output graph only: the fields of view are the first object's,
  /// computed once by Init.
  void UpdateCameraFov() override;
  /// A new tracking manager with one object per target, each configured.
  void RecreateTrackingManager() { CreateObjects(); }
  void HandleShortcut(int key) override;

  /// The context's CAMERA model changed in place, then handed on to the
  /// process-wide camera the tracking and drawing read; false without one.
  bool ChangeCamera(const std::function<void(vusCameraModel&)>& change);
  /// CAMERA: principal point and FX, FY scaled by (sx, sy), the current focal
  /// lengths taking the new FX and FY; sizes scaled and truncated.
  void RescaleCamera(double sx, double sy);
  /// Principal point and size only.
  void RescaleCameraCentre(double sx, double sy);
  /// SetTDirFile: the calibration file loaded, the camera fitted to the
  /// processing (or sub-image) size, input, view, geometry and objects again.
  bool SetCalibrationFile(const std::string& name);
  /// Input (own capture only), debug view, every target's geometry and
  /// every object configured again.
  void ReapplyFrameSettings();

 protected:
  bool LoadContext(const std::string& path) override;
  /// Through LoadQuillonTrackingContext; a name that is neither a file nor a
  /// folder through the context's Load (a missing INI form raises message 102).
  bool LoadContextFile(const std::string& name) override;
  /// "Seed used is: %u.\n" at warning level, before the PROCESS settings.
  void SeedApplied(uint32_t seed) override;
  int32_t ProcessClassCode(int32_t configured) const override {
    return QuillonProcessClass(configured);
  }
  /// The same settings with no refusal reported.
  void ApplyProcessPriorities(const vusRUD_ProcessRecord& process) override;
  std::unique_ptr<vucRUD_ObjectTrackingManager> NewTrackingManager() override;

 private:
  void ToggleTracking();

  std::string m_contextFileName;
  int32_t m_loadMode = 0;
  bool m_launched = false;
  /// Key "u" without an input graph: the state its line reports.
  bool m_hostFedDistortion = false;
};
