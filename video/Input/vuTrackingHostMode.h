#pragma once
// TrackingHostMode: how the program hosts its tracking. 0 at start; the
// application sets 1 before it initialises the tracking of each context, and
// only then does the video input's capture module control its channel (start,
// stop). 3 makes the tracking application's loading failures silent.
// Written once by the main thread before the tracking threads start.

extern int TrackingHostMode;
