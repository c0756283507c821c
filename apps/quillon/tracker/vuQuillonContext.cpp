/*
 * Loads and saves a tracking context and keeps the process-wide camera in step with it. Load
 * dispatches on the file extension; the XML branch reads the sections and hands over to
 * FinishLoad, where file names are resolved first because the video capture, calibration and
 * geometry steps open files by those names. CheckPaths is one walk over the file names used in
 * both directions: with the ResolveFiles resolver it makes them full, with MakeNamesRelative it
 * shortens them for Save. Besides its own sections, the code works on shared process state: the
 * current folder, g_PathManager, the CAMERABASE camera and the first-context mark.
 */
#include "apps/quillon/tracker/vuQuillonContext.h"

#include <cmath>
#include <memory>
#include <vector>

#include "apps/quillon/engine/vuCameraRecord.h"
#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/engine/vuPathManagerTable.h"
#include "apps/quillon/tracker/vuCalibrationFile.h"
#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "apps/quillon/tracker/vuQuillonContextIni.h"
#include "apps/quillon/tracker/vuQuillonContextLoading.h"
#include "apps/quillon/tracker/vuRUDPathManager.h"
#include "apps/quillon/tracker/vuTrackerMessages.h"
#include "core/Base/vuString.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuLogManager.h"
#include "core/System/vuFile.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/ConfigIni/vuTrackingContextIni.h"

namespace {

constexpr char kWarningsFile[] = "warnings.txt";
constexpr char kVideoCaptureFileKey[] = "video_capture_file";

// Held by the first context made while no other holds it.
bool s_firstContextMark = false;

constexpr char kFocalRefused[] =
    "[CAMERA] focal lengths FX %g, FY %g: a focal length of 0 or not a number is refused, the camera in use stays\n";

constexpr char kSectionKept[] =
    "Section %s is registered already: quillon's own is kept apart and not read from the file\n";

// A new section of quillon's own at index of the context; when the context
// refuses it (a section of that name is there already) it is kept in `kept`,
// said on one line of standard error.
template <class Section>
Section* InsertOwnSection(vucConfigManager& context, int32_t index,
                          std::vector<std::unique_ptr<vucConfigSection>>& kept) {
  // The raw pointer is taken before ownership is settled, so the caller gets a usable section
  // either way. Exactly one owner results: the context after release(), or `kept` when the
  // insertion is refused.
  auto section = std::make_unique<Section>();
  Section* own = section.get();
  if (context.InsertSection(index, own)) {
    section.release();  // the context owns it
  } else {
    LogConsoleProgramError(kSectionKept, own->GetName().c_str());  // standard error only
    kept.push_back(std::move(section));
  }
  return own;
}

// What the last failed path check found, for the load's failure cause.
std::string s_notFilled;

// Returns false in every case so that a check can log, record the cause and fail in one return
// statement. A Model naming box.obj gives "Model in [TARGET_TRACKING] names box.obj, which does
// not exist".
bool NotFilled(const std::string& key, const char* section, const std::string& name) {
  LogTrackerMessage(VU_MSG_PARAMETER_NOT_FILLED, key.c_str(), section);
  s_notFilled = key + " in [" + section + "] names " + name + ", which does not exist";
  return false;
}

// Works on a copy, so a failed GetFullPath still leaves the name as given for the message.
std::string FullPathOr(const std::string& path) {
  std::string full(path);
  return GetFullPath(full) ? full : path;
}

}  // namespace

// Inside the program the warnings file is the application's: "warnings.txt"
// in its output folder, the engine log's file; the start folder stays as it was.
vucQuillonContextSetUp::vucQuillonContextSetUp()
    : m_module((UseQuillonBinderTable(), LogPath().empty() ? std::string(kWarningsFile) : LogPath())) {}

// ---------------------------------------------------------------------------
// Shared by the context and the main INI form

bool ResolveTrackingName(const vucRUDPathManager& paths, std::string& name, int32_t entry,
                         bool isFile, bool create) {
  // The name as written gets the first try, without creating anything, so an exact match wins over
  // one that differs in case.
  if (paths.ResolvePath(name, entry, isFile, false)) return true;
  // An empty name stops here; below, it would turn into the tracking folder itself and could be
  // found as such.
  if (name.empty()) return false;
  // The INI form upper-cases values: look the name up whatever its case.
  std::string found(name);
  NormalisePathSeparators(found);
  // The folder is joined without adding a separator, so this relies on GetResolvedPath ending in
  // one.
  if (!IsTrackingAbsolutePath(found)) found = paths.GetResolvedPath(entry) + found;
  // `name` is replaced only once the found spelling has resolved too; until then the caller's text
  // is not touched by this fallback.
  if (FindPathIgnoringCase(found) && paths.ResolvePath(found, entry, isFile, false)) {
    name = found;
    return true;
  }
  // Creation comes last, so an entry that exists in another case is used instead of a second one
  // being made beside it.
  return create && paths.ResolvePath(name, entry, isFile, true);
}

void RaiseTrackerMessage(int32_t number, const std::string& first, const std::string& second) {
  // The text is formatted first and passed on as a "%s" argument, so a percent sign in a folder or
  // file name is not read as a format directive.
  const std::string text = FormatTrackerMessage(number, first.c_str(), second.c_str());
  ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, "%s", text.c_str());
}

bool ChooseVideoCapture(vucVideoCaptureConfig& section, const std::string& videoCapFile,
                        vucRUDPathManager& paths, bool takeApplications) {
  // Null when the process-wide path manager is absent or of another type; both uses below test for
  // it.
  auto* processPaths = dynamic_cast<vucPathManagerTable*>(g_PathManager);
  // When the application's capture is taken, videoCapFile is not looked at, and the section keeps
  // its own fields if the application has no default.
  if (takeApplications) {
    if (const vucVideoCaptureConfig* application = GetDefaultVideoCaptureConfig())
      section.CopyFields(*application);
    std::string name = section.captureFile;
    // A POSIX absolute name is as complete as a drive name.
    if (!name.empty() && !IsTrackingAbsolutePath(name)) {
      // The prefix is the application's video folder, not this context's; without the table the
      // bare name is resolved against the BASE folder.
      std::string full = (processPaths ? processPaths->GetResolvedEntry(VU_PATH_VIDEO) : "") + name;
      if (!ResolveTrackingName(paths, full, VU_TPATH_BASE, true, false))
        RaiseTrackerMessage(126, "", "");
      name = full;
    }
    section.captureFile = name;
    return true;
  }
  // No capture file is a success and leaves the section as it was read.
  if (videoCapFile.empty()) return true;

  // Read into a separate section so that each failure below returns with the caller's section
  // unchanged.
  vucVideoCaptureConfig loaded;
  if (!loaded.LoadFile(videoCapFile)) return false;
  if (loaded.captureFile.empty() || IsTrackingAbsolutePath(loaded.captureFile)) {
    section.CopyFields(loaded);
    return true;
  }
  // The movie is named relative to the VIDEO_PATH of the capture file's own
  // PATH section, read from inside that file's folder.
  std::string folder;
  // From here the current folder is the capture file's, so relative folders in its PATH section
  // are taken from there. PushDirectory stands last in the condition: an earlier failure has
  // nothing to pop.
  if (!processPaths || !GetFullDirectoryPath(videoCapFile, folder) || !paths.PushDirectory(folder))
    return false;
  // The table is emptied first so that entries from an earlier file do not mix with this one's. It
  // is not put back afterwards: the process-wide table is left with the capture file's entries.
  processPaths->Reset();
  // The file is opened a second time after the folder change, so videoCapFile has to be a full
  // name; CheckPaths resolves it before AdjustVideoCapture runs.
  const bool pathsRead = processPaths->LoadFile(videoCapFile);
  if (pathsRead) processPaths->ResolveAll();
  const std::string videoFolder = processPaths->GetResolvedEntry(VU_PATH_VIDEO);
  // PopDirectory is tested first, so the former folder is restored even when reading the paths
  // failed. With the operands swapped, a failed read would skip the pop.
  if (!paths.PopDirectory() || !pathsRead) return false;
  // With a video folder of "/data/video/" and a captureFile of "a.avi" the name tried is
  // "/data/video/a.avi".
  std::string name = videoFolder + loaded.captureFile;
  if (!ResolveTrackingName(paths, name, VU_TPATH_BASE, true, false)) return false;
  loaded.captureFile = name;
  section.CopyFields(loaded);
  return true;
}

bool LoadCalibrationInto(const std::string& name, vucCameraConfig& camera,
                         vucPreProcessingConfig* preProcessing) {
  if (name.empty()) return true;
  // Takes the four distortion coefficients when the preprocessing section is null or not
  // quillon's; they are then dropped and only the camera is filled.
  double scratch[4] = {0.0, 0.0, 0.0, 0.0};
  auto* quillon = dynamic_cast<vucQuillonPreProcessingConfig*>(preProcessing);
  return LoadCalibrationFile(name, camera, quillon ? quillon->GetDistortion() : scratch);
}

// ---------------------------------------------------------------------------

vucQuillonTrackingContext::vucQuillonTrackingContext() {
  // One context at a time holds the mark. A context made while it is held stays without it for
  // life, even if the holder is destroyed first.
  if (!s_firstContextMark) {
    s_firstContextMark = true;
    m_firstContext = true;
  }
  // quillon's file order: VIDEOCAP after PATH, CAMERA after GLOBAL.
  m_videoCapture = InsertOwnSection<vucVideoCaptureConfig>(
      *this, GetSectionIndex(GetPathManager()) + 1, m_keptSections);
  // The index of GLOBAL is looked up after VIDEOCAP went in, so it already counts that section.
  // Doing both lookups beforehand could place CAMERA one position too early.
  m_camera = InsertOwnSection<vucCameraConfig>(*this, GetSectionIndex(GetGlobalConfig()) + 1,
                                               m_keptSections);
}

vucQuillonTrackingContext::~vucQuillonTrackingContext() {
  // Only the holder clears the mark; otherwise destroying a second context would free it while the
  // first still lives.
  if (m_firstContext) s_firstContextMark = false;
}

void vucQuillonTrackingContext::UseCameraSection() const {
  // Without a process-wide camera there is nothing to fill, and the section keeps its values.
  vucCameraBaseConfig* process = GetCameraBaseConfig();
  if (!process) return;
  vusCameraModel model;
  m_camera->GetModel(model);
  const double fx = model.parameters[VU_CAMERA_FX], fy = model.parameters[VU_CAMERA_FY];
  // Points are taken back through the camera by dividing by its focal lengths.
  if (fx == 0.0 || fy == 0.0 || std::isnan(fx) || std::isnan(fy)) {
    // The refusal comes before the first write, so the process camera is either updated as a whole
    // or left alone. NaN needs its own test above because comparing it with 0.0 gives false.
    LogConsoleProgramError(kFocalRefused, fx, fy);
    return;
  }
  vusCameraParameterSet& camera = process->parameters;
  camera.model = model.modelId;
  camera.width = model.width;
  camera.height = model.height;
  camera.px = model.principalX;
  camera.py = model.principalY;
  camera.fx = fx;
  camera.fy = fy;
  // The frames are undistorted with PREPROCESSING's coefficients (the
  // calibration files and SetDistoParam write them there).
  if (const vucQuillonPreProcessingConfig* pre = GetQuillonPreProcessing()) {
    // The order is fixed: the two A coefficients, then the two P coefficients. If the
    // preprocessing section is not quillon's, the camera keeps the distortion it had.
    const double* distortion = pre->GetDistortion();
    camera.a1 = distortion[0];
    camera.a2 = distortion[1];
    camera.p1 = distortion[2];
    camera.p2 = distortion[3];
  }
}

vucRUDPathManager* vucQuillonTrackingContext::GetTrackingPaths() const {
  // Null when the path manager is of another type; CheckPaths tests this once, and the later steps
  // of FinishLoad dereference the result without asking again.
  return dynamic_cast<vucRUDPathManager*>(GetPathManager());
}

vucQuillonPreProcessingConfig* vucQuillonTrackingContext::GetQuillonPreProcessing() const {
  return dynamic_cast<vucQuillonPreProcessingConfig*>(GetPreProcessingConfig());
}

void vucQuillonTrackingContext::ClearFile() {
  m_folder.clear();
  m_file.clear();
  SetFileName(std::string());
}

bool vucQuillonTrackingContext::EnterFileDirectory(std::string& path) {
  std::string folder, file;
  if (!GetFullDirectoryPath(path, folder) || !GetFullPathFilePart(path, file) || file.empty())
    return false;
  // The file is opened by its bare name, so the folder must be current first. When the file does
  // not open, the current folder has already changed, but `path` is still as passed in.
  if (!ChangeCurrentDirectory(folder, false) || !FileOpensForReading(file)) return false;
  path = file;
  return true;
}

vucQuillonTrackingContext::Resolver vucQuillonTrackingContext::ResolveFiles() const {
  // The resolver captures this pointer, not a copy of the folders, so it must not be used after
  // the context is gone. With a null pointer it refuses each name.
  const vucRUDPathManager* paths = GetTrackingPaths();
  return [paths](std::string& name, int32_t entry) {
    return paths && ResolveTrackingName(*paths, name, entry, true, false);
  };
}

vucQuillonTrackingContext::Resolver vucQuillonTrackingContext::MakeNamesRelative() const {
  const vucRUDPathManager* paths = GetTrackingPaths();
  return [paths](std::string& name, int32_t entry) {
    return paths && paths->MakeRelative(name, entry, true);
  };
}

// ---------------------------------------------------------------------------
// Load

bool vucQuillonTrackingContext::Load(const std::string& path) {
  std::string extension;
  GetFileExtension(path, extension);
  // Makes "tracker.ini" and "TRACKER.INI" take the same branch.
  ToUpperString(extension);
  // The old names and failure cause go before anything is read, so a failed load cannot report
  // those of the previous file.
  ClearFile();
  ClearFailureCause();
  try {
    if (extension == "INI") {
      if (LoadIni(path)) return true;
    } else if (!FileExists(path) && !DirectoryExists(path)) {
      LogTrackerMessage(VU_MSG_CANNOT_READ_FILE, path.c_str());
      SetFailureCause(UnreadableFileCause(FullPathOr(path)));
    } else if (GetFullDirectoryPath(path, m_folder) && GetFullPathFilePart(path, m_file) &&
               LoadFile(path, VU_TRACKING_ROOT) && FinishLoad()) {
      SetFileName(m_folder + m_file);
      // A cause set further down, such as the one from FinishLoad, is more precise and is kept;
      // this one only fills the gap for a file that does not open.
      return true;
    } else if (FailureCause().empty() && !FileOpensForReading(path)) {
      // A folder or a file that does not open: the reader logged it.
      SetFailureCause(UnreadableFileCause(FullPathOr(path)));
    }
  } catch (...) {
    // Critical failures pass through as exceptions, so the same clearing as on the false path is
    // done here before rethrowing.
    Clear();
    ClearFile();
    throw;
  }
  Clear();
  ClearFile();
  return false;
}

bool vucQuillonTrackingContext::FinishLoad() {
  // Comes first because it turns the names into full paths, which the steps after it open, and
  // because it moves the current folder to BASE_PATH.
  if (!CheckPaths(ResolveFiles())) {
    SetFailureCause(m_folder + m_file + ": " + s_notFilled);
    return false;
  }
  if (!AdjustVideoCapture()) {
    LogTrackerMessage(126);
    return false;
  }
  // Read after CheckPaths, so a name that is not empty is already resolved; an empty one passes
  // and leaves CAMERA as the file gave it.
  const std::string& calibration = GetGlobalConfig()->GetRecord().calibrationFile;
  if (!LoadCalibrationFile(calibration)) return false;
  // CAMERA (filled by the calibration file when one is named) is the camera
  // the targets are seen with.
  UseCameraSection();
  for (int32_t i = 0; i < GetMultiTargetConfig()->GetChildCount(); ++i)
    if (!LoadTargetGeometry(i)) return false;
  // Resolving "./" against the KEYFRAME entry yields the keyframe folder itself. The separator is
  // added afterwards because LoadKeyframeImages is given a folder prefix.
  std::string folder = "./";
  if (!ResolveTrackingName(*GetTrackingPaths(), folder, VU_TPATH_KEYFRAME, false, false))
    return false;
  EnsureTrailingSeparator(folder);
  return LoadKeyframeImages(folder);
}

bool vucQuillonTrackingContext::CheckPaths(const Resolver& resolve) {
  vucRUDPathManager* paths = GetTrackingPaths();
  if (!paths) return false;
  std::string& video = m_videoCapture->captureFile;
  if (!video.empty()) {
    // The resolver works on a copy here, so a VIDEOCAP name that fails keeps its text. The other
    // names are handed over in place.
    std::string name = video;
    if (!resolve(name, VU_TPATH_VIDEO)) return NotFilled(kVideoCaptureFileKey, "VIDEOCAP", video);
    video = name;
  }
  std::string& capFile = GetPreProcessingConfig()->GetRecord().videoCapFile;
  if (!capFile.empty()) {
    if (!resolve(capFile, VU_TPATH_ARCONF))
      return NotFilled("VideoCapFile", "PREPROCESSING", capFile);
    // The message is logged only when the file had a VIDEOCAP section and a VideoCapFile is named
    // as well.
    if (m_videoCapture->IsLoaded())
      VU_LOG_INFO("%s", FormatTrackerMessage(125).c_str());
  }
  std::string& calibration = GetGlobalConfig()->GetRecord().calibrationFile;
  if (!calibration.empty() && !resolve(calibration, VU_TPATH_CALIB))
    return NotFilled("CalibrationFile", "GLOBAL", calibration);

  vucMultiTargetConfig& targets = *GetMultiTargetConfig();
  // Planar targets have no model file to check. For the others an empty Model is not skipped,
  // unlike the optional names above, but goes to the resolver too.
  for (int32_t i = 0; i < targets.GetChildCount(); ++i) {
    vusRUD_TargetTrackingRecord& tracking = targets.GetTarget(i)->GetTargetTracking()->GetRecord();
    if (!IsPlanarTargetType(tracking.targetType) && !resolve(tracking.model, VU_TPATH_MODEL))
      return NotFilled("Model", "TARGET_TRACKING", tracking.model);
  }
  // A second pass, so the models of all targets are checked before the first face tracking file,
  // and the first failure reported follows that order.
  for (int32_t i = 0; i < targets.GetChildCount(); ++i) {
    vusRUD_FaceTrackingRecord& face = targets.GetTarget(i)->GetFaceTracking()->GetRecord();
    for (const auto& file : face.FileNames()) {
      if (file.first->empty() || resolve(*file.first, VU_TPATH_FACETRACKING)) continue;
      if (file.first == &face.headCascadeClassifier) continue;  // a stock cascade may be elsewhere
      return NotFilled(file.second, "FACE_TRACKING", *file.first);
    }
  }
  // Reached only when no check failed. The result of the folder change is not tested, so the names
  // decide the outcome alone.
  ChangeCurrentDirectory(paths->GetResolvedPath(VU_TPATH_BASE), false);
  return true;
}

bool vucQuillonTrackingContext::AdjustVideoCapture() {
  // The application's capture is taken only by the context that holds the first-context mark and
  // does not own the configuration itself; otherwise VideoCapFile decides.
  return ChooseVideoCapture(*m_videoCapture, GetPreProcessingConfig()->GetRecord().videoCapFile,
                            *GetTrackingPaths(), m_firstContext && !m_module.IsOwner());
}

bool vucQuillonTrackingContext::LoadCalibrationFile(const std::string& name) {
  return LoadCalibrationInto(name, *m_camera, GetPreProcessingConfig());
}

// ---------------------------------------------------------------------------
// Save

bool vucQuillonTrackingContext::Save(const std::string& path) {
  ClearFile();
  std::string folder, file;
  if (!GetFullDirectoryPath(path, folder) || !GetFullPathFilePart(path, file) || file.empty() ||
      !ChangeCurrentDirectory(folder, false))
    return false;
  m_folder = folder;
  m_file = file;
  vucRUDPathManager& paths = *GetTrackingPaths();
  // Runs once the destination folder is current and before CheckPaths, because names are made
  // relative to the folders resolved here.
  paths.ResolveAll();

  // The camera is saved in CAMERA; the file it came from is not needed again.
  GetGlobalConfig()->GetRecord().calibrationFile.clear();
  if (!CheckPaths(MakeNamesRelative())) {
    // The failed pass may have shortened some names before it stopped, so they are resolved to
    // full paths again. The result does not matter, as Save fails anyway.
    CheckPaths(ResolveFiles());
    return false;
  }
  // The full name is needed: CheckPaths has just made BASE_PATH the current folder, so the bare
  // file name would end up there.
  const bool written = SaveFile(folder + file, VU_TRACKING_ROOT);
  std::string keyframes = "./";
  // Keyframe images are written only after the XML form is on disk and its folder is found;
  // `written` is tested first, so a failed write skips the lookup.
  const bool haveKeyframeFolder =
      written && ResolveTrackingName(paths, keyframes, VU_TPATH_KEYFRAME, false, false);
  if (haveKeyframeFolder) {
    EnsureTrailingSeparator(keyframes);
    SaveKeyframeImages(keyframes);
  }
  // Full names again on every path out: a failed write loses nothing.
  const bool resolved = CheckPaths(ResolveFiles());
  if (!written || !haveKeyframeFolder || !resolved) return false;
  // Set only when the write, the keyframe folder and the restored names all succeeded.
  SetFileName(folder + file);
  return true;
}

// ---------------------------------------------------------------------------
// INI form

std::unique_ptr<vucTrackingContextIni> vucQuillonTrackingContext::CreateIniForm() {
  return std::make_unique<vucQuillonTrackingContextIni>(*this);
}

void vucQuillonTrackingContext::CopyIniSections(vucTrackingContextIni& ini) {
  // A form of another type has no VIDEOCAP or CAMERA to give, so the context's sections stay as
  // they are.
  auto* form = dynamic_cast<vucQuillonTrackingContextIni*>(&ini);
  if (!form) return;
  m_videoCapture->CopyFields(*form->GetVideoCapture());
  if (vucCameraConfig* camera = form->GetCamera()) m_camera->Assign(*camera);
  // The coefficients must be copied before UseCameraSection, which reads the distortion from this
  // context's PREPROCESSING.
  auto* mine = GetQuillonPreProcessing();
  auto* theirs = dynamic_cast<vucQuillonPreProcessingConfig*>(form->GetPreProcessing());
  if (mine && theirs) mine->CopyFrom(*theirs);
  // The form's calibration file (which it cannot do without) gave the camera
  // its keyframes and targets are made with.
  UseCameraSection();
}

void vucQuillonTrackingContext::CopyIniTargetSections(vucTargetConfig& target,
                                                      vucTrackingContextIni& form) {
  auto* source = dynamic_cast<vucQuillonTrackingContextIni*>(&form);
  // Either side may lack a PANORAMA section; then the target keeps its own values.
  vucPanoramaConfig* panorama = GetTargetPanorama(target);
  if (source && panorama && source->GetPanorama()) panorama->CopyFrom(*source->GetPanorama());
}

int32_t vucQuillonTrackingContext::GetLastTargetType() const { return VU_QTARGET_UNDEFINED; }

// ---------------------------------------------------------------------------

bool LoadQuillonTrackingContext(vucQuillonTrackingContext& context, const std::string& folderOrFile) {
  std::string folder, file;
  // The path counts as a file only if it also opens. A misspelt file name therefore takes the
  // other branch and is treated as a folder, which normally ends in message 127.
  if (GetPathKind(folderOrFile) == 1 && FileOpensForReading(folderOrFile)) {
    if (!GetFullDirectoryPath(folderOrFile, folder) || !GetFullPathFilePart(folderOrFile, file))
      return false;
  } else {
    folder = folderOrFile;
    file = VU_QUILLON_TRACKER_INI;
  }
  // Load gets the bare file name, so its folder must be current by then. For "/data/room" the
  // folder is entered and "tracker.ini" is loaded from it.
  if (!ChangeCurrentDirectory(folder, false))
    RaiseTrackerMessage(VU_MSG_CANNOT_SET_WORKING_DIRECTORY, folder, "");
  return context.Load(file);
}
