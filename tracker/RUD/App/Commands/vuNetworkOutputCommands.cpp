// Script commands of the network output: what the output graph sends, to
// which hosts and ports, at which period and phase, in which packet format
// and through which correction matrices. They write the context's NETWORK
// record; hosts, ports and channel switches are read by the output graph only
// when it is built, so those commands rebuild it, while period, phase and
// matrices reach the running graph in place.

#include <cmath>
#include <cstdint>
#include <string>

#include "core/Log/vuLog.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "video/Output/vuGraphOutputManager.h"
#include "video/Output/vuOutputThread.h"

namespace {

// The upper bounds 7 and 15 are spelled out in the two messages, so a change of
// VU_NETWORK_HOST_COUNT has to be carried into the first text by hand.
const char* const kBadChannel = "Script command %s: output channel %d is not between 0 and 7\n";
const char* const kBadElement = "Script command %s: matrix element %d is not between 0 and 15\n";

// GetOuputMode answers.
constexpr int32_t kOutputModeNone = 0;
constexpr int32_t kOutputModeUDP = 1;
constexpr int32_t kOutputModeThread = 2;
// setMode / getMode values.
constexpr int32_t kModeCameraWrtObject = 1;
// Accepted by setMode but never answered by getMode, which knows only 0, 1 and 4.
constexpr int32_t kModeSavedPose = 2;
constexpr int32_t kModeObjectWrtCamera = 4;
// Packet format whose axes differ from the tracker's: setNetworkProtocol
// turns the output matrices to it.
constexpr int32_t kRotatedAxesFormat = 1;
// Three rows of four values, row by row. Applied to a column (x, y, z, 1) they give (-y, x, z), so
// (1, 2, 3) becomes (-2, 1, 3).
constexpr double kRotatedAxesTrans[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
// Same layout as the translation rows, with an offset of pi in the fourth column. Applied to a
// column (a, b, c, 1) they give (a + pi, -b, -c).
constexpr double kRotatedAxesRot[12] = {1, 0, 0, 3.141592653589793, 0, -1, 0, 0, 0, 0, -1, 0};
// Bounds of the PhaseMS key.
constexpr double kMaxPeriodMs = 1000.0;

// Returns the record by reference, so an assignment through the result changes the context's own
// data and not a copy.
vusRUD_NetworkOutput& Network(vucRUDApplication& app) {
  return CommandApp(app).GetContext().GetNetworkConfig()->GetRecord();
}

// Guards the host, port and enable arrays. The command argument is only the name shown in the
// warning, so each caller passes its own script name.
bool ValidChannel(const char* command, int32_t k) {
  if (k >= 0 && k < VU_NETWORK_HOST_COUNT) return true;
  VU_LOG_WARNING(kBadChannel, command, k);
  return false;
}

bool ValidElement(const char* command, int32_t index) {
  if (index >= 0 && index < 16) return true;
  VU_LOG_WARNING(kBadElement, command, index);
  return false;
}

// Hands the section's matrices to the running graph's transform modules.
void PushTransMatrix(TrackingApp& app) {
  // Without a graph the push does nothing and the new values stay in the record alone. Callers
  // therefore write the record first and push afterwards.
  if (vucRUD_GraphOutputManager* graph = OutputGraph(app))
    graph->SetOutputTransMatrix(Network(app).matOutputTrans);
}

void PushRotMatrix(TrackingApp& app) {
  if (vucRUD_GraphOutputManager* graph = OutputGraph(app))
    graph->SetOutputRotMatrix(Network(app).matOutputRot);
}

// Reads sixteen values in storage order and stops at the first that does not parse. By then the
// earlier elements are already overwritten, so callers pass a local array and drop it on false.
bool ReadMatrix(vucRUDCommandFields& fields, double (&matrix)[16]) {
  for (double& value : matrix)
    if (!fields.NextDouble(value)) return false;
  return true;
}

// ---------------------------------------------------------------------------

void GetOuputMode(std::string, std::string& answer, vucRUDApplication& app) {
  const vusRUD_NetworkOutput& net = Network(app);
  // sendUDP is tested first, so the answer is 1 even when useThreadMilliseconds is set as well; 2
  // needs sendUDP off.
  AnswerInt(answer, net.sendUDP                 ? kOutputModeUDP
                    : net.useThreadMilliseconds ? kOutputModeThread
                                                : kOutputModeNone);
}

// Registered as a get command; writes no answer.
void SetOuputMode(std::string arguments, std::string&, vucRUDApplication& app) {
  bool send = false;
  if (!vucRUDCommandFields(arguments).NextBool(send)) return;
  vusRUD_NetworkOutput& net = Network(app);
  net.sendUDP = send;
  // Cleared for true and false alike, so right after this command GetOuputMode answers 1 or 0, not
  // 2.
  net.useThreadMilliseconds = false;
  TrackingApp& tracking = CommandApp(app);
  // Before a tracking manager exists only the record changes, and no rebuild is asked for.
  if (tracking.GetTrackingManager()) RebuildOutput(tracking);
}

// Stores the format, rebuilds the output and, for format 1 only, replaces the first three rows of
// both matrices. Any other format leaves the matrices as they stand, including rows set by an
// earlier format 1.
void setNetworkProtocol(std::string arguments, vucRUDApplication& app) {
  int32_t format = 0;
  if (!vucRUDCommandFields(arguments).NextInt(format)) return;
  TrackingApp& tracking = CommandApp(app);
  vusRUD_NetworkOutput& net = Network(app);
  net.networkOutputFormat = format;
  // Comes before the matrix pushes, which look the graph up again and so address the one present
  // after the rebuild.
  RebuildOutput(tracking);
  if (format != kRotatedAxesFormat) return;
  // Rows 0 to 2 only; the last row is kept. The running graph gets each
  // matrix once, whole, so that no packet leaves with a half-turned matrix.
  for (int i = 0; i < 12; ++i) net.matOutputTrans[i] = kRotatedAxesTrans[i];
  for (int i = 0; i < 12; ++i) net.matOutputRot[i] = kRotatedAxesRot[i];
  PushTransMatrix(tracking);
  PushRotMatrix(tracking);
}

void getNetworkProtocol(std::string, std::string& answer, vucRUDApplication& app) {
  const vucRUD_GraphOutputManager* graph = OutputGraph(CommandApp(app));
  // The format is asked of the graph and not of the record, so without a graph the answer is -1
  // even if a format has been stored.
  AnswerInt(answer, graph ? graph->GetNetworkOutput().networkOutputFormat : -1);
}

// The argument is a period in milliseconds, not a frequency: 20 asks for one tick every 20 ms.
void SetOutputFrequencyRate(std::string arguments, vucRUDApplication& app) {
  double ms = 0;
  if (!vucRUDCommandFields(arguments).NextDouble(ms)) return;
  // Both ends are excluded: 999.5 passes, while 0 and 1000 are ignored. Writing the test as a
  // negated condition also turns away NaN, for which each comparison is false.
  if (!(ms > 0.0 && ms < kMaxPeriodMs)) return;
  // The output thread reads MS from the context's record at every tick.
  vucRUD_GraphOutputManager* graph = OutputGraph(CommandApp(app));
  vucThreadMilliseconds* thread = graph ? graph->GetOutputThread() : nullptr;
  // Held until the function returns, so that the assignment below happens under the output
  // thread's own lock. With no graph or no thread there is no lock to hand over and null is
  // passed.
  vucScopedLock<vusRUD_NetworkOutput> lock(&Network(app), thread ? thread->GetLock() : nullptr);
  Network(app).ms = ms;
}

void GetOutputFrequencyRate(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerReal(answer, Network(app).ms);
}

void SetOutputPhase(std::string arguments, vucRUDApplication& app) {
  double ms = 0;
  // NaN has to be stopped here: fmin and fmax prefer the other operand, so the clamp below would
  // turn it into 2147483647.
  if (!vucRUDCommandFields(arguments).NextDouble(ms) || std::isnan(ms)) return;
  vucRUD_GraphOutputManager* graph = OutputGraph(CommandApp(app));
  // With an output thread present the phase goes through the graph, with its fraction intact.
  // Otherwise it is stored as a whole number: 2.7 becomes 2, -2.7 becomes -2 and 3e9 becomes
  // 2147483647.
  if (graph && graph->GetOutputThread()) {
    graph->SetPhase(ms);  // writes the context's record too, under the output lock
    return;
  }
  // Truncated; held to the int32 range first, where the conversion is defined.
  Network(app).phaseMS = static_cast<int32_t>(
      std::fmax(static_cast<double>(INT32_MIN), std::fmin(static_cast<double>(INT32_MAX), ms)));
}

void GetOutputPhase(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerReal(answer, Network(app).phaseMS);
}

void setIPEnable(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  int32_t k = 0, enable = 0;
  if (!fields.NextInt(k) || !fields.NextInt(enable)) return;
  // Any non-zero number counts as on and is stored as 1. An index out of range writes nothing and
  // logs no warning, yet the rebuild below still runs.
  if (k >= 0 && k < VU_NETWORK_HOST_COUNT) Network(app).hostEnabled[k] = enable != 0 ? 1 : 0;
  RebuildOutput(CommandApp(app));
}

void getIPEnable(std::string arguments, std::string& answer, vucRUDApplication& app) {
  int32_t k = -1;
  // The parse result is not tested: k starts at -1, which the range check below refuses, so an
  // index left at that value answers false.
  vucRUDCommandFields(arguments).NextInt(k);
  const vucRUD_GraphOutputManager* graph = OutputGraph(CommandApp(app));
  const bool on = graph && k >= 0 && k < VU_NETWORK_HOST_COUNT &&
                  graph->GetNetworkOutput().hostEnabled[k] != 0;
  AnswerBool(answer, on);
}

void setIPAddress(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  int32_t k = 0;
  if (!fields.NextInt(k) || !ValidChannel("setIPAddress", k)) return;
  // The host text is stored as it comes, with no check of its form. Next continues after the
  // index, so the index has to be read first.
  Network(app).host[k] = fields.Next();
  RebuildOutput(CommandApp(app));
}

void getIPAddress(std::string arguments, std::string& answer, vucRUDApplication& app) {
  int32_t k = 0;
  // On a missing or invalid index the answer string is left as the caller passed it, unlike
  // getHostPort, which answers -1.
  if (!vucRUDCommandFields(arguments).NextInt(k) || !ValidChannel("getIPAddress", k)) return;
  answer = Network(app).host[k];
}

void setHostPort(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  int32_t k = 0, port = 0;
  // Both fields must parse before the channel is checked, so a missing port ends the command
  // without a warning even if the channel is out of range.
  if (!fields.NextInt(k) || !fields.NextInt(port) || !ValidChannel("setHostPort", k)) return;
  Network(app).port[k] = port;
  RebuildOutput(CommandApp(app));
}

void getHostPort(std::string arguments, std::string& answer, vucRUDApplication& app) {
  int32_t k = -1;
  vucRUDCommandFields(arguments).NextInt(k);
  AnswerInt(answer, k >= 0 && k < VU_NETWORK_HOST_COUNT ? Network(app).port[k] : -1);
}

// Sets both values with one rebuild, where setIPAddress followed by setHostPort would need two.
void SetIPAddressAndPort(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  int32_t k = 0, port = 0;
  if (!fields.NextInt(k)) return;
  // Kept in a local until the port has parsed and the channel is accepted, so a bad port leaves
  // the old host in place.
  const std::string host = fields.Next();
  if (!fields.NextInt(port) || !ValidChannel("SetIPAddressAndPort", k)) return;
  Network(app).host[k] = host;
  Network(app).port[k] = port;
  RebuildOutput(CommandApp(app));
}

void setMode(std::string arguments, vucRUDApplication& app) {
  int32_t mode = 0;
  if (!vucRUDCommandFields(arguments).NextInt(mode)) return;
  TrackingApp& tracking = CommandApp(app);
  vucRUD_GraphOutputManager* graph = OutputGraph(tracking);
  // Modes 1 and 4 choose the direction of the pose in the running graph and leave the object
  // untouched.
  if ((mode == kModeObjectWrtCamera || mode == kModeCameraWrtObject) && graph) {
    graph->SetCamWrtObj(mode == kModeCameraWrtObject);
    return;
  }
  vucRUD_ObjectTracking* object = CommandObject(tracking, 0);
  if (!object) return;
  // Reached by mode 2, by unknown modes, and by 1 or 4 when there is no graph. Only 2 switches the
  // saved pose on; the others switch it off for object 0.
  SetReferencePoseMode(*object, mode == kModeSavedPose);
}

void getMode(std::string, std::string& answer, vucRUDApplication& app) {
  const vucRUD_GraphOutputManager* graph = OutputGraph(CommandApp(app));
  // Answers 0 without a graph, a value that neither direction uses.
  AnswerInt(answer, !graph                               ? 0
                    : graph->GetNetworkOutput().camWrtObj ? kModeCameraWrtObject
                                                          : kModeObjectWrtCamera);
}

void setOutputTransMatrix(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  double matrix[16];
  // The record is touched only once all sixteen values have parsed, so a short list changes
  // nothing.
  if (!ReadMatrix(fields, matrix)) return;
  for (int i = 0; i < 16; ++i) Network(app).matOutputTrans[i] = matrix[i];
  PushTransMatrix(CommandApp(app));
}

void setOutputRotMatrix(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  double matrix[16];
  if (!ReadMatrix(fields, matrix)) return;
  for (int i = 0; i < 16; ++i) Network(app).matOutputRot[i] = matrix[i];
  PushRotMatrix(CommandApp(app));
}

// Index and value of an element command; false (nothing to do) when either is
// missing or the index lies outside the matrix.
bool ReadElement(const char* command, const std::string& arguments, int32_t& index,
                 double& value) {
  vucRUDCommandFields fields(arguments);
  // The order matters: the range check runs last, so a warning appears only for a command whose
  // two fields both parsed. Callers may use index and value only after true.
  return fields.NextInt(index) && fields.NextDouble(value) && ValidElement(command, index);
}

void setOutputTransMatrixElement(std::string arguments, vucRUDApplication& app) {
  int32_t index = 0;
  double value = 0;
  if (!ReadElement("setOutputTransMatrixElement", arguments, index, value)) return;
  // Elements are counted row by row, so index 7 is row 1, column 3. The whole matrix is pushed
  // even though one element changed.
  Network(app).matOutputTrans[index] = value;
  PushTransMatrix(CommandApp(app));
}

void setOutputRotMatrixElement(std::string arguments, vucRUDApplication& app) {
  int32_t index = 0;
  double value = 0;
  if (!ReadElement("setOutputRotMatrixElement", arguments, index, value)) return;
  Network(app).matOutputRot[index] = value;
  PushRotMatrix(CommandApp(app));
}

void GetOutputRotMatrixElement(std::string arguments, std::string& answer,
                               vucRUDApplication& app) {
  int32_t index = 0;
  if (!vucRUDCommandFields(arguments).NextInt(index) ||
      !ValidElement("GetOutputRotMatrixElement", index))
    return;
  // Read from the record, so the element can be queried without a running graph.
  AnswerReal(answer, Network(app).matOutputRot[index]);
}

void GetOutputTransMatrixElement(std::string arguments, std::string& answer,
                                 vucRUDApplication& app) {
  int32_t index = 0;
  if (!vucRUDCommandFields(arguments).NextInt(index) ||
      !ValidElement("GetOutputTransMatrixElement", index))
    return;
  AnswerReal(answer, Network(app).matOutputTrans[index]);
}

// Each row holds the script name, then a set body, then a get body, with exactly one of the two
// filled. The column follows the signature: a handler that takes an answer string goes in the last
// one, even if it changes state as SetOuputMode does.
const vusTrackingCommandBody kNetworkOutputBodies[] = {
    {"GetOuputMode", nullptr, GetOuputMode},
    {"SetOuputMode", nullptr, SetOuputMode},
    {"setNetworkProtocol", setNetworkProtocol, nullptr},
    {"SetOutputFrequencyRate", SetOutputFrequencyRate, nullptr},
    {"SetOutputPhase", SetOutputPhase, nullptr},
    {"GetOutputFrequencyRate", nullptr, GetOutputFrequencyRate},
    {"GetOutputPhase", nullptr, GetOutputPhase},
    {"setIPEnable", setIPEnable, nullptr},
    {"getIPAddress", nullptr, getIPAddress},
    {"setIPAddress", setIPAddress, nullptr},
    {"setHostPort", setHostPort, nullptr},
    {"SetIPAddressAndPort", SetIPAddressAndPort, nullptr},
    {"getHostPort", nullptr, getHostPort},
    {"getNetworkProtocol", nullptr, getNetworkProtocol},
    {"getIPEnable", nullptr, getIPEnable},
    {"setMode", setMode, nullptr},
    {"getMode", nullptr, getMode},
    {"setOutputTransMatrix", setOutputTransMatrix, nullptr},
    {"setOutputTransMatrixElement", setOutputTransMatrixElement, nullptr},
    {"setOutputRotMatrix", setOutputRotMatrix, nullptr},
    {"setOutputRotMatrixElement", setOutputRotMatrixElement, nullptr},
    {"GetOutputRotMatrixElement", nullptr, GetOutputRotMatrixElement},
    {"GetOutputTransMatrixElement", nullptr, GetOutputTransMatrixElement},
};

}  // namespace

// The one function here outside the unnamed namespace, so other files reach the handlers through
// this family and not by name. A new command needs its row in the table to be included.
vusTrackingCommandFamily NetworkOutputCommandBodies() { return MakeCommandFamily(kNetworkOutputBodies); }
