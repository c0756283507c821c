#include "tracker/RUD/App/vuTrackingCommandBodies.h"

vusTrackingCommandFamily FaceAutoInitCommandBodies() { return {}; }
