#pragma once
// quillon's policies on the shared OGRE manager: the archive kind of a media
// location, and the profile set-up of all of quillon's steps on the shared
// application object (OGRE, frame loop, scene loading, edition hooks).

#include <string>

struct vusProgramProfile;

/// "Zip" for a location whose name ends with ".zip" or ".dat", case ignored;
/// else the media archive's type.
std::string QuillonArchiveTypeOf(const std::string& location);

/// Sets the OGRE policies of the profile to quillon's: the archive kind, and
/// a full-screen switch at the window's own size once the program starts.
void UseQuillonOgre(vusProgramProfile& profile);

/// quillon's OGRE, frame-loop, scene and edition policies in the profile.
void UseQuillonApplicationSteps(vusProgramProfile& profile);
