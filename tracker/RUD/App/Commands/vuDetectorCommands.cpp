#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily DetectorCommandBodies() { return {}; }
