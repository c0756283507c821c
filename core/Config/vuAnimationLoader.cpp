/*
 * Turns the sections of an animation INI file into one animation record. The manager matches a
 * section name to a loader, which resets itself, binds its registry binder to itself, passes the
 * entries to the binder's SetValue, finishes in EndLoad and copies the result out in ApplyTo. A
 * binder writes into the section it was last bound to, so Bind has to come before values are set.
 * Once a file is read the manager runs EndLoad over all its loaders again, so EndLoad must bear
 * repetition. Loaders fetch their binders while being constructed, which is why the binder
 * registry is created before the manager.
 */
#include "core/Config/vuAnimationLoader.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/Base/vuNumberText.h"
#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuFileParser.h"
#include "core/Error/vuErrorManager.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Log/vuLog.h"

namespace {

// Messages.
constexpr char kCannotOpenAnimationFile[] = "Cannot open the animation file %s";

}  // namespace

// Defined outside the unnamed namespaces so that it has external linkage and matches the extern
// declaration in the header.
vucGenericLoaderManager* g_GenericLoaderManager = nullptr;

namespace {

const char kSource[] = "vuGenericLoader";
// Arguments are file name, line number and line text, in that order. They travel as variadic
// arguments, so callers pass c_str() and not a std::string.
const char kParseError[] = "** Error while parsing file %s; line %d : %s";
const char kUnknownValue[] = "unknown value %s:%s (line %d)";

// Runs parallel to kFilterKeys: slot i is the default of key i and also the index into
// vusFilterRecord::values, in the order of the VU_FILTER_ enum. Reordering one of the three alone
// would store values under the wrong key.
const float kFilterDefaults[5] = {0.2f, 0.2f, 0.8f, 0.8f, 1.0f};
const char* const kFilterKeys[5] = {"F", "FLOW", "FHIGH", "FRATE", "MAX"};

// A null parameter is ignored. T comes from the literal, so 0.0f hands SetDefault a float, 0.0 a
// double and "" a const char*; keep the literal in step with the declared parameter type.
template <class T>
void Default(vucConfigParameter* parameter, T value) {
  if (parameter) parameter->SetDefault(value);
}

// Also turns away keys written without parentheses, which arrive as -1: 0 and 15 pass, -1 and 16
// do not.
bool InParameterRange(int32_t index) { return index >= 0 && index < VU_ANIM_PARAMETER_COUNT; }

// Restores the five named values; values[5] to values[15] keep what they held.
void ResetFilter(vusFilterRecord& filter) {
  filter.given = false;
  for (int i = 0; i < 5; ++i) filter.values[i] = kFilterDefaults[i];
}

}  // namespace

// ---------------------------------------------------------------------------

vucGenericAnimLoader::vucGenericAnimLoader(const char* name) : vucConfigSection(name, "") {}

bool vucGenericAnimLoader::Dump(vucPrintFunction, void*) { return true; }

// Dump is virtual, so loaders that override it write their values to the log, while MPARAM and
// FILES keep the base version, write nothing and still return true.
bool vucGenericAnimLoader::DumpToLog(FILE*) { return Dump(PrintToLog, nullptr); }

bool vucGenericAnimLoader::ParseIni(vucFileParser& parser) {
  // Set before any entry is read, so an empty section also counts as loaded.
  SetLoaded(true);
  // The binder comes from the registry and is not a member object of this loader, so it is pointed
  // here before the first entry. A SetValue on an unbound MPARAM or FILTER_PARAM binder refuses
  // the entry.
  if (m_binder) m_binder->Bind(this);
  std::string key, value, error;
  int32_t index = 0;
  for (;;) {
    const int result = parser.ReadEntry(key, value, index, error);
    if (result == VU_INI_END_OF_FILE || result == VU_INI_NEXT_SECTION) break;
    if (result == VU_INI_BAD_QUOTES) {
      ErrorManagerPrint(VU_ERRMGR_LEVEL3, __LINE__, kSource, kParseError,
                        parser.GetFileName().c_str(), parser.GetLineNumber(),
                        parser.GetCurrentLine().c_str());
      continue;
    }
    // The parser's index counts only when the key had parentheses: "MPARAM(2) 0.5" passes 2, "YAW
    // 90" passes -1. An MPARAM entry without an index is therefore reported as an unknown value.
    const int32_t entryIndex = parser.IsIndexed() ? index : -1;
    if (!m_binder || !m_binder->SetValue(key.c_str(), value.c_str(), entryIndex))
      ErrorManagerPrint(VU_ERRMGR_LEVEL3, __LINE__, kSource, kUnknownValue, key.c_str(),
                        value.c_str(), parser.GetLineNumber());
  }
  return true;
}

// Reset comes first so that keys absent from this section do not keep values of an earlier load.
// EndLoad precedes ApplyTo because it may convert units: with YAW 90 the record receives about
// 1.5708, not 90.
bool vucGenericAnimLoader::LoadIni(vucFileParser& parser, vusAnimationRecord* record) {
  Reset();
  if (!ParseIni(parser)) return false;
  EndLoad();
  if (record) ApplyTo(*record);
  return true;
}

bool vucGenericAnimLoader::DumpWithBinder(vucPrintFunction print, void* context) {
  if (!m_binder) return vucConfigSection::Dump(print, context);
  m_binder->Bind(this);
  // The qualified call bypasses virtual dispatch. A plain Dump would reach the override in the
  // derived loader, which calls DumpWithBinder again and would recurse without end.
  if (!vucConfigSection::Dump(print, context)) return false;
  return m_binder->Dump(print, context);
}

// ---------------------------------------------------------------------------
// ORIENTATION

vucOrientationLoader::vucOrientationLoader() : vucGenericAnimLoader("ORIENTATION") {
  SetBinder(GetGenericBinder(VU_BINDER_ORIENTATION));
  ApplyDefaults();
}

// The flag is raised before the base load because the angles about to be read are in degrees, even
// if the previous load left it cleared.
bool vucOrientationLoader::Load(vucXMLParser& parser) {
  m_inDegrees = true;
  return vucGenericAnimLoader::Load(parser);
}

void vucOrientationLoader::Reset() {
  vucGenericAnimLoader::Reset();
  m_inDegrees = true;
}

// Repeats what Reset does, so that a direct call without Reset also marks the new angles as
// degrees.
bool vucOrientationLoader::ParseIni(vucFileParser& parser) {
  m_inDegrees = true;
  return vucGenericAnimLoader::ParseIni(parser);
}

void vucOrientationLoader::EndLoad() {
  vucGenericAnimLoader::EndLoad();
  // The loader manager ends every loader again after a file: convert once.
  if (!m_inDegrees) return;
  // Products in double, each rounded once to float.
  yaw = static_cast<float>(yaw * VU_DEGREES_TO_RADIANS);
  pitch = static_cast<float>(pitch * VU_DEGREES_TO_RADIANS);
  roll = static_cast<float>(roll * VU_DEGREES_TO_RADIANS);
  // Makes a repeated EndLoad return early. Without it a second pass would scale again, taking 90
  // to 1.5708 and then to about 0.0274.
  m_inDegrees = false;
}

// Converts in place and leaves the members in degrees with the flag raised, so a second BeginSave
// changes nothing and the next EndLoad brings back radians.
void vucOrientationLoader::BeginSave() {
  vucGenericAnimLoader::BeginSave();
  if (m_inDegrees) return;
  yaw = static_cast<float>(yaw / VU_DEGREES_TO_RADIANS);
  pitch = static_cast<float>(pitch / VU_DEGREES_TO_RADIANS);
  roll = static_cast<float>(roll / VU_DEGREES_TO_RADIANS);
  m_inDegrees = true;
}

// Copies the angles as they stand without looking at m_inDegrees, so the record gets radians only
// after EndLoad, ReadFrom or SetAngles.
void vucOrientationLoader::ApplyTo(vusAnimationRecord& record) {
  record.yaw = yaw;
  record.pitch = pitch;
  record.roll = roll;
  record.poseGiven = true;
}

void vucOrientationLoader::ReadFrom(const vusAnimationRecord& record) {
  yaw = record.yaw;
  pitch = record.pitch;
  roll = record.roll;
  // Record angles are already radians; clearing the flag keeps EndLoad from scaling them and lets
  // BeginSave turn them into degrees.
  m_inDegrees = false;
}

void vucOrientationLoader::GetAngles(float angles[3]) const {
  angles[0] = yaw;
  angles[1] = pitch;
  angles[2] = roll;
}

void vucOrientationLoader::SetAngles(const float angles[3]) {
  yaw = angles[0];
  pitch = angles[1];
  roll = angles[2];
  m_inDegrees = false;
}

vucOrientationBinder::vucOrientationBinder() { DeclareParameters(); }

// The key names are tied to fields by member pointer, so the order of declaration here need not
// follow yaw, pitch, roll.
void vucOrientationBinder::DeclareKeys(vucOrientationLoader* l) {
  using L = vucOrientationLoader;
  Default(Declare("PITCH", VU_CONFIG_FLOAT, vuFieldOf(l, &L::pitch), 1, 0), 0.0f);
  Default(Declare("YAW", VU_CONFIG_FLOAT, vuFieldOf(l, &L::yaw), 1, 0), 0.0f);
  Default(Declare("ROLL", VU_CONFIG_FLOAT, vuFieldOf(l, &L::roll), 1, 0), 0.0f);
}

// ---------------------------------------------------------------------------
// POSITION

vucPositionLoader::vucPositionLoader() : vucGenericAnimLoader("POSITION") {
  SetBinder(GetGenericBinder(VU_BINDER_POSITION));
  ApplyDefaults();
}

void vucPositionLoader::ApplyTo(vusAnimationRecord& record) {
  record.x = x;
  record.y = y;
  record.z = z;
  record.poseGiven = true;
}

void vucPositionLoader::ReadFrom(const vusAnimationRecord& record) {
  x = record.x;
  y = record.y;
  z = record.z;
}

void vucPositionLoader::GetPosition(double position[3]) const {
  position[0] = x;
  position[1] = y;
  position[2] = z;
}

// Narrowing rounds to the nearest float, so large coordinates lose detail: 16777217.0 comes out as
// 16777216.0.
void vucPositionLoader::GetPosition(float position[3]) const {
  position[0] = static_cast<float>(x);
  position[1] = static_cast<float>(y);
  position[2] = static_cast<float>(z);
}

void vucPositionLoader::SetPosition(const double position[3]) {
  x = position[0];
  y = position[1];
  z = position[2];
}

// Widening float to double is exact, so a position set here reads back unchanged through the float
// GetPosition.
void vucPositionLoader::SetPosition(const float position[3]) {
  x = position[0];
  y = position[1];
  z = position[2];
}

vucPositionBinder::vucPositionBinder() { DeclareParameters(); }

void vucPositionBinder::DeclareKeys(vucPositionLoader* l) {
  using L = vucPositionLoader;
  Default(Declare("POSX", VU_CONFIG_DOUBLE, vuFieldOf(l, &L::x), 1, 0), 0.0);
  Default(Declare("POSY", VU_CONFIG_DOUBLE, vuFieldOf(l, &L::y), 1, 0), 0.0);
  Default(Declare("POSZ", VU_CONFIG_DOUBLE, vuFieldOf(l, &L::z), 1, 0), 0.0);
}

// ---------------------------------------------------------------------------
// POST_ORIENTATION

vucPostOrientationLoader::vucPostOrientationLoader() : vucGenericAnimLoader("POST_ORIENTATION") {
  // Every field starts at zero; the defaults come with the first Reset.
  SetBinder(GetGenericBinder(VU_BINDER_POST_ORIENTATION));
}

// Passes on the two axes alone; thirdAxis, flag and the matrices stay in the loader.
void vucPostOrientationLoader::ApplyTo(vusAnimationRecord& record) {
  GetAxes(record.postZAxis, record.postYAxis);
  record.postOrientationGiven = true;
}

void vucPostOrientationLoader::ReadFrom(const vusAnimationRecord& record) {
  SetAxes(record.postZAxis, record.postYAxis);
}

void vucPostOrientationLoader::GetAxes(float z[3], float y[3]) const {
  for (int i = 0; i < 3; ++i) {
    z[i] = zAxis[i];
    y[i] = yAxis[i];
  }
}

void vucPostOrientationLoader::SetAxes(const float z[3], const float y[3]) {
  for (int i = 0; i < 3; ++i) {
    zAxis[i] = z[i];
    yAxis[i] = y[i];
  }
}

vucPostOrientationBinder::vucPostOrientationBinder() { DeclareParameters(); }

void vucPostOrientationBinder::DeclareKeys(vucPostOrientationLoader* l) {
  using L = vucPostOrientationLoader;
  Default(Declare("Z_AXIS", VU_CONFIG_FLOAT_VECTOR, vuFieldOf(l, &L::zAxis), 3, 0), 0.0f);
  Default(Declare("Y_AXIS", VU_CONFIG_FLOAT_VECTOR, vuFieldOf(l, &L::yAxis), 3, 0), 0.0f);
}

// ---------------------------------------------------------------------------
// MPARAM

vucMParamLoader::vucMParamLoader() : vucGenericAnimLoader("MPARAM") {
  SetBinder(GetGenericBinder(VU_BINDER_MPARAM));
}

// Builds a sparse list from the given flags: with MPARAM(2) 0.5 and MPARAM(7) 0 it adds (2, 0.5)
// and (7, 0). An explicit zero is thus kept apart from an absent entry, and a section with no
// accepted entry leaves parametersGiven false.
void vucMParamLoader::ApplyTo(vusAnimationRecord& record) {
  record.parametersGiven = false;
  for (int32_t i = 0; i < VU_ANIM_PARAMETER_COUNT; ++i) {
    if (!given[i]) continue;
    record.parameters.emplace_back(i, values[i]);
    record.parametersGiven = true;
  }
}

vucMParamBinder::vucMParamBinder() { DeclareParameters(); }

// A section of another type is refused before anything changes, so the earlier binding stays in
// force.
bool vucMParamBinder::Bind(vucConfigSection* section) {
  auto* loader = dynamic_cast<vucMParamLoader*>(section);
  if (!loader) return false;
  vucConfigBinder::Bind(section);
  m_bound = loader;
  return true;
}

bool vucMParamBinder::SetValue(const char* name, const char* text, int32_t index) {
  if (!m_bound || !name || !InParameterRange(index)) return false;
  std::string key(name);
  // Makes the key case-insensitive, so "mparam(2)" is accepted too, unlike the FILTER_PARAM keys.
  // If an index occurs twice, the later value wins.
  ToUpperString(key);
  if (key != "MPARAM") return false;
  m_bound->values[index] = static_cast<float>(CAtoF(text));
  m_bound->given[index] = true;
  return true;
}

void vucMParamBinder::ResetToDefaults() {
  vucConfigBinder::ResetToDefaults();
  // With no section bound, just the base part is reset.
  if (!m_bound) return;
  for (int32_t i = 0; i < VU_ANIM_PARAMETER_COUNT; ++i) {
    m_bound->values[i] = 0.0f;
    m_bound->given[i] = false;
  }
}

// ---------------------------------------------------------------------------
// FILES

vucFilesLoader::vucFilesLoader() : vucGenericAnimLoader("FILES") {
  SetBinder(GetGenericBinder(VU_BINDER_FILES));
  ApplyDefaults();
}

vucFilesBinder::vucFilesBinder() { DeclareParameters(); }

// A null loader declares the key with no destination. Otherwise the array decays to its first
// string, and the count tells the binder how many follow, so the two must agree.
void vucFilesBinder::DeclareKeys(vucFilesLoader* l) {
  Default(Declare("FILE", VU_CONFIG_STRING, l ? l->files : nullptr, VU_ANIM_PARAMETER_COUNT, 0),
          "");
}

// ---------------------------------------------------------------------------
// FILTER_POS, FILTER_ORIENT

vucFilterPosLoader::vucFilterPosLoader() : vucFilterRecordLoader("FILTER_POS") {
  SetBinder(GetGenericBinder(VU_BINDER_FILTER_POS));
  ApplyDefaults();
}

// Copies the whole filter including its own given flag. filtersGiven therefore says that a filter
// section was applied, while positionFilter.given says whether a value was accepted for it.
void vucFilterPosLoader::ApplyTo(vusAnimationRecord& record) {
  record.positionFilter = m_filter;
  record.filtersGiven = true;
}

void vucFilterPosLoader::ReadFrom(const vusAnimationRecord& record) {
  m_filter = record.positionFilter;
}

vucFilterOrientLoader::vucFilterOrientLoader() : vucFilterRecordLoader("FILTER_ORIENT") {
  SetBinder(GetGenericBinder(VU_BINDER_FILTER_ORIENT));
  ApplyDefaults();
}

void vucFilterOrientLoader::ApplyTo(vusAnimationRecord& record) {
  record.orientationFilter = m_filter;
  record.filtersGiven = true;
}

void vucFilterOrientLoader::ReadFrom(const vusAnimationRecord& record) {
  m_filter = record.orientationFilter;
}

// During construction the call resolves to this class's DeclareParameters, also when the object
// being built is a vucFilterOrientBinder.
vucFilterPosBinder::vucFilterPosBinder() { DeclareParameters(); }

bool vucFilterPosBinder::DeclareParameters() {
  vucConfigBinder::DeclareParameters();
  // No record is bound yet, so the keys get their names and defaults but no destination.
  DeclareKeys(nullptr);
  return true;
}

bool vucFilterPosBinder::Bind(vucConfigSection* section) {
  // Casting to the common base lets the same code serve both FILTER_POS and FILTER_ORIENT.
  auto* loader = dynamic_cast<vucFilterRecordLoader*>(section);
  if (!loader) return false;
  vucConfigBinder::Bind(section);
  m_bound = &loader->GetFilter();
  // Declares the five keys again, this time with the addresses of this record's values, replacing
  // the null destinations passed at construction.
  DeclareKeys(m_bound);
  return true;
}

void vucFilterPosBinder::DeclareKeys(vusFilterRecord* filter) {
  for (int i = 0; i < 5; ++i)
    Default(Declare(kFilterKeys[i], VU_CONFIG_FLOAT, filter ? &filter->values[i] : nullptr, 1, 0),
            kFilterDefaults[i]);
}

bool vucFilterPosBinder::SetValue(const char* name, const char* text, int32_t index) {
  // The base stores the value through the declared key; a refused entry returns here and leaves
  // the given flag alone.
  if (!vucEngineBinder::SetValue(name, text, index)) return false;
  if (m_bound) m_bound->given = true;
  return true;
}

void vucFilterPosBinder::ResetToDefaults() {
  // The flag is not a declared key, so the base reset, which works on the declared ones, has to be
  // complemented here.
  if (m_bound) m_bound->given = false;
  vucConfigBinder::ResetToDefaults();
}

// ---------------------------------------------------------------------------
// FILTER_PARAM

vucFilterParamLoader::vucFilterParamLoader() : vucGenericAnimLoader("FILTER_PARAM") {
  SetBinder(GetGenericBinder(VU_BINDER_FILTER_PARAM));
}

// Copies all sixteen records, including those not given, so a reader tells them apart by their own
// given flag.
void vucFilterParamLoader::ApplyTo(vusAnimationRecord& record) {
  for (int32_t i = 0; i < VU_ANIM_PARAMETER_COUNT; ++i) record.parameterFilters[i] = filters[i];
  record.filtersGiven = true;
}

void vucFilterParamLoader::ReadFrom(const vusAnimationRecord& record) {
  for (int32_t i = 0; i < VU_ANIM_PARAMETER_COUNT; ++i) filters[i] = record.parameterFilters[i];
}

vucFilterParamBinder::vucFilterParamBinder() { DeclareParameters(); }

bool vucFilterParamBinder::DeclareParameters() {
  m_bound = nullptr;
  return vucConfigBinder::DeclareParameters();
}

bool vucFilterParamBinder::Bind(vucConfigSection* section) {
  auto* loader = dynamic_cast<vucFilterParamLoader*>(section);
  if (!loader) return false;
  vucConfigBinder::Bind(section);
  // Set after the base Bind because DeclareParameters clears m_bound; the pointer would be lost if
  // binding declared the parameters again.
  m_bound = loader->filters;
  return true;
}

// The parentheses choose the record and the key name chooses the slot: "FLOW(4) 0.3" matches
// kFilterKeys[1] and writes m_bound[4].values[1]. An unmatched key changes nothing.
bool vucFilterParamBinder::SetValue(const char* name, const char* text, int32_t index) {
  if (!m_bound || !name || !InParameterRange(index)) return false;
  for (int i = 0; i < 5; ++i) {
    if (std::strcmp(name, kFilterKeys[i]) != 0) continue;
    m_bound[index].values[i] = static_cast<float>(CAtoF(text));
    m_bound[index].given = true;
    return true;
  }
  return false;
}

void vucFilterParamBinder::ResetToDefaults() {
  vucConfigBinder::ResetToDefaults();
  if (!m_bound) return;
  for (int32_t i = 0; i < VU_ANIM_PARAMETER_COUNT; ++i) ResetFilter(m_bound[i]);
}

// ---------------------------------------------------------------------------
// RENDERING

vucRenderStateLoader::vucRenderStateLoader() : vucGenericAnimLoader("RENDERING") {
  SetBinder(GetGenericBinder(VU_BINDER_RENDER_STATES_LOAD));
  ApplyDefaults();
}

// Merges into the states the record already has, whereas ReadFrom replaces the loader's whole set.
void vucRenderStateLoader::ApplyTo(vusAnimationRecord& record) {
  MergeRenderStates(m_states, record.renderStates);
  record.renderStatesGiven = true;
}

void vucRenderStateLoader::ReadFrom(const vusAnimationRecord& record) {
  m_states = record.renderStates;
}

// ---------------------------------------------------------------------------
// Manager

vucGenericLoaderManager::vucGenericLoaderManager() {
  auto add = [this](vucGenericAnimLoader* loader, int32_t kind) {
    // A kind of -1 keeps a loader out of the table: the filter and RENDERING loaders are reached
    // by section name through FindLoader, not through GetLoader.
    if (kind >= 0) m_byKind[kind] = loader;
    AddSection(loader);
  };
  add(new vucPositionLoader(), VU_LOADER_POSITION);
  add(new vucOrientationLoader(), VU_LOADER_ORIENTATION);
  add(new vucPostOrientationLoader(), VU_LOADER_POST_ORIENTATION);
  add(new vucMParamLoader(), VU_LOADER_MPARAM);
  add(new vucFilesLoader(), VU_LOADER_FILES);
  add(new vucFilterPosLoader(), -1);
  add(new vucFilterOrientLoader(), -1);
  add(new vucFilterParamLoader(), -1);
  add(new vucRenderStateLoader(), -1);
}

vucGenericAnimLoader* vucGenericLoaderManager::GetLoader(int32_t kind) const {
  if (kind < 0 || kind >= VU_LOADER_KIND_COUNT) return nullptr;
  return m_byKind[kind];
}

vucGenericAnimLoader* vucGenericLoaderManager::FindLoader(const std::string& name) const {
  // The cast gives null both for an unknown name and for a section that is not an animation
  // loader, so callers need one test.
  return dynamic_cast<vucGenericAnimLoader*>(FindSection(name));
}

// Covers loaders whose section was absent from the file as well. It runs after ApplyTo, so it
// changes the loaders and not the record.
void vucGenericLoaderManager::EndLoadAll() {
  for (int32_t i = 0; i < GetSectionCount(); ++i) GetSection(i)->EndLoad();
}

// The result joins status and count: 0 is failure, otherwise sections loaded plus one. A file with
// ORIENTATION, an unknown section and MPARAM gives 3; one with no known section gives 1.
int vucGenericLoaderManager::LoadSections(const std::string& path, vusAnimationRecord* record) {
  vucFileParser parser(path.c_str());
  if (!parser.Open("rt")) {
    ConfigWarningF(kCannotOpenAnimationFile, path.c_str());
    return 0;
  }
  int loaded = 0;
  std::string name;
  while (parser.FindSection(name)) {
    vucGenericAnimLoader* loader = FindLoader(name);
    if (!loader) continue;
    // A failure ends the whole file, but sections applied earlier remain in the record.
    if (!loader->LoadIni(parser, record)) return 0;
    ++loaded;
  }
  return loaded + 1;
}

// Succeeds, and runs the EndLoad pass, even when the file had no section with a loader.
bool vucGenericLoaderManager::LoadIniFile(const std::string& path, vusAnimationRecord* record) {
  if (LoadSections(path, record) == 0) return false;
  EndLoadAll();
  return true;
}

int vucGenericLoaderManager::LoadIniFileCount(const std::string& path,
                                              vusAnimationRecord* record) {
  const int count = LoadSections(path, record);
  // A count of 1 means that nothing was loaded, so the loaders are left as they were.
  if (count > 1) EndLoadAll();
  return count;
}

// The name just selects the loader; the parser is not moved to that section, so it must already
// stand at the section's entries.
bool vucGenericLoaderManager::LoadIniSection(vucFileParser& parser, const std::string& name,
                                             vusAnimationRecord* record) {
  vucGenericAnimLoader* loader = FindLoader(name);
  if (!loader || !loader->LoadIni(parser, record)) return false;
  EndLoadAll();
  return true;
}

void CreateGenericLoaderManager() {
  if (g_GenericLoaderManager) return;
  // Must precede the constructor below, whose loaders call GetGenericBinder.
  GenericBinderRegistryCreate();
  g_GenericLoaderManager = new vucGenericLoaderManager();
}

// Harmless when no manager exists, since deleting null does nothing. Clearing the pointer lets a
// later create call build a new manager.
void DestroyGenericLoaderManager() {
  delete g_GenericLoaderManager;
  g_GenericLoaderManager = nullptr;
}
