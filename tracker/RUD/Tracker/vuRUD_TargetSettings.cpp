/*
 * Gathers what a target's components configure from: the target is looked up by index in the
 * context's multi-target configuration, and the processing size is copied beside it.
 */
#include "tracker/RUD/Tracker/vuRUD_TargetSettings.h"

#include "core/Log/vuLog.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"

namespace {

// Messages.
constexpr char kNoSuchTarget[] = "The tracking context has no target %d to configure from";

}  // namespace

bool GetTargetSettings(const vucTrackingContext& context, int targetIndex,
                       vusRUD_TargetSettings& out) {
  const vucMultiTargetConfig* targets = context.GetMultiTargetConfig();
  const vucTargetConfig* target = targets ? targets->GetTarget(targetIndex) : nullptr;
  const vucPreProcessingConfig* preprocessing = context.GetPreProcessingConfig();
  if (!target || !preprocessing) {
    VU_LOG_ERROR(kNoSuchTarget, targetIndex);
    return false;
  }
  // Written only after both lookups succeeded, so a failed call leaves out as it was. The target
  // is the configuration's own pointer, not a copy.
  out.target = target;
  out.processingWidth = context.GetProcessingWidth();
  out.processingHeight = context.GetProcessingHeight();
  return true;
}
