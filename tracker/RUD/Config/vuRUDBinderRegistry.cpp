/*
 * Keeps one program-wide set of binders that sections look up by index, built from a table of
 * function pointers that a program may replace. SetTable chooses the table while no registry
 * exists, the first AddRef calls the table's create for each index, GetBinder lends out the
 * results, and the Release that brings the count to zero destroys them. The table pointer outlives
 * the registry, so a later AddRef builds from the same table again. Camera index, program
 * sections, program paths and the extra child come straight from the table and need no registry.
 */
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"

#include <memory>
#include <vector>

#include "core/Configuration/vuPathManager.h"

#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"

namespace {

// A binder's position in the vector is its table index, and an entry stays null where create
// returned null.
struct Registry {
  int32_t uses = 0;
  std::vector<std::unique_ptr<vucConfigBinder>> binders;
};

std::unique_ptr<Registry> s_registry;

// The initialiser stops at create, so the optional members keep their defaults: no own sections,
// no own paths, extra child -1.
const vusRUDBinderTable kSharedTable = {VU_RUD_BINDER_COUNT, VU_RUD_BINDER_CAMERA,
                                        &vucRUDBinderRegistry::CreateSharedBinder};
// Holds the caller's pointer, not a copy, so a table passed to SetTable has to live for as long as
// it is in use.
const vusRUDBinderTable* s_table = &kSharedTable;

std::unique_ptr<Registry> CreateRegistry() {
  auto registry = std::make_unique<Registry>();
  registry->binders.resize(static_cast<size_t>(s_table->count));
  // s_registry is still null while the creators run, so a creator must not call AddRef, which
  // would start a second build.
  for (int32_t i = 0; i < s_table->count; ++i)
    registry->binders[static_cast<size_t>(i)] = s_table->create(i);
  return registry;
}

}  // namespace

std::unique_ptr<vucConfigBinder> vucRUDBinderRegistry::CreateSharedBinder(int32_t index) {
  switch (index) {
    case VU_RUD_BINDER_AUTO_INITIALIZATION: return std::make_unique<vucAutoInitializationBinder>();
    case VU_RUD_BINDER_CORRELATION: return std::make_unique<vucCorrelationBinder>();
    case VU_RUD_BINDER_FACE_TRACKING: return std::make_unique<vucFaceTrackingBinder>();
    case VU_RUD_BINDER_FILE_INFO: return std::make_unique<vucFileInfoBinder>();
    case VU_RUD_BINDER_FILTERING: return std::make_unique<vucFilteringBinder>();
    case VU_RUD_BINDER_GLOBAL: return std::make_unique<vucGlobalBinder>();
    case VU_RUD_BINDER_INITIALIZATION: return std::make_unique<vucInitializationBinder>();
    case VU_RUD_BINDER_INTEREST_POINTS: return std::make_unique<vucInterestPointsBinder>();
    case VU_RUD_BINDER_KEYFRAME: return std::make_unique<vucKeyFrameBinder>();
    case VU_RUD_BINDER_KF_POINTING_DETECTION: return std::make_unique<vucKfPointingDetectionBinder>();
    case VU_RUD_BINDER_MINIMIZATION: return std::make_unique<vucMinimizationBinder>();
    case VU_RUD_BINDER_MOVE_DETECTOR: return std::make_unique<vucMoveDetectorBinder>();
    case VU_RUD_BINDER_MULTI_TARGET: return std::make_unique<vucMultiTargetBinder>();
    case VU_RUD_BINDER_NETWORK: return std::make_unique<vucRUD_NetworkBinder>();
    case VU_RUD_BINDER_CAMERA: return std::make_unique<vucCameraRUDBinder>();
    case VU_RUD_BINDER_POINTING_DETECTION_AREA: return std::make_unique<vucPointingDetectionAreaBinder>();
    case VU_RUD_BINDER_POINTING_DETECTION: return std::make_unique<vucPointingDetectionBinder>();
    case VU_RUD_BINDER_POINTING_DETECTION_GROUP: return std::make_unique<vucPointingDetectionGroupBinder>();
    case VU_RUD_BINDER_PREPROCESSING: return std::make_unique<vucPreProcessingBinder>();
    case VU_RUD_BINDER_PROCESS: return std::make_unique<vucRUD_ProcessBinder>();
    case VU_RUD_BINDER_RENDERING: return std::make_unique<vucRUD_RenderingBinder>();
    case VU_RUD_BINDER_SUBIMAGE: return std::make_unique<vucSubImageBinder>();
    case VU_RUD_BINDER_TARGET: return std::make_unique<vucTargetBinder>();
    case VU_RUD_BINDER_TARGET_TRACKING: return std::make_unique<vucTargetTrackingBinder>();
    case VU_RUD_BINDER_MULTI_TARGET_INI: return std::make_unique<vucMultiTargetIniBinder>();
    case VU_RUD_BINDER_TARGET_TRACKING_INI: return std::make_unique<vucTargetTrackingIniBinder>();
    case VU_RUD_BINDER_PLANAR_DETECTOR: return std::make_unique<vucPlanarDetectorBinder>();
    case VU_RUD_BINDER_KLTENGINE: return std::make_unique<vucKLTEgineBinder>();
    default: return nullptr;
  }
}

bool vucRUDBinderRegistry::SetTable(const vusRUDBinderTable* table) {
  // Changing the table now would leave its count and camera index describing other binders than
  // those already built.
  if (s_registry) return false;
  s_table = table ? table : &kSharedTable;
  return true;
}

int32_t vucRUDBinderRegistry::GetCameraIndex() { return s_table->cameraIndex; }

vucConfigSection* vucRUDBinderRegistry::CreateProgramSection(int32_t index) {
  return s_table->createSection ? s_table->createSection(index) : nullptr;
}

std::unique_ptr<vucPathManager> vucRUDBinderRegistry::CreateProgramPaths() {
  return s_table->createPaths ? s_table->createPaths() : nullptr;
}

int32_t vucRUDBinderRegistry::GetTargetExtraChild() { return s_table->targetExtraChild; }

void vucRUDBinderRegistry::AddRef() {
  // A new registry starts at 0 uses, so the first AddRef leaves it at 1.
  if (!s_registry) s_registry = CreateRegistry();
  ++s_registry->uses;
}

void vucRUDBinderRegistry::Release() {
  if (!s_registry) return;
  // With two uses held, the first Release leaves 1 and the second destroys the registry, after
  // which pointers from GetBinder dangle.
  if (--s_registry->uses <= 0) s_registry.reset();
}

vucConfigBinder* vucRUDBinderRegistry::GetBinder(int32_t index) {
  if (!s_registry || index < 0 || static_cast<size_t>(index) >= s_registry->binders.size())
    return nullptr;
  // Null here means the table has no binder for a valid index; callers cannot tell this from a
  // missing registry.
  return s_registry->binders[static_cast<size_t>(index)].get();
}

int32_t vucRUDBinderRegistry::GetUseCount() { return s_registry ? s_registry->uses : 0; }
