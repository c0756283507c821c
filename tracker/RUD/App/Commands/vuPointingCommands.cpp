#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily PointingCommandBodies() { return {}; }
