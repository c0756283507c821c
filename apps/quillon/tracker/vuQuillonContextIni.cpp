/*
 * Loads one tracking configuration from an INI file, turns its file names into usable paths and
 * loads a child form for each target folder. Load drives everything: it enters the file's folder,
 * parses, takes sections over from the parent form, resolves names, then chooses the video capture
 * and reads calibration, targets and keyframes. That order matters, as each later step opens names
 * that CheckPaths has already rewritten in place. Child forms run the same Load and reach the main
 * form through their parent pointer, sharing its camera and video capture. Failures end either in
 * a false result with a failure cause or in a raised exception.
 */
#include "apps/quillon/tracker/vuQuillonContextIni.h"

#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/engine/vuIniParser.h"
#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "apps/quillon/tracker/vuQuillonContext.h"
#include "apps/quillon/tracker/vuQuillonContextLoading.h"
#include "apps/quillon/tracker/vuRUDPathManager.h"
#include "apps/quillon/tracker/vuTrackerMessages.h"
#include "core/Base/vuString.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "tracker/RUD/Config/vuRUDBinder.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"

namespace {

// RaiseTrackerMessage throws, so control does not come back from here; the checks in CheckPaths
// rely on that and have no return after a failure.
void RaiseNotFilled(const std::string& key, const char* section) {
  RaiseTrackerMessage(VU_MSG_PARAMETER_NOT_FILLED, key, section);
}

// "<file> line N: TargetType in [TARGET_TRACKING] is "...", not a known type
// (accepted: ...)": the value that failed the file's read, where the file
// gave it; "" when no value did.
std::string RefusedValuePlace(const vucIniParser& parser) {
  const vusRUDRefusedValue* refused = RefusedValueCause();
  // An empty accepted list means there is nothing to offer the user, so no place is reported.
  if (!refused || refused->accepted.empty()) return std::string();
  std::string key(refused->key);
  ToUpperString(key);
  // Keys are compared in upper case, so "targettype" matches "TargetType", while the section must
  // match exactly. The first matching entry gives the line number.
  for (const vusIniEntry& entry : parser.GetEntries()) {
    std::string entryKey(entry.key);
    ToUpperString(entryKey);
    if (entry.section == refused->section && entryKey == key)
      return entry.file + " line " + std::to_string(entry.line) + ": " +
             RefusedValueText(*refused, entry.key, entry.value);
  }
  return std::string();
}

// Why `folder` + `file` cannot be read. A folder named like the file, given
// where the file belongs, was searched as a scenario folder: the folder is
// named, as a folder where the file should be.
std::string MissingFileCause(const std::string& folder, const std::string& file) {
  // With folder "/cfg/main.ini/" and file "main.ini", place becomes "/cfg/main.ini" and its last
  // part equals the file. If "/cfg/main.ini/main.ini" is neither a file nor a folder, the cause
  // names "/cfg/main.ini"; in other cases it names folder + file.
  std::string place(folder);
  // The size test keeps the root folder "/" from becoming an empty string.
  if (place.size() > 1 && place.back() == '/') place.pop_back();
  const std::string name = place.substr(place.find_last_of('/') + 1);
  const bool nothing = !FileExists(folder + file) && !DirectoryExists(folder + file);
  return UnreadableFileCause(!file.empty() && name == file && nothing ? place : folder + file);
}

// Makes the folder current for the scope; the folder left comes back however
// the scope ends (a child's load may raise).
class vucDirectoryScope {
 public:
  // The result of the push is kept, so that a folder that could not be entered is not popped
  // later.
  vucDirectoryScope(vucRUDPathManager& paths, const std::string& folder)
      : m_paths(paths), m_entered(paths.PushDirectory(folder)) {}
  ~vucDirectoryScope() {
    if (m_entered) m_paths.PopDirectory();
  }
  bool Entered() const { return m_entered; }
  /// Back now; false when the folder left cannot be entered again.
  bool Leave() {
    if (!m_entered) return false;
    // Cleared before the pop, so that the destructor does not pop a second time, even when this
    // pop fails.
    m_entered = false;
    return m_paths.PopDirectory();
  }

 private:
  vucRUDPathManager& m_paths;
  bool m_entered;
};

}  // namespace

// Only the main form creates a camera. The sections are handed to AddSection, and the raw pointers
// kept here are views of them; the "in use" pointers start at the form's own sections.
vucQuillonTrackingContextIni::vucQuillonTrackingContextIni(vucQuillonTrackingContext& owner)
    : vucTrackingContextIni(nullptr), m_owner(owner), m_camera(std::make_unique<vucCameraConfig>()) {
  AddSection(m_videoCapture = new vucVideoCaptureConfig());
  AddSection(m_panorama = new vucPanoramaConfig());
  m_videoCaptureInUse = m_videoCapture;
  m_panoramaInUse = m_panorama;
}

// A target form shares the owner of its parent and leaves m_camera empty, which is why the camera
// must be reached through GetCamera.
vucQuillonTrackingContextIni::vucQuillonTrackingContextIni(vucQuillonTrackingContextIni& parent)
    : vucTrackingContextIni(&parent), m_owner(parent.m_owner), m_quillonParent(&parent) {
  AddSection(m_videoCapture = new vucVideoCaptureConfig());
  AddSection(m_panorama = new vucPanoramaConfig());
  m_videoCaptureInUse = m_videoCapture;
  m_panoramaInUse = m_panorama;
}

// Defined here because the header only forward-declares vucCameraConfig, and unique_ptr needs the
// complete type to delete it.
vucQuillonTrackingContextIni::~vucQuillonTrackingContextIni() = default;

vucCameraConfig* vucQuillonTrackingContextIni::GetCamera() const {
  // Climbs from parent to parent until the main form, so a whole tree of forms works on one
  // camera.
  return m_quillonParent ? m_quillonParent->GetCamera() : m_camera.get();
}

vucRUDPathManager* vucQuillonTrackingContextIni::GetTrackingPaths() const {
  // Null when the path manager is of another type. Load tests this once, before CheckPaths,
  // AdjustVideoCapture and LoadTargets dereference the result.
  return dynamic_cast<vucRUDPathManager*>(GetPaths());
}

// A target form takes its parent's video capture even if its own file has a VIDEOCAP block, but
// keeps its own panorama when that was loaded. It copies the parent's "in use" pointers, so the
// parent must have run this first; Load ensures it by loading the targets last but one.
void vucQuillonTrackingContextIni::InheritQuillonSections() {
  m_videoCaptureInUse = m_videoCapture;
  m_panoramaInUse = m_panorama;
  if (!m_quillonParent) return;
  m_videoCaptureInUse = m_quillonParent->m_videoCaptureInUse;
  if (!m_panorama->IsLoaded()) m_panoramaInUse = m_quillonParent->m_panoramaInUse;
}

bool vucQuillonTrackingContextIni::Load(const std::string& path) {
  // Folder and file name are emptied first and set again only after a successful parse, so a load
  // that fails before that leaves both empty.
  m_folder.clear();
  SetFileName(std::string());
  std::string folder, file;
  if (!GetFullDirectoryPath(path, folder) || !GetFullPathFilePart(path, file)) file.clear();
  // EnterFileDirectory works on a copy, which keeps the path as the caller gave it for the error
  // message.
  std::string entered(path);
  if (file.empty() || !vucQuillonTrackingContext::EnterFileDirectory(entered)) {
    SetFailureCause(MissingFileCause(folder, file));
    RaiseTrackerMessage(VU_MSG_CANNOT_READ_FILE, path, "");
  }
  ClearTargetForms();
  UseOwnSections();
  if (!GetTrackingPaths()) return false;
  if (!LoadFile(entered, VU_TRACKING_ROOT)) {
    // The parser is looked up under the same name that was loaded. The place of a refused value is
    // used only if no failure cause exists yet, so an earlier cause is not overwritten.
    auto parser = dynamic_cast<vucIniParser*>(vucConfigManager::FindParser(entered));
    const std::string place = parser ? RefusedValuePlace(*parser) : std::string();
    if (!place.empty() && FailureCause().empty()) SetFailureCause(place);
    return false;
  }
  m_folder = folder;
  // Must precede CheckPaths, which reads the file name for its messages and parser lookup, and
  // LoadTargets, which takes the name for the child files from it.
  SetFileName(folder + file);

  // Inheritance comes before the path check, so that the names checked are those of the sections
  // in use.
  InheritSections();
  InheritQuillonSections();
  CheckPaths();
  if (!AdjustVideoCapture()) RaiseTrackerMessage(126, "", "");
  if (!LoadCalibrationFile(GetGlobal()->GetRecord().calibrationFile)) return false;
  // Children copy what the main form has in use, so its sections must be settled by now. The
  // keyframe list comes last; CheckPaths has already resolved it or made it.
  if (!LoadTargets()) return false;
  return GetTargetTracking()->ReadKeyframeList();
}

// Needs a path manager of the tracking type and the file name already set. Names are held by
// reference to the records, so a resolved path replaces the configured one for the later steps.
void vucQuillonTrackingContextIni::CheckPaths() {
  const vucRUDPathManager& paths = *GetTrackingPaths();
  const bool top = GetParent() == nullptr;
  auto resolve = [&paths](std::string& name, int32_t entry, bool isFile, bool create) {
    return ResolveTrackingName(paths, name, entry, isFile, create);
  };
  // The failure cause of a name that does not resolve: this file, the key and
  // the name as the user wrote it, where it was looked for.
  const std::string file = GetFileName();
  auto parser = dynamic_cast<vucIniParser*>(vucConfigManager::FindParser(file));
  // A relative name is put behind the folder of its entry: "cup.obj" with the model folder
  // "/t/models/" gives "/t/models/cup.obj". An absolute name stays as it is.
  auto placeOf = [&paths](const std::string& name, int32_t entry) {
    std::string where = name;
    NormalisePathSeparators(where);
    if (!IsTrackingAbsolutePath(where)) where = paths.GetResolvedPath(entry) + where;
    return where;
  };
  auto notFilled = [&](const std::string& key, const char* section, const std::string& name,
                       int32_t entry) {
    // The record's text is only the fallback. Since resolving takes the name by reference, the
    // parser's entry is preferred, as it holds what the user typed; the last matching entry is
    // used.
    std::string written = name;
    std::string upperKey(key);
    ToUpperString(upperKey);
    if (parser)
      for (const vusIniEntry& e : parser->GetEntries()) {
        std::string k(e.key);
        ToUpperString(k);
        if (e.section == section && k == upperKey) written = e.value;
      }
    SetFailureCause(file + ": " + key + " in [" + section + "] names " +
                    (written.empty() ? std::string("nothing")
                                     : placeOf(written, entry) + ", which does not exist"));
    RaiseNotFilled(key, section);
  };

  std::string& capFile = GetPreProcessing()->GetRecord().videoCapFile;
  std::string& video = m_videoCaptureInUse->captureFile;
  if (top && !capFile.empty()) {
    if (!resolve(capFile, VU_TPATH_ARCONF, true, false))
      notFilled("VideoCapFile", "PREPROCESSING", capFile, VU_TPATH_ARCONF);
    if (m_videoCapture->IsLoaded()) RaiseTrackerMessage(125, "", "");
  }
  if (top && capFile.empty() && !video.empty()) {
    // Resolved on a copy, so a movie that is not found here leaves the configured name untouched
    // and raises nothing.
    std::string name = video;
    if (resolve(name, VU_TPATH_VIDEO, true, false)) video = name;  // kept as written otherwise
  }
  std::string& calibration = GetGlobal()->GetRecord().calibrationFile;
  if (!resolve(calibration, VU_TPATH_CALIB, true, false))
    notFilled("CalibrationFile", "GLOBAL", calibration, VU_TPATH_CALIB);

  vusRUD_TargetTrackingIniRecord& tracking = GetTargetTracking()->GetRecord();
  // A planar target's model stays as written in a target's own form; the main
  // form resolves it always, and of several targets names no model of its own.
  const bool planar = IsPlanarTargetType(tracking.targetType);
  if (top || !planar) {
    // For a main form a planar model, or a model beside a MULTI_TARGET block, is tried but may
    // fail. A target form with a non-planar type must have one that resolves, and a planar target
    // form does not get here.
    const bool modelResolved = resolve(tracking.model, VU_TPATH_MODEL, true, false);
    const bool modelNeeded = !planar && (!top || !GetMultiTarget()->IsLoaded());
    if (!modelResolved && modelNeeded)
      notFilled("Model", "TARGET_TRACKING", tracking.model, VU_TPATH_MODEL);
  }
  // A missing keyframe list is made empty where the configuration names it,
  // ready for the keyframes learnt into it.
  // One that cannot be made names the folder that refused it (a read-only
  // start folder), not a missing file.
  std::string& list = tracking.keyframesFile;
  if (!resolve(list, VU_TPATH_KEYFRAME, true, true)) {
    const std::string where = placeOf(list, VU_TPATH_KEYFRAME);
    // The empty test goes first. An empty name or one ending in "/" denotes no file that could be
    // made, so it gets the ordinary message; notFilled raises, so the cause set below is not
    // reached then.
    if (list.empty() || where.back() == '/')
      notFilled("KeyframesFile", "TARGET_TRACKING", list, VU_TPATH_KEYFRAME);
    SetFailureCause(file + ": KeyframesFile in [TARGET_TRACKING] names " + where +
                    ", which could not be made: " + FileNotMadeReason(where));
    RaiseNotFilled("KeyframesFile", "TARGET_TRACKING");
  }

  // Names of optional detectors are checked only while the detector is switched on, so a stale
  // name in an unused section does no harm.
  vusRUD_AutoInitializationRecord& autoInit = GetAutoInitialization()->GetRecord();
  if (autoInit.useObjectDetectionForAutoInit &&
      !resolve(autoInit.fileModelsAndParameters, VU_TPATH_AUTOINIT, true, false))
    notFilled("FileModelsAndParameters", "AUTO_INITIALIZATION", autoInit.fileModelsAndParameters,
              VU_TPATH_AUTOINIT);
  vusRUD_PointingDetectionRecord& pointing = GetPointingDetection()->GetRecord();
  if (pointing.usePointingDetection &&
      !resolve(pointing.filePointingDetectionParam, VU_TPATH_POINTINGDETECTION, true, false))
    notFilled("FilePointingDetectionParam", "POINTING_DETECTION",
              pointing.filePointingDetectionParam, VU_TPATH_POINTINGDETECTION);

  if (top && GetMultiTarget()->IsLoaded()) {
    vusRUD_MultiTargetIniRecord& targets = GetMultiTarget()->GetRecord();
    // Target names are folders, hence isFile false. The loop has the same bounds as LoadTargets,
    // so each folder entered there was resolved here. Keys count from 1: index 0 is reported as
    // targetName1.
    for (int32_t i = 0; i < targets.targetNumber && i < VU_INI_TARGET_COUNT; ++i)
      if (!resolve(targets.targetName[i], VU_TPATH_MULTITARGET, false, false))
        notFilled("targetName" + std::to_string(i + 1), "MULTI_TARGET", targets.targetName[i],
                  VU_TPATH_MULTITARGET);
  }

  vusRUD_FaceTrackingRecord& face = GetFaceTracking()->GetRecord();
  for (const auto& f : face.FileNames()) {
    // An empty cascade name is accepted as not configured.
    if (f.first->empty() || resolve(*f.first, VU_TPATH_FACETRACKING, true, false)) continue;
    if (f.first == &face.headCascadeClassifier) continue;  // a stock cascade may be elsewhere
    notFilled(f.second, "FACE_DETECTOR", *f.first, VU_TPATH_FACETRACKING);
  }
  ChangeCurrentDirectory(paths.GetResolvedPath(VU_TPATH_BASE), false);
}

bool vucQuillonTrackingContextIni::AdjustVideoCapture() {
  if (GetParent()) return true;
  // The last argument is true when the owner has no configuration of its own; the application's
  // default section is then used and the capture file is not consulted.
  return ChooseVideoCapture(*m_videoCapture, GetPreProcessing()->GetRecord().videoCapFile,
                            *GetTrackingPaths(), !m_owner.OwnsConfiguration());
}

bool vucQuillonTrackingContextIni::LoadCalibrationFile(const std::string& name) {
  // Called on a target form, this still fills the main form's camera, since GetCamera climbs to
  // it.
  return LoadCalibrationInto(name, *GetCamera(), GetPreProcessing());
}

bool vucQuillonTrackingContextIni::LoadTargets() {
  ClearTargetForms();
  // Targets do not nest: a MULTI_TARGET block in a target's own file is reset here and ignored.
  if (GetParent() || !GetMultiTarget()->IsLoaded()) {
    GetMultiTarget()->Reset();
    return true;
  }
  std::string file;
  if (!GetFullPathFilePart(GetFileName(), file)) return false;
  const vusRUD_MultiTargetIniRecord& targets = GetMultiTarget()->GetRecord();
  for (int32_t i = 0; i < targets.targetNumber && i < VU_INI_TARGET_COUNT; ++i) {
    // For a main file "main.ini" and target folder "cup", the child loads "main.ini" from inside
    // "cup".
    auto child = std::make_unique<vucQuillonTrackingContextIni>(*this);
    vucDirectoryScope scope(*GetTrackingPaths(), targets.targetName[i]);
    // Leave is called explicitly so that a failed return to the previous folder counts as a
    // failure; the destructor covers a failed or raising child load. A child is added only after
    // it loaded fully, and those added earlier stay when a later one fails.
    if (!scope.Entered() || !child->Load(file) || !scope.Leave()) return false;
    AddTargetForm(std::move(child));
  }
  return true;
}
