#pragma once
// frostel's choices among the shared engine's policies, made once at
// start-up before the core starts: CAMERABASE without its model key, the
// video-service libraries of VIDEO_DLL_PATH loaded as the video module's last
// start step (logged by display name), console lines that carry the
// record's level, category and source, pointing zones searching 9 pixels
// around by default, resource-location failures left as OGRE gives them, the
// parts of the UDP destination addresses written to standard output, and
// frostel's tracking binder table (its FILE_INFO version stamp).

void SelectFrostelEngineVariants();

struct vusRUDBinderTable;

/// FILE_INFO version that frostel writes.
constexpr char VU_FROSTEL_FILE_INFO_VERSION[] = "2.00.5807";

/// frostel's tracking binder table: the shared 28 binders, FILE_INFO with
/// frostel's version stamp.
const vusRUDBinderTable* GetFrostelBinderTable();
/// Selects it for the next registry; false, changing nothing, while a
/// registry exists.
bool UseFrostelBinderTable();

/// Loads the video-service libraries of the video-library folder
/// (VUPATH_VIDEO_DLL); false when one of them failed to load.
bool FrostelLoadVideoServiceLibraries();
