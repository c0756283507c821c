#pragma once
// Keyframe handlers shaped like set commands that no command name reaches;
// integers and booleans are parsed as the commands parse them, and a field
// that does not parse, or a missing target or keyframe, changes nothing.

#include <string>

class vucRUDApplication;

/// Fields: 1 target index; 2 keyframe index; 3 name (text).
/// TrackingApp::RenameKeyframe: Name and Image ("<name>.bmp").
void RenameKeyframe(std::string arguments, vucRUDApplication& app);
/// Fields: 1 target index; 2 keyframe index; 3 active; 4 auto-initialisation;
/// 5 pointing (booleans). The keyframe's Active, IsAutoInitKeyframe and
/// IsPointingDetectionKeyframe; then object i configured again.
void SetKeyframeFlags(std::string arguments, vucRUDApplication& app);
