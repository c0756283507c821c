#pragma once
// quillon's script commands: the shared command list with quillon's seven own
// commands put in their places (233 entries), every name bound to quillon's
// body where quillon has one (its own commands and activateSubImage,
// SetObjectType, KeyframeFlip, SetDistoParam, SetPreprocessingSize,
// SetSubImage, launchScenario) and to the shared body otherwise.

#include <cstddef>
#include <vector>

#include "tracker/RUD/App/vuTrackingCommands.h"

class vucRUDApplication;

/// The list in registration order.
const std::vector<vusTrackingCommand>& QuillonCommands();
/// One registration call per entry, in order, into the application's tables;
/// the application must be a QuillonTrackingApp.
void RegisterQuillonCommands(vucRUDApplication& app);
