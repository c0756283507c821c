#include "tracker/RUD/Config/vuRUDBinderRegistry.h"

#include <array>
#include <memory>

#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"

namespace {

struct Registry {
  int32_t uses = 0;
  std::array<std::unique_ptr<vucConfigBinder>, VU_RUD_BINDER_COUNT> binders;
};

std::unique_ptr<Registry> s_registry;

std::unique_ptr<Registry> CreateRegistry() {
  auto registry = std::make_unique<Registry>();
  auto& b = registry->binders;
  b[VU_RUD_BINDER_AUTO_INITIALIZATION] = std::make_unique<vucAutoInitializationBinder>();
  b[VU_RUD_BINDER_CORRELATION] = std::make_unique<vucCorrelationBinder>();
  b[VU_RUD_BINDER_FACE_TRACKING] = std::make_unique<vucFaceTrackingBinder>();
  b[VU_RUD_BINDER_FILE_INFO] = std::make_unique<vucFileInfoBinder>();
  b[VU_RUD_BINDER_FILTERING] = std::make_unique<vucFilteringBinder>();
  b[VU_RUD_BINDER_GLOBAL] = std::make_unique<vucGlobalBinder>();
  b[VU_RUD_BINDER_INITIALIZATION] = std::make_unique<vucInitializationBinder>();
  b[VU_RUD_BINDER_INTEREST_POINTS] = std::make_unique<vucInterestPointsBinder>();
  b[VU_RUD_BINDER_KEYFRAME] = std::make_unique<vucKeyFrameBinder>();
  b[VU_RUD_BINDER_KF_POINTING_DETECTION] = std::make_unique<vucKfPointingDetectionBinder>();
  b[VU_RUD_BINDER_MINIMIZATION] = std::make_unique<vucMinimizationBinder>();
  b[VU_RUD_BINDER_MOVE_DETECTOR] = std::make_unique<vucMoveDetectorBinder>();
  b[VU_RUD_BINDER_MULTI_TARGET] = std::make_unique<vucMultiTargetBinder>();
  b[VU_RUD_BINDER_NETWORK] = std::make_unique<vucRUD_NetworkBinder>();
  b[VU_RUD_BINDER_CAMERA] = std::make_unique<vucCameraRUDBinder>();
  b[VU_RUD_BINDER_POINTING_DETECTION_AREA] = std::make_unique<vucPointingDetectionAreaBinder>();
  b[VU_RUD_BINDER_POINTING_DETECTION] = std::make_unique<vucPointingDetectionBinder>();
  b[VU_RUD_BINDER_POINTING_DETECTION_GROUP] = std::make_unique<vucPointingDetectionGroupBinder>();
  b[VU_RUD_BINDER_PREPROCESSING] = std::make_unique<vucPreProcessingBinder>();
  b[VU_RUD_BINDER_PROCESS] = std::make_unique<vucRUD_ProcessBinder>();
  b[VU_RUD_BINDER_RENDERING] = std::make_unique<vucRUD_RenderingBinder>();
  b[VU_RUD_BINDER_SUBIMAGE] = std::make_unique<vucSubImageBinder>();
  b[VU_RUD_BINDER_TARGET] = std::make_unique<vucTargetBinder>();
  b[VU_RUD_BINDER_TARGET_TRACKING] = std::make_unique<vucTargetTrackingBinder>();
  b[VU_RUD_BINDER_MULTI_TARGET_INI] = std::make_unique<vucMultiTargetIniBinder>();
  b[VU_RUD_BINDER_TARGET_TRACKING_INI] = std::make_unique<vucTargetTrackingIniBinder>();
  b[VU_RUD_BINDER_PLANAR_DETECTOR] = std::make_unique<vucPlanarDetectorBinder>();
  b[VU_RUD_BINDER_KLTENGINE] = std::make_unique<vucKLTEgineBinder>();
  return registry;
}

}  // namespace

void vucRUDBinderRegistry::AddRef() {
  if (!s_registry) s_registry = CreateRegistry();
  ++s_registry->uses;
}

void vucRUDBinderRegistry::Release() {
  if (!s_registry) return;
  if (--s_registry->uses <= 0) s_registry.reset();
}

vucConfigBinder* vucRUDBinderRegistry::GetBinder(int32_t index) {
  if (!s_registry || static_cast<uint32_t>(index) >= VU_RUD_BINDER_COUNT) return nullptr;
  return s_registry->binders[static_cast<size_t>(index)].get();
}

int32_t vucRUDBinderRegistry::GetUseCount() { return s_registry ? s_registry->uses : 0; }
