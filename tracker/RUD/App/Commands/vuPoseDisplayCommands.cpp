#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily PoseDisplayCommandBodies() { return {}; }
