/*
 * Defines the sections a tracking context holds once, each as a small config class over a plain
 * record and a binder that maps key names to the record's fields. A config names its section and
 * its registry index; the matching binder declares keys, defaults and ranges in DeclareKeys, which
 * accepts a null record. Binder constructors first set the members that DeclareKeys reads and then
 * call DeclareParameters. FILE_INFO also adjusts its record around loads and saves, and the INI
 * form of MULTI_TARGET can write itself to a text file.
 */
#include "tracker/RUD/Config/vuRUD_ContextSections.h"

#include <cstdio>

#include "core/System/vuFile.h"

namespace {
const char* const kUnknownVersion = "Unknown";
}  // namespace

// ---------------------------------------------------------------------------
// FILE_INFO

vucFileInfoConfig::vucFileInfoConfig()
    : vucRUD_RecordConfig("FILE_INFO", VU_RUD_BINDER_FILE_INFO) {}

// The two values are stored after the base call, so they stand whatever that call left in the
// record.
void vucFileInfoConfig::BeginLoad() {
  vucRUD_RecordConfig::BeginLoad();
  GetRecord().type = VU_FILE_INFO_UNKNOWN;
  GetRecord().version = kUnknownVersion;
}

// The defaults go into the record itself before the base call, so a caller that reads the record
// after a save no longer finds the loaded type and version.
void vucFileInfoConfig::BeginSave() {
  ApplyDefaults();
  vucRUD_RecordConfig::BeginSave();
}

// DeclareKeys uses m_version as a default, so it is set before DeclareParameters runs. That call
// sits here and not in a base constructor, from which a virtual call could not reach this class.
vucFileInfoBinder::vucFileInfoBinder(const char* version)
    : m_version(version ? version : VU_FILE_INFO_VERSION) {
  // The names are added in the order of the VU_FILE_INFO_ codes 0, 1 and 2; keep both lists in
  // step.
  m_types.Add("UNKNOWN");
  m_types.Add("DODURARAR_EVIV");
  m_types.Add("DIDUVEZEVU_VEDI");
  DeclareParameters();
}

void vucFileInfoBinder::DeclareKeys(vusRUD_FileInfoRecord* r) {
  using R = vusRUD_FileInfoRecord;
  KeyEnum("Type", RUD_Field(r, &R::type), m_types, VU_FILE_INFO_DIDUVEZEVU_VEDI);
  Key("Version", RUD_Field(r, &R::version), m_version.c_str());
}

// ---------------------------------------------------------------------------
// PROCESS

vucRUD_ProcessConfig::vucRUD_ProcessConfig()
    : vucRUD_RecordConfig("PROCESS", VU_RUD_BINDER_PROCESS) {}

vucRUD_ProcessBinder::vucRUD_ProcessBinder() { DeclareParameters(); }

// The defaults repeat the member initialisers of the record, so change a value in both places.
void vucRUD_ProcessBinder::DeclareKeys(vusRUD_ProcessRecord* r) {
  using R = vusRUD_ProcessRecord;
  Key("priority_class", RUD_Field(r, &R::priorityClass), 0);
  Key("priority", RUD_Field(r, &R::priority), 0);
  Key("cpu", RUD_Field(r, &R::cpu), -1);
}

// ---------------------------------------------------------------------------
// RENDERING

vucRenderingConfig::vucRenderingConfig()
    : vucRUD_RecordConfig("RENDERING", VU_RUD_BINDER_RENDERING) {}

vucRUD_RenderingBinder::vucRUD_RenderingBinder() { DeclareParameters(); }

void vucRUD_RenderingBinder::DeclareKeys(vusRUD_RenderingRecord* r) {
  using R = vusRUD_RenderingRecord;
  Key("ShowWireframeOnInit", RUD_Field(r, &R::showWireframeOnInit), false);
  Key("ShowVRMLOnInit", RUD_Field(r, &R::showVRMLOnInit), false);
  Key("WireFrameLineWidth", RUD_Field(r, &R::wireFrameLineWidth), 1.5);
  Key("HighQuality", RUD_Field(r, &R::highQuality), false);
  Key("FrontClippingPlane", RUD_Field(r, &R::frontClippingPlane), 0.1);
  Key("BackClippingPlane", RUD_Field(r, &R::backClippingPlane), 800.0);
}

// ---------------------------------------------------------------------------
// GLOBAL

vucGlobalConfig::vucGlobalConfig() : vucRUD_RecordConfig("GLOBAL", VU_RUD_BINDER_GLOBAL) {}

// m_logWindow is the default of the LogWindow key and must hold its value before the keys are
// declared.
vucGlobalBinder::vucGlobalBinder(bool logWindow) : m_logWindow(logWindow) { DeclareParameters(); }

void vucGlobalBinder::DeclareKeys(vusRUD_GlobalRecord* r) {
  using R = vusRUD_GlobalRecord;
  Key("DoTrackingInit", RUD_Field(r, &R::doTrackingInit), true);
  Key("StepByStep", RUD_Field(r, &R::stepByStep), false);
  Key("CalibrationFile", RUD_Field(r, &R::calibrationFile), "");
  Key("GlobalPerformances", RUD_Field(r, &R::globalPerformances), false);
  Key("DisplayPerformances", RUD_Field(r, &R::displayPerformances), false);
  Key("GlobalStatistics", RUD_Field(r, &R::globalStatistics), false);
  Key("AdvancedStatistics", RUD_Field(r, &R::advancedStatistics), false);
  Key("UseFollowingRandomSeed", RUD_Field(r, &R::useFollowingRandomSeed), 0u);
  Key("LogWindow", RUD_Field(r, &R::logWindow), m_logWindow);
}

// ---------------------------------------------------------------------------
// FILTERING

vucFilteringConfig::vucFilteringConfig()
    : vucRUD_RecordConfig("FILTERING", VU_RUD_BINDER_FILTERING) {}

vucFilteringBinder::vucFilteringBinder() { DeclareParameters(); }

void vucFilteringBinder::DeclareKeys(vusRUD_FilteringRecord* r) {
  using R = vusRUD_FilteringRecord;
  Key("JitterCompensation", RUD_Field(r, &R::jitterCompensation), 0.0);
  Key("ShakeCompensation", RUD_Field(r, &R::shakeCompensation), 0.0);
}

// ---------------------------------------------------------------------------
// MULTI_TARGET, INI form

vucMultiTargetConfigIni::vucMultiTargetConfigIni()
    : vucRUD_RecordConfig("MULTI_TARGET", VU_RUD_BINDER_MULTI_TARGET_INI) {}

vucMultiTargetIniBinder::vucMultiTargetIniBinder() { DeclareParameters(); }

void vucMultiTargetIniBinder::DeclareKeys(vusRUD_MultiTargetIniRecord* r) {
  using R = vusRUD_MultiTargetIniRecord;
  KeyRange("targetNumber", RUD_Field(r, &R::targetNumber), 1, 1, VU_INI_TARGET_COUNT);
  KeyRange("nbMaxTargetToTrack", RUD_Field(r, &R::nbMaxTargetToTrack), 1, 1, VU_INI_TARGET_COUNT);
  for (int32_t i = 0; i < VU_INI_TARGET_COUNT; ++i) {
    // Key names count from 1 and the array from 0: i = 0 declares targetName1 and i = 9 declares
    // targetName10.
    const std::string name = "targetName" + std::to_string(i + 1);
    // The element address is taken by hand, so the null record is tested here instead of in
    // RUD_Field.
    Key(name.c_str(), r ? &r->targetName[i] : nullptr, "");
  }
}

bool vucMultiTargetConfigIni::WriteMultiTargetIni(const std::string& path) {
  if (path.empty()) return false;
  // Mode "w" empties an existing file at once, so a failure further on does not bring back its old
  // content.
  vuFilePtr file(std::fopen(path.c_str(), "w"));
  if (!file) return false;
  const vusRUD_MultiTargetIniRecord& r = GetRecord();
  FILE* f = file.get();
  std::fprintf(f, "[%s]\n", GetName().c_str());
  std::fprintf(f, "targetNumber %d\n", r.targetNumber);
  std::fprintf(f, "nbMaxTargetToTrack %d\n", r.nbMaxTargetToTrack);
  // targetNumber can be set in the record without passing the key's range, so the array size
  // bounds the loop too. Empty names are skipped without renumbering: with targetNumber 3 and an
  // empty second name, targetName1 and targetName3 are written.
  for (int32_t i = 0; i < r.targetNumber && i < VU_INI_TARGET_COUNT; ++i)
    if (!r.targetName[i].empty()) std::fprintf(f, "targetName%d \"%s\"\n", i + 1, r.targetName[i].c_str());
  std::fprintf(f, "\n");
  // fclose flushes the buffer, so its result also reports a late write failure; release() keeps
  // vuFilePtr from closing the file a second time.
  return std::fclose(file.release()) == 0;
}
