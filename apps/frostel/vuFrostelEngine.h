#pragma once
// frostel's choices among the shared engine's policies, made once at
// start-up before the core starts: CAMERABASE without its model key, the
// video-service libraries of VIDEO_DLL_PATH loaded as the video module's last
// start step (logged by display name), console lines that carry the
// record's level, category and source, pointing zones searching 9 pixels
// around by default, resource-location failures left as OGRE gives them, and
// the parts of the UDP destination addresses written to standard output.

void SelectFrostelEngineVariants();

/// Loads the video-service libraries of the video-library folder
/// (VUPATH_VIDEO_DLL); false when one of them failed to load.
bool FrostelLoadVideoServiceLibraries();
