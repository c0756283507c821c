#pragma once
// What a tracked object's measurement components configure from: the
// target's sections in the tracking context, and the processing size.

class vucTargetConfig;
class vucTrackingContext;

struct vusRUD_TargetSettings {
  const vucTargetConfig* target = nullptr;
  int processingWidth = 0;
  int processingHeight = 0;
};

/// False (logged, out untouched) when the context holds no target of that index.
bool GetTargetSettings(const vucTrackingContext& context, int targetIndex,
                       vusRUD_TargetSettings& out);
