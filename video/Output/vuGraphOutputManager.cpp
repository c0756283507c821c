/*
 * Turns per-frame object poses into UDP packets and plug-in records through one chain of modules
 * per target. Build copies the network record, replaces the thread and the graph, wires the chains
 * and starts the timed thread last. Feed writes values into the start modules' output slots, which
 * the links pass on as pointers, and runs the graph itself unless the output thread does so. The
 * raw module pointers kept beside the graph are valid only while that graph lives, so DeleteGraph
 * drops them with it. The setters change the running modules or the copied record under the
 * thread's lock.
 */
#include "video/Output/vuGraphOutputManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/Base/vuTrackingStates.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuCriticalSection.h"
#include "core/System/vuFile.h"
#include "video/Input/vuCaptureFrameTimer.h"
#include "video/Module/vuModuleGraph.h"
#include "video/Output/vuOutputPoseModules.h"
#include "video/Output/vuOutputThread.h"
#include "video/Output/vuPosePackets.h"
#include "video/Output/vuUDPSocket.h"
#include "video/Sampling/vuInterpolator.h"

namespace {

// Messages.
constexpr char kOutputGraphTrackingContextGives[] =
    "Output graph: the tracking context gives no NETWORK record, nothing is built";
constexpr char kOutputGraphFedWithObjects[] =
    "Output graph fed with %d objects for %d targets: the others are ignored";
constexpr char kUDPLocalPortOpened[] = "UDP local port %d opened.\n";
constexpr char kUDPErrorWhileOpeningLocal[] = "UDP error while opening %d local port.\n";
// Standard error: the output cannot work as configured.
constexpr char kOutputLocalPortUnusable[] =
    "%s: warning: %s: NETWORK LOCALPORT %d cannot be opened (%s): pose packets leave from a port "
    "the system chooses\n";
constexpr char kOutputNoSocket[] =
    "%s: warning: %s: NETWORK LOCALPORT %d: %s: no pose packet is sent\n";
constexpr char kOutputHostNotDotted[] =
    "%s: warning: %s: NETWORK HOST%d \"%s\" is not a dotted IPv4 address such as 127.0.0.1 "
    "(names are not looked up): its pose packets go to %u.%u.%u.%u\n";

}  // namespace

namespace {

constexpr double kPi = 3.141592653589793;
/// Position sent for an object that is not tracked.
constexpr float kFarAway = 1000000.0f;
/// Text of pose packets whose target has no name of its own.
const char kDefaultPacketText[] = "UDP_ACCESS_CH0";
// A target whose name equals this text counts as unnamed, just like one with an empty name.
const char kUnnamedTarget[] = "TargetName";

/// (x, y, z) -> (z, -x, -y): tracker axes to the receivers' axes.
const double kAxisChange[16] = {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};

/// An output slot that carries a value along the chain.
struct Cursor {
  vucModule* module;
  int output;
};

// Wires one target's chain. Control links decide the order of running and data links only pass
// pointers, so a value's source must stand earlier in the chain than its reader. Add gives each
// module exactly one control link; a second one would make Run process the module twice.
class ChainBuilder {
 public:
  ChainBuilder(vucModuleGraph& graph, vucModule* start) : m_graph(graph), m_control(start) {}

  /// Adds the module with a control link from the chain's current module;
  /// with `advance` the module becomes the current one.
  template <class M>
  M* Add(std::unique_ptr<M> owned, bool advance = true) {
    M* module = m_graph.AddModule(std::move(owned));
    m_graph.LinkControl(m_control, module);
    // With `advance` false the module is a leaf. Add(A), Add(S, false), Add(T, false) links start
    // to A, then A to S and A to T, and S and T run in that order.
    if (advance) m_control = module;
    return module;
  }
  void Data(Cursor from, vucModule* to, int input) {
    // Neither index may be -1 here: Link would then make a control link, which passes no data and
    // queues the destination once more.
    m_graph.Link(from.module, from.output, to, input);
  }

 private:
  vucModuleGraph& m_graph;
  vucModule* m_control;
};

// The program's file name, as standard-error lines begin.
std::string OutputProgramName() {
  std::string path;
  if (GetModulePath(path, nullptr) != 0) return "vostrel";
  // "/usr/bin/track" gives "track"; a path without a slash is returned whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A warning line on standard error, once per process: the output graph is
// built again whenever the fields of view change.
void WarnOutputOnce(const std::string& line) {
  // The lock and the set are shared by every manager in the process. The whole text is the key, so
  // the same port failing for another cause is still reported.
  static std::mutex lock;
  static std::set<std::string> given;
  std::lock_guard<std::mutex> guard(lock);
  if (!given.insert(line).second) return;
  // The line goes in as an argument, not as the format, because it can hold a configured host name
  // with a percent sign in it.
  LogConsoleError("%s", line.c_str());
}

// The attribute sits on a separate declaration because GCC does not accept it in this place on a
// definition. It lets the compiler check the arguments against the format.
std::string FormatOutputWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatOutputWarning(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  // Longer text is cut to 1023 characters and still ends in a null.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace

// The record exists from here on, so m_network can be read without a null test even before the
// first Build.
vucRUD_GraphOutputManager::vucRUD_GraphOutputManager()
    : m_network(std::make_unique<vusRUD_NetworkOutput>()) {}

vucRUD_GraphOutputManager::~vucRUD_GraphOutputManager() { Destroy(); }

vucModGetTrackerData* vucRUD_GraphOutputManager::GetStart(int index) const {
  return index >= 0 && index < GetStartCount() ? m_starts[static_cast<size_t>(index)] : nullptr;
}

// Build creates a thread object in both modes, so its presence alone does not tell that it drives
// the graph; the flag in the copied record decides.
bool vucRUD_GraphOutputManager::UsesThreadOutput() const {
  return m_thread && m_network->useThreadMilliseconds;
}

vucCriticalSection* vucRUD_GraphOutputManager::OutputLock() const {
  return m_thread ? m_thread->GetLock() : nullptr;
}

void vucRUD_GraphOutputManager::DeleteGraph() {
  if (m_graph) m_graph->DeleteModules();
  m_graph.reset();
  // The starts and the three pointers below name modules the graph has just deleted. Null pointers
  // make the matrix setters return early, and an empty start list makes Feed ignore its objects.
  m_starts.clear();
  m_positionTransform = nullptr;
  m_orientationTransform = nullptr;
  m_interpolation = nullptr;
}

void vucRUD_GraphOutputManager::Destroy() {
  // The thread stops first: no run of the graph may overlap the deletion of its modules.
  if (m_thread) m_thread->Stop();
  // The thread goes before the graph because Setup handed it the graph and the array of start
  // modules.
  m_thread.reset();
  DeleteGraph();
}

bool vucRUD_GraphOutputManager::Build(const vusRUD_OutputContext& context, double* const* plugins,
                                      const vusRUD_OutputSubImage* subImage) {
  // Tested before anything is changed, so a failed Build leaves an earlier graph, thread and
  // record as they were.
  if (!context.network) {
    VU_LOG_ERROR(kOutputGraphTrackingContextGives);
    return false;
  }
  *m_network = *context.network;  // every decision below reads this copy
  m_configFile = context.configFile.empty() ? std::string("tracker.xml") : context.configFile;
  // The one-millisecond timer resolution of the output thread's sleeps needs
  // no request here: the system's sleeps are that fine already.

  if (m_thread) m_thread->Stop();
  m_thread = std::make_unique<vucThreadMilliseconds>();
  m_thread->Init(context.network);  // may clear SendUDP in the context's record, not in the copy

  DeleteGraph();
  m_graph = std::make_unique<vucModuleGraph>();
  const vusRUD_NetworkOutput& net = *m_network;
  const int targetCount = static_cast<int>(context.targetNames.size());
  m_starts.assign(static_cast<size_t>(targetCount), nullptr);
  if ((net.sendUDP || net.useThreadMilliseconds) && targetCount > 0) {
    // Named here with its file and key; the senders then leave it unnamed.
    for (int k = 0; k < VU_NETWORK_HOST_COUNT; ++k) {
      uint32_t a = 0;
      const std::string& host = net.host[k];
      // The order of the tests matters: the warning is claimed only for a host that is set and
      // could not be read as an address.
      if (host.empty() || ReadUdpHostAddress(host.c_str(), a) || !ClaimUdpHostWarning(host))
        continue;
      // Hosts are numbered from 1 in the text, so index 0 is HOST1. The address holds its first
      // part in the lowest byte: 0x0100007F prints as 127.0.0.1.
      WarnOutputOnce(FormatOutputWarning(kOutputHostNotDotted, OutputProgramName().c_str(),
                                         m_configFile.c_str(), k + 1, host.c_str(), a & 0xFFu,
                                         a >> 8 & 0xFFu, a >> 16 & 0xFFu, a >> 24));
    }
  }

  // The chains share the graph but no module, so no target's values reach another target's
  // senders.
  for (int i = 0; i < targetCount; ++i) {
    auto* start = m_graph->AddModule(std::make_unique<vucModGetTrackerData>());
    m_starts[static_cast<size_t>(i)] = start;
    ChainBuilder chain(*m_graph, start);
    // The cursors name the slot that holds the value at this point of the chain. Each stage reads
    // its cursor and then moves it to its own output, so a stage can be left out without touching
    // the later links: without correction and shake stages the output transform reads the axis
    // change directly.
    Cursor position{start, vucModGetTrackerData::Out_Position};
    Cursor angles{start, vucModGetTrackerData::Out_Angles};
    auto startOutput = [start](int output) { return Cursor{start, output}; };

    // Only the position goes through this axis change; the angles run from the start module past
    // it.
    auto* axes = chain.Add(std::make_unique<vucModPosTransform>(kAxisChange));
    chain.Data(position, axes, 0);
    position = {axes, 0};

    // The sizes and inversion flags are fixed when the chain is built, whereas the window's left
    // and top edges come from start slots that Feed rewrites every frame.
    if (subImage && subImage->enabled) {
      auto* correction = chain.Add(std::make_unique<vucModSubImageCorrection>(
          subImage->imageWidth, subImage->imageHeight, subImage->cellWidth, subImage->cellHeight,
          subImage->invertV ? 1 : 0, subImage->invertU ? 1 : 0));
      chain.Data(position, correction, 0);
      chain.Data(startOutput(vucModGetTrackerData::Out_FovX), correction, 1);
      chain.Data(startOutput(vucModGetTrackerData::Out_FovY), correction, 2);
      chain.Data(startOutput(vucModGetTrackerData::Out_SubImageMinU), correction, 3);
      chain.Data(startOutput(vucModGetTrackerData::Out_SubImageMinV), correction, 4);
      position = {correction, 0};
    }
    if (context.jitterCompensation > 0.0) {
      auto* jitter = chain.Add(std::make_unique<vucModJitterCompensation>(context.jitterCompensation));
      chain.Data(startOutput(vucModGetTrackerData::Out_Angles), jitter, 0);
      angles = {jitter, 0};
    }
    if (context.shakeCompensation > 0.0) {
      auto* shake = chain.Add(std::make_unique<vucModShakeCompensation>(context.shakeCompensation));
      chain.Data(position, shake, 0);
      position = {shake, 0};
    }
    // Each pass overwrites this pointer and the orientation one, so after the loop they name the
    // last target's transforms, which are the ones the setters change.
    m_positionTransform = chain.Add(std::make_unique<vucModPosTransform>(net.matOutputTrans));
    chain.Data(position, m_positionTransform, 0);
    position = {m_positionTransform, 0};
    m_orientationTransform = chain.Add(std::make_unique<vucModOrientTransform>(net.matOutputRot));
    chain.Data(angles, m_orientationTransform, 0);
    angles = {m_orientationTransform, 0};

    // Position and angles are inverted together, so both cursors move to this module.
    if (net.camWrtObj) {
      auto* invert = chain.Add(std::make_unique<vucModInvertProjectionMatrix>());
      chain.Data(position, invert, 0);
      chain.Data(angles, invert, 1);
      position = {invert, 0};
      angles = {invert, 1};
    }
    Cursor fovX = startOutput(vucModGetTrackerData::Out_FovX);
    Cursor fovY = startOutput(vucModGetTrackerData::Out_FovY);
    vucModInterpolation* interpolation = nullptr;
    if (net.useThreadMilliseconds) {
      // The initial delay is a product: a networkDelay of 2 with an ms of 10 gives 20. SetPhase
      // can replace it later.
      interpolation = chain.Add(std::make_unique<vucModInterpolation>(vucInterpolatorBase::Kind_Linear,
                                                        net.networkDelay * net.ms));
      chain.Data(position, interpolation, 0);
      chain.Data(angles, interpolation, 1);
      chain.Data(startOutput(vucModGetTrackerData::Out_FrameTime), interpolation, 2);
      chain.Data(fovX, interpolation, 3);
      chain.Data(fovY, interpolation, 4);
      position = {interpolation, 0};
      angles = {interpolation, 1};
      // Outputs are not numbered like inputs: the frame time takes input 2 but has no cursor here,
      // so fovX enters at 3 and leaves at 2, and fovY enters at 4 and leaves at 3.
      fovX = {interpolation, 2};
      fovY = {interpolation, 3};
      m_interpolation = interpolation;
    }

    if (net.sendUDP || net.useThreadMilliseconds) {
      const std::string& name = context.targetNames[static_cast<size_t>(i)];
      // A target called "Gate" sends "Gate"; "" and "TargetName" both send "UDP_ACCESS_CH0".
      const char* text = name.empty() || name == kUnnamedTarget ? kDefaultPacketText : name.c_str();
      for (int k = 0; k < VU_NETWORK_HOST_COUNT; ++k) {
        const std::string& host = net.host[k];
        if (host.empty()) continue;
        const int port = net.port[k];
        const int format = net.networkOutputFormat;
        // Formats -1, 0 and 1 share one sender and 2 has its own. Another value adds no pose
        // sender, though the time sender below does not depend on the format.
        if (format >= -1 && format <= 1) {
          // Senders are leaves on the last pose module. They run in the order added, so within a
          // target a host's pose sender comes before its time sender, and the plug-in follows all
          // hosts.
          auto* sender = chain.Add(std::make_unique<vucModSendUDPMirador>(host.c_str(), port, text), false);
          chain.Data(position, sender, 0);
          chain.Data(angles, sender, 1);
          chain.Data(startOutput(vucModGetTrackerData::Out_FrameTime), sender, 2);
          chain.Data(startOutput(vucModGetTrackerData::Out_PageIndex), sender, 3);
          chain.Data(startOutput(vucModGetTrackerData::Out_PointingId), sender, 4);
          chain.Data(fovX, sender, 5);
          chain.Data(fovY, sender, 6);
          chain.Data(startOutput(vucModGetTrackerData::Out_Tracked), sender, 7);
        } else if (format == 2) {
          auto* sender = chain.Add(std::make_unique<vucModSendUDPDragon>(host.c_str(), port, net.sceneID), false);
          chain.Data(position, sender, 0);
          chain.Data(angles, sender, 1);
          chain.Data(startOutput(vucModGetTrackerData::Out_KeyframeIndex), sender, 2);
          chain.Data(startOutput(vucModGetTrackerData::Out_KeyframeIndex), sender, 3);
          chain.Data(startOutput(vucModGetTrackerData::Out_FrameRate), sender, 4);
          chain.Data(fovX, sender, 5);
          chain.Data(fovY, sender, 6);
          chain.Data(startOutput(vucModGetTrackerData::Out_PrincipalPoint), sender, 7);
          chain.Data(startOutput(vucModGetTrackerData::Out_PoseKind), sender, 8);
          if (interpolation) chain.Data({interpolation, 2}, sender, 9);
        }
        if (net.sendTime) chain.Add(std::make_unique<vucModSendTime>(host.c_str(), port), false);
      }
    }

    // A plug-in does not depend on the UDP switches. The array is indexed by target, so unless it
    // is null it needs an entry, possibly null, for every target.
    if (plugins && plugins[i]) {
      auto* plugin = chain.Add(std::make_unique<vucModPlugin>(plugins[i], i), false);
      chain.Data(position, plugin, 0);
      chain.Data(angles, plugin, 1);
      chain.Data(startOutput(vucModGetTrackerData::Out_FrameTime), plugin, 2);
      chain.Data(startOutput(vucModGetTrackerData::Out_PageIndex), plugin, 3);
      chain.Data(startOutput(vucModGetTrackerData::Out_PointingId), plugin, 4);
      chain.Data(startOutput(vucModGetTrackerData::Out_ActivatedGroups), plugin, 9);
      chain.Data(startOutput(vucModGetTrackerData::Out_FrameRate), plugin, 5);
      chain.Data(fovX, plugin, 6);
      chain.Data(fovY, plugin, 7);
      chain.Data(startOutput(vucModGetTrackerData::Out_Tracked), plugin, 8);
      chain.Data(startOutput(vucModGetTrackerData::Out_ModelScaleX), plugin, 10);
      chain.Data(startOutput(vucModGetTrackerData::Out_ModelScaleY), plugin, 11);
    }
  }

  // Setup waits until every start slot is filled, and Start comes after the port is opened, so the
  // first tick finds a complete graph.
  m_thread->Setup(m_graph.get(), m_starts.data(), targetCount);
  if (net.sendUDP || net.useThreadMilliseconds) OpenUdpPort();
  if (net.useThreadMilliseconds) m_thread->Start();
  // A new graph may have another number of targets, so the surplus warning may be given once more.
  m_countWarned = false;
  return true;
}

// Takes the angles from single elements of the row-major rotation. The identity gives (0, 0, pi),
// not three zeros, because rz is measured back from pi.
void vucRUD_GraphOutputManager::RotationToOutputAngles(const double r[9], float angles[3]) {
  // asin is kept inside its domain when rounding pushes r5 past +-1.
  const double ry = -std::asin(std::max(-1.0, std::min(1.0, r[5])));
  double rx, rz;
  // Near ry = +-90 degrees the elements r2, r8, r3 and r4 all approach zero and their atan2 would
  // be noise. The first two turns then act about one axis, so rz is fixed at 0 and rx carries the
  // whole turn.
  if (std::fabs(std::cos(ry)) > 0.00001) {
    rx = -std::atan2(r[2], r[8]);
    rz = kPi - std::atan2(-r[3], r[4]);
  } else {
    rx = kPi - std::atan2(r[1], r[0]);
    rz = 0.0;
  }
  // The forms that subtract from pi reach from 0 to 2 pi, and values above pi are brought back by
  // a full turn. With r3 = 1 and r4 = 0, rz is 3 pi / 2 and becomes -pi / 2.
  const double values[3] = {rx, ry, rz};
  for (int i = 0; i < 3; ++i)
    angles[i] = static_cast<float>(values[i] > kPi ? values[i] - 2.0 * kPi : values[i]);
}

void vucRUD_GraphOutputManager::Feed(const vusRUD_OutputObject* objects, int count,
                                     const vusRUD_OutputSubImage* subImage, int64_t frameTime) {
  // A null array or a negative count feeds nothing; the frame time is then not handed to the
  // thread either.
  if (!objects || count < 0) count = 0;
  const bool threadOutput = UsesThreadOutput();
  vucScopedLock<vucRUD_GraphOutputManager> lock(this, threadOutput ? m_thread->GetLock() : nullptr);

  // With 3 objects for 2 targets, objects 0 and 1 are fed and the third is dropped. The flag keeps
  // this to one warning per Build, as Feed is called for every frame.
  if (count > GetStartCount()) {
    if (!m_countWarned)
      VU_LOG_WARNING(kOutputGraphFedWithObjects,
                     count, GetStartCount());
    m_countWarned = true;
    count = GetStartCount();
  }
  // Read once, so all objects of this feed carry the same rate.
  const float frameRate = GetCaptureFrameRate();
  for (int i = 0; i < count; ++i) {
    const vusRUD_OutputObject& object = objects[i];
    // Object i goes to target i by position alone, so the caller must keep the objects in target
    // order.
    vucModGetTrackerData* start = m_starts[static_cast<size_t>(i)];
    using G = vucModGetTrackerData;
    const bool tracked = IsTrackedState(object.state);
    // These are references into the module's own slots. Writing in place is enough, because the
    // links hand on pointers to them.
    vucModVec3f& position = *start->Output<vucModVec3f>(G::Out_Position);
    vucModVec3f& angles = *start->Output<vucModVec3f>(G::Out_Angles);
    if (tracked) {
      for (int k = 0; k < 3; ++k) position[k] = object.position[k];
      RotationToOutputAngles(object.rotation, angles.data());
    } else {
      // This still passes through the chain: the axis change alone turns it into (1000000,
      // -1000000, -1000000), and the output transform follows.
      position = {kFarAway, kFarAway, kFarAway};
      angles = {0.0f, 0.0f, 0.0f};
    }
    *start->Output<int32_t>(G::Out_PageIndex) = object.pageIndex;
    *start->Output<int32_t>(G::Out_PointingId) =
        object.hasPointingDetection ? object.pointingObjectId : 0;
    *start->Output<float>(G::Out_FovX) = object.fovX;
    *start->Output<float>(G::Out_FovY) = object.fovY;
    *start->Output<int64_t>(G::Out_FrameTime) = frameTime;
    *start->Output<int32_t>(G::Out_KeyframeIndex) = object.keyframeIndex;
    *start->Output<int32_t>(G::Out_Tracked) = tracked ? 1 : 0;
    *start->Output<float>(G::Out_FrameRate) = frameRate;
    vucModVec2f& principalPoint = *start->Output<vucModVec2f>(G::Out_PrincipalPoint);
    principalPoint = {static_cast<float>(object.principalPoint[0]),
                      static_cast<float>(object.principalPoint[1])};
    *start->Output<char>(G::Out_PoseKind) = m_network->camWrtObj ? 'A' : 'C';
    *start->Output<int32_t>(G::Out_SubImageMinU) = subImage ? subImage->absoluteMinU : 0;
    *start->Output<int32_t>(G::Out_SubImageMinV) = subImage ? subImage->absoluteMinV : 0;
    if (object.hasPointingDetection)
      *start->Output<vucModIntList>(G::Out_ActivatedGroups) = object.activatedGroups;
    *start->Output<double>(G::Out_ModelScaleX) = object.modelScaleX;
    *start->Output<double>(G::Out_ModelScaleY) = object.modelScaleY;
    // Only fed objects are queued, so the chain of a target without an object does not run in this
    // frame.
    if (!threadOutput && m_graph) m_graph->AddStart(start);
  }
  // One run serves all queued starts, so the chains advance side by side: start 0, start 1, then
  // the axis change of each.
  if (!threadOutput && m_graph) m_graph->Run();

  // The new frame time reaches the output thread only with the values fed for
  // it: set earlier, the thread could send a packet of the previous values (or
  // of none) stamped with the new time.
  if (m_thread && count > 0) m_thread->SetTime(frameTime);
}

void vucRUD_GraphOutputManager::SetPhase(double milliseconds) {
  // NaN would pass into the integer conversion below, where its result is undefined; infinities
  // are caught by the bounds.
  if (std::isnan(milliseconds)) return;
  // Truncated toward zero; held to the int32 range first, where the
  // conversion is defined.
  const double bounded = std::max(static_cast<double>(INT32_MIN),
                                  std::min(static_cast<double>(INT32_MAX), milliseconds));
  const int32_t phase = static_cast<int32_t>(bounded);
  // Under the output lock: the output thread reads the phase and the delay.
  vucScopedLock<vucRUD_GraphOutputManager> lock(this, OutputLock());
  m_network->phaseMS = phase;
  if (m_thread && m_thread->GetNetworkRecord()) m_thread->GetNetworkRecord()->phaseMS = phase;
  // The delay keeps its fraction while the records get the whole number: 12.7 stores 12 but delays
  // by 12.7, and -3.9 stores -3.
  if (m_network->useThreadMilliseconds && m_interpolation) m_interpolation->SetDelay(milliseconds);
}

void vucRUD_GraphOutputManager::SetOutputTransMatrix(const double matrix[16]) {
  // The transform is null before the first Build, after Destroy and when there were no targets.
  if (!matrix || !m_positionTransform) return;
  vucScopedLock<vucRUD_GraphOutputManager> lock(this, OutputLock());
  // The matrix lives only in the module, so the next Build starts again from the network record's
  // matrix.
  m_positionTransform->SetMatrix(matrix);
}

void vucRUD_GraphOutputManager::SetOutputRotMatrix(const double matrix[16]) {
  if (!matrix || !m_orientationTransform) return;
  vucScopedLock<vucRUD_GraphOutputManager> lock(this, OutputLock());
  m_orientationTransform->SetMatrix(matrix);
}

void vucRUD_GraphOutputManager::SetCamWrtObj(bool camWrtObj) {
  vucScopedLock<vucRUD_GraphOutputManager> lock(this, OutputLock());
  // Only the manager's copy changes, so the next Build overwrites the flag with the context's
  // value.
  m_network->camWrtObj = camWrtObj;
}

bool vucRUD_GraphOutputManager::OpenUdpPort() {
  std::string cause;
  const bool opened = UdpOpen(m_network->localPort, &cause);
  if (opened)
    VU_LOG_WARNING(kUDPLocalPortOpened, m_network->localPort);
  else
    VU_LOG_WARNING(kUDPErrorWhileOpeningLocal, m_network->localPort);
  // After a failure UdpIsOpen picks the text: with a socket still open packets leave from another
  // port, without one none is sent. An empty cause leaves just the log entry.
  if (!opened && !cause.empty())
    WarnOutputOnce(FormatOutputWarning(UdpIsOpen() ? kOutputLocalPortUnusable : kOutputNoSocket,
                                       OutputProgramName().c_str(), m_configFile.c_str(),
                                       m_network->localPort, cause.c_str()));
  return opened;
}
