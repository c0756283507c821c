#pragma once
// The sound libraries' own output.

/// Keeps the sound libraries' own complaints off the terminal (on a machine
/// without a sound card, some thirty lines at every device opening): ALSA's go
/// to the log, OpenAL-soft's are off unless ALSOFT_LOGLEVEL is set. Call once,
/// before any other thread starts (it may set that environment variable).
void QuietSoundLibraries();
