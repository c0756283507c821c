#pragma once
// Animation description files: INI files (vuFileParser.h) whose sections give,
// for one animated object, an orientation, a position, a post-orientation
// frame, up to sixteen numbered parameters and file names, the position,
// orientation and per-parameter filters, and a render-state set:
//
//   [ORIENTATION]
//   YAW 90                 // degrees in the file, radians once loaded
//   [MPARAM]
//   MPARAM(2) 0.5
//   [FILTER_PARAM]
//   F(2) 0.3
//
// Each kind of section is read by a loader (a vucGenericAnimLoader bound by a
// binder of the generic registry), which copies what it read into the
// caller's animation record. The loaders live in the process-wide
// vucGenericLoaderManager, which reads a whole file section by section.
// Not locked: files are loaded by one thread.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/Config/vuEngineBinders.h"
#include "core/Config/vuRenderConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigSection.h"

class vucFileParser;

/// Entries of MPARAM and FILTER_PARAM (indices 0 to 15) and of FILES.
constexpr int32_t VU_ANIM_PARAMETER_COUNT = 16;

/// Positions of the named values of a filter record.
enum : int32_t { VU_FILTER_F = 0, VU_FILTER_FLOW, VU_FILTER_FHIGH, VU_FILTER_FRATE, VU_FILTER_MAX };

/// Filter parameters: F, FLOW, FHIGH, FRATE, MAX, then eleven values carried
/// without meaning here.
struct vusFilterRecord {
  bool given = false;
  float values[16] = {};
};

/// What the loaders fill for one animated object.
struct vusAnimationRecord {
  float yaw = 0.0f;  ///< radians
  float pitch = 0.0f;
  float roll = 0.0f;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool poseGiven = false;
  float postZAxis[3] = {};
  float postYAxis[3] = {};
  bool postOrientationGiven = false;
  /// (index, value) of the numbered parameters, in index order.
  std::vector<std::pair<int32_t, float>> parameters;
  bool parametersGiven = false;
  vusFilterRecord positionFilter;
  vusFilterRecord orientationFilter;
  vusFilterRecord parameterFilters[VU_ANIM_PARAMETER_COUNT];
  bool filtersGiven = false;
  vusRenderStates renderStates;
  bool renderStatesGiven = false;
};

/// Base of the loaders: a plain section read from INI entries.
class vucGenericAnimLoader : public vucConfigSection {
 public:
  explicit vucGenericAnimLoader(const char* name);

  /// Prints nothing; loaders that show their values use DumpWithBinder.
  bool Dump(vucPrintFunction print, void* context) override;
  /// Dump through the core log (the stream is not used).
  bool DumpToLog(FILE* stream) override;

  /// Reads the entries of the current section up to the next header or the
  /// end of the file, each through the binder's SetValue (index -1 for a key
  /// without parentheses). A bad-quote line and a refused entry are reported
  /// with their line number and skipped. Always true.
  virtual bool ParseIni(vucFileParser& parser);
  /// Reset, ParseIni, EndLoad, then ApplyTo (record) when a record is given.
  virtual bool LoadIni(vucFileParser& parser, vusAnimationRecord* record);
  /// Copies the loaded values into the record.
  virtual void ApplyTo(vusAnimationRecord& record) = 0;
  /// "[NAME]" and the binder's dump of every value that is not its default.
  virtual bool DumpWithBinder(vucPrintFunction print, void* context);
};

/// ORIENTATION: YAW, PITCH, ROLL. The file gives degrees; the end of a load
/// turns them into radians once, however often it runs; a save gives them
/// back in degrees.
class vucOrientationLoader : public vucGenericAnimLoader {
 public:
  vucOrientationLoader();
  bool Dump(vucPrintFunction print, void* context) override { return DumpWithBinder(print, context); }
  bool Load(vucXMLParser& parser) override;
  void Reset() override;
  void EndLoad() override;
  void BeginSave() override;
  bool ParseIni(vucFileParser& parser) override;
  void ApplyTo(vusAnimationRecord& record) override;
  /// The inverse of ApplyTo: the angles (radians) from the record.
  void ReadFrom(const vusAnimationRecord& record);
  /// yaw, pitch, roll.
  void GetAngles(float angles[3]) const;
  /// yaw, pitch, roll in radians.
  void SetAngles(const float angles[3]);
  bool IsInDegrees() const { return m_inDegrees; }

  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;

 private:
  bool m_inDegrees = true;  // the angles are as read, not converted yet
};

/// POSITION: POSX, POSY, POSZ.
class vucPositionLoader : public vucGenericAnimLoader {
 public:
  vucPositionLoader();
  bool Dump(vucPrintFunction print, void* context) override { return DumpWithBinder(print, context); }
  void ApplyTo(vusAnimationRecord& record) override;
  void ReadFrom(const vusAnimationRecord& record);
  void GetPosition(double position[3]) const;
  void GetPosition(float position[3]) const;
  void SetPosition(const double position[3]);
  void SetPosition(const float position[3]);

  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

/// POST_ORIENTATION: Z_AXIS and Y_AXIS; the other fields belong to the users of
/// the animation record and are carried as they are.
class vucPostOrientationLoader : public vucGenericAnimLoader {
 public:
  vucPostOrientationLoader();
  bool Dump(vucPrintFunction print, void* context) override { return DumpWithBinder(print, context); }
  void ApplyTo(vusAnimationRecord& record) override;
  void ReadFrom(const vusAnimationRecord& record);
  void GetAxes(float zAxis[3], float yAxis[3]) const;
  void SetAxes(const float zAxis[3], const float yAxis[3]);

  float zAxis[3] = {};
  float yAxis[3] = {};
  float thirdAxis[3] = {};
  bool flag = false;
  double matrix4[16] = {};  ///< 4x4
  double matrix3[9] = {};   ///< 3x3
};

/// MPARAM: MPARAM(i) value for i in 0..15.
class vucMParamLoader : public vucGenericAnimLoader {
 public:
  vucMParamLoader();
  void ApplyTo(vusAnimationRecord& record) override;

  float values[VU_ANIM_PARAMETER_COUNT] = {};
  bool given[VU_ANIM_PARAMETER_COUNT] = {};
};

/// FILES: FILE(i) name for i in 0..15.
class vucFilesLoader : public vucGenericAnimLoader {
 public:
  vucFilesLoader();
  void ApplyTo(vusAnimationRecord&) override {}

  std::string files[VU_ANIM_PARAMETER_COUNT];
};

/// Loaders of one filter record (FILTER_POS, FILTER_ORIENT).
class vucFilterRecordLoader : public vucGenericAnimLoader {
 public:
  using vucGenericAnimLoader::vucGenericAnimLoader;
  bool Dump(vucPrintFunction print, void* context) override { return DumpWithBinder(print, context); }
  vusFilterRecord& GetFilter() { return m_filter; }
  const vusFilterRecord& GetFilter() const { return m_filter; }

 protected:
  vusFilterRecord m_filter;
};

/// FILTER_POS: F, FLOW, FHIGH, FRATE, MAX of the position filter.
class vucFilterPosLoader : public vucFilterRecordLoader {
 public:
  vucFilterPosLoader();
  void ApplyTo(vusAnimationRecord& record) override;
  void ReadFrom(const vusAnimationRecord& record);
};

/// FILTER_ORIENT: the same keys for the orientation filter.
class vucFilterOrientLoader : public vucFilterRecordLoader {
 public:
  vucFilterOrientLoader();
  void ApplyTo(vusAnimationRecord& record) override;
  void ReadFrom(const vusAnimationRecord& record);
};

/// FILTER_PARAM: F(i), FLOW(i), FHIGH(i), FRATE(i), MAX(i) for i in 0..15.
class vucFilterParamLoader : public vucGenericAnimLoader {
 public:
  vucFilterParamLoader();
  bool Dump(vucPrintFunction print, void* context) override { return DumpWithBinder(print, context); }
  void ApplyTo(vusAnimationRecord& record) override;
  void ReadFrom(const vusAnimationRecord& record);

  vusFilterRecord filters[VU_ANIM_PARAMETER_COUNT];
};

/// RENDERING as an animation loader: a render-state set merged into the record.
class vucRenderStateLoader : public vucGenericAnimLoader {
 public:
  vucRenderStateLoader();
  bool Dump(vucPrintFunction print, void* context) override { return DumpWithBinder(print, context); }
  void ApplyTo(vusAnimationRecord& record) override;
  void ReadFrom(const vusAnimationRecord& record);
  vusRenderStates& GetRenderStates() { return m_states; }

 private:
  vusRenderStates m_states;
};

// ---------------------------------------------------------------------------
// Binders of the loaders (registry indices 2 to 9).

class vucOrientationBinder : public vucTypedBinder<vucOrientationLoader, vucEngineBinder> {
 public:
  vucOrientationBinder();

 private:
  void DeclareKeys(vucOrientationLoader* loader) override;
};

class vucPositionBinder : public vucTypedBinder<vucPositionLoader, vucEngineBinder> {
 public:
  vucPositionBinder();

 private:
  void DeclareKeys(vucPositionLoader* loader) override;
};

class vucPostOrientationBinder : public vucTypedBinder<vucPostOrientationLoader, vucEngineBinder> {
 public:
  vucPostOrientationBinder();

 private:
  void DeclareKeys(vucPostOrientationLoader* loader) override;
};

class vucFilesBinder : public vucTypedBinder<vucFilesLoader, vucEngineBinder> {
 public:
  vucFilesBinder();

 private:
  void DeclareKeys(vucFilesLoader* loader) override;
};

/// MPARAM(i) value: the value (C text-to-real conversion) into entry i, which
/// is marked given; any other key, and an index outside 0..15, is refused.
class vucMParamBinder : public vucEngineBinder {
 public:
  vucMParamBinder();
  bool Bind(vucConfigSection* section) override;
  bool SetValue(const char* name, const char* text, int32_t index) override;
  /// COMMENTS, then the sixteen values 0.0 and not given.
  void ResetToDefaults() override;

 private:
  vucMParamLoader* m_bound = nullptr;  // the section of the last Bind
};

/// F, FLOW, FHIGH, FRATE, MAX of one filter record; a value taken marks the
/// record given.
class vucFilterPosBinder : public vucEngineBinder {
 public:
  vucFilterPosBinder();
  bool DeclareParameters() override;
  bool Bind(vucConfigSection* section) override;
  bool SetValue(const char* name, const char* text, int32_t index) override;
  /// Not given, then the five keys' defaults.
  void ResetToDefaults() override;

 private:
  void DeclareKeys(vusFilterRecord* filter);

  vusFilterRecord* m_bound = nullptr;
};

class vucFilterOrientBinder : public vucFilterPosBinder {};

/// F(i), FLOW(i), FHIGH(i), FRATE(i), MAX(i): the value (C text-to-real
/// conversion) into filter record i, which is marked given. Refused without an
/// index, for an index outside 0..15 and for any other key (exact case).
class vucFilterParamBinder : public vucEngineBinder {
 public:
  vucFilterParamBinder();
  /// Forgets the bound records, then declares COMMENTS.
  bool DeclareParameters() override;
  bool Bind(vucConfigSection* section) override;
  bool SetValue(const char* name, const char* text, int32_t index) override;
  /// COMMENTS, then every record not given, F 0.2, FLOW 0.2, FHIGH 0.8, FRATE 0.8, MAX 1.0.
  void ResetToDefaults() override;

 private:
  vusFilterRecord* m_bound = nullptr;  // sixteen records
};

// ---------------------------------------------------------------------------

/// Kinds of the loaders kept in the manager's table.
enum vueAnimLoaderKind : int32_t {
  VU_LOADER_POSITION = 0,
  VU_LOADER_ORIENTATION,
  VU_LOADER_POST_ORIENTATION,
  VU_LOADER_MPARAM,
  VU_LOADER_FILES,
  VU_LOADER_KIND_COUNT
};

/// Holds the loaders as its sections and reads animation files with them.
class vucGenericLoaderManager : public vucConfigManager {
 public:
  /// Registers POSITION, ORIENTATION, POST_ORIENTATION, MPARAM, FILES,
  /// FILTER_POS, FILTER_ORIENT, FILTER_PARAM and RENDERING, in that order.
  vucGenericLoaderManager();

  /// Loads every section of the file that has a loader (others are skipped),
  /// each into the record, then runs EndLoad on every loader. False when the
  /// file cannot be opened or a loader fails.
  bool LoadIniFile(const std::string& path, vusAnimationRecord* record);
  /// As LoadIniFile: 0 on failure, 1 when no section had a loader (no EndLoad
  /// pass then), otherwise the number of sections loaded plus one.
  int LoadIniFileCount(const std::string& path, vusAnimationRecord* record);
  /// Loads one section from a positioned parser; false when no loader has the
  /// name or it fails; otherwise the EndLoad pass.
  bool LoadIniSection(vucFileParser& parser, const std::string& name, vusAnimationRecord* record);

  /// The loader of a kind; null outside the kinds.
  vucGenericAnimLoader* GetLoader(int32_t kind) const;
  /// The loader of that section name; null when none.
  vucGenericAnimLoader* FindLoader(const std::string& name) const;

 private:
  int LoadSections(const std::string& path, vusAnimationRecord* record);
  void EndLoadAll();

  vucGenericAnimLoader* m_byKind[VU_LOADER_KIND_COUNT] = {};
};

/// The process-wide loader manager; null outside Create .. DestroyGenericLoaderManager.
extern vucGenericLoaderManager* g_GenericLoaderManager;

/// Makes the process-wide loader manager and its loaders (a second call keeps
/// the first). Creates the binder registry when it does not exist.
void CreateGenericLoaderManager();
void DestroyGenericLoaderManager();
