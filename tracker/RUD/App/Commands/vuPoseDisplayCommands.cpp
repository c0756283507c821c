// Script commands that place the tracked model by hand, send keys, switch the
// debug view's displays and read the tracking status. Object 0 is the first
// tracked object; a command whose object or view does not exist changes
// nothing and a get answers the empty string (or the table's "none" value).

#include <string>
#include <type_traits>
#include <vector>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuRotation.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingAbout.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/DebugView/vuRUD_ModelManipulator.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

// Gives object index's pose as three position values followed by three Euler angles, in one of
// three forms. While the mouse moves the model, it is the inverse pose, returned at once with no
// further correction. Otherwise it is the pose itself, left as it is in raw mode or passed through
// the two output matrices of the network configuration. False means there is no pose, and out is
// then not written.
bool ObjectPoseAnswer(TrackingApp& app, int32_t index, double out[6]) {
  FptProjectionMatrix* pose = ObjectPose(app, index);
  if (!pose) return false;
  if (IsMouseModelEnabled(app)) {
    pose->GetInversePoseEuler(out);
    return true;
  }
  pose->GetPositionEuler(out[0], out[1], out[2], out[3], out[4], out[5]);
  // The flag comes from setEventsDataType, so that command also changes what getPos and GetPose
  // answer.
  if (app.GetViewState().rawPoseEvents) return true;
  const vusRUD_NetworkOutput& net = app.GetContext().GetNetworkConfig()->GetRecord();
  // Position and angles are copied because out is also where the results go; each transform must
  // read the three original values, not ones already replaced.
  const double position[3] = {out[0], out[1], out[2]};
  const double angles[3] = {out[3], out[4], out[5]};
  Pose3x4TransformPoint(out, net.matOutputTrans, position);
  // The three angles are mapped through the matrix as if they were a point. They are not composed
  // as a rotation, so matOutputRot can reorder, negate or offset angles but does not turn the
  // pose.
  Pose3x4TransformPoint(out + 3, net.matOutputRot, angles);
  return true;
}

namespace {

// Axes of the first-person host frame in the tracker's frame, row by row.
constexpr double kHostAxes[9] = {0, -1, 0, 0, 0, -1, 1, 0, 0};

// Component names of getPos, in answer order.
const char* const kPoseComponents[6] = {"X", "Y", "Z", "Rx", "Ry", "Rz"};

// Stops at the first field that does not read as a number. The values before it are already stored
// by then, so a caller must not use the array after false.
bool ReadReals(vucRUDCommandFields& fields, double* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!fields.NextDouble(values[i])) return false;
  return true;
}

// Object 0's pose when the command's reals were all read.
FptProjectionMatrix* PoseToSet(vucRUDApplication& app, const std::string& arguments,
                               double* values, int count) {
  // The numbers are read before the pose is looked up, and null covers both a short command and a
  // missing object. Callers therefore change the pose with a complete set of values or not at all.
  vucRUDCommandFields fields(arguments);
  if (!ReadReals(fields, values, count)) return nullptr;
  return ObjectPose(CommandApp(app), 0);
}

bool PoseAnswer(TrackingApp& app, double out[6]) { return ObjectPoseAnswer(app, 0, out); }

// --- pose -------------------------------------------------------------------

void setPose(std::string arguments, vucRUDApplication& app) {
  // Three position values, then three Euler angles. GetPose need not answer the same numbers
  // afterwards, since ObjectPoseAnswer may invert the pose or apply the output matrices.
  double v[6];
  if (FptProjectionMatrix* pose = PoseToSet(app, arguments, v, 6))
    pose->SetPoseEuler(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Takes position and angles in the host's first-person frame and converts both to the tracker's
// axes before setting the pose. The rotation goes through kHostAxes as a matrix product, while the
// translation has the same change of axes written out by hand. A change to kHostAxes must be
// repeated in the translation line.
void setPoseMiradorAR(std::string arguments, vucRUDApplication& app) {
  double a[6];
  FptProjectionMatrix* pose = PoseToSet(app, arguments, a, 6);
  if (!pose) return;
  double euler[9], rotation[9];
  // The angles go in last to first, with the outer two negated: fields 10, 20, 30 become -30, 20,
  // -10.
  FptProjectionMatrix::EulerToRotation(-a[5], a[4], -a[3], euler);
  MatrixMultiplyd(rotation, kHostAxes, euler, 3, 3, 3);
  // This equals kHostAxes times the position: row 0 picks -y, row 1 picks -z and row 2 picks x. A
  // host position of (1, 2, 3) becomes (-2, -3, 1).
  const double translation[3] = {-a[1], -a[2], a[0]};
  pose->SetPose(rotation, translation);
}

// Hands over the six numbers in the order read and leaves their conversion to the pose, unlike
// setPoseMiradorAR, which converts here.
void setFpsCoordinates(std::string arguments, vucRUDApplication& app) {
  double v[6];
  if (FptProjectionMatrix* pose = PoseToSet(app, arguments, v, 6)) pose->SetFpsPose(v);
}

void setPos(std::string arguments, vucRUDApplication& app) {
  double v[3];
  if (FptProjectionMatrix* pose = PoseToSet(app, arguments, v, 3)) pose->SetPosition(v[0], v[1], v[2]);
}

void setOrient(std::string arguments, vucRUDApplication& app) {
  double v[3];
  if (FptProjectionMatrix* pose = PoseToSet(app, arguments, v, 3))
    pose->SetOrientationEuler(v[0], v[1], v[2]);
}

// The single field names one component of the pose that GetPose answers whole, so both follow the
// same mouse and raw modes.
void getPos(std::string arguments, std::string& answer, vucRUDApplication& app) {
  double pose[6];
  if (!PoseAnswer(CommandApp(app), pose)) return;
  const std::string name = vucRUDCommandFields(arguments).Next();
  // The name must match exactly, case included: "Rx" finds the fourth value, while "rx" matches
  // nothing and answers 0. A missing pose is different, as it leaves the answer untouched.
  double value = 0.0;
  for (int i = 0; i < 6; ++i)
    if (name == kPoseComponents[i]) value = pose[i];
  AnswerReal(answer, value);
}

void GetPose(std::string, std::string& answer, vucRUDApplication& app) {
  double pose[6];
  if (PoseAnswer(CommandApp(app), pose)) AnswerPose(answer, pose);
}

// --- keyboard and pose-answer form --------------------------------------------

void emulateKeyBoard(std::string arguments, vucRUDApplication& app) {
  // Also before the own input exists; an empty text is key 0, which no shortcut uses.
  CommandApp(app).HandleShortcut(arguments.empty() ? 0 : arguments[0]);
}

void onMouseWheel(std::string arguments, vucRUDApplication& app) {
  int32_t delta = 0;
  if (vucRUDCommandFields(arguments).NextInt(delta)) MouseWheel(CommandApp(app), delta);
}

void setKeyboardStatus(std::string arguments, vucRUDApplication& app) {
  bool enabled = false;
  if (vucRUDCommandFields(arguments).NextBool(enabled))
    CommandApp(app).GetViewState().keyboardEnabled = enabled;
}

// Answers the flag in the sense setKeyboardStatus stores it: true means the keyboard is enabled,
// not frozen.
void getKeyboardFreezeStatus(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerBool(answer, CommandApp(app).GetViewState().keyboardEnabled);
}

// Type 0 selects the raw pose and any other number the pose corrected by the output matrices. The
// change takes effect at the next pose answer, since ObjectPoseAnswer tests the flag on every
// call.
void setEventsDataType(std::string arguments, vucRUDApplication& app) {
  int32_t type = 0;
  if (vucRUDCommandFields(arguments).NextInt(type))
    CommandApp(app).GetViewState().rawPoseEvents = type == 0;
}

// Only the flag is kept, not the number sent, so a type set as 5 reads back as 1.
void getEventsDataType(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerInt(answer, CommandApp(app).GetViewState().rawPoseEvents ? 0 : 1);
}

// --- displays kept by the application ----------------------------------------

// An int field stored into a view-state member, only while the debug view exists.
template <class Apply>
void WithViewInt(const std::string& arguments, vucRUDApplication& app, Apply apply) {
  // Shared by the set commands for values held in the view state. Without a debug view nothing is
  // stored, while the matching get commands read the state whether or not a view exists and so go
  // on answering the value it already holds.
  TrackingApp& tracking = CommandApp(app);
  int32_t value = 0;
  if (HasDebugView(tracking) && vucRUDCommandFields(arguments).NextInt(value))
    apply(tracking.GetViewState(), value);
}

void setDisplayAxis(std::string arguments, vucRUDApplication& app) {
  WithViewInt(arguments, app, [](vusTrackingViewState& v, int32_t on) { v.drawAxis = on != 0; });
}

void getDisplayAxis(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerBool(answer, CommandApp(app).GetViewState().drawAxis);
}

// The number is an object index, not an on/off switch. It is stored as received, without a check
// against the number of objects.
void setDisplayInterestPoints(std::string arguments, vucRUDApplication& app) {
  WithViewInt(arguments, app,
              [](vusTrackingViewState& v, int32_t object) { v.interestPointsObject = object; });
}

void getDisplayInterestPoints(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerInt(answer, CommandApp(app).GetViewState().interestPointsObject);
}

// Stores an object index under the same terms as setDisplayInterestPoints; the two are separate
// members, so each display can follow a different object.
void setDisplayKeyframe(std::string arguments, vucRUDApplication& app) {
  WithViewInt(arguments, app,
              [](vusTrackingViewState& v, int32_t object) { v.keyframeObject = object; });
}

void getDisplayKeyframe(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerInt(answer, CommandApp(app).GetViewState().keyframeObject);
}

// --- model manipulator -----------------------------------------------------------

void setMouseModel(std::string arguments, vucRUDApplication& app) {
  // Any number other than 0 becomes mode 1. The command has no effect while there is no
  // manipulator.
  int32_t on = 0;
  vucRUD_ModelManipulator* manipulator = Manipulator(CommandApp(app));
  if (manipulator && vucRUDCommandFields(arguments).NextInt(on)) manipulator->SetMode(on != 0 ? 1 : 0);
}

// Needs both an axis and a lock value, so a command with one field changes no lock.
void lockDirection(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  int32_t axis = 0, lock = 0;
  vucRUD_ModelManipulator* manipulator = Manipulator(CommandApp(app));
  if (!manipulator || !fields.NextInt(axis) || !fields.NextInt(lock)) return;
  // Both ends of the range kX to kC are accepted, and an axis outside it is ignored. Only the
  // value 1 locks: 0, 2 or -1 all release the axis.
  if (axis >= vucRUD_ModelManipulator::kX && axis <= vucRUD_ModelManipulator::kC)
    manipulator->SetLock(axis, lock == 1);
}

void setMultiplier(std::string arguments, vucRUDApplication& app) {
  float scale = 0;
  vucRUD_ModelManipulator* manipulator = Manipulator(CommandApp(app));
  if (manipulator && vucRUDCommandFields(arguments).NextFloat(scale)) manipulator->SetScale(scale);
}

// --- debug view options ------------------------------------------------------------

// A field read into a debug-view option, only while the view exists.
template <class Value, class Apply>
void WithDebugView(const std::string& arguments, vucRUDApplication& app, Apply apply) {
  // Calls apply only when the view exists and the field was read. Value picks the reader, so a
  // bool command and an integer command follow the field rules of NextBool and NextInt
  // respectively.
  vucRUD_DebugView* debugView = DebugView(CommandApp(app));
  Value value{};
  vucRUDCommandFields fields(arguments);
  bool read = false;
  // The choice is made at compile time and the other branch is dropped from the instantiation.
  // With a plain if, both calls would have to compile for each Value, and NextInt would be handed
  // a bool.
  if constexpr (std::is_same_v<Value, bool>)
    read = fields.NextBool(value);
  else
    read = fields.NextInt(value);
  if (debugView && read) apply(*debugView, value);
}

// The option is a template argument, so each instantiation is an ordinary function whose address
// fits a row of the table. WithDebugView serves here only to test for the view and read the field;
// the value is written through the application's SetViewOption.
template <bool vusRUD_DebugViewOptions::*Option>
void SetOptionBool(std::string arguments, vucRUDApplication& app) {
  WithDebugView<bool>(arguments, app, [&app](vucRUD_DebugView&, bool on) {
    CommandApp(app).SetViewOption(Option, on);
  });
}

// Like SetOptionBool, but for commands that send a number, where anything but 0 switches the
// option on. One option can be reached both ways: ShowFrameRate and setDisplayRefreshRate both
// write showRate.
template <bool vusRUD_DebugViewOptions::*Option>
void SetOptionInt(std::string arguments, vucRUDApplication& app) {
  WithDebugView<int32_t>(arguments, app, [&app](vucRUD_DebugView&, int32_t on) {
    CommandApp(app).SetViewOption(Option, on != 0);
  });
}

// "%d": 1 when the debug view exists and the option is on.
template <bool vusRUD_DebugViewOptions::*Option>
void GetOption(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerBool(answer, CommandApp(app).GetViewOption(Option));
}

// Records which object a VRML scene goes with, in a list indexed by scene. A later command for the
// same scene replaces its object.
void bindSceneToCOs(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  const vucRUD_DebugView* debugView = DebugView(tracking);
  vucRUDCommandFields fields(arguments);
  int32_t scene = 0, object = 0;
  if (!debugView || !fields.NextInt(scene) || !fields.NextInt(object)) return;
  // The scene must exist in the view because it is used as an index below. The object number is
  // only stored, and is not checked here.
  if (scene < 0 || scene >= debugView->GetVRMLSceneCount()) return;
  std::vector<int32_t>& bindings = tracking.GetViewState().sceneObjects;
  // The list grows only as far as needed, and scenes skipped on the way get -1, meaning no object
  // bound. Binding scene 2 to object 0 in an empty list gives -1, -1, 0.
  if (bindings.size() <= static_cast<size_t>(scene)) bindings.resize(scene + 1, -1);
  bindings[scene] = object;
}

// Sets the view directly, with no copy in the view state, so the value belongs to the present
// debug view.
void SetDisplayWireframeOnInit(std::string arguments, vucRUDApplication& app) {
  WithDebugView<bool>(arguments, app,
                      [](vucRUD_DebugView& v, bool on) { v.SetShowWireframeOnInit(on); });
}

// Answers the words true and false, where the other display queries answer a number. Without a
// debug view the answer is false.
void GetDisplayWireframeOnInit(std::string, std::string& answer, vucRUDApplication& app) {
  const vucRUD_DebugView* debugView = DebugView(CommandApp(app));
  AnswerText(answer, debugView && debugView->GetShowWireframeOnInit() ? "true" : "false");
}

void SetWireToBeRender(std::string arguments, vucRUDApplication& app) {
  WithDebugView<int32_t>(arguments, app,
                         [](vucRUD_DebugView& v, int32_t object) { v.SetSelectedObject(object); });
}

void SetDisplayFullKeyframeMode(std::string arguments, vucRUDApplication& app) {
  WithDebugView<bool>(arguments, app, [](vucRUD_DebugView& v, bool on) { v.SetPoseEditing(on); });
}

// Flips whatever state the view is in, so sending it twice restores the first state.
// SetDisplayFullKeyframeMode sets the same state outright.
void ChangeDisplayFullKeyframeMode(std::string, vucRUDApplication& app) {
  if (vucRUD_DebugView* debugView = DebugView(CommandApp(app)))
    debugView->SetPoseEditing(!debugView->IsPoseEditing());
}

// --- interest points --------------------------------------------------------------

// Object 0's running detector; the configuration keeps its own value.
vucRUD_InterestPointDetector* InterestPointDetector(vucRUDApplication& app) {
  vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), 0);
  return object ? object->GetInterestPointDetector() : nullptr;
}

// Does nothing when object 0 is not running or has no detector; the number is not kept for a
// detector created later.
void setInterestPointsMaxNumber(std::string arguments, vucRUDApplication& app) {
  int32_t maxNumber = 0;
  vucRUD_InterestPointDetector* detector = InterestPointDetector(app);
  if (detector && vucRUDCommandFields(arguments).NextInt(maxNumber))
    detector->SetMaxNumber(maxNumber);
}

// Without a detector the answer is 0, which a caller cannot tell from a maximum of 0.
void getInterestPointsMaxNumber(std::string, std::string& answer, vucRUDApplication& app) {
  const vucRUD_InterestPointDetector* detector = InterestPointDetector(app);
  AnswerInt(answer, detector ? detector->GetMaxNumber() : 0);
}

// --- status -------------------------------------------------------------------

void getTrackingStatus(std::string, std::string& answer, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  // With no tracking manager, or with tracking disabled, the answer is -1, which keeps "not
  // running" apart from 0, running but object 0 not tracked.
  if (!tracking.GetTrackingManager() || !tracking.IsTrackingEnabled()) {
    AnswerInt(answer, -1);
    return;
  }
  AnswerBool(answer, tracking.IsObjectTracked(0));
}

// Tells only whether tracking is paused. It can answer 1 while no object is tracked, or even while
// getTrackingStatus answers -1.
void GetTrackingStatus(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerBool(answer, !CommandApp(app).IsTrackingPaused());
}

void getVideoFreezeStatus(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerBool(answer, CommandApp(app).IsVideoFrozen());
}

void aboutString(std::string, std::string& answer, vucRUDApplication&) {
  AnswerText(answer, TrackingAboutString());
}

// Each row fills one of two slots: the first function is a set body, without an answer, and the
// second a get body, which writes one. Names that differ only in case, such as getTrackingStatus
// and GetTrackingStatus, are separate commands, so spelling must be kept exactly.
const vusTrackingCommandBody kPoseDisplayBodies[] = {
    {"setPose", setPose, nullptr},
    {"setPoseMiradorAR", setPoseMiradorAR, nullptr},
    {"setFpsCoordinates", setFpsCoordinates, nullptr},
    {"setPos", setPos, nullptr},
    {"setOrient", setOrient, nullptr},
    {"getPos", nullptr, getPos},
    {"GetPose", nullptr, GetPose},
    {"emulateKeyBoard", emulateKeyBoard, nullptr},
    {"onMouseWheel", onMouseWheel, nullptr},
    {"setKeyboardStatus", setKeyboardStatus, nullptr},
    {"getKeyboardFreezeStatus", nullptr, getKeyboardFreezeStatus},
    {"setEventsDataType", setEventsDataType, nullptr},
    {"getEventsDataType", nullptr, getEventsDataType},
    {"setDisplayAxis", setDisplayAxis, nullptr},
    {"getDisplayAxis", nullptr, getDisplayAxis},
    {"setDisplayInterestPoints", setDisplayInterestPoints, nullptr},
    {"getDisplayInterestPoints", nullptr, getDisplayInterestPoints},
    {"setDisplayKeyframe", setDisplayKeyframe, nullptr},
    {"getDisplayKeyframe", nullptr, getDisplayKeyframe},
    {"setMouseModel", setMouseModel, nullptr},
    {"lockDirection", lockDirection, nullptr},
    {"setMultiplier", setMultiplier, nullptr},
    {"ShowFrameRate", SetOptionBool<&vusRUD_DebugViewOptions::showRate>, nullptr},
    {"setDisplayRefreshRate", SetOptionInt<&vusRUD_DebugViewOptions::showRate>, nullptr},
    {"getDisplayRefreshRate", nullptr, GetOption<&vusRUD_DebugViewOptions::showRate>},
    {"ShowTrackingIndicator", SetOptionBool<&vusRUD_DebugViewOptions::showState>, nullptr},
    {"setDisplayWireFrame", SetOptionInt<&vusRUD_DebugViewOptions::showModel>, nullptr},
    {"getDisplayWireFrame", nullptr, GetOption<&vusRUD_DebugViewOptions::showModel>},
    {"setWireWithAlpha", SetOptionInt<&vusRUD_DebugViewOptions::solidModel>, nullptr},
    {"setRenderVRML_Wireframe", SetOptionInt<&vusRUD_DebugViewOptions::vrmlWireframe>, nullptr},
    {"bindSceneToCOs", bindSceneToCOs, nullptr},
    {"SetDisplayWireframeOnInit", SetDisplayWireframeOnInit, nullptr},
    {"GetDisplayWireframeOnInit", nullptr, GetDisplayWireframeOnInit},
    {"setDisplayCorrelations", SetOptionInt<&vusRUD_DebugViewOptions::showCorrelations>, nullptr},
    {"getDisplayCorrelations", nullptr, GetOption<&vusRUD_DebugViewOptions::showCorrelations>},
    {"SetWireToBeRender", SetWireToBeRender, nullptr},
    {"SetDisplayFullKeyframeMode", SetDisplayFullKeyframeMode, nullptr},
    {"ChangeDisplayFullKeyframeMode", ChangeDisplayFullKeyframeMode, nullptr},
    {"setInterestPointsMaxNumber", setInterestPointsMaxNumber, nullptr},
    {"getInterestPointsMaxNumber", nullptr, getInterestPointsMaxNumber},
    {"getTrackingStatus", nullptr, getTrackingStatus},
    {"GetTrackingStatus", nullptr, GetTrackingStatus},
    {"getVideoFreezeStatus", nullptr, getVideoFreezeStatus},
    {"aboutString", nullptr, aboutString},
};

}  // namespace

// The table has static storage, so it outlives any family built from it.
vusTrackingCommandFamily PoseDisplayCommandBodies() { return MakeCommandFamily(kPoseDisplayBodies); }
