#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily TrackedObjectCommandBodies() { return {}; }
