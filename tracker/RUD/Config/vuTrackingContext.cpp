/*
 * Holds one tracking configuration in memory and moves it to and from disk. A load points the path
 * manager at the file's folder, reads the sections, makes the file names absolute, then gives each
 * target its camera and mesh and reads the keyframe images; a save makes the names relative,
 * writes, and makes them absolute again. That order matters, because meshes and images are opened
 * through names and paths resolved just before. The camera is shared state of the process, not of
 * one context, so clearing a context resets it for everyone, and a keeper object is used where it
 * must survive. Two static resolvers read a single section of a file without building a context.
 */
#include "tracker/RUD/Config/vuTrackingContext.h"

#include "core/Base/vuString.h"
#include "core/Base/vuTextFile.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuCameraParameters.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Error/vuFailureCause.h"
#include "core/Error/vuStructuredException.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Video/vuVideoChannel.h"

namespace {

const char* const kContextUnknownTargetType = "Unknown target type";
const char* const kUnableToLoadGeometry = "Unable to load geometry :\n%s";
const char* const kNoCaptureForSubImage =
    "Capture channel %d is not open: the sub-image focal lengths are left unscaled\n";
// Numbers of entries in the message table, used as format strings when a section cannot be read
// and when a file name cannot be converted.
constexpr int32_t kContextUnableToRead = 102;
constexpr int32_t kContextNotFilledCorrectly = 115;
// Passed for both directions of the plane grid, so a planar target gets the same 4 by 4 division
// whatever its width and height.
constexpr int32_t kContextPlaneCells = 4;

struct TrackingPath {
  const char* id;
  const char* key;
};

// Names are converted and folders resolved by these ids, so an id used by the file-name list or
// for the keyframe folder needs its row here.
const TrackingPath kTrackingPaths[] = {
    {VUMLTPATH_ARCONF, "ARCONF_PATH"},
    {VUMLTPATH_VIDEO, "VIDEO_PATH"},
    {VUMLTPATH_CALIB, "CALIB_PATH"},
    {VUMLTPATH_MODEL, "MODEL_PATH"},
    {VUMLTPATH_KEYFRAME, "KEYFRAME_PATH"},
    {VUMLTPATH_AUTOINIT, "AUTOINIT_PATH"},
    {VUMLTPATH_POINTINGDETECTION, "POINTINGDETECTION_PATH"},
    {VUMLTPATH_MULTITARGET, "MULTITARGET_PATH"},
    {VUMLTPATH_FACETRACKING, "FACETRACKING_PATH"},
};

// The format comes from the message table and receives the key first and the section second, so an
// edited table text must keep two string fields in that order.
void WarnNotFilled(const char* key, const char* section) {
  const char* format = vucRUD_MessageManager::GetTableText(kContextNotFilledCorrectly);
  VU_LOG_WARNING(format, key, section);
}

/// One file name of the context, the path it is resolved against and how a
/// failed conversion counts.
struct FileName {
  // Points into the live section record, so a conversion through it changes the configuration
  // itself; the pointer is good only while that target and section exist.
  std::string* name;
  const char* pathId;
  // Not only text for the warning: ConvertFileNames compares it with "Model" to decide whether an
  // empty name is still converted.
  const char* key;
  const char* section;
  // When true, a failed conversion that left the name as it was is tolerated, and only one that
  // altered the name fails the whole conversion.
  bool countOnlyWhenChanged;
};

/// Why a tracking configuration did not load when no reader said: the value
/// the file gave that could not be taken, with the accepted names.
std::string UnloadableContextCause() {
  const vusRUDRefusedValue* refused = RefusedValueCause();
  // The readers' lines are in the log, the configuration's on standard error.
  if (!refused)
    return "it cannot be loaded as a tracking configuration (see the log and standard error)";
  // Copied because the refused value is read-only here and the key has to be upper-cased before it
  // is put in the message.
  std::string key = refused->key;
  ToUpperString(key);
  return RefusedValueText(*refused, key, refused->text);
}

}  // namespace

// A program that registers its own path manager replaces the whole default table; the rows above
// are then not added to it.
std::unique_ptr<vucPathManager> TrackingPathManagerCreate() {
  if (auto own = vucRUDBinderRegistry::CreateProgramPaths()) return own;
  auto paths = std::make_unique<vucPathManager>();
  for (const TrackingPath& p : kTrackingPaths) paths->AddPath(p.id, p.key, "./", VUPATH_BASEPATH, false);
  return paths;
}

// Returns a copy, which lets callers rescale the result for their own image size without touching
// the camera the rest of the process uses.
vusCameraParameters ProcessCameraParameters() {
  vusCameraParameters camera;
  if (const vucCameraBaseConfig* base = GetCameraBaseConfig()) {
    camera.SetCurrent(base->parameters);
  } else {
    const vucCameraBaseConfig defaults;
    camera.SetCurrent(defaults.parameters);
  }
  return camera;
}

vucProcessCameraKeeper::vucProcessCameraKeeper() {
  if (const vucCameraBaseConfig* base = GetCameraBaseConfig()) m_saved = base->parameters;
}

vucProcessCameraKeeper::~vucProcessCameraKeeper() {
  if (!m_restore) return;
  // The camera is looked up again rather than remembered from the constructor, so nothing is
  // written when there is none at this point.
  if (vucCameraBaseConfig* base = GetCameraBaseConfig()) base->parameters = m_saved;
}

// ---------------------------------------------------------------------------

vucTrackingContext::vucTrackingContext() {
  // Must come before the sections, since several of them are constructed with binders obtained
  // from the registry.
  vucRUDBinderRegistry::AddRef();
  AddSection(m_fileInfo = new vucFileInfoConfig());
  AddSection(m_process = new vucRUD_ProcessConfig());
  // The section list takes ownership, hence the release; m_paths, like the other section members,
  // is a plain pointer to an object the manager base deletes.
  AddSection(m_paths = TrackingPathManagerCreate().release());
  AddSection(m_subImage =
                 new vucSubImageConfig(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_SUBIMAGE)));
  AddSection(m_preProcessing = RUD_CreateSection<vucPreProcessingConfig>(
                 VU_RUD_BINDER_PREPROCESSING,
                 vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_PREPROCESSING)));
  AddSection(m_rendering = new vucRenderingConfig());
  AddSection(m_global = new vucGlobalConfig());
  AddSection(m_multiTarget = new vucMultiTargetConfig());
  AddSection(m_filtering = new vucFilteringConfig());
  AddSection(m_network =
                 new vucRUD_NetworkConfig(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_NETWORK)));
}

vucTrackingContext::~vucTrackingContext() {
  // The manager base deletes the sections afterwards; they keep their binder
  // pointers but never read them on the way out.
  vucRUDBinderRegistry::Release();
}

// Copies contents into the sections this context already owns, so pointers handed out by the
// getters stay valid. The run's processing size and the capture channel are not copied, just as
// the file name is not.
vucTrackingContext& vucTrackingContext::operator=(const vucTrackingContext& other) {
  if (&other == this) return *this;
  m_fileInfo->CopyFrom(*other.m_fileInfo);
  m_process->CopyFrom(*other.m_process);
  *m_paths = *other.m_paths;
  m_subImage->CopyFrom(*other.m_subImage);
  m_preProcessing->CopyFrom(*other.m_preProcessing);
  m_rendering->CopyFrom(*other.m_rendering);
  m_global->CopyFrom(*other.m_global);
  m_multiTarget->CopyFrom(*other.m_multiTarget);
  m_filtering->CopyFrom(*other.m_filtering);
  m_network->CopyFrom(*other.m_network);
  return *this;
}

// Compares configuration content only: two contexts loaded from different files, or with different
// run sizes or capture channels, can still be equal.
bool vucTrackingContext::IsEqual(const vucTrackingContext& o) const {
  return m_fileInfo->IsEqual(*o.m_fileInfo) && m_process->IsEqual(*o.m_process) &&
         m_paths->IsEqual(*o.m_paths) && *m_subImage == *o.m_subImage &&
         *m_preProcessing == *o.m_preProcessing && m_rendering->IsEqual(*o.m_rendering) &&
         m_global->IsEqual(*o.m_global) && m_multiTarget->IsEqual(*o.m_multiTarget) &&
         m_filtering->IsEqual(*o.m_filtering) && *m_network == *o.m_network;
}

// The run's processing size and the capture channel survive, since they are set by the host and
// not read from a file.
void vucTrackingContext::Clear() {
  if (vucCameraBaseConfig* camera = GetCameraBaseConfig()) camera->Reset();
  m_fileName.clear();
  ResetAll();
}

vusRUD_InputContext vucTrackingContext::GetInputContext(int32_t captureChannel) const {
  vusRUD_InputContext input;
  input.captureChannel = captureChannel;
  // A borrowed pointer to a section of this context, or null; the returned record must not be used
  // to reach it after the context is gone.
  input.captureSection = GetVideoCaptureSection();
  input.preProcessing = m_preProcessing->GetRecord();
  // Overwrites the file's size in the copied record, so the input works at the run's size when one
  // is set. With 1280 x 720 in the file and a run size of 640 x 360, the input gets 640 x 360 and
  // the section still holds 1280 x 720.
  input.preProcessing.processingWidth = GetProcessingWidth();
  input.preProcessing.processingHeight = GetProcessingHeight();
  input.subImage = m_subImage->GetRecord();
  input.highQuality = m_rendering->GetRecord().highQuality;
  return input;
}

// ---------------------------------------------------------------------------
// Load and save

namespace {

// What is wrong with a tracking file whose text opens with no markup (a
// signed scene configuration named as the scenario, an empty file, a file of
// another kind); "" when it does open with markup or cannot be read.
std::string NotXmlCause(const std::string& path) {
  std::string text;
  if (!ReadTextFile(path, text, VU_FILE_KIND_XML)) return std::string();
  // A UTF-8 byte order mark takes three bytes and is not white space, so it is stepped over;
  // otherwise a valid XML file starting with one would be reported as not XML.
  const size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  const size_t first = text.find_first_not_of(" \t\r\n", start);
  if (first == std::string::npos) return "the file is empty";
  if (text[first] == '<') return std::string();
  // A signed file: "<digest>|<file>|...||" before its XML, on its first line.
  const size_t signature = text.find("||<", first);
  // The marker has to stand on the first line of text. A file with no line break also qualifies,
  // because the failed search gives the largest possible position.
  if (signature != std::string::npos && signature < text.find('\n', first))
    return "it is a signed scene configuration (a signature line before its XML), not a "
           "tracking configuration";
  return "it is not XML (its text does not start with '<')";
}

}  // namespace

bool vucTrackingContext::Load(const std::string& path) {
  m_fileName = path;
  // Drops what an earlier load left, so that the empty-cause test further down speaks of this load
  // alone.
  ClearFailureCause();
  ClearRefusedValues();
  // The cause names the file as the user finds it, whatever the folder now.
  std::string fullPath = path;
  if (!GetFullPath(fullPath)) fullPath = path;
  if (!FileExists(path)) {
    SetFailureCause(UnreadableFileCause(fullPath));
    Clear();
    return false;
  }
  std::string extension;
  if (!GetFileExtension(path, extension)) return false;
  ToUpperString(extension);
  bool loaded;
  if (extension == "INI") {
    try {
      loaded = LoadIni(path);
    } catch (const vucStructuredException&) {
      // Raised for the caller; no half-read context is left behind.
      Clear();
      throw;
    }
  } else {
    // The chain stops at the first failure. The base directory is set first because the names and
    // the keyframe folder are later resolved against it.
    loaded = m_paths->SetBaseDirectory(path) && LoadFile(path, VU_TRACKING_ROOT) &&
             FinishXmlLoad();
    // The parser's "document empty" does not say why.
    const std::string notXml = loaded ? std::string() : NotXmlCause(path);
    // Replaces any cause already set by the parser, whereas the fallback below only fills in a
    // cause when none was given.
    if (!notXml.empty()) SetFailureCause(fullPath + ": " + notXml);
  }
  if (!loaded) {
    // The reader that found the fault named it; else a value the file gave
    // and the reader could not take (its key left at a default that cannot
    // load, as a target type), else this file is the cause.
    if (FailureCause().empty()) SetFailureCause(fullPath + ": " + UnloadableContextCause());
    Clear();
    return false;
  }
  // Set a second time because Save records the file it wrote: once an INI form has been saved as
  // "tracker.xml", the name would otherwise no longer be the path the caller asked for.
  m_fileName = path;
  return true;
}

bool vucTrackingContext::LoadOrKeep(const std::string& path) {
  // A full second context serves as the backup. Assignment does not carry the file name, which is
  // why it is kept separately.
  vucTrackingContext kept;
  kept = *this;
  const std::string keptName = m_fileName;
  // Made before Load, which resets the process-wide camera when it fails. Its destructor puts the
  // camera back on both the false return and the exception; only success dismisses it.
  vucProcessCameraKeeper camera;
  bool loaded = false;
  try {
    loaded = Load(path);
  } catch (const vucStructuredException&) {
    *this = kept;
    m_fileName = keptName;
    throw;
  }
  if (loaded) {
    camera.Dismiss();
    return true;
  }
  *this = kept;
  m_fileName = keptName;
  return false;
}

// Names come first because LoadTargetGeometry opens the model file by the name in the record. The
// first failure ends the work, and Load then clears the context, so partly built targets do not
// remain.
bool vucTrackingContext::FinishXmlLoad() {
  if (!ConvertFileNames(true)) return false;
  for (int32_t i = 0; i < m_multiTarget->GetChildCount(); ++i)
    if (!LoadTargetGeometry(i)) return false;
  return LoadKeyframeImages(m_paths->GetResolvedPath(VUMLTPATH_KEYFRAME));
}

bool vucTrackingContext::Save(const std::string& path) {
  // Everything a failed save could leave changed comes back from here.
  vucPathManager savedPaths;
  savedPaths = *m_paths;
  std::vector<std::string> savedNames;
  // Saved by position, not by address. This holds because FileNames lists the same names in the
  // same order as long as no target is added, removed or changed in type during the save.
  for (std::string* name : FileNames()) savedNames.push_back(*name);
  // Gives back false so that each failing step can return it directly. The paths are resolved
  // again after being copied back, so resolved folders match the restored base directory.
  auto restore = [&]() {
    *m_paths = savedPaths;
    m_paths->ResolveAll();
    std::vector<std::string*> names = FileNames();
    for (size_t i = 0; i < names.size() && i < savedNames.size(); ++i) *names[i] = savedNames[i];
    return false;
  };

  if (!m_paths->SetBaseDirectory(path)) return restore();
  m_paths->ResolveAll();
  // Conversion stops at the first bad name and leaves the earlier ones already relative; restore
  // undoes that mixture.
  if (!ConvertFileNames(false)) return restore();
  if (!SaveFile(path, VU_TRACKING_ROOT)) return restore();
  // The result is held rather than acted on at once, so the names are made absolute again even
  // when an image failed. At this point the XML is already written, and a failure here restores
  // the memory but does not remove the file.
  const bool imagesSaved = SaveKeyframeImages(m_paths->GetResolvedPath(VUMLTPATH_KEYFRAME));
  if (!ConvertFileNames(true) || !imagesSaved) return restore();
  m_fileName = path;
  return true;
}

// ---------------------------------------------------------------------------
// Targets

int32_t vucTrackingContext::AddTarget(vucTargetConfig* target) {
  if (!target) return -1;
  vucKeyframeManagerConfig* keyframes = target->GetKeyframeManager();
  // Checked before the target is handed over, while a refusal still leaves it with the caller.
  // LoadTargetGeometry will overwrite the keyframes' camera, so keyframes made with a different
  // one are not accepted.
  if (keyframes->GetKeyframeCount() > 0 && !IsProcessCamera(keyframes->GetCamera().current))
    return -1;
  const int32_t index = m_multiTarget->AddTarget(target);
  if (index < 0) return -1;
  LoadTargetGeometry(index);
  return index;
}

bool IsProcessCamera(const vusCameraParameterSet& camera) {
  // A loaded target's keyframes hold the process-wide camera rescaled to the
  // processing size of its file: compare at that size.
  vusCameraParameters process = ProcessCameraParameters();
  const bool resized =
      camera.width != process.current.width || camera.height != process.current.height;
  // Example: with a process camera of 640 x 480 and keyframes of 320 x 240, the copy is rescaled
  // to 320 x 240 and then compared. A camera without a positive size is compared with no
  // rescaling.
  if (resized && camera.width > 0 && camera.height > 0) process.Rescale(camera.width, camera.height);
  return vusCameraParameters::IsEqual(camera, process.current);
}

// The run size counts only when both of its dimensions are positive, and GetProcessingHeight makes
// the same test. A run size of 640 x 0 therefore gives the file's width and height, never a mix of
// the two.
int32_t vucTrackingContext::GetProcessingWidth() const {
  return m_runProcessingWidth > 0 && m_runProcessingHeight > 0
             ? m_runProcessingWidth
             : m_preProcessing->GetRecord().processingWidth;
}

int32_t vucTrackingContext::GetProcessingHeight() const {
  return m_runProcessingWidth > 0 && m_runProcessingHeight > 0
             ? m_runProcessingHeight
             : m_preProcessing->GetRecord().processingHeight;
}

vusCameraParameters vucTrackingContext::GetProcessingCamera() const {
  vusCameraParameters camera = ProcessCameraParameters();
  camera.Rescale(GetProcessingWidth(), GetProcessingHeight());
  return camera;
}

vusCameraParameters vucTrackingContext::GetTrackingCamera() const {
  const int32_t width = GetProcessingWidth(), height = GetProcessingHeight();
  vusCameraParameters camera = GetProcessingCamera();
  if (m_subImage->GetRecord().useSubImageMode) {
    const vucVideoCaptureConfig* capture =
        m_captureChannel >= 0 ? VideoChannelGetConfig(m_captureChannel) : nullptr;
    if (capture && width > 0 && height > 0) {
      // Applied on top of the rescaling. With a capture 1280 wide and a processing width of 640,
      // fx is multiplied by 2. The cast keeps the ratio from being cut to a whole number, so 800
      // over 640 gives 1.25. The principal point is left alone.
      camera.current.fx *= static_cast<double>(capture->width) / width;
      camera.current.fy *= static_cast<double>(capture->height) / height;
    } else {
      LogConsoleProgramError(kNoCaptureForSubImage, m_captureChannel);
    }
  }
  return camera;
}

// A program with further target types overrides this to raise the limit LoadTargetGeometry checks.
int32_t vucTrackingContext::GetLastTargetType() const { return VU_TARGET_UNDEFINED; }

// Works from the sections as they stand, so the processing size, sub-image mode and capture
// channel should be settled before the call; later changes do not reach a target until it is
// called again.
bool vucTrackingContext::LoadTargetGeometry(int32_t index) {
  vucTargetConfig* target = m_multiTarget->GetTarget(index);
  if (!target) return false;
  vucKeyframeManagerConfig* keyframes = target->GetKeyframeManager();
  // Set before the type and the model are checked, so the keyframes have the new camera even when
  // the mesh then fails.
  keyframes->SetCamera(GetTrackingCamera());

  const vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
  std::unique_ptr<vucMesh3D> mesh;
  if (tracking.targetType > GetLastTargetType()) {
    VU_LOG_WARNING("%s", kContextUnknownTargetType);
    return false;
  }
  if (IsPlanarTargetType(tracking.targetType)) {
    mesh = CreatePlaneMesh(tracking.planeWidth, tracking.planeHeight, kContextPlaneCells, kContextPlaneCells);
  } else {
    // The name is opened as it stands in the record, with no path resolution here; during an XML
    // load ConvertFileNames has already made it absolute.
    mesh = LoadMesh(tracking.model);
    if (!mesh) {
      VU_LOG_WARNING(kUnableToLoadGeometry, tracking.model.c_str());
      return false;
    }
  }
  if (!mesh) return false;
  // Passed by reference to the object, and the local mesh is destroyed on return.
  keyframes->SetMesh(*mesh);
  return true;
}

// ---------------------------------------------------------------------------
// File names

namespace {

// Both the conversion and the save's backup use this one list, so a new file name added here is
// converted, written relative and restored together. The order is fixed: capture file, calibration
// file, the models of all targets, then the face-tracking files of all targets.
void AddFileNames(std::vector<FileName>& names, vucPreProcessingConfig& pre, vucGlobalConfig& global,
                  vucMultiTargetConfig& targets) {
  names.push_back({&pre.GetRecord().videoCapFile, VUMLTPATH_ARCONF, "VideoCapFile",
                   "PREPROCESSING", false});
  names.push_back(
      {&global.GetRecord().calibrationFile, VUMLTPATH_CALIB, "CalibrationFile", "GLOBAL", false});
  for (int32_t i = 0; i < targets.GetChildCount(); ++i) {
    vusRUD_TargetTrackingRecord& tracking = targets.GetTarget(i)->GetTargetTracking()->GetRecord();
    // Planar targets get a generated grid and need no model file, so their model name is neither
    // converted nor required.
    if (!IsPlanarTargetType(tracking.targetType))
      names.push_back({&tracking.model, VUMLTPATH_MODEL, "Model", "TARGET_TRACKING", false});
  }
  for (int32_t i = 0; i < targets.GetChildCount(); ++i) {
    vusRUD_FaceTrackingRecord& face = targets.GetTarget(i)->GetFaceTracking()->GetRecord();
    // Each entry pairs a pointer to a name with its key. The pointer is compared with the address
    // of headCascadeClassifier to pick out the one name whose failure may be tolerated.
    for (const auto& f : face.FileNames())
      names.push_back({f.first, VUMLTPATH_FACETRACKING, f.second, "FACE_TRACKING",
                       f.first == &face.headCascadeClassifier});
  }
}

}  // namespace

std::vector<std::string*> vucTrackingContext::FileNames() {
  std::vector<FileName> names;
  AddFileNames(names, *m_preProcessing, *m_global, *m_multiTarget);
  std::vector<std::string*> result;
  for (const FileName& n : names) result.push_back(n.name);
  return result;
}

bool vucTrackingContext::ConvertFileNames(bool absolute) {
  std::vector<FileName> names;
  AddFileNames(names, *m_preProcessing, *m_global, *m_multiTarget);
  for (const FileName& n : names) {
    // Only the model names of non-planar targets are converted when empty.
    const bool always = std::string(n.key) == "Model";
    // An empty optional name is skipped and stays empty. An empty model goes on to the conversion,
    // so whether it is accepted depends on that call.
    if (n.name->empty() && !always) continue;
    // The conversion works in place, so the old text is needed to tell whether a failed call
    // changed the name.
    const std::string before = *n.name;
    const bool converted = absolute ? m_paths->MakeAbsolute(*n.name, n.pathId)
                                    : m_paths->MakeRelative(*n.name, n.pathId);
    if (converted || (n.countOnlyWhenChanged && *n.name == before)) continue;
    WarnNotFilled(n.key, n.section);
    // Names handled before this one stay converted. Callers have to deal with that: a failed Load
    // clears the context and Save restores its backup.
    return false;
  }
  return true;
}

bool vucTrackingContext::LoadKeyframeImages(const std::string& folder) {
  for (int32_t i = 0; i < m_multiTarget->GetChildCount(); ++i)
    if (!m_multiTarget->GetTarget(i)->GetKeyframeManager()->LoadKeyframeImages(folder))
      return false;
  return true;
}

// Unlike loading, this does not stop at the first failure: the remaining targets still write their
// images and the result is false if one of them failed.
bool vucTrackingContext::SaveKeyframeImages(const std::string& folder) const {
  bool saved = true;
  for (int32_t i = 0; i < m_multiTarget->GetChildCount(); ++i)
    saved &= m_multiTarget->GetTarget(i)->GetKeyframeManager()->SaveKeyframeImages(folder);
  return saved;
}

// ---------------------------------------------------------------------------
// Resolvers

namespace {

bool ReadContextSection(const std::string& contextFile, vucConfigSection& section) {
  if (section.LoadFile(contextFile)) return true;
  // A critical error: boxed, then raised.
  VU_REPORT_ERROR(vucRUD_MessageManager::GetTableText(kContextUnableToRead), contextFile.c_str());
  return false;
}

/// The context file's full path: a relative one taken again against its own
/// folder would name another file (its folder twice).
std::string ContextFullPath(const std::string& contextFile) {
  std::string full = contextFile;
  return GetFullPath(full) ? full : contextFile;
}

// Uses a temporary path manager based at the context file's folder, so no loaded context is needed
// or altered. The comma expression only fits ResolveAll into the chain, between setting the base
// and using it.
bool MakeAbsoluteBeside(const std::string& contextFile, std::string& name) {
  auto paths = TrackingPathManagerCreate();
  return paths->SetBaseDirectory(contextFile) && (paths->ResolveAll(), true) &&
         paths->MakeAbsolute(name, VUPATH_BASEPATH);
}

}  // namespace

bool vucTrackingContext::ResolveVideoCapFile(const std::string& contextFile, std::string& name,
                                             bool& isCaptureFile) {
  // Keeps the registry in use while the section holds a binder from it. Declared first, it is
  // destroyed last, after the section.
  vucRUDBinderRegistryUse registry;
  vucPreProcessingConfig pre(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_PREPROCESSING));
  if (!ReadContextSection(contextFile, pre)) return false;
  const std::string self = ContextFullPath(contextFile);
  name = pre.GetRecord().videoCapFile.empty() ? self : pre.GetRecord().videoCapFile;
  MakeAbsoluteBeside(self, name);
  // Only a different XML file gives false. "other.xml" gives false and "clip.avi" gives true; with
  // no VideoCapFile the name is the context file itself, which gives true although it may end in
  // ".xml".
  isCaptureFile = !(WildcardMatchNoCase(name, "*.xml") && name != self);
  return true;
}

// Reads the GLOBAL section alone, so the caller learns the calibration file without loading
// targets or changing the process-wide camera through a context.
bool vucTrackingContext::ResolveCalibrationFile(const std::string& contextFile, std::string& name) {
  vucRUDBinderRegistryUse registry;
  vucGlobalConfig global;
  if (!ReadContextSection(contextFile, global)) return false;
  const std::string self = ContextFullPath(contextFile);
  name = global.GetRecord().calibrationFile.empty() ? self : global.GetRecord().calibrationFile;
  MakeAbsoluteBeside(self, name);
  return true;
}
