/*
 * Carries out host commands on 3D models: the mesh an object is tracked with, the VRML geometries
 * drawn in the debug view, and the model scales. Each body splits its argument text into fields,
 * finds the object, target or view, and does nothing more when one is missing. Two sources of
 * state matter: the running object, and the target's configuration record, which outlives a
 * rebuilt object. Geometries are addressed by their position in the view's list, so entries are
 * appended or emptied here, never erased. The TrackingApp methods at the end read the same records
 * directly and write a target's mesh to a file.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

namespace {

// Answered by GetModelName in place of a path when the target is unknown.
const char* const kErrorAnswer = "error";
const char* const kAxisX = "X";
const char* const kAxisY = "Y";
const char* const kModelNotLoaded = "Tracking model '%s' could not be loaded\n";
const char* const kGeometryNotLoaded = "Geometry '%s' could not be loaded; its entry stays empty\n";

// A VRML geometry appended to the debug view's list, loaded or not, so that
// the entry indices a host counts stay those of its calls.
void LoadViewGeometry(std::string arguments, vucRUDApplication& app, bool occlusion) {
  vucRUDCommandFields fields(std::move(arguments));
  vucRUD_DebugView* view = DebugView(CommandApp(app));
  if (!view) return;
  const std::string file = fields.Next();
  auto scene = std::make_unique<vucVRMLScene>();
  // A failed load is only logged. Returning here would leave out the entry, and the host's later
  // indices would be off by one.
  if (!scene->Load(file.c_str())) LogConsoleProgramError(kGeometryNotLoaded, file.c_str());
  scene->Initialize();  // the load's own initialisation
  scene->Initialize();  // and once more
  // The view takes ownership of the scene; the local pointer is empty afterwards.
  view->AddVRMLScene(std::move(scene), false, occlusion);
}

// ---------------------------------------------------------------------------
// Set commands

void LoadTrackingModel(std::string arguments, vucRUDApplication& app) {
  // Works on object 0 only; the arguments hold just a file name. The target's record is not
  // written here, while GetModelName reads its answer from that record.
  vucRUDCommandFields fields(std::move(arguments));
  vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), 0);
  if (!object) return;
  const std::string file = fields.Next();
  std::unique_ptr<vucMesh3D> mesh = LoadMesh(file);
  // The new mesh is loaded in full before the object is touched, so a file that fails leaves the
  // object with the mesh it had.
  if (!mesh) {
    LogConsoleProgramError(kModelNotLoaded, file.c_str());
    return;
  }
  // The mesh goes in first because the keyframes are then rebuilt for it; in the other order they
  // would be rebuilt against the old model.
  object->SetMesh(std::move(mesh));
  object->RebuildKeyframes();
}

void LoadGeometry(std::string arguments, vucRUDApplication& app) {
  LoadViewGeometry(std::move(arguments), app, false);
}

void LoadOcclusionGeometry(std::string arguments, vucRUDApplication& app) {
  LoadViewGeometry(std::move(arguments), app, true);
}

// The entry stays, emptied, so that later entries keep their indices.
void UnloadGeometry(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  vucRUD_DebugView* view = DebugView(tracking);
  int32_t index = 0;
  if (!view || !fields.NextInt(index)) return;
  vucVRMLScene* scene = view->GetVRMLScene(index);
  // An entry without a root, such as one whose file never loaded, has nothing to unload.
  if (!scene || !scene->GetRoot()) return;
  // Display lists and textures belong to the view's context.
  if (MakeViewCurrent(tracking)) scene->ReleaseGL();
  // Emptied only after ReleaseGL, while the scene can still reach what it put into the view's
  // context.
  scene->Clear();
  view->SetVRMLSceneOcclusion(index, false);
  // The entry is bound to no object any more.
  std::vector<int32_t>& bindings = tracking.GetViewState().sceneObjects;
  // The binding list may be shorter than the scene list, hence the size test: with two bindings,
  // entry 2 has none to reset. -1 marks an entry bound to no object.
  if (static_cast<size_t>(index) < bindings.size()) bindings[static_cast<size_t>(index)] = -1;
}

void SetModelScale(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  double x = 0.0, y = 0.0;
  // All three fields are read before anything is set, so a command that lacks the second scale
  // does not change the first.
  if (!fields.NextInt(index) || !fields.NextDouble(x) || !fields.NextDouble(y)) return;
  CommandApp(app).SetModelScaleXY(index, x, y);
}

// One axis in both views: the running object, then the target's section so
// that it survives a rebuild (a scale the object refuses stays out of it).
void SetModelScaleAxis(std::string arguments, vucRUDApplication& app, bool xAxis) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  double scale = 0.0;
  if (!fields.NextInt(index) || !fields.NextDouble(scale)) return;
  TrackingApp& tracking = CommandApp(app);
  vucRUD_ObjectTracking* object = CommandObject(tracking, index);
  vucTargetConfig* target = CommandTarget(tracking, index);
  // Object and target are looked up only as a check: the scale is set when both exist, otherwise
  // neither side changes.
  if (!object || !target) return;
  if (xAxis)
    tracking.SetModelScaleX(index, scale);
  else
    tracking.SetModelScaleY(index, scale);
}

void SetModelScaleX(std::string arguments, vucRUDApplication& app) {
  SetModelScaleAxis(std::move(arguments), app, true);
}

void SetModelScaleY(std::string arguments, vucRUDApplication& app) {
  SetModelScaleAxis(std::move(arguments), app, false);
}

// ---------------------------------------------------------------------------
// Get commands

void GetNumberOfGeomtries(std::string, std::string& answer, vucRUDApplication& app) {
  const vucRUD_DebugView* view = DebugView(CommandApp(app));
  AnswerInt(answer, view ? view->GetVRMLSceneCount() - 1 : 0);
}

// Takes the axis first and the index second, the reverse of the axis setters. The axis is compared
// exactly, so "x" is not "X" and gets 0. The value comes from the running object.
void GetModelScale(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const std::string axis = fields.Next();
  int32_t index = 0;
  if (!fields.NextInt(index)) return;
  const vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), index);
  if (!object) return;
  if (axis == kAxisX)
    AnswerReal(answer, object->GetModelScaleX());
  else if (axis == kAxisY)
    AnswerReal(answer, object->GetModelScaleY());
  else
    AnswerReal(answer, 0.0);
}

// Reads the target's configuration record, where getModelScale asks the running object; the answer
// is thus available from the configuration alone.
void GetModelScaleX(std::string arguments, std::string& answer, vucRUDApplication& app) {
  AnswerTargetTrackingInt(std::move(arguments), answer, app, &vusRUD_TargetTrackingRecord::modelScaleX);
}

void GetModelScaleY(std::string arguments, std::string& answer, vucRUDApplication& app) {
  AnswerTargetTrackingInt(std::move(arguments), answer, app, &vusRUD_TargetTrackingRecord::modelScaleY);
}

void GetModelName(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vusRUD_TargetTrackingRecord* record = NextTargetTracking(fields, CommandApp(app));
  AnswerText(answer, record ? record->model : kErrorAnswer);
}

// The capitals differ from row to row ("loadGeometry", "GetModelName") and belong to the names
// hosts send, so they must not be evened out.
const vusTrackingCommandBody kGeometryModelBodies[] = {
    {"loadTrackingModel", LoadTrackingModel, nullptr},
    {"loadGeometry", LoadGeometry, nullptr},
    {"loadOcclusionGeometry", LoadOcclusionGeometry, nullptr},
    {"unloadGeometry", UnloadGeometry, nullptr},
    {"getNumberOfGeomtries", nullptr, GetNumberOfGeomtries},
    {"setModelScale", SetModelScale, nullptr},
    {"setModelScaleX", SetModelScaleX, nullptr},
    {"setModelScaleY", SetModelScaleY, nullptr},
    {"getModelScale", nullptr, GetModelScale},
    {"GetModelScaleX", nullptr, GetModelScaleX},
    {"GetModelScaleY", nullptr, GetModelScaleY},
    {"GetModelName", nullptr, GetModelName},
};

}  // namespace

vusTrackingCommandFamily GeometryModelCommandBodies() { return MakeCommandFamily(kGeometryModelBodies); }

// ---------------------------------------------------------------------------
// Model operations of the application that no command reaches

namespace {

// CommandTarget wants a non-const application, hence the cast. The record is returned const, which
// keeps the const methods below from changing it.
const vusRUD_TargetTrackingRecord* TrackingRecord(const TrackingApp& app, int32_t i) {
  const vucTargetConfig* target = CommandTarget(const_cast<TrackingApp&>(app), i);
  return target ? &target->GetTargetTracking()->GetRecord() : nullptr;
}

}  // namespace

// An empty string stands both for an unknown target and for a target with no model set.
std::string TrackingApp::GetTargetModelFile(int32_t i) const {
  const vusRUD_TargetTrackingRecord* record = TrackingRecord(*this, i);
  return record ? record->model : std::string();
}

std::string TrackingApp::GetTargetModelName(int32_t i) const {
  std::string name;
  GetFileNameFromPath(GetTargetModelFile(i), name, false);
  return name;
}

// 0.0 stands for an unknown target in the three scale getters, so a caller cannot tell it from a
// stored zero.
double TrackingApp::GetTargetModelScaleX(int32_t i) const {
  const vusRUD_TargetTrackingRecord* record = TrackingRecord(*this, i);
  return record ? record->modelScaleX : 0.0;
}

double TrackingApp::GetTargetModelScaleY(int32_t i) const {
  const vusRUD_TargetTrackingRecord* record = TrackingRecord(*this, i);
  return record ? record->modelScaleY : 0.0;
}

double TrackingApp::GetTargetModelScaleZ(int32_t i) const {
  const vusRUD_TargetTrackingRecord* record = TrackingRecord(*this, i);
  return record ? record->modelScaleZ : 0.0;
}

// Writes the mesh held by the target's configuration, not the one a running object may have been
// given by loadTrackingModel. The target is checked before the file is opened, because "wb"
// creates the file or cuts an existing one to nothing.
bool TrackingApp::SaveTargetMesh(int32_t i, const std::string& file) const {
  const vucTargetConfig* target = CommandTarget(const_cast<TrackingApp&>(*this), i);
  if (!target) return false;
  FILE* stream = std::fopen(file.c_str(), "wb");
  if (!stream) return false;
  const bool saved = target->GetKeyframeManager()->GetMesh().save(stream);
  // fclose stands first so that the stream is closed even when the save failed. Its result counts
  // because buffered data may only reach the disk, and fail to, at that point.
  return std::fclose(stream) == 0 && saved;
}
