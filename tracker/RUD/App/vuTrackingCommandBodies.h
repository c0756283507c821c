#pragma once
// Bodies of the tracking application's script commands, one family per file
// under Commands/. A family lists (name, body) pairs; RegisterTrackingCommands
// attaches each body to the command of that name in the registration list.
// A name a family gives must be in the list, with a body of its kind.

#include <cstddef>

#include "tracker/RUD/App/vuRUDApplication.h"

struct vusTrackingCommandBody {
  const char* name;
  vucRUDSetCommand setCallback;  ///< for a set command, else null
  vucRUDGetCommand getCallback;  ///< for a get command, else null
};

struct vusTrackingCommandFamily {
  const vusTrackingCommandBody* bodies = nullptr;
  size_t count = 0;
};

template <size_t N>
vusTrackingCommandFamily MakeCommandFamily(const vusTrackingCommandBody (&bodies)[N]) {
  return {bodies, N};
}

vusTrackingCommandFamily DebugViewCommandBodies();      ///< debug view, shortcuts, pointer events
vusTrackingCommandFamily PoseDisplayCommandBodies();    ///< pose, interaction, display
vusTrackingCommandFamily CameraVideoCommandBodies();    ///< camera, video, sub-image, capture, scenario, configuration
vusTrackingCommandFamily NetworkOutputCommandBodies();  ///< network output
vusTrackingCommandFamily TrackedObjectCommandBodies();  ///< tracked objects and targets
vusTrackingCommandFamily KeyframeCommandBodies();       ///< keyframes
vusTrackingCommandFamily GeometryModelCommandBodies();  ///< geometries and models
vusTrackingCommandFamily PointingCommandBodies();       ///< pointing detection
vusTrackingCommandFamily FaceAutoInitCommandBodies();   ///< face auto-initialisation
vusTrackingCommandFamily DetectorCommandBodies();       ///< interest points, correlations, move detector

/// Every family, in the order above.
void AllTrackingCommandFamilies(vusTrackingCommandFamily (&families)[10]);
