#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily KeyframeCommandBodies() { return {}; }
