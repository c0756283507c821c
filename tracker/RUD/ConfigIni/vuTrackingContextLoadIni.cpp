// vucTrackingContext from the INI form: targets and keyframes assembled from
// the target forms, keyframe files, pointing pages and the auto-initialisation
// file, then written out as "tracker.xml".

#include <opencv2/core/core_c.h>

#include <set>

#include "core/Base/vuString.h"
#include "core/Config/vuCameraParameters.h"
#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Error/vuFailureCause.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuPointingPage.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/ConfigIni/vuAutoInitFile.h"
#include "tracker/RUD/ConfigIni/vuTrackingContextIni.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"

namespace {

const char* const kImageNotLoaded = "AutoInit parsing : could not load the image \"%s\"\n";
const char* const kNoKeyframeOrImage = "\"%s\": a block names neither keyframe nor image\n";
const char* const kTrackerXml = "tracker.xml";
constexpr int32_t kInterestPointsFactor = 25;
constexpr int kLoadImageAsStored = -1;

// Works on a copy, so names can be compared without regard to case and stay as written.
std::string Upper(std::string text) {
  ToUpperString(text);
  return text;
}

/// The keyframe name of the INI form: the file name, after "<target>_" when
/// the set-up has several target forms.
std::string KeyframeName(vucTrackingContextIni& ini, int32_t target, const std::string& file) {
  if (ini.GetTargetFormCount() == 0) return file;
  // "cfg/left/" and "kf1.xml" give "left_kf1.xml", which keeps files of the same name in two
  // target folders apart.
  return vuRUD::LastPathComponent(ini.GetMultiTarget()->GetRecord().targetName[target]) + "_" + file;
}

/// A keyframe description of the process-wide camera (values as set), the
/// pose and image given and the target's shared mesh.
vusKeyframeDesc MakeDesc(const std::string& name, const double rotation[9],
                         const double translation[3], const IplImage* image,
                         vucKeyframeManagerConfig& keyframes) {
  vusKeyframeDesc desc;
  desc.name = name;
  desc.active = true;
  desc.SetCamera(ProcessCameraParameters().calibrated);
  desc.SetRotation(rotation);
  desc.SetTranslation(translation);
  desc.SetImage(image);
  // Points into the target's keyframe manager, so the description must not outlive it.
  desc.mesh = &keyframes.GetMesh();
  return desc;
}

/// Reads a keyframe file with its image into a description.
bool ReadKeyframeDesc(const std::string& file, const std::string& name,
                      vucKeyframeManagerConfig& keyframes, vusKeyframeDesc& desc) {
  FptProjectionMatrix pose;
  IplImage* image = nullptr;
  if (!ReadKeyframeFile(pose, file, image)) return false;
  desc = MakeDesc(name, pose.R, pose.T, image, keyframes);
  // The image belongs to this function and goes as soon as the description is filled.
  cvReleaseImage(&image);
  return true;
}

/// Whether the KEYFRAME section stores the keyframes' region-of-interest
/// flag: only there does the INI form's UseOfflineKeyframesModelROI reach the
/// keyframes, or the written "tracker.xml" would read back as another set-up.
bool KeyframeSectionKeepsRoi() {
  // Without a binder for the section the answer is no, and the descriptions keep their own
  // default.
  const vucConfigBinder* binder = vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_KEYFRAME);
  return binder && binder->FindParameter("ComputeIP_OnROI");
}

// The first page of that name wins, case aside; a page without a keyframe never matches. The
// result points into pages and lives as long as its page.
const vusPointingPage* FindPage(const vusPointingPageList& pages, const std::string& keyframe) {
  for (const auto& page : pages)
    if (!page->Keyframe.empty() && Upper(page->Keyframe) == Upper(keyframe)) return page.get();
  return nullptr;
}

bool HasKeyframeNamed(vucKeyframeManagerConfig& keyframes, const std::string& name) {
  for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) {
    const vusKeyframeDesc* desc = keyframes.GetKeyframeDesc(k);
    if (desc && Upper(desc->name) == Upper(name)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<vucTrackingContextIni> vucTrackingContext::CreateIniForm() {
  return std::make_unique<vucTrackingContextIni>();
}

bool vucTrackingContext::LoadIni(const std::string& path) {
  // The form lives only for this call, so LoadFromIniForm has to take over the values, not keep
  // pointers into it.
  std::unique_ptr<vucTrackingContextIni> form = CreateIniForm();
  if (!form->Load(path)) return false;
  return LoadFromIniForm(*form);
}

// Builds the context in stages: shared sections, targets, geometry, keyframes,
// auto-initialisation, then the XML file. The first failure returns at once and leaves the
// finished stages in place.
bool vucTrackingContext::LoadFromIniForm(vucTrackingContextIni& ini) {

  m_fileInfo->CopyFrom(*ini.GetFileInfo());
  m_process->CopyFrom(*ini.GetProcess());
  *m_paths = *ini.GetPaths();
  // Comes before the steps below that ask m_paths for absolute names.
  m_paths->ResolveAll();
  m_subImage->CopyFrom(*ini.GetSubImage());
  m_preProcessing->CopyFrom(*ini.GetPreProcessing());
  m_rendering->CopyFrom(*ini.GetRendering());
  m_global->CopyFrom(*ini.GetGlobal());
  m_filtering->CopyFrom(*ini.GetFiltering());
  m_network->CopyFrom(*ini.GetNetwork());
  m_multiTarget->ClearElements();
  m_multiTarget->GetRecord().nbMaxTargetToTrack = ini.GetMultiTarget()->GetRecord().nbMaxTargetToTrack;
  CopyIniSections(ini);

  const int32_t targetCount = ini.GetMultiTarget()->GetRecord().targetNumber;
  for (int32_t i = 0; i < targetCount; ++i) {
    // Without target forms this is ini itself, so one loop serves a single target as well; null
    // means the index lies beyond the loaded forms.
    vucTrackingContextIni* g = ini.GetTargetForm(i);
    if (!g) return false;
    auto target = std::make_unique<vucTargetConfig>();
    target->GetRecord().targetName =
        vuRUD::LastPathComponent(ini.GetMultiTarget()->GetRecord().targetName[i]);
    g->GetTargetTracking()->CopyToXmlSection(*target->GetTargetTracking());
    target->GetAutoInitialization()->CopyFrom(*g->GetAutoInitialization());
    target->GetFaceTracking()->CopyFrom(*g->GetFaceTracking());
    target->GetInitialization()->CopyFrom(*g->GetInitialization());
    target->GetInterestPoints()->CopyFrom(*g->GetInterestPoints());
    target->GetCorrelation()->CopyFrom(*g->GetCorrelation());
    target->GetMinimization()->CopyFrom(*g->GetMinimization());
    target->GetMoveDetector()->CopyFrom(*g->GetMoveDetector());
    target->GetPointingDetection()->CopyFrom(*g->GetPointingDetection());
    CopyIniTargetSections(*target, *g);
    // Ownership passes on only after AddTarget succeeds: until the release the unique_ptr still
    // frees the target, while this pointer stays usable afterwards.
    vucTargetConfig* added = target.get();
    if (m_multiTarget->AddTarget(added) < 0) return false;
    target.release();
    --m_multiTarget->GetRecord().nbMaxTargetToTrack;
    // Changes the added target alone, not the form: 40 in the INI file becomes 1000 here.
    added->GetInterestPoints()->GetRecord().interestPointsMaxNumber *= kInterestPointsFactor;
    // For this target type the face detector is on, whatever the INI section says.
    if (g->GetTargetTracking()->GetRecord().targetType == VU_TARGET_FACE_AUTOINIT)
      added->GetFaceTracking()->GetRecord().useFaceDetector = true;
  }

  // A loop of its own: every target exists by now, and the keyframes made next point at their
  // target's mesh.
  for (int32_t i = 0; i < m_multiTarget->GetChildCount(); ++i)
    if (!LoadTargetGeometry(i)) return false;

  const bool keepsRoi = KeyframeSectionKeepsRoi();
  for (int32_t n = 0; n < m_multiTarget->GetChildCount(); ++n) {
    vucTrackingContextIni* g = ini.GetTargetForm(n);
    vucKeyframeManagerConfig& keyframes = *m_multiTarget->GetTarget(n)->GetKeyframeManager();
    const bool pointing = g->GetPointingDetection()->GetRecord().usePointingDetection;
    // Stays empty when pointing detection is off, so the loop over the other pages then does
    // nothing. The set used holds pointers to its pages, so the list must not lose any while that
    // set is in use.
    vusPointingPageList pages;
    if (pointing && !LoadPointingDetectionFile(*g, pages)) return false;

    std::string folder = "./";
    // Asked of the target form's own path section, not of m_paths, since each form sets its base
    // directory from its own file.
    if (!g->GetPaths()->MakeAbsolute(folder, VUMLTPATH_KEYFRAME)) return false;
    EnsureTrailingSeparator(folder);
    const std::vector<std::string>& list = g->GetTargetTracking()->GetRecord().keyframeList;
    std::set<const vusPointingPage*> used;
    for (const std::string& entry : list) {
      // Only the naming drops the folders: "sub/kf1.xml" is read from that subfolder but named
      // "kf1.xml".
      const std::string file = vuRUD::LastPathComponent(entry);
      vusKeyframeDesc desc;
      if (!ReadKeyframeDesc(folder + entry, KeyframeName(ini, n, file), keyframes, desc))
        return false;
      if (keepsRoi)
        desc.computeIpOnRoi = g->GetTargetTracking()->GetRecord().useOfflineKeyframesModelROI;
      // Pages name keyframe files: they are matched by file, not by the
      // target-prefixed keyframe name.
      if (const vusPointingPage* page = pointing ? FindPage(pages, file) : nullptr) {
        desc.SetPointingRecord(*page);
        desc.pointing->IsPointingDetectionKeyframe = true;
        used.insert(page);
      }
      if (keyframes.AddKeyframe(desc) < 0) return false;
    }
    // Every other page adds its keyframe once, unless a keyframe of that name
    // is there already (listed, or added by an earlier page).
    for (const auto& page : pages) {
      if (used.count(page.get())) continue;
      const std::string name = KeyframeName(ini, n, page->Keyframe);
      // Catches a second page for the same keyframe: FindPage gives only the first, so the second
      // never gets into used.
      if (HasKeyframeNamed(keyframes, name)) continue;
      vusKeyframeDesc desc;
      if (!ReadKeyframeDesc(folder + page->Keyframe, name, keyframes, desc)) return false;
      // Keyframes known from a page alone go in inactive, unlike the listed ones, which keep the
      // true from MakeDesc.
      desc.active = false;
      desc.SetPointingRecord(*page);
      if (keyframes.AddKeyframe(desc) < 0) return false;
    }
  }

  // After the keyframes, because a block is first matched against those already there. The main
  // form's section speaks for all targets, which share it.
  if (ini.GetAutoInitialization()->GetRecord().useObjectDetectionForAutoInit &&
      !LoadAutoInitFile(ini))
    return false;

  std::string xml = kTrackerXml;
  if (!m_paths->MakeAbsolute(xml, VUPATH_BASEPATH)) return false;
  if (Save(xml)) return true;
  // The INI form goes on as this XML form written beside it: a folder that
  // takes no file (read-only) ends the load here, not in the INI file.
  if (FailureCause().empty()) {
    // Save may have given a cause already; this text only fills the gap.
    const std::string& iniFile = ini.GetFileName();
    SetFailureCause(xml + ": it cannot be written, and " +
                    (iniFile.empty() ? std::string("the INI form") : iniFile) +
                    " is read through it: the folder must be writable");
  }
  return false;
}

bool vucTrackingContext::LoadPointingDetectionFile(vucTrackingContextIni& form,
                                                   vusPointingPageList& pages) {
  pages.clear();
  return ReadPointingDetectionFile(
      form.GetPointingDetection()->GetRecord().filePointingDetectionParam, pages);
}

// Spreads the blocks of the file over the planar auto-init targets, and for each either completes
// a keyframe already present or makes a new one.
bool vucTrackingContext::LoadAutoInitFile(vucTrackingContextIni& ini) {
  const std::string& file = ini.GetAutoInitialization()->GetRecord().fileModelsAndParameters;
  vusPlanarDetectorParamsList blocks;
  if (!ReadAutoInitFile(file, blocks)) return false;

  // Holds positions in m_multiTarget; other target types are left out and no block reaches them.
  std::vector<int32_t> targets;
  for (int32_t i = 0; i < m_multiTarget->GetChildCount(); ++i)
    if (m_multiTarget->GetTarget(i)->GetTargetTracking()->GetRecord().targetType ==
        VU_TARGET_PLANAR_AUTOINIT)
      targets.push_back(i);

  std::string baseFolder = "./";
  if (!m_paths->MakeAbsolute(baseFolder, VUPATH_BASEPATH)) return false;
  EnsureTrailingSeparator(baseFolder);
  // Keyframe files are looked up from the base folder, images from the folder of the
  // auto-initialisation file.
  std::string aiFolder = file;
  if (!GetFullDirectoryPath(aiFolder)) return false;

  // Applies a block to target n: attaches it to the keyframe it names, or
  // makes that keyframe. added tells whether a keyframe was made.
  auto apply = [&](const vucPlanarDetectorParams& block, int32_t n, bool& added) {
    added = false;
    vucKeyframeManagerConfig& keyframes = *m_multiTarget->GetTarget(n)->GetKeyframeManager();
    if (!block.Keyframe.empty()) {
      for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) {
        vusKeyframeDesc* desc = keyframes.GetKeyframeDesc(k);
        // With several targets the keyframes carry a prefix, so for target "left" a block may say
        // "kf1.xml" or "left_kf1.xml" for the same one. The first match ends the search.
        if (Upper(desc->name) == Upper(block.Keyframe) ||
            Upper(desc->name) == Upper(KeyframeName(ini, n, block.Keyframe))) {
          desc->SetDetectorParams(block);
          return true;
        }
      }
    }
    vusKeyframeDesc desc;
    // The keyframe is preferred; the image name counts only when no keyframe is given.
    const std::string name = block.Keyframe.empty() ? block.ImageName : block.Keyframe;
    if (!block.Keyframe.empty()) {
      if (!ReadKeyframeDesc(baseFolder + block.Keyframe, KeyframeName(ini, n, name), keyframes,
                            desc))
        return false;
    } else if (!block.ImageName.empty()) {
      IplImage* image = nullptr;
      if (!LoadImage(aiFolder + block.ImageName, image, kLoadImageAsStored)) {
        LogConsoleProgramError(kImageNotLoaded, (aiFolder + block.ImageName).c_str());
        return false;
      }
      // An image brings no pose, so the keyframe gets zeros for both parts; the nine also cover
      // the translation, which takes three.
      const double zeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
      desc = MakeDesc(KeyframeName(ini, n, name), zeros, zeros, image, keyframes);
      cvReleaseImage(&image);
    } else {
      std::string path = file;
      // A failed call may have changed path, so the message goes back to the name as given.
      if (!GetFullPath(path)) path = file;
      LogConsoleProgramError(kNoKeyframeOrImage, path.c_str());
      return false;
    }
    desc.SetDetectorParams(block);
    if (keyframes.AddKeyframe(desc) < 0) return false;
    added = true;
    return true;
  };

  bool added = false;
  // Equal counts pair them in order: the first block with the first target, the second with the
  // second. Otherwise every block goes to every target: 3 blocks and 2 targets make 6 calls, and
  // no targets make none.
  if (targets.size() == blocks.size()) {
    for (size_t k = 0; k < blocks.size(); ++k)
      if (!apply(*blocks[k], targets[k], added)) return false;
  } else {
    for (const auto& block : blocks)
      for (int32_t n : targets)
        if (!apply(*block, n, added)) return false;
  }
  return true;
}
