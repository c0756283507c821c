#pragma once
// The marker-less tracking application of one tracking context: loads the
// context, builds the tracking manager with one tracked object per target and
// takes one grey frame per Process call. Scriptable through the command
// tables of its base.
//
// A host hands each grey frame in (channel -1, no video input of its own), or
// the application pulls frames through its own video input graph. After the
// tracking manager's step the output graph receives every object's pose.
//
// Thread: no lock; its operations must never overlap (the host runs commands
// on the thread that runs Process, or between its calls).

#include <cstdint>
#include <memory>
#include <string>

#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/vuRUDApplication.h"

class vucRUD_ExclusionMask;
class vucRUD_GraphInputManager;
class vucRUD_GraphOutputManager;
class vucRUD_ObjectTrackingManager;
class vucConfigSection;
class vucTrackingContext;
struct vusRUD_InterestPointsRecord;
struct vusRUD_MoveDetectorRecord;
struct vusRUD_OutputObject;
struct vusRUD_OutputSubImage;
struct vusPointingZone;
struct vusRUD_PointingDetectionRecord;
struct vusRUD_PreProcessingRecord;
struct vusRUD_ProcessRecord;
struct vusRUD_RenderingRecord;
struct vusRUD_SubImageRecord;
struct vusRUD_DebugViewOptions;

/// What the application layer reads of one tracked object after a frame.
struct vusTrackedObjectResult {
  int32_t state = 0;           ///< 0 off, 1 auto-initialisation, 2 initialisation, 3 tracked
  int32_t detectedIndex = -1;  ///< detector that recognised the object, -1 none
  int32_t pointedObject = -1;  ///< pointing detection's object identifier, -1 none
  double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  ///< object to camera, row by row
  double T[3] = {0, 0, 0};                    ///< object origin in the camera frame
};

/// The zone a host is drawing over the pointing-detection view: start and
/// size in fractions of the rendered keyframe image (the size may be negative
/// while the pointer is left of or above the start).
struct vusPointingZoneDrawing {
  bool show = false;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

/// Sections whose COMMENTS text GetSectionComment and SetSectionComment reach.
enum vueCommentSection : int32_t {
  VU_COMMENT_CAPTURE = 0,  ///< the capture channel's configuration
  VU_COMMENT_SUBIMAGE,
  VU_COMMENT_PREPROCESSING,
  VU_COMMENT_RENDERING,
  VU_COMMENT_GLOBAL,
  VU_COMMENT_MULTI_TARGET,
  VU_COMMENT_TARGET,  ///< target i, then its child sections in element order
  VU_COMMENT_TARGET_TRACKING,
  VU_COMMENT_AUTO_INITIALIZATION,
  VU_COMMENT_FACE_TRACKING,
  VU_COMMENT_KEYFRAME_MANAGER,
  VU_COMMENT_INITIALIZATION,
  VU_COMMENT_INTEREST_POINTS,
  VU_COMMENT_CORRELATION,
  VU_COMMENT_MINIMIZATION,
  VU_COMMENT_MOVE_DETECTOR,
  VU_COMMENT_POINTING_DETECTION,
  VU_COMMENT_KLTENGINE,
  VU_COMMENT_KEYFRAME,  ///< keyframe k of target i
};

class TrackingApp : public vucRUDApplication {
 public:
  /// Registers the commands and takes the process-wide services; loads nothing.
  TrackingApp();
  ~TrackingApp() override;

  /// Loads the context (path "" means "tracker.xml"; a failure retries
  /// "tracker.ini" after a warning box; a second failure is a critical report
  /// that throws vucStructuredException; host mode 3 keeps every failure
  /// silent and the context as it was) and builds the tracking. channel -1: the host hands every frame
  /// in. buildInput false: width x height is the processing size, the targets'
  /// cameras rescaled to it (PREPROCESSING keeps the file's size).
  virtual void Init(const std::string& path, int32_t channel, bool buildInput, int32_t width,
                    int32_t height);
  /// Init guarded against structured exceptions: a failure writes the tracking
  /// crash report, is logged and shown in a box, the application stops and the
  /// answer is false.
  bool SafeInit(const std::string& path, int32_t channel, bool buildInput, int32_t width,
                int32_t height);
  /// One frame: image holds at least processWidth x processHeight grey bytes,
  /// copied, not kept. Null: the frame comes from the own video input. Returns
  /// 0. A structured exception inside writes the crash report, shows the
  /// failure and ends the process with a non-zero code.
  int Process(const uint8_t* image);
  /// The same with the host frame's size: a frame of another size than the
  /// processing size is refused (one line on standard error, nothing tracked,
  /// frames untouched) and the answer is -1; the tracking does not rescale
  /// host frames.
  int Process(const uint8_t* image, int32_t width, int32_t height);
  /// The tracker's frame buffer a host writes its next grey frame into
  /// (processWidth x processHeight, its own row step), then ProcessHostFrame
  /// takes it without a copy. Null when there is no tracker or the buffers
  /// have another size. Writing it and not processing loses nothing: it holds
  /// no frame the tracker still reads.
  IplImage* NextHostFrame();
  /// One frame from the buffer NextHostFrame gave; as Process otherwise.
  int ProcessHostFrame();

  void RegisterCommands() override;

  /// Runs a get command and reads its answer as a number or a boolean word:
  /// what the reader takes even when more follows ("12abc" is 12, "untrue"
  /// true); 0 (false) when nothing is read.
  int32_t GetIntCommand(const std::string& command);
  double GetFloatCommand(const std::string& command);
  bool GetBoolCommand(const std::string& command);

  /// Object i after the last Process; false when there is no such object.
  /// Read on the thread that runs Process, between its calls.
  bool ReadObjectResult(int32_t i, vusTrackedObjectResult& result) const;

  vucTrackingContext& GetContext() { return *m_context; }
  vucRUD_ObjectTrackingManager* GetTrackingManager() const { return m_trackingManager.get(); }
  int32_t GetCaptureChannel() const { return m_captureChannel; }
  int32_t GetProcessWidth() const { return m_processWidth; }
  int32_t GetProcessHeight() const { return m_processHeight; }
  bool IsStopped() const { return m_stopped; }
  void SetStopped(bool stopped) { m_stopped = stopped; }
  bool IsTrackingPaused() const { return m_trackingPaused; }
  void SetTrackingPaused(bool paused) { m_trackingPaused = paused; }
  bool IsTrackingEnabled() const { return m_trackingEnabled; }
  bool IsVideoFrozen() const { return m_videoFrozen; }
  /// Re-arms a frozen (single-step) application for one more frame.
  void SetRunNextFrame(bool run) { m_runNextFrame = run; }
  bool GetRunNextFrame() const { return m_runNextFrame; }
  bool IsReady() const { return m_ready; }
  /// A fault that ends the run (a guarded frame or drawing step raised): the
  /// crash report, text logged as a warning and shown in a box, the
  /// application stopped, then the process ends with exit code 1, never 0,
  /// so that the parent does not take the run for a success.
  [[noreturn]] void ExitOnFault(const char* text);

  /// GLOBAL DoTrackingInit and StepByStep, the random seed, the calling
  /// thread's affinity and priority and the process priority class (PROCESS),
  /// then the tracker statistics and the profiler's switches. Returns 0.
  virtual int ApplyProcessSettings();
  /// The seed the last ApplyProcessSettings gave the random generator.
  uint32_t GetSeedUsed() const { return m_seedUsed; }
  /// build false: width x height becomes the processing size. build true: a
  /// new input graph on the capture channel gives the capture and processing
  /// sizes; a size of 0 is a critical report (message 101) that throws
  /// vucStructuredException.
  void InitVideoInput(bool build, int32_t width, int32_t height);
  /// A new input graph built from the context in place of the old one; the
  /// capture and processing sizes, `ready` and the frames stay as they are.
  void ReplaceInputGraph();
  /// A new tracking manager with one object per target of the context (the
  /// output graph goes with the old one).
  void CreateObjects();
  /// Every object's fields of view (ComputeFov), then a new output graph when
  /// the context has targets. Run by Init and the commands that change the
  /// output or the focal lengths.
  virtual void UpdateCameraFov();
  /// The fields of view of the first `count` objects (all with -1) from their
  /// cameras, over the sub-image's capture size when the sub-image is on.
  void ComputeFov(int32_t count);
  /// A new output graph from the context when it has targets (none otherwise);
  /// the fields of view stay as they are.
  void RebuildOutputGraph();
  /// Starts the process clock from the capture channel's frame rate and the
  /// PREPROCESSING ClockAccuracy, unless it already runs. Throws vucException
  /// when it must start and the channel has no capture configuration.
  void InitClock();

  /// "Tracking Off" (stopped, tracking off, no such object, state 0 or
  /// unknown), "Auto Initialization", "Initialization" or "Object Tracked".
  std::string GetStateText(int32_t i) const;
  /// One component of object i's pose as the pose answers give it: "X", "Y",
  /// "Z", "YAW", "PITCH", "ROLL" (rx, ry, rz); 0 for any other name.
  double GetPoseComponent(int32_t i, const std::string& axis);
  /// True when a target of type CLASSIC_3D_TARGET or UNDEFINED_TARGET has a keyframe.
  bool HasClassicTargetKeyframes() const;
  // Accessors the display and camera commands run. Without the debug view
  // (the input graph, its capture, the tracking manager) a getter answers
  // false, 0, -1 or null and a setter changes nothing.
  /// A display flag of the debug view (a vusRUD_DebugViewOptions member).
  bool GetViewOption(bool vusRUD_DebugViewOptions::*option) const;
  void SetViewOption(bool vusRUD_DebugViewOptions::*option, bool on);
  void ToggleViewOption(bool vusRUD_DebugViewOptions::*option);
  /// A display or status flag of the application (a vusTrackingViewState
  /// member: drawAxis, showCorrelationWindows, keyboardEnabled, rawPoseEvents).
  bool GetAppFlag(bool vusTrackingViewState::*flag) const { return m_viewState.*flag; }
  void SetAppFlag(bool vusTrackingViewState::*flag, bool on) { m_viewState.*flag = on; }
  void ToggleAppFlag(bool vusTrackingViewState::*flag) { m_viewState.*flag = !(m_viewState.*flag); }
  void ToggleTrackingEnabled() { m_trackingEnabled = !m_trackingEnabled; }
  void ToggleTrackingPaused() { m_trackingPaused = !m_trackingPaused; }
  void ToggleVideoFrozen() { m_videoFrozen = !m_videoFrozen; }
  /// The debug view's near and far planes (0 without it). The setters also
  /// write RENDERING's FrontClippingPlane or BackClippingPlane and set the
  /// view's OpenGL state up again.
  double GetFrontClippingPlane() const;
  double GetBackClippingPlane() const;
  void SetFrontClippingPlane(double plane);
  void SetBackClippingPlane(double plane);
  /// The SUBIMAGE, PREPROCESSING, RENDERING and PROCESS settings; a setter
  /// replaces the section's values and rebuilds nothing.
  const vusRUD_SubImageRecord& GetSubImageSettings() const;
  void SetSubImageSettings(const vusRUD_SubImageRecord& settings);
  const vusRUD_PreProcessingRecord& GetPreProcessingSettings() const;
  void SetPreProcessingSettings(const vusRUD_PreProcessingRecord& settings);
  const vusRUD_RenderingRecord& GetRenderingSettings() const;
  void SetRenderingSettings(const vusRUD_RenderingRecord& settings);
  const vusRUD_ProcessRecord& GetProcessSettings() const;
  void SetProcessSettings(const vusRUD_ProcessRecord& settings);
  /// The flip mode of the input graph's frame step (-1 without input graph);
  /// the setter gives the running flip steps that mode.
  int GetFrameFlip() const;
  void SetFrameFlip(int mode);
  /// The tracking manager's exclusion mask (null: none). SetExclusionMask
  /// writes MULTI_TARGET UseExclusionImage and gives the manager a mask of
  /// the processing size filled with 255, or drops it.
  vucRUD_ExclusionMask* GetExclusionMask() const;
  void SetExclusionMask(bool use);
  /// Pauses and resumes the own capture module.
  void PauseCapture();
  void ResumeCapture();
  /// The processing size becomes the capture channel's size scaled by
  /// factor (truncated), then the video input and the debug view are built
  /// again for it. False, nothing changed, without a capture configuration or
  /// for a factor that leaves no pixel.
  bool RebuildForScaledCapture(double factor);
  /// True when object i is tracked (state 3).
  bool IsObjectTracked(int32_t i) const;
  /// Marks the own capture paused; its channel goes on running.
  void MarkCapturePaused();
  /// While the own capture is paused: n frames forward.
  void StepCapture(int n);
  /// Object i's running scales X and Y together.
  void SetModelScaleXY(int32_t i, double x, double y);
  /// One scale of object i, on the running object and in its TARGET_TRACKING
  /// section (ModelScaleX, ModelScaleY, ModelScaleZ).
  void SetModelScaleX(int32_t i, double s);
  void SetModelScaleY(int32_t i, double s);
  void SetModelScaleZ(int32_t i, double s);
  /// The debug view's camera pose becomes keyframe k of target i; object i is
  /// configured again from its target.
  void StoreViewPoseInKeyframe(int32_t i, int32_t k);
  /// The folder of the auto-initialisation files (path VUMLTPATH_AUTOINIT),
  /// then every path resolved again.
  void SetAutoInitPath(const std::string& folder);
  /// True when a scenario folder holds the settings in use: its tracking
  /// context (folder + "tracker.ini", no separator added) against this
  /// context, the camera it loads against the process-wide camera, and the
  /// capture file it names (VideoCapFile, else the context file) against
  /// capture channel 0 (the defaults when channel 0 is not open). An empty
  /// folder compares the defaults; a context that cannot be loaded is false.
  bool IsSameScenario(const std::string& folder);
  /// The COMMENTS text of a section chosen by type (vueCommentSection);
  /// target and keyframe pick the target and keyframe sections. A type
  /// without section or a missing index answers "No section to comment".
  std::string GetSectionComment(int32_t type, int32_t target, int32_t keyframe);
  /// Writes it; "" when written, else "No section to comment".
  std::string SetSectionComment(int32_t type, int32_t target, int32_t keyframe,
                                const std::string& text);

  vucRUD_GraphInputManager* GetInputGraph() const { return m_inputGraph.get(); }
  vucRUD_GraphOutputManager* GetOutputGraph() const { return m_outputGraph.get(); }
  int32_t GetCaptureWidth() const { return m_captureWidth; }
  int32_t GetCaptureHeight() const { return m_captureHeight; }
  /// Time stamp (clock ticks) of the last frame processed.
  int64_t GetFrameTime() const { return m_frameTime; }
  /// The capture time (clock ticks) of the frame a host hands in next
  /// (Process, ProcessHostFrame): the poses sent out for it carry it. Frames
  /// of the own video input carry their own.
  void SetHostFrameTime(int64_t ticks) { m_frameTime = ticks; }

  // Target commands: the objects follow the context's targets.
  void SetTrackingEnabled(bool enabled) { m_trackingEnabled = enabled; }
  /// The objects made again and configured from the context, then their
  /// fields of view and the output graph; the manager stays, its frames keep
  /// the processing size.
  void RebuildObjects();
  /// The same in a new tracking manager.
  void ReplaceTrackingManager();
  /// Only the objects made again by the manager: fields of view and the
  /// running output graph stay as they are.
  void RecreateObjects();

  // Target operations no command reaches. Target i is TARGET section i of the
  // context, object i the tracked object made from it; a missing one gives
  // false, -1, 0 or "" and changes nothing.
  /// Every detector of object i's object-detection manager on or off.
  bool ActivateObjectDetectors(int32_t i, bool enable);
  /// TARGET section i back to its defaults, then object i configured from it.
  bool ResetTarget(int32_t i);
  /// Object i back to auto-initialisation or initialisation.
  bool ResetObject(int32_t i);
  /// MULTI_TARGET nbMaxTargetToTrack.
  int32_t GetMaxTargetsToTrack() const;
  /// TARGET_TRACKING TargetType (-1 without target i), PlaneWidth and
  /// PlaneHeight, and the TargetName of target i.
  int32_t GetTargetType(int32_t i) const;
  double GetTargetPlaneWidth(int32_t i) const;
  double GetTargetPlaneHeight(int32_t i) const;
  std::string GetTargetName(int32_t i) const;
  /// A copy of target i named "copy_" before its name ("copy_" again while
  /// another target has that name), taken by the context, then the objects
  /// rebuilt. Its index; -1 without target i or when the context refuses it.
  int32_t CopyTarget(int32_t i);
  /// TARGET_TRACKING Model of target i: the configuration only, read when
  /// object i is configured again. SetTargetFaceFile, for a face target, also
  /// names its feature-point index file (FACE_TRACKING indicePointFeature)
  /// after the model: file + ".txt".
  bool SetTargetModelFile(int32_t i, const std::string& file);
  bool SetTargetFaceFile(int32_t i, const std::string& file);
  /// True when a target is named so.
  bool IsTargetNameUsed(const std::string& name) const;
  /// True when two targets have the same name.
  bool HasDuplicateTargetNames() const;

  // Model operations no command reaches (Commands/vuGeometryModelCommands.cpp).
  /// TARGET_TRACKING Model of target i, and its name without folder and
  /// extension ("" without target i).
  std::string GetTargetModelFile(int32_t i) const;
  std::string GetTargetModelName(int32_t i) const;
  /// TARGET_TRACKING ModelScaleX, ModelScaleY, ModelScaleZ (0 without target i).
  double GetTargetModelScaleX(int32_t i) const;
  double GetTargetModelScaleY(int32_t i) const;
  double GetTargetModelScaleZ(int32_t i) const;
  /// Target i's mesh (its KEYFRAMEMANAGER's) written as the mesh record into
  /// the file, replaced; false when it cannot be written.
  bool SaveTargetMesh(int32_t i, const std::string& file) const;

  // Detector operations no command reaches (Commands/vuDetectorCommands.cpp).
  /// Object i's running interest-point maximum; 0 without object i.
  int32_t GetInterestPointsMaxNumber(int32_t i) const;
  /// CORRELATION CorrelationWindowSize, MaxDisparityU and MaxDisparityV of
  /// target i (the correlation window and its search window).
  bool GetCorrelationWindowSizes(int32_t i, int32_t& window, int32_t& disparityU,
                                 int32_t& disparityV) const;
  /// Target i's INTEREST_POINTS and MOVE_DETECTOR settings.
  const vusRUD_InterestPointsRecord* GetInterestPointsParameters(int32_t i) const;
  const vusRUD_MoveDetectorRecord* GetMoveDetectorParameters(int32_t i) const;
  /// As the interest-point commands: with a tracking manager and target i,
  /// InterestPointsMaxNumber and object i's detector take n, then object i's
  /// keyframe points and online keyframes follow. False when refused.
  bool SetInterestPointsMaxNumber(int32_t i, int32_t n);

  // Keyframe operations no command reaches (Commands/vuKeyframeCommands.cpp).
  // Keyframe k of target i is KEYFRAME section k of its KEYFRAMEMANAGER; a
  // missing target or keyframe gives false, -1, 0 or "" and changes nothing.
  /// Object 0's selected keyframe (-1 none); 0 without a tracking manager.
  int32_t GetUsedKeyframeIndex() const;
  /// Object 0's running keyframes; 0 without a tracking manager.
  int32_t GetUsedKeyframeCount() const;
  /// Active flag of object 0's running keyframe n.
  bool IsUsedKeyframeActive(int32_t n) const;
  /// KEYFRAME sections of target i; -1 without target i.
  int32_t GetKeyframeCount(int32_t i) const;
  /// Keyframe k's image read from a tracking-context file's keyframe folder
  /// (its KEYFRAME_PATH, by default the file's folder) under its Image name;
  /// message 111 as a warning when it does not load.
  bool ReadKeyframeImage(int32_t i, int32_t k, const std::string& contextFile);
  /// Name becomes name and Image name + ".bmp".
  bool RenameKeyframe(int32_t i, int32_t k, const std::string& name);
  /// Target i's auto-initialisation keyframes: their number (-1 without
  /// target i) and the name of the n-th, in keyframe order.
  int32_t GetAutoInitKeyframeCount(int32_t i) const;
  std::string GetAutoInitKeyframeName(int32_t i, int32_t n) const;
  /// Keyframe k turned a quarter turn clockwise as shown: its image about the
  /// image centre (same size; corners cut, the rest black), its pose solved
  /// again by P3P from the plane's corners turned the same way, "_r_PI_2"
  /// after its name; object i configured again. False, nothing changed,
  /// without an image or when no pose is found.
  bool RotateKeyframe(int32_t i, int32_t k);
  /// Keyframes k1 and k2 change places; object i configured again.
  bool SwapKeyframes(int32_t i, int32_t k1, int32_t k2);
  /// Keyframe k's IsPointingDetectionKeyframe; whether target i has one.
  bool IsPointingKeyframe(int32_t i, int32_t k) const;
  bool HasPointingKeyframe(int32_t i) const;
  /// Keyframe k removed; object i configured again.
  bool RemoveKeyframe(int32_t i, int32_t k);
  /// Every keyframe of the CLASSIC_3D_TARGET and UNDEFINED_TARGET targets
  /// removed, their objects configured again; the number removed.
  int32_t RemoveClassicTargetKeyframes();
  /// A keyframe named so from a copy of image, seen with that pose (object to
  /// camera) and the KEYFRAMEMANAGER camera; object i configured again. The
  /// new index, or a negative VU_ADD_KEYFRAME_* code (-1 also without target i).
  int32_t AddKeyframeFromImage(int32_t i, const std::string& name, const IplImage* image,
                               const double rotation[9], const double translation[3]);
  /// Keyframe k of target t of another tracking-context file, its image read
  /// from that file's folder (ReadKeyframeImage's rule), added to target i as
  /// AddKeyframeFromImage adds. -1 when the file has no such keyframe or image.
  int32_t AddKeyframeFromFile(int32_t i, const std::string& file, int32_t t, int32_t k);
  /// Every "*.bmp" then "*.jpg" file of the folder (name order) added to
  /// target i as an auto-initialisation keyframe named after the file
  /// without its extension, its detector trained from the image alone
  /// (Method USE_ONLY_IMAGE); object i configured again. The number added;
  /// an image that does not load is named on standard error and left out.
  int32_t AddAutoInitKeyframesFromFolder(int32_t i, const std::string& folder);

  // ---- Own view, shortcuts and script display state (Commands/vuDebugViewCommands.h) ----
  vusTrackingViewState& GetViewState() { return m_viewState; }
  void SetVideoFrozen(bool frozen) { m_videoFrozen = frozen; }
  void SetReady(bool ready) { m_ready = ready; }
  /// hdc: not used; the view renders offscreen (Commands/vuDebugViewCommands.h).
  int CreateGLContext(void*) override { return CreateViewContext(*this); }
  void DestroyGLContext() override { DestroyViewContext(*this); }
  void Resize(void*, int width, int height) { ResizeView(*this, width, height); }
  void InitGLState() { InitViewGLState(*this); }
  void Render(void*) override { RenderViewFrame(*this); }
  bool RenderView(void*, int32_t object, int32_t page, int32_t zone) {
    return RenderPointingView(*this, object, page, zone);
  }
  /// With the own input built: the keyboard shortcuts.
  void OnKey(int key) override {
    if (m_ready) HandleShortcut(key);
  }
  /// One shortcut key (the key slot and emulateKeyBoard); a program with keys
  /// of its own replaces it.
  virtual void HandleShortcut(int key) { HandleShortcutKey(*this, key); }
  /// The oldest queued event name into buffer (size bytes with the zero);
  /// false when none is queued or it does not fit.
  bool GetEventText(char* buffer, size_t size) { return m_viewState.PopEvent(buffer, size); }
  void OnPoseEvent(int x, int y, bool pressed, int32_t object, int mode) {
    PointerPoseEvent(*this, x, y, pressed, object, mode);
  }
  void OnLeftButtonDown(int x, int y, int32_t object, int) { PointerButton(*this, 0, true, x, y, object); }
  void OnRightButtonDown(int x, int y, int32_t object, int) { PointerButton(*this, 2, true, x, y, object); }
  void OnMiddleButtonDown(int x, int y, int32_t object, int) { PointerButton(*this, 1, true, x, y, object); }
  void OnLeftButtonUp(int x, int y, int32_t object) { PointerButton(*this, 0, false, x, y, object); }
  void OnRightButtonUp(int x, int y, int32_t object) { PointerButton(*this, 2, false, x, y, object); }
  void OnMiddleButtonUp(int x, int y, int32_t object) { PointerButton(*this, 1, false, x, y, object); }
  /// See DisplayImage (Commands/vuDebugViewCommands.h).
  IplImage* GetDisplayImage() { return DisplayImage(*this); }
  // ---- end of the own view block ----

  /// Pointing commands: the zone the host draws over the pointing view.
  vusPointingZoneDrawing& GetPointingZoneDrawing() { return m_pointingZone; }
  // Pointing operations no command reaches. Targets, pointing keyframe ranks
  // and zones are checked: a missing one gives null, -1 or false.
  /// The zone being drawn: start, size (fractions of the image) and show flag.
  void SetCurrentZone(double x, double y, double width, double height);
  void SetCurrentZoneShow(bool show) { m_pointingZone.show = show; }
  void GetCurrentZone(double& x, double& y, double& width, double& height) const;
  /// "True" or "False".
  std::string GetCurrentZoneShow() const { return m_pointingZone.show ? "True" : "False"; }
  /// Zone z of the pointing keyframe of rank n of target i.
  const vusPointingZone* GetPointingZone(int32_t target, int32_t rank, int32_t zone);
  /// Replaces that zone; object i then watches the zones as they stand.
  bool SetPointingZone(int32_t target, int32_t rank, int32_t zone, const vusPointingZone& value);
  /// The POINTING_DETECTION settings of target i.
  const vusRUD_PointingDetectionRecord* GetPointingDetectionSettings(int32_t target);
  /// Replaces them; object i then watches its zones with them.
  bool SetPointingDetectionSettings(int32_t target, const vusRUD_PointingDetectionRecord& value);
  /// Zones of the pointing keyframe of rank n of target i; -1 when there is none.
  int32_t GetPointingZoneCount(int32_t target, int32_t rank);

 protected:
  /// A program's own kind of tracking context (never null).
  explicit TrackingApp(std::unique_ptr<vucTrackingContext> context);
  /// Loads the tracking context for Init; false when nothing was loaded.
  virtual bool LoadContext(const std::string& path);
  /// One tracking-context file into the context (LoadContext's every try).
  virtual bool LoadContextFile(const std::string& name);
  /// PROCESS priority_class as this program's range takes it.
  virtual int32_t ProcessClassCode(int32_t configured) const { return configured; }
  /// PROCESS cpu (negative: unchanged), priority class and thread priority,
  /// for the calling thread; the system layer reports a refusal.
  virtual void ApplyProcessPriorities(const vusRUD_ProcessRecord& process);
  /// Called by ApplyProcessSettings right after the generator is seeded.
  virtual void SeedApplied(uint32_t /*seed*/) {}
  /// The tracking manager CreateObjects and ReplaceTrackingManager start from.
  virtual std::unique_ptr<vucRUD_ObjectTrackingManager> NewTrackingManager();
  /// Auto-initialised target types (planar, face) always detect objects.
  void EnableObjectDetectionOfAutoInitTargets();
  /// Each target's AUTO_INITIALIZATION keeps its object's detector count.
  void StoreDetectorCounts();

 private:
  /// False when a host frame was refused for its size. `hostFilled`: the
  /// host wrote the frame into NextHostFrame's buffer.
  bool ProcessFrame(const uint8_t* image, int32_t width, int32_t height, bool hostFilled = false);
  /// The sub-image follows the steering object or scans for one.
  void ScanSubImage();
  /// Takes the next frame through the input graph into the current frame;
  /// false at the end of a video (the application stops).
  bool TakeFrame();
  void FeedOutputGraph();
  void FillOutputSubImage(vusRUD_OutputSubImage& subImage) const;
  /// The section GetSectionComment names; null when there is none.
  vucConfigSection* CommentSection(int32_t type, int32_t target, int32_t keyframe);
  /// Crash report, warning, box; the application stops.
  void ReportFault(const char* text);

  std::unique_ptr<vucTrackingContext> m_context;
  int32_t m_captureChannel = -1;
  std::unique_ptr<vucRUD_GraphInputManager> m_inputGraph;
  std::unique_ptr<vucRUD_GraphOutputManager> m_outputGraph;
  int32_t m_captureWidth = 0;
  int32_t m_captureHeight = 0;
  int32_t m_processWidth = 0;
  int32_t m_processHeight = 0;
  std::unique_ptr<vucRUD_ObjectTrackingManager> m_trackingManager;
  bool m_trackingEnabled = false;
  int64_t m_frameTime = 0;
  bool m_stopped = false;
  bool m_trackingPaused = false;
  bool m_runNextFrame = true;
  bool m_videoFrozen = false;
  bool m_ready = false;
  bool m_ownsStatistics = false;  ///< this application made the tracker statistics
  uint32_t m_seedUsed = 0;
  vusTrackingViewState m_viewState;
  vusPointingZoneDrawing m_pointingZone;
};
