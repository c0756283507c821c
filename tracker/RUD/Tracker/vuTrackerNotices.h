#pragma once
// Where the tracker's progress notices go: the log at info level, or the
// console's standard output in the programs that print them there. The
// notices are the line of a saved keyframe and the pointing detection's debug
// lines. A program sets this once, before its tracking starts.

/// The process's choice; false (the log) until a program sets it.
bool TrackerNoticesOnStandardOutput();
void SetTrackerNoticesOnStandardOutput(bool on);
