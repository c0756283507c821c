#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily NetworkOutputCommandBodies() { return {}; }
