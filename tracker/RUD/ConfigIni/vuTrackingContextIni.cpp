/*
 * Loads, saves, compares and copies a set-up held as a main form with target forms one level below
 * it. Each form builds its own sections into m_own and works through a second set of pointers, the
 * sections in use, which in a target form may point into its parent; the parent must therefore
 * outlive it. Load points these back to the own sections, reads the file, and lets Finish inherit
 * sections, make file names absolute, load the target forms and read the keyframe list, in that
 * order.
 */
#include "tracker/RUD/ConfigIni/vuTrackingContextIni.h"

#include <algorithm>

#include "core/Configuration/vuPathManager.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuFile.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/ConfigIni/vuIniSectionFile.h"

#include <cstdio>

namespace {

constexpr int32_t kIniNotFilledCorrectly = 115;

/// A file name that cannot be made absolute is a critical error: boxed, then raised.
bool NotFilled(const std::string& key, const char* section) {
  VU_REPORT_ERROR(vucRUD_MessageManager::GetTableText(kIniNotFilledCorrectly),
                  key.c_str(), section);
  return false;
}

// Registers the section with the manager and notes it in m_own, where its position is the index
// UseOwnSections reads it back by.
template <class T>
T* Own(vucConfigManager& manager, T* section, std::vector<vucConfigSection*>& own) {
  manager.AddSection(section);
  own.push_back(section);
  return section;
}

}  // namespace

std::string vuRUD::LastPathComponent(const std::string& path) {
  // Trailing separators are passed over first: for "cfg/left/" end is 7 and start 3, so four
  // characters from 4 on give "left". A path of separators alone gives an empty string.
  size_t end = path.find_last_not_of("\\/");
  if (end == std::string::npos) return std::string();
  const size_t start = path.find_last_of("\\/", end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

vucTrackingContextIni::vucTrackingContextIni(vucTrackingContextIni* parent) : m_parent(parent) {
  // Taken before the first GetBinder call below and given back in the destructor.
  vucRUDBinderRegistry::AddRef();
  // The order of these calls fixes the indices in UseOwnSections; a new section needs its place in
  // both, and in SectionsInUse.
  Own(*this, new vucGlobalConfig(), m_own);
  Own(*this,
      RUD_CreateSection<vucPreProcessingConfig>(
          VU_RUD_BINDER_PREPROCESSING, vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_PREPROCESSING)),
      m_own);
  Own(*this, new vucRUD_NetworkConfig(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_NETWORK)), m_own);
  Own(*this, new vucFilteringConfig(), m_own);
  Own(*this, new vucRenderingConfig(), m_own);
  Own(*this, new vucAutoInitializationConfig(), m_own);
  Own(*this, new vucRUD_ProcessConfig(), m_own);
  Own(*this, new vucSubImageConfig(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_SUBIMAGE)), m_own);
  Own(*this, new vucTargetTrackingConfigIni(), m_own);
  Own(*this, new vucFaceTrackingConfig(), m_own);
  Own(*this, new vucInitializationConfig(), m_own);
  Own(*this, new vucInterestPointsConfig(), m_own);
  Own(*this, new vucCorrelationConfig(), m_own);
  Own(*this, new vucMinimizationConfig(), m_own);
  Own(*this, new vucMoveDetectorConfig(), m_own);
  Own(*this, new vucPointingDetectionConfig(), m_own);
  Own(*this, new vucFileInfoConfig(), m_own);
  Own(*this, TrackingPathManagerCreate().release(), m_own);
  Own(*this, new vucMultiTargetConfigIni(), m_own);
  UseOwnSections();
}

vucTrackingContextIni::~vucTrackingContextIni() {
  // Target forms go first, as they point at this form's sections; the registry is released last,
  // after the sections that were built with its binders.
  m_targetForms.clear();
  while (GetSectionCount() > 0) RemoveSection(GetSectionCount() - 1);
  vucRUDBinderRegistry::Release();
}

// Also undoes InheritSections. An index that does not match the constructor's order makes the
// dynamic_cast give null, not a wrong type: m_own[7] must be the eighth section added, the
// sub-image one.
void vucTrackingContextIni::UseOwnSections() {
  m_global = dynamic_cast<vucGlobalConfig*>(m_own[0]);
  m_preProcessing = dynamic_cast<vucPreProcessingConfig*>(m_own[1]);
  m_network = dynamic_cast<vucRUD_NetworkConfig*>(m_own[2]);
  m_filtering = dynamic_cast<vucFilteringConfig*>(m_own[3]);
  m_rendering = dynamic_cast<vucRenderingConfig*>(m_own[4]);
  m_autoInit = dynamic_cast<vucAutoInitializationConfig*>(m_own[5]);
  m_process = dynamic_cast<vucRUD_ProcessConfig*>(m_own[6]);
  m_subImage = dynamic_cast<vucSubImageConfig*>(m_own[7]);
  m_targetTracking = dynamic_cast<vucTargetTrackingConfigIni*>(m_own[8]);
  m_faceTracking = dynamic_cast<vucFaceTrackingConfig*>(m_own[9]);
  m_initialization = dynamic_cast<vucInitializationConfig*>(m_own[10]);
  m_interestPoints = dynamic_cast<vucInterestPointsConfig*>(m_own[11]);
  m_correlation = dynamic_cast<vucCorrelationConfig*>(m_own[12]);
  m_minimization = dynamic_cast<vucMinimizationConfig*>(m_own[13]);
  m_moveDetector = dynamic_cast<vucMoveDetectorConfig*>(m_own[14]);
  m_pointingDetection = dynamic_cast<vucPointingDetectionConfig*>(m_own[15]);
  m_fileInfo = dynamic_cast<vucFileInfoConfig*>(m_own[16]);
  m_paths = dynamic_cast<vucPathManager*>(m_own[17]);
  m_multiTarget = dynamic_cast<vucMultiTargetConfigIni*>(m_own[18]);
}

void vucTrackingContextIni::Clear() {
  m_fileName.clear();
  // The child forms stay, cleared: only a load drops them.
  for (auto& form : m_targetForms) form->Clear();
  ResetAll();
  // A target form lets go of its parent's sections here and is back on its own.
  UseOwnSections();
}

vucTrackingContextIni* vucTrackingContextIni::GetTargetForm(int32_t index) {
  // Climbs to the root first, so an index asked of a target form counts the root's forms, not its
  // own.
  vucTrackingContextIni* root = this;
  while (root->m_parent) root = root->m_parent;
  if (root->m_targetForms.empty()) return root;
  if (index < 0 || index >= root->GetTargetFormCount()) return nullptr;
  return root->m_targetForms[index].get();
}

bool vucTrackingContextIni::Load(const std::string& path) {
  // Set before the reading because Finish builds the target file names from it.
  m_fileName = path;
  m_targetForms.clear();
  // InheritSections asks the pointers in use whether they were loaded, so after an earlier load
  // they must point at the own sections again.
  UseOwnSections();
  if (!m_paths->SetBaseDirectory(path) || !LoadIniSections(*this, path) || !Finish()) {
    Clear();
    return false;
  }
  m_fileName = path;
  return true;
}

// The first eight sections always come from the parent, even when the target's file holds them;
// the next eight only when it does not. File information, paths and the target list stay the
// form's own.
void vucTrackingContextIni::InheritSections() {
  if (m_parent) {
    m_global = m_parent->m_global;
    m_preProcessing = m_parent->m_preProcessing;
    m_network = m_parent->m_network;
    m_filtering = m_parent->m_filtering;
    m_rendering = m_parent->m_rendering;
    m_autoInit = m_parent->m_autoInit;
    m_process = m_parent->m_process;
    m_subImage = m_parent->m_subImage;
    if (!m_targetTracking->IsLoaded()) m_targetTracking = m_parent->m_targetTracking;
    if (!m_faceTracking->IsLoaded()) m_faceTracking = m_parent->m_faceTracking;
    if (!m_initialization->IsLoaded()) m_initialization = m_parent->m_initialization;
    if (!m_interestPoints->IsLoaded()) m_interestPoints = m_parent->m_interestPoints;
    if (!m_correlation->IsLoaded()) m_correlation = m_parent->m_correlation;
    if (!m_minimization->IsLoaded()) m_minimization = m_parent->m_minimization;
    if (!m_moveDetector->IsLoaded()) m_moveDetector = m_parent->m_moveDetector;
    if (!m_pointingDetection->IsLoaded()) m_pointingDetection = m_parent->m_pointingDetection;
  }
}

bool vucTrackingContextIni::Finish() {
  // Before the file names: the names in inherited sections are the parent's, which it converted
  // before it began to load targets.
  InheritSections();
  if (!MakeFileNamesAbsolute()) return false;

  // Only a main form loads targets, so the tree stays one level deep; a MULTI_TARGET section in a
  // target's file is reset below.
  if (!m_parent && m_multiTarget->IsLoaded()) {
    std::string mainName;
    GetFileNameFromPath(m_fileName, mainName, true);
    const vusRUD_MultiTargetIniRecord& targets = m_multiTarget->GetRecord();
    for (int32_t i = 0; i < targets.targetNumber && i < VU_INI_TARGET_COUNT; ++i) {
      auto form = std::make_unique<vucTrackingContextIni>(this);
      // The folder name already ends in a separator: "cfg/left/" and "tracker.ini" give
      // "cfg/left/tracker.ini".
      const std::string file = targets.targetName[i] + mainName;
      if (!form->Load(file)) return false;
      m_targetForms.push_back(std::move(form));
    }
  } else {
    m_multiTarget->Reset();
  }
  return m_targetTracking->ReadKeyframeList();
}

bool vucTrackingContextIni::MakeFileNamesAbsolute() {
  vucPathManager& paths = *m_paths;
  auto convert = [&](std::string& name, const char* id) { return paths.MakeAbsolute(name, id); };

  std::string& video = m_preProcessing->GetRecord().videoCapFile;
  // A target form shares this section with the main form, which has converted the name already.
  if (!m_parent && !video.empty() && !convert(video, VUMLTPATH_ARCONF))
    return NotFilled("VideoCapFile", "PREPROCESSING");
  if (!convert(m_global->GetRecord().calibrationFile, VUMLTPATH_CALIB))
    return NotFilled("CalibrationFile", "GLOBAL");

  // A target form converts the model of a model target alone; the main form
  // always tries, and a failure counts only for its own single model target.
  vusRUD_TargetTrackingIniRecord& tracking = m_targetTracking->GetRecord();
  const bool modelTarget = !IsPlanarTargetType(tracking.targetType);
  const bool modelConverted =
      (m_parent && !modelTarget) || convert(tracking.model, VUMLTPATH_MODEL);
  // With several targets the main form's own model may fail, as each target form is checked by
  // itself.
  const bool modelRequired = modelTarget && (m_parent || !m_multiTarget->IsLoaded());
  if (!modelConverted && modelRequired) return NotFilled("Model", "TARGET_TRACKING");
  if (!convert(tracking.keyframesFile, VUMLTPATH_KEYFRAME))
    return NotFilled("KeyframesFile", "TARGET_TRACKING");

  vusRUD_AutoInitializationRecord& autoInit = m_autoInit->GetRecord();
  // Names of a feature that is switched off are neither converted nor checked.
  if (autoInit.useObjectDetectionForAutoInit &&
      !convert(autoInit.fileModelsAndParameters, VUMLTPATH_AUTOINIT))
    return NotFilled("FileModelsAndParameters", "AUTO_INITIALIZATION");
  vusRUD_PointingDetectionRecord& pointing = m_pointingDetection->GetRecord();
  if (pointing.usePointingDetection &&
      !convert(pointing.filePointingDetectionParam, VUMLTPATH_POINTINGDETECTION))
    return NotFilled("FilePointingDetectionParam", "POINTING_DETECTION");

  if (!m_parent && m_multiTarget->IsLoaded()) {
    vusRUD_MultiTargetIniRecord& targets = m_multiTarget->GetRecord();
    for (int32_t i = 0; i < targets.targetNumber && i < VU_INI_TARGET_COUNT; ++i) {
      std::string& name = targets.targetName[i];
      // The separator marks the name as a folder before the conversion; an empty name becomes "/".
      if (name.empty() || (name.back() != '\\' && name.back() != '/')) name += '/';
      if (!convert(name, VUMLTPATH_MULTITARGET))
        return NotFilled("targetName" + std::to_string(i + 1), "MULTI_TARGET");
      // Finish appends the file name directly, so the separator must be there after the conversion
      // too.
      EnsureTrailingSeparator(name);
    }
  }

  vusRUD_FaceTrackingRecord& face = m_faceTracking->GetRecord();
  for (const auto& f : face.FileNames()) {
    if (f.first->empty()) continue;
    // Kept to see whether a failed conversion changed the name. The head cascade alone is let
    // through after a failure, and only with its name untouched.
    const std::string before = *f.first;
    if (convert(*f.first, VUMLTPATH_FACETRACKING)) continue;
    if (f.first == &face.headCascadeClassifier && *f.first == before) continue;
    return NotFilled(f.second, "FACE_TRACKING");
  }
  return true;
}

// The fixed order puts the same kind of section at the same position in any two forms, which
// assignment and IsEqual rely on for their pairs.
std::vector<vucConfigSection*> vucTrackingContextIni::SectionsInUse() const {
  return {m_global,         m_preProcessing,  m_network,        m_filtering,     m_rendering,
          m_autoInit,       m_process,        m_subImage,       m_targetTracking, m_faceTracking,
          m_initialization, m_interestPoints, m_correlation,    m_minimization,  m_moveDetector,
          m_pointingDetection, m_fileInfo,    m_paths,          m_multiTarget};
}

bool vucTrackingContextIni::Save(const std::string& path) {
  for (auto& form : m_targetForms)
    if (!form->Save(form->GetFileName())) return false;
  vuFilePtr file(std::fopen(path.c_str(), "w"));
  if (!file) return false;
  for (vucConfigSection* section : SectionsInUse()) {
    // A section a target form takes from the main form is the main file's.
    if (std::find(m_own.begin(), m_own.end(), section) == m_own.end()) continue;
    if (!WriteIniSection(file.get(), *section)) return false;
  }
  // Buffered text may reach the disk only now, so the result counts. The release keeps vuFilePtr
  // from closing the file again.
  if (std::fclose(file.release()) != 0) return false;
  m_fileName = path;
  return true;
}

vucTrackingContextIni& vucTrackingContextIni::operator=(const vucTrackingContextIni& other) {
  if (&other == this) return *this;
  *m_paths = *other.m_paths;
  // Copied by name, so they are covered even if the loop's cast does not reach them.
  m_preProcessing->CopyFrom(*other.m_preProcessing);
  m_subImage->CopyFrom(*other.m_subImage);
  m_network->CopyFrom(*other.m_network);
  const std::vector<vucConfigSection*> mine = SectionsInUse(), theirs = other.SectionsInUse();
  for (size_t i = 0; i < mine.size(); ++i) {
    auto* a = dynamic_cast<vucRUD_Section*>(mine[i]);
    auto* b = dynamic_cast<const vucRUD_Section*>(theirs[i]);
    // Two target forms of one parent share sections; such a pair is the same object and is left
    // alone.
    if (a && b && a != b) a->CopyFrom(*b);
  }
  return *this;
}

bool vucTrackingContextIni::IsEqual(const vucTrackingContextIni& other) const {
  const std::vector<vucConfigSection*> mine = SectionsInUse(), theirs = other.SectionsInUse();
  // File names and target forms do not count. In the loop a pair is passed over when either cast
  // fails.
  if (!m_paths->IsEqual(*other.m_paths) || !(*m_preProcessing == *other.m_preProcessing) ||
      !(*m_subImage == *other.m_subImage) || !(*m_network == *other.m_network))
    return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    auto* a = dynamic_cast<const vucRUD_Section*>(mine[i]);
    auto* b = dynamic_cast<const vucRUD_Section*>(theirs[i]);
    if (a && b && !a->IsEqual(*b)) return false;
  }
  return true;
}
