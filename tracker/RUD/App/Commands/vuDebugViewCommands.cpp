#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily DebugViewCommandBodies() { return {}; }
