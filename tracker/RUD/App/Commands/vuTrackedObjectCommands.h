#pragma once
// What the target, keyframe and model commands share. One index names both
// views of a target: the TARGET section of the context's MULTI_TARGET list and
// the tracked object at that position in the tracking manager. Lookups answer
// null for an index outside either list (negative ones included), so that a
// command can refuse it and change nothing.

#include <cstdint>
#include <memory>
#include <string>

class TrackingApp;
class vucMultiTargetConfig;
class vucRUD_ObjectTracking;
class vucRUDApplication;
class vucRUDCommandFields;
class vucTargetConfig;
struct vusRUD_TargetTrackingRecord;

/// The application every command body runs on.
TrackingApp& CommandApp(vucRUDApplication& app);
/// TARGET section index of the application's context, or null.
vucTargetConfig* CommandTarget(TrackingApp& app, int32_t index);
/// The same; a refusal is logged with the command's name.
vucTargetConfig* CommandTarget(TrackingApp& app, int32_t index, const char* command);
/// The target the next field names; null when the field holds no number or
/// there is no such target.
vucTargetConfig* NextCommandTarget(vucRUDCommandFields& fields, TrackingApp& app);
/// That target's TARGET_TRACKING record, or null.
vusRUD_TargetTrackingRecord* NextTargetTracking(vucRUDCommandFields& fields, TrackingApp& app);
/// Answers "%d" of a real of that record, truncated (TruncatedInt); nothing
/// when the first field names no target.
void AnswerTargetTrackingInt(std::string arguments, std::string& answer, vucRUDApplication& app,
                             double vusRUD_TargetTrackingRecord::*field);
/// Takes the target into the context and rebuilds the objects; a target the
/// context refuses is dropped (the cause on standard error), nothing else changes.
void AddTargetAndRebuild(TrackingApp& app, std::unique_ptr<vucTargetConfig> target);
/// Tracked object index, or null (also without a tracking manager).
vucRUD_ObjectTracking* CommandObject(TrackingApp& app, int32_t index);
/// x, y, z, rx, ry, rz of object index as the pose answers give them; false
/// without that object.
bool ObjectPoseAnswer(TrackingApp& app, int32_t index, double out[6]);
/// Object index configured again from TARGET section index.
void ReconfigureObject(TrackingApp& app, int32_t index);
/// A real as "%d" answers it: truncated toward zero, clamped to 32 bits, NaN 0.
int32_t TruncatedInt(double value);
/// The targets of a tracking-context file, read by a new MULTI_TARGET section
/// through the parser of the file's extension: whatever TARGET sections it
/// holds, even when the file could not be read to its end (none when nothing
/// was read).
std::unique_ptr<vucMultiTargetConfig> ReadTargetsFromFile(const std::string& fileName);

// Handlers shaped like set commands that no command name reaches; integers
// and booleans are parsed as the commands parse them, a field that does not
// parse changes nothing.
/// Fields: 1 enable (boolean); 2 object index. Every detector of the object's
/// object-detection manager on or off (TrackingApp::ActivateObjectDetectors).
void ActivateObjectDetectors(std::string arguments, vucRUDApplication& app);
/// Fields: 1 target index; 2 name (text). The target's TargetName becomes the
/// name: the configuration only.
void RenameObject(std::string arguments, vucRUDApplication& app);
