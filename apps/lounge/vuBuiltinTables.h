#pragma once
// Constant tables of the application layer: the run-mode names by code and
// the default texts of the application settings. The priority-class and
// thread-priority names live in core (vuSystemInfo), the scene keys in
// scene/Scenette/vuScenetteKeys.h.

#include <cstdint>

/// Names of the run modes, indexed by code 0 to 6; RunModeFromName compares
/// a text with them in this order.
constexpr const char* const kRunModeNames[] = {
    "NORMAL",        "VIDEOCAPTURE", "FORCED_3D",      "VIDEOCAPTURE_AND_FORCED_3D",
    "RUD_BENCHMARK", "VIDEOSAVER",   "TREE_GENERATOR",
};
constexpr int32_t kRunModeCount = sizeof(kRunModeNames) / sizeof(kRunModeNames[0]);
static_assert(kRunModeCount == 7, "one name per run mode");

// Default texts of the application settings.
constexpr char kDefaultViewportMode[] = "relative";  ///< viewport "mode"
constexpr char kDefaultMaterialScheme[] = "Low";     ///< rendering "scheme"
constexpr char kDefaultWindowPixel[] = "rgb24";      ///< window "pixel", passed to OGRE
