#pragma once
// quillon's tracking manager: the shared per-frame state machine run over
// quillon's tracked objects with quillon's state numbers (see
// vuQuillonTrackedObject.h); an object is initialised against its keyframes
// once its detector has a result, and an object whose detection was accepted
// is tracked in the same frame.
//
// Thread: the tracking thread of the context; no lock of its own.

#include <memory>

#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

/// quillon's per-frame state machine over its objects.
class vucQuillonTrackingManager : public vucRUD_ObjectTrackingManager {
 public:
  vucQuillonTrackingManager();

 protected:
  bool AutoInitialisationEndsFrame(const vucRUD_ObjectTracking& object) const override;
  bool InitialiseObject(vucRUD_ObjectTracking& object) override;
  bool IsTrackingState(int state) const override;
  int TrackedState() const override;
};

/// A tracking manager whose objects are quillon's and whose frame runs quillon's state machine.
std::unique_ptr<vucRUD_ObjectTrackingManager> CreateQuillonTrackingManager();
