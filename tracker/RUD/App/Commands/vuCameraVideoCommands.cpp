#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily CameraVideoCommandBodies() { return {}; }
