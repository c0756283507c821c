#pragma once
// quillon's application object: the shared one with quillon's initialisation
// sequence (one function per step, each writing quillon's progress lines),
// its tracking thread, its single try of the tracking configuration and its
// destructor's lines. Main thread only.

#include <functional>
#include <string>

#include "apps/lounge/vuMiradorLite.h"

class vucQuillonTrackingThread;

class QuillonApplication : public MiradorLite {
 public:
  QuillonApplication();
  ~QuillonApplication() override;

  /// The 22 steps below, in order; throws on failure (a planned exit after
  /// the tracking step in TREE_GENERATOR).
  void initialize(const std::string& configurationFile, const std::string& command) override;

  /// An unguarded step: its begin line, the step, its end line (a failure
  /// passes through unchanged and writes no end line).
  static void RunPlainStep(const std::string& step, const char* begin, const char* end,
                           const std::function<void()>& operation);

  /// The first tracking thread, null before the tracking step.
  vucQuillonTrackingThread* GetTrackingThread() const;

 protected:
  // The steps, in the order initialize runs them; 3, 4, 5, 8, 11 and 19 are
  // the shared class's (ResolveUserFile, LoadConfiguration, InitRuntimeMode,
  // EndTreeGeneration, CreateSoundRenderer, WriteUserFile).
  void StartInitialization(const std::string& configurationFile);       // 1, 2
  void SetMainPriorities();                                             // 6
  void InitTrackingContexts();                                          // 7
  void LoadTrackingFilters();                                           // 9
  void LoadVideo();                                                     // 10
  void LoadOgre();                                                      // 12
  void LoadMedia();                                                     // 13
  void InitProjection();                                                // 14
  void LoadSceneGraphics();                                             // 15
  void Prefetch();                                                      // 16
  void InitMisc();                                                      // 17
  void CheckConfigurationCoherency();                                   // 18
  void StartTrackingThreads();                                          // 20
  void AddFrameListeners();                                             // 21
  void ShowApplicationWindow();                                         // 22

  /// Initialises the thread's tracking application with its configuration
  /// (a folder holding "tracker.ini", or a file) through quillon's loader,
  /// for 320 x 240 images handed in by the thread; one try, a failure throws.
  virtual void LoadTrackingContext(vucQuillonTrackingThread& thread, int index);

  /// The configuration's directory becomes current again, with its lines;
  /// false when it is not the current directory afterwards (said on the
  /// lines; the start goes on).
  bool ChangeToScenarioDirectory();
};
