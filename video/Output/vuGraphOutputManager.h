#pragma once
// The output graph of a tracking context. Build makes, per target, a chain of
// modules that brings the target's pose into the configured frame and form and
// hands it to UDP senders, to a plug-in record, or both; Feed writes each
// tracked object's data into its target's start module once per processed
// frame and, without the timed output thread, runs the graph at once.
//
// The manager works on plain records that the tracking application fills from
// its context and tracked objects, so that the video library needs nothing of
// the tracker's code:
//   vusRUD_OutputContext    what Build reads of the tracking context;
//   vusRUD_OutputSubImage   the values of the context's sub-image record;
//   vusRUD_OutputObject     the values of one tracked object.
//
// Threads: Feed runs on the tracking thread; Build, the setters and Destroy on
// their caller's thread, never overlapping Feed. With thread output Feed, the
// setters and the output thread's tick exclude each other through the output lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "video/Config/vuRUD_NetworkOutput.h"

class vucModuleGraph;
class vucModGetTrackerData;
class vucModPosTransform;
class vucModOrientTransform;
class vucModInterpolation;
class vucThreadMilliseconds;
struct vucCriticalSection;

/// What Build reads of the tracking context.
struct vusRUD_OutputContext {
  /// The context's NETWORK record (not owned; it must outlive the manager): Build
  /// copies it, the output thread may clear its SendUDP and reads MS and
  /// PhaseMS from it at every tick.
  vusRUD_NetworkOutput* network = nullptr;
  double jitterCompensation = 0.0;  ///< FILTERING JitterCompensation
  double shakeCompensation = 0.0;   ///< FILTERING ShakeCompensation
  /// TargetName of every target of MULTI_TARGET, in target order.
  std::vector<std::string> targetNames;
  /// The file the NETWORK record was read from, as warnings name it;
  /// empty: "tracker.xml".
  std::string configFile;
};

/// The sub-image record's values that the output graph reads.
struct vusRUD_OutputSubImage {
  bool enabled = false;
  int32_t imageWidth = 0, imageHeight = 0;  ///< frame size, pixels
  int32_t cellWidth = 0, cellHeight = 0;    ///< window size, pixels
  bool invertV = false, invertU = false;
  int32_t absoluteMinU = 0;  ///< window's left edge (m_iAbsoluteMinU)
  int32_t absoluteMinV = 0;  ///< window's top edge
};

/// One tracked object's values for its start module.
struct vusRUD_OutputObject {
  int32_t state = 0;  ///< tracking state; 3 is tracked
  /// The output pose (GetOutputPose): translation, and rotation row-major.
  float position[3] = {0, 0, 0};
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double principalPoint[2] = {0, 0};  ///< cx, cy of the output pose record
  int32_t pageIndex = -1;             ///< recognised page, -1 when none
  bool hasPointingDetection = false;
  int32_t pointingObjectId = 0;
  std::vector<int> activatedGroups;  ///< with pointing detection only
  float fovX = 0, fovY = 0;          ///< degrees
  int32_t keyframeIndex = 0;         ///< selected keyframe
  double modelScaleX = 1.0, modelScaleY = 1.0;
};

class vucRUD_GraphOutputManager {
 public:
  /// Empty manager with a default network output record.
  vucRUD_GraphOutputManager();
  /// Destroy.
  ~vucRUD_GraphOutputManager();
  vucRUD_GraphOutputManager(const vucRUD_GraphOutputManager&) = delete;
  vucRUD_GraphOutputManager& operator=(const vucRUD_GraphOutputManager&) = delete;

  /// Builds the chains of the context's targets. plugins: one record of 28
  /// doubles per target or null (the array itself may be null: no plug-ins);
  /// subImage null counts as disabled. False, nothing built, without a network record.
  bool Build(const vusRUD_OutputContext& context, double* const* plugins,
             const vusRUD_OutputSubImage* subImage);
  /// Writes the start modules of objects 0 .. count - 1 (at most the number of
  /// targets built; more are ignored with a warning) and, without thread
  /// output, runs the graph once. frameTime: clock ticks.
  void Feed(const vusRUD_OutputObject* objects, int count, const vusRUD_OutputSubImage* subImage,
            int64_t frameTime);
  /// PhaseMS := milliseconds truncated, in the manager's and the context's
  /// record; with thread output also the last target's re-timing delay.
  void SetPhase(double milliseconds);
  /// Rows 0 to 2 of a row-major 4x4 matrix into the last target's position or
  /// orientation transform; the records are not changed.
  void SetOutputTransMatrix(const double matrix[16]);
  void SetOutputRotMatrix(const double matrix[16]);
  /// Whether the packets fed from now on say they carry the camera in object
  /// coordinates; the modules built stay as they are.
  void SetCamWrtObj(bool camWrtObj);
  /// Opens the UDP socket on LocalPort and logs the outcome; the answer of UdpOpen.
  /// A port that cannot be opened is also a warning on standard error (once
  /// per process for each port and cause): no packet can leave then.
  bool OpenUdpPort();
  /// Stops the output thread, then deletes the modules, the graph and the start modules.
  void Destroy();

  const vusRUD_NetworkOutput& GetNetworkOutput() const { return *m_network; }
  vucModuleGraph* GetGraph() const { return m_graph.get(); }
  int GetStartCount() const { return static_cast<int>(m_starts.size()); }
  vucModGetTrackerData* GetStart(int index) const;
  vucThreadMilliseconds* GetOutputThread() const { return m_thread.get(); }
  vucModPosTransform* GetPositionTransform() const { return m_positionTransform; }
  vucModOrientTransform* GetOrientationTransform() const { return m_orientationTransform; }
  vucModInterpolation* GetInterpolation() const { return m_interpolation; }

  /// Angles (radians) of an output pose's rotation as the start module carries them.
  static void RotationToOutputAngles(const double rotation[9], float angles[3]);

 private:
  bool UsesThreadOutput() const;
  /// The output thread's lock, null without an output thread.
  vucCriticalSection* OutputLock() const;
  void DeleteGraph();

  std::unique_ptr<vucModuleGraph> m_graph;
  std::vector<vucModGetTrackerData*> m_starts;  ///< modules owned by the graph
  vucModPosTransform* m_positionTransform = nullptr;
  vucModOrientTransform* m_orientationTransform = nullptr;
  std::unique_ptr<vucThreadMilliseconds> m_thread;
  vucModInterpolation* m_interpolation = nullptr;
  std::unique_ptr<vusRUD_NetworkOutput> m_network;
  std::string m_configFile = "tracker.xml";
  bool m_countWarned = false;
};
