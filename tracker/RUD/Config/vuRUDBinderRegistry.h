#pragma once
// The tracking binder registry: one binder per kind of tracking section (28,
// or the binders of a program's own table), shared by every section of that
// kind, created at the first AddRef and
// deleted at the last Release. Section constructors take their binder from it
// without taking a use, so tracking sections are built, and must die, while a
// use is held (the tracking context holds one). Not locked: contexts are built
// and destroyed on one thread.

#include <cstdint>
#include <memory>

class vucConfigBinder;
class vucConfigSection;
class vucPathManager;

/// Registry indices.
enum vueRUDBinder : int32_t {
  VU_RUD_BINDER_AUTO_INITIALIZATION = 0,
  VU_RUD_BINDER_CORRELATION = 1,
  VU_RUD_BINDER_FACE_TRACKING = 2,
  VU_RUD_BINDER_FILE_INFO = 3,
  VU_RUD_BINDER_FILTERING = 4,
  VU_RUD_BINDER_GLOBAL = 5,
  VU_RUD_BINDER_INITIALIZATION = 6,
  VU_RUD_BINDER_INTEREST_POINTS = 7,
  VU_RUD_BINDER_KEYFRAME = 8,
  VU_RUD_BINDER_KF_POINTING_DETECTION = 9,
  VU_RUD_BINDER_MINIMIZATION = 10,
  VU_RUD_BINDER_MOVE_DETECTOR = 11,
  VU_RUD_BINDER_MULTI_TARGET = 12,
  VU_RUD_BINDER_NETWORK = 13,
  VU_RUD_BINDER_CAMERA = 14,
  VU_RUD_BINDER_POINTING_DETECTION_AREA = 15,
  VU_RUD_BINDER_POINTING_DETECTION = 16,
  VU_RUD_BINDER_POINTING_DETECTION_GROUP = 17,
  VU_RUD_BINDER_PREPROCESSING = 18,
  VU_RUD_BINDER_PROCESS = 19,
  VU_RUD_BINDER_RENDERING = 20,
  VU_RUD_BINDER_SUBIMAGE = 21,
  VU_RUD_BINDER_TARGET = 22,
  VU_RUD_BINDER_TARGET_TRACKING = 23,
  VU_RUD_BINDER_MULTI_TARGET_INI = 24,
  VU_RUD_BINDER_TARGET_TRACKING_INI = 25,
  VU_RUD_BINDER_PLANAR_DETECTOR = 26,
  VU_RUD_BINDER_KLTENGINE = 27,
  VU_RUD_BINDER_COUNT = 28
};

/// A program's own binder table: its size, the index of its CAMERAMLT binder
/// and the binder of each index (null for none); optionally the program's own
/// sections (a subclass of the shared section of that index, or null for the
/// shared one), its own PATH section of the tracking files and the binder
/// index of a TARGET child of its own (made after POINTING_DETECTION).
struct vusRUDBinderTable {
  int32_t count;
  int32_t cameraIndex;
  std::unique_ptr<vucConfigBinder> (*create)(int32_t index);
  vucConfigSection* (*createSection)(int32_t index) = nullptr;
  std::unique_ptr<vucPathManager> (*createPaths)() = nullptr;
  int32_t targetExtraChild = -1;
};

class vucRUDBinderRegistry {
 public:
  /// The table the next registry is built from; null: the 28 binders above.
  /// False, changing nothing, while a registry exists.
  static bool SetTable(const vusRUDBinderTable* table);
  /// The binders of the 28-entry table, for a program's table to build on.
  static std::unique_ptr<vucConfigBinder> CreateSharedBinder(int32_t index);
  /// Index of the CAMERAMLT binder in the table in use.
  static int32_t GetCameraIndex();
  /// The program's own section of that index (new, the caller owns it); null
  /// when the table in use has none.
  static vucConfigSection* CreateProgramSection(int32_t index);
  /// The program's own PATH section; null when the table in use has none.
  static std::unique_ptr<vucPathManager> CreateProgramPaths();
  /// Binder index of the program's own TARGET child; -1 for none.
  static int32_t GetTargetExtraChild();

  /// Creates the registry and its 28 binders on first use, then adds one use.
  static void AddRef();
  /// Drops one use; the last deletes every binder and the registry. Nothing
  /// without a registry.
  static void Release();
  /// The binder of that index; null without a registry and outside the table.
  static vucConfigBinder* GetBinder(int32_t index);
  /// Uses held; 0 without a registry.
  static int32_t GetUseCount();
};

/// Holds one use of the registry for its lifetime.
class vucRUDBinderRegistryUse {
 public:
  vucRUDBinderRegistryUse() { vucRUDBinderRegistry::AddRef(); }
  ~vucRUDBinderRegistryUse() { vucRUDBinderRegistry::Release(); }
  vucRUDBinderRegistryUse(const vucRUDBinderRegistryUse&) = delete;
  vucRUDBinderRegistryUse& operator=(const vucRUDBinderRegistryUse&) = delete;
};
