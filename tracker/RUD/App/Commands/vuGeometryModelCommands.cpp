#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily GeometryModelCommandBodies() { return {}; }
