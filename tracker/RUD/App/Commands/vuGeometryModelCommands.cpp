#include <memory>
#include <string>

#include "core/Log/vuLog.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

namespace {

const char* const kErrorAnswer = "error";
const char* const kAxisX = "X";
const char* const kAxisY = "Y";
const char* const kModelNotLoaded = "Tracking model '%s' could not be loaded\n";

// ---------------------------------------------------------------------------
// Set commands

void LoadTrackingModel(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), 0);
  if (!object) return;
  const std::string file = fields.Next();
  std::unique_ptr<vucMesh3D> mesh = LoadMesh(file);
  if (!mesh) {
    VU_LOG_WARNING(kModelNotLoaded, file.c_str());
    return;
  }
  object->SetMesh(std::move(mesh));
  object->RebuildKeyframes();
}

void SetModelScale(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  double x = 0.0, y = 0.0;
  if (!fields.NextInt(index) || !fields.NextDouble(x) || !fields.NextDouble(y)) return;
  vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), index);
  if (!object) return;
  object->SetModelScaleX(x);
  object->SetModelScaleY(y);
}

// One axis in both views: the running object, then, when the object took the
// scale, the target's section so that it survives a rebuild.
void SetModelScaleAxis(std::string arguments, vucRUDApplication& app, bool xAxis) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  double scale = 0.0;
  if (!fields.NextInt(index) || !fields.NextDouble(scale)) return;
  TrackingApp& tracking = CommandApp(app);
  vucRUD_ObjectTracking* object = CommandObject(tracking, index);
  vucTargetConfig* target = CommandTarget(tracking, index);
  if (!object || !target) return;
  vusRUD_TargetTrackingRecord& record = target->GetTargetTracking()->GetRecord();
  if (xAxis) {
    object->SetModelScaleX(scale);
    if (object->GetModelScaleX() == scale) record.modelScaleX = scale;
  } else {
    object->SetModelScaleY(scale);
    if (object->GetModelScaleY() == scale) record.modelScaleY = scale;
  }
}

void SetModelScaleX(std::string arguments, vucRUDApplication& app) {
  SetModelScaleAxis(std::move(arguments), app, true);
}

void SetModelScaleY(std::string arguments, vucRUDApplication& app) {
  SetModelScaleAxis(std::move(arguments), app, false);
}

// ---------------------------------------------------------------------------
// Get commands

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

const vusTrackingCommandBody kBodies[] = {
    {"loadTrackingModel", LoadTrackingModel, nullptr},
    {"setModelScale", SetModelScale, nullptr},
    {"setModelScaleX", SetModelScaleX, nullptr},
    {"setModelScaleY", SetModelScaleY, nullptr},
    {"getModelScale", nullptr, GetModelScale},
    {"GetModelScaleX", nullptr, GetModelScaleX},
    {"GetModelScaleY", nullptr, GetModelScaleY},
    {"GetModelName", nullptr, GetModelName},
};

}  // namespace

vusTrackingCommandFamily GeometryModelCommandBodies() { return MakeCommandFamily(kBodies); }
