/*
 * Holds the process-wide hosting mode that the capture module's Configure reads.
 */
#include "video/Input/vuTrackingHostMode.h"

int TrackingHostMode = 0;
