#pragma once
// The program's application object: one per process, an OGRE frame listener
// that owns the window, the first tracking context's camera and results, the
// OGRE scene (camera, viewports, video texture, lights, decors, graphics
// objects), the hook slots and the initialisation progress. Construction,
// initialisation, frames and destruction run on the main thread.

#include <OgreFrameListener.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/lounge/vuGraphicsObject.h"
#include "apps/lounge/vuMiradorLiteWindow.h"
#include "apps/lounge/vuTargetStates.h"

namespace Ogre {
class Light;
class Rectangle2D;
class Root;
class RenderTarget;
class SceneManager;
class Camera;
}  // namespace Ogre
class MovieRecorder;
class vucOgreVideo;
class vucOgreScenette;
class vucSoundRenderer;
class vucTrackingThread;

using vucLightList = std::vector<std::pair<Ogre::Light*, Ogre::SceneNode*>>;
using vucDecorList = std::vector<std::pair<Ogre::SceneNode*, std::unique_ptr<vucOgreScenette>>>;

/// The 3D viewport as fractions of the window (left, top, width, height):
/// the configured area ("pixels" mode: divided by the window's size), else
/// the whole window; clamped into the window.
struct vusSceneViewport {
  double left = 0, top = 0, width = 1, height = 1;
};
vusSceneViewport ComputeSceneViewport(bool given, const std::string& mode, double left, double top,
                                      double width, double height, double windowWidth,
                                      double windowHeight);
/// The part of `area` (fractions of a window of windowWidth x windowHeight
/// pixels) that shows a picture of pictureWidth x pictureHeight with its
/// aspect: as large as fits, centred, the rest left as bars (letterbox or
/// pillarbox). The area as it is for a size that is not positive.
vusSceneViewport FitPictureInViewport(const vusSceneViewport& area, double windowWidth,
                                      double windowHeight, double pictureWidth,
                                      double pictureHeight);

/// Where a tracked pose puts a graphics object's outer node: the position
/// times the unit factor, the orientation as w, x, y, z; mirrored, x of the
/// position and y and z of the orientation change sign.
/// prefix + a process-wide counter on 8 digits (cameras, lights, entities).
std::string MakeUniqueName(const char* prefix);

void PoseToPlacement(const vusPosed& pose, int32_t unitFactor, bool mirror, float position[3],
                     float orientation[4]);


class MiradorLite : public Ogre::FrameListener {
 public:
  using PerFrameHook = std::function<bool(double, GraphicsObjectList&)>;
  using LightsHook = std::function<bool(double, vucLightList&)>;
  /// Loads a tracking configuration; false or a throw is a failed try.
  using TrackingLoader = std::function<bool(const std::string& file)>;

  static constexpr int kTrackingLoadTries = 6;

  /// Takes the single-instance mutex (its text ends the construction), a use
  /// of the video manager, the timing statistics and the clock.
  MiradorLite();
  ~MiradorLite() override;
  MiradorLite(const MiradorLite&) = delete;
  MiradorLite& operator=(const MiradorLite&) = delete;

  // The single instance.
  static void CreateSingleton();
  static MiradorLite* GetSingleton();
  /// Deletes the instance (its hook records and the core context go with it
  /// in the main routine).
  static void DestroySingleton();

  /// The initialisation sequence; throws on failure.
  virtual void initialize(const std::string& configurationFile, const std::string& command);
  /// Starts the first context's capture, runs the render loop, closes the capture.
  void run();
  void StopTrackingThreads();
  /// Raises the first tracking thread's stop flag without waiting for it (a
  /// planned exit of the start); the destructor joins it.
  void RequestFirstTrackingThreadStop();

  bool frameStarted(const Ogre::FrameEvent& event) override;
  bool frameEnded(const Ogre::FrameEvent& event) override;

  /// Runs a step; a failure becomes vucException "Error when '<group>' on '<step>' :\n...".
  static void RunStep(const std::string& group, const std::string& step,
                      const std::function<void()>& operation);
  /// Tries the load up to `tries` times in a row; after the last failure
  /// vucException "Exception in <step> on tracking configuration load.",
  /// with the count of tries when there were several.
  static void LoadWithRetries(const std::string& step, const TrackingLoader& load,
                              const std::string& file, int tries = kTrackingLoadTries);

  /// "Loading filters" for a context: the tracking period (1 / fps; no pacing
  /// without a positive rate) and the pose and status flows of its five targets.
  static void LoadFilters(vucTrackingThread& context, double trackingFps);
  /// The pose filter of one target in the context's pose slot: two histories
  /// of 100 poses, the raw filter between them and a linear interpolator;
  /// true when both the filter and the interpolator exist.
  static bool CreatePoseFilter(vucTrackingThread& context, int32_t target);

  /// Frames of a benchmark run: VU_BENCHMARK_FRAMES when it holds a number
  /// from 1 to 1000000 (a shorter run for tests), else 750.
  static uint32_t BenchmarkFrames();

  // Frame steps (public for the tests).
  bool UpdateVideoTexture();
  bool SampleTargets();
  bool ApplyPoses();
  bool ApplyObjectVisibility();
  bool CallPerFrameHooks(float frameTime);
  bool UpdateScenes(float frameTime);

  int GetProgress() const { return m_progress; }
  int32_t GetRunMode() const { return m_runMode; }
  const std::string& GetOutputDirectory() const { return m_outputDirectory; }
  vucMiradorLiteWindow& GetWindow() { return m_window; }
  GraphicsObjectList& GetGraphicsObjects() { return m_objects; }
  vusTargetStates& GetTargetStates() { return m_states; }
  Ogre::RenderTarget* GetRenderWindow() const { return m_renderWindow; }
  /// Frames drawn (a frame with nothing new is not drawn).
  int GetRenderedFrames() const { return m_renderedFrames; }
  /// Camera pictures put into the video texture (each is drawn).
  int GetCameraPictures() const { return m_cameraPictures; }
  /// The recorder, when the profile records movies; else null.
  MovieRecorder* GetRecorder() const { return m_recorder.get(); }
  /// The recording key: starts or stops recording, and shows the recording
  /// indicator while it runs; true when recording runs afterwards.
  bool ToggleRecording();
  /// Capture time stamp (clock ticks) of the picture the last frame showed.
  int64_t GetPictureTime() const { return m_pictureTime; }

  /// The tracking contexts (one today).
  const std::vector<std::unique_ptr<vucTrackingThread>>& GetTrackingContexts() const {
    return m_contexts;
  }

  // Hook slots; key and mouse hooks live in the window.
  PerFrameHook perFrameHook;
  LightsHook frameHook;
  vusTrackingHooks trackingHooks;

 protected:
  /// The run mode opens the camera: every mode but FORCED_3D.
  virtual bool UsesVideoCapture() const;
  // Initialisation steps (a program's application object runs its own sequence over them).
  /// The configuration file's full path becomes m_configurationFile and the
  /// program's folder the current one; throws vucException when there is none.
  void ResolveConfigurationPath(const std::string& configurationFile);
  /// The output folder and the user file in it.
  void ResolveUserFile();
  /// Loads the configuration with the command and the user file; a failure
  /// throws vucApplicationError (Configuration) naming the three.
  void LoadConfiguration(const std::string& command);
  /// The configured run mode; a benchmark run turns the profiler on and shows
  /// its instructions.
  void InitRuntimeMode();
  /// A tree-generator run ends here (vucException_PlanifiedExit).
  void EndTreeGeneration();
  /// Saves the user file; throws vucException on failure.
  void WriteUserFile();
  /// The process's sound renderer (SoundRendererInstance), unless one is set;
  /// this object owns the one it makes.
  void CreateSoundRenderer();
  void SetPriorities();
  void InitTracking();
  void OpenSessionLog(vucTrackingThread& context, int index);
  void LoadTrackingConfigurations();
  /// The render rate, then (when the run mode opens the camera) the capture,
  /// the conversion buffer and the recorder; `done` hears "videocapture
  /// intialize done." and "memory structures allocation done." as each ends.
  void LoadVideoParameters(const std::function<void(const char*)>& done = {});
  /// OGRE's root, the window, its render window, the scene manager, the
  /// video; progress lines (when the program writes them) after `step`.
  void StartOgre(const std::string& step = std::string());
  /// The media steps, the projection and the graphics; each step that
  /// touches OGRE takes the manager's lock for itself.
  void BuildScene();
  /// `step` run under the OGRE runtime manager's lock.
  std::function<void()> LockedStep(void (MiradorLite::*step)());
  void AddMediaLocations();
  void InitMirrorMode();
  void InitShadows();
  void InitLighting();
  void InitCameraAndViewports();
  void InitBackground();
  void InitVideoTexture();
  void InitProjectionMatrix();
  /// The 3D viewport (and the video in it) on the configured area, fitted to
  /// the picture's aspect unless the viewport's keepratio is off (the
  /// full-screen switch keeps that aspect).
  void FitSceneViewport();
  /// The size of the pictures shown: the camera's, else the calibration's; 0 x 0 without.
  void GetPictureSize(int& width, int& height) const;
  void LoadGraphics();
  void LoadDecors();
  void LoadObjects();
  void WarnOfMissingTarget(const std::string& object, int32_t target) const;
  /// OGRE's default resource group (its failures only logged), then the sounds.
  void PrefetchResources();
  /// Loads every sound of the sound renderer; failures are the step's texts.
  void PrefetchSounds();
  void CheckCoherency();
  void StartTracking();
  void InitTextureFiltering();
  void RecordFrameRate();
  void InitSender();
  /// The recording key of a run without the video step's recorder (state 0):
  /// it toggles, records nothing and hides the indicator.
  void InstallRecordingKey();
  /// The recording step, before the frame draws (`draws`) or not.
  void SendRecordedFrame(bool draws);

  vucMiradorLiteWindow m_window;
  double m_lastFrameTime = 0;
  int32_t m_runMode = 0;
  const uint8_t* m_pictureData = nullptr;
  std::vector<uint8_t> m_conversion;  ///< the texture's B, G, R, X pixels
  vusTargetStates m_states;
  int32_t m_renderRate = 25;
  double m_renderPeriod = 0.04;
  std::unique_ptr<vucOgreVideo> m_video;
  std::unique_ptr<vucSoundRenderer> m_soundRenderer;
  std::atomic<int> m_progress{0};  ///< set by the main thread, read by the waiting render
  Ogre::Root* m_root = nullptr;
  Ogre::RenderTarget* m_renderWindow = nullptr;
  Ogre::SceneManager* m_sceneManager = nullptr;
  Ogre::Camera* m_camera = nullptr;
  Ogre::Rectangle2D* m_recordMarker = nullptr;
  std::vector<std::unique_ptr<Ogre::Rectangle2D>> m_rectangles;
  struct VideoTexture;
  std::unique_ptr<VideoTexture> m_videoTexture;
  vucLightList m_lights;
  vucDecorList m_decors;
  GraphicsObjectList m_objects;
  std::vector<KeyAnimationBinding> m_keyBindings;
  int32_t m_unitFactor = 1;
  bool m_mirror = false;
  int64_t m_pictureTime = 0;
  std::string m_outputDirectory;
  std::string m_configurationFile;
  std::string m_userFile;
  std::vector<std::string> m_mediaLocations;
  int m_renderedFrames = 0;
  int m_cameraPictures = 0;
  // The draw rate since the first camera picture, logged when the loop ends.
  double m_firstPictureSeconds = -1;
  int m_framesBeforeFirstPicture = 0;
  void LogDrawRate() const;
  std::unique_ptr<MovieRecorder> m_recorder;
  int64_t m_shownFrameNumber = -1;  ///< capture number of the picture in the texture; -2: black

  std::vector<std::unique_ptr<vucTrackingThread>> m_contexts;
  /// The first context, whose camera the frame shows; null without one.
  vucTrackingThread* FirstContext() const {
    return m_contexts.empty() ? nullptr : m_contexts.front().get();
  }
};
