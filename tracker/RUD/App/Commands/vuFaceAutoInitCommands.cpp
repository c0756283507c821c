// Face auto-initialisation commands: the face engine, its search settings and
// its files, in the FACE_TRACKING section of a target. A host may name the
// files one by one in any order: the object is configured again once the set
// its engine needs is complete, and at every later change.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"

namespace {

// Answer words are part of what a host reads back. The face queries use lower case, while the
// keyframe queries answer "True" and "False", so the two pairs cannot be merged.
const char* const kFaceTrue = "true";
const char* const kFaceFalse = "false";
// The %g takes a double, so the refused number is logged as it was read, before truncation.
const char* const kBadScaleFactor =
    "SetScaleFactorFaceAutoInit: scale factor %g out of range, command ignored\n";

// Engines 0 to 2 need the face cascade only; the others use every file.
constexpr int32_t kLastFaceOnlyEngine = 2;

/// The FACE_TRACKING record of the target named by the first field; null, the
/// refusal logged, when there is no such target.
vusRUD_FaceTrackingRecord* FaceRecord(const char* command, vucRUDCommandFields& fields,
                                      TrackingApp& app, int32_t& index) {
  // A first field that holds no number ends here without a message from this function; only the
  // lookup below gets the command name for its log. The index is handed back because the setters
  // need it again to configure the object.
  if (!fields.NextInt(index)) return nullptr;
  // The record is the target's own, not a copy, so a setter that writes through the returned
  // pointer changes the configuration directly.
  vucTargetConfig* target = CommandTarget(app, index, command);
  return target ? &target->GetFaceTracking()->GetRecord() : nullptr;
}

// Tells whether the files the chosen engine needs are all named; it looks at the names only and
// never opens a file. With typeAutoInit 1 a face cascade name alone is enough, while with 3 the
// same record fails until the last empty name is filled. A negative type is outside the first
// range and so needs every file as well.
bool AllFaceFilesSet(vusRUD_FaceTrackingRecord& face) {
  if (face.typeAutoInit >= 0 && face.typeAutoInit <= kLastFaceOnlyEngine)
    return !face.headCascadeClassifier.empty();
  // Each entry of FileNames() pairs a pointer to one of the record's strings with something this
  // test does not use.
  for (const auto& file : face.FileNames())
    if (file.first->empty()) return false;
  return true;
}

// Stores the engine number without a range check, since AllFaceFilesSet copes with any integer.
// The file names already given are kept, but whether they are complete is judged by the new engine
// from now on.
void SetFaceAutoInitType(std::string arguments, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0, type = 0;
  vusRUD_FaceTrackingRecord* face =
      FaceRecord("SetFaceAutoInitType", fields, CommandApp(base), index);
  if (!face || !fields.NextInt(type)) return;
  face->typeAutoInit = type;
  // Changing the engine recreates the objects of the application, where the other setters here
  // only configure the one object again.
  CommandApp(base).RecreateObjects();
}

// Reads a real number but stores a whole one: 1.9 becomes 1, and -0.5 becomes 0. A refused factor
// leaves both the record and the object as they were.
void SetScaleFactorFaceAutoInit(std::string arguments, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  double factor = 0.0;
  vusRUD_FaceTrackingRecord* face =
      FaceRecord("SetScaleFactorFaceAutoInit", fields, CommandApp(base), index);
  if (!face || !fields.NextDouble(factor)) return;
  // Truncated toward zero; a value no integer holds is refused.
  const double whole = std::trunc(factor);
  // The test is written as a negated "inside the range" so that NaN, which fails every comparison,
  // is refused too. Converting an out-of-range double to int32_t is undefined in C++, so this must
  // stay ahead of the cast. 2147483647.5 truncates to 2147483647 and passes; 2147483648 does not.
  if (!(whole >= std::numeric_limits<int32_t>::min() &&
        whole <= std::numeric_limits<int32_t>::max())) {
    LogConsoleProgramError(kBadScaleFactor, factor);
    return;
  }
  face->faceScaleFactor = static_cast<int32_t>(whole);
  ReconfigureObject(CommandApp(base), index);
}

// The rotation is read as a signed number and kept as unsigned. GetFaceImageRotate casts it back,
// so -90 is stored as 4294967206 and still answered as -90.
void SetFaceImageRotate(std::string arguments, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0, rotation = 0;
  vusRUD_FaceTrackingRecord* face =
      FaceRecord("SetFaceImageRotate", fields, CommandApp(base), index);
  if (!face || !fields.NextInt(rotation)) return;
  face->faceImageRotate = static_cast<uint32_t>(rotation);
  ReconfigureObject(CommandApp(base), index);
}

/// One file of the set; the object is configured again when the set is complete.
template <std::string vusRUD_FaceTrackingRecord::*File>
void SetFaceFile(const char* command, std::string arguments, vucRUDApplication& base) {
  // The File template argument picks the string member at compile time, so the six file setters
  // share this body and differ only in member and command name.
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  vusRUD_FaceTrackingRecord* face = FaceRecord(command, fields, CommandApp(base), index);
  if (!face) return;
  // The name is stored even when the set is still incomplete; that is what lets the files arrive
  // in any order.
  face->*File = fields.Next();
  // The test runs after the store, so the file that completes the set triggers the configuration
  // itself. For engines 0 to 2 a change of an eye, mouth or nose file also configures the object
  // again once the face cascade is named, although those engines do not need that file.
  if (AllFaceFilesSet(*face)) ReconfigureObject(CommandApp(base), index);
}

void SetFaceClassifierName(std::string arguments, vucRUDApplication& app) {
  SetFaceFile<&vusRUD_FaceTrackingRecord::headCascadeClassifier>("SetFaceClassifierName",
                                                                 std::move(arguments), app);
}
void SetREyeClassifierName(std::string arguments, vucRUDApplication& app) {
  SetFaceFile<&vusRUD_FaceTrackingRecord::eyeRCascadeClassifier>("SetREyeClassifierName",
                                                                 std::move(arguments), app);
}
void SetLEyeClassifierName(std::string arguments, vucRUDApplication& app) {
  SetFaceFile<&vusRUD_FaceTrackingRecord::eyeLCascadeClassifier>("SetLEyeClassifierName",
                                                                 std::move(arguments), app);
}
void SetMouthClassifierName(std::string arguments, vucRUDApplication& app) {
  SetFaceFile<&vusRUD_FaceTrackingRecord::mouthCascadeClassifier>("SetMouthClassifierName",
                                                                  std::move(arguments), app);
}
void SetNoseClassifierName(std::string arguments, vucRUDApplication& app) {
  SetFaceFile<&vusRUD_FaceTrackingRecord::noseCascadeClassifier>("SetNoseClassifierName",
                                                                 std::move(arguments), app);
}
void SetFileIndicePoint(std::string arguments, vucRUDApplication& app) {
  SetFaceFile<&vusRUD_FaceTrackingRecord::indicePointFeature>("SetFileIndicePoint",
                                                              std::move(arguments), app);
}

// Decided by the target's type, not by the FACE_TRACKING record: a target with all its face files
// named still answers "false" unless its type is VU_TARGET_FACE_AUTOINIT. An unreadable index or
// unknown target leaves the answer untouched, so a host can tell that from "false".
void IsFaceTrackingDefined(std::string arguments, std::string& answer, vucRUDApplication& base) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  if (!fields.NextInt(index)) return;
  vucTargetConfig* target = CommandTarget(CommandApp(base), index, "IsFaceTrackingDefined");
  if (!target) return;
  const bool face = target->GetTargetTracking()->GetRecord().targetType == VU_TARGET_FACE_AUTOINIT;
  AnswerText(answer, face ? kFaceTrue : kFaceFalse);
}

/// Getters of one target's FACE_TRACKING record: nothing answered without it.
template <class Answer>
void AnswerFace(const char* command, std::string arguments, vucRUDApplication& base,
                Answer answerFrom) {
  // Does the work the record queries share: parse the index, find the record, then pass it to the
  // caller's function, which writes the answer. That function runs at most once and before this
  // returns, which is why the lambdas below may capture the answer by reference.
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  if (vusRUD_FaceTrackingRecord* face = FaceRecord(command, fields, CommandApp(base), index))
    answerFrom(*face);
}

void GetFaceAutoInitType(std::string arguments, std::string& answer, vucRUDApplication& app) {
  AnswerFace("GetFaceAutoInitType", std::move(arguments), app,
             [&](vusRUD_FaceTrackingRecord& f) { AnswerInt(answer, f.typeAutoInit); });
}
// Answered through AnswerReal although the setter stores a truncated value: after setting 1.9 the
// host reads 1, not 1.9.
void GetScaleFactorFaceAutoInit(std::string arguments, std::string& answer,
                                vucRUDApplication& app) {
  AnswerFace("GetScaleFactorFaceAutoInit", std::move(arguments), app,
             [&](vusRUD_FaceTrackingRecord& f) { AnswerReal(answer, f.faceScaleFactor); });
}
void GetFaceImageRotate(std::string arguments, std::string& answer, vucRUDApplication& app) {
  AnswerFace("GetFaceImageRotate", std::move(arguments), app, [&](vusRUD_FaceTrackingRecord& f) {
    AnswerInt(answer, static_cast<int32_t>(f.faceImageRotate));
  });
}
// Uses the same test as the file setters, so "true" means that the next file change will configure
// the object. The result depends on the engine: switching from engine 1 to 3 can turn it from
// "true" to "false" with no file changed.
void IsAllFaceFileSet(std::string arguments, std::string& answer, vucRUDApplication& app) {
  AnswerFace("IsAllFaceFileSet", std::move(arguments), app, [&](vusRUD_FaceTrackingRecord& f) {
    AnswerText(answer, AllFaceFilesSet(f) ? kFaceTrue : kFaceFalse);
  });
}

// Counterpart of SetFaceFile: the same member pointer picks which name is answered. It is the
// stored text, given back even while the set is incomplete.
template <std::string vusRUD_FaceTrackingRecord::*File>
void GetFaceFile(const char* command, std::string arguments, std::string& answer,
                 vucRUDApplication& app) {
  AnswerFace(command, std::move(arguments), app,
             [&](vusRUD_FaceTrackingRecord& f) { AnswerText(answer, f.*File); });
}

void GetFileIndicePoint(std::string arguments, std::string& answer, vucRUDApplication& app) {
  GetFaceFile<&vusRUD_FaceTrackingRecord::indicePointFeature>("GetFileIndicePoint",
                                                              std::move(arguments), answer, app);
}
void GetFaceClassifierName(std::string arguments, std::string& answer, vucRUDApplication& app) {
  GetFaceFile<&vusRUD_FaceTrackingRecord::headCascadeClassifier>("GetFaceClassifierName",
                                                                 std::move(arguments), answer, app);
}
void GetREyeClassifierName(std::string arguments, std::string& answer, vucRUDApplication& app) {
  GetFaceFile<&vusRUD_FaceTrackingRecord::eyeRCascadeClassifier>("GetREyeClassifierName",
                                                                 std::move(arguments), answer, app);
}
void GetLEyeClassifierName(std::string arguments, std::string& answer, vucRUDApplication& app) {
  GetFaceFile<&vusRUD_FaceTrackingRecord::eyeLCascadeClassifier>("GetLEyeClassifierName",
                                                                 std::move(arguments), answer, app);
}
void GetMouthClassifierName(std::string arguments, std::string& answer, vucRUDApplication& app) {
  GetFaceFile<&vusRUD_FaceTrackingRecord::mouthCascadeClassifier>(
      "GetMouthClassifierName", std::move(arguments), answer, app);
}
void GetNoseClassifierName(std::string arguments, std::string& answer, vucRUDApplication& app) {
  GetFaceFile<&vusRUD_FaceTrackingRecord::noseCascadeClassifier>("GetNoseClassifierName",
                                                                 std::move(arguments), answer, app);
}

// Each row holds the host's command name, the body of a set command and the body of a query; one
// of the two bodies is null. A new command needs its row here to be reachable through the family,
// and the name inside its body should match, since it is what a refusal is logged under.
const vusTrackingCommandBody kFaceAutoInitBodies[] = {
    {"SetFaceAutoInitType", SetFaceAutoInitType, nullptr},
    {"SetScaleFactorFaceAutoInit", SetScaleFactorFaceAutoInit, nullptr},
    {"SetFaceImageRotate", SetFaceImageRotate, nullptr},
    {"SetFileIndicePoint", SetFileIndicePoint, nullptr},
    {"SetFaceClassifierName", SetFaceClassifierName, nullptr},
    {"SetREyeClassifierName", SetREyeClassifierName, nullptr},
    {"SetLEyeClassifierName", SetLEyeClassifierName, nullptr},
    {"SetMouthClassifierName", SetMouthClassifierName, nullptr},
    {"SetNoseClassifierName", SetNoseClassifierName, nullptr},
    {"IsFaceTrackingDefined", nullptr, IsFaceTrackingDefined},
    {"GetFaceAutoInitType", nullptr, GetFaceAutoInitType},
    {"GetScaleFactorFaceAutoInit", nullptr, GetScaleFactorFaceAutoInit},
    {"GetFaceImageRotate", nullptr, GetFaceImageRotate},
    {"IsAllFaceFileSet", nullptr, IsAllFaceFileSet},
    {"GetFileIndicePoint", nullptr, GetFileIndicePoint},
    {"GetFaceClassifierName", nullptr, GetFaceClassifierName},
    {"GetREyeClassifierName", nullptr, GetREyeClassifierName},
    {"GetLEyeClassifierName", nullptr, GetLEyeClassifierName},
    {"GetMouthClassifierName", nullptr, GetMouthClassifierName},
    {"GetNoseClassifierName", nullptr, GetNoseClassifierName},
};

}  // namespace

// The one function of these commands with external linkage; the bodies and their table stay in the
// unnamed namespace.
vusTrackingCommandFamily FaceAutoInitCommandBodies() { return MakeCommandFamily(kFaceAutoInitBodies); }
