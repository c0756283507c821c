#pragma once
// frostel as the shared application layer sees it.

#include <string>

class LiteConfiguration;
struct vusProgramProfile;

/// frostel's profile: the bitmap splash on the main thread (no splash thread,
/// no waiting render, no edition functions), failures in the "ERROR MIRADOR"
/// box with their own text, the camera opened by the size and format trial,
/// movies recorded without progress lines and turned off for good after a
/// frame that fails, one try at the tracking configuration, frame
/// pacing that sleeps only 9 ms or more, its session-log version line and its
/// engine variants.
const vusProgramProfile& FrostelProfile();

/// frostel's form of the application configuration: "fullscreen" is TRUE or
/// FALSE (no PROHIBITED). The profile applies it before the load.
void ApplyFrostelConfigurationForm(LiteConfiguration& settings);

/// Milliseconds a frame sleeps: what remains of the period since the last
/// frame, truncated, when that is 9 or more; else 0.
int FrostelFramePacing(double period, double now, double lastFrameTime);

/// "Version      : 5807 (Uniform 5807) <yyyy/mm/dd hh:mm:ss> Regular" with the
/// build's date and time as the compiler gives them ("Mmm dd yyyy", "hh:mm:ss").
std::string FrostelVersionLine(const char* buildDate, const char* buildTime);
